/*
 * Converts text between UTF-16 and UTF-8 and builds, reads as numbers and releases the UTF-16
 * strings. Going to UTF-8 takes two passes over the same decoder, one to count bytes and one to
 * write them, so the size and the output agree. Going to UTF-16 takes one pass into a block sized
 * for the worst case. Malformed input is replaced by U+FFFD and never stops a conversion. New
 * strings come from MemoryManager and belong to the caller.
 */
#include "runner/foundation/platform_string.h"

#include <cstring>

#include "runner/foundation/memory_manager.h"

namespace {

// The code point at text[*i], advancing *i past it.
uint32_t NextCodePoint(const char16_t* text, size_t* i)
{
    const uint32_t unit = text[*i];
    ++*i;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate at the end of the text reads the terminator here, which is no low
        // surrogate, so the pair test fails without reading further.
        const uint32_t low = text[*i];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        // Only the high surrogate has been passed; the unit after it is decoded on its own next
        // time.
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

uint64_t UTF16_UTF8Bytes(const char16_t* text)
{
    // Starts at 1 for the terminator, so an empty or null text needs one byte.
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

PlatformString UTF8_ToPlatformString(const char* text)
{
    if (text == nullptr) text = "";
    const size_t bytes = std::strlen(text);
    // A UTF-8 text never has more UTF-16 units than bytes.
    auto* out = static_cast<char16_t*>(MemoryManager::AllocCleared((bytes + 1) * sizeof(char16_t), true));
    size_t at = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + bytes;
    while (p < end) {
        uint32_t c = *p;
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The length is checked before the loop below reads the continuation bytes, so a character
        // cut off by the end is rejected.
        bool ok = n != 0 && static_cast<size_t>(end - p) >= n;
        if (ok && n > 1) {
            // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or
            // 4 bytes.
            c &= 0xFFu >> (n + 1);
            for (size_t k = 1; k < n && ok; ++k) {
                ok = (p[k] & 0xC0) == 0x80;
                c = (c << 6) | (p[k] & 0x3F);
            }
            // Over-long forms, surrogates and values past U+10FFFF are not
            // characters.
            static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            // C0 80, for example, decodes to 0, below the 0x80 that two bytes must reach, and is
            // refused.
            ok = ok && c >= kLeast[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        // Skips a single byte, so the rest is examined afresh: a text ending in E2 82 gives two
        // U+FFFD. One unit per bad byte also keeps the output within the block.
        if (!ok) {
            out[at++] = 0xFFFD;
            ++p;
            continue;
        }
        p += n;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out[at++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[at++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[at++] = static_cast<char16_t>(c);
        }
    }
    out[at] = 0;
    return out;
}

// Works on the UTF-8 bytes, so a character outside ASCII counts as several digits. A '-' after the
// start is taken as the digit -3: "1-2" goes 1, 7, 72.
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
    // A caller's buffer stays the caller's; only the block made here is freed.
    if (buffer == nullptr) MemoryManager::Free(utf8);
    return value;
}

PlatformString PlatformString_Concat(const char16_t* a, const char16_t* b)
{
    const size_t na = UnitCount(a), nb = UnitCount(b);
    auto* joined = static_cast<char16_t*>(MemoryManager::AllocCleared((na + nb + 1) * sizeof(char16_t), true));
    // The length test keeps a null text away from memcpy, which must not be given one even for
    // zero bytes.
    if (na != 0) std::memcpy(joined, a, na * sizeof(char16_t));
    if (nb != 0) std::memcpy(joined + na, b, nb * sizeof(char16_t));
    joined[na + nb] = 0;
    return joined;
}

// Clearing the place makes a second release through it do nothing; other copies of the pointer are
// left dangling.
void PlatformString_Release(PlatformString* place)
{
    if (place == nullptr || *place == nullptr) return;
    MemoryManager::Free(*place);
    *place = nullptr;
}
