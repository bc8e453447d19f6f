#include "runner/drawing/draw_colour.h"

// interim: replaced by the drawing state of the draw builtins
// (`InitGraphicFunctions`).

namespace {
uint32_t g_defaultColour = 0;
} // namespace

void Draw_SetDefaultColour(uint32_t colour) { g_defaultColour = colour; }
uint32_t Draw_GetDefaultColour() { return g_defaultColour; }
