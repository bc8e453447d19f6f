/*
 * Reads and writes a game's files through two storage areas, save and bundle, and lists folder
 * entries by wildcard. Script names are first mapped to real paths, and an empty path is how a
 * refused name travels on to the later steps. An open file lives wholly in a memory buffer:
 * opening loads it, the text functions work at the buffer's position, and nothing reaches the disk
 * until closing writes the buffer into the save area. Blocks, names and lists come from the memory
 * manager, so they must be freed there too.
 */
#include "runner/data/load_save.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/storage/storage.h"
#include "runner/data/buffer.h"
#include "runner/foundation/console.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

LoadSaveState g_LoadSave;

namespace {

// The length is checked twice because mapping can lengthen a name: once for what the script gave,
// once for the full path. A path that is too long becomes empty rather than cut short, since a cut
// path would name a different file.
std::string MapName(StorageArea area, const char* name)
{
    if (name == nullptr || std::strlen(name) >= kLoadSave_MaxPath) return {};
    std::string path = Storage_MapName(area, name);
    if (path.size() >= kLoadSave_MaxPath) return {};
    return path;
}

} // namespace

std::string LoadSave_SavePath(const char* name)
{
    return MapName(StorageArea::Save, name);
}

std::string LoadSave_BundlePath(const char* name)
{
    return MapName(StorageArea::Bundle, name);
}

// An empty name asks for the area's root. Null is passed on as null, so it yields an empty path
// and not the root.
std::string LoadSave_SaveFolder(const char* name)
{
    // "." is the area's own folder to the mapper, with the same checks.
    return MapName(StorageArea::Save, name != nullptr && name[0] == '\0' ? "." : name);
}

bool LoadSave_SaveFileExists(const char* name)
{
    return Storage_IsFile(LoadSave_SavePath(name));
}

bool LoadSave_BundleFileExists(const char* name)
{
    return Storage_IsFile(LoadSave_BundlePath(name));
}

