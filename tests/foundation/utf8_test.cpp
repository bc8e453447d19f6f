// The UTF-8 helpers: character spans and codes, comparison and search, the
// encoder, and how bytes outside the character model are walked.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/utf8.h"

namespace utf8_test {

namespace {

// A heap copy sized exactly to the text and its terminator, so that a walk
// past the terminator is an overflow the sanitizer reports.
std::unique_ptr<char[]> Exact(const std::string& text)
{
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

std::vector<uint32_t> Codes(const std::string& text)
{
    auto copy = Exact(text);
    std::vector<uint32_t> codes;
    const char* p = copy.get();
    while (*p != '\0') codes.push_back(UTF8_NextChar(&p));
    return codes;
}

TEST(Utf8, CharactersAndCodes)
{
    struct Case {
        const char* text;
        std::vector<uint32_t> codes;
    };
    const Case cases[] = {
        {"", {}},
        {"h\xC3\xA9llo", {'h', 0xE9, 'l', 'l', 'o'}},
        {"\xE2\x98\xBA", {0x263A}},
        // Four-byte characters are one character with their full code.
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},
        // Three bytes are cut to 16 bits whatever the lead's high bits.
        {"\xFF\xBF\xBF", {0xFFFF}},
        // A stray continuation byte starts a two-byte character (bit 0x20
        // clear) or a three-byte one (set).
        {"\x80" "ab", {0x21, 'b'}},
        {"\xA0" "abc", {0x862, 'c'}},
        // A lead byte before the terminator: the missing bytes read as zero.
        {"a\xE2", {'a', 0x2000}},
        {"a\xC3", {'a', 0xC0}},
        {"\xF0\x9F", {0x1F000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(Codes(c.text), c.codes);
        auto copy = Exact(c.text);
        EXPECT_EQ(UTF8_CharCount(copy.get()), static_cast<int32_t>(c.codes.size()));
    }
    EXPECT_EQ(UTF8_CharCount(nullptr), 0);
    const char* end = "";
    EXPECT_EQ(UTF8_NextChar(&end), 0u);
    EXPECT_EQ(*end, '\0');
}

// The text layer counts characters with the same spans, so positions agree
// between the string builtins and the file and text code.
TEST(Utf8, CountsAgreeWithTheTextLayer)
{
    const GameHeaderState saved = g_GameHeader;
    g_GameHeader.newFormat = true;
    for (const std::string text : {"h\xC3\xA9llo", "\xF0\x9F\x98\x80x", "\x80" "ab", "a\xE2", "\xF8\x80\x80\x80",
                                   "\xBF\xBF", "x\xF0\x9F\x98"}) {
        SCOPED_TRACE(testing::PrintToString(text));
        auto a = Exact(text);
        auto b = Exact(text);
        EXPECT_EQ(UTF8_CharCount(a.get()), String_ConvertHashNewlines(b.get()));
    }
    g_GameHeader = saved;
}

TEST(Utf8, WellFormedCharacters)
{
    EXPECT_TRUE(UTF8_IsWellFormed("a"));
    EXPECT_TRUE(UTF8_IsWellFormed("\xC3\xA9"));
    EXPECT_TRUE(UTF8_IsWellFormed("\xE2\x98\xBA"));
    EXPECT_TRUE(UTF8_IsWellFormed("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(UTF8_IsWellFormed(""));
    EXPECT_FALSE(UTF8_IsWellFormed("\x80" "a"));
    EXPECT_FALSE(UTF8_IsWellFormed("\xC3"));
    EXPECT_FALSE(UTF8_IsWellFormed("\xE2\x98"));
    EXPECT_FALSE(UTF8_IsWellFormed("\xC3" "a"));
    EXPECT_FALSE(UTF8_IsWellFormed("\xF8\x80\x80\x80"));
}

TEST(Utf8, CompareN)
{
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 5), 0);  // both end together
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 5), -'c');
    EXPECT_EQ(UTF8_CompareN("\xC3\xA9", "e", 1), 0xE9 - 'e');
    EXPECT_EQ(UTF8_CompareN("x", "y", 0), 0);
    // A stray sequence that decodes to 0 still differs from an end.
    EXPECT_NE(UTF8_CompareN("", "\x80\x80", 1), 0);
    EXPECT_NE(UTF8_CompareN("\x80\x80", "", 1), 0);
}

TEST(Utf8, FindStringAndPosition)
{
    const char* hay = "h\xC3\xA9llo h\xC3\xA9llo";
    EXPECT_EQ(UTF8_FindString(hay, "llo"), hay + 3);
    EXPECT_EQ(UTF8_FindString(hay, ""), hay);
    EXPECT_EQ(UTF8_FindString("", ""), nullptr);
    EXPECT_EQ(UTF8_FindString(nullptr, "a"), nullptr);
    EXPECT_EQ(UTF8_FindString(hay, "xyz"), nullptr);
    EXPECT_EQ(UTF8_FindString("ab", "abc"), nullptr);
    EXPECT_EQ(UTF8_FindPos("llo", hay), 2);
    EXPECT_EQ(UTF8_FindPos("\xC3\xA9", hay), 1);
    EXPECT_EQ(UTF8_FindPos("", hay), -1);
    EXPECT_EQ(UTF8_FindPos("a", ""), -1);
    EXPECT_EQ(UTF8_FindPos(nullptr, hay), -1);
    EXPECT_EQ(UTF8_FindPos("q", hay), -1);
    // A needle longer than what is left of a malformed haystack never
    // matches past its end.
    auto tail = Exact("ab\xC3");
    EXPECT_EQ(UTF8_FindString(tail.get(), "\xC3\x80x"), nullptr);
}

TEST(Utf8, FindLastOfEither)
{
    const char* path = "dir/sub\\f\xC3\xA9.txt";
    EXPECT_EQ(UTF8_FindLastOfEither(path, '\\', '/'), path + 7);
    EXPECT_EQ(UTF8_FindLastOfEither(path, '/', '/'), path + 3);
    EXPECT_EQ(UTF8_FindLastOfEither("abc", '\\', '/'), nullptr);
    EXPECT_EQ(UTF8_FindLastOfEither("", '\\', '/'), nullptr);
    EXPECT_EQ(UTF8_FindLastOfEither(nullptr, '\\', '/'), nullptr);
    // Continuation bytes at the start never walk before it.
    auto stray = Exact("\x80\x80");
    EXPECT_EQ(UTF8_FindLastOfEither(stray.get(), '\\', '/'), nullptr);
}

TEST(Utf8, Encode)
{
    struct Case {
        int32_t code;
        std::string bytes;
    };
    const Case cases[] = {
        {65, "A"},
        {0x263A, "\xE2\x98\xBA"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {-1, "\x7F"},
        {0x110041, "\xE0\x81\x81"},  // beyond Unicode: the low 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        char out[4];
        const int32_t n = UTF8_Encode(c.code, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes);
        EXPECT_EQ(UTF8_EncodedBytes(c.code), n);
    }
}

// What the case mappings rely on: a well-formed character re-encoded from
// its code takes no more bytes than it had, and Unicode codes come back.
TEST(Utf8, ReEncodingNeverGrowsACharacter)
{
    char text[5] = {};
    for (uint32_t b0 = 0xC0; b0 < 0xF0; ++b0) {
        for (uint32_t b1 = 0x80; b1 < 0xC0; ++b1) {
            for (uint32_t b2 = 0x80; b2 < (b0 < 0xE0 ? 0x81u : 0xC0u); ++b2) {
                text[0] = static_cast<char>(b0);
                text[1] = static_cast<char>(b1);
                text[2] = b0 < 0xE0 ? '\0' : static_cast<char>(b2);
                const char* p = text;
                const uint32_t code = UTF8_NextChar(&p);
                ASSERT_LE(UTF8_EncodedBytes(static_cast<int32_t>(code)), UTF8_CharBytes(text)) << b0 << " " << b1;
            }
        }
    }
    for (int32_t code : {0, 1, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}) {
        char out[5] = {};
        UTF8_Encode(code, out);
        const char* p = out;
        EXPECT_EQ(UTF8_NextChar(&p), static_cast<uint32_t>(code));
    }
}

TEST(Utf8, Skip)
{
    const char* text = "a\xC3\xA9" "b";
    EXPECT_EQ(UTF8_Skip(text, 0), text);
    EXPECT_EQ(UTF8_Skip(text, 2), text + 3);
    EXPECT_EQ(UTF8_Skip(text, 99), text + 4);
    EXPECT_EQ(UTF8_Skip(text, -5), text);
}

} // namespace

} // namespace utf8_test
