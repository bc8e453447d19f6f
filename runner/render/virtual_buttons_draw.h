#pragma once
// The visible virtual buttons, drawn as plain white rectangles in window
// pixels at the end of each frame, where their GUI rectangles map to
// (runner/input/virtual_buttons.h).

void IO_DrawVirtualButtons();
