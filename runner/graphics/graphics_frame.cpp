#include "runner/graphics/graphics_frame.h"

// interim: replaced by the graphics core and its back end.
void GR_D3D_RecreateResources() {}
bool GR_D3D_Init() { return true; }
void GR_D3D_BeginFrame() {}
bool Graphics_EndFrame(bool) { return true; }
void Graphics_FlushRenderStates() {}
void Graphics_ResetRenderStates() {}
