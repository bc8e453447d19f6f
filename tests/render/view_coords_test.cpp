// Window positions mapped to ports, views and the room, and room positions
// back to the application surface: the letterbox, the views drawn this frame
// (filled here as the room drawing fills them every frame), rotated legacy
// views, camera views, and windows or ports of no size.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <climits>
#include <string>

#include "platform/shell/launched_urls.h"
#include "runner/builtins/game/action_builtins.h"
#include "runner/gamefile/game_header.h"
#include "runner/world/cameras.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/render/view_coords.h"
#include "runner/render/room_draw.h"
#include "runner/foundation/rvalue.h"
#include "runner/input/io_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tests/support/played_game.h"
#include "tests/support/test_room.h"

namespace view_coords_test {

namespace {

class WindowCoords : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    static void Clear()
    {
        g_GraphicsWindow.Reset();
        g_D3DHost.Reset();
        g_D3DDisplay.keepAspectRatio = false;
        g_GameHeader.newFormat = false;
        g_RoomDraw.currentView = 0;
    }
    static void Sizes(int32_t window, int32_t windowH, int32_t surface, int32_t surfaceH)
    {
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = window;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = windowH;
        g_D3DHost.appSurfaceWidth = surface;
        g_D3DHost.appSurfaceHeight = surfaceH;
    }
    static Graphics_WindowView& View(int32_t n, float vx, float vy, float vw, float vh, float px, float py, float pw,
                                     float ph, float angle = 0)
    {
        Graphics_WindowView& v = g_GraphicsWindow.views[n];
        v = {true, vx, vy, vw, vh, px, py, pw, ph, angle, -1, -1};
        return v;
    }
};

TEST_F(WindowCoords, TheLetterboxCentresTheSurfaceOnlyWhenKeepingTheAspectWithTheSurfaceInUse)
{
    struct Case {
        int32_t ww, wh;
        bool keep, inUse;
        int32_t scalingMode;
        int32_t ox, oy;
    };
    const Case cases[] = {
        {1200, 480, true, true, -1, 280, 0},   // wider: margins left and right
        {640, 960, true, true, -1, 0, 240},    // taller: above and below
        {641, 480, true, true, -1, 0, 0},      // half a pixel truncates to none
        {1200, 480, false, true, -1, 0, 0},    // stretched
        {1200, 480, true, false, -1, 0, 0},    // the surface is not drawn
        {1200, 480, false, true, 0, 280, 0},   // "ScreenScalingMode=0" keeps the aspect
        {1200, 480, true, true, 1, 0, 0},      // "ScreenScalingMode=1" stretches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh));
        Sizes(c.ww, c.wh, 640, 480);
        g_D3DDisplay.keepAspectRatio = c.keep;
        g_GraphicsWindow.appSurfaceInUse = c.inUse;
        g_GraphicsWindow.screenScalingMode = c.scalingMode;
        int32_t ox = -1, oy = -1;
        Graphics_LetterboxOffsets(&ox, &oy);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
    }
}

TEST_F(WindowCoords, WithoutViewsTheRoomIsScaledFromTheBackBufferLessTheLetterbox)
{
    CRoom* room = EnterTestRoom();
    room->m_width = 320;
    room->m_height = 240;
    Sizes(640, 480, 640, 480);
    struct Case {
        int32_t ww, wh;
        bool keep;
        int32_t wx, wy, x, y;
    };
    const Case cases[] = {
        {640, 480, false, 100, 50, 50, 25},
        {640, 480, false, 639, 479, 319, 239},
        {1200, 480, true, 280, 0, 0, 0},      // the letterbox's left edge is the room's
        {1200, 480, true, 920, 480, 320, 240},
        {1200, 480, true, 100, 10, -90, 5},   // in the margin: left of the room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wx) + "," + std::to_string(c.wy));
        Sizes(c.ww, c.wh, 640, 480);
        g_D3DDisplay.keepAspectRatio = c.keep;
        int32_t x = 0, y = 0;
        Graphics_WindowToRoomCoords(c.wx, c.wy, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // Without a room the factors are 1: the position over the back buffer.
    CurrentRoom = nullptr;
    Sizes(640, 480, 640, 480);
    int32_t x = 0, y = 0;
    Graphics_WindowToRoomCoords(640, 240, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
}

TEST_F(WindowCoords, AClickAtTheLetterboxEdgeLandsOnPortZeroAndScalesIntoTheView)
{
    Sizes(1200, 480, 640, 480);
    g_D3DDisplay.keepAspectRatio = true;
    View(0, 100, 50, 320, 240, 0, 0, 640, 480);
    int32_t x = -1, y = -1;
    Graphics_WindowToViewCoords(0, 280, 0, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    Graphics_WindowToViewCoords(0, 280 + 64, 48, &x, &y);
    EXPECT_EQ(x, 132);
    EXPECT_EQ(y, 74);
}

TEST_F(WindowCoords, NothingIsWrittenForAViewNotDrawnOrOfNoExtentOrAWindowOfNoSize)
{
    Sizes(640, 480, 640, 480);
    View(0, 0, 0, 640, 480, 0, 0, 640, 480);
    View(2, 0, 0, 640, 480, 0, 0, 0, 480);
    struct Case {
        int32_t view;
        int32_t bw;
        float scale;
    };
    const Case cases[] = {{-1, 640, 1}, {32, 640, 1}, {1, 640, 1}, {2, 640, 1}, {0, 0, 1}, {0, 640, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        g_D3DHost.backBufferWidth = c.bw;
        g_GraphicsWindow.portScaleX = c.scale;
        int32_t x = 12345, y = 12345;
        Graphics_WindowToViewCoords(c.view, 10, 10, &x, &y);
        EXPECT_EQ(x, 12345);
        EXPECT_EQ(y, 12345);
    }
    // Without a room and a back buffer of no size, the room mapping leaves
    // its outputs too.
    g_D3DHost.backBufferWidth = 0;
    int32_t x = 7, y = 7;
    Graphics_WindowToRoomCoords(10, 10, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
}

TEST_F(WindowCoords, LegacyAnglesBelowTheThresholdsAreUnrotated)
{
    Sizes(100, 100, 100, 100);
    // A tall view makes the smallest turn visible: sin a times half its height.
    struct Case {
        float angle;
        int32_t x;
    };
    for (const Case& c : {Case{0.00009f, 50}, Case{-0.00009f, 50}, Case{0.0002f, 52}, Case{-0.0002f, 48}}) {
        SCOPED_TRACE(c.angle);
        View(0, 0, 0, 100, 1000000, 0, 0, 100, 100, c.angle);
        int32_t x = 0, y = 0;
        Graphics_WindowToViewCoords(0, 50, 0, &x, &y);
        EXPECT_EQ(x, c.x);
    }
    // Room to port: a tall port; below 0.01 degrees it is unrotated.
    for (const Case& c : {Case{0.009f, 50}, Case{0.011f, -46}}) {
        SCOPED_TRACE(c.angle);
        View(0, 0, 0, 100, 100, 0, 0, 100, 1000000, c.angle);
        int32_t x = 0, y = 0;
        Graphics_RoomToPortCoords(50, 0, &x, &y);
        EXPECT_EQ(x, c.x);
    }
}

TEST_F(WindowCoords, RoomToPortGoesThroughTheCurrentViewOrStaysRounded)
{
    Sizes(640, 480, 640, 480);
    int32_t x = 0, y = 0;
    Graphics_RoomToPortCoords(10.5f, 11.5f, &x, &y);  // no view: rounded, ties to even
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 12);
    View(3, 100, 100, 200, 100, 320, 0, 320, 240);
    g_RoomDraw.currentView = 3;
    Graphics_RoomToPortCoords(150, 125, &x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 60);
    // A view of no width leaves the rounded position.
    g_GraphicsWindow.views[3].viewWidth = 0;
    Graphics_RoomToPortCoords(150, 125, &x, &y);
    EXPECT_EQ(x, 150);
}

TEST_F(WindowCoords, CameraViewsMapThroughTheInverseViewProjection)
{
    g_GameHeader.newFormat = true;
    Sizes(640, 480, 640, 480);
    CCamera* camera = CameraManager_CreateCamera();
    ASSERT_NE(camera, nullptr);
    const int32_t id = camera->m_id;
    camera->m_viewX = 100;
    camera->m_viewY = 50;
    camera->m_viewWidth = 320;
    camera->m_viewHeight = 240;
    camera->BuildOrthoView(260, 170);
    View(0, 0, 0, 0, 0, 0, 0, 640, 480).camera = id;
    int32_t x = 0, y = 0;
    // 10 pixels right and down of the port's centre, at half the scale; the
    // centre itself would truncate a hair below.
    Graphics_WindowToViewCoords(0, 340, 260, &x, &y);
    EXPECT_EQ(x, 269);
    EXPECT_EQ(y, 179);
    // And back through the view-projection.
    g_GraphicsWindow.views[0].viewWidth = 320;
    g_GraphicsWindow.views[0].viewHeight = 240;
    Graphics_RoomToPortCoords(260, 170, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    CameraManager_Clear();
}

TEST_F(WindowCoords, ACaptionOfNullOrEmptyTextIsEmpty)
{
    Graphics_SetWindowCaption("Level 1");
    EXPECT_EQ(g_GraphicsWindow.caption, "Level 1");
    Graphics_SetWindowCaption(nullptr);
    EXPECT_EQ(g_GraphicsWindow.caption, "");
    Graphics_SetWindowCaption("x");
    Graphics_SetWindowCaption("");
    EXPECT_EQ(g_GraphicsWindow.caption, "");
}

// Rooms made by the builder, through the loader.
class WindowCoordsInAGame : public WindowCoords {
protected:
    static double MouseVariable(const char* name)
    {
        const int32_t id = Variable_BuiltinFind(name);
        EXPECT_GE(id, 0);
        RValue out{};
        g_BuiltinVariables[id].getter(nullptr, 0, &out);
        return out.val;
    }
};

TEST_F(WindowCoordsInAGame, OverlappingPortsGiveTheHigherNumberedViewAndMouseFollowsTheView)
{
    PlayDescribedGame("header major 1\nroom r0 size 1000 1000 views\n"
                      "view 0 0 320 240 port 0 0 640 480\n"
                      "view 500 500 160 120 port 320 240 320 240\n"
                      "view 0 0 640 480 port 0 0 640 480 hidden\n"
                      "roomorder 0\n");
    ASSERT_NE(CurrentRoom, nullptr);
    Sizes(640, 480, 640, 480);
    Room_UpdateViews();  // as the frame's room drawing does
    EXPECT_EQ(g_GraphicsWindow.count, 2);
    EXPECT_FLOAT_EQ(g_GraphicsWindow.portScaleX, 1.0f);
    // Where the ports overlap, view 1 answers.
    EXPECT_EQ(Graphics_ViewAtWindowPos(400, 300), 1);
    EXPECT_EQ(Graphics_ViewAtWindowPos(100, 100), 0);
    g_InputState.deviceX[0] = 400;
    g_InputState.deviceY[0] = 300;
    EXPECT_EQ(MouseVariable("mouse_x"), 540);
    EXPECT_EQ(MouseVariable("mouse_y"), 530);
    g_InputState.deviceX[0] = 100;
    g_InputState.deviceY[0] = 60;
    EXPECT_EQ(MouseVariable("mouse_x"), 50);
    EXPECT_EQ(MouseVariable("mouse_y"), 30);
    // A view drawn into a surface is no candidate.
    CurrentRoom->m_views[1].surfaceId = 4;
    EXPECT_EQ(Graphics_ViewAtWindowPos(400, 300), 0);
    // Views switched off: the room's scale.
    CurrentRoom->m_viewsEnabled = false;
    Room_UpdateViews();  // as the frame's room drawing does
    EXPECT_EQ(g_GraphicsWindow.count, 0);
    EXPECT_EQ(Graphics_ViewAtWindowPos(400, 300), -1);
    EXPECT_EQ(MouseVariable("mouse_x"), 100 * 1000 / 640);
}

} // namespace

} // namespace view_coords_test
