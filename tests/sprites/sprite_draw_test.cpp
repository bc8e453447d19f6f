// Sprite drawing: which frame is drawn, culling against the view, and the
// error line of a frame whose texture is not valid. The page-region drawing
// notes each call it is asked for; these tests read those notes.

#include <gtest/gtest.h>

#include "runner/graphics/view_state.h"
#include "runner/sprites/sprite.h"
#include "runner/sprites/texture_page_interim.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace {

using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;

// Sprite 0: 4 frames of 10 × 10 (page regions at x = 0, 10, 20, 30);
// sprite 1: a skeleton head; sprite 2: one frame on a page that does not
// exist; sprite 3: a vector head.
bool LoadSprites(int major = 2)
{
    GameDataBuilder b;
    b.Header().major = major;
    b.AddTexture(gamedata::GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
    SpriteInfo s;
    s.name = "spr_walk";
    s.width = s.height = 10;
    for (int i = 0; i < 4; ++i) {
        gamedata::TexturePageEntryInfo e;
        e.x = static_cast<int16_t>(10 * i);
        e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 10;
        s.frames.push_back(b.AddTexturePageEntry(e));
    }
    b.AddSprite(s);
    SpriteInfo k;
    k.name = "spr_skeleton";
    k.extended = true;
    k.kind = SPRITE_KIND_SKELETON;
    k.kindData = std::vector<uint8_t>(24, 0);
    b.AddSprite(major >= 2 ? k : SpriteInfo{});
    SpriteInfo broken;
    broken.name = "spr_broken";
    broken.width = broken.height = 10;
    broken.frames = {b.AddTexturePageEntry(7)};
    b.AddSprite(broken);
    SpriteInfo v;
    v.name = "spr_vector";
    v.extended = true;
    v.kind = SPRITE_KIND_VECTOR;
    v.kindData = {1, 0, 0, 0};
    b.AddSprite(v);
    return LoadGame(b);
}

// The source x of each noted call's region.
std::vector<int> DrawnFrames()
{
    std::vector<int> xs;
    for (const TexturePageDraw& d : g_TexturePageDrawLog.calls) xs.push_back(d.entry != nullptr ? d.entry->x / 10 : -1);
    return xs;
}

void SetCullRect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    g_SpriteDrawState.cullRect[0] = l;
    g_SpriteDrawState.cullRect[1] = t;
    g_SpriteDrawState.cullRect[2] = r;
    g_SpriteDrawState.cullRect[3] = b;
}

} // namespace

