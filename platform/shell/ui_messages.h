#pragma once
// The runner-to-UI queue: requests that the runner thread posts for the UI
// thread, which carries them out when it drains the queue in its frame.
// interim: the least of the queue: the full-screen and cursor requests only,
// each a type and one integer; the app shell's UI messages (dialogs, app bar,
// tiles, the virtual keyboard) take it over with their own payloads.

#include <cstdint>
#include <vector>

constexpr int32_t kUIMessageSetCursor = 6;       // value: the cursor (-1 none, 0 the default arrow)
constexpr int32_t kUIMessageSetFullscreen = 17;  // value: 1 full screen, 0 windowed

struct ShellUIMessage {
    int32_t type;
    int32_t value;
};

// Appends a message under the queue's mutex (any thread).
void Shell_PostUIMessage(int32_t type, int32_t value);
// The messages waiting, oldest first (a copy).
std::vector<ShellUIMessage> Shell_PendingUIMessages();
// UI thread: carries out every waiting message in order through the shell's
// services (full screen, cursor) and empties the queue.
void Shell_DrainUIMessages();
// Forgets the waiting messages (between tests).
void Shell_ClearUIMessages();
