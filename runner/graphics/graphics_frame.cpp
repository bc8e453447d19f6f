/*
 * Brings the graphics layer up for a game, sends cached render states to the device, and closes
 * each frame. GR_D3D_Init clears the texture table and resets the states before it sets the view,
 * the debug overlay and the white texture. At the end of a frame the batch is flushed and closed
 * before the application surface is blitted, and the times taken there feed the frame-rate figures
 * of the debug overlay.
 */
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/shaders.h"

#include <algorithm>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/probes/debugger_link.h"
#include "runner/graphics/surface.h"

Graphics_CoreRecord g_GraphicsCore;

namespace {


} // namespace

bool GR_D3D_Init()
{
    // The game's size, limited to what the application surface can hold.
    g_GraphicsView.Graphics_RenderSize[0] = std::min(g_GameHeader.width, g_D3DHost.appSurfaceWidth);
    g_GraphicsView.Graphics_RenderSize[1] = std::min(g_GameHeader.height, g_D3DHost.appSurfaceHeight);
    // The result is only remembered here; the rest of start-up runs either way and the caller
    // learns of a failure at the end.
    const bool ok = GR_D3D_CheckDeviceCaps(g_GameHeader.infoFlags);
    GR_D3D_SetMatrix(kMatrixWorld, kMatrixIdentity);
    Texture_ClearTable();
    Graphics_ResetRenderStates();
    Graphics_ReapplyStates();
    GR_D3D_Clear(0, 1.0f, 7);
    const int32_t w = g_D3DHost.backBufferWidth, h = g_D3DHost.backBufferHeight;
    if (g_D3DDisplay.GR_D3D_DeviceReady) {
        GR_D3D_FlushBatch();
        GR_D3D_SetViewport(0, 0, w, h);
    }
    Graphics_SetViewArea(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
    DebugOverlay_Init();
    // The white texture takes a slot in the texture table, so it is made after the table has been
    // cleared above.
    Graphics_CreateWhiteTexture();
    return ok;
}

void Graphics_CreateWhiteTexture()
{
    Graphics_CoreRecord& g = g_GraphicsCore;
    // An id other than -1 means the texture was already made, so repeated calls do not use up
    // further slots.
    if (g.Graphics_WhiteTextureId != -1) return;
    const uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    g.Graphics_WhiteTextureId = Texture_CreateFromRGBA(1, 1, pixel, 4);
    if (Texture_Valid(g.Graphics_WhiteTextureId)) g.Graphics_WhiteTexture = Texture_Get(g.Graphics_WhiteTextureId);
}

void Graphics_FreeWhiteTexture()
{
    Graphics_CoreRecord& g = g_GraphicsCore;
    // Through its id when it has one, so that the table does not free it again.
    if (Texture_Get(g.Graphics_WhiteTextureId) == g.Graphics_WhiteTexture && g.Graphics_WhiteTexture != nullptr)
        Texture_Free(g.Graphics_WhiteTextureId);
    else
        GR_D3D_FreeTexture(g.Graphics_WhiteTexture);
    g.Graphics_WhiteTexture = nullptr;
    // Back to -1, the value Graphics_CreateWhiteTexture tests for; with the old id left in place
    // it would not make the texture again.
    g.Graphics_WhiteTextureId = -1;
}

void Graphics_ReapplyStates()
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return;
    Graphics_RenderStateRecord& r = g_RenderStates;
    // Sets bits 1 to 13 and leaves bit 0 and whatever was already marked as they are.
    g_D3DStates.GR_D3D_DirtyMask |= 0x3FFE;
    g_Shaders.baseTextureStage = 0;
    Graphics_SetRenderState(12, 1);
    Graphics_SetZTest(r.Graphics_HiddenSurface);
    Graphics_SetFog(r.Graphics_FogEnabled, r.Graphics_FogColour, SaturateCast<int16_t>(r.Graphics_FogStart),
                    SaturateCast<int16_t>(r.Graphics_FogEnd));
    GR_D3D_SetTexture(0, nullptr, true);
    Graphics_SetTextureInterpolation(g_D3DDisplay.textureInterpolation);
    GR_D3D_FlushBatch();
    Graphics_SetTextureRepeat(r.Graphics_TextureRepeat[0]);
    Graphics_MarkStatesDirty();
    Graphics_FlushRenderStates();
}

bool Graphics_ResetDisplay()
{
    Surface_FreeAll();
    GR_D3D_Clear(0, 1.0f, 7);
    // The newer format only marks the cached states and flushes them, while the older one goes
    // through the full sequence.
    if (g_GameHeader.newFormat) {
        Graphics_MarkStatesDirty();
        Graphics_FlushRenderStates();
    } else {
        Graphics_ReapplyStates();
    }
    return true;
}

bool Graphics_EndFrame(bool present)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return false;
    // Lives until this function returns, so its scope takes in the whole of Graphics_FinishFrame.
    const ProfilerItem item(6, 26);  // End_Frame
    return Graphics_FinishFrame(present);
}

bool Graphics_FinishFrame(bool present)
{
    GR_D3D_DisplayRecord& d = g_D3DDisplay;
    Graphics_ViewRecord& view = g_GraphicsView;
    const int64_t now = Timing_Time();
    // In milliseconds: 16,667 microseconds become 16.667. The first frame has no earlier end to
    // measure from and leaves the value alone.
    if (view.lastFrameEnd != 0) view.lastFrameTime = static_cast<float>(now - view.lastFrameEnd) / 1000.0f;
    view.lastFrameEnd = now;
    // If the device is no longer ready, the frame stays marked open and the batch is left as it
    // is.
    if (d.frameOpen != 0) {
        // What was drawn on top (the debug overlay) may have lost the device
        // on the way.
        if (d.GR_D3D_DeviceReady) {
            GR_D3D_FlushBatch();
            // A batch that no ring buffer could take is not carried into
            // the next frame.
            g_D3DBatch.kind = -1;
            g_D3DBatch.count = 0;
            g_D3DBatch.noAppend = true;
            d.frameOpen = 0;
        }
    }
    if (present) {
        // DebugOverlay_Draw adds this time to the next frame's total; a frame that is not
        // presented leaves the earlier value standing.
        const int64_t start = Timing_Time();
        GR_D3D_BlitApplicationSurface();
        g_GraphicsView.blitMicroseconds = Timing_Time() - start;
    }
    return true;
}
