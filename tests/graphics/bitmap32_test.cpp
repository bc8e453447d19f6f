#include "runner/graphics/bitmap32.h"

#include <gtest/gtest.h>

#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"

namespace bitmap32_test {

namespace {

using Words = std::vector<uint32_t>;

Words PixelsOf(const CBitmap32& image)
{
    const uint32_t* p = image.GetPixels();
    return Words(p, p + static_cast<size_t>(image.GetWidth()) * image.GetHeight());
}

// A valid image of the given words, through a 32-bit bitmap.
std::unique_ptr<CBitmap32> ImageOf(int32_t width, int32_t height, const Words& words)
{
    std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    uint8_t* row = nullptr;
    void* token = bitmap->GetScanLine(0, &row, nullptr);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) row[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(words[i] >> (8 * b));
    bitmap->ReleaseScanLine(token);
    return CBitmap32::ConstructFromBitmap32(bitmap.get(), false, false);
}

constexpr uint32_t O = 0xFF000000;  // opaque black
constexpr uint32_t T = 0x00000000;  // transparent

TEST(CBitmap32, FilledImagesAreAtLeastOnePixel)
{
    std::unique_ptr<CBitmap32> image = CBitmap32::ConstructFilled(0, -3, 0x112233);
    ASSERT_TRUE(image->IsValid());
    EXPECT_EQ(image->GetWidth(), 1);
    EXPECT_EQ(image->GetHeight(), 1);
    EXPECT_EQ(image->GetByteCount(), 4);
    // The colour's low byte (red) lands in bits 0-7: pixels are red first
    // in memory, as the decoders, textures and the PNG writer take them.
    EXPECT_EQ(PixelsOf(*image), Words{0xFF112233});
    EXPECT_EQ(PixelsOf(*CBitmap32::ConstructFilled(2, 1, 0xFF)), (Words{0xFF0000FF, 0xFF0000FF}));
}

TEST(CBitmap32, ColourLerpRoundsEachChannelToEven)
{
    EXPECT_EQ(Colour_Lerp(0x000000, 0x0A0A0A, 0.25), 0x020202);  // 2.5 -> 2
    EXPECT_EQ(Colour_Lerp(0x000000, 0x0E0E0E, 0.25), 0x040404);  // 3.5 -> 4
    EXPECT_EQ(Colour_Lerp(0x123456, 0xABCDEF, 0.0), 0x123456);
    EXPECT_EQ(Colour_Lerp(0x123456, 0xABCDEF, 1.0), 0xABCDEF);
    EXPECT_EQ(Colour_Lerp(0xFF000000, 0x7F000000, 0.5), 0);  // bits 24-31 drop
}

TEST(CBitmap32, GradientsByKind)
{
    // Kind 0 across 4 columns: t = 0, 0.25, 0.5, 0.75 from 0 to 0xFF in the
    // colour's low byte, which lands in bits 0-7.
    std::unique_ptr<CBitmap32> across = CBitmap32::ConstructGradient(4, 1, 0x000000, 0x0000FF, 0);
    EXPECT_EQ(PixelsOf(*across), (Words{0xFF000000, 0xFF000040, 0xFF000080, 0xFF0000BF}));

    std::unique_ptr<CBitmap32> down = CBitmap32::ConstructGradient(1, 2, 0x000000, 0xFF0000, 1);
    EXPECT_EQ(PixelsOf(*down), (Words{0xFF000000, 0xFF800000}));

    // Kind 4: towards the middle column, t = min(x, W - 1 - x) / (W / 2).
    std::unique_ptr<CBitmap32> middle = CBitmap32::ConstructGradient(4, 1, 0x000000, 0x000064, 4);
    EXPECT_EQ(PixelsOf(*middle), (Words{0xFF000000, 0xFF000032, 0xFF000032, 0xFF000000}));

    // Kind 5 likewise down the rows.
    std::unique_ptr<CBitmap32> rows = CBitmap32::ConstructGradient(1, 4, 0x000000, 0x000064, 5);
    EXPECT_EQ(PixelsOf(*rows), (Words{0xFF000000, 0xFF000032, 0xFF000032, 0xFF000000}));

    // Kind 2: towards the centre of a 3 x 3 square, t = 1 / 1.5 there.
    std::unique_ptr<CBitmap32> centre = CBitmap32::ConstructGradient(3, 3, 0x000000, 0x000096, 2);
    EXPECT_EQ(PixelsOf(*centre)[4], 0xFF000064u);
    EXPECT_EQ(PixelsOf(*centre)[0], 0xFF000000u);

    // Kind 7: opaque black of the size.
    std::unique_ptr<CBitmap32> none = CBitmap32::ConstructGradient(3, 2, 0xFFFFFF, 0xFFFFFF, 7);
    ASSERT_TRUE(none->IsValid());
    EXPECT_EQ(PixelsOf(*none), Words(6, O));

    // Sizes below 1 give a 1 x 1 image with nothing painted.
    std::unique_ptr<CBitmap32> empty = CBitmap32::ConstructGradient(0, 0, 0xFFFFFF, 0xFFFFFF, 0);
    EXPECT_EQ(PixelsOf(*empty), Words{O});
}

TEST(CBitmap32, EllipticRingsMoveFromTheRimToTheCentre)
{
    // 4 x 4: e = 2; ring 0 is colour1, ring 1 at t = 0.5 covers the inner
    // square's pixels inside the ellipse of radii 1.
    std::unique_ptr<CBitmap32> rings = CBitmap32::ConstructGradient(4, 4, 0x000000, 0x0000C8, 3);
    const Words p = PixelsOf(*rings);
    EXPECT_EQ(p[0], 0xFF000000u);
    EXPECT_EQ(p[1 * 4 + 1], 0xFF000000u);  // (1,1): (-1)^2 + (-1)^2 > 1
    EXPECT_EQ(p[2 * 4 + 2], 0xFF000064u);  // (2,2) is the centre
    EXPECT_EQ(p[1 * 4 + 2], 0xFF000064u);  // (2,1): 0 + 1 <= 1
}

TEST(CBitmap32, RemoveBackKeysTheBottomLeftColour)
{
    std::unique_ptr<CBitmap32> one = CBitmap32::ConstructFilled(1, 1, 0x123456);
    one->RemoveBack();
    EXPECT_EQ(PixelsOf(*one), Words{0x00123456});

    // The key colour occurs only bottom-left: only that pixel goes, and it
    // takes its right neighbour's colour (no left one).
    std::unique_ptr<CBitmap32> image = ImageOf(2, 2, {0xFF0000AA, 0xFF0000BB, 0xFF0000CC, 0xFF0000DD});
    image->RemoveBack();
    EXPECT_EQ(PixelsOf(*image), (Words{0xFF0000AA, 0xFF0000BB, 0x000000DD, 0xFF0000DD}));

    // A transparent pixel between opaque neighbours takes the left one's
    // colour; one already coloured in the pass is not a source.
    std::unique_ptr<CBitmap32> row = ImageOf(5, 1, {0xFF000099, 0xFF000011, 0xFF000099, 0xFF000022, 0xFF000099});
    row->RemoveBack();  // the key is the bottom-left pixel's colour, 0x99
    EXPECT_EQ(PixelsOf(*row), (Words{0x00000011, 0xFF000011, 0x00000011, 0xFF000022, 0x00000022}));
}

TEST(CBitmap32, BleedEdgesPrefersLeftRightAboveBelow)
{
    std::unique_ptr<CBitmap32> image = ImageOf(3, 3,
                                               {T, 0xFF0000A1, T,  //
                                                0xFF0000B2, T, 0xFF0000C3,  //
                                                T, 0xFF0000D4, T});
    image->BleedEdges();
    EXPECT_EQ(PixelsOf(*image), (Words{0x000000A1, 0xFF0000A1, 0x000000A1,  //
                                      0xFF0000B2, 0x000000B2, 0xFF0000C3,  //
                                      0x000000D4, 0xFF0000D4, 0x000000D4}));
    // Above comes last but one; a pixel coloured in this pass is no source.
    std::unique_ptr<CBitmap32> column = ImageOf(1, 3, {0xFF0000E5, T, T});
    column->BleedEdges();
    EXPECT_EQ(PixelsOf(*column), (Words{0xFF0000E5, 0x000000E5, T}));
}

TEST(CBitmap32, SmoothLowersAlphaNextToTransparentPixels)
{
    // Remove-back with smooth through a bitmap: the key is the bottom-left
    // colour, so column 0 turns transparent.
    std::unique_ptr<TBitmap> bitmap = ImageOf(3, 3,
                                              {O | 7, O | 1, O | 1,  //
                                               O | 7, O | 1, O | 1,  //
                                               O | 7, O | 1, O | 1})
                                          ->ToTBitmap();
    std::unique_ptr<CBitmap32> smoothed = CBitmap32::ConstructFromBitmap(bitmap.get(), true, true, true);
    // The centre touches three transparent pixels: 255 - 3 x 32.
    EXPECT_EQ(smoothed->GetPixels()[4] >> 24, 159u);
    EXPECT_EQ(smoothed->GetPixels()[1] >> 24, 191u);  // touches two
    EXPECT_EQ(smoothed->GetPixels()[2] >> 24, 255u);
    EXPECT_EQ(smoothed->GetPixels()[0] >> 24, 0u);

    // Alpha from 1 to 31 is left alone; smooth without remove-back is
    // nothing.
    std::unique_ptr<CBitmap32> low = ImageOf(2, 1, {T, 0x1F000000});
    low->Smooth();
    EXPECT_EQ(PixelsOf(*low), (Words{T, 0x1F000000}));
    std::unique_ptr<CBitmap32> noKey = CBitmap32::ConstructFromBitmap(bitmap.get(), false, true, true);
    EXPECT_EQ(noKey->GetPixels()[0], O | 7);
}

TEST(CBitmap32, AlphaFromAnotherImagesBrightness)
{
    std::unique_ptr<CBitmap32> image = ImageOf(2, 1, {0xFF112233, 0x10112233});
    std::unique_ptr<CBitmap32> mask = ImageOf(3, 1, {0xFF1E1E1E, 0xFFFFFFFF, 0xFF000000});
    image->SetAlphaFromBitmap(mask.get());
    EXPECT_EQ(PixelsOf(*image), (Words{0x1E112233, 0x10112233}));
    image->SetAlphaFromBitmap(nullptr);
    EXPECT_EQ(PixelsOf(*image), (Words{0x1E112233, 0x10112233}));
}

TEST(CBitmap32, ResizePicksNearestPixels)
{
    std::unique_ptr<CBitmap32> image = ImageOf(3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    image->Resize(2, 2);
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetByteCount(), 16);
    EXPECT_EQ(PixelsOf(*image), (Words{0, 1, 3, 4}));
    image->Resize(4, 1);
    EXPECT_EQ(PixelsOf(*image), (Words{0, 0, 1, 1}));
    image->Resize(0, 3);  // no such size: unchanged
    EXPECT_EQ(image->GetWidth(), 4);
}

TEST(CBitmap32, OpaqueBounds)
{
    struct Case {
        int32_t width, height;
        Words words;
        int32_t bounds[4];
    };
    const Case cases[] = {
        {10, 5, Words(50, T), {9, 4, 0, 0}},
        {3, 2, {T, T, T, T, O, T}, {1, 1, 1, 1}},
        {3, 2, {0x01000000, T, T, T, T, O}, {0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CBitmap32> image = ImageOf(c.width, c.height, c.words);
        int32_t* r = image->GetOpaqueBounds();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.bounds, c.bounds + 4));
        MemoryManager::Free(r);
    }
    CBitmap32 invalid;
    int32_t* r = invalid.GetOpaqueBounds();
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    MemoryManager::Free(r);
}

TEST(CBitmap32, SlicesAndCopies)
{
    std::unique_ptr<CBitmap32> image = ImageOf(3, 2, {0, 1, 2, 3, 4, 5});
    std::unique_ptr<CBitmap32> slice = CBitmap32::ConstructSlice(image.get(), 1, 2, 2);
    ASSERT_TRUE(slice->IsValid());
    EXPECT_EQ(PixelsOf(*slice), (Words{1, 2, 4, 5}));
    EXPECT_EQ(PixelsOf(*CBitmap32::ConstructSlice(image.get(), 0, 1, 1)), Words{0});

    struct Bad {
        int32_t left, width, height;
    };
    for (const Bad& b : {Bad{2, 2, 1}, Bad{0, 1, 3}, Bad{-1, 1, 1}, Bad{0, -1, 1}})
        EXPECT_FALSE(CBitmap32::ConstructSlice(image.get(), b.left, b.width, b.height)->IsValid()) << b.left;
    EXPECT_FALSE(CBitmap32::ConstructSlice(nullptr, 0, 1, 1)->IsValid());

    std::unique_ptr<CBitmap32> copy = CBitmap32::CopyConstruct(image.get());
    ASSERT_TRUE(copy->IsValid());
    EXPECT_NE(copy->GetPixels(), image->GetPixels());
    EXPECT_EQ(PixelsOf(*copy), PixelsOf(*image));
    CBitmap32 invalid;
    EXPECT_FALSE(CBitmap32::CopyConstruct(&invalid)->IsValid());
    copy->Assign(&invalid);
    EXPECT_FALSE(copy->IsValid());
    EXPECT_EQ(copy->GetByteCount(), 0);
}

TEST(CBitmap32, FromBitmapsByFormat)
{
    // A 24-bit bitmap: bytes 0, 1, 2 become bits 0-7, 8-15, 16-23, opaque.
    std::unique_ptr<TBitmap> rgb = TBitmap_Create();
    rgb->SetPixelFormat(ePixelFormat_24);
    rgb->SetWidth(2);
    rgb->SetHeight(1);
    uint8_t* row = nullptr;
    rgb->GetScanLine(0, &row, nullptr);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    std::copy(bytes, bytes + 6, row);
    EXPECT_EQ(PixelsOf(*CBitmap32::ConstructFromAnyBitmap(rgb.get(), false, false)), (Words{0xFF030201, 0xFF060504}));
    EXPECT_FALSE(CBitmap32::ConstructFromBitmap32(rgb.get(), false, false)->IsValid());

    // A 32-bit bitmap: its alpha is kept or dropped.
    std::unique_ptr<TBitmap> rgba = ImageOf(1, 1, {0x40302010})->ToTBitmap();
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(PixelsOf(*CBitmap32::ConstructFromBitmap(rgba.get(), false, false, true)), Words{0x40302010});
    EXPECT_EQ(PixelsOf(*CBitmap32::ConstructFromBitmap(rgba.get(), false, false, false)), Words{0xFF302010});

    std::unique_ptr<TBitmap> grey = TBitmap_Create();
    grey->SetPixelFormat(ePixelFormat_8);
    EXPECT_FALSE(CBitmap32::ConstructFromAnyBitmap(grey.get(), false, false)->IsValid());
    EXPECT_FALSE(CBitmap32::ConstructFromAnyBitmap(nullptr, false, false)->IsValid());
}

TEST(CBitmap32, ToTBitmapWritesTheWordsBytes)
{
    std::unique_ptr<CBitmap32> image = ImageOf(2, 1, {0x44332211, 0x88776655});
    std::unique_ptr<TBitmap> bitmap = image->ToTBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetPixelFormat(), ePixelFormat_32);
    EXPECT_EQ(bitmap->GetWidth(), 2);
    uint8_t* row = nullptr;
    bitmap->GetScanLine(0, &row, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    CBitmap32 invalid;
    EXPECT_EQ(invalid.ToTBitmap(), nullptr);
}

TEST(CBitmap32, OperationsOnInvalidImagesDoNothing)
{
    CBitmap32 image;
    image.RemoveBack();
    image.BleedEdges();
    image.Smooth();
    image.Resize(2, 2);
    image.SetAlphaFromBitmap(CBitmap32::ConstructFilled(1, 1, 0).get());
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetWidth(), 0);
}

} // namespace

} // namespace bitmap32_test
