#include "runner/data/load_save.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>

#include "platform/storage/storage.h"
#include "runner/foundation/console.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/memory_manager.h"

std::string LoadSave_SavePath(const char* name)
{
    return Storage_MapName(StorageArea::Save, name);
}

std::string LoadSave_BundlePath(const char* name)
{
    return Storage_MapName(StorageArea::Bundle, name);
}

bool LoadSave_SaveFileExists(const char* name)
{
    return Storage_IsFile(LoadSave_SavePath(name));
}

bool LoadSave_BundleFileExists(const char* name)
{
    return Storage_IsFile(LoadSave_BundlePath(name));
}

void* LoadSave_ReadFile(const char* path, int* size)
{
    if (size != nullptr) *size = 0;
    if (path == nullptr || path[0] == '\0') return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    struct stat st{};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= INT_MAX) {
        std::fclose(file);
        return nullptr;
    }
    const int length = static_cast<int>(st.st_size);
    void* block = MemoryManager::Alloc(length > 0 ? length : 1, true);
    if (block == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    const size_t got = std::fread(block, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    if (got != static_cast<size_t>(length)) DebugConsole->Output("read underflow detected\n");
    if (size != nullptr) *size = length;
    return block;
}

bool LoadSave_WriteFile(const char* name, const void* bytes, int length)
{
    const std::string path = LoadSave_SavePath(name);
    if (path.empty() || length < 0) return false;
    Storage_CreateArea(StorageArea::Save);
    File_CreatePathDirs(path.c_str());
    // Saves, INI files and the rest are replaced whole: a process stopped
    // mid-write leaves the old file, never a truncated one.
    return Storage_ReplaceFile(path, bytes, static_cast<size_t>(length));
}

bool File_CreatePathDirs(const char* path)
{
    if (path == nullptr) return false;
    char* folder = Path_GetDirectory(path);
    const bool made = folder != nullptr && (folder[0] == '\0' || Directory_CreateAll(folder));
    MemoryManager::Free(folder);
    return made;
}
