#include "runner/graphics/d3d/d3d_display.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/matrix.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_shaders.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/graphics_hooks.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/view_state.h"

using namespace d3d11;

GR_D3D_DisplayRecord g_D3DDisplay;
int32_t g_OrientationMask = 15;

namespace {


void RecomputeProducts(bool worldView)
{
    auto& m = g_D3DDisplay.matrices;
    if (worldView) Matrix_Multiply(m[kMatrixWorldView], m[kMatrixWorld], m[kMatrixView]);
    Matrix_Multiply(m[kMatrixWorldViewProjection], m[kMatrixWorldView], m[kMatrixProjection]);
    // The shader that draws reads the five matrices too.
    const CShader* shader = CurrentShader();
    if (shader && shader->uMatrices >= 0) GR_D3D_SetUniform(shader->backEndIndex, shader->uMatrices, m, 320);
}

// The render targets of the current level and the size of the first; the
// back buffer and the window's depth when the level has no colour target.
struct FrameTargets {
    RenderTargetView colour[4] = {};
    int32_t count = 0;
    DepthStencilView depth = DepthStencilView::None;
    // The texture whose depth view `depth` is; null for the window's.
    GR_TextureObjects* depthOwner = nullptr;
    int32_t width = 0, height = 0;
};

FrameTargets CollectTargets()
{
    FrameTargets targets;
    const GR_D3D_TextureRecord::Level& level = g_D3DTextures.levels[g_D3DTextures.currentLevel];
    for (GR_Texture* texture : level.colour) {
        if (!texture) continue;
        GR_D3D_EnsureTextureObjects(texture, false, -1);
        if (!texture->objects || texture->objects->targetView == RenderTargetView::None) continue;
        if (targets.count == 0) {
            targets.width = texture->width;
            targets.height = texture->height;
        }
        targets.colour[targets.count++] = texture->objects->targetView;
    }
    if (GR_Texture* texture = level.depth) {
        GR_D3D_EnsureTextureObjects(texture, false, -1);
        if (texture->objects) {
            targets.depth = texture->objects->depthView;
            targets.depthOwner = texture->objects;
        }
    }
    if (targets.count == 0) {
        targets.colour[targets.count++] = g_D3DHost.backBufferView;
        targets.depth = g_D3DHost.windowDepthView;
        targets.width = g_D3DHost.backBufferWidth;
        targets.height = g_D3DHost.backBufferHeight;
    }
    return targets;
}


// Matrices saved around drawing in clip space: world, view and projection
// become the identity, in that order, each marking the culling rectangle
// stale.
struct SavedMatrices {
    float m[3][16];
};
SavedMatrices IdentityMatrices()
{
    SavedMatrices saved;
    for (int32_t i : {kMatrixWorld, kMatrixView, kMatrixProjection}) {
        std::memcpy(saved.m[i], g_D3DDisplay.matrices[i], 64);
        GR_D3D_SetMatrix(i, kMatrixIdentity);
        Graphics_CullRectStale();
    }
    return saved;
}
void RestoreMatrices(const SavedMatrices& saved)
{
    for (int32_t i : {kMatrixWorld, kMatrixView, kMatrixProjection}) {
        GR_D3D_SetMatrix(i, saved.m[i]);
        Graphics_CullRectStale();
    }
}

struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// A clear of part of the target: a quad over the viewport into each bound
// colour target, through the batch, with only the wanted writes on.
void ClearByDrawing(uint32_t colour, float depth, int32_t flags)
{
    const SavedMatrices saved = IdentityMatrices();
    GR_D3D_SaveStates();
    GR_D3D_StateBlock& b = g_D3DStates.block;
    b.cullMode = 0;
    b.alphaTest = false;
    b.blendEnable = false;
    b.colourWriteMask = (flags & 0x1) ? 15 : 0;
    if (flags & 0x2) {
        b.depthTest = true;
        b.depthFunc = 8;
        b.depthWrite = true;
    } else {
        b.depthTest = false;
        if (!g_GameHeader.newFormat) b.depthWrite = false;
    }
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtyPixelConstants;

    GR_D3D_TextureRecord& t = g_D3DTextures;
    GR_Texture* views[4] = {};
    int32_t count = 0;
    for (GR_Texture* texture : t.levels[t.currentLevel].colour)
        if (texture) views[count++] = texture;
    const bool several = count > 1;
    if (several) GR_D3D_PushRenderTarget();
    // The clear draws with the built-in pair: the selection is set aside and
    // made again afterwards.
    CShader* selection = Shader_SetAside();
    for (int32_t i = 0; i < std::max(count, 1); ++i) {
        if (several) {
            GR_D3D_FlushBatch();
            GR_D3D_TextureRecord::Level& level = t.levels[t.currentLevel];
            level.colour[0] = views[i];
            level.depth = views[i];
            GR_D3D_ApplyRenderTargets();
        }
        auto* v = static_cast<Vertex16*>(GR_D3D_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
        const Vertex16 quad[4] = {{-1, -1, depth, colour}, {-1, 1, depth, colour}, {1, -1, depth, colour},
                                  {1, 1, depth, colour}};
        std::memcpy(v, quad, sizeof quad);
        GR_D3D_FlushBatch();
    }
    if (several) {
        GR_D3D_FlushBatch();
        GR_D3D_PopRenderTarget();
    }
    RestoreMatrices(saved);
    GR_D3D_RestoreStates();
    if (selection) Shader_Select(selection);
}


} // namespace

GR_D3D_DisplayRecord::GR_D3D_DisplayRecord()
{
    for (auto& m : matrices) std::memcpy(m, kMatrixIdentity, sizeof kMatrixIdentity);
}

int32_t GR_D3D_MaxTextureSizeFor(FeatureLevel level)
{
    switch (level) {
    case FeatureLevel::L9_1:
    case FeatureLevel::L9_2: return 2048;
    case FeatureLevel::L9_3: return 4096;
    case FeatureLevel::L10_0:
    case FeatureLevel::L10_1: return 8192;
    case FeatureLevel::L11_0:
    case FeatureLevel::L11_1: return 16384;
    }
    return 2048;
}

void GR_D3D_SetMatrix(int32_t index, const float* matrix)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady || index < 0 || index > 2) return;
    GR_D3D_FlushBatch();
    std::memcpy(g_D3DDisplay.matrices[index], matrix, 64);
    RecomputeProducts(true);
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyMatrices;
}

