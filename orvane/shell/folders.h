#pragma once
// The application's three folders as UTF-8 texts, and the conversions of the
// platform's strings (UTF-16, zero-terminated) that the shell meets.
//
// The installed directory is the game's bundle area with a trailing '/': the
// folder of the game that each start names, so it is made again at every
// game start (a game change may name a game in another folder). The storage
// and temporary directories are the game's save area and temporary folder,
// without a trailing separator. Each getter makes its text on the first call
// after a game start, logs it, and keeps it until the next start.

#include <cstdint>

// A platform string: UTF-16 units, zero-terminated, from the memory manager.
using PlatformString = char16_t*;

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

// Converts a zero-terminated UTF-16 text (null counts as empty) to UTF-8,
// terminator included. Without a buffer the result is a new zero-filled block
// of the needed bytes + 1 that the caller frees (MemoryManager::Free);
// otherwise it goes into buffer, which must hold the needed bytes. A lone
// surrogate becomes U+FFFD.
char* UTF16_ToUTF8(const char16_t* text, char* buffer);
// The bytes UTF16_ToUTF8 writes for the text, terminator included.
uint64_t UTF16_UTF8Bytes(const char16_t* text);
// The decimal number of the text's characters in wrapping 64-bit arithmetic
// (characters are not checked to be digits); 0 for an empty text or one that
// starts with '-'. buffer: an optional scratch buffer for the UTF-8 form.
uint64_t PlatformString_ToUInt64(const char16_t* text, char* buffer);
// A new platform string holding a followed by b (null counts as empty).
PlatformString PlatformString_Concat(const char16_t* a, const char16_t* b);
// Releases the string held in *place and clears the place; null is allowed.
void PlatformString_Release(PlatformString* place);
