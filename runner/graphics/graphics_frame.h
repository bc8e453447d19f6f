#pragma once
// The graphics layer as start-up, the frame and display changes call it.
//
// The device's re-creation and the start of a frame are the back end's
// (runner/graphics/d3d/d3d_display.h); the render-state cache is
// runner/graphics/render_states.h.

#include <cstdint>

#include "runner/graphics/render_states.h"

struct GR_Texture;

void GR_D3D_RecreateResources();
void GR_D3D_BeginFrame();
// Graphics start-up of a game: brings the cache and the device into step;
// false when the back end could not start.
bool GR_D3D_Init();
// Ends the frame: flushes the batch and, when present is set, shows the
// application surface on the back buffer; false when no device is ready. A
// frame of the run loop ends through Render_EndFrame
// (runner/render/debug_overlay_draw.h), which draws the debug overlay first.
bool Graphics_EndFrame(bool present);
// Graphics_EndFrame after the device was found ready and the profiler's mark
// opened (what was drawn on top may have lost the device since): always
// true.
bool Graphics_FinishFrame(bool present);
// Sends every state to the device again (the device is ready).
void Graphics_ReapplyStates();
// After a display change: frees the surfaces, clears and sends the states
// again.
bool Graphics_ResetDisplay();
void Graphics_CreateWhiteTexture();
// Frees the white texture (game end); the next start makes it again.
void Graphics_FreeWhiteTexture();

// The 1 x 1 white texture that untextured primitives draw with; its id is
// kept across state resets.
struct Graphics_CoreRecord {
    int32_t Graphics_WhiteTextureId = -1;
    GR_Texture* Graphics_WhiteTexture = nullptr;
    // Set by display_reset; the next frame carries the reset out.
    bool displayResetRequested = false;

    void Reset() { *this = Graphics_CoreRecord{}; }
};
extern Graphics_CoreRecord g_GraphicsCore;
