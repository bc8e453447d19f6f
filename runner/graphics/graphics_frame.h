#pragma once
// The graphics layer as start-up and the frame call it.
//
// The device's re-creation and the start of a frame are the back end's
// (runner/graphics/d3d/d3d_display.h).
// interim: the rest is replaced by the graphics core; until it exists
// nothing is drawn and these calls only succeed.

void GR_D3D_RecreateResources();
bool GR_D3D_Init();
void GR_D3D_BeginFrame();
bool Graphics_EndFrame(bool blit);
void Graphics_FlushRenderStates();
void Graphics_ResetRenderStates();
