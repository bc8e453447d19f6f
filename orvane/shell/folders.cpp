/*
 * Keeps each folder path as a heap copy in g_ShellFolders. Returned pointers die at the next
 * Reset, so callers must not hold them across a game start.
 */
#include "orvane/shell/folders.h"

#include <cstring>
#include <string>

#include "platform/storage/storage.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"

ShellFolders g_ShellFolders;

namespace {

// Nulling the slot makes a repeated Reset harmless and lets MakeCache fill it again.
void FreeText(char** text)
{
    if (*text != nullptr) MemoryManager::Free(*text);
    *text = nullptr;
}

char* CopyText(const std::string& text)
{
    char* copy = static_cast<char*>(MemoryManager::AllocCleared(text.size() + 1, true));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string InstalledText()
{
    return Storage_AreaPath(StorageArea::Bundle) + "/";
}

const char* MakeCache(char** cache, const std::string& text, const char* line)
{
    // The text is built on every call but used only while the slot is empty, so a changed area
    // shows only after Reset.
    if (*cache == nullptr) {
        *cache = CopyText(text);
        DebugConsole->Output(line, *cache);
    }
    return *cache;
}

} // namespace

void ShellFolders::Reset()
{
    FreeText(&installedDirectory);
    FreeText(&storageDirectory);
    FreeText(&tempDirectory);
    FreeText(&workingDirectory);
}

void Folders_GameStarted()
{
    // Reset comes first: g_WorkingDirectory refers to a field it frees, and assigning before that
    // would leak the old text and free the new one.
    g_ShellFolders.Reset();
    g_WorkingDirectory = CopyText(InstalledText());
}

const char* UWP_GetInstalledDirectory()
{
    return MakeCache(&g_ShellFolders.installedDirectory, InstalledText(), "Installed directory = %s\n");
}

const char* UWP_GetStorageDirectory()
{
    return MakeCache(&g_ShellFolders.storageDirectory, Storage_AreaPath(StorageArea::Save), "Storage directory = %s\n");
}

const char* UWP_GetTempDirectory()
{
    return MakeCache(&g_ShellFolders.tempDirectory, Storage_AreaPath(StorageArea::Temp), "App Temp directory = %s\n");
}
