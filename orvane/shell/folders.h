#pragma once
// The application's three folders as UTF-8 texts (the conversions of the
// platform's strings are the foundation's, runner/foundation/platform_string.h).
//
// The installed directory is the game's bundle area with a trailing '/': the
// folder of the game that each start names, so it is made again at every
// game start (a game change may name a game in another folder). The storage
// and temporary directories are the game's save area and temporary folder,
// without a trailing separator. Each getter makes its text on the first call
// after a game start, logs it, and keeps it until the next start.

#include <cstdint>

#include "runner/foundation/platform_string.h"

struct ShellFolders {
    char* installedDirectory = nullptr;
    char* storageDirectory = nullptr;
    char* tempDirectory = nullptr;
    // `g_WorkingDirectory`: the same text as the installed directory, which
    // the file layer reads.
    char* workingDirectory = nullptr;
    void Reset();
};
extern ShellFolders g_ShellFolders;
inline char*& g_WorkingDirectory = g_ShellFolders.workingDirectory;

// At each game start, once the game file is known: forgets the three caches
// and makes g_WorkingDirectory again from the new bundle area.
void Folders_GameStarted();

const char* UWP_GetInstalledDirectory();
const char* UWP_GetStorageDirectory();
const char* UWP_GetTempDirectory();
