/*
 * Stores the drawing code's functions in the hook records of the graphics, input and world layers,
 * so that those lower layers can call up into the view and GUI code through plain pointers.
 */
#include "runner/render/install_hooks.h"

#include "runner/graphics/graphics_hooks.h"
#include "runner/input/input_hooks.h"
#include "runner/input/virtual_buttons.h"
#include "runner/render/room_draw.h"
#include "runner/render/view_coords.h"
#include "runner/render/virtual_buttons_draw.h"
#include "runner/world/world_hooks.h"

namespace {

bool RestoreGuiProjection()
{
    // False tells the caller that no GUI pass is running and that nothing was changed here.
    if (!g_RoomDraw.guiPass) return false;
    Room_SetGuiProjection();
    return true;
}

} // namespace

void Render_InstallHooks()
{
    g_GraphicsHooks.restoreGuiProjection = RestoreGuiProjection;
    g_GraphicsHooks.setupViewCamera = Room_SetupViewCamera;
    g_InputHooks.guiInWindow = Render_GuiInWindow;
    g_InputHooks.windowToRoom = Graphics_WindowToRoomCoords;
    g_InputHooks.windowToView = Graphics_WindowToViewCoords;
    g_InputHooks.viewAtWindow = Graphics_ViewAtWindowPos;
    g_WorldHooks.windowToRoom = Graphics_WindowToRoomCoords;
}
