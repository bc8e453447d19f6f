#pragma once
// What the world asks of the room drawing, which lies above it: the room
// position under a window position, through the views drawn last. The room
// drawing installs the answer with the runner's other hooks
// (Render_InstallHooks); until it has, the room mouse position stays.

#include <cstdint>

struct WorldHooks {
    void (*windowToRoom)(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) = nullptr;
};
extern WorldHooks g_WorldHooks;