void GR_D3D_SetMatrices(const float* world, const float* view, const float* projection)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return;
    GR_D3D_FlushBatch();
    auto& m = g_D3DDisplay.matrices;
    if (world) std::memcpy(m[kMatrixWorld], world, 64);
    if (view) std::memcpy(m[kMatrixView], view, 64);
    if (projection) std::memcpy(m[kMatrixProjection], projection, 64);
    RecomputeProducts(world || view);
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyMatrices;
}

void GR_D3D_ApplyOrientation(int32_t allowedMask)
{
    GR_D3D_HostState& host = g_D3DHost;
    // A game that allows landscape flipped but not portrait starts flipped,
    // and a phone keeps it so for its first frames whatever way the device
    // is held.
    if ((allowedMask & 1) != 0 && (allowedMask & 4) == 0) {
        host.currentOrientation = 1;
        host.orientationFreeze = 30;
    }
    if ((host.currentOrientation & allowedMask) == 0) {
        host.currentOrientation = 8;
        for (int32_t bit : {1, 2, 4})
            if ((allowedMask & bit) != 0) {
                host.currentOrientation = bit;
                break;
            }
    }
    // A host whose window turns with the game sizes it for the orientation
    // first, so that the game's first events see its own window.
    if (g_GraphicsHooks.sizeWindowForOrientation != nullptr) g_GraphicsHooks.sizeWindowForOrientation();
    host.appSurfaceOffsetX = host.appSurfaceOffsetY = 0;
    host.backBufferWidth = host.appSurfaceWidth = host.windowWidth;
    host.backBufferHeight = host.appSurfaceHeight = host.windowHeight;
}

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t* v = g_D3DDisplay.viewport;
    v[0] = x;
    v[1] = y;
    v[2] = w;
    v[3] = h;
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!context) return;
    Viewport viewport{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                      0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    Rect scissor{x, y, x + w, y + h};
    context->RSSetScissorRects(1, &scissor);
}