TEST(SpriteDraw, FramesWrapIntoTheFrameCount)
{
    ASSERT_TRUE(LoadSprites());
    CSprite* s = Sprite_Data(0);
    for (int f : {4, -5, 1, 9, -1}) s->Draw(f, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(DrawnFrames(), (std::vector<int>{0, 3, 1, 1, 3}));
    g_TexturePageDrawLog.Reset();
    for (int f : {4, -5}) s->DrawStretched(f, 0, 0, 20, 5, 0xFFFFFF, 1);
    for (int f : {4, -5}) s->DrawSimple(f, 50, 50);
    for (int f : {4, -5}) s->DrawPart(f, 0, 0, 5, 5, 0, 0, 1, 1, 0xFFFFFF, 1);
    for (int f : {4, -5}) s->DrawGeneral(f, 0, 0, 5, 5, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1);
    for (int f : {4, -5}) s->DrawTiled(f, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    for (int f : {4, -5}) s->DrawPos(f, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1);
    EXPECT_EQ(DrawnFrames(), (std::vector<int>{0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3}));
    // Stretched: scales from the asked size, origin (0, 0), angle 0.
    const TexturePageDraw& st = g_TexturePageDrawLog.calls[0];
    EXPECT_EQ(st.call, TexturePageCall::DrawExt);
    EXPECT_FLOAT_EQ(st.xscale, 2.0f);
    EXPECT_FLOAT_EQ(st.yscale, 0.5f);
    // Simple: at the position less the origin.
    EXPECT_EQ(g_TexturePageDrawLog.calls[2].call, TexturePageCall::Draw);

    // Nothing for a stretched size of 0, and nothing for a sprite without
    // frames.
    g_TexturePageDrawLog.Reset();
    s->DrawStretched(0, 0, 0, 0, 5, 0xFFFFFF, 1);
    CSprite empty;
    empty.Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    empty.DrawSimple(0, 0, 0);
    EXPECT_TRUE(g_TexturePageDrawLog.calls.empty());

    // The angle reaches the page-region drawing in radians.
    s->Draw(0, 50, 50, 1, 1, 90, 0x123456, 0.5f);
    ASSERT_EQ(g_TexturePageDrawLog.calls.size(), 1u);
    EXPECT_NEAR(g_TexturePageDrawLog.calls[0].angle, 1.5707964f, 1e-6);
    EXPECT_EQ(g_TexturePageDrawLog.calls[0].colour, 0x123456u);
}

TEST(SpriteDraw, CullingAgainstTheView)
{
    ASSERT_TRUE(LoadSprites());
    CSprite* s = Sprite_Data(0);  // cull radius 15
    SetCullRect(0, 0, 100, 100);
    struct Case {
        float x, y;
        bool drawn;
    };
    const Case cases[] = {
        {50, 50, true},   {-15, 50, true},  {-16, 50, false}, {115, 50, true},
        {116, 50, false}, {50, -15, true},  {50, 116, false}, {-15, -15, true},
    };
    for (const Case& c : cases) {
        g_TexturePageDrawLog.Reset();
        s->Draw(0, c.x, c.y, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(g_TexturePageDrawLog.calls.size(), c.drawn ? 1u : 0u) << "Draw at " << c.x << "," << c.y;
        g_TexturePageDrawLog.Reset();
        s->DrawSimple(0, c.x, c.y);
        EXPECT_EQ(g_TexturePageDrawLog.calls.size(), c.drawn ? 1u : 0u) << "DrawSimple at " << c.x << "," << c.y;
    }
    // The scale widens the circle: the larger of the two, by magnitude.
    g_TexturePageDrawLog.Reset();
    s->Draw(0, -30, 50, 0.5f, -2.0f, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_TexturePageDrawLog.calls.size(), 1u);

    // 3D mode: Draw never culls, DrawSimple still does.
    g_SpriteDrawState.mode3D = true;
    g_TexturePageDrawLog.Reset();
    s->Draw(0, 5000, 5000, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawSimple(0, 5000, 5000);
    EXPECT_EQ(g_TexturePageDrawLog.calls.size(), 1u);
    EXPECT_EQ(g_TexturePageDrawLog.calls[0].call, TexturePageCall::DrawExt);
    g_SpriteDrawState.mode3D = false;

    // An orthographic projection set by the scripts turns culling off for
    // both.
    Graphics_SetProjectionOrtho(0, 0, 640, 480, 0);
    g_TexturePageDrawLog.Reset();
    s->Draw(0, 5000, 5000, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawSimple(0, 5000, 5000);
    EXPECT_EQ(g_TexturePageDrawLog.calls.size(), 2u);
    g_GraphicsView.Graphics_OrthoProjectionSet = false;

    // A stale rectangle is brought up to date first.
    Graphics_CullRectStale();
    s->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(g_GraphicsView.Graphics_CullRectStale);

    // The general form culls the part's circle.
    g_TexturePageDrawLog.Reset();
    s->DrawGeneral(0, 0, 0, 10, 10, 5000, 5000, 1, 1, 0, 1, 2, 3, 4, 1);
    s->DrawGeneral(0, 0, 0, 10, 10, -10, 50, 1, 1, 0, 1, 2, 3, 4, 1);
    EXPECT_EQ(g_TexturePageDrawLog.calls.size(), 1u);
}

TEST(SpriteDraw, PerspectiveCameraOfNewFormatDataDrawsOffViewSprites)
{
    struct Case {
        int major;
        bool camera, orthographic, drawn;
    };
    const Case cases[] = {
        {2, true, false, true},    // perspective camera, new-format data
        {2, true, true, false},    // orthographic camera
        {2, false, false, false},  // no camera
        {1, true, false, false},   // legacy data
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadSprites(c.major));
        SetCullRect(0, 0, 100, 100);
        g_SpriteDrawState.cameraExists = c.camera;
        g_SpriteDrawState.cameraOrthographic = c.orthographic;
        g_TexturePageDrawLog.Reset();
        Sprite_Data(0)->Draw(0, 10000, 10000, 1, 1, 0, 0xFFFFFF, 1);
        Sprite_Data(0)->DrawSimple(0, 10000, 10000);
        EXPECT_EQ(g_TexturePageDrawLog.calls.size(), c.drawn ? 2u : 0u) << "major " << c.major << " camera " << c.camera
                                                                         << " orthographic " << c.orthographic;
    }
}

TEST(SpriteDraw, KindsAndInvalidTextures)
{
    ASSERT_TRUE(LoadSprites());
    SetCullRect(0, 0, 100, 100);
    // A frame whose page is not a texture: the error line names the sprite.
    {
        ConsoleCapture console;
        Sprite_Data(2)->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
        Sprite_Data(2)->DrawSimple(0, 50, 50);
        Sprite_Data(2)->DrawPart(0, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1);
        int errors = 0;
        for (const std::string& line : console.Lines()) errors += line == "Error attempting to draw sprite spr_broken\n";
        EXPECT_EQ(errors, 3) << console.Text();
        EXPECT_TRUE(g_TexturePageDrawLog.calls.empty());
    }
    // Skeleton and vector sprites: nothing through the page-region drawing,
    // and no error line.
    ConsoleCapture console;
    for (int index : {1, 3}) {
        CSprite* s = Sprite_Data(index);
        s->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
        s->DrawSimple(0, 50, 50);
        s->DrawPart(0, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1);
        s->DrawGeneral(0, 0, 0, 5, 5, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1);
        s->DrawStretched(0, 0, 0, 5, 5, 0xFFFFFF, 1);
        s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    }
    EXPECT_TRUE(g_TexturePageDrawLog.calls.empty());
    EXPECT_EQ(console.Text().find("Error attempting"), std::string::npos);
}
