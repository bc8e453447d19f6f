#pragma once
// The URLs that a host without a desktop was asked to open, kept instead of
// opened, oldest first, so that tests can read them.

#include <string>
#include <vector>

void Shell_RecordLaunchedURL(const std::string& url);
std::vector<std::string> Shell_LaunchedURLs();
void Shell_ClearLaunchedURLs();
