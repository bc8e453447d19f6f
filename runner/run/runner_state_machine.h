#pragma once
// The runner's state machine: 0 first tick, 1 start a game, 3 run one frame
// per tick, 2 shut down (then another game, or the application's exit). The
// game host steps it once per tick, between its own console poll and its
// present; a caller without a host ticks it whole with Runner_StateMachine.

#include <cstdint>

enum RunnerStateCode : int32_t {
    RUNNER_STATE_FIRST = 0,
    RUNNER_STATE_START = 1,
    RUNNER_STATE_SHUTDOWN = 2,
    RUNNER_STATE_RUN = 3,
};

struct RunnerStateMachineState {
    int32_t state = RUNNER_STATE_FIRST;
    // How the last game ended (-100 or -400), for the exit code.
    int32_t lastEndCode = -100;
    // The shut-down state has ended the last game (its files written, its
    // tables freed, its frame-rate summary printed).
    bool gameEnded = false;

    void Reset() { *this = RunnerStateMachineState{}; }
};
extern RunnerStateMachineState g_RunnerStateMachine;
inline int32_t& g_RunnerState = g_RunnerStateMachine.state;

// One step of the state machine, as the host's step runs it after its console
// poll: no poll and no present of its own. False once the application should
// exit, with the exit code in *exitCode: 0 for a game that ended, 1 for one
// that aborted, 128 + N after stop signal N. While a blocking message is shown
// a game that ended keeps the state at 2 until the message is dismissed; the
// game is ended (Runner_Quit, Runner_EndGame) by the first of those steps
// only.
bool Runner_StateMachineStep(int* exitCode);

// The sync interval of the present that follows a step: with the sleep timing
// method 1 when vertical sync is on and 0 otherwise; else the interval the
// frame's timing chose.
int32_t Runner_PresentInterval();

// One whole tick for a caller without a game host (tests, tools): the console
// poll, the step, the present through the shell's services; then, since no UI
// shows it, a blocking message counts as dismissed once written.
bool Runner_StateMachine(int* exitCode);
