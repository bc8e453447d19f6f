// Rooms of games made by the game-data builder, loaded through the real
// loader and played by the run loop on the OpenGL device (EGL surfaceless,
// Mesa's software renderer): each frame the room is drawn into the
// application surface through its views and copied to the window, which is
// checked against golden images.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/foundation/ini_file.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/loader.h"
#include "runner/world/score_state.h"
#include "runner/input/io_state.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "runner/objects/builtin_variables.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/render/view_coords.h"
#include "runner/render/room_draw.h"
#include "tests/support/game_file.h"
#include "tests/support/legacy_room_game.h"
#include "gl_target.h"
#include "golden_image.h"

namespace room_draw_gpu_test {

namespace {

using namespace legacy_room;

class GLRoomDraw : public GLTargetTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // Start-up's order: the globals, the game loaded, the graphics started
    // on the device, then play in the first room.
    // The options file's text, when given, is read as start-up reads it.
    void Play(const gamedata::GameDataBuilder& b, int32_t w, int32_t h, const std::string& options = "")
    {
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenDevice(w, h));
        Runner_InitGlobals();
        if (!options.empty()) Options_ReadRovURI(IniFile_OpenFromString(options.c_str()));
        // As a command line without "-debug" leaves the overlay: off.
        DebugOverlay_Flags = 0;
        Code_Function_FreeAll();
        // The header first, the graphics on the device, then the rest.
        SetGameImage(b.Build());
        LoadGameData_FirstPass();
        ASSERT_TRUE(Runner_InitGraphics());
        ASSERT_TRUE(LoadGameData());
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        Run_Start();
    }
};

TEST_F(GLRoomDraw, LegacyRoomDrawsColourBackgroundsInstancesAndTilesByDepth)
{
    ASSERT_NO_FATAL_FAILURE(Play(Game(), kWidth, kHeight));
    Run_Frame();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 90, 60), kRoomPx) << "the room's colour";
    EXPECT_EQ(At(frame, 5, 5), kLightPx) << "the background once at (4, 4)";
    EXPECT_EQ(At(frame, 13, 5), kDarkPx);
    EXPECT_EQ(At(frame, 30, 30), kGreenPx) << "the tile of depth 100 over the instance of depth 100";
    EXPECT_EQ(At(frame, 38, 38), kRedPx);
    EXPECT_EQ(At(frame, 60, 30), kBluePx) << "the tile of depth -50 over the instance of depth 0";
    EXPECT_EQ(At(frame, 68, 30), kRedPx);
    EXPECT_EQ(At(frame, 8, 44), kRedPx);
    EXPECT_EQ(At(frame, 30, 16), kYellowPx) << "the foreground over everything";
    EXPECT_EQ(At(frame, 30, 32), kYellowPx);
    EXPECT_EQ(golden::Compare("room_legacy", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLRoomDraw, TheWindowAndTheBackBufferGetTheFrameByCopies)
{
    ASSERT_NO_FATAL_FAILURE(Play(Game(), kWidth, kHeight));
    // As the host hands it over: the back buffer's texture too.
    g_D3DHost.backBufferTexture = device->BackBuffer();
    // Two frames: the second finds the window's depth still clear.
    for (int n = 0; n < 2; ++n) {
        Run_Frame();
        const std::vector<uint8_t> frame = Frame();
        ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
        EXPECT_EQ(golden::Compare("room_legacy", frame.data(), kWidth, kHeight), "") << "frame " << n;
        // The application surface holds the same pixels.
        uint8_t* surface = GR_D3D_ReadPixels(Texture_Get(Surface_GetTexture(g_Surfaces.applicationSurface)), 0, 0,
                                             kWidth, kHeight);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(surface, surface + frame.size()), frame);
        MemoryManager::Free(surface);
        uint8_t* back = GR_D3D_ReadBackBuffer();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(back, back + frame.size()), frame) << "frame " << n;
        MemoryManager::Free(back);
    }
    g_D3DHost.backBufferTexture = d3d11::Texture2D::None;
}

