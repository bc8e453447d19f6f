#pragma once
// The pause event's two flags. Hiding the window asks for a pause event
// (pause requested); the next frame turns the request into os paused, which
// the game sees for that one frame (`os_is_paused`); the frame after clears
// it and the host holds the game until the window is shown again, which
// clears both flags. The desktop page and a phone host set the request; the
// runner's builtins read os paused.

#include <atomic>

struct PauseEventState {
    // Written on the UI thread under the page lock and read on the runner
    // thread, hence atomics.
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> osPaused{false};
    void Reset();
};
extern PauseEventState g_PauseEvent;
