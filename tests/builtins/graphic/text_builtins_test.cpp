// The text builtins called by game code: the font and alignment settings,
// measuring, and what each drawing form hands the text renderer (compared
// with the renderer drawing the expected text itself), and the typed
// entries.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/builtins/graphic/drawing_builtins.h"
#include "runner/assets/text.h"
#include "tests/builtins/graphic/drawing_fixture.h"

namespace text_builtins_test {

namespace {

using namespace drawing;

using TextDrawingBuiltins = DrawingBuiltinsTest;

// Ends a body of statements with a pushed 0 as its value. The measuring bodies do without it,
// because there the value of the last call is what the test reads.
std::string Then0(const std::string& code) { return code + Int32(0); }

// What the renderer draws of a text by itself.
template <typename Draw>
std::vector<BatchVertex> RendererDraws(Draw draw)
{
    // The batch is emptied first so that the result holds this draw alone. The result is a
    // separate list, so two of these calls can stand as arguments of one comparison whichever of
    // them runs first.
    ClearPendingBatch();
    draw();
    return PendingVertices();
}
// Wraps a draw without running it. Same takes its renderer as an argument, and arguments are
// evaluated before the function starts; a finished vertex list would therefore be drawn before the
// builtin's body had set the font.
template <typename Draw>
std::function<std::vector<BatchVertex>()> RendererDrawer(Draw draw)
{
    return [draw] { return RendererDraws(draw); };
}

void ExpectSameQuads(const std::vector<BatchVertex>& got, const std::vector<BatchVertex>& want)
{
    ASSERT_EQ(got.size(), want.size());
    // Two empty lists would match and prove nothing, so an empty draw counts as a failure. The
    // size check above it keeps the loop inside both lists. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_FALSE(got.empty());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof got[i]), 0) << i;
}

TEST_F(TextDrawingBuiltins, SettingsOfFontAndAlignment)
{
    Load(DrawingGame(), {
                            Then0(Do("draw_set_halign", {Int32(7)})),
                            Then0(Do("draw_set_valign", {Int32(-1)})),
                            Then0(Do("draw_set_halign", {Int32(2)}) + Do("draw_set_valign", {Int32(1)})),
                            Then0(Do("draw_set_font", {Int32(0)})),
                            Then0(Do("draw_set_font", {Int32(999)})),
                        });
    // Both alignments start at 1, so that the 0 expected after an out-of-range 7 or -1 has to come
    // from the builtin and cannot be left from before.
    g_TextDraw.halign = g_TextDraw.valign = 1;
    Run(0);
    EXPECT_EQ(g_TextDraw.halign, 0);
    Run(1);
    EXPECT_EQ(g_TextDraw.valign, 0);
    Run(2);
    // Halign and valign are given different values, 2 and 1, so a mix-up between the two settings
    // would show.
    EXPECT_EQ(g_TextDraw.halign, 2);
    EXPECT_EQ(g_TextDraw.valign, 1);
    Run(3);
    EXPECT_EQ(g_TextDraw.font, 0);
    // No font 999: the debug font is made and draws.
    Run(4);
    // An unknown font is stored as -1 and not as the 999 asked for, and the font in use is then
    // the debug font.
    EXPECT_EQ(g_TextDraw.font, -1);
    ASSERT_NE(g_TextDraw.debugFont, nullptr);
    EXPECT_EQ(Graphics_FontInUse(), g_TextDraw.debugFont.get());
    // The typed entries set the same.
    ZVTESL_draw_set_font(0);
    ZVTESL_draw_set_halign(1);
    ZVTESL_draw_set_valign(9);
    EXPECT_EQ(g_TextDraw.font, 0);
    EXPECT_EQ(g_TextDraw.halign, 1);
    // The typed entry falls back to 0 for 9 just as the builtin does for -1; valign stood at 1
    // from the earlier body, so the change is visible.
    EXPECT_EQ(g_TextDraw.valign, 0);
    // The font is 0 at this point. Any id that names no font, negative ones included, ends as -1.
    ZVTESL_draw_set_font(-3);
    EXPECT_EQ(g_TextDraw.font, -1);
}

TEST_F(TextDrawingBuiltins, AnyValueDrawsItsText)
{
    // Every body sets font 0 itself, so each can run alone and in any order. The setting outlives
    // the body, which lets the renderer draw the expected text with the same font afterwards.
    const std::string font = Do("draw_set_font", {Int32(0)});
    Load(DrawingGame(), {
                            Then0(font + Do("draw_text", {Int32(0), Int32(0), Int32(12)})),
                            Then0(font + Do("draw_text", {Int32(0), Int32(0), Num(0.5)})),
                            Then0(font + Do("draw_text", {Int32(0), Int32(0),
                                                          Call("array_create", {Int32(2), Int32(7)})})),
                            Then0(font + Do("draw_text", {Int32(0), Int32(0), Num(3.14159)})),
                        });
    // Whole numbers print without decimals, while fractions get two: 0.5 becomes 0.50 and 3.14159
    // is cut to 3.14. An array is written out in braces, spaces included, and since the comparison
    // is by quads, a missing space would shift the glyphs after it.
    const char* texts[] = {"12", "0.50", "{ { 7,7 },  }", "3.14"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(texts[i]);
        const std::vector<BatchVertex> got = Drawn(i);
        ExpectSameQuads(got, RendererDraws([&] { Graphics_DrawText(0, 0, texts[i], -1, -1); }));
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(TextDrawingBuiltins, EachFormHandsTheRendererItsArguments)
{
    const std::string font = Do("draw_set_font", {Int32(0)});
    const std::string text = Str("10 2.3 45");
    // The list order is the index passed to Same and Drawn below. Scales of 2 and 1.5 and four
    // different corner colours are used so that swapped arguments change the quads.
    Load(DrawingGame(),
         {
             Then0(font + Do("draw_text_ext", {Int32(5), Int32(6), text, Int32(20), Int32(16)})),
             Then0(font + Do("draw_text_transformed", {Int32(5), Int32(6), text, Num(2), Num(1.5), Int32(30)})),
             Then0(font + Do("draw_text_ext_transformed",
                             {Int32(5), Int32(6), text, Int32(20), Int32(16), Num(2), Num(1.5), Int32(30)})),
             Then0(font + Do("draw_text_colour", {Int32(5), Int32(6), text, Int32(0xFF), Int32(0xFF00),
                                                  Int32(0xFF0000), Int32(0x808080), Num(0.5)})),
             Then0(font + Do("draw_text_ext_color", {Int32(5), Int32(6), text, Int32(20), Int32(16), Int32(0xFF),
                                                     Int32(0xFF00), Int32(0xFF0000), Int32(0x808080), Num(0.5)})),
             Then0(font + Do("draw_text_transformed_colour",
                             {Int32(5), Int32(6), text, Num(2), Num(1.5), Int32(30), Int32(0xFF), Int32(0xFF00),
                              Int32(0xFF0000), Int32(0x808080), Num(0.5)})),
             Then0(font + Do("draw_text_ext_transformed_color",
                             {Int32(5), Int32(6), text, Int32(20), Int32(16), Num(2), Num(1.5), Int32(30),
                              Int32(0xFF), Int32(0xFF00), Int32(0xFF0000), Int32(0x808080), Num(0.5)})),
         });
    const char* t = "10 2.3 45";
    // The builtin draws first (its code sets the font), then the renderer.
    auto Same = [&](size_t i, const std::function<std::vector<BatchVertex>()>& renderer) {
        SCOPED_TRACE(i);
        // Drawn has to come before renderer(), since running the body is what selects the font
        // that the renderer then uses.
        const std::vector<BatchVertex> got = Drawn(i);
        ExpectSameQuads(got, renderer());
    };
    // 20 is the line separation and 16 the width to wrap at. The forms without them pass -1 for
    // both, as in the next comparison.
    Same(0, RendererDrawer([&] { Graphics_DrawText(5, 6, t, 20, 16); }));
    Same(1, RendererDrawer([&] { Graphics_DrawTextTransformed(5, 6, t, -1, -1, 2, 1.5f, 30); }));
    Same(2, RendererDrawer([&] { Graphics_DrawTextTransformed(5, 6, t, 20, 16, 2, 1.5f, 30); }));
    Same(3, RendererDrawer([&] {
                        Graphics_DrawTextColour(5, 6, t, -1, -1, 0xFF, 0xFF00, 0xFF0000, 0x808080, 0.5f);
                    }));
    Same(4, RendererDrawer([&] {
                        Graphics_DrawTextColour(5, 6, t, 20, 16, 0xFF, 0xFF00, 0xFF0000, 0x808080, 0.5f);
                    }));
    // Kept in a variable because it is compared twice: with the renderer here, and with the typed
    // entry further down.
    const std::vector<BatchVertex> transformedColour = Drawn(5);
    ExpectSameQuads(transformedColour, RendererDraws([&] {
                        Graphics_DrawTextTransformedColour(5, 6, t, -1, -1, 2, 1.5f, 30, 0xFF, 0xFF00, 0xFF0000,
                                                           0x808080, 0.5f);
                    }));
    Same(6, RendererDrawer([&] {
                        Graphics_DrawTextTransformedColour(5, 6, t, 20, 16, 2, 1.5f, 30, 0xFF, 0xFF00, 0xFF0000,
                                                           0x808080, 0.5f);
                    }));

    // The typed entries put the corner colours where the builtins do, and
    // leave the caller's text as it was.
    char buffer[] = "10 2.3 45";
    ExpectSameQuads(RendererDraws([&] {
                        ZVTESL_draw_text_transformed_color(5, 6, buffer, 2, 1.5f, 30, 0xFF, 0xFF00, 0xFF0000,
                                                           0x808080, 0.5f);
                    }),
                    transformedColour);
    // Nothing sets a font between the last body and this call, so both sides draw with the font 0
    // that the body left selected.
    ExpectSameQuads(RendererDraws([&] { ZVTESL_draw_text(5, 6, buffer); }),
                    RendererDraws([&] { Graphics_DrawText(5, 6, t, -1, -1); }));
    const std::vector<BatchVertex> extColour = Drawn(4);
    ExpectSameQuads(RendererDraws([&] {
                        ZVTESL_draw_text_ext_color(5, 6, buffer, 20, 16, 0xFF, 0xFF00, 0xFF0000, 0x808080, 0.5f);
                    }),
                    extColour);
    // Wrapping the text is the likeliest place for the characters to be altered, so the buffer is
    // compared after the ext form as well, not just after the plain one.
    EXPECT_STREQ(buffer, "10 2.3 45");
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(TextDrawingBuiltins, BottomAlignedLinesRiseByTheirSeparation)
{
    Load(DrawingGame(), {Then0(Do("draw_set_font", {Int32(0)}) + Do("draw_set_valign", {Int32(2)}) +
                               Do("draw_text_ext", {Int32(10), Int32(100), Str("1\n2\n3"), Int32(20), Int32(-1)}))});
    const std::vector<BatchVertex> v = Drawn(0);
    // Three digits of six vertices each; the line breaks themselves draw no quads.
    ASSERT_EQ(v.size(), 18u);
    float top = 1e9f;
    for (const BatchVertex& p : v) top = std::min(top, p.y);
    // Three lines at a separation of 20 lift the block by 3 * 20 = 60, so the first line starts at
    // 100 - 60 = 40. The glyph height plays no part in it.
    EXPECT_FLOAT_EQ(top, 40.0f);
}

TEST_F(TextDrawingBuiltins, Measuring)
{
    // Measuring depends on the current font, so each body selects font 0 before it asks.
    const std::string font = Do("draw_set_font", {Int32(0)});
    const std::string text = Str("10 20 30");
    Load(DrawingGame(), {
                            font + Call("string_width", {Int32(12)}),
                            font + Call("string_width", {text}),
                            font + Call("string_height", {text}),
                            font + Call("string_width_ext", {text, Int32(5), Int32(16)}),
                            font + Call("string_width_ext", {text, Int32(500), Int32(16)}),
                            font + Call("string_height_ext", {text, Int32(20), Int32(16)}),
                            font + Call("string_height_ext", {text, Int32(-1), Int32(16)}),
                        });
    // Four pixels a glyph; the font's line height is its tallest glyph.
    EXPECT_EQ(ValueText(Run(0)), "8");
    // Spaces count like digits: eight characters at 4 pixels make 32, as the number 12 made 2 * 4
    // = 8.
    EXPECT_EQ(ValueText(Run(1)), "32");
    // Asked of the renderer after the first runs, when font 0 is already selected; asked earlier,
    // it could be the height of another font.
    const int32_t line = Graphics_StringHeight("1", -1, -1);
    EXPECT_EQ(Run(2).val, line);
    // Wrapped at 16 pixels: three lines of two digits.
    EXPECT_EQ(ValueText(Run(3)), "8");
    // A separation of 500 leaves the width at 8, because it only moves lines apart. The lines
    // break before each number: "10 20" would need 5 * 4 = 20 pixels, more than the 16 allowed.
    EXPECT_EQ(ValueText(Run(4)), "8");
    // Three lines have two gaps of 20 between their tops, and the last line adds its own height,
    // hence 40 + line. With a separation of -1 the line height is the step too, which makes it 3 *
    // line.
    EXPECT_EQ(Run(5).val, 40 + line);
    EXPECT_EQ(Run(6).val, 3 * line);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace text_builtins_test
