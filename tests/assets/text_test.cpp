// Text drawing with a font of a game made by the builder: splitting into
// lines (legacy '#' breaks, line-break pairs, wrapping), measuring, placing
// by the alignments, the debug font when no font is set, and the text
// actions of a game's code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/score_state.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/primitives.h"
#include "runner/assets/text.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/textures.h"
#include "runner/objects/builtin_variables.h"
#include "runner/assets/font.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/game_file.h"

namespace text_test {

namespace {

using gamedata::FontInfo;
using gamedata::GameDataBuilder;
using gamedata::GlyphInfo;
using gamedata::TexturePageEntryInfo;

// Digits, letters, '#' and '\' 10 wide, the space 10, 'i' 7; every glyph 20
// high, on a region of a 64 x 64 page.
FontInfo TextFont()
{
    // The advance is each glyph's shift and the drawn width is two pixels less, so 'A' is 8 wide
    // but moves the pen by 10. Expected widths and positions in the tests count shifts: "AB"
    // measures 20.
    FontInfo f;
    f.name = "fnt_text";
    auto add = [&f](uint16_t code, int16_t shift) {
        GlyphInfo g;
        g.code = code;
        g.width = static_cast<int16_t>(shift - 2);
        g.height = 20;
        g.shift = shift;
        f.glyphs.push_back(g);
    };
    add(' ', 10);
    add('#', 10);
    for (uint16_t c = '0'; c <= '9'; ++c) add(c, 10);
    for (uint16_t c = 'A'; c <= 'Z'; ++c) add(c, 10);
    add('\\', 10);
    add('i', 7);
    return f;
}

// The page entry has to be added before the font, because the font stores the index that
// AddTexturePageEntry returns. The page is opaque white, 64 * 64 pixels of four bytes, so glyph
// colours come from the draw state alone.
void AddFontTo(GameDataBuilder* b)
{
    b->AddTexture(GameDataBuilder::RawImage(64, 64, std::vector<uint8_t>(64 * 64 * 4, 0xFF)));
    TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 64;
    e.height = e.cropHeight = e.fullHeight = 64;
    FontInfo f = TextFont();
    f.pageEntry = b->AddTexturePageEntry(e);
    b->AddFont(f);
}

// A line is read up to its terminating zero unit. The cast to char loses nothing here because the
// test texts are plain ASCII.
std::string Line(const Text_LineList& list, int32_t i)
{
    std::string s;
    for (const uint16_t* p = list.Line(i); *p != 0; ++p) s += static_cast<char>(*p);
    return s;
}

// A width of -1 asks for no wrapping, which leaves the break characters as the one cause of a new
// line.
std::vector<std::string> Lines(const char* text, int32_t width)
{
    Text_LineList list;
    Text_SplitLines(text, width, &list);
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.push_back(Line(list, i));
    return out;
}

class TextDrawing : public ::testing::Test {
protected:
    // Builds, loads and selects the font for one data version. The header's major number decides
    // newFormat, on which the '#' rule depends, and font index 0 is the one font AddFontTo added.
    // The batch is emptied last so that vertex counts in a test start from zero.
    void Load(int32_t major)
    {
        GameDataBuilder b;
        b.Header().major = major;
        AddFontTo(&b);
        ASSERT_TRUE(LoadGame(b));
        ASSERT_EQ(g_GameHeader.newFormat, major >= 2);
        g_TextDraw.font = 0;
        ClearPendingBatch();
    }
    void TearDown() override
    {
        // The pending batch is global and would otherwise carry its vertices into the next test.
        ClearPendingBatch();
    }
};

// In version 1 data '#' breaks a line and a backslash before it keeps it as a character. In
// version 2 it is plain text. A carriage return and a line feed, in either order, count as one
// break, while two of the same kind count as two and leave an empty line between them. A break at
// the end of the text adds no empty line.
TEST_F(TextDrawing, LineBreaksInLegacyAndNewFormatData)
{
    struct Case {
        int32_t major;
        const char* text;
        std::vector<std::string> lines;
    };
    for (const Case& c : std::vector<Case>{
             {1, "A#B", {"A", "B"}},
             {1, "A\\#B", {"A#B"}},
             {2, "A#B", {"A#B"}},
             {2, "A\r\nB", {"A", "B"}},
             {2, "A\n\rB", {"A", "B"}},
             {2, "A\n\nB", {"A", "", "B"}},
             {2, "A\r\rB", {"A", "", "B"}},
             {2, "A\n", {"A"}},
             {2, "", {}},
         }) {
        // The game is loaded again for each case, since the splitting rule follows the loaded
        // data's version and not an argument.
        Load(c.major);
        EXPECT_EQ(Lines(c.text, -1), c.lines) << c.text << " in version " << c.major;
    }
    Text_LineList list;
    // A null text has to leave a list that can still be read, with no lines in it.
    Text_SplitLines(nullptr, -1, &list);
    EXPECT_EQ(list.count, 0);
}

// Widths add up from the shifts: "AAA BBB" is 30 + 10 + 30 = 70 and fits in 100, while "AAAAAA
// BBBBBB" is 60 + 10 + 60 = 130 and breaks at the space, which then belongs to neither line.
TEST_F(TextDrawing, WrappingAtSpacesAndOverlongWords)
{
    Load(2);
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    };
    for (const Case& c : std::vector<Case>{
             // Words of 60 pixels in a width of 100: one a line.
             {"AAAAAA BBBBBB CCCCCC", 100, {"AAAAAA", "BBBBBB", "CCCCCC"}},
             {"AAA BBB", 100, {"AAA BBB"}},
             // A word wider than the line stands alone on it.
             {"ABCDEFGHIJKLMNO", 100, {"ABCDEFGHIJKLMNO"}},
             {"AB ABCDEFGHIJKLMNO CD", 100, {"AB", "ABCDEFGHIJKLMNO", "CD"}},
             // Carriage returns still break; line feeds are characters.
             {"AB\rCD", 100, {"AB", "CD"}},
             // Nothing fits a width of 0.
             {"AB", 0, {}},
         }) {
        EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text;
    }
    // The limit of 100 does not cap the answer: the word cannot be broken, so its 15 letters give
    // 150.
    EXPECT_EQ(Graphics_StringWidth("ABCDEFGHIJKLMNO", 100), 150);
    // After wrapping, the answer is the widest line, here 60, and not the unwrapped 130.
    EXPECT_EQ(Graphics_StringWidth("AAAAAA BBBBBB", 100), 60);
    EXPECT_EQ(Graphics_StringWidth("AB\nABCD", -1), 40);
    EXPECT_EQ(Graphics_StringWidth(nullptr, -1), 0);
}

// A separation of -1 takes the font's own line height, 20. The separation counts between lines and
// the last line adds its own height: two lines give 20 + 20 = 40, or 30 + 20 = 50 with a
// separation of 30. An empty text has no line and therefore no height.
TEST_F(TextDrawing, HeightIsSeparationsPlusOneLine)
{
    Load(2);
    EXPECT_EQ(Graphics_StringHeight("A\nB", -1, -1), 40);
    EXPECT_EQ(Graphics_StringHeight("A\nB", 30, -1), 50);
    EXPECT_EQ(Graphics_StringHeight("A", -1, -1), 20);
    EXPECT_EQ(Graphics_StringHeight("", -1, -1), 0);
}

// Two lines of 20 make a block 40 high, so from y = 40 the middle alignment starts at 20 and the
// bottom one at 0. Horizontally each line is placed by its own width: 50 - 3 = 47 centred and 50 -
// 7 = 43 to the right.
TEST_F(TextDrawing, AlignmentPlacesEachLine)
{
    Load(2);
    struct Case {
        int32_t halign, valign;
        float x0, y0;
    };
    // "i" is 7 wide: centred 3 to the left (whole-number halving).
    for (const Case& c : std::vector<Case>{{0, 0, 50, 40}, {1, 0, 47, 40}, {2, 0, 43, 40}, {0, 1, 50, 20},
                                           {0, 2, 50, 0}}) {
        g_TextDraw.halign = c.halign;
        g_TextDraw.valign = c.valign;
        ClearPendingBatch();
        Graphics_DrawText(50, 40, "i\ni", -1, -1);
        const std::vector<BatchVertex> v = PendingVertices();
        // A glyph is two triangles, six vertices, so the second line's glyph starts at vertex 6.
        ASSERT_EQ(v.size(), 12u);
        EXPECT_EQ(v[0].x, c.x0) << c.halign << c.valign;
        EXPECT_EQ(v[0].y, c.y0) << c.halign << c.valign;
        EXPECT_EQ(v[6].y, c.y0 + 20) << c.halign << c.valign;
    }
}

TEST_F(TextDrawing, DrawColourAndAlphaAndTheOtherForms)
{
    Load(2);
    // With the alpha at its full 255 the colour reaches the vertices unchanged, so the whole word
    // can be compared.
    g_GraphicsDraw.Graphics_DrawColour = 0xFF102030u;
    g_GraphicsDraw.Graphics_DrawAlpha = 255;
    Graphics_DrawText(0, 0, "A", -1, -1);
    ASSERT_EQ(PendingVertices().size(), 6u);
    EXPECT_EQ(PendingVertices()[0].colour, 0xFF102030u);
    ClearPendingBatch();
    // The ext forms with a line width of 0 draw nothing.
    Graphics_DrawText(0, 0, "A B", -1, 0);
    Graphics_DrawTextColour(0, 0, "A", -1, 0, 1, 2, 3, 4, 1.0f);
    EXPECT_TRUE(PendingVertices().empty());
    // Transformed: a second line steps along the turned vertical.
    Graphics_DrawTextTransformed(10, 10, "A\nB", -1, -1, 1, 1, 90);
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    // Unturned, the second line would start 20 below the first. Turned by 90 degrees that step
    // points along x: 10 + 20 = 30, while y stays at 10. The tolerance absorbs rounding in the
    // rotation.
    EXPECT_NEAR(v[6].x, 30.0f, 1e-4);
    EXPECT_NEAR(v[6].y, 10.0f, 1e-4);
    ClearPendingBatch();
    Graphics_DrawTextTransformedColour(0, 0, "AB", -1, -1, 2, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0f);
    ASSERT_EQ(PendingVertices().size(), 12u);
    // The first letter's advance of 10 is scaled by 2, so 'B' starts at 20.
    EXPECT_EQ(PendingVertices()[6].x, 20.0f);
    // The draw colour and alpha are global and outlive the test, so they are put back for the ones
    // that follow.
    g_GraphicsDraw.Reset();
}

TEST_F(TextDrawing, AFontIndexNamingNoFontDrawsWithTheDebugFont)
{
    Load(2);
    // The loaded game has font 0 and no other, so 7 names nothing.
    g_TextDraw.font = 7;
    const uint8_t* metrics = Graphics_DebugFontMetrics();
    // The metrics hold four bytes a glyph, starting at the space, code 32. 'A' is row 65 - 32 =
    // 33, so its advance is byte 33 * 4 + 2 = 134. Byte 0 of a row is the left edge on the texture
    // and byte 3 the height.
    const int32_t a = metrics[('A' - 32) * 4 + 2];
    // Measuring comes before any drawing, so the debug font has to be there for measuring alone.
    EXPECT_EQ(Graphics_StringWidth("AA", -1), 2 * a);
    ASSERT_NE(g_TextDraw.debugFont, nullptr);
    EXPECT_EQ(g_TextDraw.debugFont->m_Name, "debug");
    EXPECT_EQ(g_TextDraw.debugFont->m_Glyphs.size(), 105u);
    EXPECT_EQ(g_TextDraw.debugFont->m_EdgeExtension, 0.5f);
    // Glyphs 13 to 15 high; the line is the capital A's height plus 2.
    for (int32_t i = 0; i < 105; ++i) {
        EXPECT_GE(metrics[i * 4 + 3], 13) << i;
        EXPECT_LE(metrics[i * 4 + 3], 15) << i;
    }
    EXPECT_EQ(g_TextDraw.debugFont->m_LineHeight, metrics[('A' - 32) * 4 + 3] + 2);
    Graphics_DrawText(0, 0, "A", -1, -1);
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    // The quad and its texture rectangle reach half a pixel further.
    EXPECT_EQ(v[0].x, -0.5f);
    // The texture is 256 wide. The left edge moves out by the same half pixel as the quad, which
    // keeps the glyph at its size on screen.
    EXPECT_FLOAT_EQ(v[0].u, (metrics[('A' - 32) * 4] - 0.5f) / 256.0f);
    // The text bar of the frame's timing was opened and closed.
    ASSERT_GE(g_DebugOverlay.barCount, 2);
    EXPECT_STREQ(g_DebugOverlay.bars[g_DebugOverlay.barCount - 1].name, "Text");
    EXPECT_EQ(g_DebugOverlay.bars[g_DebugOverlay.barCount - 1].colour, 0xFFFF00u);
}

TEST_F(TextDrawing, TheDebugFontsRegionIsForgottenWhenItGoes)
{
    Load(2);
    g_TextDraw.font = -1;
    Graphics_EnsureDebugFont();
    ASSERT_NE(g_TextDraw.debugFont, nullptr);
    TPageEntry* region = g_TextDraw.debugFont->m_Entry;
    ASSERT_NE(region, nullptr);
    // The texture number is copied out now because the region belongs to the debug font and must
    // not be read after the reset below.
    const int32_t texture = region->texture;
    EXPECT_TRUE(Texture_Valid(texture));
    const double handle = TextureHandle_ForEntry(region);
    EXPECT_EQ(TextureHandle_Resolve(handle).kind, TextureArg::Entry);
    // Dropping the font has to free its texture and also make the handle stop resolving to the
    // region. Otherwise a game still holding the handle would reach a region that no longer
    // exists.
    g_TextDraw.Reset();
    EXPECT_NE(TextureHandle_Resolve(handle).kind, TextureArg::Entry);
    EXPECT_FALSE(Texture_Valid(texture));
    // Made again on the next use, also after the table lost its texture.
    Graphics_EnsureDebugFont();
    // This frees the texture while the debug font object still stands, so the next call has to
    // look at the texture too and not just at the font pointer.
    Texture_FreeAll();
    Graphics_EnsureDebugFont();
    EXPECT_TRUE(Texture_Valid(g_TextDraw.debugTextureId));
}

// The text actions as a game's creation code calls them.
class TextActions : public BytecodeTest {
protected:
    // Runs the given bytecode as the creation code of the game's one instance. Globals and the
    // function table are cleared before loading, and the game is prepared before Run_Start, which
    // runs the creation code. What the code drew is then waiting in the batch.
    void Play(int32_t major, const std::string& create)
    {
        GameDataBuilder b;
        b.Header().major = major;
        AddFontTo(&b);
        b.AddCode(gamedata::AssembleCode("create", create + "exit.i\n"));
        gamedata::ObjectInfo o;
        o.name = "o";
        o.events.push_back({0, 0, 0});
        b.AddObject(o);
        gamedata::RoomInfo r;
        r.name = "r0";
        r.width = 64;
        r.height = 48;
        r.speed = 1000;
        gamedata::RoomInstanceInfo i;
        // The instance stands well away from the origin, so an action that wrongly added the
        // instance's position would show up in the expected coordinates.
        i.x = 100;
        i.y = 200;
        r.instances.push_back(i);
        b.AddRoom(r);
        b.Header().roomOrder = {0};
        Runner_InitGlobals();
        Code_Function_FreeAll();
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        ClearPendingBatch();
        Run_Start();
    }
    void TearDown() override
    {
        ClearPendingBatch();
        BytecodeTest::TearDown();
    }
    // Arguments are pushed from last to first, each converted to a variable value, so the calls
    // below read backwards: Int(1) + Int(0) passes (0, 1).
    static std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
    // The text goes into the assembly source unescaped, so it must hold no quotation mark.
    static std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
};

TEST_F(TextActions, FontAlignmentTextAndScore)
{
    // action_font(0, centre); action_draw_text("AB", 20, 5);
    // action_draw_score(0, 30, "S").
    Play(2, Int(1) + Int(0) + "call.i action_font, 2\npopz.v\n" + Int(5) + Int(20) + Str("AB") +
                "call.i action_draw_text, 3\npopz.v\n" + Str("S") + Int(30) + Int(0) +
                "call.i action_draw_score, 3\npopz.v\n");
    EXPECT_EQ(g_TextDraw.font, 0);
    EXPECT_EQ(g_TextDraw.halign, 1);
    const std::vector<BatchVertex> v = PendingVertices();
    // "AB" centred on 20: from 10; "S0" centred on 0: from -10.
    ASSERT_EQ(v.size(), 24u);
    // Six vertices a glyph put "AB" at 0 to 11 and "S0" at 12 to 23. Both are 20 wide and centring
    // takes 10 off their x.
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 5.0f);
    EXPECT_EQ(v[12].x, -10.0f);
    EXPECT_EQ(v[12].y, 30.0f);
}

