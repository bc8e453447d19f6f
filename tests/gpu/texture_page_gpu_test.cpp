// Texture ids and page regions drawn on the OpenGL device (EGL surfaceless,
// Mesa's software renderer) under a pixel projection, checked against golden
// images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "gl_target.h"
#include "golden_image.h"

namespace texture_page_gpu_test {

namespace {

using namespace d3d11;

constexpr int kWidth = 64, kHeight = 48;

class GLTexturePage : public GLTargetTest {
protected:
    void SetUp() override
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        g_RenderStates.Reset();
        g_GraphicsDraw.Reset();
        g_GraphicsView.Reset();
        g_TextureTable.Reset();
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenDevice(kWidth, kHeight));
        BeginClearedFrame(/*interpolate=*/false);
        SetPixelProjection();
        // A 16 x 16 page of four 8 x 8 squares: red, green / blue, white.
        std::vector<uint8_t> pixels(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t c = y < 8 ? (x < 8 ? 0xFF0000FFu : 0xFF00FF00u) : (x < 8 ? 0xFFFF0000u : 0xFFFFFFFFu);
                std::memcpy(pixels.data() + (y * 16 + x) * 4, &c, 4);
            }
        page = Texture_CreateFromRGBA(16, 16, pixels.data(), int32_t(pixels.size()));
        ASSERT_TRUE(Texture_Valid(page));
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // A region of the page: source rectangle, its offset in a frame of the
    // full size.
    TPageEntry Region(int16_t x, int16_t y, int16_t w, int16_t h, int16_t xo, int16_t yo, int16_t fw, int16_t fh) const
    {
        return TPageEntry{x, y, w, h, xo, yo, w, h, fw, fh, static_cast<int16_t>(page)};
    }

    int32_t page = -1;
};

TEST_F(GLTexturePage, TheMainFormsDraw)
{
    // The whole page at (1, 1).
    ASSERT_TRUE(Texture_Draw(page, 1, 1));
    // The green square, stored at (2, 2) of a 12 x 12 frame, twice the size.
    TPageEntry green = Region(8, 0, 8, 8, 2, 2, 12, 12);
    ASSERT_TRUE(TPageEntry_DrawExt(&green, 0, 0, 18, 0, 2, 2, 0, 0xFFFFFF, 1));
    // The white square turned a quarter about its centre, tinted yellow at half alpha.
    TPageEntry white = Region(8, 8, 8, 8, 0, 0, 8, 8);
    ASSERT_TRUE(TPageEntry_DrawExt(&white, 4, 4, 44, 8, 1, 1, 1.5707964f, 0x00FFFF, 0.5f));
    // The middle of the page as a part: 8 x 8 from (4, 4), scaled 1.5.
    TPageEntry whole = Region(0, 0, 16, 16, 0, 0, 16, 16);
    ASSERT_TRUE(TPageEntry_DrawPart(&whole, 4, 4, 8, 8, 1, 24, 1.5f, 1.5f, 0, 0xFFFFFF, 1));
    // The white square with a colour per corner.
    ASSERT_TRUE(TPageEntry_DrawGeneral(&white, 0, 0, 8, 8, 20, 26, 2, 2, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1));
    // The page by id, blue-tinted and at an origin.
    ASSERT_TRUE(Texture_DrawExt(page, 8, 8, 50, 36, 0.75f, 0.75f, 0, 0xFF0000, 1));
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 2, 2), 0xFF0000FFu);    // red corner of the page
    EXPECT_EQ(At(frame, 16, 16), 0xFFFFFFFFu);  // white corner
    EXPECT_EQ(At(frame, 23, 5), 0xFF00FF00u);   // green, at (2, 2) x 2 from (18, 0)
    EXPECT_EQ(golden::Compare("texture_page_forms", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLTexturePage, TiledFormsCoverTheView)
{
    g_GraphicsView.Graphics_ViewRect = {0, 0, kWidth, kHeight / 2};
    // The red square stored at (1, 1) of a 10 x 10 frame, tiled both ways
    // over the view rectangle (the upper half).
    TPageEntry red = Region(0, 0, 8, 8, 1, 1, 10, 10);
    ASSERT_TRUE(TPageEntry_DrawTiled(&red, 0, 0, 3, 2, 1, 1, true, true, 0xFFFFFF, 1));
    // The page by id in one row across the lower half, at half size.
    ASSERT_TRUE(Texture_DrawTiled(page, 0, 0, 5, 32, 0.5f, 0.5f, true, false, 0, 24, kWidth, 24, 0xFFFFFF, 1));
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 4, 3), 0xFF0000FFu);   // a tile: 3 + 1 = 4
    EXPECT_EQ(At(frame, 12, 3), 0xFF000000u);  // the gap between tiles
    EXPECT_EQ(golden::Compare("texture_page_tiled", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace texture_page_gpu_test
