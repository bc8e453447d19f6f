/*
 * Defines the one run state that the header's references alias.
 */
#include "runner/gamefile/run_state.h"

RunState g_RunState;
