/*
 * Answers script calls from the gamepad records. A typical builtin looks up the slot given as its
 * first argument, turns a script's button or axis number into an index where it takes one, asks
 * the record, and writes a number or string to the result. A slot without a record gives a default
 * answer, and setters leave such a slot alone. Setters store into the record and do not touch a
 * device themselves. InitGamepadFunctions registers the builtins and then starts the slots and
 * mappings they work on.
 */
#include "runner/input/gamepad_builtins.h"

#include <algorithm>
#include <string>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/input/gamepad.h"

namespace {

using Args = RValue*;

// The slot of argument 0, or null (out of range: the builtin answers its
// default and does nothing).
CGamepad* Slot(Args args) { return Gamepad_Get(Arg_GetInt32(args, 0)); }

void Number(RValue& result, double value) { result = RValue_Real(value); }

void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, Args) { Number(result, 1); }

void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The stored count, taken without looking at any record, so unconnected slots do not lower it.
    Number(result, g_Gamepads.count);
}

void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    // A slot without a record and a record whose pad is unplugged both answer 0; a script cannot
    // tell them apart here.
    Number(result, pad != nullptr && pad->connected ? 1 : 0);
}

void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    // The connected flag is not tested, so this gives whatever text the record holds, and an empty
    // string when there is no record.
    ZVCreateString(&result, pad != nullptr ? pad->description.c_str() : "");
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    Number(result, pad != nullptr ? pad->buttonThreshold : 0.0f);
}

// The setters of the threshold and the dead zone: 0 to 1, else the message
// and no change.
void SetUnitSetting(Args args, float CGamepad::*field, const char* message)
{
    // The field arrives as a pointer to member, so one range check serves both settings. The value
    // is fetched before the null test, so argument 1 is read even when the slot has no record.
    CGamepad* pad = Slot(args);
    const double value = Arg_GetReal(args, 1);
    if (pad == nullptr) return;
    // Both ends are accepted: 0 and 1 are stored, 1.01 is refused. The negated form matters for
    // NaN, which fails both comparisons and so is refused too; testing for "below 0 or above 1"
    // would let it through.
    if (!(value >= 0.0 && value <= 1.0)) {
        Error_Show(message, false);
        return;
    }
    pad->*field = static_cast<float>(value);
}

void F_GamepadSetButtonThreshold(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // The result is set first, so it is 0 whether the new value is stored, refused or has no slot
    // to go to.
    Number(result, 0);
    SetUnitSetting(args, &CGamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    Number(result, pad != nullptr ? pad->axisDeadzone : 0.0f);
}

void F_GamepadSetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Number(result, 0);
    SetUnitSetting(args, &CGamepad::axisDeadzone, "Axis dead zone is outside the accepted range");
}

void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    // The connected test is needed because the record's buttonCount starts at kGamepadButtons even
    // before a pad is plugged in.
    Number(result, pad != nullptr && pad->connected ? pad->buttonCount : 0);
}

void F_GamepadButtonCheck(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    const int32_t index = Gamepad_ButtonIndex(Arg_GetInt32(args, 1));
    // A value equal to the threshold counts as held: at the default of 0.5, a reading of 0.5 gives
    // 1 and 0.49 gives 0.
    Number(result, pad != nullptr && pad->ButtonValue(index) >= pad->buttonThreshold ? 1 : 0);
}

void F_GamepadButtonCheckPressed(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    const int32_t index = Gamepad_ButtonIndex(Arg_GetInt32(args, 1));
    Number(result, pad != nullptr && pad->IsButtonPressed(index) ? 1 : 0);
}

void F_GamepadButtonCheckReleased(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    const int32_t index = Gamepad_ButtonIndex(Arg_GetInt32(args, 1));
    Number(result, pad != nullptr && pad->IsButtonReleased(index) ? 1 : 0);
}

void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    const int32_t index = Gamepad_ButtonIndex(Arg_GetInt32(args, 1));
    Number(result, pad != nullptr ? pad->ButtonValue(index) : 0.0f);
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    Number(result, pad != nullptr && pad->connected ? pad->axisCount : 0);
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CGamepad* pad = Slot(args);
    const int32_t index = Gamepad_AxisIndex(Arg_GetInt32(args, 1));
    Number(result, pad != nullptr ? pad->GetAxisValue(index) : 0.0f);
}

void F_GamepadSetVibration(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Number(result, 0);
    CGamepad* pad = Slot(args);
    const double left = Arg_GetReal(args, 1);
    const double right = Arg_GetReal(args, 2);
    if (pad == nullptr) return;
    // NaN counts as 0.
    auto unit = [](double v) { return static_cast<float>(v > 0.0 ? std::min(v, 1.0) : 0.0); };
    // Strengths outside the range are pulled to the nearer end, not refused as in SetUnitSetting:
    // -0.5 stores 0, 0.25 stays, 3 stores 1.
    pad->vibrationLeft = unit(left);
    pad->vibrationRight = unit(right);
}

void F_GamepadSetColour(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Number(result, 0);
    const CGamepad* pad = Slot(args);
    const uint32_t colour = Arg_GetUInt32(args, 1);
    if (pad == nullptr) return;
    // The low 24 bits are kept and bit 24 is set, so 0xAA0000FF is logged as 0x10000ff.
    DebugConsole->Output("setting pad color to 0x%x\n", (colour & 0xFFFFFFu) | 0x1000000u);
}

void F_GamepadAddHardwareMappingFromString(RValue&, CInstance*, CInstance*, int, Args args)
{
    const char* text = Arg_GetString(args, 0);
    // The returned record is only compared with null and not kept, so it does not matter that the
    // next mapping added ends its validity.
    if (GamepadMapping_Parse(text) == nullptr)
        DebugConsole->Output("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
}

void F_GamepadAddHardwareMappingFromFile(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Number(result, Gamepad_LoadMappingFile(Arg_GetString(args, 0)));
}

void F_GamepadGetHardwareMappings(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The temporary string lives until the end of this statement, so the pointer from c_str()
    // holds for the whole call.
    ZVCreateString(&result, Gamepad_MappingsText().c_str());
}

} // namespace

void InitGamepadFunctions()
{
    // Each row is a script name, its function and its argument count. The count has to cover the
    // highest argument the function reads: gamepad_set_vibration has 3 because it reads arguments
    // 0 to 2. Both spellings of colour share one function.
    static const BuiltinRow kRows[] = {
        {"gamepad_is_supported", F_GamepadIsSupported, 0},
        {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
        {"gamepad_is_connected", F_GamepadIsConnected, 1},
        {"gamepad_get_description", F_GamepadGetDescription, 1},
        {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
        {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
        {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
        {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
        {"gamepad_button_count", F_GamepadButtonCount, 1},
        {"gamepad_button_check", F_GamepadButtonCheck, 2},
        {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
        {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
        {"gamepad_button_value", F_GamepadButtonValue, 2},
        {"gamepad_axis_count", F_GamepadAxisCount, 1},
        {"gamepad_axis_value", F_GamepadAxisValue, 2},
        {"gamepad_set_vibration", F_GamepadSetVibration, 3},
        {"gamepad_set_color", F_GamepadSetColour, 2},
        {"gamepad_set_colour", F_GamepadSetColour, 2},
        {"gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1},
        {"gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1},
        {"gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0},
    };
    Code_Function_AddRows(kRows);
    Gamepad_Init();
}
