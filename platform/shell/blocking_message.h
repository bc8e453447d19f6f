#pragma once
// The app shell's blocking message: a dialog that the runner asks for and
// does not wait on.
// interim: the headless host's form of it (standard error and a record that
// tests read), also in a window; the app shell gives it a real dialog on the
// UI thread once the runner's messages to the UI thread and the page's
// dialogs exist (the page's dispatcher alone carries no message yet).

#include <atomic>
#include <string>
#include <vector>

// Set when a blocking message has been queued for the UI thread, cleared when
// the user dismissed it. The runner thread reads it while the UI thread
// clears it, hence an atomic.
extern std::atomic<bool> BlockingMessageFlag;

// Logs "Quillmoor: %s" on the runner's console and queues the message.
void UWP_ShowBlockingMessage(const char* text);

// The user dismissed the message shown: clears the flag (any thread). Without
// a window the message counts as dismissed once it was written to standard
// error, so that a run without a display never waits on it; the host calls
// this then (tests may hold the message by not calling it).
void Shell_DismissBlockingMessage();

// The messages queued so far, oldest first.
std::vector<std::string> Shell_BlockingMessages();
// Forgets the queued messages and clears the flag.
void Shell_ClearBlockingMessages();

// The shell logs through the runner's debug console, which installs itself
// here (the layers below the runner do not call into it directly).
using ShellLogFn = void (*)(const char* text);
void Shell_SetLog(ShellLogFn log);
