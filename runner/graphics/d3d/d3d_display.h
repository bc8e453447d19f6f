#pragma once
// The device and the frame: the three transformation matrices and their
// products, the device's capabilities, the re-creation of device resources,
// the start of a frame on the application surface, clearing and the
// viewport.

#include <cstdint>

#include "platform/d3d11/d3d11.h"

struct GR_Texture;

// Matrix indices.
constexpr int32_t kMatrixView = 0;
constexpr int32_t kMatrixProjection = 1;
constexpr int32_t kMatrixWorld = 2;
constexpr int32_t kMatrixWorldView = 3;
constexpr int32_t kMatrixWorldViewProjection = 4;

struct GR_D3D_DisplayRecord {
    bool GR_D3D_DeviceReady = false;
    int32_t GR_D3D_MaxTextureSize = 2048;
    int32_t GR_D3D_MultisampleMask = 0;
    int32_t GR_D3D_MultisampleCount = 0;
    int32_t frameOpen = 0;
    // Draw statistics, zeroed at the start of every frame.
    int32_t drawCount = 0;
    int32_t vertexAllocations = 0;
    int32_t textureBindings = 0;
    int32_t viewport[4] = {};
    // View, projection, world, world x view, world x view x projection.
    float matrices[5][16] = {};
    // From the game's info flags.
    bool textureInterpolation = false;
    bool keepAspectRatio = false;
    bool fullScreenRequested = false;

    // The application surface, the off-screen target every frame is drawn
    // into (a render target with depth), and the 16 x 16 white texture that
    // a stage without a texture shows. Both are back-end textures; the host
    // frees and makes them again when the window's size changes.
    GR_Texture* appSurface = nullptr;
    GR_Texture* defaultTexture = nullptr;
    // The back buffer of a turned host target: the window's size in the
    // display's orientation, turned into the host's target by
    // GR_D3D_PresentTurned. Null while the target is not turned; it lives
    // as long as the host's target (a game's end leaves it).
    GR_Texture* turnedFrame = nullptr;

    GR_D3D_DisplayRecord();
    void Reset() { *this = GR_D3D_DisplayRecord{}; }
};
extern GR_D3D_DisplayRecord g_D3DDisplay;

void GR_D3D_SetMatrix(int32_t index, const float* matrix);
// Each of the three may be null (not changed).
void GR_D3D_SetMatrices(const float* world, const float* view, const float* projection);
// colour: red in the low byte; flags 0x1 colour, 0x2 depth and stencil.
void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags);
void GR_D3D_BeginFrame();
// Draws the application surface onto the back buffer.
void GR_D3D_BlitApplicationSurface();
// Copies the whole of one texture into another of the same size and format
// on the device (single-sampled textures with device objects); false, and
// nothing copied, otherwise.
bool GR_D3D_CopyWholeTexture(GR_Texture* dest, GR_Texture* source);
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
// Keeps the display orientation within the allowed mask (bit 1 landscape
// flipped, 2 landscape, 4 portrait, 8 portrait flipped) and takes the
// window's size for the back buffer and the application surface.
void GR_D3D_ApplyOrientation(int32_t allowedMask);
// Lays the back end out for an orientation its host chose (and sized the
// window for): the back buffer and the application surface take the
// window's size.
void GR_D3D_Relayout();
// The host's target, handed over every frame: its view, texture, size and
// format, and the quarter turns clockwise (0 to 3) by which the display's
// picture is shown in it. Without a turn the target is the back buffer;
// with one the back buffer is a frame of the window's size (R8G8B8A8,
// single-sampled) that GR_D3D_PresentTurned draws into the target. A host
// that lets its target go hands over none without a turn, which frees the
// frame.
void GR_D3D_SetHostTarget(d3d11::RenderTargetView view, d3d11::Texture2D texture, int32_t width, int32_t height,
                          d3d11::Format format, int32_t quarterTurns);
// Draws the turned frame into the host's target, turned (nothing while the
// target is not turned or the device is not ready).
void GR_D3D_PresentTurned();
// The orientations the game allows (the mask above): the options' at
// start, os_lock_orientation's after.
extern int32_t g_OrientationMask;
bool GR_D3D_CheckDeviceCaps(uint32_t infoFlags);
void GR_D3D_RecreateResources();
void GR_D3D_CreateDefaultTexture();
void GR_D3D_CreateApplicationSurface();
// Frees the default texture and the application surface (game end, and a
// window-size change before they are made again).
void GR_D3D_FreeFrameTextures();
// Frees what the back end holds on the device and returns its records to
// their first state (game end, and between tests). The host's hand-over
// stays.
void GR_D3D_ResetAll();
// Releases every device object the back end made on the device in hand
// (textures' objects, the batch's, the programs', the states') and keeps
// the records: a host that lets its device go, and may hand the same one
// over again, leaves nothing behind on it. Each is made again before it is
// used next.
void GR_D3D_ReleaseDeviceObjects();
// The largest texture side of a feature level.
int32_t GR_D3D_MaxTextureSizeFor(d3d11::FeatureLevel level);

// Draws the pending vertices of the batch (runner/graphics/d3d/d3d_batch.h),
// then pushes the runner's pending render states.
void GR_D3D_FlushBatch();
