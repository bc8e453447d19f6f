/*
 * Checks the runner's in-memory bitmap and the loader that hands out copies of one frame. A bitmap
 * keeps its data in a single block: a 52-byte header, laid out like the start of a BMP file
 * without its two tag bytes, then the rows, top row first and without padding. The tests fill that
 * block through scan lines, from BMP bytes in a stream, by assignment and through the loader. The
 * block sizes checked here follow from that layout, as 52 plus stride times height. A refused load
 * shows as a null block.
 */
#include "runner/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/foundation/byte_stream.h"
#include "tests/graphics/image_samples.h"

namespace bitmap_test {

namespace {

using image_samples::BitmapFile;
using image_samples::Bytes;

// Reads the bytes through a stream over them (not owned by the stream).
void Load(TBitmap& bitmap, const Bytes& bytes, int64_t position = 0)
{
    // The size stays the full length whatever the position, so a position equal to it leaves
    // nothing to read.
    CStream stream;
    stream.external = true;
    stream.data = const_cast<uint8_t*>(bytes.data());
    stream.size = static_cast<int64_t>(bytes.size());
    stream.position = position;
    bitmap.LoadFromStream(&stream);
    stream.data = nullptr;
}

// Copies one row, stride bytes long, so rows can be compared by value. Asking an empty bitmap for
// a scan line makes a block, so a test for missing data has to look at Block() before calling
// this, not after.
std::vector<uint8_t> Row(TBitmap& bitmap, int32_t row)
{
    uint8_t* p = nullptr;
    uint32_t stride = 0;
    void* token = bitmap.GetScanLine(row, &p, &stride);
    bitmap.ReleaseScanLine(token);
    return std::vector<uint8_t>(p, p + stride);
}

TEST(TBitmap, StrideFollowsWidthAndFormat)
{
    struct Case {
        int32_t format, width;
        uint32_t stride;
    };
    // The stride is width times bits, rounded down to whole bytes: 10 one-bit pixels give 10 / 8 =
    // 1 and 5 four-bit pixels give 20 / 8 = 2. Rows are not padded to four bytes as in a BMP file,
    // so 5 pixels of 24 bits take 15 bytes, not 16.
    const Case cases[] = {
        {ePixelFormat_24, 5, 15}, {ePixelFormat_1, 10, 1}, {ePixelFormat_4, 5, 2},  {ePixelFormat_8, 7, 7},
        {ePixelFormat_15, 3, 6},  {ePixelFormat_16, 3, 6}, {ePixelFormat_32, 3, 12},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TBitmap> b = TBitmap_Create();
        b->SetWidth(c.width);
        b->SetPixelFormat(c.format);
        EXPECT_EQ(b->Stride(), c.stride) << "format " << c.format;
    }
    EXPECT_EQ(Bitmap_FormatOfBits(32), static_cast<uint32_t>(ePixelFormat_32));
    // A bit count without a format of its own falls back to the 32-bit format.
    EXPECT_EQ(Bitmap_FormatOfBits(2), static_cast<uint32_t>(ePixelFormat_32));
}

TEST(TBitmap, CreateAndChangeCount)
{
    std::unique_ptr<TBitmap> b = TBitmap_Create();
    EXPECT_EQ(b->GetPixelFormat(), ePixelFormat_32);
    EXPECT_EQ(b->GetWidth(), 0);
    EXPECT_EQ(b->GetHeight(), 0);
    EXPECT_EQ(b->Stride(), 0u);
    // The count starts at -1, so the first change brings it to 0.
    EXPECT_EQ(b->ChangeCount(), -1);
    EXPECT_EQ(b->GetExtraData(), nullptr);
    b->SetWidth(2);
    b->SetHeight(2);
    b->SetPixelFormat(ePixelFormat_24);
    b->FreeData();
    // Three setters and FreeData make four changes: -1 + 4 = 3. FreeData counts although there was
    // no data to free.
    EXPECT_EQ(b->ChangeCount(), 3);
}

TEST(TBitmap, ScanLineOfAnEmptyBitmapMakesAZeroBlock)
{
    std::unique_ptr<TBitmap> b = TBitmap_Create();
    b->SetWidth(4);
    b->SetHeight(3);
    uint8_t* row0 = nullptr;
    uint8_t* row1 = nullptr;
    uint32_t stride = 0;
    void* token = b->GetScanLine(0, &row0, &stride);
    ASSERT_NE(token, nullptr);
    // The stride pointer may be null when the caller needs only the row.
    b->GetScanLine(1, &row1, nullptr);
    // 52 header bytes plus 3 rows of 4 pixels at 4 bytes: 52 + 48 = 100.
    EXPECT_EQ(b->BlockSize(), 100u);
    EXPECT_EQ(stride, 16u);
    EXPECT_EQ(row1 - row0, 16);
    EXPECT_EQ(row0, b->Block() + 52);
    // Byte 8 is the low byte of the pixel offset, which counts from the start of the block: a BMP
    // file's 54 less the two tag bytes.
    EXPECT_EQ(b->Block()[8], 52);
    // The offset is the one header field filled in. Width, height and bit count stay zero in the
    // block, so code that needs them must ask the bitmap.
    for (uint32_t i = 0; i < b->BlockSize(); ++i)
        if (i != 8) {
            EXPECT_EQ(b->Block()[i], 0) << i;
        }
    b->ReleaseScanLine(token);
}

TEST(TBitmap, LoadFromStreamTurnsRowsOver)
{
    // Two 32-bit rows of one pixel: the file stores the bottom row first.
    const Bytes file = BitmapFile(1, 2, 32, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    TBitmap b;
    Load(b, file);
    ASSERT_NE(b.Block(), nullptr);
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetPixelFormat(), ePixelFormat_32);
    EXPECT_EQ(Row(b, 0), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(Row(b, 1), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The block takes everything in the file but the two tag bytes.
    EXPECT_EQ(b.BlockSize(), file.size() - 2);
}

TEST(TBitmap, LoadFromStreamLeavesNoDataWithoutTheTag)
{
    Bytes swapped = BitmapFile(1, 1, 32, {}, {1, 2, 3, 4});
    // The tag now reads "MB", while all the other bytes are still valid.
    std::swap(swapped[0], swapped[1]);
    TBitmap b;
    Load(b, swapped);
    EXPECT_EQ(b.Block(), nullptr);

    const Bytes good = BitmapFile(1, 1, 32, {}, {1, 2, 3, 4});
    Load(b, good, static_cast<int64_t>(good.size()));  // at the end
    EXPECT_EQ(b.Block(), nullptr);
    // A single byte is only half a tag, even though it is the right half.
    Load(b, Bytes{'B'});
    EXPECT_EQ(b.Block(), nullptr);
    // Old data goes when a read fails.
    Load(b, good);
    ASSERT_NE(b.Block(), nullptr);
    Load(b, swapped);
    EXPECT_EQ(b.Block(), nullptr);
}

TEST(TBitmap, LoadFromStreamRepacksPaddedRowsAndReadsTopDownFiles)
{
    // 24-bit, 1 x 2: each 3-byte row is padded to 4 in the file.
    TBitmap b;
    Load(b, BitmapFile(1, 2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0}));
    ASSERT_NE(b.Block(), nullptr);
    // The padding byte is gone: 3 bytes a row in memory against 4 in the file.
    EXPECT_EQ(b.Stride(), 3u);
    EXPECT_EQ(Row(b, 0), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(Row(b, 1), (std::vector<uint8_t>{1, 2, 3}));

    // A negative height stores the top row first: no turning over.
    Load(b, BitmapFile(1, -2, 32, {}, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_NE(b.Block(), nullptr);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(Row(b, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Row(b, 1), (std::vector<uint8_t>{5, 6, 7, 8}));

    // A padded last row may lack its padding.
    Load(b, BitmapFile(1, 2, 24, {}, {1, 2, 3, 0, 4, 5, 6}));
    ASSERT_NE(b.Block(), nullptr);
    EXPECT_EQ(Row(b, 0), (std::vector<uint8_t>{4, 5, 6}));
}

TEST(TBitmap, LoadFromStreamConvertsPaletteImagesTo32Bits)
{
    // Two entries (blue, green, red, reserved); 3 x 1 pixels padded to 4.
    const Bytes palette = {10, 20, 30, 0, 40, 50, 60, 0};
    TBitmap b;
    // Index 1 comes first, so the first pixel is the second palette entry. The fourth index byte
    // is row padding and must not become a pixel.
    Load(b, BitmapFile(3, 1, 8, palette, {1, 0, 7, 0}));
    ASSERT_NE(b.Block(), nullptr);
    EXPECT_EQ(b.GetPixelFormat(), ePixelFormat_32);
    EXPECT_EQ(b.Stride(), 12u);
    // The palette is not kept in the converted block: 3 pixels of 4 bytes plus the header make 64.
    EXPECT_EQ(b.BlockSize(), 3u * 4 + 52);
    EXPECT_EQ(b.Block()[8], 52);
    EXPECT_EQ(b.Block()[26], 32);  // bits per pixel
    // Index 7 lies past the file's two entries: opaque black.
    EXPECT_EQ(Row(b, 0), (std::vector<uint8_t>{40, 50, 60, 255, 10, 20, 30, 255, 0, 0, 0, 255}));
}

TEST(TBitmap, LoadFromStreamRefusesFilesThatDoNotFitTheirBytes)
{
    struct Case {
        const char* what;
        Bytes file;
    };
    // Two rows of two 32-bit pixels need 16 bytes, but only 8 are given.
    Bytes shortRows = BitmapFile(2, 2, 32, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    Bytes offsetPast = BitmapFile(1, 1, 32, {}, {1, 2, 3, 4});
    // In a BMP file byte 10 starts the pixel offset, byte 14 the info header's size and byte 46
    // the number of palette colours. Each patch here spoils one of them in a file that is
    // otherwise whole.
    image_samples::PutU32(offsetPast, 10, 4000);
    Bytes offsetInHeader = BitmapFile(1, 1, 32, {}, {1, 2, 3, 4});
    image_samples::PutU32(offsetInHeader, 10, 20);
    Bytes smallHeader = BitmapFile(1, 1, 32, {}, {1, 2, 3, 4});
    image_samples::PutU32(smallHeader, 14, 12);
    Bytes paletteMissing = BitmapFile(4, 1, 8, {}, {0, 0, 0, 0});
    // 200 colours of 4 bytes would take 800 bytes, far more than the file holds.
    image_samples::PutU32(paletteMissing, 46, 200);
    const Case cases[] = {
        {"rows cut short", shortRows},
        {"pixel offset past the end", offsetPast},
        {"pixel offset inside the header", offsetInHeader},
        {"header cut short", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"small info header", smallHeader},
        {"run-length compression", BitmapFile(4, 1, 8, Bytes(1024, 0), {0, 0, 0, 0}, 1)},
        {"bit fields at 24 bits", BitmapFile(1, 1, 24, {}, {1, 2, 3, 0}, 3)},
        {"zero width", BitmapFile(0, 1, 32, {}, {1, 2, 3, 4})},
        {"zero height", BitmapFile(1, 0, 32, {}, {1, 2, 3, 4})},
        {"unknown bit count", BitmapFile(1, 1, 2, {}, {1, 2, 3, 4})},
        {"palette beyond the file", paletteMissing},
        {"huge width", BitmapFile(0x7FFFFFFF, 1, 32, {}, {1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        // A new bitmap for each case keeps one result from reaching the next.
        TBitmap b;
        Load(b, c.file);
        EXPECT_EQ(b.Block(), nullptr) << c.what;
    }
    // Bit fields at 32 bits are plain rows.
    TBitmap b;
    Load(b, BitmapFile(1, 1, 32, {}, {1, 2, 3, 4}, 3));
    EXPECT_NE(b.Block(), nullptr);
}

TEST(TBitmap, AssignCopiesTheBlockAndKeepsItsLayout)
{
    // A bitmap the runner filled itself: its header holds no size.
    TBitmap source;
    source.SetWidth(2);
    source.SetHeight(2);
    uint8_t* p = nullptr;
    void* token = source.GetScanLine(0, &p, nullptr);
    // Rows lie next to each other, so writing 2 x 8 = 16 bytes from row 0 also fills row 1.
    for (uint8_t i = 0; i < 16; ++i) p[i] = i;
    source.ReleaseScanLine(token);

    TBitmap copy;
    copy.Assign(&source);
    ASSERT_NE(copy.Block(), nullptr);
    EXPECT_NE(copy.Block(), source.Block());
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetHeight(), 2);
    // Assign counts as one change, -1 to 0, although it takes width, height and data together.
    EXPECT_EQ(copy.ChangeCount(), 0);
    EXPECT_EQ(Row(copy, 0), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Row(copy, 1), (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));

    // A file read with padded rows keeps its repacked rows.
    TBitmap file;
    Load(file, BitmapFile(1, 2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0}));
    // The copy still holds the 2 x 2 image; assigning again replaces its data, size and format.
    copy.Assign(&file);
    EXPECT_EQ(Row(copy, 0), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(Row(copy, 1), (std::vector<uint8_t>{1, 2, 3}));

    // A source without data leaves the copy without data, sizes taken.
    TBitmap empty;
    empty.SetWidth(3);
    copy.Assign(&empty);
    // The block from the previous assignment must go too, or old pixels would remain under the new
    // width.
    EXPECT_EQ(copy.Block(), nullptr);
    EXPECT_EQ(copy.GetWidth(), 3);
}

TEST(BitmapLoader, HandsOutIndependentCopiesOfItsFrame)
{
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two pixels in one row, four bytes each; the bytes reach the frame in the order given.
    BitmapLoader loader(rgba, 2, 1);
    EXPECT_FALSE(loader.IsMultiFrame());
    EXPECT_EQ(loader.GetFrameCount(), 1);
    // With one frame only index 0 is valid; an index on either side gives null.
    EXPECT_EQ(loader.GetFrame(1), nullptr);
    EXPECT_EQ(loader.GetFrame(-1), nullptr);

    std::unique_ptr<IBitmap> a = loader.GetFrame(0);
    std::unique_ptr<IBitmap> b = loader.GetFrame(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The frames come as IBitmap; the cast holds only while the loader makes them as TBitmap.
    auto* ta = static_cast<TBitmap*>(a.get());
    auto* tb = static_cast<TBitmap*>(b.get());
    EXPECT_NE(ta->Block(), tb->Block());
    EXPECT_EQ(ta->GetWidth(), 2);
    EXPECT_EQ(ta->GetHeight(), 1);
    EXPECT_EQ(ta->GetPixelFormat(), ePixelFormat_32);
    EXPECT_EQ(ta->Stride(), 8u);
    EXPECT_EQ(ta->BlockSize(), 60u);
    // Filling a new frame is not counted as a change, unlike Assign.
    EXPECT_EQ(ta->ChangeCount(), -1);
    // Unlike a block made by a scan line call, a frame has its info header filled in: its size
    // (40), one plane and 32 bits per pixel.
    EXPECT_EQ(ta->Block()[12], 40);
    EXPECT_EQ(ta->Block()[24], 1);
    EXPECT_EQ(ta->Block()[26], 32);
    EXPECT_EQ(Row(*ta, 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    uint8_t* row = nullptr;
    ta->GetScanLine(0, &row, nullptr);
    // Writing into one frame must not show in the other, which a shared block would allow.
    row[0] = 99;
    EXPECT_EQ(Row(*tb, 0)[0], 1);
}

} // namespace

} // namespace bitmap_test
