#pragma once
// The graphics device layer over OpenGL 3.3 core.
//
// Headless devices run on a context of EGL's surfaceless platform (Mesa's
// software renderer, which renders the same pixels on every machine); their
// back buffer is an off-screen render target that tests read back. The
// hosts' devices come from the factories below.
//
// How the layer's conventions map onto OpenGL:
// - Row 0 of every texture and render target is the first row in memory, and
//   it is the top row: uploads, read-backs, viewports and scissor rectangles
//   use the row numbers unchanged. Shaders made by this layer turn clip-space
//   y round and map depth 0..1 onto OpenGL's -1..1, so that rendering lands
//   the right way up; with y turned round, clockwise front faces are
//   OpenGL's counter-clockwise ones.
// - Constant-buffer slot i of the vertex stage is uniform-buffer binding i,
//   slot i of the pixel stage binding 8 + i; texture and sampler stage i is
//   texture unit i.
// - R8G8B8A8 is GL_RGBA8 (red the first byte); B8G8R8A8 is GL_RGBA8 too,
//   its bytes crossing as GL_BGRA (blue the first byte); B5G6R5 is
//   GL_RGB565 with 5-6-5 shorts (the same bits: blue lowest);
//   D24_UNORM_S8_UINT is GL_DEPTH24_STENCIL8.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d11/d3d11.h"

namespace d3d11 {

class HeadlessDevice : public DeviceWithContext {
public:
    // The off-screen back buffer (R8G8B8A8), its render-target view and the
    // depth-stencil view that goes with it.
    virtual Texture2D BackBuffer() const = 0;
    virtual RenderTargetView BackBufferView() const = 0;
    virtual DepthStencilView BackBufferDepthView() const = 0;
    virtual uint32_t BackBufferWidth() const = 0;
    virtual uint32_t BackBufferHeight() const = 0;
    // The renderer's name, for logs.
    virtual std::string RendererName() const = 0;
};

// A window's OpenGL context, as the window service hands it over: the
// device makes it current on the thread that draws (one context is current
// on one thread) and swaps through it. The layer itself knows no window
// library.
class GlWindowSurface {
public:
    virtual ~GlWindowSurface() = default;
    // Makes the window's context current on the calling thread.
    virtual bool MakeCurrent() = 0;
    // The window's framebuffer size in pixels.
    virtual void DrawableSize(uint32_t* width, uint32_t* height) = 0;
    // 0: swaps at once; n: each swap waits for n refreshes.
    virtual void SetSwapInterval(int32_t interval) = 0;
    virtual void SwapBuffers() = 0;
    // The display's refresh rate in hertz, 0 when unknown.
    virtual double DisplayRefreshRate() = 0;
};

// Device factories of the host. A device serves the levels up to the one
// its largest texture size gives (16384: 11_0, 8192: 10_0, 4096: 9_3, else
// 9_1) and takes the first level of the list it serves; its context is
// current on the thread that made it, which draws with it and ends it
// there. The adapter is the GL renderer's text as description (ids and
// memory sizes 0) and renderer and vendor as identity. A lost device is
// seen where the context loses itself on a reset and the driver reports it
// (a robustness extension); elsewhere a device is never lost.
//
// Off-screen: the hardware driver is EGL's surfaceless display with the
// default driver; the software driver is Mesa's software device (llvmpipe),
// found by EGL's device enumeration (the device with the software-device
// extension, on EGL's device platform), whatever the environment says. The
// displays stay initialised for the process. A swap chain's back buffer is
// a texture that Present keeps; there are no frame statistics (the host's
// refresh rate keeps its default). GetCurrentAdapter makes a device, reads
// its adapter and ends it, leaving the calling thread's context current.
//
// In a window: the hardware driver is the window's context, made current on
// the calling thread; the software driver is not there (kUnsupported: a
// window's context has one driver). Present copies the back buffer to the
// window's framebuffer the right way up (stretched when the window's size
// differs for a moment), opaque, sets the swap interval when it changes and
// swaps. Frame statistics come from the swaps that wait for the display
// (sync interval 1 or more): the sync time is the performance clock when the
// swap returned, the refresh count the display's refreshes since the first
// such swap at its refresh rate (60 Hz when unknown), rounded; so time over
// refreshes between two samples is the display's true rate. Where such
// swaps come back at once (a software rasterizer, an X server without a
// screen, a driver told to ignore the interval), the swap chain sees it by
// the time they take against the refreshes they ask for: its presents no
// longer count as waiting (PresentsWaitForDisplay) and it has no frame
// statistics from then on. GetCurrentAdapter answers the adapter of the last device made (it never touches the context
// off the drawing thread).
std::unique_ptr<DeviceFactory> CreateOffscreenDeviceFactory();
std::unique_ptr<DeviceFactory> CreateWindowDeviceFactory(GlWindowSurface* surface);
// True when EGL's surfaceless platform is there (an off-screen device can be
// made at all); *why says what is missing when it is not.
bool OffscreenPlatformAvailable(std::string* why);

// Mesa's software rasteriser (llvmpipe) starts a thread for each processor
// it counts, each with memory of its own, and may count processors the
// process is not allowed to run on. Where the user set no count
// (LP_NUM_THREADS unset), this sets it to the processors the process may
// run on (sched_getaffinity; none beside the drawing thread where that is
// one), as Mesa would count them on a machine of that many. Other drivers do
// not read it. Returns the count set, or -1 where the environment was left
// as it was. Called before any display or context is made and before the
// program starts threads (setting the environment is not safe beside them).
int LimitSoftwareRasteriserThreads();

// Makes a headless device whose back buffer has the given size (each side at
// least 1). On failure returns null and says why in *error.
std::unique_ptr<HeadlessDevice> CreateHeadlessDevice(uint32_t width, uint32_t height, std::string* error);

// What a vertex or pixel shader's bytecode becomes when the layer makes the
// shader: SPIR-V, or Direct3D bytecode in its container translated to SPIR-V
// first, as GLSL 330 text (with the bit operations of a context that has
// GL_ARB_gpu_shader5). False for bytecode the layer refuses. It needs no
// context (the fuzz target of the translator calls it alone).
bool TranslateShaderBytecode(const void* bytecode, size_t length, bool pixel, std::string* glsl);

} // namespace d3d11