// Returns a new block that the caller frees with the memory manager, or null on failure, in which
// case size is left untouched. An empty file still gives a one-byte block, so null can't be
// mistaken for an empty file.
void* LoadSave_ReadFile(const char* path, int* size)
{
    FILE* file = LoadSave_fopenUTF8(path, "rb");
    if (file == nullptr) return nullptr;
    struct stat st{};
    // Opening a folder for reading can succeed on POSIX systems, so the type is checked on the
    // open handle. Asking the handle and not the path also ensures that the size belongs to the
    // file being read.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    // Lengths are 32-bit further on; the zero byte after the content must
    // fit as well.
    if (st.st_size >= INT_MAX) {
        std::fclose(file);
        DebugConsole->Output("File %s was not read: it has %lld bytes, and a file of 2 GB or more is not read\n",
                             path, static_cast<long long>(st.st_size));
        return nullptr;
    }
    const int length = static_cast<int>(st.st_size);
    // The extra byte is cleared along with the rest and ends the content with a zero, which lets
    // text parsers run on the block directly.
    void* block = MemoryManager::AllocCleared(static_cast<uint64_t>(length) + 1, true);
    if (block == nullptr) {
        std::fclose(file);
        DebugConsole->Output("File %s was not read: its %d bytes do not fit in memory\n", path, length);
        return nullptr;
    }
    const size_t got = std::fread(block, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    if (got != static_cast<size_t>(length)) Printf_Stdout("read underflow detected\n");
    if (size != nullptr) *size = length;
    return block;
}

// Takes the script's name, not a mapped path, and always writes to the save area. A length of 0 is
// valid and asks for an empty file; a negative one is refused before the cast to size_t could turn
// it into a huge count.
bool LoadSave_WriteFile(const char* name, const void* bytes, int length)
{
    const std::string path = LoadSave_SavePath(name);
    if (path.empty() || length < 0) {
        DebugConsole->Output("File %s was not written: its name lies outside the save area\n",
                             name != nullptr ? name : "");
        return false;
    }
    // The area and the folders in the name must exist before the file can be put there. Their
    // results aren't checked here; the outcome is taken from the replace step, which supplies the
    // error for the message.
    Storage_CreateArea(StorageArea::Save);
    File_CreatePathDirs(path.c_str());
    // Saves, INI files and the rest are replaced whole: a process stopped
    // mid-write leaves the old file, never a truncated one.
    int error = 0;
    if (Storage_ReplaceFile(path, bytes, static_cast<size_t>(length), &error)) return true;
    DebugConsole->Output("File %s was not written: %s\n", path.c_str(), std::strerror(error));
    return false;
}

// Makes the folders leading to path, not the last part itself. A path with no folder part counts
// as success because there is nothing to make.
bool File_CreatePathDirs(const char* path)
{
    if (path == nullptr) return false;
    char* folder = Path_GetDirectory(path);
    const bool made = folder != nullptr && (folder[0] == '\0' || Directory_CreateAll(folder));
    MemoryManager::Free(folder);
    return made;
}

FILE* LoadSave_fopenUTF8(const char* path, const char* mode)
{
    if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

// --- in-memory files --------------------------------------------------------------

LoadSaveFile* LoadSave_fopen(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) return nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool read = std::strchr(mode, 'r') != nullptr;
    const bool write = std::strchr(mode, 'w') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;

    // A buffer that stays null up to the write check means that no file was loaded. Mode "w" skips
    // loading and so starts empty, "r+" and "a" fall back to an empty buffer when the file doesn't
    // exist, and plain "r" fails.
    IBuffer* buffer = nullptr;
    if (read || append) {
        for (const std::string& path : {LoadSave_BundlePath(name), LoadSave_SavePath(name)}) {
            int size = 0;
            void* block = LoadSave_ReadFile(path.c_str(), &size);
            if (block == nullptr) {
                // A file that is there but could not be read (too large for
                // memory) fails the open: an empty file in its place would
                // be written back over it.
                if (Storage_IsFile(path)) return nullptr;
                continue;
            }
            // The buffer takes the block as it is (its zero byte after the
            // content included): a file is held in memory once.
            buffer = new (std::nothrow) Buffer_Standard(block, size, eBuffer_Grow, true);
            // Without the buffer object nobody else owns the block, so it is freed here.
            if (buffer == nullptr) {
                MemoryManager::Free(block);
                return nullptr;
            }
            // The byte order mark is stepped over, not removed.
            if (text && buffer->m_Size > 2 && buffer->m_pData[0] == 0xEF && buffer->m_pData[1] == 0xBB &&
                buffer->m_pData[2] == 0xBF)
                buffer->Seek(eBuffer_SeekStart, 3);
            break;
        }
    }
    const bool writes = write || append || plus;
    if (writes) {
        if (buffer == nullptr) buffer = new (std::nothrow) Buffer_Standard(0, eBuffer_Grow, 1);
        else if (append) buffer->Seek(eBuffer_SeekEnd, 0);
    }
    if (buffer == nullptr) return nullptr;
    auto* file = new (std::nothrow) LoadSaveFile;
    if (file == nullptr) {
        delete buffer;
        return nullptr;
    }
    file->buffer = buffer;
    file->textMode = text;
    if (writes) {
        // The script's name is kept, not the path that was read: closing maps it again into the
        // save area, so a file loaded from the bundle is written back as a save file.
        file->writeBackPath = ZVStrDup(name);
        file->writeBack = true;
    }
    return file;
}

// The write must come before the deletes, as it reads straight from the buffer's memory and uses
// the stored name. The result isn't passed on; a failed write shows up only as a console message.
void LoadSave_fclose(LoadSaveFile* file)
{
    if (file == nullptr) return;
    if (file->writeBack && file->writeBackPath != nullptr && file->buffer != nullptr)
        LoadSave_WriteFile(file->writeBackPath, file->buffer->GetData(), file->buffer->GetUsedSize());
    MemoryManager::Free(file->writeBackPath);
    delete file->buffer;
    delete file;
}

// Looks at the current byte without moving. The end of the content, a missing file and a missing
// buffer count as a line end, so a loop that reads up to the line end stops there.
bool LoadSave_TextEoln(LoadSaveFile* file)
{
    if (file == nullptr || file->buffer == nullptr) return true;
    const IBuffer& b = *file->buffer;
    if (b.m_Position < 0 || b.m_Position >= b.m_Size) return true;
    const uint8_t c = b.m_pData[b.m_Position];
    return c == '\r' || c == '\n';
}

// Returns how many bytes the position moved, leading whitespace included, and not whether a number
// was found. With "  12.5 x" at the position, two blanks and four characters are consumed, so out
// gets 12.5 and the result is 6. Line breaks are skipped as well, so the number may stand on a
// later line. Text that is no number gives 0 and moves past the whitespace alone.
int32_t LoadSave_TextReadReal(LoadSaveFile* file, double* out)
{
    if (file == nullptr || file->buffer == nullptr) return 0;
    IBuffer& b = *file->buffer;
    const int32_t start = b.m_Position;
    while (b.m_Position >= 0 && b.m_Position < b.m_Size) {
        const uint8_t c = b.m_pData[b.m_Position];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') break;
        ++b.m_Position;
    }
    double value = 0;
    if (b.m_Position >= 0 && b.m_Position < b.m_Size) {
        // The byte after the content is always zero (the buffer's spare
        // bytes), so the parse stops inside the block.
        const char* at = reinterpret_cast<const char*>(b.m_pData + b.m_Position);
        char* end = nullptr;
        value = std::strtod(at, &end);
        // When nothing parses, strtod leaves end equal to at and the step is 0. The minimum keeps
        // the position from passing the end of the content.
        b.m_Position += static_cast<int32_t>(std::min<ptrdiff_t>(end - at, b.m_Size - b.m_Position));
    }
    if (out != nullptr) *out = value;
    return b.m_Position - start;
}

// Writes text with each bare '\n' turned into "\r\n", while existing "\r\n" pairs stay as they
// are. For "a\nb\r\n" one bare break is counted, so the 5 characters become the 6 of "a\r\nb\r\n".
// The result counts the bytes after this conversion.
int32_t LoadSave_TextWrite(LoadSaveFile* file, const char* text)
{
    if (file == nullptr || file->buffer == nullptr || text == nullptr || text[0] == '\0') return 0;
    const size_t length = std::strlen(text);
    // At worst every character is a bare '\n' and the text doubles, so half the 32-bit range keeps
    // the converted length within int32_t.
    if (length > INT32_MAX / 2) return 0;
    size_t lone = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lone;
    if (lone == 0) return file->buffer->WriteBytes(text, 1, static_cast<int32_t>(length));
    // The copy is as long as the script's text: it may not fit.
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + lone, false));
    if (copy == nullptr) return 0;
    size_t at = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) copy[at++] = '\r';
        copy[at++] = text[i];
    }
    const int32_t written = file->buffer->WriteBytes(copy, 1, static_cast<int32_t>(at));
    MemoryManager::Free(copy);
    return written;
}

