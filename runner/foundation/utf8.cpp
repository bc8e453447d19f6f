/*
 * Walks, compares, searches and encodes zero-terminated UTF-8 text without rejecting malformed
 * bytes. SpanOfLead sets the width of a character from its first byte, UTF8_CharBytes cuts it at
 * the terminator, and counting, decoding, forward searching and skipping step by that result, so
 * their positions agree. UTF8_IsWellFormed applies the strict lead-byte patterns instead, and the
 * backward search goes by continuation bytes. Nothing is allocated: found positions point into the
 * caller's text.
 */
#include "runner/foundation/utf8.h"

namespace {

int32_t SpanOfLead(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    // Stray bytes land here too: 0x85 lacks bit 0x20 and spans two bytes, while 0xA0 and 0xF8 have
    // it and span three.
    return (lead & 0x20) != 0 ? 3 : 2;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

int32_t UTF8_CharBytes(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    const int32_t wanted = SpanOfLead(static_cast<unsigned char>(text[0]));
    int32_t n = 1;
    while (n < wanted && text[n] != '\0') ++n;
    return n;
}

bool UTF8_IsWellFormed(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (p == nullptr || p[0] == 0) return false;
    int32_t wanted = 0;
    if (p[0] < 0x80) return true;
    if ((p[0] & 0xE0) == 0xC0) wanted = 2;
    else if ((p[0] & 0xF0) == 0xE0) wanted = 3;
    else if ((p[0] & 0xF8) == 0xF0) wanted = 4;
    else return false;  // a continuation byte or 0xF8 and above where a character should start
    for (int32_t i = 1; i < wanted; ++i)
        if (!IsContinuation(p[i])) return false;  // the terminator is no continuation byte either
    return true;
}

uint32_t UTF8_NextChar(const char** cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const int32_t n = UTF8_CharBytes(*cursor);
    // Bytes the span lacks at the terminator read as zero.
    uint32_t b[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) b[i] = p[i];
    *cursor += n;
    switch (SpanOfLead(static_cast<unsigned char>(b[0]))) {
    case 1: return b[0];
    case 2: return ((b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    // The 16-bit mask drops the lead byte's marker bits: for E2 82 AC, 0xE2000 is cut to 0x2000,
    // and 0x80 and 0x2C make it 0x20AC.
    case 3: return (((b[0] << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)) & 0xFFFF);
    default: return ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    }
}

int32_t UTF8_CharCount(const char* text)
{
    if (text == nullptr) return 0;
    int32_t count = 0;
    for (int32_t n = UTF8_CharBytes(text); n != 0; n = UTF8_CharBytes(text)) {
        text += n;
        ++count;
    }
    return count;
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n)
{
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (int32_t i = 0; i < n; ++i) {
        // Both ends are noted before decoding, since UTF8_NextChar moves the pointers.
        const bool aEnds = *a == '\0';
        const bool bEnds = *b == '\0';
        if (aEnds && bEnds) return 0;
        const auto ca = static_cast<int32_t>(UTF8_NextChar(&a));
        const auto cb = static_cast<int32_t>(UTF8_NextChar(&b));
        // Decoded codes stay at or below 0x1FFFFF, so the difference cannot overflow.
        if (ca != cb) return ca - cb;
        // A stray sequence may decode to 0: an end still differs from it.
        if (aEnds != bEnds) return aEnds ? -1 : 1;
    }
    return 0;
}

const char* UTF8_FindString(const char* haystack, const char* needle)
{
    if (haystack == nullptr) return nullptr;
    if (needle == nullptr) needle = "";
    const int32_t needleChars = UTF8_CharCount(needle);
    // Comparing only as many characters as the needle has makes this a prefix test at each
    // character; a haystack that runs out first compares unequal.
    for (const char* p = haystack; *p != '\0'; p += UTF8_CharBytes(p))
        if (UTF8_CompareN(p, needle, needleChars) == 0) return p;
    return nullptr;
}

int32_t UTF8_FindPos(const char* needle, const char* haystack)
{
    if (needle == nullptr || haystack == nullptr || *needle == '\0' || *haystack == '\0') return -1;
    const char* found = UTF8_FindString(haystack, needle);
    if (found == nullptr) return -1;
    int32_t index = 0;
    // Steps by the same spans as UTF8_FindString, so the walk lands exactly on found.
    for (const char* p = haystack; p < found; p += UTF8_CharBytes(p)) ++index;
    return index;
}

const char* UTF8_FindLastOfEither(const char* text, char c1, char c2)
{
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (*p != '\0') ++p;
    // Backwards a whole character at a time: a character starts at any byte
    // that is not a continuation byte.
    while (p > text) {
        --p;
        while (p > text && IsContinuation(static_cast<unsigned char>(*p))) --p;
        // Only the character's first byte is compared, so c1 and c2 have to be below 0x80 to stand
        // for whole characters.
        if (*p == c1 || *p == c2) return p;
    }
    return nullptr;
}

int32_t UTF8_EncodedBytes(int32_t code)
{
    // The comparison is signed, so a negative code takes this branch; UTF8_Encode then writes its
    // low 7 bits, 0x7F for -1.
    if (code < 0x80) return 1;
    if (code < 0x800) return 2;
    if (code < 0x10000) return 3;
    if (code <= 0x10FFFF) return 4;
    return 3;
}

int32_t UTF8_Encode(int32_t code, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    const int32_t n = UTF8_EncodedBytes(code);
    auto c = static_cast<uint32_t>(code);
    switch (n) {
    case 1: o[0] = static_cast<unsigned char>(c & 0x7F); break;
    case 2:
        o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    case 3:
        // Changes only codes above 0x10FFFF: 0x110041 becomes 0x0041 and is written as E0 81 81.
        c &= 0xFFFF;
        o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    default:
        o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
    return n;
}

const char* UTF8_Skip(const char* text, int64_t count)
{
    // A zero or negative count returns text unchanged.
    for (; count > 0 && *text != '\0'; --count) text += UTF8_CharBytes(text);
    return text;
}
