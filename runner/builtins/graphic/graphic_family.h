#pragma once
// The "Graphic.." builtin family.

// Registers the family's builtins (at every game start, after "Math..").
void InitGraphicFunctions();
