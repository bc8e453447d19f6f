// Textures drawn into as targets on the OpenGL device while whole copies
// hand their storage from one to another: each set of targets keeps a
// framebuffer of its own, so a set bound again must take the storage its
// textures hold now, not what they held when it was last bound.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/shell/blocking_message.h"
#include "runner/builtins/graphic/colour_shape_builtins.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "gl_target.h"

namespace target_sets_gpu_test {

namespace {

constexpr int32_t kWidth = 16, kHeight = 8;
// Clear colours as the back end takes them (red in the low byte), which is
// also how a pixel read back compares.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

class GLTargetSets : public GLTargetTest {
protected:
    void SetUp() override
    {
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenForShapes(kWidth, kHeight));
    }
    void TearDown() override { EXPECT_TRUE(Shell_BlockingMessages().empty()); }

    static GR_Texture* Target() { return GR_D3D_CreateTexture(kWidth, kHeight, 1, 2, 6); }

    // Runs `draw` with the texture as the only target, as a surface does.
    template <typename Draw>
    static void Into(GR_Texture* texture, Draw draw)
    {
        ASSERT_TRUE(GR_D3D_PushRenderTarget());
        ASSERT_TRUE(GR_D3D_SetRenderTarget(0, texture));
        draw();
        GR_D3D_FlushBatch();
        GR_D3D_PopRenderTarget();
    }

    static void WhiteSquare()
    {
        ZVTESL_draw_set_colour(0xFFFFFF);
        ZVTESL_draw_rectangle(2, 2, 5, 5, false);
    }

    static uint32_t Pixel(GR_Texture* texture, int32_t x, int32_t y)
    {
        uint8_t* block = GR_D3D_ReadPixels(texture, 0, 0, kWidth, kHeight);
        if (block == nullptr) return 0;
        const uint32_t pixel = At(block, kWidth, x, y);
        MemoryManager::Free(block);
        return pixel;
    }
};

TEST_F(GLTargetSets, ATargetWhoseStorageMovedTakesTheNextDrawing)
{
    GR_Texture* a = Target();
    GR_Texture* b = Target();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Into(b, [] { GR_D3D_Clear(kGreen, 1.0f, 7); });
    Into(a, [] { GR_D3D_Clear(kRed, 1.0f, 7); });
    // b is given a's pixels while neither is the target; a, cleared again,
    // takes the storage b let go of.
    ASSERT_TRUE(GR_D3D_CopyWholeTexture(b, a));
    Into(a, [] { GR_D3D_Clear(kBlue, 1.0f, 7); });
    Into(b, WhiteSquare);
    EXPECT_EQ(Pixel(b, 3, 3), kWhite);
    EXPECT_EQ(Pixel(b, 10, 6), kRed);
    EXPECT_EQ(Pixel(a, 3, 3), kBlue);
    EXPECT_EQ(Pixel(a, 10, 6), kBlue);

    // A target freed, and another made, drawn into through a set of its own.
    GR_D3D_FreeTexture(a);
    GR_Texture* c = Target();
    ASSERT_NE(c, nullptr);
    Into(c, [] {
        GR_D3D_Clear(kGreen, 1.0f, 7);
        WhiteSquare();
    });
    EXPECT_EQ(Pixel(c, 3, 3), kWhite);
    EXPECT_EQ(Pixel(c, 10, 6), kGreen);
    EXPECT_EQ(Pixel(b, 3, 3), kWhite);
    EXPECT_EQ(Pixel(b, 10, 6), kRed);
    GR_D3D_FreeTexture(b);
    GR_D3D_FreeTexture(c);
}

} // namespace

} // namespace target_sets_gpu_test
