/*
 * Checks the MD5, SHA-1 and CRC-32 routines against published values and against themselves. Two
 * helpers run a whole init, update, final sequence over a text cut in two at a chosen position and
 * return lowercase hex. The vector tests use them uncut, and the splitting test compares each cut
 * with the uncut result. The CRC has no context: its running value is passed in and returned.
 */
#include "runner/foundation/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace digest_test {

namespace {

const uint8_t* U8(const char* text)
{
    return reinterpret_cast<const uint8_t*>(text);
}

// The split must not exceed the text's length, or the second length would wrap round. With the
// default of 0 the first update is empty, which must leave the digest unchanged.
std::string MD5Hex(const std::string& text, size_t split = 0)
{
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, U8(text.data()), static_cast<uint32_t>(split));
    MD5_Update(&context, U8(text.data() + split), static_cast<uint32_t>(text.size() - split));
    MD5_Final(&context);
    std::string hex;
    char digits[3];
    for (uint8_t byte : context.digest) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

std::string SHA1Hex(const std::string& text, size_t split = 0)
{
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, U8(text.data()), split);
    SHA1_Update(&context, U8(text.data() + split), text.size() - split);
    SHA1_Final(&context);
    std::string hex;
    char digits[9];
    // The digest is read from the state words after the final step; printing each with its highest
    // digit first gives SHA-1's byte order.
    for (uint32_t word : context.state) {
        std::snprintf(digits, sizeof digits, "%08x", word);
        hex += digits;
    }
    return hex;
}

TEST(Digest, MD5MatchesTheRfc1321TestSuite)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MD5Hex(text), digest);
    }
}

TEST(Digest, SHA1MatchesTheFips180Vectors)
{
    const std::pair<std::string, const char*> vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [text, digest] : vectors) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(SHA1Hex(text), digest);
    }
}

TEST(Digest, FeedingInPiecesGivesTheSameDigest)
{
    std::string text;
    // 150 bytes span two 64-byte block boundaries, so the cuts fall before, on and after both.
    for (int i = 0; i < 150; ++i) text += static_cast<char>('!' + i % 90);
    const std::string md5 = MD5Hex(text);
    const std::string sha1 = SHA1Hex(text);
    for (size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(MD5Hex(text, split), md5);
        EXPECT_EQ(SHA1Hex(text, split), sha1);
    }
}

TEST(Digest, CRC32IsTheComplementOfTheStandardCheck)
{
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(CRC32_TableBuilt) << "a null text still builds the table";
    EXPECT_EQ(CRC32_Table[1], 0x77073096u);
    EXPECT_EQ(CRC32_Table[255], 0x2D02EF8Du);

    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    // The routine leaves out the usual final inversion, so its result is the complement of the
    // well-known check value.
    EXPECT_EQ(CRC32_String("123456789"), 0x340BC6D9u);
    EXPECT_EQ(~CRC32_String("123456789"), 0xCBF43926u);
    // The length decides where the text ends, not the zero byte. The literal is in two parts
    // because "\056" would be read as one octal escape.
    EXPECT_EQ(CRC32_Update(0xFFFFFFFFu, "1234\0" "56789", 4), CRC32_String("1234"));
    EXPECT_EQ(CRC32_Update(CRC32_Update(0xFFFFFFFFu, "1234", 4), "56789", 5), 0x340BC6D9u);
}

} // namespace

} // namespace digest_test
