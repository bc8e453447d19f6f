#pragma once
// What the input layer asks of the room drawing, which lies above it: where
// the GUI lies in the window, which the virtual buttons are placed by. The
// room drawing installs the answer with the runner's other hooks
// (Render_InstallHooks).

struct GuiPlacement;

struct InputHooks {
    GuiPlacement (*guiInWindow)() = nullptr;
};
extern InputHooks g_InputHooks;
