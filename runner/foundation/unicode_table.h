#pragma once
// The Unicode character table: for every code point up to U+10FFFF its
// general category and its simple (one-to-one) uppercase and lowercase
// mappings. The table is generated at build time from the Unicode Character
// Database (tools/unicode/make_unicode_table.py); runner/WHAT-WORKS.md names
// the version. A code point above U+10FFFF reads as unassigned without mappings.

#include <cstdint>

enum UnicodeCategory : uint8_t {
    UC_Cn, UC_Lu, UC_Ll, UC_Lt, UC_Lm, UC_Lo, UC_Mn, UC_Mc, UC_Me, UC_Nd, UC_Nl, UC_No, UC_Pc, UC_Pd, UC_Ps,
    UC_Pe, UC_Pi, UC_Pf, UC_Po, UC_Sm, UC_Sc, UC_Sk, UC_So, UC_Zs, UC_Zl, UC_Zp, UC_Cc, UC_Cf, UC_Cs, UC_Co,
};

// One table entry: the category and each mapping as the difference from the
// code point (0: the code point has no mapping).
struct UnicodeEntry {
    uint8_t category;
    int32_t upperDelta;
    int32_t lowerDelta;
};

namespace unicode_table_detail {
extern const UnicodeEntry kEntries[];
extern const uint16_t kBlocks[][256];
extern const uint16_t kBlockIndex[];
inline constexpr UnicodeEntry kUnassigned{UC_Cn, 0, 0};
} // namespace unicode_table_detail

inline const UnicodeEntry& Unicode_Entry(uint32_t cp)
{
    using namespace unicode_table_detail;
    if (cp > 0x10FFFF) return kUnassigned;
    return kEntries[kBlocks[kBlockIndex[cp >> 8]][cp & 0xFF]];
}
inline UnicodeCategory Unicode_Category(uint32_t cp) { return static_cast<UnicodeCategory>(Unicode_Entry(cp).category); }
inline uint32_t Unicode_ToUpper(uint32_t cp) { return cp + static_cast<uint32_t>(Unicode_Entry(cp).upperDelta); }
inline uint32_t Unicode_ToLower(uint32_t cp) { return cp + static_cast<uint32_t>(Unicode_Entry(cp).lowerDelta); }
// The category's two-letter name ("Lu", "Zs", ...).
const char* Unicode_CategoryName(UnicodeCategory category);

// Decodes one UTF-8 sequence at *cursor and moves the cursor past it. The
// length comes from the lead byte (below 0x80 one byte, 110xxxxx two,
// 1110xxxx three, 11110xxx four); continuation bytes are taken as they come.
// A sequence that the terminating NUL cuts short gives 0 and leaves the
// cursor at the NUL; at the NUL itself the answer is 0 and the cursor stays.
uint32_t UTF8_NextCodePoint(const char** cursor);
