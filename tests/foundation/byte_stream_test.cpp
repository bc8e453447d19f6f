/*
 * Checks a growing byte buffer with a read and write position: numbers, counted strings, hex text,
 * files and zlib data. Writes store little-endian bytes at the position and move it, and reads
 * take them back in the same order. The size can be larger than what was written, because growth
 * adds spare room, so tests that need an exact end set the size from the position. Reads stop at
 * the end of the data, and a failed write leaves the stream as it was. Texts and streams handed
 * out by these calls belong to the caller and are held here by smart pointers with matching
 * deleters.
 */
#include "runner/foundation/byte_stream.h"

#include "tests/support/storage_sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "tests/support/console_capture.h"

namespace byte_stream_test {

namespace {

// Streams are given back through CStream::Delete, not through a plain delete expression.
struct StreamDeleter {
    void operator()(CStream* s) const { CStream::Delete(s); }
};
using StreamPtr = std::unique_ptr<CStream, StreamDeleter>;

// ToHex and ReadString hand out text from the memory manager, so it has to go back there.
struct TextDeleter {
    void operator()(char* s) const { MemoryManager::Free(s); }
};
using Text = std::unique_ptr<char, TextDeleter>;

// Copies straight from the buffer without checking the range or moving the position; the caller
// keeps from + count within the size.
std::vector<uint8_t> Bytes(const CStream& s, int64_t from, int64_t count)
{
    return std::vector<uint8_t>(s.data + from, s.data + from + count);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain)
{
    // The bound is the worst case, so compress2 cannot run out of room. It then overwrites length
    // with the size actually used, and the vector is cut to that.
    uLongf length = compressBound(plain.size());
    std::vector<uint8_t> packed(length);
    EXPECT_EQ(compress2(packed.data(), &length, plain.data(), plain.size(), 6), Z_OK);
    packed.resize(length);
    return packed;
}

// Large enough to take several 16 KB rounds on both sides of the inflater,
// and not all alike so that it does not shrink to nothing.
std::vector<uint8_t> SamplePlain()
{
    std::vector<uint8_t> plain(100000);
    uint32_t x = 12345;
    for (size_t i = 0; i < plain.size(); ++i) {
        // A fixed seed makes the bytes the same on each run.
        x = x * 1103515245u + 12345u;
        // Every seventh byte is noise, and the others cycle through the letters a to m.
        plain[i] = static_cast<uint8_t>(i % 7 == 0 ? (x >> 24) : 'a' + i % 13);
    }
    return plain;
}

TEST(ByteStream, WritesLittleEndianNumbersAndCountedStrings)
{
    CStream s;
    s.WriteInteger(1);
    s.WriteString("abc");
    // 4 bytes for the number, 4 for the count and 3 characters; the terminator of the text is not
    // stored.
    ASSERT_EQ(s.position, 11);
    EXPECT_EQ(Bytes(s, 0, 11), (std::vector<uint8_t>{0x01, 0, 0, 0, 0x03, 0, 0, 0, 'a', 'b', 'c'}));

    char* hex = nullptr;
    // The text covers the bytes up to the position, 22 digits for 11 bytes, and not the spare room
    // behind them.
    s.ToHex(hex);
    Text owned(hex);
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "0100000003000000616263");
}

TEST(ByteStream, EveryItemRoundTripsThroughHexText)
{
    CStream out;
    out.WriteInteger(-2);
    out.WriteInt64(-0x123456789ALL);
    out.WriteReal(-0.1);
    out.WriteString("text");
    out.WriteString(nullptr);
    out.WriteString("");
    out.WriteReal(1e300);

    char* hex = nullptr;
    out.ToHex(hex);
    Text owned(hex);
    CStream in;
    in.FromHex(hex);
    // Decoding sets the size to exactly the decoded bytes, here 44, and starts reading at 0.
    EXPECT_EQ(in.size, out.position);
    EXPECT_EQ(in.position, 0);

    EXPECT_EQ(in.ReadInteger(), -2);
    EXPECT_EQ(in.ReadInt64(), -0x123456789ALL);
    // Compared exactly, since the eight bytes of the double travel unchanged.
    EXPECT_EQ(in.ReadReal(), -0.1);
    char* text = nullptr;
    in.ReadString(text);
    // Takes the text over before the variable is reused for the next read.
    Text t1(text);
    EXPECT_STREQ(text, "text");
    in.ReadString(text);
    EXPECT_EQ(text, nullptr) << "a null text reads back as null";
    in.ReadString(text);
    EXPECT_EQ(text, nullptr) << "an empty text reads back as null";
    EXPECT_EQ(in.ReadReal(), 1e300);
    EXPECT_EQ(in.position, in.size);
}

TEST(ByteStream, NullAndEmptyTextsWriteOnlyTheCount)
{
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        CStream s;
        s.WriteString(text);
        EXPECT_EQ(s.position, 4);
        EXPECT_EQ(Bytes(s, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    }
}

TEST(ByteStream, FromHexDecodesOnlyAsManyPairsAsAreValid)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"0aFf", {0x0A, 0xFF}},
        {"01020", {0x01, 0x02}},            // odd length: the last digit is ignored
        {"41zz42", {0x41, 0x00}},           // two valid pairs: the first two pairs are decoded
        {"zz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CStream s;
        s.FromHex(c.text);
        ASSERT_EQ(s.size, static_cast<int64_t>(c.bytes.size()));
        // With nothing decoded there may be no buffer to compare.
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(s, 0, s.size), c.bytes);
        }
    }

    CStream s;
    // An empty text differs from one without valid pairs: "zz" leaves a size of 0, while this
    // keeps both bytes and the position.
    s.FromHex("0102");
    s.position = 1;
    s.FromHex("");
    EXPECT_EQ(s.size, 2) << "an empty text changes nothing";
    EXPECT_EQ(s.position, 1);
}

