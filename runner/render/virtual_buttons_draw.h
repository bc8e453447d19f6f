#pragma once
// The visible virtual buttons, drawn as plain white rectangles in window
// pixels at the end of each frame, where their GUI rectangles map to
// (runner/input/virtual_buttons.h).

struct GuiPlacement;

void IO_DrawVirtualButtons();

// Where the GUI lies in the window (the virtual buttons' placement: the GUI
// size display_set_gui_size sets, the letterbox bars); the input layer asks
// for it through its hooks.
GuiPlacement Render_GuiInWindow();
