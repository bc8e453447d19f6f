// The sprite and background drawing builtins called by game code: which
// frame they draw, the instance's own image for draw_self, the kinds the
// part and general forms refuse, the backgrounds that are sprites in
// new-format games, tiling over the room and the draw alpha; read from the
// quads that reach the vertex batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runner/builtins/graphic/drawing_builtins.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "runner/assets/skeleton_sprite.h"
#include "tests/builtins/graphic/drawing_fixture.h"

namespace sprite_builtins_test {

namespace {

using namespace drawing;

using SpriteDrawingBuiltins = DrawingBuiltinsTest;

// A draw statement leaves no value behind, so a pushed 0 ends its body and gives the entry
// something to return; bodies built with Call, such as the collision_shape ones, hand back their
// own value and go without it. Load takes the bodies as a list, and Run and Drawn pick one by its
// place in that list, so inserting a body shifts the numbers used further down in the test.
std::string Then0(const std::string& code) { return code + Int32(0); }

// Corners of the quads: the smallest and largest x and y.
struct Bounds {
    // The box starts inside out, so the first vertex sets all four sides. With no vertices it
    // stays that way, left at 1e9 and right at -1e9, and a check that the quads cover some area
    // then fails instead of passing on an empty draw.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
};
// Takes every vertex of every quad together, so for tiled draws this is the outline of the whole
// pattern, not of one tile.
Bounds BoundsOf(const std::vector<BatchVertex>& v)
{
    Bounds b;
    for (const BatchVertex& p : v) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

TEST_F(SpriteDrawingBuiltins, FramesFromSubimgOrTheInstancesImage)
{
    // Subimage -1 asks draw_sprite for the instance's own image. The bodies are loaded once and
    // run again after each change of m_ImageIndex, so the image has to be read at the time of the
    // draw.
    const std::string sprite = Do("draw_sprite", {Int32(0), Int32(-1), Int32(60), Int32(60)});
    std::vector<std::string> pos = {Int32(0), Int32(-1)};
    // Where the corners lie does not matter here: the eight numbers simply alternate 60 and 70,
    // and the test looks only at the frame shown. The 1 pushed after them is the alpha.
    for (int i = 0; i < 8; ++i) pos.push_back(Int32(60 + (i % 2) * 10));
    pos.push_back(Num(1));
    Load(DrawingGame(), {Then0(sprite), Then0(Do("draw_sprite_pos", pos)),
                         Then0(Do("draw_sprite", {Int32(0), Int32(7), Int32(60), Int32(60)}))});
    // Sprite 0 has five frames, so an image of 7.0 wraps to 7 - 5 = 2, and 2.7 floors to 2 without
    // any wrapping.
    struct Case {
        float imageIndex;
        int frame;
    };
    // Floored, then wrapped by the sprite: -0.5 floors to -1, the last frame.
    for (const Case& c : {Case{2.7f, 2}, Case{7.0f, 2}, Case{-0.5f, 4}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.imageIndex);
        self->m_ImageIndex = c.imageIndex;
        EXPECT_EQ(FrameShown(Drawn(0)), c.frame);
    }
    // draw_sprite_pos takes -1 as it is: the last frame, whatever the image.
    self->m_ImageIndex = 2.0f;
    // The image is at 2 here, so a form that took -1 to mean the instance's image would show 2;
    // frame 4 tells the two rules apart.
    EXPECT_EQ(FrameShown(Drawn(1)), 4);
    EXPECT_EQ(FrameShown(Drawn(2)), 2);
    // The typed entry truncates: -0.5 is frame 0.
    self->m_ImageIndex = -0.5f;
    // The typed entries are called directly and not through a game body, so the batch is emptied
    // by hand before each one. Otherwise PendingVertices would still hold the quads of the draw
    // before, and FrameShown could read those.
    ClearPendingBatch();
    // The same image and subimage gave frame 4 through the interpreter above. The two paths round
    // differently on purpose in these checks, so sharing one rounding helper between them would
    // break one side.
    ZVTESL_draw_sprite(self, 0, -1, 60, 60);
    EXPECT_EQ(FrameShown(PendingVertices()), 0);
    ClearPendingBatch();
    ZVTESL_draw_sprite_ext(self, 0, -1, 60, 60, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(FrameShown(PendingVertices()), 0);
    ClearPendingBatch();
    // The part is cut from the frame's own corner at (0, 0), so its left edge on the page is still
    // that of the whole frame and the frame can be told from it.
    ZVTESL_draw_sprite_part(self, 0, -1, 0, 0, 5, 5, 60, 60);
    EXPECT_EQ(FrameShown(PendingVertices()), 0);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(SpriteDrawingBuiltins, DrawSelfDrawsTheInstancesOwnImage)
{
    Load(DrawingGame(), {Then0(Do("draw_self"))});
    // Each setting leaves its own trace in the quad: 3.9 floors to frame 3, the 10 by 10 frame
    // becomes 20 wide and 5 high under scales of 2 and 0.5, and blend and alpha end up in the
    // vertex colour.
    self->m_ImageIndex = 3.9f;
    self->m_ImageXScale = 2.0f;
    self->m_ImageYScale = 0.5f;
    self->m_ImageAngle = 0.0f;
    self->m_ImageBlend = 0x0000FF;
    self->m_ImageAlpha = 0.5f;
    // The room drawing names the instance it draws; draw_self names its own
    // for its draw and gives the name back.
    CInstance other(0, 0, 100002, -1, false);
    // A second instance stands in for the one the room drawing is busy with. If draw_self cleared
    // the name instead of restoring it, the check after the draw would find null here.
    CurrentSpriteInstance = &other;
    const std::vector<BatchVertex> v = Drawn(0);
    EXPECT_EQ(CurrentSpriteInstance, &other);
    // Cleared before the first ASSERT, which may leave the test early: the global would then keep
    // pointing at a local that no longer exists.
    CurrentSpriteInstance = nullptr;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(FrameShown(v), 3);
    const Bounds b = BoundsOf(v);
    EXPECT_FLOAT_EQ(b.left, 50.0f);
    EXPECT_FLOAT_EQ(b.right, 70.0f);
    EXPECT_FLOAT_EQ(b.bottom - b.top, 5.0f);
    // The alpha sits in the top byte: 0.5 * 255 = 127.5, cut to 127, which is 0x7F. The lower
    // bytes are the blend 0x0000FF unchanged.
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);

    // The typed entry draws the same.
    ClearPendingBatch();
    ZVTESL_draw_self(self);
    const std::vector<BatchVertex> typed = PendingVertices();
    // The sizes must agree before the loop, which indexes both lists by the length of one. The
    // bytes are then compared whole, so position, colour and texture coordinates all have to
    // match.
    ASSERT_EQ(typed.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(std::memcmp(&typed[i], &v[i], sizeof v[i]), 0);

    // Without a sprite: the report, nothing drawn.
    self->m_SpriteIndex = -1;
    EXPECT_TRUE(Drawn(0).empty());
    EXPECT_EQ(Occurrences("Trying to draw non-existing sprite."), 1u) << console.Text();
}

TEST_F(SpriteDrawingBuiltins, RefusedKindsAndMissingSprites)
{
    // The message and the draw are checked separately, because a refusal must both report and
    // leave the batch empty, while a sprite that is accepted draws without a message to look for.
    struct Case {
        std::string body;
        const char* message;  // null: no report
        bool draws;
    };
    auto part = [](int sprite) {
        return Do("draw_sprite_part", {Int32(sprite), Int32(0), Int32(0), Int32(0), Int32(5), Int32(5), Int32(60),
                                       Int32(60)});
    };
    auto general = [](int sprite) {
        // Sixteen arguments in all: the sprite and subimage, the part (0, 0, 5, 5), the place, two
        // scales and a rotation, then four corner colours and the alpha.
        std::vector<std::string> a = {Int32(sprite), Int32(0)};
        for (int v : {0, 0, 5, 5, 60, 60, 1, 1, 0, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 1}) a.push_back(Int32(v));
        return Do("draw_sprite_general", a);
    };
    auto partExt = [](int sprite) {
        std::vector<std::string> a = {Int32(sprite), Int32(0)};
        for (int v : {0, 0, 5, 5, 60, 60, 1, 1, 0xFFFFFF, 1}) a.push_back(Int32(v));
        return Do("draw_sprite_part_ext", a);
    };
    auto pos = [](int sprite) {
        std::vector<std::string> a = {Int32(sprite), Int32(0)};
        for (int v : {60, 60, 70, 60, 70, 70, 60, 70, 1}) a.push_back(Int32(v));
        return Do("draw_sprite_pos", a);
    };
    // Sprite 2 is the vector one and 3 the skeleton one, while 4, 9 and -1 name no sprite. The
    // plain draw_sprite of sprite 2 is in the table to show that the kind is refused by the part,
    // general and pos forms and not by drawing as such. general(0) does the same from the other
    // side, with a bitmap sprite passing through a form that refuses the other two kinds.
    const std::vector<Case> cases = {
        {part(2), "draw_sprite_part: not supported for vector sprites", false},
        {part(3), "draw_sprite_part: not supported for skeleton based sprites", false},
        {Do("draw_sprite", {Int32(2), Int32(0), Int32(60), Int32(60)}), nullptr, true},
        {general(3), "draw_sprite_general: not supported for skeleton based sprites", false},
        {general(2), "draw_sprite_general: not supported for vector sprites", false},
        {general(0), nullptr, true},
        {partExt(2), "draw_sprite_part_ext: not supported for vector sprites", false},
        {partExt(3), "draw_sprite_part_ext: not supported for skeleton based sprites", false},
        {pos(2), "draw_sprite_pos: not supported for vector sprites", false},
        {pos(3), "draw_sprite_pos: not supported for skeleton based sprites", false},
        {Do("draw_sprite", {Int32(9), Int32(0), Int32(60), Int32(60)}), "Trying to draw non-existing sprite.", false},
        {Do("draw_sprite_ext", {Int32(-1), Int32(0), Int32(60), Int32(60), Int32(1), Int32(1), Int32(0),
                                Int32(0xFFFFFF), Int32(1)}),
         "Trying to draw non-existing sprite.", false},
        {part(4), "Trying to draw non-existing sprite.", false},
        {Do("draw_sprite_tiled", {Int32(4), Int32(0), Int32(0), Int32(0)}), "Trying to draw non-existing sprite.",
         false},
    };
    std::vector<std::string> bodies;
    // Bodies go in with the order of the cases, so one index serves both lists in the loop below.
    for (const Case& c : cases) bodies.push_back(Then0(c.body));
    Load(DrawingGame(), bodies);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        // The console keeps its text from case to case, and the missing-sprite message belongs to
        // four of them. Only the difference between the counts shows that this case reported, and
        // that it did so once.
        const size_t before = cases[i].message != nullptr ? Occurrences(cases[i].message) : 0;
        ClearPendingBatch();
        Run(i);
        EXPECT_EQ(g_D3DBatch.count > 0, cases[i].draws);
        if (cases[i].message != nullptr) {
            EXPECT_EQ(Occurrences(cases[i].message) - before, 1u) << console.Text();
        }
    }
}

TEST_F(SpriteDrawingBuiltins, VectorShapeBuiltins)
{
    // Twelve arguments, the number draw_shape reads. The short copy made next drops the last one
    // and serves the short-call check at the end.
    std::vector<std::string> shape = {Int32(2), Int32(0), Int32(0), Int32(0), Int32(60), Int32(60),
                                      Int32(1), Int32(1), Int32(0), Int32(0xFFFFFF), Int32(0), Int32(1)};
    std::vector<std::string> shortShape(shape.begin(), shape.begin() + 11);
    std::vector<std::string> text = {Int32(2), Int32(0), Call("array_create", {Int32(2)}), Int32(0), Int32(0),
                                     Int32(1), Int32(1), Int32(0), Int32(0), Int32(0)};
    std::vector<std::string> badText = text;
    badText[2] = Str("text");
    // Index 4 is the fifth argument, and the report counts from one, hence the 5 in the message
    // expected below. The text itself is a proper string here, so the array in a number's place is
    // the only thing left to complain about.
    badText[4] = Call("array_create", {Int32(1)});
    auto collision = [](int sprite) {
        std::vector<std::string> a = {Int32(sprite), Int32(0)};
        for (int v : {60, 60, 0, 1, 1, 65, 65}) a.push_back(Int32(v));
        return Call("collision_shape", a);
    };
    Load(DrawingGame(), {collision(0), collision(9), Then0(Do("draw_shape_string", text)),
                         Then0(Do("draw_shape", shape)), Then0(Do("draw_shape_string", badText))});
    // A bitmap sprite has no shape: false, as a bool.
    const RValue& bitmap = Run(0);
    EXPECT_EQ(RValue_Kind(&bitmap), VALUE_BOOL);
    EXPECT_EQ(bitmap.val, 0.0);
    const RValue& missing = Run(1);
    EXPECT_EQ(RValue_Kind(&missing), VALUE_BOOL);
    // One report after two calls: the missing sprite 9 is reported, while the bitmap sprite 0 gets
    // its false without this message.
    EXPECT_EQ(Occurrences("Trying to draw non-existing sprite."), 1u);
    // draw_shape_string reads an array as its text and draws nothing.
    ClearPendingBatch();
    Run(2);
    EXPECT_EQ(g_D3DBatch.count, 0);
    Run(3);
    EXPECT_FALSE(Reported("FATAL")) << console.Text();
    // An array as one of its numbers is the getter's kind error.
    Run(4);
    EXPECT_TRUE(Reported("draw_shape_string argument 5 incorrect type (array)")) << console.Text();

    // Registered with eleven arguments, draw_shape reads twelve: a call of
    // eleven is the interpreter's short call, and nothing is drawn.
    Load(DrawingGame(), {Then0(Do("draw_shape", shortShape))});
    ClearPendingBatch();
    Run(0);
    EXPECT_TRUE(Reported("DoCall :: Execution Error - draw_shape takes 12 argument(s) but was called with 11"))
        << console.Text();
    EXPECT_EQ(g_D3DBatch.count, 0);
}

TEST_F(SpriteDrawingBuiltins, BackgroundsAreSpritesInNewFormatGames)
{
    // Index 5 is missing in both kinds of game, so the same list of bodies can be loaded twice and
    // the report is counted once for each load.
    const std::string draw5 = Then0(Do("draw_background", {Int32(5), Int32(0), Int32(0)}));
    const std::vector<std::string> bodies = {
        Then0(Do("draw_background", {Int32(0), Int32(20), Int32(20)})),
        draw5,
        Then0(Do("draw_background_ext",
                 {Int32(0), Int32(20), Int32(20), Int32(2), Int32(1), Int32(0), Int32(0xFF), Num(1)})),
        Then0(Do("draw_background_stretched", {Int32(0), Int32(20), Int32(20), Int32(30), Int32(40)})),
        Then0(Do("draw_background_part",
                 {Int32(0), Int32(0), Int32(0), Int32(5), Int32(5), Int32(20), Int32(20)})),
    };
    // New format: index 0 is sprite 0's frame 0; 5 names no sprite.
    Load(DrawingGame(2), bodies);
    std::vector<BatchVertex> v = Drawn(0);
    // Page pixel 0 is the left edge of sprite 0's first frame, whereas the legacy background of
    // the same index starts at pixel 60. This is what shows which of the two was drawn.
    EXPECT_EQ(LeftPixel(v), 0);
    // The frame is 10 wide and drawn at 20, so it ends at 30. The later forms follow from it: an x
    // scale of 2 gives 20 + 2 * 10 = 40, and stretching to a height of 40 gives 20 + 40 = 60.
    EXPECT_FLOAT_EQ(BoundsOf(v).right, 30.0f);
    EXPECT_TRUE(Drawn(1).empty());
    EXPECT_EQ(Occurrences("Trying to draw non-existing background."), 1u);
    EXPECT_FLOAT_EQ(BoundsOf(Drawn(2)).right, 40.0f);
    EXPECT_FLOAT_EQ(BoundsOf(Drawn(3)).bottom, 60.0f);
    EXPECT_EQ(LeftPixel(Drawn(4)), 0);

    // Legacy: the background's page region, in white with the draw alpha.
    Load(DrawingGame(1), bodies);
    ZVTESL_draw_set_alpha(0.5f);
    v = Drawn(0);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(LeftPixel(v), 60);
    // The legacy background is 20 wide, so it ends at 20 + 20 = 40 and, at an x scale of 2, at 60.
    // The new-format run gave 30 and 40 for the same two calls.
    EXPECT_FLOAT_EQ(BoundsOf(v).right, 40.0f);
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
    EXPECT_TRUE(Drawn(1).empty());
    // The second load does not clear the console, so the count includes the report from the
    // new-format run.
    EXPECT_EQ(Occurrences("Trying to draw non-existing background."), 2u);
    v = Drawn(2);
    EXPECT_FLOAT_EQ(BoundsOf(v).right, 60.0f);
    // draw_background_ext brings its own alpha of 1, so the top byte is 0xFF although the draw
    // alpha is still 0.5.
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(BoundsOf(Drawn(3)).bottom, 60.0f);
    EXPECT_EQ(LeftPixel(Drawn(4)), 60);
    // The draw alpha is global to the graphics code and not part of this test's locals, so it is
    // put back before the test ends.
    Graphics_ResetDrawColour();
}

TEST_F(SpriteDrawingBuiltins, TilesCoverTheRoomAndStretchedFormsUseTheDrawAlpha)
{
    Load(DrawingGame(), {
                            Then0(Do("draw_sprite_tiled", {Int32(0), Int32(0), Int32(3), Int32(4)})),
                            Then0(Do("draw_background_tiled", {Int32(0), Int32(3), Int32(4)})),
                            Then0(Do("draw_sprite_tiled_ext", {Int32(0), Int32(0), Int32(3), Int32(4), Int32(8),
                                                               Int32(8), Int32(0xFFFFFF), Int32(1)})),
                            Then0(Do("draw_background_tiled_ext",
                                     {Int32(0), Int32(3), Int32(4), Int32(8), Int32(8), Int32(0xFFFFFF), Int32(1)})),
                            Then0(Do("draw_sprite_stretched",
                                     {Int32(0), Int32(0), Int32(60), Int32(60), Int32(20), Int32(20)})),
                        });
    // Tiles of 10 (and of 80, scaled) on the grid through (3, 4), covering
    // the room from its origin to its size.
    struct Case {
        size_t body;
        int32_t width, height;
        // The distance between tiles in pixels: the 10-pixel frame as it is, or 10 * 8 = 80 under
        // the scale of 8.
        float step;
    };
    for (const Case& c : {Case{0, 100, 60, 10}, Case{1, 100, 60, 10}, Case{2, 1024, 768, 80},
                          Case{3, 1024, 768, 80}}) {
        SCOPED_TRACE(c.body);
        CRoom room;
        room.m_width = c.width;
        room.m_height = c.height;
        // The global points at a room that lives for one pass of the loop, so it is set to null
        // again straight after the draw, before the room goes away.
        CurrentRoom = &room;
        // The view is made exactly as large as the room, so a tile anywhere in the room is also in
        // view. The cull rectangle is marked stale afterwards, since the one in use may belong to
        // the view of the previous case.
        Graphics_SetViewArea(0, 0, float(c.width), float(c.height), 0);
        Graphics_CullRectStale();
        const std::vector<BatchVertex> v = Drawn(c.body);
        CurrentRoom = nullptr;
        const Bounds b = BoundsOf(v);
        // The grid runs through x = 3, so a pattern that starts at 3 would leave a strip open on
        // the left. To reach 0 the first tile has to begin at -7 or further left, or at -77 with
        // tiles of 80.
        EXPECT_LE(b.left, 0.0f);
        EXPECT_LE(b.top, 0.0f);
        EXPECT_GE(b.right, float(c.width));
        EXPECT_GE(b.bottom, float(c.height));
        for (const BatchVertex& p : v) {
            // Adding ten whole steps leaves the remainder as it is and keeps the number positive
            // near the left edge: a corner at -7 gives -7 - 3 + 100 = 90, a multiple of 10. The
            // values are small whole numbers, which floats hold exactly, so comparing with 0.0f is
            // sound.
            EXPECT_EQ(std::fmod(p.x - 3.0f + 10 * c.step, c.step), 0.0f);
            EXPECT_EQ(std::fmod(p.y - 4.0f + 10 * c.step, c.step), 0.0f);
        }
    }
    ZVTESL_draw_set_alpha(0.5f);
    const std::vector<BatchVertex> v = Drawn(4);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour >> 24, 127u);
    // The width given, 20, replaces the frame's own 10, so the quad runs from 60 to 80. The call
    // has no alpha argument, and the 127 above therefore comes from the draw alpha of 0.5.
    EXPECT_FLOAT_EQ(BoundsOf(v).right, 80.0f);
    Graphics_ResetDrawColour();
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace sprite_builtins_test
