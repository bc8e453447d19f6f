// Sprite drawing: which frame is drawn, culling against the view, and the
// error line of a frame whose texture is not valid, read from the quads that
// reach the vertex batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/gamefile/game_options.h"
#include "runner/world/cameras.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/vector_sprites.h"

namespace sprite_draw_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;

// A view of the room rectangle (0, 0, w, h) under the identity world: the
// culling rectangle becomes (0, 0, w, h) at the next draw.
void ShowView(float w, float h)
{
    Graphics_SetViewArea(0, 0, w, h, 0);
    Graphics_CullRectStale();
}

// Sprite 0: 4 frames of 10 × 10 (page regions at x = 0, 10, 20, 30);
// sprite 1: a skeleton head; sprite 2: one frame on a page that does not
// exist; sprite 3: a vector square.
bool LoadSprites(int major = 2)
{
    GameDataBuilder b;
    b.Header().major = major;
    b.AddTexture(GameDataBuilder::RawImage(40, 10, std::vector<uint8_t>(40 * 10 * 4, 0xFF)));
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
    b.AddSprite(vectors::VectorSprite("spr_vector", vectors::Square(0xFFFFFFFFu)));
    const bool loaded = LoadGame(b);
    ShowView(100, 100);
    return loaded;
}

// The frame whose region the first quad in the batch shows (its leftmost
// texture coordinate on the 40-pixel page), -1 for none.
int DrawnFrame()
{
    const std::vector<BatchVertex> v = PendingVertices();
    if (v.size() < 6) return -1;
    float u = v[0].u;
    for (size_t i = 1; i < 6; ++i) u = std::min(u, v[i].u);
    return static_cast<int>(std::lround(u * 4.0f));
}
// Quads in the batch.
size_t Quads() { return PendingVertices().size() / 6; }

} // namespace

