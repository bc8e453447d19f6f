#include "runner/data/zip_unzip.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"

namespace {

// An archive is untrusted input: deflate packs a run of one byte about a
// thousand to one, so a 1 MB archive can stand for a 1 GiB file, and many
// such entries fill the disk although each stays below the 2 GiB a file
// may have. Game data compresses some tens to one at the most, so one
// extraction may write up to 100 times the archive's size, never less than
// 64 MiB (small archives of very regular data stay usable) and never more
// than 1 GiB in all. The bound is checked on each entry's size before its
// bytes are read; a read that brings more than that size fails the entry.
constexpr uint64_t kUnzipRatio = 100;
constexpr uint64_t kUnzipFloorBytes = uint64_t{64} << 20;
constexpr uint64_t kUnzipCeilingBytes = uint64_t{1} << 30;

const char* const kWriteFailed = "UNZIP: Failed to write compressed file entry :o\n";

// The bytes one extraction of the archive at `path` may write in all.
uint64_t WriteBudget(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return kUnzipFloorBytes;
    const uint64_t scaled = size > kUnzipCeilingBytes / kUnzipRatio ? kUnzipCeilingBytes : size * kUnzipRatio;
    return std::clamp(scaled, kUnzipFloorBytes, kUnzipCeilingBytes);
}

// Whether an entry's name stays inside the folder it is unpacked into: not
// empty, not absolute, no drive, no ".." part.
bool SafeEntryName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    if (std::strlen(name) >= 2 && name[1] == ':') return false;
    for (const char* p = name; *p != '\0';) {
        const char* end = p + std::strcspn(p, "/\\");
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end != '\0' ? end + 1 : end;
    }
    return true;
}

// The `size` bytes of entry e in a new block, or null when the entry cannot
// be read to its end: short, longer than it says, or failing its checksum
// (verified when the end of the entry is read), or too large for memory
// (*noRoom is then set).
char* ReadEntry(zip_t* zip, zip_uint64_t e, zip_uint64_t size, bool* noRoom)
{
    auto* block = static_cast<char*>(MemoryManager::Alloc(size, false));
    *noRoom = block == nullptr;
    if (block == nullptr) return nullptr;
    zip_file_t* file = zip_fopen_index(zip, e, 0);
    zip_int64_t got = file != nullptr ? zip_fread(file, block, size) : -1;
    char end;
    if (got >= 0 && zip_fread(file, &end, 1) != 0) got = -1;
    if (file != nullptr && zip_fclose(file) != 0) got = -1;
    if (got >= 0 && static_cast<zip_uint64_t>(got) == size) return block;
    MemoryManager::Free(block);
    return nullptr;
}

} // namespace

int Command_Unzip(const char* archive, const char* folder)
{
    std::string path = archive != nullptr ? LoadSave_SavePath(archive) : std::string();
    if (path.empty() || !LoadSave_SaveFileExists(archive)) path = archive != nullptr ? LoadSave_BundlePath(archive) : "";
    int error = 0;
    zip_t* zip = path.empty() ? nullptr : zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", archive != nullptr ? archive : "");
        return 0;
    }
    // The folder is mapped first, so that the empty folder is the save area
    // itself; a folder the mapper refuses takes no entry.
    const std::string base = LoadSave_SaveFolder(folder);
    uint64_t budget = WriteBudget(path);
    int count = 0;
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const auto index = static_cast<zip_uint64_t>(e);
        zip_stat_t stat;
        const char* name = zip_get_name(zip, index, 0);
        if (zip_stat_index(zip, index, 0, &stat) != 0 || name == nullptr || (stat.valid & ZIP_STAT_SIZE) == 0) continue;
        // An entry may only land inside the folder it is unpacked into.
        if (base.empty() || !SafeEntryName(name)) {
            DebugConsole->Output(kWriteFailed);
            continue;
        }
        if (stat.size == 0) {
            ++count;
            continue;
        }
        if (stat.size > budget) {
            // Nothing of this entry is written: the extraction fails here.
            DebugConsole->Output(kWriteFailed);
            count = 0;
            break;
        }
        bool noRoom = false;
        char* bytes = ReadEntry(zip, index, stat.size, &noRoom);
        if (bytes == nullptr && noRoom) {
            DebugConsole->Output("UNZIP: entry %s of %llu bytes does not fit in memory\n", name,
                                 static_cast<unsigned long long>(stat.size));
            continue;
        }
        if (bytes == nullptr) {
            // A damaged entry is not written: a short file would pass for
            // the real one.
            DebugConsole->Output("read underflow detected\n");
            continue;
        }
        // The file is replaced whole, so a failed write leaves no part of it.
        const std::string target = base + "/" + name;
        if (LoadSave_WriteFile(target.c_str(), bytes, static_cast<int>(stat.size))) {
            ++count;
            budget -= stat.size;
        } else {
            DebugConsole->Output(kWriteFailed);
        }
        MemoryManager::Free(bytes);
    }
    zip_close(zip);
    return count;
}
