/*
 * Checks Base64 in both directions, URL escaping, and a text builder that grows as formatted
 * pieces are added. The Base64 helpers wrap the raw calls with prefilled buffers, so a missing
 * terminator or a wrong length shows in every test that uses them. Escaped URLs are allocated by
 * the callee and are held in a smart pointer that returns them to MemoryManager.
 */
#include "runner/foundation/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runner/foundation/memory_manager.h"

namespace text_encoding_test {

namespace {

std::string Encode(const std::string& plain)
{
    // Every three input bytes, rounded up, become four characters, plus a NUL: one byte needs 4 +
    // 1 = 5. The '#' filling means a NUL in the last slot must have been written by the encoder.
    std::vector<char> out(4 * ((plain.size() + 2) / 3) + 1, '#');
    Base64_Encode(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()), out.data());
    EXPECT_EQ(out.back(), '\0') << "the output is exactly as long as promised";
    return out.data();
}

std::string Decode(const char* text, int capacity = 256)
{
    // The filling is nonzero so that a zero at the returned length proves the decoder wrote a
    // terminator.
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1, 0xEE);
    const int n = Base64_Decode(text, capacity, out.data(), true);
    EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "terminated";
    // Built with an explicit length, since decoded data may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

struct TextDeleter {
    void operator()(char* s) const { MemoryManager::Free(s); }
};
using Text = std::unique_ptr<char, TextDeleter>;

TEST(Base64, MatchesRfc4648BothWays)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Encode(plain), encoded);
        EXPECT_EQ(Decode(encoded), plain);
    }

    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    EXPECT_EQ(Encode("\xFB\xFF\xBF"), "+/+/");
    // All 256 byte values, zero included, go through both ways. The helper's default capacity of
    // 256 would leave room for only 255 bytes and the terminator.
    EXPECT_EQ(Decode(Encode(every).c_str(), 300), every);
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    EXPECT_EQ(Decode("Zm9v YmFy"), "foo");
    EXPECT_EQ(Decode("Zm9vY=mFy"), "foo") << "a lone character after the last full group gives nothing";
    // The two characters before the line break carry 12 bits, enough for one whole byte, the final
    // "b".
    EXPECT_EQ(Decode("Zm9vYm\nFy"), "foob");
    EXPECT_EQ(Decode(""), "");
    EXPECT_EQ(Decode(nullptr), "");
}

TEST(Base64, DecodingWritesAtMostCapacityLessOneBytes)
{
    // The capacity includes the terminator, so 4 leaves room for three bytes and 1 for none.
    EXPECT_EQ(Decode("Zm9vYmFy", 4), "foo");
    EXPECT_EQ(Decode("Zm9vYmFy", 5), "foob");
    EXPECT_EQ(Decode("Zm9vYmFy", 1), "");

    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(Base64_Decode("Zm8=", 4, out, false), 2);
    EXPECT_EQ(out[2], 9) << "no terminator unless asked";
    EXPECT_EQ(Base64_Decode("Zm8=", 0, out, true), 0);
    EXPECT_EQ(out[0], 'f') << "no room at all: nothing written";
}

TEST(URLEncode, KeepsUnreservedCharactersAndEscapesTheRest)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    // A space becomes %20 and not a plus sign, and the hex digits are in upper case.
    const Case cases[] = {
        {"a+b/c=d", "a%2Bb%2Fc%3Dd"},
        {"AZaz09-._~", "AZaz09-._~"},
        {" %&?\x7F", "%20%25%26%3F%7F"},
    };
    for (const Case& c : cases) {
        Text encoded(URL_Encode(c.text));
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded.get(), c.encoded);
    }
    // Empty text gives a null pointer, not an empty string, so a caller must check before reading
    // the result.
    EXPECT_EQ(URL_Encode(""), nullptr);
    EXPECT_EQ(URL_Encode(nullptr), nullptr);
}

TEST(TextBuilder, AppendsFormattedTextAndGrows)
{
    TextBuilder builder;
    EXPECT_STREQ(TextBuilder_Printf(&builder, "%d", 5), "5");
    // Room for max(16, format length) was made by the growth rule:
    // b = 0 + 32 x 3 / 2 = 48, capacity = 48 x 3 / 2.
    EXPECT_EQ(builder.Capacity(), 72);

    std::string expected = "5";
    for (int i = 0; i < 200; ++i) {
        const char* parity = i % 2 ? "odd" : "even";
        TextBuilder_Printf(&builder, "[%03d:%s]", i, parity);
        char piece[32];
        std::snprintf(piece, sizeof piece, "[%03d:%s]", i, parity);
        expected += piece;
    }
    const std::string longText(5000, 'z');
    // The format is only three characters long but the result is 5001, so room judged by the
    // format's length is not enough and the builder must grow to fit the output.
    TextBuilder_Printf(&builder, "%s!", longText.c_str());
    expected += longText + "!";
    EXPECT_EQ(builder.Text(), expected);
    EXPECT_EQ(builder.Length(), static_cast<int>(expected.size()));
    // Strictly less, because the terminator needs a byte too.
    EXPECT_LT(builder.Length(), builder.Capacity());

    TextBuilder empty;
    EXPECT_STREQ(TextBuilder_Printf(&empty, "%s", ""), "");
    EXPECT_EQ(empty.Length(), 0);
}

} // namespace

} // namespace text_encoding_test
