#pragma once
// The "Interaction.." builtin family: the keyboard, mouse and io_clear
// builtins over the input state, the modal and asynchronous message and
// input builtins, the high-score builtins, and the desktop builtins this
// runner accepts and answers without doing anything.

#include <cstdint>

struct RValue;
class CInstance;

// Copies the game's display name as the dialogs' caption, registers the
// family, then the gesture builtins.
void InitInteractionFunctions();

// Draws the ten high-score places in the box: names at x1, scores ending at
// x2, a row every (y2 - y1) / 10 pixels from y1; the current font, colour and
// alignment.
void F_DRAW_Highscore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The key test behind keyboard_check, for compiled game code.
bool ZVTESL_keyboard_check(int key);
bool ZVTESL_keyboard_check_direct(int key);
