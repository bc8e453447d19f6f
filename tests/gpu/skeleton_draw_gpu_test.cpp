// Skeleton sprites of a game made by the game-data builder, loaded through
// the real loader onto the OpenGL device (EGL surfaceless, Mesa's software
// renderer): region and mesh attachments, slot colours, the draw colour and
// alpha, flips, and outlined bounds, checked against a golden image.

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
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/skeleton_writer.h"
#include "tests/support/test_device.h"
#include "golden_image.h"

namespace skeleton_draw_gpu_test {

namespace {

using namespace d3d11;
using gamedata::GameDataBuilder;

constexpr int kWidth = 96, kHeight = 64;

// The atlas page, 16 x 16: the body region (0, 0)-(8, 8) red with a white
// top row, the cloth region (8, 0)-(16, 8) a green and blue checker.
std::vector<uint8_t> Page()
{
    std::vector<uint8_t> px(16 * 16 * 4, 0);
    auto put = [&](int x, int y, uint32_t rgba) {
        for (int k = 0; k < 4; ++k) px[size_t((y * 16 + x) * 4 + k)] = uint8_t(rgba >> (24 - 8 * k));
    };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            put(x, y, y == 0 ? 0xFFFFFFFFu : 0xFF0000FFu);
            put(8 + x, y, ((x / 2 + y / 2) % 2) != 0 ? 0x00FF00FFu : 0x0000FFFFu);
        }
    }
    return px;
}

// A root with an arm 8 to the right; the body a 12 x 16 region tinted by
// its slot to (1, 0.5, 1); the cloth a five-vertex mesh fan on the arm; a
// triangular hit box.
gamedata::SkeletonInfo Doll()
{
    gamedata::SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 6, 8, 0, 20, 1, 1}};
    s.slots = {{"body", "root", "body", {1, 0.5f, 1, 1}}, {"cloth", "arm", "cloth", {}}, {"hit", "root", "hit", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    body.width = 12, body.height = 16;
    gamedata::SkeletonAttachmentInfo cloth;
    cloth.slot = "cloth";
    cloth.name = "cloth";
    cloth.type = "mesh";
    cloth.vertices = {0, 0, 10, -4, 14, 2, 8, 8, 2, 6};
    cloth.uvs = {0, 0.5f, 0.7f, 0, 1, 0.6f, 0.6f, 1, 0.1f, 0.9f};
    cloth.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    gamedata::SkeletonAttachmentInfo hit;
    hit.slot = "hit";
    hit.name = "hit";
    hit.type = "boundingbox";
    hit.vertices = {-6, -8, 6, -8, 0, 10};
    s.skins = {{"default", {body, cloth, hit}}};
    gamedata::SkeletonAnimationInfo idle;
    idle.name = "idle";
    idle.bones = {{"arm", "rotate", {{0, 0}, {1, 60}}, {}}};
    s.animations = {idle};
    s.pages = {{"doll.png", 16, 16, {{"body", 0, 0, 8, 8}, {"cloth", 8, 0, 8, 8}}}};
    s.image = GameDataBuilder::PngImage(16, 16, Page());
    s.imageWidth = s.imageHeight = 16;
    return s;
}

class GLSkeletonDraw : public ::testing::Test {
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
        GameDataBuilder b;
        b.Header().major = 2;
        gamedata::SpriteInfo sprite;
        sprite.name = "spr_doll";
        sprite.extended = true;
        sprite.kind = SPRITE_KIND_SKELETON;
        sprite.kindData = gamedata::SkeletonPayload(Doll());
        b.AddSprite(sprite);
        // The device exists before the game data: the page texture is made
        // while the atlas is read.
        ASSERT_TRUE(LoadGame(b));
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

TEST_F(GLSkeletonDraw, RegionsMeshesColoursFlipsAndBounds)
{
    CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->m_pSkeleton, nullptr);
    CSkeletonSprite* doll = sprite->m_pSkeleton;
    // Plain, through the sprite draw.
    sprite->DrawSimple(0, 14, 20);
    // Mirrored in x and twice as large, tinted yellow at half alpha.
    sprite->Draw(0, 44, 24, -1.5f, 1.5f, 0, 0x00FFFF, 0.5f);
    // Upside down, a quarter of the animation on.
    doll->Draw("idle", nullptr, 8, 14, 48, 1, -1, 0, 0xFFFFFF, 1, nullptr);
    // Turned, with its bounds outlined in the draw colour.
    doll->Draw(nullptr, nullptr, 0, 76, 40, 1, 1, 30, 0xFFFFFF, 1, nullptr);
    g_GraphicsDraw.Graphics_DrawColour = 0xFF00FFFFu;
    doll->DrawCollision(nullptr, 0, 76, 40, 1, 1, 30);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // The plain body: red tinted by its slot (green 0 stays 0), centred on
    // (14, 20).
    EXPECT_EQ(At(frame, 14, 22) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(frame, 2, 2), 0xFF000000u);
    EXPECT_EQ(golden::Compare("skeleton_draw_forms", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace skeleton_draw_gpu_test