void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady || flags == 0) return;
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!context) return;
    FrameTargets target = CollectTargets();
    const int32_t* v = g_D3DDisplay.viewport;
    if (v[0] == 0 && v[1] == 0 && v[2] == target.width && v[3] == target.height) {
        GR_D3D_SaveStates();
        g_D3DStates.block.colourWriteMask = 15;
        if (flags & 0x1) {
            const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
            for (int32_t i = 0; i < target.count; ++i)
                if (target.colour[i] != RenderTargetView::None) context->ClearRenderTargetView(target.colour[i], rgba);
        }
        // Depth and stencil go to their first values; the depth argument
        // only serves a clear by drawing.
        // A depth buffer nothing has tested against since its last clear
        // holds the clear's values still.
        if ((flags & 0x2) && target.depth != DepthStencilView::None &&
            (target.depthOwner == nullptr || !target.depthOwner->depthCleared)) {
            context->ClearDepthStencilView(target.depth, 1.0f, 0);
            if (target.depthOwner != nullptr) target.depthOwner->depthCleared = true;
        }
        GR_D3D_RestoreStates();
        return;
    }
    ClearByDrawing(colour, depth, flags);
}

void GR_D3D_BeginFrame()
{
    GR_D3D_DisplayRecord& d = g_D3DDisplay;
    if (d.frameOpen != 0 || !d.GR_D3D_DeviceReady) return;
    for (int32_t stage = 0; stage < 8; ++stage) GR_D3D_SetTexture(stage, nullptr, true);
    GR_D3D_FlushBatch();
    GR_D3D_TextureRecord::Level& level = g_D3DTextures.levels[g_D3DTextures.currentLevel];
    level.colour[0] = d.appSurface;
    level.depth = d.appSurface;
    GR_D3D_ApplyRenderTargets();
    ++d.frameOpen;
    // The debug overlay's frame timing starts here with zeroed statistics.
    DebugOverlay_FrameBegin();
}

void GR_D3D_FreeFrameTextures()
{
    GR_D3D_FreeTexture(g_D3DDisplay.defaultTexture);
    GR_D3D_FreeTexture(g_D3DDisplay.appSurface);
    g_D3DDisplay.defaultTexture = nullptr;
    g_D3DDisplay.appSurface = nullptr;
}

void GR_D3D_CreateDefaultTexture()
{
    GR_Texture* texture = GR_D3D_CreateTexture(16, 16, 1, 0, 6);
    const std::vector<uint8_t> white(16 * 16 * 4, 0xFF);
    GR_D3D_SetPixels(texture, 16, 16, white.data());
    g_D3DDisplay.defaultTexture = texture;
}

void GR_D3D_CreateApplicationSurface()
{
    // A window without width or height still gets a surface of 1 x 1.
    GR_Texture* texture = GR_D3D_CreateTexture(std::max(g_D3DHost.appSurfaceWidth, 1),
                                               std::max(g_D3DHost.appSurfaceHeight, 1), 1, 0x42, 6);
    GR_D3D_EnsureTextureObjects(texture, false, -1);
    g_D3DDisplay.appSurface = texture;
}

void GR_D3D_RecreateResources()
{
    // A host without a device (the headless runner) leaves the device not
    // ready, and every drawing call does nothing.
    if (!g_D3DHost.GR_D3D_Device || !g_D3DHost.GR_D3D_Context) return;
    GR_D3D_FreeFrameTextures();
    GR_D3D_CreateDefaultTexture();
    GR_D3D_CreateApplicationSurface();
    // The built-in shaders depend on the device alone, and reading and
    // translating them is most of this call: a game's start recreates the
    // resources twice (the host's start step, then graphics start-up), and
    // the second keeps the set the first made. The end of a game or a new
    // device lets them go, so the next start makes them again.
    if (!GR_D3D_BuiltinShadersMade()) GR_D3D_CreateBuiltinShaders();
    GR_D3D_RecreateShaderPrograms();
    g_D3DDisplay.GR_D3D_DeviceReady = true;
    g_D3DStates.GR_D3D_DirtyMask = -1;
}

