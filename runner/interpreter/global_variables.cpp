// The built-in global variables: the state of the running game that belongs
// to no one instance, and the device variables of the app shell.

#include <cstring>
#include <ctime>

#include "runner/core/events.h"
#include "runner/core/instance.h"
#include "runner/core/instance_list.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/timing.h"
#include "runner/interpreter/argument_variables.h"
#include "runner/interpreter/builtin_convert.h"
#include "runner/interpreter/builtin_variables.h"

using namespace builtin;

namespace {

// interim: the rooms, views and backgrounds, the run state (score, lives,
// health and the room switch), the input state, the graphics layer and the
// game header are not built yet. Until they are, each of their variables
// reads and writes a cell of its own here with the variable's conversion;
// the follow-ups of a write (room switch, events, view-state flag) wait for
// those subsystems.
enum class Conv { Int, Bool, Float, Real, Colour, Button, Key };

// The storage behind one variable, reached through static members because getters and setters are
// plain functions with nowhere to keep state. Line takes no part in the arithmetic: it makes the
// type distinct, so debug_mode and room_first, both one slot starting at 0, still get separate
// cells.
template <int Line, int Slots, int Init>
struct Cell {
    static inline double values[Slots] = {};
    static inline bool initialised = false;
    static double& At(int32_t index)
    {
        // The first access, read or write, fills the slots, so background_xscale reads 1 rather
        // than the zero of static storage. The flag keeps a later access from undoing what a
        // script has written.
        if (!initialised) {
            for (double& v : values) v = Init;
            initialised = true;
        }
        // A one-slot cell ignores the index altogether. With more slots the result of ElementOf is
        // used directly as the subscript, so it has to lie in 0 to Slots - 1.
        return values[Slots == 1 ? 0 : ElementOf(index, Slots)];
    }
};

// Slots and Init are part of the cell's type as well as Line, so getter and setter must be given
// the same three values to reach the same storage.
template <int Line, int Slots, int Init>
bool GV_Cell(ZVObjectBase*, int32_t index, RValue* out)
{
    SetReal(out, Cell<Line, Slots, Init>::At(index));
    return true;
}

// C is fixed for each variable at registration, so one instantiation runs one case of the switch.
// The result is true even when a Button or Key value is dropped.
template <int Line, int Slots, int Init, Conv C>
bool SV_Cell(ZVObjectBase*, int32_t index, RValue* value)
{
    double& cell = Cell<Line, Slots, Init>::At(index);
    switch (C) {
    case Conv::Int: cell = ToInt(value); break;
    case Conv::Bool: cell = ToBool(value) ? 1 : 0; break;
    case Conv::Float: cell = ToFloat(value); break;
    case Conv::Real: cell = RealOf(value); break;
    // The unsigned step keeps a colour with its top bit set from reading back negative: an int32
    // of -1 is stored as 4294967295, which a double holds exactly.
    case Conv::Colour: cell = static_cast<uint32_t>(ToInt(value)); break;
    case Conv::Button: {
        const int32_t n = ToInt(value);
        // A number outside 1 to 3 leaves the cell as it was: after a write of 2, a write of 7
        // still reads 2.
        if (n >= 1 && n <= 3) cell = n;
        break;
    }
    case Conv::Key: {
        const int32_t n = ToInt(value);
        // The same rule for key codes: 0 and 255 are stored, while -1 and 256 leave the old key in
        // place.
        if (n >= 0 && n <= 255) cell = n;
        break;
    }
    }
    return true;
}

// The text counterpart of Cell. It owns one reference to its record, and null, the starting state,
// reads as the empty text.
template <int Line>
struct TextCell {
    static inline RefString* text = nullptr;
};

template <int Line>
bool GV_TextCell(ZVObjectBase*, int32_t, RValue* out)
{
    SetText(out, TextCell<Line>::text != nullptr ? TextCell<Line>::text->Text() : "");
    return true;
}

// A string becomes the text (one reference more); other kinds are ignored,
// never taken as a text.
template <int Line>
bool SV_TextCell(ZVObjectBase*, int32_t, RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING) return true;
    RefString* record = value->pRefString;
    // The new reference is taken before the old one is dropped. When a script assigns the variable
    // its own record, the count goes up and back down instead of passing through a lower value
    // that could free the text still being stored.
    if (record != nullptr) record->IncRef();
    // On the first write the old record is still null, so this call also runs with a null pointer.
    RefString_Release(TextCell<Line>::text);
    TextCell<Line>::text = record;
    return true;
}

