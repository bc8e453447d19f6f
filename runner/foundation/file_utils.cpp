#include "runner/foundation/file_utils.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"

namespace {

// Bytes of the UTF-8 character that starts with this lead byte. Stray
// continuation bytes count as the start of a 2-byte character.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    if ((lead & 0x20) != 0) return 3;
    return 2;
}

// Bytes of the character at text, never past the terminator.
int CharacterBytes(const char* text)
{
    const int wanted = SequenceLength(static_cast<unsigned char>(text[0]));
    int n = 1;
    while (n < wanted && text[n] != '\0') ++n;
    return n;
}

char* NewText(const char* bytes, size_t length)
{
    char* text = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    if (text == nullptr) return nullptr;
    if (length > 0) std::memcpy(text, bytes, length);
    text[length] = '\0';
    return text;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsDrive(const std::string& path)
{
    return path.size() == 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

} // namespace

int String_ConvertHashNewlines(char* text)
{
    if (text == nullptr) return 0;
    int count = 0;
    if (Game_Hooks().NewFormatText()) {
        for (const char* p = text; *p != '\0'; p += CharacterBytes(p)) ++count;
        return count;
    }
    // Characters are copied back byte for byte, so the write position never
    // passes the read position.
    char* out = text;
    const char* in = text;
    bool afterBackslash = false;
    while (*in != '\0') {
        const int bytes = CharacterBytes(in);
        if (*in == '#') {
            if (afterBackslash) {
                out[-1] = '#';
            } else {
                *out++ = '\r';
                ++count;
            }
            afterBackslash = false;
        } else {
            afterBackslash = *in == '\\';
            std::memmove(out, in, static_cast<size_t>(bytes));
            out += bytes;
            ++count;
        }
        in += bytes;
    }
    *out = '\0';
    return count;
}

char* Path_GetDirectory(const char* path)
{
    if (path == nullptr) return nullptr;
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p)) last = p;
    if (last == nullptr || last == path) return NewText("", 0);
    return NewText(path, static_cast<size_t>(last - path));
}

char* Path_GetDrive(const char* path)
{
    if (path == nullptr) return nullptr;
    const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    return NewText(path, drive ? 2 : 0);
}

bool Directory_Exists(const char* path)
{
    struct stat st{};
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Directory_CreateAll(const char* path)
{
    if (path == nullptr || path[0] == '\0') return false;
    std::string folder(path);
    if (folder.size() >= PATH_MAX) return false;
    if (folder.size() >= 2 && IsSeparator(folder.back())) folder.pop_back();
    // A bare drive or the root always exists; any other name is created.
    if (IsDrive(folder) || folder == "/" || Directory_Exists(folder.c_str())) return true;

    char* parent = Path_GetDirectory(folder.c_str());
    if (parent == nullptr) return false;
    // The root is the parent of a folder whose only separator comes first.
    const bool underRoot = parent[0] == '\0' && IsSeparator(folder[0]);
    const bool parentMade = underRoot || (folder != parent && Directory_CreateAll(parent));
    MemoryManager::Free(parent);
    return parentMade && mkdir(folder.c_str(), 0777) == 0;
}
