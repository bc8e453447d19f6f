#pragma once
// The run state: the game-state code that ends each frame, the flags of play,
// the frame timing and the run loop's calls.

#include <cstdint>

// The game-state code that ends each frame: one of these, or 0 and more to
// switch to that room.
enum GameStateCodes : int32_t {
    GAME_STATE_RUNNING = -1,    // keep running
    GAME_STATE_END = -100,      // end the game
    GAME_STATE_RESTART = -200,  // restart the game
    GAME_STATE_ABORT = -400,    // abort (fatal errors, a pending game change)
};

// Frame timing (microseconds).
struct FrameTiming {
    int64_t previousFrameEnd = 0;
    int64_t frameStart = 0;
    int64_t wait = 0;
    int32_t presentInterval = 1;
    double refreshRate = 60.0;     // measured by the shell
    bool verticalSync = true;
    bool displaySync = true;       // the host's present waits for the display's refreshes
    int32_t timingMethod = 1;      // 0 sleep only, 1 also pace by vertical sync
    bool framePacing = true;
    int32_t framesPerSecond = 0;   // `fps`
    int32_t framesThisSecond = 0;
    int64_t secondStart = 0;
    int64_t deltaTime = 0;         // `delta_time`
    int64_t previousStepStart = 0;
};

// The state of play.
struct RunState {
    int32_t gameStateCode = GAME_STATE_RUNNING;
    // True while play is under way; cleared by -100 and -400.
    bool gameRunning = false;
    // True when the current room is persistent (the event guard reads it).
    bool roomPersistent = false;
    // Set: the frame does not update the game (debugger, hidden app).
    bool hold = false;
    // Set by the debugger link: play starts held.
    bool waitForDebugger = false;
    // Frame steps since the game started.
    int32_t stepCounter = 0;
    // `draw_enable_drawevent`.
    bool automaticDraw = true;
    // A game change was asked for (the next frame aborts play).
    bool gameChangePending = false;
    FrameTiming frameTiming;

    void Reset() { *this = RunState{}; }
};
extern RunState g_RunState;

// The run state's members by the names the rest of the runner uses.
inline int32_t& GameStateCode = g_RunState.gameStateCode;
inline bool& g_GameRunning = g_RunState.gameRunning;
inline bool& Run_RoomPersistent = g_RunState.roomPersistent;
inline bool& Run_Hold = g_RunState.hold;
inline bool& Run_WaitForDebugger = g_RunState.waitForDebugger;
inline int32_t& Run_StepCounter = g_RunState.stepCounter;
inline bool& Run_AutomaticDraw = g_RunState.automaticDraw;
inline bool& Run_GameChangePending = g_RunState.gameChangePending;
inline FrameTiming& g_FrameTiming = g_RunState.frameTiming;

// The pacing of one frame: the wait from the target rate r and the elapsed
// time; then, with frame pacing and timing method 1, the present interval
// from the display's refresh rate, which may take the place of the sleep
// when the host's present waits for the display.
void Run_ComputeFramePacing(int32_t rate, bool fixedRate, int64_t elapsed, FrameTiming* timing);

void Run_Start();
void Run_MainLoop();
void Run_Frame();
void Run_FrameStep();
void UpdateActiveLists();

// Room switching and play start and stop.
void Run_StartGame();
// Enters the first room of the room order (play start, or a game that
// waited for its debugger being released).
void Run_EnterFirstRoom();
void Run_StopGame();
void SwitchRoom();
void EndRoom(bool gameEnd);
void StartRoom(int32_t roomIndex, bool gameStart);
void PersistentList_SetLength(int32_t n);
void PersistentList_Free();
// The number of instances carried to the next room (between EndRoom and
// StartRoom).
int32_t PersistentList_Count();

// Passes of the frame step.
void Run_StepPass(int32_t subtype);
void Run_AlarmPass();
bool Run_MotionPass(bool anyPath);
void Run_OtherEventsPass();
void Run_AsyncPass();
