#include "runner/graphics/graphics_frame.h"

#include "runner/graphics/d3d/d3d_display.h"

// interim: replaced by the graphics core (its start-up, its end-of-frame step
// with the overlay and the blit, and its render-state cache).
bool GR_D3D_Init() { return true; }
bool Graphics_EndFrame(bool)
{
    GR_D3D_FlushBatch();
    g_D3DDisplay.frameOpen = 0;
    return true;
}
void Graphics_FlushRenderStates() {}
void Graphics_ResetRenderStates() {}
