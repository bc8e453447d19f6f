// Start-up and the end of a run, in process: a game made by the builder is
// written into a sandboxed bundle area and started by the runner's state
// machine from its command line, as the host starts it, then played to its
// end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/rvalue.h"
#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_device.h"
#include "tools/gamedata/builder.h"

namespace startup_test {

namespace {

// Assembly that writes the value on the stack to the debug console.
const std::string kShow = "call.i show_debug_message, 1\npopz.v\n";

std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }

class Startup : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A game still running is played to its end.
        if (g_RunnerState != RUNNER_STATE_FIRST) {
            GameStateCode = GAME_STATE_END;
            Finish();
        }
    }

    // A game whose first room runs the code and ends the game.
    static gamedata::GameDataBuilder Game(const std::string& roomCode)
    {
        gamedata::GameDataBuilder b;
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        room.creationCode = b.AddCode(gamedata::AssembleCode("tesl_RoomCC_r0_Create", roomCode + "exit.i\n"));
        b.AddRoom(room);
        b.Header().roomOrder = {0};
        return b;
    }

    // Writes the game and takes the state machine through its start.
    void Start(const gamedata::GameDataBuilder& b, const std::string& options = "")
    {
        const std::vector<uint8_t> bytes = b.Build();
        const std::string path = sandbox.Bundle() + "/game.win";
        StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
        CommandLine_SetText(("-game \"" + path + "\" " + options).c_str());
        g_RunnerState = RUNNER_STATE_START;
        int exitCode = 0;
        ASSERT_TRUE(Runner_StateMachine(&exitCode));
    }

    // Ticks until the application would exit; the exit code.
    int Finish()
    {
        int exitCode = -1;
        for (int tick = 0; tick < 1000 && Runner_StateMachine(&exitCode); ++tick) {
        }
        g_RunnerState = RUNNER_STATE_FIRST;
        return exitCode;
    }

    static bool HasConstant(const char* name)
    {
        RValue v = RValue_Unset();
        const bool found = Code_Constant_Find(name, &v);
        RValue_Release(&v);
        return found;
    }
    static bool HasFunction(const char* name)
    {
        int32_t index = -1;
        return Code_Function_Find(name, &index) && index >= 0;
    }

    // The names of the constant table, in order.
    static std::vector<std::string> ConstantNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < ConstantTable.count; ++i) names.emplace_back(ConstantTable.names[i]);
        return names;
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

