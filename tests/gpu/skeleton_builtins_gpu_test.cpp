// The skeleton drawing builtins on the OpenGL device (EGL surfaceless,
// Mesa's software renderer): a skeleton sprite of a game made by the
// game-data builder, loaded through the real loader (which registers the
// builtins), drawn and outlined by calling the registered builtins with the
// values a script passes; checked against a golden image.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/run/chunk_readers.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/skeleton_writer.h"
#include "tests/support/test_device.h"
#include "golden_image.h"

namespace skeleton_builtins_gpu_test {

namespace {

using namespace d3d11;
using gamedata::GameDataBuilder;

constexpr int kWidth = 96, kHeight = 64;

// A grey 12 x 16 body on the root; a triangular hit box on the root and a
// square one on an arm 10 to the right, which "idle" turns 90 degrees in
// 1 s.
gamedata::SkeletonInfo Doll()
{
    gamedata::SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 6, 10, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {}}, {"hit", "root", "hit", {}}, {"box", "arm", "box", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    body.width = 12, body.height = 16;
    gamedata::SkeletonAttachmentInfo hit;
    hit.slot = "hit";
    hit.name = "hit";
    hit.type = "boundingbox";
    hit.vertices = {-8, -10, 8, -10, 0, 12};
    gamedata::SkeletonAttachmentInfo box;
    box.slot = "box";
    box.name = "box";
    box.type = "boundingbox";
    box.vertices = {0, -3, 6, -3, 6, 3, 0, 3};
    s.skins = {{"default", {body, hit, box}}};
    gamedata::SkeletonAnimationInfo idle;
    idle.name = "idle";
    idle.bones = {{"arm", "rotate", {{0, 0}, {1, 90}}, {}}};
    s.animations = {idle};
    std::vector<uint8_t> page(8 * 8 * 4, 0x80);
    for (size_t i = 3; i < page.size(); i += 4) page[i] = 0xFF;
    s.pages = {{"doll.png", 8, 8, {{"body", 0, 0, 8, 8}}}};
    s.image = GameDataBuilder::PngImage(8, 8, page);
    s.imageWidth = s.imageHeight = 8;
    return s;
}

// An argument as a script passes it: a number or a string.
struct Arg {
    Arg(int i) : value(RValue_Real(i)) {}
    Arg(double d) : value(RValue_Real(d)) {}
    Arg(const char* text) : value(RValue_Undefined()) { ZVCreateString(&value, text); }
    RValue value;
};

class GLSkeletonBuiltins : public ::testing::Test {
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
        b.Header().gameSpeed = 30;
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

    // Calls the registered builtin as the interpreter does, without an
    // instance.
    static void Call(const char* name, std::vector<Arg> args)
    {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (Arg& a : args) values.push_back(a.value);
        RValue result = RValue_Real(0.0);
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        RValue_Release(&result);
        for (RValue& v : values) RValue_Release(&v);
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

    TestDevice<std::unique_ptr<HeadlessDevice>> device;
};

// The outlines (the bounds box and both polygons) take the draw colour,
// yellow, whatever the colour argument (blue here): no blue pixel is drawn.
TEST_F(GLSkeletonBuiltins, CollisionOutlinesTakeTheDrawColour)
{
    const int blue = 0xFF0000, white = 0xFFFFFF;
    Call("draw_skeleton", {0, "idle", "default", 0, 24, 32, 1, 1, 0, white, 1});
    Call("draw_set_colour", {0x00FFFF});
    Call("draw_skeleton_collision", {0, "idle", 0, 24, 32, 1, 1, 0, blue});
    Call("draw_skeleton_collision", {0, "idle", 15, 68, 32, 1.5, 1.5, 30, blue});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    int yellow = 0, bluish = 0, grey = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        const uint8_t r = frame[i], g = frame[i + 1], b = frame[i + 2];
        if (r == 0xFF && g == 0xFF && b == 0) ++yellow;
        if (b > 0x80 && r < 0x40 && g < 0x40) ++bluish;
        if (r == 0x80 && g == 0x80 && b == 0x80) ++grey;
    }
    EXPECT_GT(yellow, 100);
    EXPECT_EQ(bluish, 0);
    EXPECT_GT(grey, 100);  // the body, drawn by draw_skeleton
    EXPECT_EQ(golden::Compare("skeleton_builtins_collision", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace skeleton_builtins_gpu_test
