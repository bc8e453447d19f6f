#pragma once
// The "Gamepad.." builtin family: the gamepad_* builtins over the slots of
// gamepad.h.

struct RValue;
class CInstance;

// Registers the family, then the rest of the gamepads' start (Gamepad_Init).
void InitGamepadFunctions();
