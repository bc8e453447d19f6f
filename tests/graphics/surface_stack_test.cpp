// Surfaces over render-target textures on the recording device: ids, the
// surface stack of targets with its records and render-target levels, the
// drawing forms' refusals and pixels read back from outside a surface.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/run/runner_reset.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"

namespace surface_stack_test {

namespace {

// Starts each test inside a frame of 64 by 32, larger than the surfaces used here, so a viewport
// restored from the stack can be told from that of a surface.
class Surfaces : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        // Surfaces, textures and the stack are globals that outlive a test. Without the reset,
        // checks such as a first id of 0 would depend on what ran before.
        Runner_ResetAll();
        RecordingDeviceTest::SetUp();
        ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, 64, 32);
        Graphics_SetViewArea(0, 0, 64, 32, 0);
    }
    // The colour target in slot 0 of the current level, which is what drawing goes to.
    static GR_Texture* Slot0() { return g_D3DTextures.levels[g_D3DTextures.currentLevel].colour[0]; }
    // Looks the texture up afresh on each call, since resizing a surface replaces it.
    static GR_Texture* TextureOf(int32_t surface) { return Texture_Get(Surface_GetTexture(surface)); }
    // The bitmap's rows as packed pixels.
    static std::vector<uint32_t> Pixels(TBitmap* bitmap)
    {
        std::vector<uint32_t> out;
        for (int32_t row = 0; row < bitmap->GetHeight(); ++row) {
            uint8_t* line = nullptr;
            uint32_t stride = 0;
            // The line pointer may be used until the token is given back, so the row is copied out
            // before ReleaseScanLine.
            void* token = bitmap->GetScanLine(row, &line, &stride);
            // A row that cannot be read gives an empty result, which fails the caller's comparison
            // instead of reading through a null pointer.
            if (token == nullptr || line == nullptr) return {};
            for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
                uint32_t p;
                std::memcpy(&p, line + x * 4, 4);
                out.push_back(p);
            }
            bitmap->ReleaseScanLine(token);
        }
        return out;
    }
};

TEST_F(Surfaces, TheSameSurfaceTwicePushesTwoRecordsAndOneLevel)
{
    const int32_t s = Surface_Create(16, 8, -1);
    GR_Texture* frame = Slot0();
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, s));
    EXPECT_EQ(g_D3DTextures.currentLevel, 1);
    EXPECT_EQ(Slot0(), TextureOf(s));
    const Graphics_BoxI inside = g_GraphicsView.Graphics_Viewport;
    EXPECT_EQ(inside.w, 16);
    EXPECT_EQ(inside.h, 8);
    // The target does not change, so no level is added, but the call still needs its own record to
    // be matched by its own reset.
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, s));
    EXPECT_EQ(Surface_StackRecords(), 2);
    EXPECT_EQ(g_D3DTextures.currentLevel, 1);

    // The first reset goes back to the state before the second call, where s was the target
    // already, so the level stays at 1. The second goes back to the frame: no surface, level 0.
    EXPECT_TRUE(ZVTESL_surface_reset_target());
    EXPECT_EQ(g_Surfaces.targets[0], s);
    EXPECT_EQ(g_D3DTextures.currentLevel, 1);
    EXPECT_TRUE(ZVTESL_surface_reset_target());
    EXPECT_EQ(g_Surfaces.targets[0], -1);
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);
    EXPECT_EQ(Slot0(), frame);
    EXPECT_EQ(g_GraphicsView.Graphics_Viewport.w, 64) << "the viewport of the frame again";
    EXPECT_EQ(g_GraphicsView.Graphics_ViewArea.w, 64.0f);
}

TEST_F(Surfaces, TheStackRefusesTheThirtySeventhRecordQuietly)
{
    const int32_t s = Surface_Create(4, 4, -1);
    ConsoleCapture capture;
    // Setting one and the same surface keeps the level at 1, so the limit of 36 records is reached
    // without meeting the smaller limit on levels.
    for (int i = 0; i < 36; ++i) ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, s)) << i;
    EXPECT_FALSE(ZVTESL_surface_set_target_ext(0, s));
    EXPECT_EQ(Surface_StackRecords(), 36);
    EXPECT_EQ(g_D3DTextures.currentLevel, 1);
    EXPECT_EQ(capture.Text(), "");
    // Exactly 36 resets succeed and the next fails, so the refused call left no record behind.
    for (int i = 0; i < 36; ++i) ASSERT_TRUE(ZVTESL_surface_reset_target());
    EXPECT_FALSE(ZVTESL_surface_reset_target());
}

