// Sprites of a game made by the game-data builder, loaded through the real
// loader onto the OpenGL device (EGL surfaceless, Mesa's software renderer),
// drawn in each of their forms and checked against golden images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/run/chunk_readers.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "tests/support/game_file.h"
#include "tests/support/test_device.h"
#include "golden_image.h"
#include "two_sprites_game.h"

namespace sprite_draw_gpu_test {

namespace {

using namespace d3d11;
using gamedata::GameDataBuilder;
using namespace two_sprites;

constexpr int kWidth = 96, kHeight = 64;

class GLSpriteDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        std::string error;
        device = CreateHeadlessDevice(kWidth, kHeight, &error);
        ASSERT_NE(device, nullptr) << error;
        GR_D3D_SetDevice(device.get(), device.get());
        g_D3DHost.backBufferView = device->BackBufferView();
        g_D3DHost.windowDepthView = device->BackBufferDepthView();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
        ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
        Graphics_ResetRenderStates();
        // Point sampling and clamped edges: a turned frame at the page's edge
        // shows none of the other side of the page.
        Graphics_SetTextureInterpolation(false);
        Graphics_SetTextureRepeat(false);
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
        // The pages reach the device as the loader reads them.
        ASSERT_TRUE(LoadGame(TwoSprites()));
        Sprite_InitTextures();
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Graphics_CullRectStale();
        frames = Sprite_Data(0);
        card = Sprite_Data(1);
        ASSERT_NE(frames, nullptr);
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(frames->m_NumFrames, 4);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    std::vector<uint8_t> Frame()
    {
        GR_D3D_FlushBatch();
        uint8_t* block = GR_D3D_ReadPixels(g_D3DDisplay.appSurface, 0, 0, kWidth, kHeight);
        std::vector<uint8_t> pixels;
        if (block) pixels.assign(block, block + kWidth * kHeight * 4);
        MemoryManager::Free(block);
        return pixels;
    }

    static uint32_t At(const std::vector<uint8_t>& frame, int x, int y)
    {
        uint32_t p;
        std::memcpy(&p, frame.data() + (size_t(y) * kWidth + size_t(x)) * 4, 4);
        return p;
    }

    TestDevice<std::unique_ptr<HeadlessDevice>> device;
    CSprite* frames = nullptr;
    CSprite* card = nullptr;
};

TEST_F(GLSpriteDraw, DrawSimpleAndStretchedWithWrappedFrames)
{
    // The four frames in a row, then frame 4 (frame 0) and frame -5 (frame 3).
    for (int f = 0; f < 4; ++f) frames->Draw(f, 1.0f + 9.0f * f, 1, 1, 1, 0, kWhite, 1);
    frames->Draw(4, 40, 1, 1, 1, 0, kWhite, 1);
    frames->Draw(-5, 49, 1, 1, 1, 0, kWhite, 1);
    // Stretched to 16 x 8, wrapping the same way.
    frames->DrawStretched(4, 60, 1, 16, 8, kWhite, 1);
    frames->DrawStretched(-5, 78, 1, 16, 8, kWhite, 1);
    // Simple: frame 6 (frame 2) at (1, 12); the card by its origin, its
    // region 2 pixels into the frame: the region's corner at (24, 14).
    frames->DrawSimple(6, 1, 12);
    card->DrawSimple(0, 30, 18);
    // Scale, turn, blend colour and alpha: the card twice as wide and 1.5
    // high, turned 30 degrees, tinted yellow.
    card->Draw(0, 20, 44, 2, 1.5f, 30, kYellowTint, 1);
    // A green frame at twice its size with the card over it mirrored,
    // turned a quarter and tinted magenta at half alpha.
    frames->Draw(1, 48, 32, 2, 2, 0, kWhite, 1);
    card->Draw(0, 56, 44, -1.5f, 1.5f, 90, kMagentaTint, 0.5f);
    // The red frame turned 45 degrees at three times its size, half off the
    // bottom right; a frame wholly outside the view is culled.
    frames->Draw(0, 84, 50, 3, 3, 45, kWhite, 1);
    frames->Draw(0, 200, 200, 1, 1, 0, kWhite, 1);

    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 5, 5), kRedPx);      // frame 0
    EXPECT_EQ(At(frame, 32, 5), kYellowPx);  // frame 3
    EXPECT_EQ(At(frame, 44, 5), kRedPx);     // frame 4 wraps to 0
    EXPECT_EQ(At(frame, 53, 5), kYellowPx);  // frame -5 wraps to 3
    EXPECT_EQ(At(frame, 41, 2), kWhitePx);   // its mark
    EXPECT_EQ(At(frame, 68, 3), kRedPx);     // stretched frame 4
    EXPECT_EQ(At(frame, 86, 3), kYellowPx);  // stretched frame -5
    EXPECT_EQ(At(frame, 7, 13 + 6), kBlackPx);  // the see-through corner of frame 2
    EXPECT_EQ(At(frame, 3, 16), kBluePx);
    EXPECT_EQ(At(frame, 24, 14), 0xFFFF00FFu);  // the card's magenta row
    EXPECT_EQ(golden::Compare("sprite_draw_forms", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLSpriteDraw, PartGeneralFourPointAndTiled)
{
    // The top left 5 x 5 of frame 0 (mark included) at three times its size.
    frames->DrawPart(0, 0, 0, 5, 5, 1, 1, 3, 3, kWhite, 1);
    // The card's region from (2, 0), 8 x 6, twice its size, tinted cyan at
    // three quarters.
    card->DrawPart(0, 2, 0, 8, 6, 18, 1, 2, 2, kCyanTint, 0.75f);
    // The card's frame rectangle (the region and the margin above and left
    // of it) with a colour per corner, scaled 2 and turned 15 degrees.
    card->DrawGeneral(0, 0, 0, 12, 8, 42, 10, 2, 2, 15, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1);
    // Four points: frame -3 (frame 1) as a leaning quad.
    frames->DrawPos(-3, 70, 2, 92, 8, 88, 28, 66, 22, kWhite, 1);
    // Tiled in both directions over a view rectangle of the lower strip:
    // frame 2 at half again its size, at half alpha.
    g_GraphicsView.Graphics_ViewRect = {0, 40, kWidth, kHeight};
    frames->DrawTiled(2, 3, 43, 1.5f, 1.5f, true, true, 0, 40, kWidth, 24, kWhite, 0.5f);

    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 3, 3), kWhitePx);   // the mark, three times its size
    EXPECT_EQ(At(frame, 14, 14), kRedPx);   // the part ends at 1 + 15
    EXPECT_EQ(At(frame, 16, 16), kBlackPx);
    EXPECT_EQ(At(frame, 79, 15), kGreenPx);  // inside the four-point quad
    EXPECT_EQ(golden::Compare("sprite_draw_part_general_tiled", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace sprite_draw_gpu_test