TEST(ByteStream, WritesAfterFromHexGrowFromTheDecodedSize)
{
    CStream s;
    for (int i = 0; i < 4; ++i) s.WriteInteger(-1);  // leaves 0xFF bytes in the buffer
    s.FromHex("010203");
    ASSERT_EQ(s.size, 3);
    // Moves to the end, so that the next byte has no room and forces growth from 3 to 6.
    s.position = 3;
    s.WriteBuffer("\x04", 1);
    EXPECT_EQ(s.size, 6) << "capacity doubles from the decoded size";
    // The old buffer held 16 bytes of 0xFF, so the two zeros show that growth clears the room it
    // adds.
    EXPECT_EQ(Bytes(s, 0, 6), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0})) << "room past the written byte is zero";
}

TEST(ByteStream, ReadsAtOrPastTheEndGiveZeroAndStayPut)
{
    CStream s;
    s.FromHex("01000000");
    EXPECT_EQ(s.ReadInteger(), 1);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    // Starts as a non-null value, so the null must have been stored by the read.
    char* text = reinterpret_cast<char*>(1);
    s.ReadString(text);
    EXPECT_EQ(text, nullptr);
    uint8_t buffer[4];
    EXPECT_EQ(s.ReadBuffer(buffer, 4), 0);
    EXPECT_EQ(s.position, 4);

    // A position past the end is kept as it is and not pulled back to the size.
    s.position = 100;
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadBuffer(buffer, 4), 0);
    EXPECT_EQ(s.position, 100);
    char* hex = nullptr;
    s.ToHex(hex);
    Text owned(hex);
    EXPECT_STREQ(hex, "01000000") << "hex text never reads past the data";
}

// A number that starts before the end but would pass it: only the bytes that
// remain are read, the rest counts as zero, and the position stops at the end.
TEST(ByteStream, NumbersCutByTheEndReadOnlyWhatRemains)
{
    CStream s;
    s.FromHex("0102030405");
    s.position = 3;
    // Only bytes 04 and 05 are left. They fill the low half of the number, and the high half is
    // zero.
    EXPECT_EQ(s.ReadInteger(), 0x0504);
    EXPECT_EQ(s.position, 5);

    s.position = 1;
    // Four of eight bytes remain: 02 03 04 05 give 0x05040302.
    EXPECT_EQ(s.ReadInt64(), 0x05040302);
    EXPECT_EQ(s.position, 5);

    s.position = 4;
    const double real = s.ReadReal();
    uint64_t bits;
    // A single byte 05 makes a double too tiny to write down conveniently, so its bit pattern is
    // compared.
    std::memcpy(&bits, &real, sizeof bits);
    EXPECT_EQ(bits, 0x05u);
    EXPECT_EQ(s.position, 5);
}

TEST(ByteStream, StringsCutByTheEndAreZeroFilled)
{
    struct Case {
        const char* hex;
        // An empty text is a real allocated string and differs from null, which stands for no
        // text.
        const char* text;  // null: no text
    };
    const Case cases[] = {
        {"0A000000616263", "abc"},   // count 10, three bytes left
        {"FFFFFF7F6162", "ab"},      // count 2^31 - 1
        {"0A000000", ""},            // a count and nothing behind it
        {"0300", ""},                // the count itself cut short: 3
        {"FFFFFFFF616263", nullptr}, // negative count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        CStream s;
        s.FromHex(c.hex);
        char* text = nullptr;
        // The count is only a claim by the data. With 2^31 - 1 and two bytes behind it, the text
        // is still just "ab".
        s.ReadString(text);
        Text owned(text);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            // Stops at the first zero byte, so this passes only when a zero directly follows the
            // bytes that were there.
            EXPECT_STREQ(text, c.text);
        }
        EXPECT_LE(s.position, s.size);
    }
}

