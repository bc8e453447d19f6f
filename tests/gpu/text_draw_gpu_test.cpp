// Text on the OpenGL device (EGL surfaceless, Mesa's software renderer): a
// font of a game made by the builder, a font file read through FreeType and
// the built-in debug font, aligned, transformed and coloured, checked
// against golden images.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/assets/text.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/font.h"
#include "tests/support/game_file.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_device.h"
#include "golden_image.h"

namespace text_draw_gpu_test {

namespace {

using namespace d3d11;
using gamedata::FontInfo;
using gamedata::GameDataBuilder;
using gamedata::GlyphInfo;
using gamedata::TexturePageEntryInfo;

// Every pixel position in the tests assumes this size, and Frame() returns kWidth * kHeight * 4
// bytes, 49152 here.
constexpr int kWidth = 128, kHeight = 96;

// Three 5 x 7 block letters, H, I and T, white on a see-through page; the
// font's region starts at (2, 1) of the page.
GameDataBuilder BlockFontGame()
{
    static const char* const kLetters[3][7] = {
        {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},
    };
    // Zero bytes leave every pixel transparent, so only the '#' cells written below show up in a
    // draw.
    std::vector<uint8_t> page(32 * 16 * 4, 0);
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (kLetters[l][y][x] == '#') {
                    // Letters sit 6 columns apart from the region's corner at (2, 1): the I, l =
                    // 1, fills page columns 8 to 12 and rows 1 to 7.
                    uint8_t* p = &page[(size_t(1 + y) * 32 + size_t(2 + 6 * l + x)) * 4];
                    p[0] = p[1] = p[2] = p[3] = 0xFF;
                }
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::RawImage(32, 16, page));
    TexturePageEntryInfo e;
    e.x = 2;
    e.y = 1;
    // Three letters at a pitch of 6 make 18, so the region includes the blank column after the T.
    e.width = e.cropWidth = e.fullWidth = 18;
    e.height = e.cropHeight = e.fullHeight = 7;
    FontInfo f;
    f.name = "fnt_blocks";
    f.pageEntry = b.AddTexturePageEntry(e);
    // The space gets an advance but no width of its own: it moves the pen 4 pixels and has no
    // picture on the page.
    GlyphInfo space;
    space.code = ' ';
    space.shift = 4;
    space.height = 7;
    f.glyphs.push_back(space);
    const uint16_t codes[3] = {'H', 'I', 'T'};
    for (int l = 0; l < 3; ++l) {
        GlyphInfo g;
        g.code = codes[l];
        // Glyph positions count from the font's region, not from the page: the T is at 12 here and
        // at column 14 of the page. The shift is one more than the width, which leaves a one-pixel
        // gap between letters.
        g.x = static_cast<int16_t>(6 * l);
        g.width = 5;
        g.height = 7;
        g.shift = 6;
        f.glyphs.push_back(g);
    }
    b.AddFont(f);
    return b;
}

// Each test starts from a reset runner, a new device and a frame cleared to opaque black. It draws
// through the global text state, then reads the frame back for a few exact pixel checks and a
// golden comparison. TearDown fails the test if a blocking message was raised on the way.
class GLTextDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        std::string error;
        device = CreateHeadlessDevice(kWidth, kHeight, &error);
        // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs.
        ASSERT_NE(device, nullptr) << error;
        GR_D3D_SetDevice(device.get(), device.get());
        g_D3DHost.backBufferView = device->BackBufferView();
        g_D3DHost.windowDepthView = device->BackBufferDepthView();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
        ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
        Graphics_ResetRenderStates();
        // Point sampling keeps unscaled glyph pixels at their exact colours, which the equality
        // checks below rely on.
        Graphics_SetTextureInterpolation(false);
        Graphics_SetTextureRepeat(false);
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
        ASSERT_TRUE(LoadGame(BlockFontGame()));
        Font_InitTextures();
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Graphics_CullRectStale();
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    std::vector<uint8_t> Frame()
    {
        // Draws are batched, so without the flush the last text could be missing from the pixels
        // read.
        GR_D3D_FlushBatch();
        uint8_t* block = GR_D3D_ReadPixels(g_D3DDisplay.appSurface, 0, 0, kWidth, kHeight);
        std::vector<uint8_t> pixels;
        // A failed read gives an empty vector, so tests must assert the frame's size before they
        // call At(), which has no bounds check.
        if (block) pixels.assign(block, block + kWidth * kHeight * 4);
        MemoryManager::Free(block);
        return pixels;
    }
    static uint32_t At(const std::vector<uint8_t>& frame, int x, int y)
    {
        uint32_t p;
        // The bytes are in the order R, G, B, A, so on a little-endian machine red is the low
        // byte: yellow reads as 0xFF00FFFF.
        std::memcpy(&p, frame.data() + (size_t(y) * kWidth + size_t(x)) * 4, 4);
        return p;
    }
    // Whether any pixel of the box is lit.
    static bool Lit(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1)
    {
        // The end edges x1 and y1 are excluded. Alpha is masked off because the cleared background
        // is opaque black and would otherwise count as lit.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if ((At(frame, x, y) & 0xFFFFFF) != 0) return true;
        return false;
    }

