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

// The cursors that a host without a window was asked to show, oldest first.
void Shell_RecordCursorRequest(int32_t cursor);
std::vector<int32_t> Shell_CursorRequests();
void Shell_ClearCursorRequests();
