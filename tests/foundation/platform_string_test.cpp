// The platform's UTF-16 strings and their conversions to and from UTF-8.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/platform_string.h"

namespace platform_string_test {

namespace {

TEST(PlatformString, PlatformStringToUInt64)
{
    struct Case {
        const char16_t* text;
        uint64_t value;
    };
    const Case cases[] = {
        {u"123", 123},
        {u"-123", 0},
        {u"", 0},
        {nullptr, 0},
        {u"18446744073709551615", 18446744073709551615ull},
        // 25 digits wrap modulo 2^64 without a report.
        {u"1234567890123456789012345", 1096246371337559929ull},
    };
    for (const Case& c : cases) EXPECT_EQ(PlatformString_ToUInt64(c.text, nullptr), c.value);
    char scratch[32];
    EXPECT_EQ(PlatformString_ToUInt64(u"42", scratch), 42u);
    EXPECT_STREQ(scratch, "42");
}

TEST(PlatformString, Utf16ToUtf8)
{
    char* empty = UTF16_ToUTF8(u"", nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MemoryManager::IsAllocated(empty), true);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(empty[1], '\0');
    EXPECT_EQ(UTF16_UTF8Bytes(u""), 1u);
    MemoryManager::Free(empty);

    // A, e acute, the euro sign, a treble clef (a surrogate pair), a lone
    // surrogate.
    const char16_t text[] = {u'A', 0x00E9, 0x20AC, 0xD834, 0xDD1E, 0xD800, 0};
    char* utf8 = UTF16_ToUTF8(text, nullptr);
    EXPECT_STREQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xEF\xBF\xBD");
    EXPECT_EQ(UTF16_UTF8Bytes(text), std::strlen(utf8) + 1);
    MemoryManager::Free(utf8);
}

TEST(PlatformString, ConcatAndRelease)
{
    PlatformString joined = PlatformString_Concat(u"ab", u"c");
    EXPECT_EQ(std::u16string(joined), u"abc");
    PlatformString_Release(&joined);
    EXPECT_EQ(joined, nullptr);
    PlatformString_Release(&joined);
    PlatformString_Release(nullptr);
    PlatformString empty = PlatformString_Concat(nullptr, nullptr);
    EXPECT_EQ(empty[0], u'\0');
    PlatformString_Release(&empty);
}

TEST(PlatformString, FromUtf8)
{
    struct Case {
        const char* text;
        std::u16string units;
    };
    const Case cases[] = {
        {nullptr, u""},
        {"", u""},
        // A, e acute, the euro sign, a treble clef (a surrogate pair).
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", u"A\u00E9\u20AC\U0001D11E"},
        // A stray continuation byte, a cut-off character, an over-long slash
        // and an encoded surrogate each give U+FFFD per byte that starts none.
        {"\x80z", u"\uFFFDz"},
        {"a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        PlatformString text = UTF8_ToPlatformString(c.text);
        EXPECT_EQ(std::u16string(text), c.units) << (c.text ? c.text : "(null)");
        EXPECT_TRUE(MemoryManager::IsAllocated(text));
        PlatformString_Release(&text);
    }
    // There and back again.
    PlatformString there = UTF8_ToPlatformString("caf\xC3\xA9 \xF0\x9F\x8E\xAE");
    char* back = UTF16_ToUTF8(there, nullptr);
    EXPECT_STREQ(back, "caf\xC3\xA9 \xF0\x9F\x8E\xAE");
    MemoryManager::Free(back);
    PlatformString_Release(&there);
}

} // namespace

} // namespace platform_string_test