bool GR_D3D_CheckDeviceCaps(uint32_t infoFlags)
{
    GR_D3D_DisplayRecord& d = g_D3DDisplay;
    g_D3DHost.waitForVerticalBlank = true;
    d.GR_D3D_MultisampleCount = 0;
    Device* device = g_D3DHost.GR_D3D_Device;
    if (device) d.GR_D3D_MaxTextureSize = GR_D3D_MaxTextureSizeFor(device->GetFeatureLevel());
    GR_D3D_RecreateResources();
    d.textureInterpolation = (infoFlags & 0x8) != 0;
    d.keepAspectRatio = (infoFlags & 0x10) != 0;
    if (infoFlags & 0x1) d.fullScreenRequested = true;
    if (!device) return true;
    // A count is usable only when both the colour and the depth format take it.
    d.GR_D3D_MultisampleMask = 0;
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        uint32_t levels = 0;
        if (GR_D3D_CHECK(device->CheckMultisampleQualityLevels(Format::R8G8B8A8_UNORM, samples, &levels),
                         "GR_D3D_Device->CheckMultisampleQualityLevels") &&
            levels > 0)
            d.GR_D3D_MultisampleMask |= static_cast<int32_t>(samples);
    }
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        uint32_t levels = 0;
        if (GR_D3D_CHECK(device->CheckMultisampleQualityLevels(Format::D24_UNORM_S8_UINT, samples, &levels),
                         "GR_D3D_Device->CheckMultisampleQualityLevels") &&
            levels == 0)
            d.GR_D3D_MultisampleMask &= ~static_cast<int32_t>(samples);
    }
    return true;
}

void GR_D3D_ResetAll()
{
    GR_D3D_ReleaseVertexBuilder();
    GR_D3D_ReleaseShaderPrograms();
    g_D3DBatch.Reset();
    g_D3DTextures.Reset();
    // The debug overlay's font texture went with the rest.
    g_DebugOverlay.fontTexture = nullptr;
    g_D3DLights.Reset();
    GR_D3D_ReleaseStates();
    g_D3DDisplay.Reset();
    g_D3DStates.Reset();
}

void GR_D3D_ReleaseDeviceObjects()
{
    for (GR_Texture* texture = g_D3DTextures.all; texture != nullptr; texture = texture->next)
        GR_D3D_ReleaseTextureObjects(texture);
    GR_D3D_ReleaseVertexBuilder();
    GR_D3D_ReleaseShaderObjects();
    GR_D3D_ReleaseStates();
}

namespace {

// The frame's texture copied onto the back buffer by the device when the
// drawn quad would be a copy: the same size as the window and the back
// buffer, at no offset, single-sampled, with the back buffer's texture known
// (read-back copies it the same way). The blit's side effects on the
// states stay: blending on, the viewport over the back buffer.
bool CopyFrameToBackBuffer()
{
    const GR_D3D_HostState& h = g_D3DHost;
    const GR_Texture* frame = g_D3DDisplay.appSurface;
    Context* context = h.GR_D3D_Context;
    if (context == nullptr || frame == nullptr || h.backBufferTexture == Texture2D::None) return false;
    const GR_TextureObjects* o = frame->objects;
    if (o == nullptr || o->texture == Texture2D::None || (o->flags & 0x2) != 0) return false;
    if (h.appSurfaceOffsetX != 0 || h.appSurfaceOffsetY != 0 || frame->width != h.backBufferWidth ||
        frame->height != h.backBufferHeight || h.windowWidth != h.backBufferWidth ||
        h.windowHeight != h.backBufferHeight || frame->format != 6 || h.backBufferFormat != Format::R8G8B8A8_UNORM)
        return false;
    GR_D3D_FlushBatch();
    context->CopySubresourceRegion(h.backBufferTexture, 0, 0, o->texture, Rect{0, 0, frame->width, frame->height});
    g_D3DStates.block.blendEnable = true;
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyBlend;
    GR_D3D_SetViewport(0, 0, h.backBufferWidth, h.backBufferHeight);
    return true;
}

} // namespace

