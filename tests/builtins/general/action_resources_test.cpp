// The action builtins that replace sprites, sounds and backgrounds from
// files and draw sprites and backgrounds, through game code.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "tests/builtins/general/resource_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/storage_sandbox.h"

namespace action_resources_test {

namespace {

using namespace general;

using ActionResources = ResourceBuiltinsTest;

// A two-frame sprite of 4 x 4 pixels.
const char* const kSprite = "sprite spr size 4 4 frames 2\n";

// An opaque w x h PNG image written into the save area.
void WriteImage(const char* name, int32_t w, int32_t h)
{
    // Four bytes a pixel, all 0xFF, so every channel is full and the image is opaque whatever the
    // channel order. The size is computed in size_t, so the product is not formed in int32_t.
    const std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0xFF);
    // A failed assertion in this helper leaves only the helper; the calling test still runs on and
    // then fails on its own values.
    ASSERT_TRUE(write_png_file(name, pixels.data(), w, h));
}

// Replaces one sprite, one background and one sound, then reads back both what must come from the
// file (frames, widths) and what must survive from the old resource (offset, sound kind, preload).
TEST_F(ActionResources, ReplaceTakesTheFileWithTheResourcesOwnSettings)
{
    // The sandbox has to exist before the files are written, because they go into its save area.
    StorageSandbox box;
    WriteImage("strip.png", 12, 5);
    StorageSandbox::Write(box.Save() + "/other.wav", "RIFF....WAVE");
    // Each item gives one string: the statements joined in front run for their effect, and the
    // last call supplies the value. The offset is set before the replacement, so reading it
    // afterwards shows that it was kept.
    const auto v = Sequence(kSprite, {
                                         Call("sprite_set_offset", {Int32(0), Int32(1), Int32(2)}) +
                                             Do("action_replace_sprite", {Int32(0), Str("strip.png"), Int32(3)}) +
                                             Call("sprite_get_number", {Int32(0)}),
                                         Call("sprite_get_width", {Int32(0)}),
                                         Call("sprite_get_xoffset", {Int32(0)}),
                                         Call("background_create_colour", {Int32(2), Int32(2), Int32(0xFF)}) +
                                             Do("action_replace_background", {Int32(0), Str("strip.png")}) +
                                             Call("background_get_width", {Int32(0)}),
                                         Call("sound_add", {Str("other.wav"), Int32(2), Bool(false)}) +
                                             Do("action_replace_sound", {Int32(0), Str("other.wav")}) +
                                             Call("sound_get_kind", {Int32(0)}),
                                         Call("sound_get_preload", {Int32(0)}),
                                     });
    // In order: 3 frames; 12 / 3 = 4 pixels a frame; x offset 1 as set; background width 12
    // instead of its original 2; kind 2 and preload 0 as given to sound_add.
    EXPECT_EQ(v, (std::vector<std::string>{"3", "4", "1", "12", "2", "0"}));
    EXPECT_EQ(Occurrences("Trying to replace non-existing resource."), 0u) << console.Text();
    EXPECT_EQ(Occurrences("File does not exist."), 0u) << console.Text();
}

// Pins the order of the two checks: when both the resource and the file are missing, only the
// resource is reported.
TEST_F(ActionResources, ReplaceReportsAMissingResourceBeforeAMissingFile)
{
    StorageSandbox box;
    WriteImage("strip.png", 12, 5);
    // Sprite 7 is missing while its file exists; sound 0 and background 0 are missing along with
    // their files; sprite 0 exists but its file does not.
    const auto v = Sequence(kSprite, {
                                         Do("action_replace_sprite", {Int32(7), Str("strip.png"), Int32(3)}) +
                                             Do("action_replace_sound", {Int32(0), Str("gone.wav")}) +
                                             Do("action_replace_background", {Int32(0), Str("gone.png")}) +
                                             Call("sprite_get_number", {Int32(0)}),
                                         Do("action_replace_sprite", {Int32(0), Str("gone.png"), Int32(3)}) +
                                             Call("sprite_get_number", {Int32(0)}),
                                     });
    // Sprite 0 keeps its two frames after the failed replacements.
    EXPECT_EQ(v, (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(Occurrences("Trying to replace non-existing resource."), 3u) << console.Text();
    EXPECT_EQ(Occurrences("File does not exist."), 1u) << console.Text();
}

TEST_F(ActionResources, DrawSpriteDrawsTheFrameAndMissingAssetsReport)
{
    // Vertices left by earlier drawing would be counted in the sizes checked below.
    ClearPendingBatch();
    // The room's view, as the room drawing sets it before the Draw events.
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    Graphics_CullRectStale();
    Sequence(kSprite, {
                          Do("action_draw_sprite", {Int32(0), Num(10), Num(20), Int32(1)}) + Int32(0),
                          Do("action_draw_sprite", {Int32(9), Num(10), Num(20), Int32(0)}) + Int32(0),
                      });
    // One quad of the sprite's 4 x 4 frame at (10, 20).
    std::vector<BatchVertex> v = PendingVertices();
    // One quad is two triangles, six vertices; the missing sprite 9 adds none. It is an assertion
    // because the elements are indexed next.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 20.0f);
    // Vertex 2 is the corner opposite vertex 0: 10 + 4 and 20 + 4.
    EXPECT_EQ(v[2].x, 14.0f);
    EXPECT_EQ(v[2].y, 24.0f);
    EXPECT_EQ(Occurrences("Trying to draw a non-existing sprite."), 1u) << console.Text();
    ClearPendingBatch();
    // A background once at its place, untiled: one 2 x 2 quad at (30, 40).
    Sequence(kSprite, {
                          Call("background_create_colour", {Int32(2), Int32(2), Int32(0)}) +
                              Do("action_draw_background", {Int32(0), Num(30), Num(40), Int32(0)}) +
                              Do("action_draw_background", {Int32(4), Num(0), Num(0), Int32(0)}) + Int32(0),
                      });
    v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    // The extremes of all six vertices give the rectangle without relying on their order.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const BatchVertex& p : v) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    EXPECT_EQ(std::vector<float>({left, top, right, bottom}), std::vector<float>({30, 40, 32, 42}));
    EXPECT_EQ(Occurrences("Trying to draw a non-existing background."), 1u) << console.Text();
    ClearPendingBatch();
}

// Each case sets the lives and draws in one item, then checks the number, places and colour of the
// quads.
TEST_F(ActionResources, DrawLifeImagesDrawsFrameZeroOnceALifeSideBySide)
{
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    Graphics_CullRectStale();
    struct Case {
        int32_t lives, sprite;
        size_t quads;
    };
    // No lives, or fewer than none, draw nothing; a missing sprite draws
    // nothing and says nothing.
    for (const Case c : {Case{3, 0, 3}, Case{1, 0, 1}, Case{0, 0, 0}, Case{-2, 0, 0}, Case{3, 9, 0}}) {
        SCOPED_TRACE(testing::Message() << c.lives << " lives, sprite " << c.sprite);
        // Without this the quads of the previous case would be counted again.
        ClearPendingBatch();
        Sequence(kSprite, {Do("action_set_life", {Int32(c.lives)}) +
                           Do("action_draw_life_images", {Num(10), Num(20), Int32(c.sprite)}) + Int32(0)});
        const std::vector<BatchVertex> v = PendingVertices();
        // Three lives make 18 vertices; the cases that draw nothing must leave 0.
        ASSERT_EQ(v.size(), 6 * c.quads);
        for (size_t q = 0; q < c.quads; ++q) {
            // The sprite is 4 wide: the images sit at x = 10, 14, 18, ...
            EXPECT_EQ(v[6 * q].x, 10.0f + 4.0f * float(q)) << q;
            EXPECT_EQ(v[6 * q].y, 20.0f) << q;
            EXPECT_EQ(v[6 * q + 2].x, 14.0f + 4.0f * float(q)) << q;
            EXPECT_EQ(v[6 * q + 2].y, 24.0f) << q;
            EXPECT_EQ(v[6 * q].colour, 0xFFFFFFFFu) << q;
        }
    }
    // Covers all five cases, since the console text accumulates; action_draw_sprite, by contrast,
    // reports a missing sprite.
    EXPECT_EQ(Occurrences("non-existing"), 0u) << console.Text();

    // A sprite whose two frames have textures of their own: every image is
    // frame 0, whatever the instance's image index.
    StorageSandbox box;
    WriteImage("strip.png", 12, 5);
    ClearPendingBatch();
    // The game describes no sprite of its own, so the added strip gets index 0.
    Sequence("", {Do("sprite_add", {Str("strip.png"), Int32(2), Bool(false), Bool(false), Int32(0), Int32(0)}) +
                  Do("action_set_life", {Int32(2)}) +
                  Do("action_draw_life_images", {Num(0), Num(0), Int32(0)}) + Int32(0)});
    const CSprite* strip = Sprite_Data(0);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->m_NumTextures, 2);
    EXPECT_EQ(PendingVertices().size(), 12u);
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(strip->m_pTextures[0]));
    // Shows that the two frames really have different textures; otherwise the check above would
    // prove nothing about the frame.
    EXPECT_NE(g_D3DBatch.texture, Texture_Get(strip->m_pTextures[1]));
    // Vertex 6 begins the second image, one frame width along: 0 + 12 / 2 = 6.
    EXPECT_EQ(PendingVertices()[6].x, 6.0f);  // frames of a 12-wide strip are 6 wide
    ClearPendingBatch();
}

} // namespace

} // namespace action_resources_test
