/*
 * Runs the PNG, JPEG and GIF decoders on images encoded in memory and compares the RGBA bytes,
 * sizes and console messages they give. The helpers copy a decoder's pixels into a Decoded and
 * release the decoder's own buffer at once, so most tests need not care about ownership. Damaged
 * inputs are made by cutting or patching a good file at known header offsets. The tests share
 * g_ImageDecode: its scale and pixel limit are set before a decode and steer the ones that follow,
 * until they are set again or Reset is called.
 */
#include "runner/graphics/image_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "tests/graphics/image_samples.h"
#include "tests/support/console_capture.h"
#include "tests/support/heap_peak.h"

namespace image_decode_test {

namespace {

using image_samples::Bytes;
using image_samples::EncodeGif;
using image_samples::EncodeJpeg;
using image_samples::EncodePng;
using image_samples::GifSpec;
using image_samples::PngSpec;
using image_samples::RgbPng;

// Holds a copy of one decode's result that outlives the decoder's buffer.
struct Decoded {
    // Four bytes a pixel, rows from the top; stays empty when the decode fails.
    std::vector<uint8_t> pixels;
    // Starts at -2 so that the -1 the PNG decoder stores on failure can be told from a size that
    // was not written.
    int32_t width = -2, height = -2;
    bool ok = false;
};

// The byte count comes from the size the decoder reports, so a reduced image is copied at its
// reduced size. The copy has to come before PNG_FreeDecoder, which gives up the buffer.
Decoded DecodePng(const Bytes& data, bool reduce = false)
{
    Decoded d;
    const uint8_t* p = PNG_Decode(data.data(), static_cast<int32_t>(data.size()), &d.width, &d.height, reduce);
    d.ok = p != nullptr;
    if (p != nullptr) d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height * 4);
    PNG_FreeDecoder(p);
    return d;
}

// Takes JPEG_Decode or GIF_Decode, which share a signature. Their result belongs to the caller and
// goes back through MemoryManager::Free, whereas a PNG goes back through PNG_FreeDecoder.
Decoded DecodeWith(uint8_t* (*decode)(const void*, int32_t, int32_t*, int32_t*), const Bytes& data)
{
    Decoded d;
    uint8_t* p = decode(data.data(), static_cast<int32_t>(data.size()), &d.width, &d.height);
    d.ok = p != nullptr;
    if (p != nullptr) d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height * 4);
    MemoryManager::Free(p);
    return d;
}

// Finds the pixel at (y * width + x) * 4: in an image 3 wide, (1, 1) starts at byte 16. There is
// no bounds check, so the decode must have succeeded and the point must lie inside the image.
std::vector<uint8_t> Pixel(const Decoded& d, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * d.width + x) * 4;
    return std::vector<uint8_t>(d.pixels.begin() + static_cast<long>(at), d.pixels.begin() + static_cast<long>(at) + 4);
}

using Rgba = std::vector<uint8_t>;

TEST(PngDecode, RgbImagesGetOpaqueAlpha)
{
    const Decoded d = DecodePng(RgbPng(3, 2));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(d, x, y), (Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y), 255}));
}

