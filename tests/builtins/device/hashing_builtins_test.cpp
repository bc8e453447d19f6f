// Base64 and the digests in a running game: texts as UTF-8 bytes or UTF-16
// units, files from the save area before the bundle, and what the decoder
// stops at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/builtins/device/hashing_builtins.h"
#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"

namespace hashing_builtins_test {

namespace {

using general::Call;
using general::Num;
using general::Str;
using machine_game::Show;

class HashingBuiltins : public DeviceGameTest {};

TEST_F(HashingBuiltins, DigestsOfTextsAsBytesOrUnits)
{
    struct Case {
        const char* call;
        std::string argument;
        const char* digest;
    };
    const Case cases[] = {
        {"md5_string_utf8", Str("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_unicode", Str("abc"), "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_utf8", Str(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", Str("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_unicode", Str("abc"), "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        {"md5_string_unicode", Str(""), "d41d8cd98f00b204e9800998ecf8427e"},
        // A number is hashed as the getter prints it.
        {"md5_string_utf8", Num(5), "e4da3b7fbbce2345d7772b0674a318d5"},
        // "é": two bytes to the UTF-8 form, one unit (two bytes) to the other.
        {"md5_string_utf8", Str("\xC3\xA9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
        {"md5_string_unicode", Str("\xC3\xA9"), "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
        {"sha1_string_unicode", Str("caf\xC3\xA9"), "2e808637d297a149055f67a4037704695df00044"},
        // A text cut inside a sequence ends with the last whole character.
        {"md5_string_unicode", Str("a\xC3"), "4144e195f46de78a3623da7364d04f11"},
        {"md5_string_unicode", Str("a\xE2\x82"), "4144e195f46de78a3623da7364d04f11"},
    };
    std::vector<std::string> calls;
    for (const Case& c : cases) calls.push_back(Call(c.call, {c.argument}));
    const std::vector<std::string> results = Results(calls);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], cases[i].digest) << i << " " << cases[i].call;
}

// The conversion never reads past the text it is given (the buffer below
// holds no terminator: the sanitizer catches a read past it).
TEST_F(HashingBuiltins, UnitsStopAtTheEndOfTheText)
{
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"A", {0x41, 0}},
        {"\xC3\xA9", {0xE9, 0}},
        {"\xE2\x82\xAC", {0xAC, 0x20}},
        {"a\xC3", {0x61, 0}},
        {"\xE2\x82", {}},
        // A four-byte sequence is not one character: its first three bytes
        // make a unit (the lead's low four bits kept), the fourth starts a
        // two-byte sequence the text cuts off.
        {"\xF0\x9F\x98\x80", {0xD8, 0x07}},
    };
    for (const Case& c : cases) {
        const std::vector<char> exact(c.text.begin(), c.text.end());
        EXPECT_EQ(Hashing_UTF16Bytes(exact.data(), exact.size()), c.bytes) << c.text;
    }
}

TEST_F(HashingBuiltins, FilesFromTheSaveAreaBeforeTheBundle)
{
    StorageSandbox::Write(sandbox.Save() + "/both.txt", "abc");
    StorageSandbox::Write(sandbox.Bundle() + "/both.txt", "bundle");
    StorageSandbox::Write(sandbox.Bundle() + "/bundled.txt", "abc");
    StorageSandbox::Write(sandbox.Save() + "/empty.txt", "");
    // Larger than one read block, in the save area.
    std::string big;
    for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
    StorageSandbox::Write(sandbox.Save() + "/big.txt", big);
    StorageSandbox::Write(sandbox.Root() + "/outside.txt", "abc");
    const std::vector<std::string> results = Results({
        Call("md5_file", {Str("both.txt")}),
        Call("sha1_file", {Str("both.txt")}),
        Call("md5_file", {Str("bundled.txt")}),
        Call("sha1_file", {Str("empty.txt")}),
        Call("md5_file", {Str("missing.txt")}),
        Call("sha1_file", {Str("../outside.txt")}),
        Call("md5_file", {Str("big.txt")}),
        Call("md5_string_utf8", {Str(big)}),
    });
    ASSERT_EQ(results.size(), 8u);
    EXPECT_EQ(results[0], "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(results[1], "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(results[2], "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(results[3], "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(results[4], "");
    EXPECT_EQ(results[5], "");
    EXPECT_EQ(results[6], results[7]);
    EXPECT_EQ(results[6].size(), 32u);
}

// A file that is there but cannot be read gives "", as a missing one does.
TEST_F(HashingBuiltins, AnUnreadableFileGivesAnEmptyText)
{
    // A folder of that name exists in the save area, but opens as no file.
    StorageSandbox::Write(sandbox.Save() + "/dir.txt/inner", "x");
    const std::vector<std::string> results =
        Results({Call("md5_file", {Str("dir.txt")}), Call("sha1_file", {Str("dir.txt")})});
    EXPECT_EQ(results, (std::vector<std::string>{"", ""}));
}

TEST_F(HashingBuiltins, Base64EncodesBytesAndDecodesUpToWhatEndsIt)
{
    const std::vector<std::string> results = Results({
        Call("base64_encode", {Str("hello world")}),
        Call("base64_decode", {Str("aGVsbG8gd29ybGQ=")}),
        Call("base64_encode", {Str("")}),
        Call("base64_encode", {Str("\xC3\xA9")}),
        Call("base64_decode", {Call("base64_encode", {Str("caf\xC3\xA9 au lait?")})}),
        // The first '=', a line break or any character outside the alphabet
        // ends the text.
        Call("base64_decode", {Str("aGVs=bG8=")}),
        Call("base64_decode", {Str("aGVsbG8g\nd29ybGQ=")}),
        Call("base64_decode", {Str("aGVsbG8g*d29ybGQ=")}),
        // "ab\0cd": the result ends at the zero byte.
        Call("base64_decode", {Str("YWIAY2Q=")}),
        Call("base64_encode", {Num(12)}),
    });
    EXPECT_EQ(results, (std::vector<std::string>{"aGVsbG8gd29ybGQ=", "hello world", "", "w6k=", "caf\xC3\xA9 au lait?",
                                                 "hel", "hello ", "hello ", "ab", "MTI="}));
}

} // namespace

} // namespace hashing_builtins_test
