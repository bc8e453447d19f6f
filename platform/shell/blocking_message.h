#pragma once
// The app shell's blocking message: a dialog that the runner asks for and
// does not wait on. It is logged, kept in a record that tests read, raises
// BlockingMessageFlag and goes to the host's services, which show it: the
// app shell as a message to the UI thread, which shows a dialog over the
// window; the headless host on standard error.

#include <atomic>
#include <string>
#include <vector>

// Set when a blocking message has been queued for the UI thread, cleared when
// the user dismissed it. The runner thread reads it while the UI thread
// clears it, hence an atomic.
extern std::atomic<bool> BlockingMessageFlag;

// Logs "Quillmoor: %s" on the runner's console, keeps a copy, raises the
// flag and hands the text to the host (any thread; returns at once).
void UWP_ShowBlockingMessage(const char* text);
// The same without the console line, for a text whose caller logged its
// lines already: start-up's report of a game that failed to load.
void Shell_ShowBlockingMessageUnlogged(const char* text);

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
// A line on the runner's debug console (nothing before it installed itself).
void Shell_Log(const char* text);
