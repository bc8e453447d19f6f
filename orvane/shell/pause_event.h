#pragma once
// The pause event: hiding the window asks for it (pause requested); the next
// frame turns the request into the os-paused flag for that one frame, and
// the frame after clears it and holds the run loop (unless a debugger is
// connected); showing the window again clears both flags and lets the run
// loop go on. Hiding and showing again before a frame gives no pause event.
// interim: the least of the pause event of the script-call queue's part:
// its two flags and the frame's update; `os_is_paused` comes with it.

#include <atomic>

struct PauseEventState {
    // Written on the UI thread under the page lock, read on the runner
    // thread, whose tick holds it too.
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> osPaused{false};
    void Reset();
};
extern PauseEventState g_PauseEvent;

// Once per frame (runner thread): the frame step's pause update.
void PauseEvent_Update();
