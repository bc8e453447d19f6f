#pragma once
// The graphics layer as start-up and the frame call it.
//
// interim: replaced by the graphics core and its back end; until they exist
// there is no device, nothing is drawn and these calls only succeed.

void GR_D3D_RecreateResources();
bool GR_D3D_Init();
void GR_D3D_BeginFrame();
bool Graphics_EndFrame(bool blit);
void Graphics_FlushRenderStates();
void Graphics_ResetRenderStates();
