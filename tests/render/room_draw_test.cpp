// The room drawing through the run loop: the draw events in their order
// and through each view, the views following their instances, the port
// scale, the camera cache of new-format views and the frame that a surface
// left as target cuts short.

#include <gtest/gtest.h>

#include <string>

#include "platform/d3d11/recording/recording_device.h"
#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/world/cameras.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/surface.h"
#include "runner/world/room.h"
#include "runner/render/view_coords.h"
#include "runner/render/room_draw.h"
#include "runner/objects/room_lists.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"
#include "tests/support/test_device.h"

namespace room_draw_test {

namespace {

// Plays small games, described as text or made with the game data builder, one frame at a time,
// and checks the result. The helpers write assembly that prints from inside an event, so the order
// of the printed lines is the order in which the events ran. A test starts a game, changes global
// state where it needs to, runs a frame and compares the console text or the global view, camera
// and surface tables. Those tables are global, so tests reset or set what they depend on. Tests of
// the application surface and the target stack first install a recording device.
std::string Say(const std::string& text)
{
    // The text goes between the quotes unescaped, so it must hold no quote itself. The final popz
    // drops the call's result and leaves the stack as it was.
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// The exit is appended directly, so a body must end with a line break and leave nothing on the
// stack.
std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "exit.i\nend\n"; }

// Unlike Say there is no conversion here, so the push must already leave a variable value, as
// push.b.v does.
std::string Show(const std::string& push) { return push + "\ncall.i show_debug_message, 1\npopz.v\n"; }

// The text from the first occurrence of `first` on.
std::string From(const std::string& text, const std::string& first)
{
    // Missing text gives an empty string, since substr at npos would throw; the comparison then
    // fails normally.
    const size_t at = text.find(first);
    return at == std::string::npos ? std::string() : text.substr(at);
}

class RoomDraw : public ::testing::Test {};

TEST_F(RoomDraw, DrawEventsRunInTheirOrderAndThroughEachView)
{
    // Every draw event of one instance names itself; Draw Begin and Draw End
    // say which view is drawn.
    const struct {
        int subtype;
        std::string body;
    } events[] = {
        {76, Say("pre")},
        {72, Say("begin") + Show("push.b.v self.view_current")},
        {0, Say("draw")},
        {73, Say("end")},
        {77, Say("post")},
        {74, Say("gui begin")},
        {64, Say("gui")},
        {75, Say("gui end")},
    };
    std::string objects = "object o\n", code;
    for (const auto& e : events) {
        // The subtype ties the two parts together: event 72 refers to code e72, which is added
        // under the same name.
        const std::string name = "e" + std::to_string(e.subtype);
        objects += "event 8 " + std::to_string(e.subtype) + " " + name + "\n";
        code += Code(name, e.body);
    }
    PlayDescribedGame("header major 1\n" + objects +
                      "room r0 speed 1000 views size 200 100\n"
                      "view 0 0 100 100 port 0 0 100 100\nview 100 0 100 100 port 100 0 100 100\n"
                      "instance 0 10 10\nroomorder 0\n" +
                      code);
    ConsoleCapture console;
    Run_Frame();
    // The view events repeat as a block, begin, number, draw, end, for view 0 and then view 1.
    // Pre, post and the three GUI events come once, outside the views.
    EXPECT_EQ(From(console.Text(), "pre\n"),
              "pre\nbegin\n0\ndraw\nend\nbegin\n1\ndraw\nend\npost\ngui begin\ngui\ngui end\n");
    EXPECT_EQ(g_RoomDraw.currentView, 0) << "view_current is 0 outside view drawing";
    EXPECT_EQ(g_GraphicsWindow.count, 2);
}

TEST_F(RoomDraw, InvisibleDestroyedAndPendingRoomChangesSkipTheDrawEvent)
{
    // Object 0 asks for a room restart from its own Draw event, so the restart is already pending
    // when the GUI events come up. Object 1 would print if its Draw event ran despite being
    // invisible.
    PlayDescribedGame(
        "object o\nevent 8 0 d\nevent 8 64 g\nobject h invisible\nevent 8 0 hd\n"
        "room r0 speed 1000\ninstance 0 0 0\ninstance 1 0 0\nroomorder 0\n" +
        Code("d", Say("drawn") + "call.i room_restart, 0\npopz.v\n") + Code("g", Say("gui")) +
        Code("hd", Say("hidden drawn")));
    ConsoleCapture console;
    Run_Frame();
    // "hidden drawn" also ends in "drawn", so this must hold for the next check to speak of object
    // 0.
    EXPECT_EQ(console.Text().find("hidden drawn"), std::string::npos);
    EXPECT_NE(console.Text().find("drawn\ngui\n"), std::string::npos)
        << "a pending restart keeps the GUI events: " << console.Text();
}

TEST_F(RoomDraw, LegacyViewsFollowTheirInstance)
{
    // Each view starts at 0 and has only a horizontal border. With border 50 and x 500 it moves to
    // 500 + 50 - 100 = 450. At x 990 with border 32 that gives 922, held back to 1000 - 100 = 900.
    // A 300 wide view in a 200 wide room ends at 200 - 300 = -100.
    struct Case {
        const char* what;
        int roomWidth, viewWidth, border;
        float x;
        float viewX;
    };
    const Case cases[] = {
        {"a border of half the width centres", 1000, 100, 50, 500, 450},
        {"near the right edge the view stops", 1000, 100, 32, 990, 900},
        {"a view wider than the room starts before it", 200, 300, 32, 100, -100},
        {"inside the borders the view stays", 1000, 100, 10, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One test body plays several games, so the previous one is unloaded first.
        Runner_UnloadGame();
        PlayDescribedGame("header major 1\nobject o\nroom r0 speed 1000 views size " + std::to_string(c.roomWidth) +
                          " 1000\nview 0 0 " + std::to_string(c.viewWidth) + " 100 border " +
                          std::to_string(c.border) + " 0 object 0\ninstance 0 0 0\nroomorder 0\n");
        CInstance* i = Room_FirstActive();
        ASSERT_NE(i, nullptr);
        i->m_X = c.x;
        // The position is written straight into the field, so the bounding box has to be marked
        // stale by hand.
        i->m_bBBoxDirty = true;
        Run_Frame();
        EXPECT_EQ(CurrentRoom->m_views[0].viewX, c.viewX);
        EXPECT_EQ(g_GraphicsWindow.views[0].viewX, c.viewX) << "the window views table follows";
    }
}

TEST_F(RoomDraw, PortsTwiceTheApplicationSurfaceDrawAtHalfScale)
{
    PlayDescribedGame("object o\nroom r0 speed 1000 views size 1280 720\n"
                      "view 0 0 640 720 port 0 0 640 720\nview 640 0 640 720 port 640 0 640 720\n"
                      "view 0 0 10 10 port 2000 2000 10 10 hidden\nroomorder 0\n");
    // The surface and its recorded size are set together by hand, because this test updates the
    // views directly without running a frame.
    g_Surfaces.applicationSurface = Surface_Create(640, 360, -1);
    g_Surfaces.applicationWidth = 640;
    g_Surfaces.applicationHeight = 360;
    Room_UpdateViews();
    // The visible ports reach 1280 x 720, so the scale is 640 / 1280 and 360 / 720. The hidden
    // port would stretch the extent to 2010 if it counted.
    EXPECT_EQ(g_GraphicsWindow.portScaleX, 0.5f);
    EXPECT_EQ(g_GraphicsWindow.portScaleY, 0.5f);
    EXPECT_EQ(g_GraphicsWindow.count, 2);
    EXPECT_TRUE(g_GraphicsWindow.views[1].used);
    EXPECT_FALSE(g_GraphicsWindow.views[2].used);

    // Views switched off empty the table.
    CurrentRoom->m_viewsEnabled = false;
    Room_UpdateViews();
    EXPECT_EQ(g_GraphicsWindow.count, 0);
    EXPECT_FALSE(g_GraphicsWindow.views[0].used);
}

TEST_F(RoomDraw, NewFormatViewAreasShareCachedCameras)
{
    PlayDescribedGame("header major 2\nobject o\nroom r0 speed 1000\nroomorder 0\n");
    ASSERT_NE(CameraManager_GetCamera(g_CameraManager.defaultId), nullptr);
    // The cache is global, so entries from earlier games are cleared before counting.
    for (CameraCacheEntry& e : g_RoomDraw.cameraCache) e = CameraCacheEntry{};
    // The frame counter provides the stamps, so setting it by hand fixes the age of each entry.
    g_DebugOverlay.frameCounter = 100;
    Room_SetupViewCamera(0, 0, 320, 240, 0);
    Room_SetupViewCamera(0, 0, 320, 240, 0);
    int used = 0;
    // A stamp of -1 marks an unused entry; each filled one adds 1.
    for (const CameraCacheEntry& e : g_RoomDraw.cameraCache) used += e.stamp != -1;
    EXPECT_EQ(used, 1) << "one rectangle and angle, one camera";
    EXPECT_EQ(g_GraphicsView.Graphics_ViewArea.w, 320.0f);

    // Fifteen more rectangles fill the cache; the seventeenth replaces the
    // entry used longest ago.
    for (int n = 1; n < 16; ++n) {
        // Rectangles 1 to 15 get stamps 101 to 115, which with the first makes sixteen entries.
        g_DebugOverlay.frameCounter = 100 + n;
        Room_SetupViewCamera(static_cast<float>(n), 0, 320, 240, 0);
    }
    g_DebugOverlay.frameCounter = 200;
    // Without this second use, entry 0 would hold the oldest stamp, 100. Now rectangle 1, stamped
    // 101, is the one to go.
    Room_SetupViewCamera(0, 0, 320, 240, 0);  // entry 0 used again
    g_DebugOverlay.frameCounter = 201;
    Room_SetupViewCamera(500, 0, 320, 240, 0);
    EXPECT_NE(CameraCache_Find(0, 0, 320, 240, 0), nullptr);
    EXPECT_EQ(CameraCache_Find(1, 0, 320, 240, 0), nullptr) << "the oldest stamp went";
    EXPECT_NE(CameraCache_Find(500, 0, 320, 240, 0), nullptr);
    // Stamp 102 is the next oldest; its survival shows that a single entry was replaced.
    EXPECT_NE(CameraCache_Find(2, 0, 320, 240, 0), nullptr);
}

TEST_F(RoomDraw, LayeredRoomsDrawTheirInstanceLayersFromTheDeepest)
{
    // Three instance layers: the deepest is drawn first, the hidden one not.
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    const char* names[] = {"low", "high", "hidden"};
    gamedata::RoomInfo r;
    r.name = "r0";
    r.speed = 1000;
    r.layerLevel = 2;
    // The hidden layer lies between the other two, so if it were drawn its text would split "low"
    // from "high".
    const int32_t depths[] = {100, -10, 0};
    for (int n = 0; n < 3; ++n) {
        const int code = b.AddCode(gamedata::AssembleCode(std::string("d") + names[n], Say(names[n]) + "exit.i\n"));
        gamedata::ObjectInfo o;
        o.name = std::string("o_") + names[n];
        // Type 8, subtype 0 is the Draw event; the code index returned by the builder links it to
        // its code.
        o.events.push_back({8, 0, code});
        b.AddObject(o);
        gamedata::RoomInstanceInfo i;
        // Objects are added in loop order to an empty builder, so n is also the object's index.
        i.object = n;
        i.id = 100001 + n;
        r.instances.push_back(i);
        gamedata::RoomLayerInfo layer;
        layer.name = names[n];
        layer.id = n + 1;
        layer.depth = depths[n];
        layer.visible = n != 2;
        // The layer refers to its instance by id, so this must match the id given to the instance
        // above.
        layer.instances = {100001 + n};
        r.layers.push_back(layer);
    }
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    Runner_InitGlobals();
    Code_Function_FreeAll();
    // The steps after this need a loaded game, so a failure stops the test here.
    ASSERT_TRUE(LoadGameBytes(b.Build()));
    Variable_InitGlobalDeclared();
    ASSERT_TRUE(PrepareGame());
    Run_Start();
    ConsoleCapture console;
    Run_Frame();
    EXPECT_EQ(From(console.Text(), "low"), "low\nhigh\n");
}

class RoomDrawOnDevice : public RoomDraw {
protected:
    void SetUp() override
    {
        // Device and host state are global and may be left from an earlier test, so both are reset
        // before the new device is set.
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        // Window, back buffer and application surface start at the same 64 x 32.
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 64;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 32;
    }
    TestDevice<d3d11::RecordingDevice> device;
};

TEST_F(RoomDrawOnDevice, TheApplicationSurfaceIsMadeAtTheWindowSize)
{
    PlayDescribedGame("object o\nevent 8 0 d\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                      Code("d", Show("push.b.v self.application_surface")));
    ASSERT_TRUE(Runner_InitGraphics());
    ConsoleCapture console;
    Run_Frame();
    const int32_t id = g_Surfaces.applicationSurface;
    ASSERT_TRUE(Surface_Exists(id));
    // The id the Draw event reads through the built-in variable is the one the runner holds.
    EXPECT_NE(console.Text().find(std::to_string(id) + "\n"), std::string::npos) << console.Text();
    EXPECT_EQ(Surface_GetWidth(id), 64);
    EXPECT_EQ(Surface_GetHeight(id), 32);
    EXPECT_EQ(g_GraphicsWindow.Graphics_DisplaySize[0], 64);
    // The frame has taken every target it set off the stack again.
    EXPECT_EQ(Surface_StackRecords(), 0);

    // A resize asked for is applied by the next frame, keeping the id.
    Room_RequestAppSurfaceResize(20, 10);
    Run_Frame();
    EXPECT_EQ(g_Surfaces.applicationSurface, id);
    EXPECT_EQ(Surface_GetWidth(id), 20);

    // Switched off, the surface goes and the room draws to the window; on
    // again, a new one is made at the size kept meanwhile.
    g_Surfaces.applicationEnabled = false;
    Run_Frame();
    EXPECT_EQ(g_Surfaces.applicationSurface, kNoApplicationSurface);
    EXPECT_FALSE(Surface_Exists(id));
    EXPECT_FALSE(g_Surfaces.applicationInUse);
    g_Surfaces.applicationEnabled = true;
    Run_Frame();
    EXPECT_TRUE(Surface_Exists(g_Surfaces.applicationSurface));
    EXPECT_NE(g_Surfaces.applicationSurface, id) << "ids are not used again";
    // The width is 64 again, not the 20 asked for earlier: that resize does not carry over to the
    // new surface.
    EXPECT_EQ(Surface_GetWidth(g_Surfaces.applicationSurface), 64);
    EXPECT_EQ(Surface_StackRecords(), 0);
}

TEST_F(RoomDrawOnDevice, ASurfaceLeftAsTargetEndsTheFrameBeforeTheGui)
{
    PlayDescribedGame("object o\nevent 8 77 post\nevent 8 64 gui\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                      Code("post", Say("post")) + Code("gui", Say("gui")));
    ASSERT_TRUE(Runner_InitGraphics());
    {
        // The inner scope ends this capture before the next begins. This frame is the control:
        // with no target left over, the GUI event follows Post Draw.
        ConsoleCapture balanced;
        Run_Frame();
        EXPECT_NE(balanced.Text().find("post\ngui\n"), std::string::npos) << balanced.Text();
    }
    // A target set before the frame's drawing is still set after Post Draw
    // (the error report ends the game, as every error report does here).
    const int32_t surface = Surface_Create(8, 8, -1);
    ASSERT_TRUE(ZVTESL_surface_set_target_ext(0, surface));
    ConsoleCapture console;
    Run_Frame();
    const std::string text = console.Text();
    EXPECT_NE(text.find("post\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("gui\n"), std::string::npos) << text;
    // Success here shows the target outlived the frame, and the reset takes it off the global
    // stack before later tests.
    EXPECT_TRUE(ZVTESL_surface_reset_target());
}

} // namespace

} // namespace room_draw_test