// The built-in constants and the external-function builtins follow "-steam",
// a game change, the header's major version and its info flag 0x1000; the
// table is the one a start with those switches known at once would make.
TEST_F(Startup, ConstantsAndExternalBuiltinsFollowTheSwitches)
{
    struct Case {
        const char* what;
        int32_t major;
        uint32_t infoFlags;
        const char* options;
        bool gameChange;
        bool newer, external;
    };
    const Case cases[] = {
        {"new format", 2, 0, "", false, true, true},
        {"old format", 1, 0, "", false, false, true},
        {"-steam", 2, 0, "-steam", false, true, false},
        {"old format, -steam", 1, 0, "-steam", false, false, false},
        {"info flag 0x1000", 2, 0x1000, "", false, true, false},
        {"old format, info flag 0x1000", 1, 0x1000, "", false, false, false},
        {"game change", 2, 0, "", true, true, false},
        {"game change to an older game", 1, 0, "", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gamedata::GameDataBuilder b = Game(Str("started") + kShow + "call.i game_end, 0\npopz.v\n");
        b.Header().major = c.major;
        b.Header().infoFlags = c.infoFlags;
        // A game change starts the next game from the command line it builds.
        if (c.gameChange) {
            Startup_SetText(&g_Startup.changeTarget, (sandbox.Bundle() + "/game.win").c_str());
            ASSERT_TRUE(Runner_PrepareGameChange());
        }
        Start(b, c.options);
        ASSERT_TRUE(g_GameRunning);
        EXPECT_EQ(HasConstant("tf_linear"), c.newer);
        EXPECT_EQ(HasConstant("ev_gesture_tap"), c.newer);
        EXPECT_EQ(HasConstant("os_psp"), !c.newer);
        EXPECT_EQ(HasConstant("kbv_type_url"), c.newer);
        EXPECT_EQ(HasConstant("dll_cdecl"), c.external);
        EXPECT_EQ(HasConstant("dll_stdcall"), c.external);
        EXPECT_EQ(HasFunction("external_define"), c.external);
        EXPECT_EQ(HasFunction("external_call8"), c.external);
        EXPECT_TRUE(HasFunction("window_handle"));

        const std::vector<std::string> started = ConstantNames();
        const ConstantTableState kept = ConstantTable;
        ConstantTable = ConstantTableState{};
        Constants_NewerDataFile = c.newer;
        Constants_ExternalFunctionsAllowed = c.external;
        Code_Constant_InitBuiltins();
        EXPECT_EQ(started, ConstantNames());
        Code_Constant_FreeAll();
        ConstantTable = kept;

        EXPECT_EQ(Finish(), 0);
        Startup_Reset();
    }
}

// The option chunk's constants are defined by name, so the game starts.
TEST_F(Startup, OptionConstantsAreDefinedAtStart)
{
    gamedata::GameDataBuilder b = Game(Str("started") + kShow + "call.i game_end, 0\npopz.v\n");
    b.Options().constants = {{"VersionMajor", "1"}, {"level_count", "7"}, {"@@SleepMargin", "4"}};
    Start(b);
    EXPECT_TRUE(g_GameRunning);
    EXPECT_TRUE(Shell_BlockingMessages().empty());
    EXPECT_TRUE(HasConstant("VersionMajor"));
    EXPECT_TRUE(HasConstant("level_count"));
    EXPECT_FALSE(HasConstant("@@SleepMargin"));
    EXPECT_EQ(Finish(), 0);
    EXPECT_NE(console.Text().find("started\n"), std::string::npos) << console.Text();
}

TEST_F(Startup, CrcTableIsBuiltAtStart)
{
    CRC32_TableBuilt = false;
    for (uint32_t& word : CRC32_Table) word = 0;
    Start(Game("call.i game_end, 0\npopz.v\n"));
    EXPECT_TRUE(CRC32_TableBuilt);
    EXPECT_EQ(CRC32_Table[1], 0x77073096u);
    EXPECT_EQ(CRC32_Table[255], 0x2D02EF8Du);
    EXPECT_EQ(Finish(), 0);
}

// Containers made during play are gone when the run ends; the tables keep
// their slots, all empty.
TEST_F(Startup, EndOfTheRunFreesMapsListsAndGrids)
{
    Start(Game(""));
    ASSERT_TRUE(g_GameRunning);
    ASSERT_GE(DsList_Create(), 0);
    ASSERT_GE(DsMap_Create(), 0);
    ASSERT_GE(ZVTESL_ds_grid_create(3, 2), 0);
    GameStateCode = GAME_STATE_END;
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(g_DsTables.lists.count, 1);
    EXPECT_EQ(g_DsTables.lists.Get(0), nullptr);
    EXPECT_EQ(g_DsTables.maps.count, 1);
    EXPECT_EQ(g_DsTables.maps.Get(0), nullptr);
    EXPECT_EQ(g_DsTables.grids.count, 1);
    EXPECT_EQ(g_DsTables.grids.Get(0), nullptr);
}

TEST_F(Startup, TheFrameTexturesLiveFromTheStartToTheEndOfTheGame)
{
    TestDevice<d3d11::RecordingDevice> device;
    GR_D3D_SetDevice(&device, &device);
    // As a host hands them over: start-up's orientation step takes the
    // window's size for the application surface.
    g_D3DHost.appSurfaceWidth = g_D3DHost.windowWidth = 48;
    g_D3DHost.appSurfaceHeight = g_D3DHost.windowHeight = 24;
    Start(Game(""));
    ASSERT_TRUE(g_GameRunning);
    ASSERT_NE(g_D3DDisplay.defaultTexture, nullptr);
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    EXPECT_EQ(g_D3DDisplay.appSurface->width, 48);
    // The start's frame draws into it.
    EXPECT_EQ(g_D3DTextures.levels[0].colour[0], g_D3DDisplay.appSurface);
    GameStateCode = GAME_STATE_END;
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(g_D3DDisplay.defaultTexture, nullptr);
    EXPECT_EQ(g_D3DDisplay.appSurface, nullptr);
    // Neither is left in the list of all textures (the game's own textures
    // are their owners' to free).
    for (const GR_Texture* t = g_D3DTextures.all; t; t = t->next) {
        EXPECT_FALSE(t->width == 48 && t->height == 24) << "the application surface";
        EXPECT_FALSE(t->width == 16 && t->height == 16 && t->mipLimit == 1) << "the default texture";
    }
    EXPECT_EQ(g_D3DTextures.levels[0].colour[0], nullptr);
}

// The built-in shaders are read and translated once per start, though the
// start recreates the device resources twice (the start step, then graphics
// start-up); the end of the game lets them go, so the next start makes them
// again, and a draw finds them.
TEST_F(Startup, EachStartMakesTheBuiltInShadersOnce)
{
    TestDevice<d3d11::RecordingDevice> device;
    GR_D3D_SetDevice(&device, &device);
    g_D3DHost.appSurfaceWidth = g_D3DHost.windowWidth = 48;
    g_D3DHost.appSurfaceHeight = g_D3DHost.windowHeight = 24;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        device.ClearCalls();
        // An instance that draws a rectangle every frame.
        gamedata::GameDataBuilder b = Game("");
        gamedata::ObjectInfo drawer;
        drawer.name = "drawer";
        drawer.events.push_back(
            {8, 0,
             b.AddCode(gamedata::AssembleCode("gml_Object_drawer_Draw_0",
                                              "push.i 0\nconv.i.v\npush.i 8\nconv.i.v\npush.i 8\nconv.i.v\n"
                                              "push.i 1\nconv.i.v\npush.i 1\nconv.i.v\n"
                                              "call.i draw_rectangle, 5\npopz.v\nexit.i\n"))});
        b.AddObject(drawer);
        b.Room(0).instances.push_back({4, 4, 0, 100001});
        Start(b);
        ASSERT_TRUE(g_GameRunning);
        // Four pairs, and the two lean pixel shaders.
        EXPECT_EQ(device.CallsStartingWith("CreateVertexShader").size(), 4u);
        EXPECT_EQ(device.CallsStartingWith("CreatePixelShader").size(), 6u);
        EXPECT_TRUE(GR_D3D_BuiltinShadersMade());
        int exitCode = 0;
        Runner_StateMachine(&exitCode);
        EXPECT_FALSE(device.CallsStartingWith("Draw ").empty());
        GameStateCode = GAME_STATE_END;
        EXPECT_EQ(Finish(), 0);
        EXPECT_FALSE(GR_D3D_BuiltinShadersMade());
    }
}

