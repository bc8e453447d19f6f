// The 3D model builtins on the OpenGL device (EGL surfaceless, Mesa's
// software renderer): a legacy game made by the game-data builder, loaded
// through the real loader, runs its draw code on the interpreter; a model it
// built, saved to a file and loaded again is drawn at two positions with two
// textures, and the frame matches the golden image.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/run/chunk_readers.h"
#include "runner/gamefile/code_entries.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/model.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/interpreter/scripts.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "tests/support/game_file.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_device.h"
#include "golden_image.h"
#include "model_scene.h"

namespace model_builtins_gpu_test {

namespace {

using namespace d3d11;
using model_scene::kHeight;
using model_scene::kWidth;

class GLModelBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        DebugOverlay_Flags = 0;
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
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // Loads the scene's game with the draw code as its one code entry and
    // runs it once, as an instance's draw event runs it.
    void DrawScene()
    {
        gamedata::GameDataBuilder b = model_scene::Game();
        const int code = b.AddCode(gamedata::AssembleCode("draw", model_scene::Draw() + "exit.i\n"));
        ASSERT_TRUE(LoadGame(b));
        Sprite_InitTextures();
        Font_InitTextures();
        Script_Prepare();
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Graphics_CullRectStale();
        const int32_t slot = Code_AddCode(code);
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
        RValue_Release(&result);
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

TEST_F(GLModelBuiltins, AModelSavedAndLoadedAgainDrawsAtTwoPlacesWithTwoTextures)
{
    StorageSandbox box;
    ASSERT_NO_FATAL_FAILURE(DrawScene());
    // Fourteen commands: two primitives of six and three vertices, and the block.
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/" + model_scene::kModelFile).substr(0, 10), "100\r\n14\r\n0");
    // Both models went at the end of the draw code.
    EXPECT_EQ(Model_Get(0), nullptr);
    EXPECT_EQ(Model_Get(1), nullptr);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(golden::Compare("model_builtins_scene", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace model_builtins_gpu_test
