/*
 * Defines the one shared record behind the debug overlay's switches.
 */
#include "runner/gamefile/debug_overlay_flags.h"

DebugOverlaySwitches g_DebugOverlaySwitches;
