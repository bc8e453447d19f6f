// Image files whose few bytes declare more than the runner can hold, loaded
// by game code: sprite_add and background_add judge an image by its header,
// counting every copy the load keeps at once, and refuse it before anything
// is decoded; frame counts past a strip's width still give frames of one
// column at least.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/graphics/image_decode.h"
#include "tests/builtins/general/resource_fixture.h"
#include "tests/builtins/general/sprite_builtins_fixture.h"
#include "tests/graphics/image_samples.h"
#include "tests/support/heap_peak.h"
#include "tests/support/storage_sandbox.h"

namespace resource_image_limits_test {

namespace {

using namespace general;
using gamedata::GameDataBuilder;
using image_samples::Bytes;

constexpr uint64_t kLowCap = uint64_t{1} << 22;  // 4 MB

// A GIF whose screen (the decoded canvas) is w x h, holding one pixel.
Bytes ScreenGif(int w, int h)
{
    image_samples::GifSpec spec;
    spec.screenWidth = w;
    spec.screenHeight = h;
    spec.globalColours = {{200, 10, 10}, {0, 0, 0}};
    spec.indices = {0};
    return image_samples::EncodeGif(spec);
}

// A progressive greyscale JPEG of 16 x 16 whose frame header declares w x h.
Bytes DeclaredJpeg(int w, int h)
{
    return image_samples::DeclareJpegSize(image_samples::EncodeJpeg(16, 16, 1, Bytes(256, 90), 75, true), w, h);
}

// A PNG of one pixel whose image header declares w x h.
Bytes DeclaredPng(uint32_t w, uint32_t h)
{
    Bytes png = image_samples::RgbPng(1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (24 - 8 * i));
        png[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    return png;
}

void InBundle(const StorageSandbox& box, const std::string& name, const Bytes& bytes)
{
    StorageSandbox::Write(box.Bundle() + "/" + name, std::string(bytes.begin(), bytes.end()));
}

std::string AddSprite(const char* name, int32_t frames = 1)
{
    return Call("sprite_add", {Str(name), Int32(frames), Int32(0), Int32(0), Int32(0), Int32(0)});
}

using ImageLimits = SpriteBuiltinsTest;

TEST_F(ImageLimits, SpritesAreRefusedWhenTheCopiesOfTheirImageWouldPassTheCap)
{
    StorageSandbox box;
    // Under a cap of 4 MB: 800 x 800 (2.5 MB) fits a single copy but not the
    // copies a load holds at once; 400 x 400 fits them all.
    InBundle(box, "wide.gif", ScreenGif(800, 800));
    InBundle(box, "fits.gif", ScreenGif(400, 400));
    // 4000 x 4000 declared: a progressive image's buffer alone would take
    // 32 MB before its first line.
    InBundle(box, "declared.jpg", DeclaredJpeg(4000, 4000));
    Load(GameDataBuilder{}, {AddSprite("missing.png"), AddSprite("wide.gif"), AddSprite("fits.gif"),
                             Call("sprite_get_width", {Int32(0)}), AddSprite("declared.jpg")});
    g_ImageDecode.maxPixelBytes = kLowCap;
    ASSERT_EQ(Run(0), "-1");
    EXPECT_EQ(Run(1), "-1");
    EXPECT_EQ(Run(2), "0");
    EXPECT_EQ(Run(3), "400");
    HeapPeak peak;
    EXPECT_EQ(Run(4), "-1");
    EXPECT_LT(peak.Bytes(), static_cast<int64_t>(kLowCap));
}

// A 41-byte GIF of 23,000 x 23,000 fits the 2^31-byte cap once but would
// take five copies; a 334-byte progressive JPEG and a PNG declaring sizes of
// gigabytes: each is refused from its header, quickly and without holding
// more than a few megabytes.
TEST_F(ImageLimits, FilesDeclaringGigabytesAreRefusedBeforeAnyLargeAllocation)
{
    StorageSandbox box;
    InBundle(box, "huge.gif", ScreenGif(23000, 23000));
    InBundle(box, "huge.jpg", DeclaredJpeg(30000, 30000));
    InBundle(box, "huge.png", DeclaredPng(23000, 23000));
    InBundle(box, "wide.png", DeclaredPng(0x7FFFFFFF, 1));
    const std::vector<std::string> steps = {AddSprite("missing.png"), AddSprite("huge.gif"), AddSprite("huge.jpg"),
                                            AddSprite("huge.png"), AddSprite("wide.png", 0x7FFFFFFF)};
    Load(GameDataBuilder{}, steps);
    ASSERT_EQ(Run(0), "-1");
    for (size_t i = 1; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        HeapPeak peak;
        EXPECT_EQ(Run(i), "-1");
        EXPECT_LT(peak.Bytes(), static_cast<int64_t>(kLowCap));
    }
}

// A GIF's canvas is its screen whatever its data holds: a 35-byte file of
// 8192 x 8192 would decode to a quarter of a gigabyte and make a sprite of
// more. The canvas may have a few thousand pixels per byte of the file (a
// million at least), so it is refused, while the same pixel on a screen of
// 1024 x 1024 still loads.
TEST_F(ImageLimits, AGifScreenIsBoundByTheSizeOfItsFile)
{
    StorageSandbox box;
    const Bytes large = ScreenGif(8192, 8192);
    ASSERT_LE(large.size(), 64u);
    InBundle(box, "large.gif", large);
    InBundle(box, "screen.gif", ScreenGif(1024, 1024));
    Load(GameDataBuilder{}, {AddSprite("large.gif"), AddSprite("screen.gif"), Call("sprite_get_width", {Int32(0)})});
    HeapPeak peak;
    EXPECT_EQ(Run(0), "-1");
    EXPECT_LT(peak.Bytes(), static_cast<int64_t>(kLowCap));
    EXPECT_EQ(Run(1), "0");
    EXPECT_EQ(Run(2), "1024");
}

// A frame count past the strip's width is taken as the width, as one below
// 1 is taken as 1: every frame keeps one column, and no array of frames is
// asked for that no memory holds.
TEST_F(ImageLimits, FrameCountsPastTheWidthGiveOneColumnFrames)
{
    StorageSandbox box;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4 * 2; ++i) pixels.insert(pixels.end(), {uint8_t(i * 30), 0, 0, 255});
    image_samples::PngSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.colourType = PNG_COLOR_TYPE_RGBA;
    spec.pixels = pixels;
    InBundle(box, "strip.png", image_samples::EncodePng(spec));
    struct Case {
        int32_t frames;
        const char* number;
        const char* width;
    };
    // The sound count first: a count that passes today makes the later
    // cases ask for its frames.
    for (const Case& c : {Case{3, "3", "1"}, Case{6, "4", "1"}, Case{0x7FFFFFFF, "4", "1"}}) {
        SCOPED_TRACE(c.frames);
        Load(GameDataBuilder{}, {AddSprite("strip.png", c.frames), Call("sprite_get_number", {Int32(0)}),
                                 Call("sprite_get_width", {Int32(0)}), Call("sprite_get_height", {Int32(0)})});
        ASSERT_EQ(Run(0), "0");
        ASSERT_EQ(Run(1), c.number);
        EXPECT_EQ(Run(2), c.width);
        EXPECT_EQ(Run(3), "2");
    }
}

using BackgroundLimits = ResourceBuiltinsTest;

// A background whose image's copies would pass the cap is made empty, as
// one whose file cannot be decoded, with the decoder's failure line.
TEST_F(BackgroundLimits, ImagesWhoseCopiesWouldPassTheCapLeaveTheBackgroundEmpty)
{
    StorageSandbox box;
    InBundle(box, "wide.gif", ScreenGif(800, 800));
    InBundle(box, "fits.gif", ScreenGif(400, 400));
    InBundle(box, "huge.gif", ScreenGif(23000, 23000));
    InBundle(box, "huge.jpg", DeclaredJpeg(30000, 30000));
    const auto add = [](const char* name) { return Call("background_add", {Str(name), Bool(false), Bool(false)}); };
    g_ImageDecode.maxPixelBytes = kLowCap;
    // Fatal: the files below would be decoded whole if these were.
    ASSERT_EQ(Sequence("", {add("wide.gif"), Call("background_get_width", {Int32(0)}), add("fits.gif"),
                            Call("background_get_width", {Int32(1)})}),
              (std::vector<std::string>{"0", "0", "1", "400"}));
    EXPECT_EQ(Occurrences("Failed to decode background data in wide.gif\n"), 1u) << console.Text();
    g_ImageDecode.Reset();
    HeapPeak peak;
    EXPECT_EQ(Sequence("", {add("huge.gif"), Call("background_get_width", {Int32(0)}), add("huge.jpg"),
                            Call("background_get_height", {Int32(1)})}),
              (std::vector<std::string>{"0", "0", "1", "0"}));
    // The game's own load is counted too.
    EXPECT_LT(peak.Bytes(), int64_t{64} << 20);
    EXPECT_EQ(Occurrences("Failed to decode background data in huge.gif\n"), 1u) << console.Text();
    EXPECT_EQ(Occurrences("Failed to decode background data in huge.jpg\n"), 1u) << console.Text();
}

} // namespace

} // namespace resource_image_limits_test