TEST_F(TextActions, VariableLivesAndTransformedText)
{
    // action_draw_variable(42, 0, 0); action_set_life(3);
    // action_draw_life(0, 30, "L"); action_draw_text_transformed("AB", 0,
    // 60, 2, 1, 0).
    Play(2, Int(0) + Int(0) + "call.i action_font, 2\npopz.v\n" + Int(0) + Int(0) + Int(42) +
                "call.i action_draw_variable, 3\npopz.v\n" + Int(3) + "call.i action_set_life, 1\npopz.v\n" +
                Str("L") + Int(30) + Int(0) + "call.i action_draw_life, 3\npopz.v\n" + Int(0) + Int(1) + Int(2) +
                Int(60) + Int(0) + Str("AB") + "call.i action_draw_text_transformed, 6\npopz.v\n");
    const std::vector<BatchVertex> v = PendingVertices();
    // "42", "L3", then "AB" twice as wide.
    ASSERT_EQ(v.size(), 36u);
    // Six glyphs make 36 vertices: '4' and '2' start at 0 and 6, 'L' and '3' at 12 and 18, 'A' and
    // 'B' at 24 and 30. The second glyph of a pair sits one advance on, 10, or 20 where the text
    // is doubled in width.
    EXPECT_EQ(v[6].x, 10.0f);
    EXPECT_EQ(v[12].x, 0.0f);
    EXPECT_EQ(v[12].y, 30.0f);
    EXPECT_EQ(v[18].x, 10.0f);
    EXPECT_EQ(v[24].y, 60.0f);
    EXPECT_EQ(v[30].x, 20.0f);
}

TEST_F(TextActions, WithoutAFontTheDebugFontDraws)
{
    Play(1, Int(0) + Int(99) + "call.i action_font, 2\npopz.v\n" + Int(0) + Int(0) + Str("A") +
                "call.i action_draw_text, 3\npopz.v\n");
    // The action does not keep an index that names no font: 99 becomes -1.
    EXPECT_EQ(g_TextDraw.font, -1);
    EXPECT_EQ(g_TextDraw.halign, 0);
    ASSERT_NE(g_TextDraw.debugFont, nullptr);
    ASSERT_EQ(PendingVertices().size(), 6u);
    EXPECT_EQ(PendingVertices()[0].x, -0.5f);
}

} // namespace

} // namespace text_test