// Both __LINE__ uses expand to the line where the macro is used, which ties getter and setter to
// one cell. Keep one registration to a line: two with equal slots and init on the same line would
// share their storage.
#define CELL_RW(name, slots, init, conv) \
    Variable_AddBuiltIn(name, GV_Cell<__LINE__, slots, init>, SV_Cell<__LINE__, slots, init, conv>)
// With no setter registered nothing writes the cell, so such a variable keeps reading its init
// value.
#define CELL_RO(name, slots, init) Variable_AddBuiltIn(name, GV_Cell<__LINE__, slots, init>, nullptr)
#define TEXT_RW(name) Variable_AddBuiltIn(name, GV_TextCell<__LINE__>, SV_TextCell<__LINE__>)
#define TEXT_RO(name) Variable_AddBuiltIn(name, GV_TextCell<__LINE__>, nullptr)

// The old content of out is released before the payload is overwritten, since afterwards a
// reference it held could no longer be found. The cast through intptr_t widens -1 to pointer size,
// giving a pointer with every bit set.
bool GV_PointerInvalid(ZVObjectBase*, int32_t, RValue* out)
{
    RValue_Release(out);
    out->ptr = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    out->kind = VALUE_PTR;
    return true;
}

// The kind is still VALUE_PTR, so a null pointer stays a different value from undefined.
bool GV_PointerNull(ZVObjectBase*, int32_t, RValue* out)
{
    RValue_Release(out);
    out->ptr = nullptr;
    out->kind = VALUE_PTR;
    return true;
}

// No kind is written here: the getter relies on RValue_Release to leave the value undefined.
bool GV_Undefined(ZVObjectBase*, int32_t, RValue* out)
{
    RValue_Release(out);
    return true;
}

int32_t g_transitionKind = 0;

bool GV_TransitionKind(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_transitionKind);
    return true;
}

// The value is not looked at, so writing 0 prints the message too. Returning true lets the script
// carry on.
bool SV_TransitionKind(ZVObjectBase*, int32_t, RValue*)
{
    DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_transitionKind = 0;
    return true;
}

bool GV_Zero(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, 0);
    return true;
}

// Takes a write and drops it. Paired with GV_Zero for transition_steps, so a script that sets 20
// goes on running and reads back 0.
bool SV_Accepted(ZVObjectBase*, int32_t, RValue*) { return true; }

bool GV_EmptyText(ZVObjectBase*, int32_t, RValue* out)
{
    SetText(out, "");
    return true;
}

bool GV_GameDisplayName(ZVObjectBase*, int32_t, RValue* out)
{
    // interim: the header reader sets the display name.
    SetText(out, "Made with Quillmoor");
    return true;
}

bool GV_InstanceCount(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_RoomActiveList.m_count);
    return true;
}

// Instances are found by position in the active list, not by a stored table. With three active,
// index 2 takes two steps to the third instance and index 3 answers -4. The cost grows with the
// index, and a position can name another instance once the list changes.
bool GV_InstanceId(ZVObjectBase*, int32_t index, RValue* out)
{
    // The count is compared first: an index at or past it never walks.
    if (index < 0 || index >= g_RoomActiveList.m_count) {
        SetReal(out, -4);
        return true;
    }
    const CInstance* instance = g_RoomActiveList.m_pFirst;
    // The null test ends the walk if the links run out before the count says so; the answer is
    // then -4 as well.
    for (int32_t i = 0; i < index && instance != nullptr; ++i) instance = instance->m_pNext;
    SetReal(out, instance != nullptr ? instance->m_ID : -4);
    return true;
}

// interim: the room record keeps the room speed, and the frame clock the
// game speed of new-format data.
int32_t g_roomSpeed = 30;

bool GV_RoomSpeed(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_roomSpeed);
    return true;
}