// --- searching ----------------------------------------------------------------------

void FileFindList::Clear()
{
    for (int32_t i = 0; i < count; ++i) MemoryManager::Free(names[i]);
    MemoryManager::Free(names);
    names = nullptr;
    count = 0;
    index = 0;
}

// Adds a copy of name unless the list already holds it, and returns the list's own string in both
// cases; it stays valid until Clear. This is what makes a name found in both searched folders
// appear once. The folder entries "." and ".." are refused with null.
const char* FileFindList_Add(FileFindList* list, const char* name)
{
    if (list == nullptr || name == nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return nullptr;
    for (int32_t i = 0; i < list->count; ++i)
        if (std::strcmp(list->names[i], name) == 0) return list->names[i];
    auto** names = static_cast<char**>(
        MemoryManager::ReAlloc(list->names, sizeof(char*) * static_cast<uint64_t>(list->count + 1)));
    if (names == nullptr) return nullptr;
    list->names = names;
    list->names[list->count] = ZVStrDup(name);
    return list->names[list->count++];
}

// Matches the whole name, case-sensitively, with '*' for any run of characters and '?' for exactly
// one. "*.*" is handled first so that it also accepts names without a dot.
bool File_MatchPattern(const char* pattern, const char* name)
{
    if (pattern == nullptr || name == nullptr) return false;
    if (std::strcmp(pattern, "*.*") == 0) return true;
    // Greedy matching with one backtrack point: linear in practice, never
    // exponential.
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    // On a mismatch the last '*' takes one more character and matching resumes behind it. With
    // "a*c" and "abcc", the star first takes nothing, then "b", then "bc", after which the final
    // 'c' ends both strings.
    while (*n != '\0') {
        if (*p == '*') {
            starP = ++p;
            starN = n;
        } else if (*p == '?' || *p == *n) {
            ++p;
            ++n;
        } else if (starP != nullptr) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

namespace {

uint32_t AttributesOf(const std::string& path, const char* name)
{
    struct stat st{};
    uint32_t attributes = 0;
    // An entry that can't be examined, such as a link whose target is gone, is reported as a
    // system entry.
    if (stat(path.c_str(), &st) != 0) return eFileAttr_System;
    if (S_ISDIR(st.st_mode)) attributes |= eFileAttr_Folder;
    else if (S_ISREG(st.st_mode)) attributes |= eFileAttr_Archive;
    else attributes |= eFileAttr_System;
    if (access(path.c_str(), W_OK) != 0) attributes |= eFileAttr_ReadOnly;
    if (name[0] == '.') attributes |= eFileAttr_Hidden;
    return attributes;
}

// Folders appear only when asked for. Plain entries all pass when nothing, or just the folder bit,
// is asked; with other bits asked, an entry must share at least one of them within the mask.
bool Selected(uint32_t entry, uint32_t asked)
{
    if ((entry & eFileAttr_Folder) != 0) return (asked & eFileAttr_Folder) != 0;
    if ((asked & ~static_cast<uint32_t>(eFileAttr_Folder)) == 0) return true;
    return (entry & 0x37u & asked) != 0;
}

void FindIn(FileFindList* list, const char* pattern, uint32_t attributes)
{
    if (pattern == nullptr || pattern[0] == '\0') return;
    const std::string whole = pattern;
    const size_t slash = whole.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
    const std::string match = slash == std::string::npos ? whole : whole.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (File_MatchPattern(match.c_str(), entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order, so sorting makes the results repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const uint32_t entry = AttributesOf(folder + "/" + name, name.c_str());
        if (Selected(entry, attributes)) FileFindList_Add(list, name.c_str());
    }
}

} // namespace

// The list is extended, not cleared first. Save entries come before bundle entries, and each group
// is sorted on its own, so the list as a whole need not be in order.
void File_FindAll(FileFindList* list, const char* savePattern, const char* bundlePattern, int32_t attributes)
{
    if (list == nullptr) return;
    FindIn(list, savePattern, static_cast<uint32_t>(attributes));
    FindIn(list, bundlePattern, static_cast<uint32_t>(attributes));
}

void Printf_Stdout(const char* format, ...)
{
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The finished line is passed as an argument and not as the format, so a percent sign in it
    // isn't interpreted a second time. Text beyond 2047 characters is cut off by the buffer above.
    DebugConsole->Output("%s", line);
}
