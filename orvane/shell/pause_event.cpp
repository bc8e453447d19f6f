/*
 * Moves the shared pause flags one step per call, taking a new request before ending an earlier
 * pause.
 */
#include "orvane/shell/pause_event.h"

#include "runner/gamefile/run_state.h"
#include "runner/foundation/console.h"
#include "runner/probes/debugger_link.h"

void PauseEvent_Update()
{
    PauseEventState& p = g_PauseEvent;
    if (p.pauseRequested.load()) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        p.osPaused.store(true);
        p.pauseRequested.store(false);
        // Without this return, osPaused would be cleared in the same call.
        return;
    }
    if (p.osPaused.load()) {
        DebugConsole->Output("Pause event has been unregistered\n");
        p.osPaused.store(false);
        if (!DebuggerConnected) Run_Hold = true;
    }
}
