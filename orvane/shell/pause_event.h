#pragma once
// The host's frame update of the pause event (the flags: pause_flags.h): a
// requested pause becomes os paused for one frame, with its log line; the
// frame after clears it, logs again and holds the run loop, unless a
// debugger is connected. Showing the window again (the page) clears both
// flags and lets the run loop go on; hiding and showing again before a
// frame gives no pause event.

#include "platform/shell/pause_flags.h"

// Once per frame (runner thread): the frame step's pause update.
void PauseEvent_Update();
