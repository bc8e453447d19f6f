#pragma once
// What the device family's table takes of the device input, display, GUI,
// orientation, runtime-switch and application-surface builtins.

struct RValue;
class CInstance;

#define DEVICE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
DEVICE_BUILTIN(F_Display_GetDpiX);
DEVICE_BUILTIN(F_Display_GetDpiY);
DEVICE_BUILTIN(F_Display_SetGuiSize);
DEVICE_BUILTIN(F_Display_GetGuiWidth);
DEVICE_BUILTIN(F_Display_GetGuiHeight);
// display_set_gui_maximise and display_set_gui_maximize.
DEVICE_BUILTIN(F_Display_SetGuiMaximise);
DEVICE_BUILTIN(F_Device_MouseCheckButton);
DEVICE_BUILTIN(F_Device_MouseCheckButtonPressed);
DEVICE_BUILTIN(F_Device_MouseCheckButtonReleased);
DEVICE_BUILTIN(F_Device_MouseX);
DEVICE_BUILTIN(F_Device_MouseY);
DEVICE_BUILTIN(F_Device_MouseRawX);
DEVICE_BUILTIN(F_Device_MouseRawY);
DEVICE_BUILTIN(F_Device_MouseXToGui);
DEVICE_BUILTIN(F_Device_MouseYToGui);
DEVICE_BUILTIN(F_Device_GetTiltX);
DEVICE_BUILTIN(F_Device_GetTiltY);
DEVICE_BUILTIN(F_Device_GetTiltZ);
DEVICE_BUILTIN(F_Device_IsKeypadOpen);
DEVICE_BUILTIN(F_OS_LockOrientation);
// tesl_release_mode: from 0.5 on the runtime checks of the grids and the
// vertex builder go off.
DEVICE_BUILTIN(F_TeslReleaseMode);
DEVICE_BUILTIN(F_AppSurface_DrawEnable);
DEVICE_BUILTIN(F_Application_GetPosition);
DEVICE_BUILTIN(F_AppSurface_Enable);
DEVICE_BUILTIN(F_AppSurface_IsEnabled);
#undef DEVICE_BUILTIN
