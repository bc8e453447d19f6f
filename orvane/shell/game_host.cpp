/*
 * Keeps the back-buffer view and orientation between ticks and copies them, with a freshly
 * computed window size, into the shared g_D3DHost before each state-machine step. SetDevice passes
 * the device and depth view on at once, but its back-buffer view waits for the next HandOver.
 */
#include "orvane/shell/game_host.h"

#include <cmath>

#include "platform/shell/shell_services.h"
#include "runner/core/runner_state_machine.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"

int32_t GameHost_DevicePixels(int32_t logical, float dpi)
{
    // Rounds to the nearest pixel, halves upward: 101 logical pixels at 144 DPI give 151.5, plus
    // 0.5, floored to 152.
    return static_cast<int32_t>(std::floor(static_cast<double>(logical) * static_cast<double>(dpi) / 96.0 + 0.5));
}

void GameHost::SetDevice(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView backBuffer,
                         d3d11::DepthStencilView depth)
{
    GR_D3D_SetDevice(device, context);
    m_backBuffer = backBuffer;
    m_depth = depth;
    // The window's depth view belongs to the window-size resources.
    g_D3DHost.windowDepthView = depth;
}

void GameHost::HandOver()
{
    int32_t logicalW = 0, logicalH = 0;
    float dpiX = 96.0f, dpiY = 96.0f;
    Page_SurfaceSize(&logicalW, &logicalH);
    Page_Dpi(&dpiX, &dpiY);
    const int32_t w = GameHost_DevicePixels(logicalW, dpiX);
    const int32_t h = GameHost_DevicePixels(logicalH, dpiY);
    // The first hand-over, with m_width still -1, is no resize; compare before the new size
    // overwrites the old.
    const bool resized = m_width >= 0 && (w != m_width || h != m_height);
    m_width = w;
    m_height = h;

    GR_D3D_HostState& host = g_D3DHost;
    host.windowWidth = host.backBufferWidth = host.appSurfaceWidth = w;
    host.windowHeight = host.backBufferHeight = host.appSurfaceHeight = h;
    host.appSurfaceOffsetX = host.appSurfaceOffsetY = 0;
    host.backBufferView = m_backBuffer;
    host.currentOrientation = m_orientation;
    // The frame's own textures follow the window; before the device is
    // ready there are none to follow it.
    if (resized && g_D3DDisplay.GR_D3D_DeviceReady) {
        GR_D3D_FreeFrameTextures();
        GR_D3D_CreateDefaultTexture();
        GR_D3D_CreateApplicationSurface();
    }
}

bool GameHost::Tick(int* exitCode)
{
    // Goes first so that the step runs with this tick's size and views.
    HandOver();
    return Runner_StateMachine(exitCode);
}