// Graphics start-up brings the state cache and the device into step; a
// requested display reset is carried out by the next frame.
TEST_F(Startup, GraphicsStartUpSendsEveryStateAndTheFrameCarriesOutADisplayReset)
{
    TestDevice<d3d11::RecordingDevice> device;
    GR_D3D_SetDevice(&device, &device);
    g_D3DHost.appSurfaceWidth = g_D3DHost.backBufferWidth = g_D3DHost.windowWidth = 48;
    g_D3DHost.appSurfaceHeight = g_D3DHost.backBufferHeight = g_D3DHost.windowHeight = 24;
    gamedata::GameDataBuilder b = Game("");
    b.Header().infoFlags = 0x8;
    Start(b);
    ASSERT_TRUE(g_GameRunning);
    EXPECT_NE(g_GraphicsCore.Graphics_WhiteTextureId, -1);
    EXPECT_NE(g_GraphicsCore.Graphics_WhiteTexture, nullptr);
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
    EXPECT_EQ(g_RenderStates.applied.words[12], 1u);
    // The game's interpolation option reached every sampler.
    EXPECT_EQ(Graphics_GetSamplerState(7, 0), 1u);
    EXPECT_EQ(g_D3DDisplay.viewport[2], 48);
    EXPECT_EQ(g_D3DDisplay.viewport[3], 24);

    g_GraphicsCore.displayResetRequested = true;
    device.ClearCalls();
    int exitCode = 0;
    Runner_StateMachine(&exitCode);
    EXPECT_FALSE(g_GraphicsCore.displayResetRequested);
    EXPECT_FALSE(device.CallsStartingWith("ClearRenderTargetView").empty());
    GameStateCode = GAME_STATE_END;
    EXPECT_EQ(Finish(), 0);
    // The white texture goes with the game.
    EXPECT_EQ(g_GraphicsCore.Graphics_WhiteTextureId, -1);
}

