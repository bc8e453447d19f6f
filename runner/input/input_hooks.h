#pragma once
// What the input layer asks of the layers above it. The room drawing
// answers where the GUI lies in the window (the virtual buttons and the
// gesture maps place GUI positions by it) and maps window positions to views
// and the room (the gesture maps); the world collects the instances under a gesture and
// performs the gesture events. Both install their answers with the
// runner's other hooks (Render_InstallHooks, World_InstallHooks); until
// then no position is mapped and no gesture event is performed.

#include <cstdint>
#include <vector>

struct GuiPlacement;

struct InputHooks {
    GuiPlacement (*guiInWindow)() = nullptr;

    // The room position under a window position through the first view
    // that contains it; through view number `view`; the drawn view under a
    // window position (-1 none). Outputs are left as they are when nothing
    // maps.
    void (*windowToRoom)(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) = nullptr;
    void (*windowToView)(int32_t view, int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) = nullptr;
    int32_t (*viewAtWindow)(int32_t windowX, int32_t windowY) = nullptr;
    // Appends the ids of the active instances whose object handles the
    // gesture subtype and that cover the room position, skipping ids
    // already listed.
    void (*collectGestureInstances)(int32_t subtype, float roomX, float roomY, std::vector<int32_t>* ids) = nullptr;
    // Performs the pending gesture events (g_Gestures.events) in order.
    void (*dispatchGestureEvents)() = nullptr;
};
extern InputHooks g_InputHooks;
