// The textures of the vector sprites' fills: gradient strips and rings, and
// bitmap fills decoded by their type, with data too short for its size
// making nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/textures.h"
#include "runner/assets/sprite.h"
#include "tests/support/storage_sandbox.h"

namespace sprite_fills_test {

namespace {

// The w x h image at the top left of the texture's pixels, as words (red in
// the low byte); the texture may be larger.
std::vector<uint32_t> Pixels(int32_t id, int32_t w, int32_t h)
{
    const GR_Texture* t = Texture_Get(id);
    if (t == nullptr || t->width < w || t->height < h) return {};
    std::vector<uint32_t> words(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(words.data() + static_cast<size_t>(y) * w, t->pixels.data() + static_cast<size_t>(y) * t->width * 4,
                    static_cast<size_t>(w) * 4);
    return words;
}

TEST(GradientTexture, LinearStripAndRadialRings)
{
    GradientStop stops[] = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    GradientFill linear;
    linear.stopCount = 2;
    linear.stops = stops;
    Gradient_CreateTexture(&linear);
    ASSERT_TRUE(Texture_Valid(linear.textureId));
    EXPECT_EQ(linear.texture, Texture_Get(linear.textureId));
    EXPECT_EQ(linear.texture->width, 256);
    EXPECT_EQ(linear.texture->height, 1);
    const std::vector<uint32_t> strip = Pixels(linear.textureId, 256, 1);
    for (int32_t i : {0, 1, 128, 254, 255}) EXPECT_EQ(strip[size_t(i)], Gradient_ColourAt(&linear, i)) << i;

    GradientFill radial = linear;
    radial.kind = 1;
    radial.textureId = -1;
    radial.texture = nullptr;
    Gradient_CreateTexture(&radial);
    ASSERT_TRUE(Texture_Valid(radial.textureId));
    EXPECT_EQ(radial.texture->width, 64);
    EXPECT_EQ(radial.texture->height, 64);
    const std::vector<uint32_t> rings = Pixels(radial.textureId, 64, 64);
    // The centre (31, 31) takes ratio 0; (62, 31) lies 31 away: ratio 255;
    // (40, 31): trunc(9 / 31 x 255) = 74; corners lie past the last stop.
    EXPECT_EQ(rings[31 * 64 + 31], Gradient_ColourAt(&radial, 0));
    EXPECT_EQ(rings[31 * 64 + 62], Gradient_ColourAt(&radial, 255));
    EXPECT_EQ(rings[31 * 64 + 40], Gradient_ColourAt(&radial, 74));
    EXPECT_EQ(rings[0], 0xFFFFFFFFu);

    GradientFill other = linear;
    other.kind = 2;
    other.textureId = -1;
    other.texture = nullptr;
    Gradient_CreateTexture(&other);
    EXPECT_EQ(other.textureId, -1);
    EXPECT_EQ(other.texture, nullptr);
}

TEST(BitmapFillTexture, TypesDecodeOrCopyAndShortDataMakesNothing)
{
    // Type 6: 32-bit pixels as they are.
    const std::vector<uint32_t> words = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u, 1u, 2u};
    BitmapFill copied;
    BitmapFill_CreateTexture(&copied, 6, 3, 2, reinterpret_cast<const uint8_t*>(words.data()), 24, nullptr, 0,
                             nullptr, 0, nullptr, 0);
    ASSERT_TRUE(Texture_Valid(copied.textureId));
    EXPECT_EQ(copied.width, 3);
    EXPECT_EQ(copied.height, 2);
    EXPECT_EQ(Pixels(copied.textureId, 3, 2), words);

    // Types 5 and 8: index bytes, rows padded to 4 bytes; an index past the
    // palette is transparent black.
    const uint32_t palette[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    const uint8_t indices[] = {0, 1, 2, 0xEE, 2, 9, 0, 0xEE};
    for (int32_t type : {5, 8}) {
        BitmapFill paletted;
        BitmapFill_CreateTexture(&paletted, type, 3, 2, indices, sizeof indices, nullptr, 0, palette, 3, nullptr, 0);
        ASSERT_TRUE(Texture_Valid(paletted.textureId)) << type;
        EXPECT_EQ(Pixels(paletted.textureId, 3, 2),
                  (std::vector<uint32_t>{palette[0], palette[1], palette[2], palette[2], 0u, palette[0]}));
    }

    // Type 4: a GIF, whose decoded size replaces the one given.
    const uint8_t gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                           0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    BitmapFill decoded;
    BitmapFill_CreateTexture(&decoded, 4, 50, 50, gif, sizeof gif, nullptr, 0, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(Texture_Valid(decoded.textureId));
    EXPECT_EQ(decoded.width, 1);
    EXPECT_EQ(decoded.height, 1);

    // Type 3: a PNG.
    {
        StorageSandbox box;
        const uint32_t two[] = {0x80402010u, 0xFF000000u};
        ASSERT_TRUE(write_png_file("f.png", reinterpret_cast<const uint8_t*>(two), 2, 1));
        const std::string png = StorageSandbox::Read(box.Save() + "/f.png");
        BitmapFill fromPng;
        BitmapFill_CreateTexture(&fromPng, 3, 0, 0, reinterpret_cast<const uint8_t*>(png.data()),
                                 static_cast<int32_t>(png.size()), nullptr, 0, nullptr, 0, nullptr, 0);
        ASSERT_TRUE(Texture_Valid(fromPng.textureId));
        EXPECT_EQ(Pixels(fromPng.textureId, 2, 1), (std::vector<uint32_t>{two[0], two[1]}));
    }

    // Nothing: types above 9, too few bytes for the size, an undecodable
    // image, no palette data.
    struct Case {
        int32_t type, width, height, length;
    };
    for (const Case& c : {Case{10, 3, 2, 24}, Case{6, 3, 2, 23}, Case{9, -3, 2, 24}, Case{5, 3, 2, 7},
                          Case{3, 3, 2, 24}, Case{4, 3, 2, 24}}) {
        BitmapFill none;
        BitmapFill_CreateTexture(&none, c.type, c.width, c.height, reinterpret_cast<const uint8_t*>(words.data()),
                                 c.length, nullptr, 0, palette, 3, nullptr, 0);
        EXPECT_EQ(none.textureId, -1) << c.type << " " << c.length;
        EXPECT_EQ(none.width, 0);
    }
}

} // namespace

} // namespace sprite_fills_test
