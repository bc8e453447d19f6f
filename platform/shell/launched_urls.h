#pragma once
// The URLs that a host without a desktop was asked to open, kept instead of
// opened, oldest first, so that tests can read them.

#include <cstdint>
#include <string>
#include <vector>

void Shell_RecordLaunchedURL(const std::string& url);
std::vector<std::string> Shell_LaunchedURLs();
void Shell_ClearLaunchedURLs();

// The full-screen requests that a host without a window was given (true:
// full screen), oldest first.
void Shell_RecordFullScreenRequest(bool fullScreen);
std::vector<bool> Shell_FullScreenRequests();
void Shell_ClearFullScreenRequests();

// The cursor requests that a host without a window was given (the runner's
// cursor numbers), oldest first.
void Shell_RecordCursorRequest(int32_t cursor);
std::vector<int32_t> Shell_CursorRequests();
void Shell_ClearCursorRequests();

// The dialogs and on-screen keyboard requests that a host without a window
// was given, oldest first, one line each: "input CAPTION|PROMPT|DEFAULT|ID",
// "question CAPTION|TEXT|ID", "message CAPTION|TEXT|ID", "login USER|ID" (a
// login's password is never kept), "keyboard show TYPE", "keyboard hide".
// The keyboard's status follows the last request: 3 (visible) after a show,
// 1 (hidden) otherwise.
void Shell_RecordDialogRequest(const std::string& line);
std::vector<std::string> Shell_DialogRequests();
void Shell_RecordKeyboardRequest(bool show, int32_t keyboardType);
int32_t Shell_RecordedKeyboardStatus();
// Forgets the dialog and keyboard requests.
void Shell_ClearDialogRequests();