bool GR_D3D_CopyWholeTexture(GR_Texture* dest, GR_Texture* source)
{
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!g_D3DDisplay.GR_D3D_DeviceReady || context == nullptr || dest == nullptr || source == nullptr ||
        dest == source || dest->width != source->width || dest->height != source->height ||
        dest->format != source->format)
        return false;
    GR_D3D_FlushBatch();
    GR_D3D_EnsureTextureObjects(source, false, -1);
    GR_D3D_EnsureTextureObjects(dest, false, -1);
    const GR_TextureObjects* from = source->objects;
    const GR_TextureObjects* to = dest->objects;
    // Multisampled targets keep their samples apart from the texture a copy
    // would read or write.
    if (from == nullptr || to == nullptr || from->texture == Texture2D::None || to->texture == Texture2D::None ||
        ((from->flags | to->flags) & 0x2) != 0)
        return false;
    context->CopySubresourceRegion(to->texture, 0, 0, from->texture, Rect{0, 0, source->width, source->height});
    return true;
}

namespace {

// Draws a texture onto the back buffer through a quad in clip space, the
// viewport over width x height, with blending, depth and the alpha test
// off; the current level's targets are set aside (the back buffer and the
// window's depth are bound) and come back afterwards. Blending is on after
// it, whatever it was before, and the viewport lies over the back buffer.
void DrawOntoBackBuffer(GR_Texture* texture, const Vertex24 (&quad)[4], int32_t width, int32_t height)
{
    GR_D3D_TextureRecord& t = g_D3DTextures;
    GR_D3D_PushRenderTarget();
    // Emptied slots leave the back buffer and the window's depth bound.
    for (int32_t slot = 0; slot < 4; ++slot) {
        GR_D3D_FlushBatch();
        GR_D3D_TextureRecord::Level& level = t.levels[t.currentLevel];
        level.colour[slot] = nullptr;
        if (slot == 0) level.depth = nullptr;
        GR_D3D_ApplyRenderTargets();
    }
    const SavedMatrices saved = IdentityMatrices();
    GR_D3D_StateBlock& b = g_D3DStates.block;
    b.blendEnable = false;
    GR_D3D_SaveStates();
    b.colourWriteMask = 15;
    b.alphaTest = false;
    b.cullMode = 0;
    b.depthTest = false;
    if (!g_GameHeader.newFormat) b.depthWrite = false;
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtyPixelConstants;
    GR_D3D_SetViewport(0, 0, width, height);
    auto* v = static_cast<Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleStrip, texture, 24, 4));
    std::memcpy(v, quad, sizeof quad);
    GR_D3D_FlushBatch();
    RestoreMatrices(saved);
    GR_D3D_RestoreStates();
    b.blendEnable = true;
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyBlend;
    const GR_D3D_HostState& h = g_D3DHost;
    GR_D3D_SetViewport(0, 0, h.backBufferWidth, h.backBufferHeight);
    GR_D3D_FlushBatch();
    GR_D3D_PopRenderTarget();
}

// The place (u, v) of the turned frame that shows at (u, v) of a target
// turned by quarter turns clockwise (both from the top-left corner, 0 to
// 1): one turn shows the frame's top row down the target's right side.
void TurnedPlace(int32_t turns, float u, float v, float* fu, float* fv)
{
    switch (turns & 3) {
    case 1: *fu = v, *fv = 1.0f - u; break;
    case 2: *fu = 1.0f - u, *fv = 1.0f - v; break;
    case 3: *fu = 1.0f - v, *fv = u; break;
    default: *fu = u, *fv = v; break;
    }
}

} // namespace

void GR_D3D_BlitApplicationSurface()
{
    GR_D3D_DisplayRecord& d = g_D3DDisplay;
    // The frame's last step counts the orientation hold down.
    if (g_D3DHost.orientationFreeze > 0) --g_D3DHost.orientationFreeze;
    if (!d.GR_D3D_DeviceReady) return;
    if (CopyFrameToBackBuffer()) return;
    const GR_D3D_HostState& h = g_D3DHost;
    // A window without width or height scales by 1 rather than divide by 0.
    const float sx = h.windowWidth < 1 ? 1.0f : 2.0f / static_cast<float>(h.windowWidth);
    const float sy = h.windowHeight < 1 ? 1.0f : 2.0f / static_cast<float>(h.windowHeight);
    const float x0 = static_cast<float>(h.appSurfaceOffsetX) * sx - 1.0f;
    const float y0 = static_cast<float>(h.appSurfaceOffsetY) * sy - 1.0f;
    const float x1 = x0 + static_cast<float>(h.backBufferWidth) * sx;
    const float y1 = y0 + static_cast<float>(h.backBufferHeight) * sy;
    const Vertex24 quad[4] = {{0, 1, 0xFFFFFFFF, x0, y0, 0},
                              {0, 0, 0xFFFFFFFF, x0, y1, 0},
                              {1, 1, 0xFFFFFFFF, x1, y0, 0},
                              {1, 0, 0xFFFFFFFF, x1, y1, 0}};
    DrawOntoBackBuffer(d.appSurface, quad, h.windowWidth, h.windowHeight);
}