// A game whose header asks for full screen gets it, unless "-inawindow"
// keeps it in a window.
TEST_F(Startup, InAWindowClearsTheHeadersFullScreenRequest)
{
    for (const bool inAWindow : {false, true}) {
        SCOPED_TRACE(inAWindow ? "-inawindow" : "no option");
        TestDevice<d3d11::RecordingDevice> device;
        GR_D3D_SetDevice(&device, &device);
        gamedata::GameDataBuilder b = Game("");
        b.Header().infoFlags = 0x1;
        Start(b, inAWindow ? "-inawindow" : "");
        ASSERT_TRUE(g_GameRunning);
        EXPECT_EQ(g_GameHeader.infoFlags & 0x1u, inAWindow ? 0u : 1u);
        EXPECT_EQ(g_D3DDisplay.fullScreenRequested, !inAWindow);
        GameStateCode = GAME_STATE_END;
        EXPECT_EQ(Finish(), 0);
    }
}

// display_aa reads the sample counts that both the colour and the depth
// format of the device take.
TEST_F(Startup, DisplayAaReadsTheDevicesMultisampleCounts)
{
    TestDevice<d3d11::RecordingDevice> device;
    for (uint32_t samples : {2u, 4u, 8u}) device.multisampleLevels[{d3d11::Format::R8G8B8A8_UNORM, samples}] = 1;
    for (uint32_t samples : {2u, 4u}) device.multisampleLevels[{d3d11::Format::D24_UNORM_S8_UINT, samples}] = 1;
    GR_D3D_SetDevice(&device, &device);
    ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
    Start(Game("push.b.v self.display_aa\n" + kShow));
    GameStateCode = GAME_STATE_END;
    EXPECT_EQ(Finish(), 0);
    EXPECT_NE(console.Text().find("\n6\n"), std::string::npos) << console.Text();
}

// external_call(external_define("mylib.dll", "add2", ...), 2, 3): the library
// ships as mylib.so.
std::string AddTwoAndThree()
{
    return Int(3) + Int(2) + Int(0) + Int(0) + Int(2) + Int(0) + Int(0) + Str("add2") + Str("mylib.dll") +
           "call.i external_define, 7\ncall.i external_call, 3\n" + kShow + "call.i game_end, 0\npopz.v\n";
}

// "-ext" holds every call of a library function: the result is 0.
TEST_F(Startup, ExtHoldsLibraryCalls)
{
    std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Bundle() + "/mylib.so");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "-ext" : "plain");
        ConsoleCapture output;
        Start(Game(AddTwoAndThree()), held ? "-ext" : "");
        EXPECT_EQ(Finish(), 0);
        EXPECT_NE(output.Text().find(held ? "\n0\n" : "\n5\n"), std::string::npos) << output.Text();
        External_SetCount(0);
        Startup_Reset();
    }
}

// A library found through the ".so" fallback loads without a failure line;
// one that is nowhere logs it.
TEST_F(Startup, LoadFailureIsLoggedOnlyWhenNoNameLoads)
{
    std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Bundle() + "/mylib.so");
    Start(Game(AddTwoAndThree()));
    EXPECT_EQ(Finish(), 0);
    EXPECT_NE(console.Text().find("\n5\n"), std::string::npos) << console.Text();
    EXPECT_EQ(console.Text().find("Couldn't load DLL"), std::string::npos) << console.Text();

    std::filesystem::remove(sandbox.Bundle() + "/mylib.so");
    External_SetCount(0);
    Startup_Reset();
    Start(Game(AddTwoAndThree()));
    Finish();
    EXPECT_NE(console.Text().find("Couldn't load DLL - error"), std::string::npos) << console.Text();
}

}  // namespace

} // namespace startup_test