TEST(ByteStream, ShortBufferReadsReturnTheCountMoved)
{
    CStream s;
    s.FromHex("616263");
    // Zeroed first, because ReadBuffer adds no terminator and the comparison needs one behind the
    // three bytes.
    char buffer[8] = {};
    EXPECT_EQ(s.ReadBuffer(buffer, 8), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(s.ReadBuffer(nullptr, 8), 0);
    EXPECT_EQ(s.WriteBuffer(nullptr, 8), 0);
    // A length of 0 moves nothing, even with a valid pointer.
    EXPECT_EQ(s.WriteBuffer("x", 0), 0);
}

TEST(ByteStream, FailedGrowthLeavesTheStreamAsItWas)
{
    CStream s;
    s.WriteInteger(7);
    const int64_t size = s.size;
    s.position = int64_t{1} << 50;  // growing to here cannot be satisfied
    // WriteInteger reports no failure, so the unchanged size and position below have to show it.
    s.WriteInteger(8);
    EXPECT_EQ(s.WriteBuffer("abcd", 4), 0);
    EXPECT_EQ(s.size, size);
    EXPECT_EQ(s.position, int64_t{1} << 50);
    s.position = 0;
    // The old contents survive as well: the buffer is not given up before a larger one is there.
    EXPECT_EQ(s.ReadInteger(), 7);
}

TEST(ByteStream, ExternalDataIsNeitherGrownNorFreed)
{
    uint8_t bytes[4] = {1, 2, 3, 4};
    // Allocated with new because CStream::Delete takes the object itself at the end.
    auto* s = new CStream;
    s->external = true;
    s->data = bytes;
    s->size = 4;
    EXPECT_EQ(s->ReadInteger(), 0x04030201);
    // The position is at the end after the read, so this would need growth. Data owned by someone
    // else cannot grow, and the number is dropped.
    s->WriteInteger(5);
    EXPECT_EQ(s->size, 4);
    // For external data this keeps even the pointer.
    s->Free();
    EXPECT_EQ(s->data, bytes);
    CStream::Delete(s);  // must not free the caller's bytes
    EXPECT_EQ(bytes[0], 1);
}

TEST(ByteStream, LoadFileReadsAGameFileFromTheSaveAreaThenTheBundle)
{
    StorageSandbox sandbox;
    // The length is given explicitly, since the count in front contains zero bytes that would end
    // a plain literal.
    StorageSandbox::Write(sandbox.Bundle() + "/data.bin", std::string("\x05\x00\x00\x00hello", 9));

    CStream s;
    s.WriteInteger(99);
    // Loading replaces the contents but leaves the position, so the test moves it to 0 itself
    // before reading.
    s.position = 2;
    s.LoadFile("data.bin");
    EXPECT_EQ(s.size, 9);
    EXPECT_EQ(s.position, 2);
    s.position = 0;
    char* text = nullptr;
    s.ReadString(text);
    Text owned(text);
    EXPECT_STREQ(text, "hello");

    // A file of the same name in the save area comes first.
    StorageSandbox::Write(sandbox.Save() + "/data.bin", std::string("\x02\x00\x00\x00hi", 6));
    s.LoadFile("data.bin");
    // 4 bytes of count and 2 characters, where the bundle's file has 9 bytes.
    EXPECT_EQ(s.size, 6);

    // A missing file, a path that climbs with "..", and an absolute path have the same outcome.
    // What was loaded before is gone, so a caller cannot take old data for the new file.
    for (const char* refused : {"data.missing", "../bundle/data.bin", "/etc/passwd"}) {
        s.LoadFile(refused);
        EXPECT_EQ(s.size, 0) << refused;
        EXPECT_EQ(s.data, nullptr) << refused;
    }
}

TEST(ByteStream, CompressedBlockWithLengthInflatesAndMovesPastIt)
{
    const std::vector<uint8_t> plain = SamplePlain();
    const std::vector<uint8_t> packed = Compress(plain);

    CStream source;
    source.WriteInteger(static_cast<int32_t>(packed.size()));
    source.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    // A marker behind the block; reading it back shows that the position stopped exactly at the
    // block's end.
    source.WriteInteger(77);
    source.position = 0;

    ConsoleCapture console;
    // The inflated data comes in a new stream, which the caller has to delete.
    StreamPtr result(ZDecompressStream(&source));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->position, 0);
    ASSERT_EQ(result->size, static_cast<int64_t>(plain.size()));
    EXPECT_EQ(Bytes(*result, 0, result->size), plain);
    // The 4 bytes of the length and then the block itself.
    EXPECT_EQ(source.position, 4 + static_cast<int64_t>(packed.size()));
    EXPECT_EQ(source.ReadInteger(), 77);
    EXPECT_EQ(console.Lines(), (std::vector<std::string>{"ZDecompressStream " + std::to_string(packed.size()) + "\n",
                                                          "Done ZDecompressStream\n"}));
}

