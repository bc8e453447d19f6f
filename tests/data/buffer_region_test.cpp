/*
 * Checks what buffers do with a region of their bytes: digest it, turn it into base64 and back,
 * fill it, exchange it with a surface, pack it with zlib and move it to and from files. The
 * buffers are used directly, with no game running. Tests place bytes straight into a buffer's
 * memory, run one operation with an offset and a size, and compare the whole memory afterwards, so
 * a stray write shows too. Blocks returned by compression, decompression and pixel reads belong to
 * the caller and are freed through MemoryManager.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace buffer_region_test {

namespace {

// Copies all m_Size bytes wherever the buffer's position is, so bytes an operation should have
// left alone are compared as well.
std::vector<uint8_t> Bytes(const IBuffer& b)
{
    return std::vector<uint8_t>(b.m_pData, b.m_pData + b.m_Size);
}

// Writes past the buffer's own methods and leaves its position alone. There is no bounds check:
// the buffer must already be at least as long as the bytes.
void Put(IBuffer& b, const std::vector<uint8_t>& bytes)
{
    std::memcpy(b.m_pData, bytes.data(), bytes.size());
}

// The text is copied before the release, because the value holds the reference to it. The value is
// then set to a number, so the caller can pass it as a result again. A value that is not a text
// gives a marker string, and the comparison fails with a readable message.
std::string TextOf(RValue& v)
{
    std::string text =
        RValue_Kind(&v) == VALUE_STRING && v.pRefString != nullptr ? v.pRefString->Text() : "<not a text>";
    RValue_Release(&v);
    v = RValue_Real(0);
    return text;
}

std::string MD5Of(IBuffer& b, int32_t offset, int32_t size)
{
    // Starts as a number, so a digest that sets no result comes back as "<not a text>" instead of
    // an old text.
    RValue r = RValue_Real(0);
    b.MD5(&r, offset, size);
    return TextOf(r);
}

std::string SHA1Of(IBuffer& b, int32_t offset, int32_t size)
{
    RValue r = RValue_Real(0);
    b.SHA1(&r, offset, size);
    return TextOf(r);
}

// The well-known digests of no bytes at all, expected wherever a region turns out empty.
constexpr char kMD5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";
constexpr char kSHA1Empty[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST(BufferDigests, RegionsOfWrapAndOtherBuffers)
{
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    Put(fixed, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(MD5Of(fixed, 0, 0), kMD5Empty);
    EXPECT_EQ(SHA1Of(fixed, 0, 0), kSHA1Empty);
    EXPECT_EQ(MD5Of(fixed, 0, 3), "900150983cd24fb0d6963f7d28e17f72");  // "abc"
    EXPECT_EQ(SHA1Of(fixed, 0, 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Only the offset moves, from -4 to 0. The length stays 3, so the digest is again that of
    // "abc".
    EXPECT_EQ(MD5Of(fixed, -4, 3), MD5Of(fixed, 0, 3)) << "offset clamped to the start";
    // From offset 1 only three of the 100 bytes exist, which leaves "bcd".
    EXPECT_EQ(MD5Of(fixed, 1, 100), MD5Of(fixed, 1, 3)) << "length clipped to the end";

    // Wrap: bytes 2, 3, 0, 1, 2, 3.
    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    Put(wrap, {'a', 'b', 'c', 'd'});
    Buffer_Standard flat(6, eBuffer_Fixed, 1);
    Put(flat, {'c', 'd', 'a', 'b', 'c', 'd'});
    // A wrap buffer is not clipped at its end: offset 2 with size 6 reads places 2, 3, 0, 1, 2, 3,
    // the same bytes as the flat buffer.
    EXPECT_EQ(MD5Of(wrap, 2, 6), MD5Of(flat, 0, -1));
    // Offset 6 is taken round the 4 bytes to 2, so the region is the same as in the line before.
    EXPECT_EQ(SHA1Of(wrap, 6, 6), SHA1Of(flat, 0, -1));

    // An empty buffer: MD5 leaves the result, SHA-1 digests nothing.
    Buffer_Standard empty(0, eBuffer_Fixed, 1);
    // The 5 is there to show that MD5 does not touch the result when the buffer is empty.
    RValue r = RValue_Real(5);
    empty.MD5(&r, 0, -1);
    EXPECT_EQ(r.val, 5);
    EXPECT_EQ(SHA1Of(empty, 0, -1), kSHA1Empty);
}

TEST(BufferBase64, EncodesRegionsAndDecodesIntoBuffers)
{
    Buffer_Standard b(3, eBuffer_Fixed, 1);
    Put(b, {'M', 'a', 'n'});
    RValue r = RValue_Real(0);
    b.Base64Encode(&r, 0, -1);
    EXPECT_EQ(TextOf(r), "TWFu");
    // Offset 1 leaves two bytes, "an", of the five asked for. Two bytes encode to three characters
    // and one "=".
    b.Base64Encode(&r, 1, 5);
    EXPECT_EQ(TextOf(r), "YW4=");

    // Three bytes with size -1 into an empty grow buffer: the bytes and four
    // zeros.
    Buffer_Standard grow(0, eBuffer_Grow, 1);
    EXPECT_TRUE(grow.Base64Decode("TWFu", 0, -1));
    EXPECT_EQ(Bytes(grow), (std::vector<uint8_t>{'M', 'a', 'n', 0, 0, 0, 0}));
    EXPECT_EQ(grow.m_Position, 0) << "the position does not move";

    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    // Three bytes are decoded at offset 2 but only two places are left. The last byte is dropped,
    // and the call still succeeds.
    EXPECT_TRUE(fixed.Base64Decode("TWFu", 2, 3));
    EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{0, 0, 'M', 'a'}));
    EXPECT_FALSE(fixed.Base64Decode(nullptr, 0, -1));
}

TEST(BufferFill, PlacesValuesAtAlignedPositionsOrStrides)
{
    // A stride of -1 places the values by the buffer's alignment, and a length of -1 runs to the
    // end. The clear flag decides whether the bytes between values become 0 or stay as they were.
    struct Case {
        const char* name;
        int32_t size, alignment, type;
        double value;
        int32_t offset, length, stride;
        bool clear;
        std::vector<uint8_t> expected;
    };
    const uint8_t X = 0xEE;  // bytes present before the fill
    // In the third case the fill starts at 1 with alignment 4: byte 0 lies before the region and
    // stays, bytes 1 to 3 are cleared, and the 7 lands at 4. In the fourth, the second value would
    // need bytes 4 to 7 of a buffer of 6, so it is not written in part. With stride 2, each 4-byte
    // value keeps only its low two bytes, 1 and 2.
    const Case cases[] = {
        {"u16 over 8 with alignment 4", 8, 4, eBuffer_U16, 0x0201, 0, 8, -1, true, {1, 2, 0, 0, 1, 2, 0, 0}},
        {"gaps only counted", 8, 4, eBuffer_U16, 0x0201, 0, 8, -1, false, {1, 2, X, X, 1, 2, X, X}},
        {"unaligned start waits for the next point", 8, 4, eBuffer_U8, 7, 1, -1, -1, true, {X, 0, 0, 0, 7, 0, 0, 0}},
        {"tail shorter than a value is cleared", 6, 4, eBuffer_U32, 9, 0, -1, -1, true, {9, 0, 0, 0, 0, 0}},
        {"stride", 8, 1, eBuffer_U8, 5, 0, 8, 3, true, {5, 0, 0, 5, 0, 0, 5, 0}},
        {"value cut to the stride", 6, 1, eBuffer_U32, 0x04030201, 0, 6, 2, true, {1, 2, 1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard b(c.size, eBuffer_Fixed, c.alignment);
        // A buffer of zeros could not show the difference between a cleared byte and one never
        // touched.
        std::memset(b.m_pData, X, static_cast<size_t>(c.size));
        RValue v = RValue_Real(c.value);
        b.Fill(c.offset, c.length, c.type, &v, c.stride, c.clear);
        EXPECT_EQ(Bytes(b), c.expected);
    }

    // A wrap buffer fills round its end.
    Buffer_Standard wrap(4, eBuffer_Wrap, 2);
    RValue v = RValue_Real(0x0201);
    // Offset 6 in 4 bytes is place 2, so the first value goes to 2 and 3 and the second to 0 and
    // 1.
    wrap.Fill(6, 4, eBuffer_U16, &v, -1, true);
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{1, 2, 1, 2}));
    // Outside a fixed buffer, f16 and a text without text: nothing.
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    wrap.Fill(0, 4, eBuffer_F16, &v, -1, true);
    // Offset 4 is one past the last byte. Both this and the negative offset below refuse the whole
    // fill; a negative offset is not moved to the start as it is for a digest.
    fixed.Fill(4, 4, eBuffer_U8, &v, -1, true);
    fixed.Fill(-1, 4, eBuffer_U8, &v, -1, true);
    EXPECT_EQ(Bytes(fixed), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{1, 2, 1, 2}));
}

// Surfaces are render targets of the device: the recording device keeps
// what is written into a texture and hands it back when it is read.
class BufferSurfaces : public RecordingDeviceTest {
protected:
    // Surfaces and textures live in global tables, so they are emptied for each test once the base
    // fixture is set up.
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        g_Surfaces.Reset();
        g_TextureTable.Reset();
    }
    // Fetches the 2 by 2 pixels, 4 bytes each, as 16 bytes. The block is copied and then freed
    // here, and a failed read gives an empty vector.
    static std::vector<uint8_t> Read(int32_t surface)
    {
        uint8_t* read = GR_D3D_ReadPixels(Texture_Get(Surface_GetTexture(surface)), 0, 0, 2, 2);
        std::vector<uint8_t> pixels;
        if (read != nullptr) pixels.assign(read, read + 16);
        MemoryManager::Free(read);
        return pixels;
    }
};

TEST_F(BufferSurfaces, PixelsGoBothWaysWithinTheBuffer)
{
    const int32_t surface = Surface_Create(2, 2, -1);
    ASSERT_GE(surface, 0);
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Written straight to the surface's texture, so the buffer functions are compared with pixels
    // that did not pass through them.
    GR_D3D_WritePixels(pixels.data(), Texture_Get(Surface_GetTexture(surface)), 2, 2);

    // Rows of 8 bytes with a gap of 2 after each but the last: 18 bytes.
    Buffer_Standard b(18, eBuffer_Fixed, 1);
    std::memset(b.m_pData, 0xEE, 18);
    Buffer_GetSurface(&b, surface, 0, 0, 2);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16}));

    // Refused whole: a negative offset, rows and gaps past the end, an
    // unknown surface.
    Buffer_Standard small(17, eBuffer_Fixed, 1);
    // The buffer has 17 bytes. A gap of 2 needs 8 + 2 + 8 = 18, and offset 2 without a gap needs 2
    // + 16 = 18, one too many in both cases. A gap of -8 would put the second row on top of the
    // first.
    for (auto [offset, gap] : {std::pair{-4, 0}, std::pair{0, 2}, std::pair{2, 0}, std::pair{0, -8}}) {
        SCOPED_TRACE(offset);
        Buffer_GetSurface(&small, surface, 0, offset, gap);
        // Not even the first row is copied, although it alone would fit in some of these cases.
        EXPECT_EQ(Bytes(small), std::vector<uint8_t>(17, 0));
    }
    Buffer_GetSurface(&small, surface + 100, 0, 0, 0);
    EXPECT_EQ(Bytes(small), std::vector<uint8_t>(17, 0));

    // Into the surface from an offset; out of range writes nothing.
    Buffer_Standard source(20, eBuffer_Fixed, 1);
    for (int i = 0; i < 20; ++i) source.m_pData[i] = static_cast<uint8_t>(100 + i);
    Buffer_SetSurface(&source, surface, -1);
    // Offset 5 needs 5 + 16 = 21 bytes of the 20. Offset 4, used further down, ends exactly at the
    // last byte.
    Buffer_SetSurface(&source, surface, 5);
    EXPECT_EQ(Read(surface), pixels);
    Buffer_SetSurface(&source, surface, 4);
    const std::vector<uint8_t> written = Read(surface);
    ASSERT_EQ(written.size(), 16u);
    EXPECT_EQ(written[0], 104);
    EXPECT_EQ(written[15], 119);
}

TEST(BufferZlib, CompressedRegionsInflateBack)
{
    Buffer_Standard b(1000, eBuffer_Fixed, 1);
    for (int i = 0; i < 1000; ++i) b.m_pData[i] = static_cast<uint8_t>(i * 7);
    // The difference in total bytes gives the size of the block that Compress allocates, which is
    // larger than the packed data in it. Only the size it reports tells how much is valid.
    const int64_t before = MemoryManager::TotalBytes();
    int32_t size = 0;
    void* packed = b.Compress(0, -1, &size);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(MemoryManager::TotalBytes() - before, 1022) << "room of 1000 + 1000 / 100 + 12";
    ASSERT_GT(size, 2);
    EXPECT_EQ(static_cast<const uint8_t*>(packed)[0], 0x78) << "a zlib stream with its header";

    // Made exactly as long as the packed data, since Decompress takes the whole buffer as its
    // input.
    Buffer_Standard z(size, eBuffer_Fixed, 1);
    std::memcpy(z.m_pData, packed, static_cast<size_t>(size));
    MemoryManager::Free(packed);
    int32_t out = -1;
    void* back = z.Decompress(&out);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(out, 1000);
    EXPECT_EQ(std::memcmp(back, b.m_pData, 1000), 0);
    MemoryManager::Free(back);

    EXPECT_EQ(Buffer_Standard(0, eBuffer_Fixed, 1).Compress(0, -1, &size), nullptr);
}

TEST(BufferZlib, DataThatIsNotZlibLogsAndGivesNull)
{
    ConsoleCapture console;
    // The first input has no zlib header. The second starts with a valid one, 0x78 0x9C, but its
    // data breaks off, so the failure comes later.
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{1, 2, 3, 4, 5}, std::vector<uint8_t>{0x78, 0x9C, 0x4B}}) {
        Buffer_Standard b(static_cast<int32_t>(bytes.size()), eBuffer_Fixed, 1);
        Put(b, bytes);
        int32_t out = -1;
        EXPECT_EQ(b.Decompress(&out), nullptr);
        // The size is set to 0 on failure, so the -1 from before the call does not survive.
        EXPECT_EQ(out, 0);
    }
    EXPECT_EQ(console.Text(), "inflate failed with error:{0}\ninflate failed with error:{0}\n");
    int32_t out = -1;
    EXPECT_EQ(Buffer_Standard(0, eBuffer_Grow, 1).Decompress(&out), nullptr);
}

TEST(BufferZlib, OutputLargerThanOneStepGrows)
{
    // 100000 zeros pack into a few hundred bytes: the output block grows by
    // steps of 8192 many times.
    std::vector<uint8_t> zeros(100000, 0);
    uLongf packedSize = compressBound(zeros.size());
    std::vector<uint8_t> packed(packedSize);
    // Sets packedSize from the largest possible size to the real one. The buffer is therefore made
    // only after this call, and just that many bytes are put into it.
    ASSERT_EQ(compress(packed.data(), &packedSize, zeros.data(), zeros.size()), Z_OK);
    Buffer_Standard b(static_cast<int32_t>(packedSize), eBuffer_Fixed, 1);
    Put(b, std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize)));
    int32_t out = 0;
    void* back = b.Decompress(&out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(out, 100000);
    EXPECT_EQ(std::memcmp(back, zeros.data(), zeros.size()), 0);
    MemoryManager::Free(back);
}

TEST(BufferFiles, SaveAndLoadThroughTheAreas)
{
    StorageSandbox box;
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    Put(b, {1, 2, 3, 4});
    // Offset -5 is moved to the start and size -1 runs to the end, so all four bytes are saved.
    EXPECT_TRUE(b.Save("whole.bin", -5, -1));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/whole.bin"), std::string("\1\2\3\4", 4));
    // Offset 10 is moved back to the last byte, so one byte is written.
    EXPECT_TRUE(b.Save("last.bin", 10, -1));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/last.bin"), std::string("\4", 1));
    EXPECT_FALSE(b.Save("../out.bin", 0, -1));

    // The save-area copy wins over the bundle's.
    StorageSandbox::Write(box.Bundle() + "/both.bin", "bundle");
    StorageSandbox::Write(box.Save() + "/both.bin", "save");
    StorageSandbox::Write(box.Bundle() + "/only.bin", "xyz");
    Buffer_Standard in(0, eBuffer_Grow, 1);
    EXPECT_EQ(in.Load("both.bin", 0, -1, 0), 1);
    EXPECT_EQ(Bytes(in), (std::vector<uint8_t>{'s', 'a', 'v', 'e'}));
    // The second argument is the offset in the file and the last one the place in the buffer.
    // Skipping "x" leaves "yz", which goes to place 4 and grows the buffer from 4 bytes to 6.
    EXPECT_EQ(in.Load("only.bin", 1, -1, 4), 1);
    EXPECT_EQ(Bytes(in), (std::vector<uint8_t>{'s', 'a', 'v', 'e', 'y', 'z'}));
    EXPECT_EQ(in.Load("none.bin", 0, -1, 0), 0);
    EXPECT_EQ(in.Load(nullptr, 0, -1, 0), 0);
}

TEST(BufferFiles, WebAddressesAreNeverLookedUp)
{
    StorageSandbox box;
    // A folder and file that a file-system lookup of the name would find.
    StorageSandbox::Write(box.Save() + "/https:/host/a.bin", "no");
    StorageSandbox::Write(box.Bundle() + "/http:/host/a.bin", "no");
    Buffer_Standard in(0, eBuffer_Grow, 1);
    // A file system reads the doubled slash as one, so a plain lookup would find the file written
    // above and return 1.
    EXPECT_EQ(in.Load("https://host/a.bin", 0, -1, 0), 0);
    EXPECT_EQ(in.Load("http://host/a.bin", 0, -1, 0), 0);
    EXPECT_EQ(in.m_Size, 0);
}

} // namespace

} // namespace buffer_region_test