// A green square drawn by the Draw GUI event, over the room, in the first
// frame only: the window and the back buffer show it in that frame and not
// in the next ones, and the application surface never holds it.
TEST_F(GLRoomDraw, WhatIsDrawnOverTheWindowReachesOnlyTheFrameItIsDrawnIn)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    b.Header().width = kWidth;
    b.Header().height = kHeight;
    const int create = b.AddCode(gamedata::AssembleCode("create", "push.i.e 0\npop.v.i self.n\nexit.i\n"));
    const int gui = b.AddCode(gamedata::AssembleCode(
        "gui", "push.v self.n\npush.i.e 0\nset.i.v eq\nbf later\n"
               "push.i 65280\nconv.i.v\ncall.i draw_set_colour, 1\npopz.v\n"
               "push.i 0\nconv.i.v\npush.i 6\nconv.i.v\npush.i 6\nconv.i.v\npush.i 2\nconv.i.v\n"
               "push.i 2\nconv.i.v\ncall.i draw_rectangle, 5\npopz.v\n"
               "later:\npush.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\nexit.i\n"));
    gamedata::ObjectInfo painter;
    painter.name = "o_gui";
    painter.events.push_back({0, 0, create});
    painter.events.push_back({8, 64, gui});
    b.AddObject(painter);
    gamedata::RoomInfo r;
    r.name = "r0";
    r.width = kWidth;
    r.height = kHeight;
    r.colour = kRoomColour;
    r.instances.push_back({0, 0, 0});
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    ASSERT_NO_FATAL_FAILURE(Play(b, kWidth, kHeight));
    g_D3DHost.backBufferTexture = device->BackBuffer();
    for (int n = 0; n < 3; ++n) {
        Run_Frame();
        const std::vector<uint8_t> window = Frame();
        ASSERT_EQ(window.size(), size_t(kWidth) * kHeight * 4);
        uint8_t* back = GR_D3D_ReadBackBuffer();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(back, back + window.size()), window) << "frame " << n;
        MemoryManager::Free(back);
        uint8_t* block = GR_D3D_ReadPixels(Texture_Get(Surface_GetTexture(g_Surfaces.applicationSurface)), 0, 0,
                                           kWidth, kHeight);
        ASSERT_NE(block, nullptr);
        const std::vector<uint8_t> surface(block, block + window.size());
        MemoryManager::Free(block);
        EXPECT_EQ(At(surface, 3, 3), kRoomPx) << "frame " << n;
        EXPECT_EQ(At(window, 3, 3), n == 0 ? kGreenPx : kRoomPx) << "frame " << n;
        EXPECT_EQ(At(window, 90, 60), kRoomPx) << "frame " << n;
        if (n > 0) {
            EXPECT_EQ(window, surface) << "frame " << n;
        }
    }
    g_D3DHost.backBufferTexture = d3d11::Texture2D::None;
}

TEST_F(GLRoomDraw, AViewWithASurfaceDrawsIntoThatSurface)
{
    const gamedata::GameDataBuilder b = Game([](gamedata::GameDataBuilder&, gamedata::RoomInfo& r) {
        r.viewsEnabled = true;
        gamedata::RoomViewInfo v;
        v.width = v.portWidth = kWidth;
        v.height = v.portHeight = kHeight;
        r.views = {v};
    });
    ASSERT_NO_FATAL_FAILURE(Play(b, kWidth, kHeight));
    const int32_t surface = Surface_Create(kWidth, kHeight, -1);
    CurrentRoom->m_views[0].surfaceId = surface;
    Run_Frame();
    EXPECT_EQ(Surface_StackRecords(), 0);
    uint8_t* block = GR_D3D_ReadPixels(Texture_Get(Surface_GetTexture(surface)), 0, 0, kWidth, kHeight);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(At(block, kWidth, 90, 60), kRoomPx);
    EXPECT_EQ(At(block, kWidth, 30, 30), kGreenPx);
    EXPECT_EQ(At(block, kWidth, 38, 38), kRedPx);
    MemoryManager::Free(block);
    EXPECT_NE(At(Frame(), 30, 30), kGreenPx) << "the window shows no view";
}

