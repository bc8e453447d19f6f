#include "runner/core/run_state.h"

// interim: replaced by the run loop.
int32_t GameStateCode = -1;
bool g_GameRunning = true;
bool Run_RoomPersistent = false;
int32_t Run_CurrentRoom = -1;
