#include "runner/drawing/draw_colour.h"

#include "runner/core/game_options.h"

// interim: replaced by the drawing state of the draw builtins
// (`InitGraphicFunctions`).

void Draw_SetDefaultColour(uint32_t colour) { g_Options.drawColour = colour; }
uint32_t Draw_GetDefaultColour() { return g_Options.drawColour; }
