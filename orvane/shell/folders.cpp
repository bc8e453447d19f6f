#include "orvane/shell/folders.h"

#include <cstring>
#include <string>

#include "platform/storage/storage.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"

ShellFolders g_ShellFolders;

namespace {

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
    if (*cache == nullptr) {
        *cache = CopyText(text);
        DebugConsole->Output(line, *cache);
    }
    return *cache;
}

// The code point at text[*i], advancing *i past it.
uint32_t NextCodePoint(const char16_t* text, size_t* i)
{
    const uint32_t unit = text[*i];
    ++*i;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        const uint32_t low = text[*i];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return 0xFFFD;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
    return unit;
}

uint32_t Utf8Length(uint32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

size_t UnitCount(const char16_t* text)
{
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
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

uint64_t UTF16_UTF8Bytes(const char16_t* text)
{
    uint64_t bytes = 1;
    const size_t n = UnitCount(text);
    for (size_t i = 0; i < n;) bytes += Utf8Length(NextCodePoint(text, &i));
    return bytes;
}

char* UTF16_ToUTF8(const char16_t* text, char* buffer)
{
    const uint64_t needed = UTF16_UTF8Bytes(text);
    char* out = buffer != nullptr ? buffer : static_cast<char*>(MemoryManager::AllocCleared(needed + 1, true));
    if (out == nullptr) return nullptr;
    const size_t n = UnitCount(text);
    size_t at = 0;
    for (size_t i = 0; i < n;) {
        const uint32_t c = NextCodePoint(text, &i);
        if (c < 0x80) {
            out[at++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[at++] = static_cast<char>(0xC0 | (c >> 6));
            out[at++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[at++] = static_cast<char>(0xE0 | (c >> 12));
            out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[at++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[at++] = static_cast<char>(0xF0 | (c >> 18));
            out[at++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[at++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out[at] = '\0';
    return out;
}

uint64_t PlatformString_ToUInt64(const char16_t* text, char* buffer)
{
    if (text == nullptr || text[0] == 0) return 0;
    char* utf8 = UTF16_ToUTF8(text, buffer);
    if (utf8 == nullptr) return 0;
    uint64_t value = 0;
    if (utf8[0] != '\0' && utf8[0] != '-') {
        // Most significant first: value * 10 + digit is the sum of each
        // digit times its power of ten, wrapping as that sum does.
        for (const char* c = utf8; *c != '\0'; ++c)
            value = value * 10u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<unsigned char>(*c)) - '0');
    }
    if (buffer == nullptr) MemoryManager::Free(utf8);
    return value;
}

PlatformString PlatformString_Concat(const char16_t* a, const char16_t* b)
{
    const size_t na = UnitCount(a), nb = UnitCount(b);
    auto* joined = static_cast<char16_t*>(MemoryManager::AllocCleared((na + nb + 1) * sizeof(char16_t), true));
    if (na != 0) std::memcpy(joined, a, na * sizeof(char16_t));
    if (nb != 0) std::memcpy(joined + na, b, nb * sizeof(char16_t));
    joined[na + nb] = 0;
    return joined;
}

void PlatformString_Release(PlatformString* place)
{
    if (place == nullptr || *place == nullptr) return;
    MemoryManager::Free(*place);
    *place = nullptr;
}
