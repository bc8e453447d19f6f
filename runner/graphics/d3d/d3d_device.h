#pragma once
// The graphics back end's hold on the device: the device and immediate
// context the host hands over before every runner step, with the sizes and
// views that go with them, and the report of a failed device call.

#include <cstdint>

#include "platform/d3d11/d3d11.h"

// What the host hands over (and keeps current) before each runner step.
struct GR_D3D_HostState {
    d3d11::Device* GR_D3D_Device = nullptr;
    d3d11::Context* GR_D3D_Context = nullptr;
    // The swap chain's back buffer: the texture the presented frame is read
    // back from, and the view it is drawn through.
    d3d11::Texture2D backBufferTexture = d3d11::Texture2D::None;
    d3d11::RenderTargetView backBufferView = d3d11::RenderTargetView::None;
    d3d11::DepthStencilView windowDepthView = d3d11::DepthStencilView::None;
    // The back buffer's pixels (a phone's compositor target is B8G8R8A8):
    // the frame is copied onto it, and read back from it, only in its own
    // format.
    d3d11::Format backBufferFormat = d3d11::Format::R8G8B8A8_UNORM;
    int32_t windowWidth = 0, windowHeight = 0;
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    // A host's target that keeps the device's natural orientation while the
    // display turns (a phone's compositor target stays portrait): the
    // quarter turns clockwise by which the picture is shown in it, its view
    // and size (GR_D3D_SetHostTarget). 0 turns: the target is the back
    // buffer itself.
    d3d11::RenderTargetView targetView = d3d11::RenderTargetView::None;
    int32_t targetWidth = 0, targetHeight = 0;
    int32_t targetTurns = 0;
    int32_t appSurfaceWidth = 0, appSurfaceHeight = 0;
    int32_t appSurfaceOffsetX = 0, appSurfaceOffsetY = 0;
    // Advanced by the host whenever it makes a new device.
    int32_t GR_D3D_DeviceGeneration = 0;
    // Read by the host when it presents.
    bool waitForVerticalBlank = false;
    // The display orientation (one of the bits 1, 2, 4, 8), written by the
    // host every tick.
    int32_t currentOrientation = 1;
    // Frames for which a phone's renderer keeps the orientation the game
    // started in: set to 30 when the game allows landscape flipped (1) but
    // not portrait (4), lowered by one at every frame's final blit.
    int32_t orientationFreeze = 0;
    // The size of the display the window is on, in pixels (640 x 480 until
    // the host's first hand-over).
    int32_t displayWidth = 640, displayHeight = 480;

    void Reset() { *this = GR_D3D_HostState{}; }
};
extern GR_D3D_HostState g_D3DHost;

// Hands a device over: what a host does when it has made one (a new device
// advances the generation). Null hands it back (no device).
void GR_D3D_SetDevice(d3d11::Device* device, d3d11::Context* context);

// Reports a failed device call through the blocking message:
// "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s".
// file is cut to what follows its last path separator; null gives "".
void GR_D3D_ReportFailure(d3d11::Result result, const char* call, int line, const char* file);

// Reports result when it is a failure; true when it succeeded.
#define GR_D3D_CHECK(result, call) GR_D3D_Checked((result), (call), __LINE__, __FILE__)
inline bool GR_D3D_Checked(d3d11::Result result, const char* call, int line, const char* file)
{
    if (!d3d11::Failed(result)) return true;
    GR_D3D_ReportFailure(result, call, line, file);
    return false;
}