TEST(ByteStream, CompressedBlockWithLengthZeroInflatesTheWholeStream)
{
    const std::vector<uint8_t> plain = SamplePlain();
    const std::vector<uint8_t> packed = Compress(plain);

    // A stream that is one zlib stream, its position at the end of it: the
    // length read there is 0.
    CStream source;
    source.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));

    ConsoleCapture console;
    // The length is read where the writes ended. A result of 0 selects the whole stream from its
    // first byte, and the position finishes at the end.
    StreamPtr result(ZDecompressStream(&source));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Bytes(*result, 0, result->size), plain);
    EXPECT_EQ(source.position, source.size);
    EXPECT_EQ(console.Text(), "ZDecompressStream 0\nDone ZDecompressStream\n");
}

TEST(ByteStream, DamagedCompressedBlocksGiveNull)
{
    const std::vector<uint8_t> packed = Compress(SamplePlain());
    std::vector<uint8_t> corrupt = packed;
    // XOR with a non-zero value changes the byte for certain, whatever it was. The middle is used
    // so that the zlib header stays intact.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0xAA;

    struct Case {
        const char* name;
        int32_t length;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        {"length past the end", static_cast<int32_t>(packed.size()) + 1, packed},
        {"huge length", 0x7FFFFFFF, packed},
        {"negative length", -5, packed},
        {"truncated zlib data", static_cast<int32_t>(packed.size() / 2),
         std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2))},
        {"corrupt zlib data", static_cast<int32_t>(corrupt.size()), corrupt},
        {"not zlib at all", 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStream source;
        source.WriteInteger(c.length);
        source.WriteBuffer(c.body.data(), static_cast<int64_t>(c.body.size()));
        // Spare room behind the data would count as available, and then a length one too large
        // would not be past the end.
        source.size = source.position;  // exactly the bytes written
        source.position = 0;
        ConsoleCapture console;
        EXPECT_EQ(ZDecompressStream(&source), nullptr);
        // The first line is printed before the block is examined, and the "Done" line is left out
        // on failure.
        EXPECT_EQ(console.Text(), "ZDecompressStream " + std::to_string(c.length) + "\n");
        EXPECT_LE(source.position, source.size);
    }

    // With no data the length also reads as 0, but there is nothing to inflate.
    CStream empty;
    ConsoleCapture console;
    EXPECT_EQ(ZDecompressStream(&empty), nullptr);
}

TEST(ByteStream, InflateReportsZlibErrorCodes)
{
    const std::vector<uint8_t> plain(1000, 'x');
    const std::vector<uint8_t> packed = Compress(plain);

    // A stream made with a preset dictionary asks for it.
    std::vector<uint8_t> withDictionary(2000);
    // Zeroed, because deflateInit reads the allocator fields and uses its own defaults when they
    // are null.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
    // Has to come after deflateInit and before the first deflate call, or the stream would not
    // record that it needs a dictionary.
    ASSERT_EQ(deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>("xyz"), 3), Z_OK);
    // zlib declares its input pointer without const but does not write through it.
    zs.next_in = const_cast<Bytef*>(plain.data());
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = withDictionary.data();
    zs.avail_out = static_cast<uInt>(withDictionary.size());
    // Everything is compressed in one call, which reaches the end only when the output has enough
    // room; 2000 bytes are ample for 1000 equal ones.
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    withDictionary.resize(zs.total_out);
    deflateEnd(&zs);

    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        int result;
    };
    // A zlib stream ends with a 4-byte checksum. Cutting 3 bytes leaves the data whole but the
    // check incomplete, and that still counts as damaged. zlib has a separate code for a missing
    // dictionary, and Inflate reports it as Z_DATA_ERROR too.
    const Case cases[] = {
        {"whole", packed, Z_OK},
        {"ends early", std::vector<uint8_t>(packed.begin(), packed.end() - 3), Z_DATA_ERROR},
        {"needs a dictionary", withDictionary, Z_DATA_ERROR},
        {"empty", {}, Z_DATA_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStream in;
        in.WriteBuffer(c.input.data(), static_cast<int64_t>(c.input.size()));
        // Drops spare room, so the input ends where the case says it does.
        in.size = in.position;
        in.position = 0;
        CStream out;
        EXPECT_EQ(in.Inflate(&out), c.result);
        if (c.result == Z_OK) {
            // The position tells how much was written; the size may include room from growth.
            EXPECT_EQ(out.position, 1000);
            EXPECT_EQ(Bytes(out, 0, out.position), plain);
        }
    }
}

} // namespace

} // namespace byte_stream_test