TEST_F(GLRoomDraw, TheCursorSpriteFollowsTheMouseInWindowSpace)
{
    ASSERT_NO_FATAL_FAILURE(Play(Game(), kWidth, kHeight));
    Run_ScoreState.cursorSprite = 0;
    g_InputState.mouseX0 = 80;
    g_InputState.mouseY0 = 50;
    Run_Frame();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(At(frame, 80, 50), kRedPx);
    EXPECT_EQ(At(frame, 91, 61), kRedPx);
    EXPECT_EQ(At(frame, 79, 55), kRoomPx);
    EXPECT_EQ(At(frame, 92, 55), kRoomPx);
}

// Two views side by side drawn onto a 64 x 32 application surface in a
// window of another aspect; info flag 0x10 keeps the aspect ratio.
gamedata::GameDataBuilder ViewsGame(uint32_t infoFlags)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 1;
    b.Header().width = kWidth;
    b.Header().height = kHeight;
    b.Header().infoFlags = infoFlags;
    b.Options().windowColour = 0x00FFFF;
    AddImages(b);
    gamedata::RoomInfo r;
    AddRoom(b, r);
    r.viewsEnabled = true;
    // Two views side by side: the room's top-left quarter, then a part
    // around the blue tile. Their ports span 128 x 32, twice the width of
    // the 64 x 32 application surface: half scale across.
    gamedata::RoomViewInfo left;
    left.width = 48;
    left.height = 32;
    left.portWidth = 64;
    left.portHeight = 32;
    gamedata::RoomViewInfo right = left;
    right.x = 40;
    right.y = 16;
    right.portX = 64;
    r.views = {left, right};
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    return b;
}

TEST_F(GLRoomDraw, ViewsAndPortsScaledOntoALetterboxedApplicationSurface)
{
    // Keep the aspect ratio: the application surface is letterboxed.
    ASSERT_NO_FATAL_FAILURE(Play(ViewsGame(0x10), kWidth, kHeight));
    Room_RequestAppSurfaceResize(64, 32);
    Run_Frame();
    EXPECT_EQ(g_GraphicsWindow.portScaleX, 0.5f);
    EXPECT_EQ(g_GraphicsWindow.portScaleY, 1.0f);
    EXPECT_EQ(Surface_GetWidth(g_Surfaces.applicationSurface), 64);
    // The GUI covers the letterboxed area: 96 x 48 for the surface's 64 x 32.
    EXPECT_EQ(g_RoomDraw.guiScaleX, 1.5f);
    EXPECT_EQ(g_RoomDraw.guiScaleY, 1.5f);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // A 2:1 surface in a 3:2 window: bars of 8 rows above and below in the
    // window's colour.
    EXPECT_EQ(At(frame, 50, 3), 0xFF00FFFFu);
    EXPECT_EQ(At(frame, 50, 60), 0xFF00FFFFu);
    EXPECT_NE(At(frame, 50, 10), 0xFF00FFFFu);
    EXPECT_EQ(golden::Compare("room_views_letterbox", frame.data(), kWidth, kHeight), "");
}

// The options file's "ScreenScalingMode", when given, decides the
// letterbox instead of the game's flag: 0 keeps the aspect ratio, any other
// value fills the window. The picture and the GUI follow the same choice.
TEST_F(GLRoomDraw, TheOptionsFilesScalingModeDecidesTheLetterbox)
{
    struct Case {
        uint32_t infoFlags;
        const char* options;
        bool letterboxed;
    };
    const Case cases[] = {
        {0x10, "", true},
        {0, "", false},
        {0, "[RovURI]\nScreenScalingMode=0\n", true},
        {0x10, "[RovURI]\nScreenScalingMode=1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.infoFlags << " " << c.options);
        ASSERT_NO_FATAL_FAILURE(Play(ViewsGame(c.infoFlags), kWidth, kHeight, c.options));
        Room_RequestAppSurfaceResize(64, 32);
        Run_Frame();
        EXPECT_EQ(g_RoomDraw.guiScaleY, c.letterboxed ? 1.5f : 2.0f);
        const std::vector<uint8_t> frame = Frame();
        ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
        EXPECT_EQ(At(frame, 50, 3) == 0xFF00FFFFu, c.letterboxed);
        EXPECT_NE(At(frame, 50, 10), 0xFF00FFFFu);
    }
}

} // namespace

} // namespace room_draw_gpu_test
