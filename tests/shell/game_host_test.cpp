// The game host's hand-over before each runner step: the sizes from the
// page's logical size and DPI, the back buffer's views, the orientation, and
// the frame's own textures made again after a window-size change.

#include <gtest/gtest.h>

#include "orvane/shell/game_host.h"
#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"

namespace {

// A page of a chosen logical size and DPI.
class TestPage final : public ShellServices {
public:
    // At 96 DPI one logical unit is one device pixel, so a test that leaves these alone expects
    // 640 x 360.
    int32_t width = 640, height = 360;
    float dpiX = 96.0f, dpiY = 96.0f;
    void SurfaceSize(int32_t* w, int32_t* h) override
    {
        *w = width;
        *h = height;
    }
    void SurfaceDpi(float* x, float* y) override
    {
        *x = dpiX;
        *y = dpiY;
    }
    // Must not return, so an unexpected exit request aborts the test program.
    [[noreturn]] void ExitApplication(int) override { std::abort(); }
};

class GameHostTest : public ::testing::Test {
protected:
    // The graphics state and the shell services are globals, so each test clears what an earlier
    // one may have left. The shell keeps a pointer to the page, which is why a test can change its
    // size later and the next hand-over sees it.
    void SetUp() override
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        Shell_ClearBlockingMessages();
        Shell_InstallServices(&page);
    }
    void TearDown() override
    {
        // Withdraws the pointer while the page still exists; the fixture's members are destroyed
        // only after this.
        Shell_InstallServices(nullptr);
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
    }

    TestPage page;
    d3d11::RecordingDevice device;
};

// Pixels are logical size x DPI / 96, with halves rounded up: 1 at 48 DPI is 0.5 and gives 1, 3 at
// 80 DPI is 2.5 and gives 3. Rounding halves to even would give 0 and 2 there.
TEST_F(GameHostTest, DevicePixelsRoundTheScaledLogicalSize)
{
    struct Case {
        int32_t logical;
        float dpi;
        int32_t pixels;
    };
    const Case cases[] = {
        {640, 96.0f, 640}, {640, 144.0f, 960}, {101, 144.0f, 152},  // 151.5 rounds up
        {99, 120.0f, 124},                                          // 123.75
        {0, 144.0f, 0},    {1, 48.0f, 1},      {3, 80.0f, 3},       // 2.5 up, 2.5 up
    };
    for (const Case& c : cases) EXPECT_EQ(GameHost_DevicePixels(c.logical, c.dpi), c.pixels) << c.logical << " " << c.dpi;
}

TEST_F(GameHostTest, HandOverWritesTheSizesViewsAndOrientation)
{
    page.width = 101;
    page.height = 50;
    // Different DPIs per axis expose a mix-up: the width is 101 x 1.5 = 151.5, so 152, and the
    // height is 50 x 2 = 100.
    page.dpiX = 144.0f;
    page.dpiY = 192.0f;
    GameHost host;
    host.SetDevice(&device, &device, static_cast<d3d11::RenderTargetView>(77), static_cast<d3d11::DepthStencilView>(78));
    host.SetOrientation(4);
    // Stale values that the hand-over must overwrite: the offset returns to 0 and the width
    // follows the window.
    g_D3DHost.appSurfaceOffsetX = 12;
    g_D3DHost.appSurfaceWidth = 5;
    host.HandOver();
    EXPECT_EQ(g_D3DHost.GR_D3D_Device, &device);
    EXPECT_EQ(g_D3DHost.GR_D3D_Context, &device);
    EXPECT_EQ(g_D3DHost.windowWidth, 152);
    EXPECT_EQ(g_D3DHost.windowHeight, 100);
    EXPECT_EQ(g_D3DHost.backBufferWidth, 152);
    EXPECT_EQ(g_D3DHost.backBufferHeight, 100);
    EXPECT_EQ(g_D3DHost.appSurfaceWidth, 152);
    EXPECT_EQ(g_D3DHost.appSurfaceHeight, 100);
    EXPECT_EQ(g_D3DHost.appSurfaceOffsetX, 0);
    EXPECT_EQ(g_D3DHost.appSurfaceOffsetY, 0);
    EXPECT_EQ(g_D3DHost.backBufferView, static_cast<d3d11::RenderTargetView>(77));
    EXPECT_EQ(g_D3DHost.windowDepthView, static_cast<d3d11::DepthStencilView>(78));
    EXPECT_EQ(g_D3DHost.currentOrientation, 4);
}

// Setting the same device twice still advances the generation by two, since each call counts
// without comparing pointers.
TEST_F(GameHostTest, ANewDeviceAdvancesTheGeneration)
{
    GameHost host;
    const int32_t before = g_D3DHost.GR_D3D_DeviceGeneration;
    host.SetDevice(&device, &device, d3d11::RenderTargetView::None, d3d11::DepthStencilView::None);
    host.SetDevice(&device, &device, d3d11::RenderTargetView::None, d3d11::DepthStencilView::None);
    EXPECT_EQ(g_D3DHost.GR_D3D_DeviceGeneration, before + 2);
}

TEST_F(GameHostTest, AWindowSizeChangeMakesTheFrameTexturesAgain)
{
    GameHost host;
    host.SetDevice(&device, &device, d3d11::RenderTargetView::None, d3d11::DepthStencilView::None);
    // The first hand-over supplies the 640 x 360 size from which the application surface is then
    // made.
    host.HandOver();
    GR_D3D_RecreateResources();
    GR_Texture* surface = g_D3DDisplay.appSurface;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 640);

    // The same size again changes nothing.
    host.HandOver();
    EXPECT_EQ(g_D3DDisplay.appSurface, surface);

    page.width = 320;
    page.height = 0;
    host.HandOver();
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    ASSERT_NE(g_D3DDisplay.defaultTexture, nullptr);
    EXPECT_EQ(g_D3DDisplay.appSurface->width, 320);
    // A window without height still gets a surface of one row.
    EXPECT_EQ(g_D3DDisplay.appSurface->height, 1);
    EXPECT_EQ(g_D3DDisplay.defaultTexture->width, 16);
    int count = 0;
    // The list links every live texture. Two remain, the application surface and the default
    // texture; had the previous pair survived the resize, there would be four.
    for (GR_Texture* t = g_D3DTextures.all; t; t = t->next) ++count;
    EXPECT_EQ(count, 2) << "the old ones were freed";
    EXPECT_TRUE(Shell_BlockingMessages().empty());
}

TEST_F(GameHostTest, WithoutADeviceOnlyTheSizesGoOver)
{
    GameHost host;
    host.HandOver();
    // Makes the second hand-over a real size change, from 640 to 800, which with a device and
    // existing textures would make them again. Here the surface stays null.
    page.width = 800;
    host.HandOver();
    EXPECT_EQ(g_D3DHost.windowWidth, 800);
    EXPECT_EQ(g_D3DHost.GR_D3D_Device, nullptr);
    EXPECT_EQ(g_D3DDisplay.appSurface, nullptr);
    EXPECT_EQ(host.WindowWidth(), 800);
}

} // namespace
