#include "runner/graphics/debug_overlay.h"

// interim: replaced by the graphics layer's debug overlay
// (`DebugOverlay_Begin`).
DebugOverlayState g_DebugOverlay;

void DebugOverlay_Init() {}

void DebugOverlay_Draw() {}