TEST_F(Surfaces, NestingDifferentSurfacesMeetsTheLevelLimitWithItsMessage)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(Surface_Create(4, 4, -1));
    // Different surfaces take a level each: with the frame on level 0, seven of them use levels 1
    // to 7, and the eighth finds none left.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, ids[i])) << i;
    ConsoleCapture capture;
    EXPECT_FALSE(ZVTESL_surface_set_target_ext(0, ids[7]));
    EXPECT_NE(capture.Text().find("surface stack is full - ensure surface_reset_target() is called for each "
                                  "surface_set_target()."),
              std::string::npos)
        << capture.Text();
    // The record is pushed before the level is tried, so there are eight records for seven levels.
    EXPECT_EQ(Surface_StackRecords(), 8) << "the record stays pushed";
}

TEST_F(Surfaces, AResetWithNothingPushedFails)
{
    EXPECT_FALSE(ZVTESL_surface_reset_target());
    EXPECT_EQ(g_Surfaces.targets[0], -1);
}

TEST_F(Surfaces, SlotOnePushesNoRecordAndTheSlotZeroResetRestoresIt)
{
    const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1), c = Surface_Create(4, 4, -1);
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, a));
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(1, b));
    EXPECT_EQ(Surface_StackRecords(), 1);
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, c));
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(1, a));
    // The record pushed when c was set holds all slots as they were, a in slot 0 and b in slot 1,
    // so one reset undoes both of the calls before it.
    ASSERT_TRUE(ZVTESL_surface_reset_target());
    EXPECT_EQ(g_Surfaces.targets[0], a);
    EXPECT_EQ(g_Surfaces.targets[1], b);
    EXPECT_EQ(g_D3DTextures.levels[g_D3DTextures.currentLevel].colour[1], TextureOf(b));
    ASSERT_TRUE(ZVTESL_surface_reset_target());
    // The first record was made before b was set, when slot 1 was still empty, so that is what
    // comes back.
    EXPECT_EQ(g_Surfaces.targets[1], -1);
    // Slots past 3 and surfaces that do not exist fail.
    EXPECT_FALSE(ZVTESL_surface_set_target_ext(4, a));
    EXPECT_FALSE(ZVTESL_surface_set_target_ext(-1, a));
    EXPECT_FALSE(ZVTESL_surface_set_target_ext(0, 99));
    EXPECT_EQ(Surface_StackRecords(), 0);
}

TEST_F(Surfaces, IdsAreNeverReusedAndTheApplicationSizeOutlivesItsEntry)
{
    EXPECT_EQ(Surface_Create(4, 4, -1), 0);
    GR_D3D_FlushBatch();
    Surface_FreeAndRemove(0);
    EXPECT_FALSE(Surface_Exists(0));
    EXPECT_EQ(Surface_Create(4, 4, -1), 1);

    const int32_t app = Surface_Create(40, 30, -1);
    g_Surfaces.applicationSurface = app;
    // Passing an existing id makes the surface again under it instead of taking a new one.
    EXPECT_EQ(Surface_Create(40, 30, app), app);
    Surface_FreeAndRemove(app);
    EXPECT_TRUE(Surface_Exists(app)) << "surface_free leaves the application surface alone";
    // These two calls do not spare the application surface, so its entry really goes. Its size is
    // still answered afterwards, while an unknown id such as 77 gives -1.
    Surface_Free(app);
    Surface_RemoveEntry(app);
    EXPECT_EQ(Surface_GetWidth(app), 40);
    EXPECT_EQ(Surface_GetHeight(app), 30);
    EXPECT_EQ(Surface_GetWidth(77), -1);

    // A resize keeps the id and makes a texture of the new size.
    const int32_t s = Surface_Create(4, 4, -1);
    const int32_t oldTexture = Surface_GetTexture(s);
    ASSERT_TRUE(Surface_Resize(s, 10, 6));
    EXPECT_EQ(Surface_GetWidth(s), 10);
    ASSERT_NE(TextureOf(s), nullptr);
    EXPECT_EQ(TextureOf(s)->width, 10);
    // The old texture is freed before the new one is made, so both have the same id; a resize
    // cannot be recognised by a changed texture id.
    EXPECT_EQ(Surface_GetTexture(s), oldTexture) << "the freed slot is taken again";
    EXPECT_FALSE(Surface_Resize(55, 4, 4));

    // Freeing a surface that is the target resets the target first.
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, s));
    Surface_FreeAndRemove(s);
    EXPECT_EQ(Surface_StackRecords(), 0);
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);

    Surface_FreeAll();
    EXPECT_TRUE(g_Surfaces.surfaces.empty());
    EXPECT_EQ(g_Surfaces.applicationSurface, kNoApplicationSurface);
}

