/*
 * Defines the shared pause state and clears both its flags.
 */
#include "platform/shell/pause_flags.h"

PauseEventState g_PauseEvent;

void PauseEventState::Reset()
{
    pauseRequested.store(false);
    osPaused.store(false);
}