    TestDevice<std::unique_ptr<HeadlessDevice>> device;
};

TEST_F(GLTextDraw, AGameDataFontAlignedTransformedAndColoured)
{
    g_TextDraw.font = 0;
    g_GraphicsDraw.Graphics_DrawColour = 0xFFFFFFFFu;
    // Two lines at the top left: the '#' is a character in new-format data,
    // so only the line feed breaks.
    Graphics_DrawText(2, 2, "HIT\nTIH", -1, -1);
    // Right-aligned on x = 126, in yellow.
    g_TextDraw.halign = 2;
    g_GraphicsDraw.Graphics_DrawColour = 0xFF00FFFFu;
    // Two advances of 6 make the text 12 wide, so the H starts at x = 114, the pixel checked
    // below.
    Graphics_DrawText(126, 2, "HI", -1, -1);
    // Centred, twice the size, turned a quarter.
    g_TextDraw.halign = 1;
    g_GraphicsDraw.Graphics_DrawColour = 0xFFFFFFFFu;
    Graphics_DrawTextTransformed(30, 60, "TH", -1, -1, 2, 2, 90);
    // A gradient from red to blue across "HIT HIT", scaled 2 by 3.
    g_TextDraw.halign = 0;
    // The colours go round the corners from the top left: red on the left pair, blue on the right
    // pair. The advances add up to 18 + 4 + 18 = 40, or 80 pixels at scale 2.
    Graphics_DrawTextTransformedColour(50, 40, "HIT HIT", -1, -1, 2, 3, 0, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF,
                                       1.0f);

    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 2, 2), 0xFFFFFFFFu);    // H's top left
    EXPECT_EQ(At(frame, 3, 2), 0xFF000000u);    // inside the H
    // A separation of -1 lets the font set the line step, here the glyph height: 2 + 7 = 9.
    EXPECT_EQ(At(frame, 2, 9), 0xFFFFFFFFu);    // the second line's T
    EXPECT_EQ(At(frame, 126 - 12, 2), 0xFF00FFFFu);  // yellow H, right-aligned
    EXPECT_GT(At(frame, 50, 40) & 0xFF, 0xF0u);  // the gradient starts red
    EXPECT_LT((At(frame, 50, 40) >> 16) & 0xFF, 0x10u);
    // The last T starts at 50 + 2 * 34 = 118, so x = 120 is in its top bar, 70 / 80 of the way
    // across: blue is near 0xDF, not full.
    EXPECT_GT((At(frame, 120, 40) >> 16) & 0xFF, 0xC0u);  // and ends blue
    EXPECT_EQ(golden::Compare("text_game_font", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLTextDraw, AFreeTypeFontRendersItsGlyphsIntoTheCache)
{
    StorageSandbox box;
    // The test needs this system font: copy_file throws if it is absent. The copy goes in the
    // sandbox's bundle, where the relative name given to Font_AddFile is looked up.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", box.Bundle() + "/sans.ttf");
    g_TextDraw.font = Font_AddFile("sans.ttf", 14, false, false, 32, 127);
    ASSERT_NE(Font_Data(g_TextDraw.font), nullptr);
    ASSERT_FALSE(Font_Data(g_TextDraw.font)->m_Glyphs.empty());
    g_GraphicsDraw.Graphics_DrawColour = 0xFFFFFFFFu;
    Graphics_DrawText(4, 4, "Glyphs, cached.", -1, -1);
    g_TextDraw.valign = 2;
    g_TextDraw.halign = 1;
    // Bottom-aligned on y = 92 and centred on x = 64, the text wraps at 90 pixels and so spans
    // about x = 19 to 109, which the second Lit box follows. The colours run from green at the top
    // to magenta at the bottom.
    Graphics_DrawTextColour(64, 92, "Wrapped words here", -1, 90, 0x00FF00, 0x00FF00, 0xFF00FF, 0xFF00FF, 1.0f);

    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_TRUE(Lit(frame, 4, 4, 20, 24));
    EXPECT_TRUE(Lit(frame, 20, 40, 108, 92));
    EXPECT_EQ(golden::Compare("text_freetype_font", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLTextDraw, WithoutAFontTheDebugFontDraws)
{
    // The game's font 0 is still loaded; the index -1 is what selects the debug font.
    g_TextDraw.font = -1;
    g_GraphicsDraw.Graphics_DrawColour = 0xFFFFFFFFu;
    Graphics_DrawText(2, 2, "Debug 0123", -1, -1);
    g_GraphicsDraw.Graphics_DrawColour = 0xFF80FF80u;
    Graphics_DrawTextTransformed(10, 40, "x2 ~|}", -1, -1, 2, 2, 0);
    g_GraphicsDraw.Graphics_DrawColour = 0xFFFFFFFFu;
    // Blue on the left and red on the right, the reverse of the game font's gradient.
    Graphics_DrawTextColour(2, 78, "Coloured", -1, -1, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 1.0f);

    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_TRUE(Lit(frame, 2, 2, 60, 16));
    EXPECT_TRUE(Lit(frame, 10, 40, 80, 70));
    EXPECT_EQ(golden::Compare("text_debug_font", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace text_draw_gpu_test