// The one setter here that returns false. A converted value below 1 is reported and the previous
// speed stays in force, so g_roomSpeed is at least 1 at all times.
bool SV_RoomSpeed(ZVObjectBase*, int32_t, RValue* value)
{
    const int32_t n = ToInt(value);
    if (n < 1) {
        Error_Report("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    g_roomSpeed = n;
    return true;
}

bool GV_CurrentTime(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, static_cast<double>(Timing_Time() / 1000));
    return true;
}

// interim: the date builtins' time-zone setting chooses local time or UTC;
// local time until they exist.
std::tm Now()
{
    // localtime_r fills the caller's own struct, so no static buffer is shared. Each date getter
    // takes a fresh reading: a script that reads the hour at 10:59 and the minute just after 11:00
    // gets 10 and 0.
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

// tm_year counts from 1900, so 124 becomes 2024.
bool GV_CurrentYear(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_year + 1900); return true; }
// tm_mon runs from 0 to 11, so January reads 1.
bool GV_CurrentMonth(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_mon + 1); return true; }
bool GV_CurrentDay(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_mday); return true; }
// Passed on as the C library counts it: 0 is Sunday, 6 is Saturday.
bool GV_CurrentWeekday(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_wday); return true; }
bool GV_CurrentHour(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_hour); return true; }
bool GV_CurrentMinute(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_min); return true; }
bool GV_CurrentSecond(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_sec); return true; }

bool GV_EventType(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Event_CurrentType); return true; }
bool GV_EventNumber(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Event_CurrentSubtype); return true; }
bool GV_EventObject(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Event_CurrentObject); return true; }
bool GV_EventAction(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, 0); return true; }

bool GV_ErrorOccurred(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, ErrorOccurred ? 1 : 0);
    return true;
}

bool SV_ErrorOccurred(ZVObjectBase*, int32_t, RValue* value)
{
    // The flag splits at one half: 0.5 and 1 set it, 0.4 and negative numbers clear it.
    ErrorOccurred = RealOf(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(ZVObjectBase*, int32_t, RValue* out)
{
    SetText(out, ErrorLast != nullptr ? ErrorLast->Text() : "");
    return true;
}

// Changes the message alone and leaves error_occurred as it is. A value that is not a string is
// ignored, and the references are handled in the same order as in SV_TextCell.
bool SV_ErrorLast(ZVObjectBase*, int32_t, RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING) return true;
    RefString* record = value->pRefString;
    if (record != nullptr) record->IncRef();
    RefString_Release(ErrorLast);
    ErrorLast = record;
    return true;
}

// interim: the dynamic fonts keep the texture page size.
int32_t g_fontTexturePageSize = 1024;

bool GV_FontTexturePageSize(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_fontTexturePageSize);
    return true;
}

bool SV_FontTexturePageSize(ZVObjectBase*, int32_t, RValue* value)
{
    g_fontTexturePageSize = INT32_RValue(value);
    return true;
}

bool GV_OsType(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, 18); return true; }
bool GV_MinusOne(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, -1); return true; }
bool GV_OsVersion(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, 655360); return true; }

} // namespace

// interim: the app shell keeps the window's size in pixels.
int32_t g_ShellWindowWidth = 0;
// Both sizes sit outside the unnamed namespace so that other sources can set them; until then
// browser_width and browser_height read 0.
int32_t g_ShellWindowHeight = 0;

namespace {
bool GV_BrowserWidth(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_ShellWindowWidth); return true; }
bool GV_BrowserHeight(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_ShellWindowHeight); return true; }
} // namespace

// Called as the last step of Variable_RegisterGlobalBuiltIns, so a separate call would add these
// names a second time. Each is registered without a setter.
void InitZorvVariables()
{
    Variable_AddBuiltIn("os_type", GV_OsType, nullptr);
    Variable_AddBuiltIn("os_device", GV_MinusOne, nullptr);
    Variable_AddBuiltIn("os_version", GV_OsVersion, nullptr);
    Variable_AddBuiltIn("os_browser", GV_MinusOne, nullptr);
    Variable_AddBuiltIn("browser_width", GV_BrowserWidth, nullptr);
    Variable_AddBuiltIn("browser_height", GV_BrowserHeight, nullptr);
}

