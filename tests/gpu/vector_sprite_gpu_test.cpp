// Vector sprites of a game made by the game-data builder, loaded through the
// real loader onto the OpenGL device (EGL surfaceless, Mesa's software
// renderer): clip layers in the stencil buffer, gradient and bitmap fills,
// the anti-aliasing fringe, and shapes masked by draw_shape's clip depths,
// checked against golden images.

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
#include "runner/assets/sprite_vector.h"
#include "tests/support/game_file.h"
#include "tests/support/vector_sprites.h"
#include "tests/support/test_device.h"
#include "golden_image.h"

namespace vector_sprite_gpu_test {

namespace {

using namespace d3d11;
using namespace vectors;
using gamedata::GameDataBuilder;
using gamedata::VectorSpriteData;

constexpr int kWidth = 96, kHeight = 64;
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlackPx = 0xFF000000u;

gamedata::VectorMatrix Translated(float x, float y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

// Sprite 0: a clip layer (depth 1, clip depth 3: the 20-pixel square at
// (10, 10)) over a red square (depth 2) and a green one (depth 3) that it
// masks, then a blue one beside them (depth 4) that it no longer masks.
// Sprite 1: a 30-pixel square of a linear gradient from red to blue, with
// a fringe along its top edge. Sprite 2 (version 7): a 20-pixel square with
// a repeated 2 x 2 inline bitmap, each pixel 5 pixels wide.
GameDataBuilder Game()
{
    GameDataBuilder b;
    b.Header().major = 2;
    VectorSpriteData clip;
    clip.shapes = {SquareShape(1, kWhite, 0, 0, 400), SquareShape(2, kRed, 0, 0, 600),
                   SquareShape(3, kGreen, 0, 0, 600), SquareShape(4, kBlue, 0, 0, 600)};
    clip.bounds = {0, 1300, 0, 900};
    gamedata::VectorFrameInfo f;
    f.box = clip.bounds;
    f.instances = {Instance(0, 1, 3), Instance(1, 2), Instance(2, 3), Instance(3, 4)};
    f.instances[0].matrix = Translated(200, 200);
    f.instances[2].matrix = Translated(300, 300);
    f.instances[3].matrix = Translated(700, 0);
    clip.frames = {f};
    b.AddSprite(VectorSprite("spr_clip", clip));

    VectorSpriteData gradient = Square(kWhite, 30.0f);
    gamedata::VectorFillInfo& g = gradient.shapes[0].subShapes[0].fills[0];
    g.kind = 2;
    g.gradientType = 0;
    g.matrix = {32768.0f / 600.0f, 0, -16384.0f, 0, 32768.0f / 600.0f, -16384.0f, 0, 0, 1};
    g.stops = {{0, kRed}, {255, kBlue}};
    gamedata::VectorPartInfo& p = gradient.shapes[0].subShapes[0].parts[0];
    p.fillAAEdges = {0, 1};
    p.fillAAVecs = {0, -1, 0, -1};
    b.AddSprite(VectorSprite("spr_gradient", gradient));

    VectorSpriteData bitmap = Square(kWhite, 20.0f, 1, 7);
    gamedata::VectorShapeInfo image;
    image.kind = 2;
    image.id = 9;
    image.imageType = 6;
    image.width = image.height = 2;
    for (uint32_t px : {kRed, kGreen, kBlue, kWhite})
        for (int k = 0; k < 4; ++k) image.image.push_back(static_cast<uint8_t>(px >> (8 * k)));
    bitmap.shapes.insert(bitmap.shapes.begin(), image);
    bitmap.frames[0].instances[0].shape = 1;
    gamedata::VectorFillInfo& bf = bitmap.shapes[1].subShapes[0].fills[0];
    bf.kind = 3;
    bf.bitmapId = 9;
    bf.bitmapFillType = 0;
    bf.matrix = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 1};
    b.AddSprite(VectorSprite("spr_bitmap", bitmap));
    return b;
}

class GLVectorDraw : public ::testing::Test {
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
        Graphics_SetTextureInterpolation(false);
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
        // The device exists before the game data: fill textures are made
        // while the shapes are read.
        ASSERT_TRUE(LoadGame(Game()));
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Graphics_CullRectStale();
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
};

TEST_F(GLVectorDraw, ClipLayersGradientsBitmapsAndFringes)
{
    g_VectorSprites.VectorAA_Enabled = true;
    Sprite_Data(0)->Draw(0, 2, 2, 1, 1, 0, 0xFFFFFF, 1);
    Sprite_Data(1)->Draw(0, 62, 4, 1, 1, 0, 0xFFFFFF, 1);
    Sprite_Data(2)->Draw(0, 4, 40, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // Colours are 254 blended at alpha 254 over black: 253. Red shows only
    // inside the clip square (12 .. 32), green likewise from
    // 17; blue at 37 is drawn whole.
    EXPECT_EQ(At(frame, 5, 5), kBlackPx);
    EXPECT_EQ(At(frame, 14, 14) & 0xFFFFFF, 0x0000FDu);
    EXPECT_EQ(At(frame, 25, 25) & 0xFFFFFF, 0x00FD01u);  // over red
    EXPECT_EQ(At(frame, 25, 34), kBlackPx);
    EXPECT_EQ(At(frame, 40, 30) & 0xFFFFFF, 0xFD0000u);
    EXPECT_EQ(golden::Compare("vector_sprite_forms", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLVectorDraw, DrawShapeMasksLaterShapesUntilAShapeLiesDeeper)
{
    CSprite* s = Sprite_Data(0);
    s->DrawShape(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    // The white square (shape 1) masks to clip depth 3 at (20, 20).
    s->DrawShape(1, 1, 3, 20, 20, 1, 1, 0, 0xFFFFFF, 0, 1);
    s->DrawShape(2, 2, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
    // Deeper than the mask: drawn whole.
    s->DrawShape(4, 4, 0, 50, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
    // Another mask, closed by -2.
    s->DrawShape(1, 5, 7, 20, 40, 1, 1, 0, 0xFFFFFF, 0, 1);
    s->DrawShape(3, 6, 0, 10, 30, 1, 1, 0, 0xFFFFFF, 0, 1);
    s->DrawShape(-2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(Graphics_GetRenderState(25), 0u);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 15, 15), kBlackPx);
    EXPECT_EQ(At(frame, 25, 25) & 0xFF, 0xFDu);
    EXPECT_EQ(At(frame, 55, 15) & 0xFF0000, 0xFD0000u);
    EXPECT_EQ(golden::Compare("vector_draw_shape_masks", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace vector_sprite_gpu_test
