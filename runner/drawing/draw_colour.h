#pragma once
// The drawing colour that draw builtins use, and the default it returns to.

#include <cstdint>

// interim: replaced by the drawing state of the draw builtins.
void Draw_SetColour(uint32_t colour);
void Draw_SetDefaultColour(uint32_t colour);
uint32_t Draw_GetColour();
uint32_t Draw_GetDefaultColour();