void Variable_RegisterGlobalBuiltIns()
{
    // Taken before anything is added, so it marks the border in the table: with 50 variables
    // already present, the first global one is entry 50. The argument variables come after this
    // line and therefore count as global.
    g_FirstGlobalBuiltin = g_BuiltinVariableCount;
    Variable_RegisterArgumentBuiltIns();

    CELL_RO("debug_mode", 1, 0);
    Variable_AddBuiltIn("pointer_invalid", GV_PointerInvalid, nullptr);
    Variable_AddBuiltIn("pointer_null", GV_PointerNull, nullptr);
    Variable_AddBuiltIn("undefined", GV_Undefined, nullptr);
    CELL_RW("room", 1, 0, Conv::Int);
    CELL_RO("room_first", 1, 0);
    CELL_RO("room_last", 1, 0);
    Variable_AddBuiltIn("transition_kind", GV_TransitionKind, SV_TransitionKind);
    Variable_AddBuiltIn("transition_steps", GV_Zero, SV_Accepted);
    CELL_RW("score", 1, 0, Conv::Int);
    CELL_RW("lives", 1, 0, Conv::Int);
    // Health goes through RealOf rather than ToInt, so 99.5 stays 99.5.
    CELL_RW("health", 1, 0, Conv::Real);
    CELL_RO("game_id", 1, 0);
    Variable_AddBuiltIn("game_guid", GV_EmptyText, nullptr);
    Variable_AddBuiltIn("game_display_name", GV_GameDisplayName, nullptr);
    TEXT_RO("game_project_name");
    TEXT_RO("game_save_id");
    TEXT_RO("working_directory");
    // Start-up never sets the temporary directory or the program path: both
    // read the empty text.
    Variable_AddBuiltIn("temp_directory", GV_EmptyText, nullptr);
    Variable_AddBuiltIn("program_directory", GV_EmptyText, nullptr);
    Variable_AddBuiltIn("instance_count", GV_InstanceCount, nullptr);
    Variable_AddBuiltIn("instance_id", GV_InstanceId, nullptr);
    CELL_RW("room_width", 1, 0, Conv::Int);
    CELL_RW("room_height", 1, 0, Conv::Int);
    TEXT_RW("room_caption");
    Variable_AddBuiltIn("room_speed", GV_RoomSpeed, SV_RoomSpeed);
    CELL_RW("room_persistent", 1, 0, Conv::Bool);
    {
        // The second spellings share the getter and setter of the first.
        const int32_t colour = g_BuiltinVariableCount;
        // The position saved above is this entry's, and the next registration lands at colour + 1.
        // Nothing may be registered between them, or the second spellings below would be given the
        // wrong functions.
        CELL_RW("background_color", 1, 0, Conv::Colour);
        CELL_RW("background_showcolor", 1, 0, Conv::Bool);
        // Copying the function pointers keeps one cell for both spellings. Another CELL_RW would
        // carry a different line number and so a cell of its own, and the two names would drift
        // apart.
        Variable_AddBuiltIn("background_colour", g_BuiltinVariables[colour].getter, g_BuiltinVariables[colour].setter);
        Variable_AddBuiltIn("background_showcolour", g_BuiltinVariables[colour + 1].getter,
                            g_BuiltinVariables[colour + 1].setter);
    }
    // From here the variables with 8 slots are arrays, one element for each background and,
    // further down, for each view.
    CELL_RW("background_visible", 8, 0, Conv::Bool);
    CELL_RW("background_foreground", 8, 0, Conv::Bool);
    CELL_RW("background_index", 8, -1, Conv::Int);
    CELL_RW("background_x", 8, 0, Conv::Float);
    CELL_RW("background_y", 8, 0, Conv::Float);
    CELL_RO("background_width", 8, 0);
    CELL_RO("background_height", 8, 0);
    CELL_RW("background_htiled", 8, 0, Conv::Bool);
    CELL_RW("background_vtiled", 8, 0, Conv::Bool);
    CELL_RW("background_xscale", 8, 1, Conv::Float);
    CELL_RW("background_yscale", 8, 1, Conv::Float);
    CELL_RW("background_hspeed", 8, 0, Conv::Float);
    CELL_RW("background_vspeed", 8, 0, Conv::Float);
    // Conv::Int keeps the sign, unlike background_color: a converted -1 reads back as -1 here and
    // as 4294967295 there.
    CELL_RW("background_blend", 8, 0xFFFFFF, Conv::Int);
    CELL_RW("background_alpha", 8, 1, Conv::Float);
    CELL_RW("view_enabled", 1, 0, Conv::Bool);
    CELL_RO("view_current", 1, 0);
    CELL_RW("view_visible", 8, 0, Conv::Bool);
    CELL_RW("view_xview", 8, 0, Conv::Float);
    CELL_RW("view_yview", 8, 0, Conv::Float);
    CELL_RW("view_wview", 8, 0, Conv::Float);
    CELL_RW("view_hview", 8, 0, Conv::Float);
    CELL_RW("view_xport", 8, 0, Conv::Int);
    CELL_RW("view_yport", 8, 0, Conv::Int);
    CELL_RW("view_wport", 8, 0, Conv::Int);
    CELL_RW("view_hport", 8, 0, Conv::Int);
    CELL_RW("view_angle", 8, 0, Conv::Float);
    CELL_RW("view_hborder", 8, 0, Conv::Int);
    CELL_RW("view_vborder", 8, 0, Conv::Int);
    CELL_RW("view_hspeed", 8, 0, Conv::Int);
    CELL_RW("view_vspeed", 8, 0, Conv::Int);
    CELL_RW("view_object", 8, -1, Conv::Int);
    CELL_RW("view_surface_id", 8, -1, Conv::Int);
    CELL_RW("view_camera", 8, -1, Conv::Int);
    CELL_RO("mouse_x", 1, 0);
    CELL_RO("mouse_y", 1, 0);
    CELL_RW("mouse_button", 1, 0, Conv::Button);
    CELL_RW("mouse_lastbutton", 1, 0, Conv::Button);
    CELL_RW("keyboard_key", 1, 0, Conv::Key);
    // Unlike keyboard_key this has no range test: 300 is stored here, while keyboard_key would
    // keep its old value.
    CELL_RW("keyboard_lastkey", 1, 0, Conv::Int);
    TEXT_RW("keyboard_lastchar");
    TEXT_RW("keyboard_string");
    CELL_RW("cursor_sprite", 1, -1, Conv::Int);
    CELL_RW("show_score", 1, 0, Conv::Bool);
    CELL_RW("show_lives", 1, 0, Conv::Bool);
    CELL_RW("show_health", 1, 0, Conv::Bool);
    TEXT_RW("caption_score");
    TEXT_RW("caption_lives");
    TEXT_RW("caption_health");
    CELL_RO("fps", 1, 0);
    CELL_RO("fps_real", 1, 0);
    Variable_AddBuiltIn("current_time", GV_CurrentTime, nullptr);
    Variable_AddBuiltIn("current_year", GV_CurrentYear, nullptr);
    Variable_AddBuiltIn("current_month", GV_CurrentMonth, nullptr);
    Variable_AddBuiltIn("current_day", GV_CurrentDay, nullptr);
    Variable_AddBuiltIn("current_weekday", GV_CurrentWeekday, nullptr);
    Variable_AddBuiltIn("current_hour", GV_CurrentHour, nullptr);
    Variable_AddBuiltIn("current_minute", GV_CurrentMinute, nullptr);
    Variable_AddBuiltIn("current_second", GV_CurrentSecond, nullptr);
    Variable_AddBuiltIn("event_type", GV_EventType, nullptr);
    Variable_AddBuiltIn("event_number", GV_EventNumber, nullptr);
    Variable_AddBuiltIn("event_object", GV_EventObject, nullptr);
    Variable_AddBuiltIn("event_action", GV_EventAction, nullptr);
    Variable_AddBuiltIn("secure_mode", GV_Zero, nullptr);
    Variable_AddBuiltIn("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    Variable_AddBuiltIn("error_last", GV_ErrorLast, SV_ErrorLast);
    CELL_RO("application_surface", 1, -1);
    Variable_AddBuiltIn("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize);

    InitZorvVariables();
}
