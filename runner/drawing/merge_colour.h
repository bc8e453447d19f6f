#pragma once
// The per-channel mix of two colours.

#include <cstdint>

// interim: replaced by the colour builtins of the drawing builtins
// (`InitGraphicFunctions`), which complete it; only the mix itself is here.
// Each of the three colour bytes is a x (1 - t) + b x t rounded to the nearest
// (ties to even); the top byte is zero.
uint32_t MergeColour(uint32_t a, uint32_t b, double t);