TEST(PngDecode, EveryColourTypeBecomesRgba)
{
    // Each case is an image 2 pixels wide and 1 high; first and second are its expected left and
    // right pixels.
    struct Case {
        const char* what;
        PngSpec spec;
        Rgba first, second;
    };
    PngSpec palette;
    palette.width = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    palette.transparency = {0};  // entry 0 transparent, entry 1 opaque
    palette.pixels = {0, 1};
    PngSpec paletteOpaque = palette;
    paletteOpaque.transparency.clear();
    PngSpec grey;
    grey.width = 2;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.pixels = {7, 200};
    PngSpec greyAlpha;
    greyAlpha.width = 2;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Pairs of grey and alpha: 7 with alpha 9 becomes (7, 7, 7, 9).
    greyAlpha.pixels = {7, 9, 200, 100};
    PngSpec rgba;
    rgba.width = 2;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    PngSpec deep;  // 16 bits a channel: the high bytes are kept
    deep.width = 2;
    deep.bitDepth = 16;
    // Samples are big-endian. The low byte 0x99 tells cutting off from rounding: 0x1299 rounded to
    // 8 bits would be 0x13, but 0x12 is expected.
    deep.pixels = {0x12, 0x99, 0x34, 0x99, 0x56, 0x99, 0xAB, 0, 0xCD, 0, 0xEF, 0};
    PngSpec deepKeyed = deep;  // with a colour key, which becomes alpha
    deepKeyed.greyKey = true;
    // The key equals the first pixel in all 16 bits of each channel, so that pixel gets alpha 0
    // and the second keeps 255.
    deepKeyed.key.red = 0x1299;
    deepKeyed.key.green = 0x3499;
    deepKeyed.key.blue = 0x5699;
    PngSpec lowGrey;  // 2 bits: 0..3 scale to 0, 85, 170, 255
    lowGrey.width = 2;
    lowGrey.colourType = PNG_COLOR_TYPE_GRAY;
    lowGrey.bitDepth = 2;
    // The first pixel is 1, giving 85, and the second is 3, giving 255.
    lowGrey.pixels = {0x70};  // 01 11 in the top bits
    PngSpec lowGreyKeyed = lowGrey;
    lowGreyKeyed.greyKey = true;
    // The key is in the file's own 2-bit range: 3 matches the pixel that comes out as 255, so only
    // the second pixel turns transparent.
    lowGreyKeyed.key.gray = 3;
    PngSpec palette1 = palette;  // 1 bit a pixel: indices 0 and 1
    palette1.bitDepth = 1;
    // The top two bits are 0 and 1, the same indices as the 8-bit palette case, and the alpha of
    // entry 0 is inherited from it.
    palette1.pixels = {0x40};
    PngSpec interlaced = rgba;
    // Adam7 stores the left pixel in pass 1 and the right one in pass 6, so the decoder has to
    // merge passes even for this tiny image.
    interlaced.interlace = true;
    const Case cases[] = {
        {"1-bit palette", palette1, {10, 20, 30, 0}, {40, 50, 60, 255}},
        {"interlaced rgba", interlaced, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {"palette with transparency", palette, {10, 20, 30, 0}, {40, 50, 60, 255}},
        {"palette without transparency", paletteOpaque, {10, 20, 30, 255}, {40, 50, 60, 255}},
        {"grey", grey, {7, 7, 7, 255}, {200, 200, 200, 255}},
        {"grey with alpha", greyAlpha, {7, 7, 7, 9}, {200, 200, 200, 100}},
        {"rgba", rgba, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {"16-bit rgb", deep, {0x12, 0x34, 0x56, 255}, {0xAB, 0xCD, 0xEF, 255}},
        {"16-bit rgb with a key", deepKeyed, {0x12, 0x34, 0x56, 0}, {0xAB, 0xCD, 0xEF, 255}},
        {"2-bit grey", lowGrey, {85, 85, 85, 255}, {255, 255, 255, 255}},
        {"2-bit grey with a key", lowGreyKeyed, {85, 85, 85, 255}, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodePng(EncodePng(c.spec));
        // Stops the test on a failed decode, since Pixel would then read from an empty vector.
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(Pixel(d, 0, 0), c.first) << c.what;
        EXPECT_EQ(Pixel(d, 1, 0), c.second) << c.what;
    }
}

TEST(PngDecode, ReductionFollowsTheTextureGlobalScale)
{
    // A scale of 4 means two halvings, so 16 x 8 becomes 4 x 2.
    g_ImageDecode.textureGlobalScale = 4;
    const Decoded reduced = DecodePng(RgbPng(16, 8), true);
    ASSERT_TRUE(reduced.ok);
    EXPECT_EQ(reduced.width, 4);
    EXPECT_EQ(reduced.height, 2);
    // Two halvings of 2 x 2 averages (each sum shifted right by 2): the
    // first pass gives (0, 0, 1), (2, 0, 3), (0, 2, 3) and (2, 2, 5) at the
    // top left, which the second averages.
    EXPECT_EQ(Pixel(reduced, 0, 0), (Rgba{1, 1, 3, 255}));

    // An image one pixel high keeps its full size, width included, although the scale is still 4.
    const Decoded flat = DecodePng(RgbPng(16, 1), true);
    EXPECT_EQ(flat.width, 16);
    EXPECT_EQ(flat.height, 1);
    // Without the reduce argument the scale has no effect.
    const Decoded whole = DecodePng(RgbPng(16, 8), false);
    EXPECT_EQ(whole.width, 16);

    g_ImageDecode.textureGlobalScale = 2;
    int32_t w = 0, h = 0;
    const Bytes odd = RgbPng(101, 50);
    // PNG_GetSize takes no reduce argument but reports the reduced size, rounded down: 101 x 50 at
    // scale 2 gives 50 x 25. It has to agree with what a reducing decode of the same data returns
    // below.
    EXPECT_TRUE(PNG_GetSize(odd.data(), static_cast<int32_t>(odd.size()), &w, &h));
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 25);
    const Decoded halved = DecodePng(odd, true);
    EXPECT_EQ(halved.width, 50);
    EXPECT_EQ(halved.height, 25);
}

TEST(PngDecode, WrongSignatureAndDamagedDataFail)
{
    Bytes notPng = RgbPng(2, 2);
    // A PNG starts with 0x89, so this one byte is enough to spoil the signature.
    notPng[0] = 0x88;
    {
        ConsoleCapture console;
        const Decoded d = DecodePng(notPng);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.width, -1);
        EXPECT_EQ(d.height, -1);
        // A wrong signature prints its own line before the general one; the damaged files below
        // are only checked for the general line.
        EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Not a PNG\n", "ReadPNG :: a PNG error occured\n"}));
    }
    const Bytes good = RgbPng(8, 8);
    std::vector<Bytes> damaged;
    // The cuts fall before the data, inside the signature, right after it, inside the header chunk
    // and inside the chunk after it. The last drops the 12-byte end chunk and one more byte, so
    // the checksum of the chunk before it is incomplete.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{8}, size_t{20}, size_t{40}, good.size() - 13})
        damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    Bytes badCrc = good;
    // The header chunk's checksum fills bytes 29 to 32, so the size fields stay intact and only
    // the check fails.
    badCrc[30] ^= 0x55;  // inside the header chunk
    damaged.push_back(badCrc);
    Bytes hugeSize = good;
    hugeSize[16] = 0x7F;  // width of 2^30 and more, with its CRC now wrong
    damaged.push_back(hugeSize);
    for (const Bytes& data : damaged) {
        ConsoleCapture console;
        const Decoded d = DecodePng(data);
        EXPECT_FALSE(d.ok) << data.size();
        EXPECT_EQ(d.width, -1);
        EXPECT_EQ(console.Text().find("ReadPNG :: a PNG error occured\n") != std::string::npos, true);
        int32_t w = 0, h = 0;
        // The signature takes 8 bytes and the header chunk 25, so below 33 bytes the header is
        // incomplete and the size query has to fail as well.
        if (data.size() < 33) {
            EXPECT_FALSE(PNG_GetSize(data.data(), static_cast<int32_t>(data.size()), &w, &h));
        }
    }
    // The end chunk is not read: a file cut right after its image decodes.
    EXPECT_TRUE(DecodePng(Bytes(good.begin(), good.end() - 12)).ok);
    int32_t w = 0, h = 0;
    EXPECT_FALSE(PNG_GetSize(nullptr, 0, &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

// Two decoded PNGs are held at the same time, so the decoder may not reuse one buffer. The counts
// of heldImages assume that earlier decodes have been released, as DecodePng does.
TEST(PngDecode, EachDecodeKeepsItsOwnImage)
{
    const Bytes small = RgbPng(2, 1);
    const Bytes large = RgbPng(4, 3);
    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const uint8_t* first = PNG_Decode(small.data(), static_cast<int32_t>(small.size()), &w1, &h1, false);
    const uint8_t* second = PNG_Decode(large.data(), static_cast<int32_t>(large.size()), &w2, &h2, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(w1, 2);
    EXPECT_EQ(w2, 4);
    EXPECT_EQ(h2, 3);
    // A size query reads its own data and leaves the held images alone.
    int32_t w = 0, h = 0;
    EXPECT_TRUE(PNG_GetSize(small.data(), static_cast<int32_t>(small.size()), &w, &h));
    EXPECT_EQ(w, 2);
    // Still 2: the size query did not add an image of its own.
    EXPECT_EQ(g_ImageDecode.heldImages.size(), 2u);
    PNG_FreeDecoder(first);
    EXPECT_EQ(g_ImageDecode.heldImages.size(), 1u);
    // A row of the large image is 4 * 4 bytes, so this is the green byte of the first pixel in row
    // 1, which RgbPng sets to y.
    EXPECT_EQ(second[4 * 4 + 1], 1);  // pixel (0, 1) of the large image is intact
    // Without an argument the call releases the image that is still held.
    PNG_FreeDecoder();
    EXPECT_TRUE(g_ImageDecode.heldImages.empty());
    PNG_FreeDecoder();  // none held: nothing
}

TEST(ImageBoxDownscale, AveragesTwoByTwoBlocksInPlace)
{
    // 4 x 2 to 2 x 1, in place.
    std::vector<uint8_t> pixels = {0, 0, 0, 0, 4, 4, 4, 4, 10, 0, 0, 0, 20, 0, 0, 0,  //
                                   1, 1, 1, 1, 7, 7, 7, 7, 30, 0, 0, 0, 43, 0, 0, 0};
    // The target's size and buffer come first, then the source's. The left block gives (0 + 4 + 1
    // + 7) >> 2 = 3, and the red of the right one (10 + 20 + 30 + 43) >> 2 = 25, with the
    // remainder dropped. Only the first 8 bytes are the result; the rest of the buffer is not
    // checked.
    Image_BoxDownscale(2, 1, pixels.data(), 4, 2, pixels.data());
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8), (std::vector<uint8_t>{3, 3, 3, 3, 25, 0, 0, 0}));
}

TEST(JpegDecode, GreyAndColourImages)
{
    // JPEG subtracts 128 from each sample before its transform, so a flat 128 leaves only zero
    // coefficients and can be compared exactly.
    const Decoded grey = DecodeWith(JPEG_Decode, EncodeJpeg(8, 8, 1, Bytes(64, 128)));
    ASSERT_TRUE(grey.ok);
    EXPECT_EQ(grey.width, 8);
    EXPECT_EQ(grey.height, 8);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Pixel(grey, i % 8, i / 8), (Rgba{128, 128, 128, 255}));

    Bytes red;
    for (int i = 0; i < 16 * 8; ++i) red.insert(red.end(), {255, 0, 0});
    const Decoded colour = DecodeWith(JPEG_Decode, EncodeJpeg(16, 8, 3, red));
    ASSERT_TRUE(colour.ok);
    const Rgba p = Pixel(colour, 5, 5);
    // Colour conversion and quantisation round, so the colours get a margin of 5. Alpha is not
    // stored in the file and has to be exactly 255.
    EXPECT_GE(p[0], 250);
    EXPECT_LE(p[1], 5);
    EXPECT_LE(p[2], 5);
    EXPECT_EQ(p[3], 255);
}

// libjpeg's default error handler exits the process, so the decoder has to turn each error into a
// null result and a message for this loop to reach its end.
TEST(JpegDecode, DamagedImagesFailWithoutEndingTheProcess)
{
    const Bytes good = EncodeJpeg(16, 16, 1, Bytes(256, 90), 75);
    std::vector<Bytes> damaged;
    // The first 20 bytes are the start marker and the JFIF segment, so that cut has no frame
    // header. The last cut removes just the end marker, and that alone must fail, unlike a PNG
    // without its end chunk.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{20}, good.size() / 2, good.size() - 2})
        damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    // The length counts its own two bytes, so no room is left for the frame's size fields.
    damaged.push_back(Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02});  // a frame header of length 2
    damaged.push_back(Bytes(100, 0xFF));
    for (const Bytes& data : damaged) {
        ConsoleCapture console;
        const Decoded d = DecodeWith(JPEG_Decode, data);
        EXPECT_FALSE(d.ok) << data.size();
        EXPECT_NE(console.Text().find("JPEG_Decode :: "), std::string::npos) << data.size();
    }
    EXPECT_EQ(JPEG_Decode(nullptr, 0, nullptr, nullptr), nullptr);
}

// A 2 x 2 image with red and green above blue and green. Index 1 is used twice, so a transparency
// test can check two pixels, and the table has four entries because GIF tables hold a power of
// two.
GifSpec FourColourGif()
{
    GifSpec spec;
    spec.screenWidth = spec.width = 2;
    spec.screenHeight = spec.height = 2;
    spec.globalColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    spec.indices = {0, 1, 2, 1};
    return spec;
}

TEST(GifDecode, TransparentIndexFollowsTheControlBlock)
{
    GifSpec spec = FourColourGif();
    spec.control = true;
    // The control block already names index 1, but with the flag clear the green pixels have to
    // stay opaque.
    spec.controlFlags = 0;  // bit 0 clear: no transparency
    spec.controlIndex = 1;
    const Decoded opaque = DecodeWith(GIF_Decode, EncodeGif(spec));
    ASSERT_TRUE(opaque.ok);
    EXPECT_EQ(opaque.width, 2);
    EXPECT_EQ(Pixel(opaque, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(opaque, 1, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(opaque, 1, 1), (Rgba{0, 255, 0, 255}));

    // With bit 0 set both green pixels get alpha 0 and keep their colour bytes.
    spec.controlFlags = 1;
    const Decoded keyed = DecodeWith(GIF_Decode, EncodeGif(spec));
    ASSERT_TRUE(keyed.ok);
    EXPECT_EQ(Pixel(keyed, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(keyed, 1, 0), (Rgba{0, 255, 0, 0}));
    EXPECT_EQ(Pixel(keyed, 0, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(keyed, 1, 1), (Rgba{0, 255, 0, 0}));
}

TEST(GifDecode, SmallerImagesLocalTablesAndInterlacing)
{
    // A 1 x 2 image at (2, 1) on a 4 x 3 screen, with a local table.
    GifSpec placed;
    placed.screenWidth = 4;
    placed.screenHeight = 3;
    placed.left = 2;
    placed.top = 1;
    placed.width = 1;
    placed.height = 2;
    placed.globalColours = {{1, 1, 1}, {2, 2, 2}};
    // The local table wins over the global one: index 1 gives (80, 90, 100), not (2, 2, 2).
    placed.localColours = {{50, 60, 70}, {80, 90, 100}};
    placed.indices = {1, 0};
    const Decoded d = DecodeWith(GIF_Decode, EncodeGif(placed));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.height, 3);
    EXPECT_EQ(Pixel(d, 2, 1), (Rgba{80, 90, 100, 255}));
    EXPECT_EQ(Pixel(d, 2, 2), (Rgba{50, 60, 70, 255}));
    // The ten pixels outside the placed image have to be fully zero and not take a colour from the
    // global table.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            if (x != 2 || y == 0) {
                EXPECT_EQ(Pixel(d, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
            }

    // No table at all: every pixel is transparent.
    // (the encoder insists on one: the global table is cut out afterwards).
    Bytes bare = EncodeGif(FourColourGif());
    // Byte 10 holds the screen flags, and its top bit announces a global table. The bit and the
    // table must go together, or the decoder would read image data as colours. The table starts at
    // 13, after the 6-byte signature and the 7-byte screen block, and has 4 entries of 3 bytes.
    bare[10] &= 0x7F;
    bare.erase(bare.begin() + 13, bare.begin() + 13 + 4 * 3);
    const Decoded none = DecodeWith(GIF_Decode, bare);
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.pixels, std::vector<uint8_t>(16, 0));

    // Interlaced rows land where they belong.
    GifSpec interlaced;
    interlaced.screenWidth = interlaced.width = 1;
    interlaced.screenHeight = interlaced.height = 5;
    // The file stores the five rows in the order 0, 4, 2, 1, 3. Each row's red is ten times its
    // number, so a decoder that ignored the flag would show 40 in row 1.
    interlaced.interlace = true;
    interlaced.globalColours = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    interlaced.indices = {0, 1, 2, 3, 4};
    const Decoded rows = DecodeWith(GIF_Decode, EncodeGif(interlaced));
    ASSERT_TRUE(rows.ok);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(Pixel(rows, 0, y)[0], 10 * y) << y;
}

TEST(GifDecode, DamagedFilesFail)
{
    const Bytes good = EncodeGif(FourColourGif());
    ASSERT_TRUE(DecodeWith(GIF_Decode, good).ok);
    std::vector<Bytes> damaged;
    // The cuts fall inside the signature, right after it, one byte before the screen block ends,
    // inside the colour table and inside the image data.
    for (size_t cut : {size_t{3}, size_t{6}, size_t{12}, size_t{20}, good.size() - 4})
        damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    Bytes noImage(good.begin(), good.begin() + 13 + 12);  // header, screen, table
    noImage.push_back(0x3B);                                // the trailer at once
    damaged.push_back(noImage);
    Bytes zeroScreen = good;
    // Bytes 6 and 7 are the screen width, low byte first, so the screen becomes 0 wide.
    zeroScreen[6] = zeroScreen[7] = 0;
    damaged.push_back(zeroScreen);
    damaged.push_back(Bytes{'G', 'I', 'F', '8', '9', 'a'});
    for (const Bytes& data : damaged) EXPECT_FALSE(DecodeWith(GIF_Decode, data).ok) << data.size();
    EXPECT_EQ(GIF_Decode(nullptr, 0, nullptr, nullptr), nullptr);
}

} // namespace

namespace {

TEST(ImageDecode, ImagesLargerThanTheLimitAreRefused)
{
    const Bytes png = RgbPng(4, 4);
    const Bytes jpeg = EncodeJpeg(8, 8, 1, Bytes(64, 1));
    const Bytes gif = EncodeGif(FourColourGif());
    // The limit counts decoded bytes, not file size: the PNG needs 64 and the JPEG 256, while the
    // GIF's 16 still fit until the limit drops to 15.
    g_ImageDecode.maxPixelBytes = 63;  // below 4 x 4 x 4
    EXPECT_FALSE(DecodePng(png).ok);
    EXPECT_FALSE(DecodeWith(JPEG_Decode, jpeg).ok);
    EXPECT_TRUE(DecodeWith(GIF_Decode, gif).ok);  // 2 x 2
    g_ImageDecode.maxPixelBytes = 15;
    EXPECT_FALSE(DecodeWith(GIF_Decode, gif).ok);
    g_ImageDecode.Reset();
    EXPECT_TRUE(DecodePng(png).ok);
    // 46341 is the smallest side whose square no longer fits a signed 32-bit integer. The result 0
    // stands for a size that cannot be used, as it does for an empty side.
    EXPECT_EQ(Image_PixelBytes(46341, 46341), 0u);  // past 2^31 bytes
    EXPECT_EQ(Image_PixelBytes(0, 5), 0u);
    EXPECT_EQ(Image_PixelBytes(3, 5), 60u);
}

// A progressive JPEG is buffered whole while the library starts on it: its
// declared size is judged from the header, before any buffer is made, and
// the library's buffers may take no more than the decoded image may.
TEST(JpegDecode, DeclaredSizesAreJudgedBeforeTheLibraryBuffersTheImage)
{
    const Bytes small = EncodeJpeg(16, 16, 1, Bytes(256, 90), 75, true);
    // Shows that the file itself decodes, so the refusal below comes from the declared size alone.
    ASSERT_TRUE(DecodeWith(JPEG_Decode, small).ok);
    // 4000 x 4000 under a cap of 4 MB: 64 MB of pixels, and a buffer of
    // 32 MB that the library would fill from 16 x 16 worth of data.
    g_ImageDecode.maxPixelBytes = uint64_t{1} << 22;
    {
        // Starts measuring before the decode, so a large buffer would show even if it were freed
        // again. The copy made by DeclareJpegSize counts too, but is tiny beside the bound of 1
        // MB.
        HeapPeak peak;
        EXPECT_FALSE(DecodeWith(JPEG_Decode, image_samples::DeclareJpegSize(small, 4000, 4000)).ok);
        ASSERT_LT(peak.Bytes(), int64_t{1} << 20);
    }
    // A colour image of 480 x 480 fits the cap of 1 MB as pixels, but its
    // buffered coefficients (6 bytes a pixel) do not: the library stops
    // with its own message.
    Bytes samples;
    // As pixels the image takes 480 * 480 * 4 = 921,600 bytes, below the cap of 1,048,576; its
    // coefficients take 480 * 480 * 6 = 1,382,400, above it.
    for (int i = 0; i < 480 * 480; ++i) samples.insert(samples.end(), {uint8_t(i), uint8_t(i >> 8), 40});
    const Bytes colour = EncodeJpeg(480, 480, 3, samples, 75, true);
    g_ImageDecode.maxPixelBytes = uint64_t{1} << 20;
    {
        ConsoleCapture console;
        EXPECT_FALSE(DecodeWith(JPEG_Decode, colour).ok);
        EXPECT_NE(console.Text().find("JPEG_Decode :: "), std::string::npos) << console.Text();
    }
    g_ImageDecode.Reset();
    // The same file decodes once the limit is back, so the cap was the only reason for the failure
    // above.
    EXPECT_TRUE(DecodeWith(JPEG_Decode, colour).ok);
    // 30,000 x 30,000 in a few hundred bytes, under the full cap.
    const Bytes huge = image_samples::DeclareJpegSize(small, 30000, 30000);
    // Keeps the input itself negligible in the heap measurement that follows.
    EXPECT_LT(huge.size(), 400u);
    HeapPeak peak;
    EXPECT_FALSE(DecodeWith(JPEG_Decode, huge).ok);
    EXPECT_LT(peak.Bytes(), int64_t{1} << 20);
}

// The sizes the decoders would give, from the headers alone.
TEST(ImageDecode, HeadersTellTheSizeWithoutDecoding)
{
    const Bytes jpeg = image_samples::DeclareJpegSize(EncodeJpeg(16, 16, 1, Bytes(256, 90), 75, true), 30000, 20000);
    GifSpec screen = FourColourGif();
    // Only the screen grows and the image stays 2 x 2, so the reported size has to come from the
    // screen block.
    screen.screenWidth = 23000;
    screen.screenHeight = 300;
    const Bytes gif = EncodeGif(screen);
    const Bytes png = RgbPng(5, 3);
    using ReadSize = bool (*)(const void*, int32_t, int32_t*, int32_t*);
    struct Case {
        const char* what;
        ReadSize read;
        Bytes data;
        bool ok;
        int32_t width, height;
    };
    // The JPEG is cut after its JFIF segment, the GIF after its screen width and the PNG after its
    // width, so each lacks part of the size. The last three hand a reader another format's file.
    const Case cases[] = {
        {"jpeg", JPEG_ReadSize, jpeg, true, 30000, 20000},
        {"gif", GIF_ReadSize, gif, true, 23000, 300},
        {"png", PNG_ReadSize, png, true, 5, 3},
        {"jpeg cut before its frame", JPEG_ReadSize, Bytes(jpeg.begin(), jpeg.begin() + 20), false, 0, 0},
        {"gif cut in its screen", GIF_ReadSize, Bytes(gif.begin(), gif.begin() + 8), false, 0, 0},
        {"png cut in its header", PNG_ReadSize, Bytes(png.begin(), png.begin() + 20), false, 0, 0},
        {"png read as a jpeg", JPEG_ReadSize, png, false, 0, 0},
        {"jpeg read as a png", PNG_ReadSize, jpeg, false, 0, 0},
        {"jpeg read as a gif", GIF_ReadSize, jpeg, false, 0, 0},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        int32_t w = 0, h = 0;
        EXPECT_EQ(c.read(c.data.data(), static_cast<int32_t>(c.data.size()), &w, &h), c.ok) << c.what;
        // After a failed read the stored size is not checked.
        if (c.ok) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
        }
        // Unlike a failed decode, a failed size read has to print nothing.
        EXPECT_EQ(console.Text(), "") << c.what;
    }
}

} // namespace

} // namespace image_decode_test
