#pragma once
// The default drawing colour the game's options give; the game's start
// returns the drawing colour to it.

#include <cstdint>

// interim: replaced by the drawing state of the draw builtins
// (`InitGraphicFunctions`).
void Draw_SetDefaultColour(uint32_t colour);
uint32_t Draw_GetDefaultColour();
