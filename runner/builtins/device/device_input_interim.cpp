// interim: the least of the device input, display, GUI and application-
// surface builtins: the arguments are read, the GUI follows the drawing
// surface, no device reports a button, a position or a tilt, and the
// application surface's switches are set without the rest of their work.
// Replaced, this file whole, by the device input and GUI builtins over the
// input state and the GUI transform.

#include "runner/builtins/device/device_input_builtins.h"

#include <cstdint>

#include "platform/shell/shell_services.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/game_hooks.h"
#include "runner/graphics/surface.h"

namespace {

// The arguments go through the integer getter even though the values are dropped, so a wrong
// argument still meets the getter's own checks. The count is fixed by each builtin and argc is not
// compared with it, so args must hold at least that many values. With a count of 0 args is not
// touched.
void ReadIntsThenZero(RValue& result, RValue* args, int count)
{
    for (int i = 0; i < count; ++i) Arg_GetInt32(args, i);
    builtin::SetReal(&result, 0);
}

} // namespace

void F_Display_GetDpiX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Both axes start at 96, so an axis that the query leaves unwritten is answered as 96. The
    // call fills the two together; this builtin uses the first and F_Display_GetDpiY the second.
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
    // Both numbers are read and dropped, so a size set here does not show in F_Display_GetGuiWidth
    // or F_Display_GetGuiHeight, which ask the page instead.
    Arg_GetReal(args, 0);
    Arg_GetReal(args, 1);
    builtin::SetReal(&result, 0);
}

void F_Display_GetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The size is asked for anew on each call and nothing is cached, so a resized surface shows in
    // the next answer. A size left unwritten gives 0.
    int32_t w = 0, h = 0;
    Page_SurfaceSize(&w, &h);
    builtin::SetReal(&result, w);
}

void F_Display_GetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t w = 0, h = 0;
    Page_SurfaceSize(&w, &h);
    builtin::SetReal(&result, h);
}

void F_Display_SetGuiMaximise(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetReal(args, 0);
    Arg_GetReal(args, 1);
    builtin::SetReal(&result, 0);
}

// Two arguments are read here, where the position builtins below read one; the 0 tells a script
// that the button is not down.
void F_Device_MouseCheckButton(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 2); }
void F_Device_MouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 2); }
void F_Device_MouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    ReadIntsThenZero(r, a, 2);
}
void F_Device_MouseX(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }
void F_Device_MouseY(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }
void F_Device_MouseRawX(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }
void F_Device_MouseRawY(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }
void F_Device_MouseXToGui(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }
void F_Device_MouseYToGui(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }
void F_Device_GetTiltX(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 0); }
void F_Device_GetTiltY(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 0); }
void F_Device_GetTiltZ(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 0); }
void F_Device_IsKeypadOpen(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 0); }
void F_OS_LockOrientation(RValue& r, CInstance*, CInstance*, int, RValue* a) { ReadIntsThenZero(r, a, 1); }

void F_TeslReleaseMode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The number is handed on as it is, neither rounded nor compared here, so any cut-off is
    // applied behind the hook.
    Game_Hooks().SetRuntimeChecks(Arg_GetReal(args, 0));
    builtin::SetReal(&result, 0);
}

void F_AppSurface_DrawEnable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_Surfaces.applicationDrawEnabled = Arg_GetBool(args, 0);
    builtin::SetReal(&result, 0);
}

// A script gets the single number 0 here, not a set of coordinates.
void F_Application_GetPosition(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetReal(&result, 0); }

void F_AppSurface_Enable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Only the flag changes: no surface is made or freed at this point. F_AppSurface_IsEnabled
    // reads the same flag, so a script sees its new setting at once.
    g_Surfaces.applicationEnabled = Arg_GetBool(args, 0);
    builtin::SetReal(&result, 0);
}

void F_AppSurface_IsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, g_Surfaces.applicationEnabled ? 1 : 0);
}
