/*
 * Names the general categories and decodes UTF-8 leniently: the lead byte alone settles the
 * length, and the bytes after it supply six bits each without being checked.
 */
#include "runner/foundation/unicode_table.h"

const char* Unicode_CategoryName(UnicodeCategory category)
{
    // Indexed by the enum's value, so the order must stay that of UnicodeCategory.
    static const char* const kNames[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd",
                                         "Nl", "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm",
                                         "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};
    return category <= UC_Co ? kNames[category] : "Cn";
}

uint32_t UTF8_NextCodePoint(const char** cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const uint32_t b0 = p[0];
    int32_t length;
    uint32_t cp;
    if (b0 < 0x80) {
        length = 1;
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        // A stray continuation byte or 0xF8..0xFF: taken as a character of
        // its own, as the lead bytes of RFC 3629 define none of them.
        length = 1;
        cp = b0;
    }
    if (b0 == 0) return 0;
    for (int32_t i = 1; i < length; ++i) {
        // Testing each byte before using it keeps the walk inside the text, and leaving the cursor
        // on the NUL makes the next call return 0 too.
        if (p[i] == 0) {
            *cursor = reinterpret_cast<const char*>(p + i);
            return 0;
        }
        // For 0xC3 0xA9, 0x03 << 6 is 0xC0, and 0x29 joins it to give 0xE9.
        cp = cp << 6 | (p[i] & 0x3F);
    }
    *cursor = reinterpret_cast<const char*>(p + length);
    return cp;
}
