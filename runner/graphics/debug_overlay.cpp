#include "runner/graphics/debug_overlay.h"

// interim: replaced by the graphics layer's debug overlay
// (`DebugOverlay_Begin`).
uint32_t DebugOverlay_Flags = 0;

void DebugOverlay_Init() {}

void DebugOverlay_Draw() {}