void GR_D3D_Relayout()
{
    GR_D3D_HostState& host = g_D3DHost;
    host.appSurfaceOffsetX = host.appSurfaceOffsetY = 0;
    host.backBufferWidth = host.appSurfaceWidth = host.windowWidth;
    host.backBufferHeight = host.appSurfaceHeight = host.windowHeight;
}

void GR_D3D_SetHostTarget(RenderTargetView view, Texture2D texture, int32_t width, int32_t height, Format format,
                          int32_t quarterTurns)
{
    GR_D3D_HostState& h = g_D3DHost;
    GR_D3D_DisplayRecord& d = g_D3DDisplay;
    h.targetView = view;
    h.targetWidth = width;
    h.targetHeight = height;
    h.targetTurns = quarterTurns & 3;
    if (h.targetTurns == 0) {
        GR_D3D_FreeTexture(d.turnedFrame);
        d.turnedFrame = nullptr;
        h.backBufferView = view;
        h.backBufferTexture = texture;
        h.backBufferFormat = format;
        h.backBufferWidth = width;
        h.backBufferHeight = height;
        return;
    }
    // The frame follows the window's size; a new device makes its objects
    // again as it does every texture's.
    const int32_t w = std::max(h.windowWidth, 1), hh = std::max(h.windowHeight, 1);
    if (d.turnedFrame != nullptr && (d.turnedFrame->width != w || d.turnedFrame->height != hh)) {
        GR_D3D_FreeTexture(d.turnedFrame);
        d.turnedFrame = nullptr;
    }
    if (d.turnedFrame == nullptr) d.turnedFrame = GR_D3D_CreateTexture(w, hh, 1, 0x42 | kTextureSingleSampled, 6);
    GR_D3D_EnsureTextureObjects(d.turnedFrame, false, -1);
    const GR_TextureObjects* o = d.turnedFrame->objects;
    h.backBufferView = o != nullptr ? o->targetView : RenderTargetView::None;
    h.backBufferTexture = o != nullptr ? o->texture : Texture2D::None;
    h.backBufferFormat = Format::R8G8B8A8_UNORM;
    h.backBufferWidth = w;
    h.backBufferHeight = hh;
}

void GR_D3D_PresentTurned()
{
    GR_D3D_HostState& h = g_D3DHost;
    GR_Texture* frame = g_D3DDisplay.turnedFrame;
    if (!g_D3DDisplay.GR_D3D_DeviceReady || h.targetTurns == 0 || frame == nullptr ||
        h.targetView == RenderTargetView::None)
        return;
    // The target stands in for the back buffer while the frame is drawn.
    GR_D3D_FlushBatch();
    const RenderTargetView backView = h.backBufferView;
    const Texture2D backTexture = h.backBufferTexture;
    const int32_t backWidth = h.backBufferWidth, backHeight = h.backBufferHeight;
    h.backBufferView = h.targetView;
    h.backBufferTexture = Texture2D::None;
    h.backBufferWidth = h.targetWidth;
    h.backBufferHeight = h.targetHeight;
    // The corners in clip space (y up) with the target's places they show.
    struct Corner {
        float x, y, u, v;
    };
    constexpr Corner corners[4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    Vertex24 quad[4];
    for (int32_t i = 0; i < 4; ++i) {
        float u = 0.0f, v = 0.0f;
        TurnedPlace(h.targetTurns, corners[i].u, corners[i].v, &u, &v);
        quad[i] = Vertex24{u, v, 0xFFFFFFFF, corners[i].x, corners[i].y, 0};
    }
    DrawOntoBackBuffer(frame, quad, h.targetWidth, h.targetHeight);
    h.backBufferView = backView;
    h.backBufferTexture = backTexture;
    h.backBufferWidth = backWidth;
    h.backBufferHeight = backHeight;
    GR_D3D_SetViewport(0, 0, backWidth, backHeight);
}