TEST(SpriteDraw, FramesWrapIntoTheFrameCount)
{
    ASSERT_TRUE(LoadSprites());
    CSprite* s = Sprite_Data(0);
    std::vector<int> frames;
    auto note = [&](auto draw) {
        ClearPendingBatch();
        draw();
        frames.push_back(DrawnFrame());
    };
    for (int f : {4, -5, 1, 9, -1}) note([&] { s->Draw(f, 50, 50, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(frames, (std::vector<int>{0, 3, 1, 1, 3}));
    frames.clear();
    for (int f : {4, -5}) note([&] { s->DrawStretched(f, 0, 0, 20, 5, 0xFFFFFF, 1); });
    for (int f : {4, -5}) note([&] { s->DrawSimple(f, 50, 50); });
    for (int f : {4, -5}) note([&] { s->DrawPart(f, 0, 0, 5, 5, 0, 0, 1, 1, 0xFFFFFF, 1); });
    for (int f : {4, -5}) note([&] { s->DrawGeneral(f, 0, 0, 5, 5, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1); });
    for (int f : {4, -5}) note([&] { s->DrawTiled(f, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1); });
    for (int f : {4, -5}) note([&] { s->DrawPos(f, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1); });
    EXPECT_EQ(frames, (std::vector<int>{0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3}));
    // Stretched: scales from the asked size (20 x 5 of a 10 x 10 frame).
    ClearPendingBatch();
    s->DrawStretched(0, 0, 0, 20, 5, 0xFFFFFF, 1);
    std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[2].x, 20.0f);
    EXPECT_FLOAT_EQ(v[2].y, 5.0f);

    // Nothing for a stretched size of 0, and nothing for a sprite without
    // frames.
    ClearPendingBatch();
    s->DrawStretched(0, 0, 0, 0, 5, 0xFFFFFF, 1);
    CSprite empty;
    empty.Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    empty.DrawSimple(0, 0, 0);
    EXPECT_EQ(Quads(), 0u);

    // The angle reaches the page-region drawing in radians: a quarter turn
    // takes the top-right corner of the 10 x 10 frame above the place.
    s->Draw(0, 50, 50, 1, 1, 90, 0x123456, 0.5f);
    v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[1].x, 50.0f, 1e-4);
    EXPECT_NEAR(v[1].y, 40.0f, 1e-4);
    EXPECT_EQ(v[0].colour, 0x7F123456u);
}

TEST(SpriteDraw, CullingAgainstTheView)
{
    ASSERT_TRUE(LoadSprites());
    CSprite* s = Sprite_Data(0);  // cull radius 15
    ShowView(100, 100);
    struct Case {
        float x, y;
        bool drawn;
    };
    const Case cases[] = {
        {50, 50, true},   {-15, 50, true},  {-16, 50, false}, {115, 50, true},
        {116, 50, false}, {50, -15, true},  {50, 116, false}, {-15, -15, true},
    };
    for (const Case& c : cases) {
        ClearPendingBatch();
        s->Draw(0, c.x, c.y, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(Quads(), c.drawn ? 1u : 0u) << "Draw at " << c.x << "," << c.y;
        ClearPendingBatch();
        s->DrawSimple(0, c.x, c.y);
        EXPECT_EQ(Quads(), c.drawn ? 1u : 0u) << "DrawSimple at " << c.x << "," << c.y;
    }
    // The scale widens the circle: the larger of the two, by magnitude.
    ClearPendingBatch();
    s->Draw(0, -30, 50, 0.5f, -2.0f, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Quads(), 1u);

    // 3D mode: Draw never culls, DrawSimple still does.
    g_RenderStates.Graphics_3DMode = true;
    ClearPendingBatch();
    s->Draw(0, 5000, 5000, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawSimple(0, 5000, 5000);
    EXPECT_EQ(Quads(), 1u);
    g_RenderStates.Graphics_3DMode = false;

    // An orthographic projection set by the scripts turns culling off for
    // both.
    Graphics_SetProjectionOrtho(0, 0, 640, 480, 0);
    ClearPendingBatch();
    s->Draw(0, 5000, 5000, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawSimple(0, 5000, 5000);
    EXPECT_EQ(Quads(), 2u);
    // A perspective projection turns it on again.
    Graphics_SetProjectionPerspective(0, 0, 640, 480, 0);
    EXPECT_FALSE(g_GraphicsView.Graphics_OrthoProjectionSet);

    // A stale rectangle is brought up to date first.
    Graphics_CullRectStale();
    s->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(g_GraphicsView.Graphics_CullRectStale);

    // The general form culls the part's circle.
    ClearPendingBatch();
    s->DrawGeneral(0, 0, 0, 10, 10, 5000, 5000, 1, 1, 0, 1, 2, 3, 4, 1);
    s->DrawGeneral(0, 0, 0, 10, 10, -10, 50, 1, 1, 0, 1, 2, 3, 4, 1);
    EXPECT_EQ(Quads(), 1u);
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
        ShowView(100, 100);
        CCamera camera;
        camera.orthographic = c.orthographic;
        g_CameraManager.currentCamera = c.camera ? &camera : nullptr;
        ClearPendingBatch();
        Sprite_Data(0)->Draw(0, 10000, 10000, 1, 1, 0, 0xFFFFFF, 1);
        Sprite_Data(0)->DrawSimple(0, 10000, 10000);
        EXPECT_EQ(Quads(), c.drawn ? 2u : 0u) << "major " << c.major << " camera " << c.camera
                                                                         << " orthographic " << c.orthographic;
        g_CameraManager.currentCamera = nullptr;
    }
}

TEST(SpriteDraw, KindsAndInvalidTextures)
{
    ASSERT_TRUE(LoadSprites());
    // A frame whose page is not a texture: the error line names the sprite.
    {
        ConsoleCapture console;
        Sprite_Data(2)->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
        Sprite_Data(2)->DrawSimple(0, 50, 50);
        Sprite_Data(2)->DrawPart(0, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1);
        int errors = 0;
        for (const std::string& line : console.Lines()) errors += line == "Error attempting to draw sprite spr_broken\n";
        EXPECT_EQ(errors, 3) << console.Text();
        EXPECT_EQ(Quads(), 0u);
    }
    // Skeleton sprites: nothing through the page-region drawing, and no
    // error line.
    ConsoleCapture console;
    for (int index : {1}) {
        CSprite* s = Sprite_Data(index);
        s->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
        s->DrawSimple(0, 50, 50);
        s->DrawPart(0, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1);
        s->DrawGeneral(0, 0, 0, 5, 5, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1);
        s->DrawStretched(0, 0, 0, 5, 5, 0xFFFFFF, 1);
        s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    }
    EXPECT_EQ(Quads(), 0u);
    EXPECT_EQ(console.Text().find("Error attempting"), std::string::npos);
}

namespace {

using SpriteDrawOnDevice = RecordingDeviceTest;

// Under a world transform the view is culled in the sprite's own
// coordinates: scaled by 2, the view (0, 0, 100, 100) covers (0, 0, 50, 50).
TEST_F(SpriteDrawOnDevice, CullingFollowsTheWorldMatrix)
{
    GR_D3D_RecreateResources();
    ASSERT_TRUE(LoadSprites());
    CSprite* s = Sprite_Data(0);  // cull radius 15
    Graphics_AddWorldScaling(2, 2, 1);
    for (float x : {65.0f, 66.0f}) {
        ClearPendingBatch();
        s->Draw(0, x, 25, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(Quads(), x <= 65.0f ? 1u : 0u) << x;
    }
    const Graphics_RectI& c = g_GraphicsView.Graphics_CullRect;
    EXPECT_EQ(std::vector<int32_t>({c.left, c.top, c.right, c.bottom}), std::vector<int32_t>({0, 0, 50, 50}));
}

} // namespace

namespace {

// A page whose "RAW " header declares sides of 2^31 - 1 over a few bytes of
// pixels makes no device texture, whether its pixels are 32 or 16 bits and
// whether mip-maps are made for it (a page marked for them, drawn under the
// default conditional mip-map state); a sound page beside it is uploaded.
TEST_F(SpriteDrawOnDevice, RawPagesDeclaringMoreThanTheirBytesAreNotUploaded)
{
    GR_D3D_RecreateResources();
    struct Case {
        uint32_t kind;   // 1: 16-bit pixels
        uint32_t mips;   // mip levels the page is marked with
    };
    for (const Case& c : {Case{0, 3}, Case{0, 0}, Case{1, 3}}) {
        SCOPED_TRACE(testing::Message() << "pixel kind " << c.kind << ", mip levels " << c.mips);
        GameDataBuilder b;
        std::vector<uint8_t> damaged = GameDataBuilder::RawImage(2, 2, std::vector<uint8_t>(16, 0x7F));
        const uint32_t header[3] = {0x7FFFFFFF, 0x7FFFFFFF, c.kind};
        std::memcpy(damaged.data() + 4, header, sizeof header);
        b.AddTexture(damaged, c.mips);
        b.AddTexture(GameDataBuilder::RawImage(2, 2, std::vector<uint8_t>(16, 0x7F)), c.mips);
        for (int page = 0; page < 2; ++page) {
            gamedata::TexturePageEntryInfo e;
            e.page = static_cast<int16_t>(page);
            e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 2;
            SpriteInfo s;
            s.name = page == 0 ? "spr_damaged" : "spr_sound";
            s.width = s.height = 2;
            s.frames = {b.AddTexturePageEntry(e)};
            b.AddSprite(s);
        }
        ASSERT_TRUE(LoadGame(b));
        ShowView(100, 100);
        device.ClearCalls();
        for (int32_t sprite = 0; sprite < 2; ++sprite) {
            Sprite_Data(sprite)->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
            GR_D3D_FlushBatch();
        }
        EXPECT_TRUE(device.CallsStartingWith("CreateTexture2D 2147483647x").empty());
        EXPECT_EQ(device.CallsStartingWith("CreateTexture2D 2x2 ").size(), 1u);
        const GR_Texture* page = Texture_Get(g_TexturePageIds.at(0));
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->objects == nullptr || page->objects->view == d3d11::ShaderResourceView::None);
    }
}

} // namespace

} // namespace sprite_draw_test
