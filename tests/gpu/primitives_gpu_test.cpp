// The 2D primitives drawn on the OpenGL device (EGL surfaceless, Mesa's
// software renderer) under a pixel projection, checked against golden
// images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/builtins/graphic/colour_shape_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "gl_target.h"
#include "golden_image.h"

namespace primitives_gpu_test {

namespace {

using namespace d3d11;

// The size of the golden images too, and the coordinates in the tests are chosen to fit it.
constexpr int kWidth = 64, kHeight = 48;

class GLPrimitives : public GLTargetTest {
protected:
    void SetUp() override
    {
        // Emptied before the device is opened, so that TearDown's check also covers messages
        // raised while opening it.
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenForShapes(kWidth, kHeight));
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }
};

TEST_F(GLPrimitives, RectanglesPointsAndLinesCoverTheirPixels)
{
    // Drawing colours are 0xBBGGRR, so this is red. Frame pixels read as 0xAABBGGRR, which makes
    // it 0xFF0000FF below, with all bits of the red kept.
    ZVTESL_draw_set_colour(0x0000FF);
    ZVTESL_draw_rectangle(2, 2, 11, 7, false);
    ZVTESL_draw_set_colour(0x00FF00);
    // The last argument chooses the outline; false fills.
    ZVTESL_draw_rectangle(14, 2, 25, 9, true);
    ZVTESL_draw_set_colour(0xFFFFFF);
    ZVTESL_draw_point(30, 3);
    // Brings its own colour and leaves the drawing colour alone: the next line is still white.
    ZVTESL_draw_point_ext(32, 3, 0xFFFF00);
    Graphics_DrawLine(30, 6, 45, 6);
    Graphics_DrawLineColour(30, 9, 45, 12, 0x0000FF, 0xFF0000);
    Graphics_DrawLineWidth(48, 2, 60, 10, 3);
    // Alpha stays set for the draws that follow, so it goes back to 1 after the blended rectangle;
    // otherwise the outline would be blended too.
    ZVTESL_draw_set_alpha(0.5f);
    Graphics_DrawRectangleColour(2, 14, 25, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
    ZVTESL_draw_set_alpha(1.0f);
    Graphics_DrawRectangleColour(30, 14, 45, 24, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, true);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // The filled rectangle covers 2..11 by 2..7 and nothing beyond.
    EXPECT_EQ(At(frame, 2, 2), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 11, 7), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 12, 7), 0xFF000000u);
    EXPECT_EQ(At(frame, 11, 8), 0xFF000000u);
    // The outline's corners are lit and its inside is not.
    EXPECT_EQ(At(frame, 14, 2), 0xFF00FF00u);
    EXPECT_EQ(At(frame, 25, 9), 0xFF00FF00u);
    EXPECT_EQ(At(frame, 20, 5), 0xFF000000u);
    EXPECT_EQ(At(frame, 30, 3), 0xFFFFFFFFu);
    // The builtin version of this scene is compared with the same image, so a change to the shapes
    // or their order here has to be made there as well.
    EXPECT_EQ(golden::Compare("primitives_rectangles_lines", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLPrimitives, RoundShapesArrowsButtonsAndHealthBars)
{
    ZVTESL_draw_set_colour(0xFFFFFF);
    // Centre colour, then edge colour, here with the alpha byte filled in, unlike the 0xBBGGRR
    // values elsewhere. Red turns to green outwards, so the check near the middle, at (10, 8),
    // looks at the red byte alone.
    Graphics_DrawEllipse(2, 2, 17, 13, 0xFF0000FF, 0xFF00FF00, false);
    Graphics_DrawEllipse(20, 2, 35, 13, 0xFFFFFFFF, 0xFFFFFFFF, true);
    Graphics_DrawRoundRect(38, 2, 61, 13, 10, 10, false);
    ZVTESL_draw_set_colour(0x808000);
    // The same button in both states of its last argument, each shaded from the drawing colour set
    // above.
    Graphics_DrawButton(2, 18, 21, 29, true);
    Graphics_DrawButton(24, 18, 43, 29, false);
    ZVTESL_draw_set_colour(0x00FFFF);
    Graphics_DrawArrow(46, 20, 61, 28, 6);
    Graphics_DrawTriangle(2, 33, 12, 33, 2, 43, true);
    Graphics_DrawTriangleColour(14, 33, 24, 43, 14, 43, 0x0000FF, 0x00FF00, 0xFF0000, false);
    Graphics_DrawRoundRectColour(26, 33, 39, 45, 6, 6, 0x0000FF, 0xFFFFFF, true);
    // The two bars differ in amount and direction: 75 and 30 lie on either side of the middle of
    // the colour range, and 0 and 1 fill from different sides.
    Graphics_DrawHealthbar(42, 33, 61, 39, 75, 0x404040, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, true);
    Graphics_DrawHealthbar(42, 41, 61, 46, 30, 0x404040, 0x0000FF, 0x00FFFF, 0x00FF00, 1, true, true);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // The filled circle's centre is its centre colour.
    EXPECT_EQ(At(frame, 10, 8) & 0xFF, 0xFFu);
    EXPECT_EQ(golden::Compare("primitives_round_shapes", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLPrimitives, AScriptedFanAndStripDrawLikeTheirKinds)
{
    Graphics_PrimitiveBegin(kPrimTriangleFan);
    // The first vertex is the hub that each triangle shares. Five vertices give three triangles,
    // and as the last is not joined back to the second, the upper right quarter stays empty.
    Graphics_PrimitiveVertex(16, 16, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(30, 16, 0, 0, 0x0000FF, 1);
    Graphics_PrimitiveVertex(16, 30, 0, 0, 0x00FF00, 1);
    Graphics_PrimitiveVertex(2, 16, 0, 0, 0xFF0000, 1);
    // Only this vertex is half transparent, so the last triangle fades towards it.
    Graphics_PrimitiveVertex(16, 2, 0, 0, 0x00FFFF, 0.5f);
    Graphics_PrimitiveEnd();
    Graphics_PrimitiveBegin(kPrimLineStrip);
    // Three points give two joined lines; the strip is not closed back to its start.
    Graphics_PrimitiveVertex(36, 4, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(60, 4, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(36, 40, 0, 0, 0xFF00FF, 1);
    Graphics_PrimitiveEnd();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(golden::Compare("primitives_scripted", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLPrimitives, ATexturedScriptedPrimitiveShowsItsPageRegion)
{
    // Without interpolation each pixel takes one texel, which keeps the borders between the
    // squares sharp and lets the checks below ask for exact colours.
    Graphics_SetTextureInterpolation(false);
    Graphics_SetTextureRepeat(false);
    // Sends the two settings on before the textured draws that rely on them.
    Graphics_FlushRenderStates();
    // A 16 x 16 page of four 8 x 8 squares: red, green / blue, white.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Red is the low byte, so copying the value on a little-endian machine lays down R, G,
            // B, A, the order the texture is created from. At x = 12, y = 3 the choice is green.
            const uint32_t c = y < 8 ? (x < 8 ? 0xFF0000FFu : 0xFF00FF00u) : (x < 8 ? 0xFFFF0000u : 0xFFFFFFFFu);
            std::memcpy(pixels.data() + (y * 16 + x) * 4, &c, 4);
        }
    const int32_t page = Texture_CreateFromRGBA(16, 16, pixels.data(), int32_t(pixels.size()));
    ASSERT_TRUE(Texture_Valid(page));
    // The page's middle, 8 x 8 from (4, 4): a corner of each square.
    TPageEntry middle{4, 4, 8, 8, 0, 0, 8, 8, 8, 8, static_cast<int16_t>(page)};
    // The handle stands for the address of middle, a local, so it has to be forgotten before the
    // test returns.
    const double region = TextureHandle_ForEntry(&middle);

    // u and v from 0 to 1 cover the region, 24 pixels square.
    Graphics_PrimitiveBeginTexture(kPrimTriangleFan, region);
    // The corners go round the square, as a fan needs. u from 0 to 1 runs over page columns 4 to
    // 12, so u = 0.5 is column 8, where the squares meet, and falls on screen at x = 14.
    Graphics_PrimitiveVertex(2, 2, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(26, 2, 1, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(26, 26, 1, 1, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(2, 26, 0, 1, 0xFFFFFF, 1);
    Graphics_PrimitiveEnd();
    // The same region as a strip, its right half only, tinted per vertex at
    // half alpha.
    Graphics_PrimitiveBeginTexture(kPrimTriangleStrip, region);
    // u from 0.5 to 1 is page columns 8 to 12, green above white. The yellow tint lets red
    // through, so a red byte of 0 at (31, 4) shows that the red square to the left was not
    // sampled.
    Graphics_PrimitiveVertex(30, 2, 0.5f, 0, 0x00FFFF, 0.5f);
    Graphics_PrimitiveVertex(42, 2, 1, 0, 0x00FFFF, 0.5f);
    Graphics_PrimitiveVertex(30, 26, 0.5f, 1, 0xFFFF00, 0.5f);
    Graphics_PrimitiveVertex(42, 26, 1, 1, 0xFFFF00, 0.5f);
    Graphics_PrimitiveEnd();
    // The page by its texture id: u and v are the page's own.
    Graphics_PrimitiveBeginTexture(kPrimTriangleList, page);
    // Now u = 1 is the page's full 16 texels, over 32 pixels, and v = 0.5 is 8 texels over 16
    // pixels: two pixels a texel both ways, with only the red and green upper half in reach.
    Graphics_PrimitiveVertex(2, 30, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(34, 30, 1, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(2, 46, 0, 0.5f, 0xFFFFFF, 1);
    Graphics_PrimitiveEnd();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // Each 12-pixel quarter of the first square shows one square of the page.
    EXPECT_EQ(At(frame, 4, 4), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 24, 4), 0xFF00FF00u);
    EXPECT_EQ(At(frame, 4, 24), 0xFFFF0000u);
    EXPECT_EQ(At(frame, 24, 24), 0xFFFFFFFFu);
    // The strip shows only the region's right half: green over white.
    EXPECT_EQ(At(frame, 31, 4) & 0xFFu, 0u);
    // Half alpha over black dims the green, so the check asks only that some is there.
    EXPECT_NE(At(frame, 31, 4) & 0xFF00u, 0u);
    EXPECT_EQ(golden::Compare("primitives_scripted_textured", frame.data(), kWidth, kHeight), "");
    // Must come while middle is still alive and after the frame has been drawn with its handle.
    TextureHandle_Forget(&middle);
}

// The same scenes drawn through the colour and shape builtins as registered
// for games: the pictures are the drawers' own.
class GLPrimitiveBuiltins : public GLPrimitives {
protected:
    void SetUp() override
    {
        // The base opens the device and prepares the frame; the builtins then draw into it just as
        // the direct calls do.
        GLPrimitives::SetUp();
        // The function table is global and may hold entries from an earlier test, so it is cleared
        // before the builtins are registered.
        Code_Function_FreeAll();
        InitColourAndShapeFunctions();
    }
    // Calls a builtin by its registered name, as a game would: looks up the id, turns each number
    // into a real RValue and passes them as an argument array. Flags and colours go as reals too,
    // so 0 stands for false.
    static void Call(const char* name, std::vector<double> args)
    {
        int32_t id = -1;
        // An unknown name fails the test, with the name in the message, and returns before the id
        // of -1 could be used.
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (double d : args) values.push_back(RValue_Real(d));
        RValue result = RValue_Real(0.0);
        // Both instance pointers are null: these builtins are called with no instance behind them.
        Builtin_Call(id, result, nullptr, nullptr, int(values.size()), values.data());
        RValue_Release(&result);
    }
};

TEST_F(GLPrimitiveBuiltins, RectanglesPointsAndLinesAsTheDrawersDrawThem)
{
    Call("draw_set_colour", {0x0000FF});
    Call("draw_rectangle", {2, 2, 11, 7, 0});
    // Both spellings are used in this scene, so that each registered name is exercised.
    Call("draw_set_color", {0x00FF00});
    Call("draw_rectangle", {14, 2, 25, 9, 1});
    Call("draw_set_colour", {0xFFFFFF});
    Call("draw_point", {30, 3});
    Call("draw_point_colour", {32, 3, 0xFFFF00});
    Call("draw_line", {30, 6, 45, 6});
    Call("draw_line_colour", {30, 9, 45, 12, 0x0000FF, 0xFF0000});
    Call("draw_line_width", {48, 2, 60, 10, 3});
    Call("draw_set_alpha", {0.5});
    // Corner colours in the drawer's order, then 0 for filled; the alpha of 0.5 applies as in the
    // direct scene.
    Call("draw_rectangle_colour", {2, 14, 25, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0});
    Call("draw_set_alpha", {1});
    Call("draw_rectangle_color", {30, 14, 45, 24, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // Equal to the directly drawn picture only if each builtin passes its arguments on in the
    // right order and converts them alike.
    EXPECT_EQ(golden::Compare("primitives_rectangles_lines", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLPrimitiveBuiltins, AScriptedFanAndStripAsTheDrawersDrawThem)
{
    Call("draw_primitive_begin", {kPrimTriangleFan});
    // Position, colour and alpha only. The direct calls also pass u and v, as 0, which do not
    // matter without a texture.
    Call("draw_vertex_colour", {16, 16, 0xFFFFFF, 1});
    Call("draw_vertex_colour", {30, 16, 0x0000FF, 1});
    Call("draw_vertex_color", {16, 30, 0x00FF00, 1});
    Call("draw_vertex_colour", {2, 16, 0xFF0000, 1});
    Call("draw_vertex_colour", {16, 2, 0x00FFFF, 0.5});
    Call("draw_primitive_end", {});
    Call("draw_primitive_begin", {kPrimLineStrip});
    // A new begin after the end above, so these points start a separate line strip and do not
    // extend the fan.
    Call("draw_vertex_colour", {36, 4, 0xFFFFFF, 1});
    Call("draw_vertex_colour", {60, 4, 0xFFFFFF, 1});
    Call("draw_vertex_colour", {36, 40, 0xFF00FF, 1});
    Call("draw_primitive_end", {});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(golden::Compare("primitives_scripted", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace primitives_gpu_test