TEST_F(Surfaces, SpecialSurfacesAlwaysTakeANewId)
{
    const int32_t plain = Surface_Create(4, 4, -1);
    for (int32_t kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        // Ids only rise, so each special surface must come after the plain one made first.
        const int32_t special = Surface_CreateSpecial(6, 2, kind);
        EXPECT_GT(special, plain);
        EXPECT_TRUE(Surface_Exists(special));
        EXPECT_EQ(Surface_GetWidth(special), 6);
        EXPECT_GE(Surface_GetTexture(special), 0) << "the id stays even where the device cannot make the format";
    }
}

TEST_F(Surfaces, DrawingANonExistingSurfaceIsReported)
{
    ConsoleCapture capture;
    // No surface has been made yet, so id 3 names nothing. The same call with a real surface
    // succeeds below.
    EXPECT_FALSE(ZVTESL_draw_surface_part_ext(3, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_NE(capture.Text().find("Trying to use non-existing surface."), std::string::npos) << capture.Text();
    const int32_t s = Surface_Create(4, 4, -1);
    EXPECT_TRUE(ZVTESL_draw_surface_part_ext(s, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1));
}

TEST_F(Surfaces, ReadingPartlyOutsideGivesZerosAroundWhatLiesInside)
{
    const int32_t s = Surface_Create(4, 4, -1);
    std::vector<uint32_t> pixels(16);
    // Each pixel gets its own value and none is zero, so a zero in the result can only mean a
    // place outside the surface.
    for (uint32_t i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | (i + 1);
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(pixels.data()), TextureOf(s), 4, 4);

    ConsoleCapture capture;
    std::unique_ptr<TBitmap> read = Surface_ReadPixels(s, -2, -2, 4, 4);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(capture.Text(), "Trying to grab data from outside surface bounds: x = -2, y = -2, w = 4, h = 4\n");
    const std::vector<uint32_t> got = Pixels(read.get());
    // The rectangle covers -2 to 1 both ways, so two columns and two rows lie inside. The
    // surface's pixel (0, 0) lands at (2, 2) of the result, and the row below it begins with pixel
    // 4, as the surface is four wide.
    const std::vector<uint32_t> expected = {0, 0, 0,         0,         0, 0, 0,         0,
                                            0, 0, pixels[0], pixels[1], 0, 0, pixels[4], pixels[5]};
    EXPECT_EQ(got, expected);

    // Inside: the rectangle itself, without a report.
    ConsoleCapture quiet;
    read = Surface_ReadPixels(s, 1, 1, 2, 2);
    ASSERT_NE(read, nullptr);
    // The rectangle starts at index 1 * 4 + 1 = 5 and its second row four further on, at 9.
    EXPECT_EQ(Pixels(read.get()), (std::vector<uint32_t>{pixels[5], pixels[6], pixels[9], pixels[10]}));
    EXPECT_EQ(quiet.Text(), "");
    EXPECT_EQ(Surface_ReadPixels(9, 0, 0, 2, 2), nullptr);
}

} // namespace

} // namespace surface_stack_test
