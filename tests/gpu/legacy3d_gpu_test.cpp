// A legacy game's lit, fogged 3D scene drawn by the fixed-function 3D
// builtins from its Draw event: the game made by the game-data builder,
// loaded through the real loader and played by the run loop on the OpenGL
// device (EGL surfaceless, Mesa's software renderer); the frame is checked
// against a golden image, which the same game played through the program
// must also show. The model the scene builds, saves and loads again goes to
// a temporary save area.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/model.h"
#include "runner/graphics/render_states.h"
#include "runner/objects/builtin_variables.h"
#include "runner/world/room.h"
#include "tests/support/game_file.h"
#include "tests/support/lit_scene_game.h"
#include "tests/support/storage_sandbox.h"
#include "gl_target.h"
#include "golden_image.h"

namespace legacy3d_gpu_test {

namespace {

using namespace lit_scene;

class GLLegacy3D : public GLTargetTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // Start-up's order: the globals, the game loaded, the graphics started
    // on the device, then play in the first room.
    void Play(const gamedata::GameDataBuilder& b)
    {
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenDevice(kWidth, kHeight));
        Runner_InitGlobals();
        // As a command line without "-debug" leaves the overlay: off.
        DebugOverlay_Flags = 0;
        Code_Function_FreeAll();
        SetGameImage(b.Build());
        LoadGameData_FirstPass();
        ASSERT_TRUE(Runner_InitGraphics());
        ASSERT_TRUE(LoadGameData());
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        Run_Start();
    }
};

} // namespace

TEST_F(GLLegacy3D, ALitFoggedSceneOfABlockACylinderAnEllipsoidAndAModelSavedAndLoadedAgain)
{
    StorageSandbox box;
    ASSERT_NO_FATAL_FAILURE(Play(Game()));
    // Two frames, as the program shows the second: the first leaves nothing
    // switched on that the second would draw differently.
    Run_Frame();
    Run_Frame();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // The lights stay defined and enabled; lighting and fog went off again.
    EXPECT_TRUE(g_D3DLights.lights[0].enabled);
    EXPECT_TRUE(g_D3DLights.lights[1].enabled);
    EXPECT_EQ(g_GraphicsLights.lights[1].kind, 1);
    EXPECT_FALSE(g_RenderStates.Graphics_Lighting);
    EXPECT_FALSE(g_RenderStates.Graphics_FogEnabled);
    EXPECT_FALSE(g_RenderStates.Graphics_3DMode);
    // The model was built once: one cone, saved in the save area's folder
    // and loaded into the second model; no third model was made.
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/" + kModelFile).substr(0, 10), "100\r\n1\r\n12");
    ASSERT_NE(Model_Get(0), nullptr);
    ASSERT_NE(Model_Get(1), nullptr);
    EXPECT_EQ(Model_Get(2), nullptr);
    ASSERT_EQ(Model_Get(1)->commands.size(), 1u);
    EXPECT_EQ(Model_Get(1)->commands[0].kind, kModelCone);
    EXPECT_EQ(golden::Compare("legacy3d_lit_scene", frame.data(), kWidth, kHeight), "");
}

} // namespace legacy3d_gpu_test
