#include "runner/builtins/device/device_input_builtins.h"

#include <cmath>
#include <cstdint>

#include "platform/shell/shell_services.h"
#include "platform/shell/device_info_service.h"
#include "runner/data/ds_grid.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/surface.h"
#include "runner/input/io_state.h"
#include "runner/objects/current_room.h"
#include "runner/render/room_draw.h"
#include "runner/render/view_coords.h"

namespace {

bool DeviceInRange(int32_t device) { return device >= 0 && device < kInputDevices; }

// The device's position in room coordinates when a room runs, else in the
// window; 0 for a device outside the ten.
void DeviceRoomPosition(RValue* args, int32_t* x, int32_t* y)
{
    *x = *y = 0;
    const int32_t device = Arg_GetInt32(args, 0);
    if (!DeviceInRange(device)) return;
    const InputState& input = g_InputState;
    *x = input.deviceX[device];
    *y = input.deviceY[device];
    if (CurrentRoom != nullptr) Graphics_WindowToRoomCoords(input.deviceX[device], input.deviceY[device], x, y);
}

// The device's window position through one row of the inverse GUI
// transform (0 for x, 1 for y).
double DeviceToGui(RValue* args, int row)
{
    const int32_t device = Arg_GetInt32(args, 0);
    if (!DeviceInRange(device)) return 0;
    const float* m = g_RoomDraw.guiFromWindow + 3 * row;
    const double x = g_InputState.deviceX[device], y = g_InputState.deviceY[device];
    return std::floor(x * m[0] + y * m[1] + m[2]);
}

// A change of the GUI's size or placement made during the GUI pass applies
// to the rest of that pass.
void GuiSettingsChanged()
{
    if (g_RoomDraw.guiPass) View_UpdateVisibleRect();
}

} // namespace

void F_Display_GetDpiX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float x = 96, y = 96;
    Page_RawDpi(&x, &y);
    builtin::SetReal(&result, x);
}

void F_Display_GetDpiY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float x = 96, y = 96;
    Page_RawDpi(&x, &y);
    builtin::SetReal(&result, y);
}

void F_Display_SetGuiSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RoomDrawRecord& d = g_RoomDraw;
    d.guiWidth = static_cast<float>(Arg_GetInt32(args, 0));
    d.guiHeight = static_cast<float>(Arg_GetInt32(args, 1));
    d.guiMaximise = false;
    d.guiMaximiseOffsetX = d.guiMaximiseOffsetY = 0.0f;
    d.guiMaximiseScaleX = d.guiMaximiseScaleY = 1.0f;
    GuiSettingsChanged();
    builtin::SetReal(&result, 0);
}

// The GUI size set, else the window's (not the application surface's).
void F_Display_GetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const float w = g_RoomDraw.guiWidth;
    builtin::SetReal(&result, w >= 0 ? w : g_D3DHost.windowWidth);
}

void F_Display_GetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const float h = g_RoomDraw.guiHeight;
    builtin::SetReal(&result, h >= 0 ? h : g_D3DHost.windowHeight);
}

// Scales and offsets as far as they are given; the rest at scale 1 and no
// offset.
void F_Display_SetGuiMaximise(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RoomDrawRecord& d = g_RoomDraw;
    d.guiMaximise = true;
    d.guiMaximiseScaleX = d.guiMaximiseScaleY = 1.0f;
    d.guiMaximiseOffsetX = d.guiMaximiseOffsetY = 0.0f;
    d.guiWidth = d.guiHeight = -1.0f;
    float* settings[] = {&d.guiMaximiseScaleX, &d.guiMaximiseScaleY, &d.guiMaximiseOffsetX, &d.guiMaximiseOffsetY};
    for (int i = 0; i < argc && i < 4; ++i) *settings[i] = Arg_GetFloat(args, i);
    GuiSettingsChanged();
    builtin::SetReal(&result, 0);
}

void F_Device_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MouseCheckButton(result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_Device_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MouseCheckButtonPressed(result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_Device_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MouseCheckButtonReleased(result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_Device_MouseX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    DeviceRoomPosition(args, &x, &y);
    builtin::SetReal(&result, x);
}

void F_Device_MouseY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    DeviceRoomPosition(args, &x, &y);
    builtin::SetReal(&result, y);
}

void F_Device_MouseRawX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = Arg_GetInt32(args, 0);
    builtin::SetReal(&result, DeviceInRange(device) ? g_InputState.deviceX[device] : 0);
}

void F_Device_MouseRawY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = Arg_GetInt32(args, 0);
    builtin::SetReal(&result, DeviceInRange(device) ? g_InputState.deviceY[device] : 0);
}

void F_Device_MouseXToGui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, DeviceToGui(args, 0));
}

void F_Device_MouseYToGui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, DeviceToGui(args, 1));
}

// The tilt the host last read (a phone's sensor); the desktop has none.
void F_Device_GetTiltX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float x, y, z;
    DeviceInfo_Service().Tilt(&x, &y, &z);
    builtin::SetReal(&result, x);
}

void F_Device_GetTiltY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float x, y, z;
    DeviceInfo_Service().Tilt(&x, &y, &z);
    builtin::SetReal(&result, y);
}

void F_Device_GetTiltZ(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float x, y, z;
    DeviceInfo_Service().Tilt(&x, &y, &z);
    builtin::SetReal(&result, z);
}

// Nothing reports a hardware keypad on these platforms.
void F_Device_IsKeypadOpen(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetReal(&result, 0); }

// Locked: the kind of orientation the display shows now (landscape or
// portrait), one way up. Unlocked: what the options file allows.
void F_OS_LockOrientation(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (Arg_GetInt32(args, 0) >= 1) {
        const int32_t current = g_D3DHost.currentOrientation;
        g_OrientationMask = current == 1 || current == 2 ? 2 : 4;
    } else {
        g_OrientationMask = g_Startup.optionOrientations;
    }
    GR_D3D_ApplyOrientation(g_OrientationMask);
}

void F_TeslReleaseMode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TeslReleaseMode_SetChecks(Arg_GetReal(args, 0));
    builtin::SetReal(&result, 0);
}

void F_AppSurface_DrawEnable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_Surfaces.applicationDrawEnabled = Arg_GetReal(args, 0) > 0.5;
    builtin::SetReal(&result, 0);
}

// The rectangle of the window the application surface is drawn into:
// centred at its own aspect ratio when that is kept and the surface is in
// use this frame, else the whole window.
void F_Application_GetPosition(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const double W = g_D3DHost.windowWidth, H = g_D3DHost.windowHeight;
    const SurfaceRecord& s = g_Surfaces;
    const double w = s.applicationWidth, h = s.applicationHeight;
    double left = 0, top = 0, right = W, bottom = H;
    if (Graphics_KeepAspectRatio() && g_GraphicsWindow.appSurfaceInUse && w > 0 && h > 0) {
        const double r = w / h;
        if (H > W / r) {
            const double D = h / w * W;
            top = std::trunc((H - D) / 2);
            bottom = D + top;
        } else {
            left = std::trunc((W - H * r) / 2);
            right = H * r + left;
        }
    }
    Array_CreateFromReals(&result, {left, top, right, bottom});
}

void F_AppSurface_Enable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SurfaceRecord& s = g_Surfaces;
    if (s.applicationEnabled) {
        s.keptWidth = s.applicationWidth;
        s.keptHeight = s.applicationHeight;
    }
    s.applicationEnabled = Arg_GetReal(args, 0) > 0.5;
    builtin::SetReal(&result, 0);
}

void F_AppSurface_IsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, g_Surfaces.applicationEnabled ? 1 : 0);
}
