#pragma once
// interim: replaced by the run loop and the room state; only the game-state
// code, the flag of a running game and the current room's persistence.

#include <cstdint>

// -1 keep running; 0 or more switch to that room; -100 end the game; -200
// restart; -400 abort.
extern int32_t GameStateCode;
// True while the game runs (not held by the debugger).
extern bool g_GameRunning;
// The index of the current room in the room table (-1 before the first).
extern int32_t Run_CurrentRoom;
// True when the current room is persistent.
extern bool Run_RoomPersistent;
