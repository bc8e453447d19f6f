#include "runner/builtins/general/misc_builtins.h"

#include <cstring>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/hash_map.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/str_buf.h"
#include "runner/foundation/timing.h"
#include "runner/builtins/general/date_builtins.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/variables.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/interpreter/debug_callstack.h"

namespace {

constexpr int32_t kEventCleanUp = 12;
constexpr int32_t kEventOther = 7;
constexpr int32_t kUserEventBase = 10;
constexpr int32_t kWholeValue = ARRAY_INDEX_NONE;
constexpr int32_t kAlarmCount = 12;

bool InstanceOrRoomPersistent(const CInstance* self)
{
    return (self != nullptr && self->m_bPersistent) || Run_RoomPersistent;
}

// Whether an event of this type may run now: clean up unless a script error
// is pending; any type while the game runs; while a room change, restart,
// load or end is pending only create, destroy, alarm, other and pre-create,
// and only for persistent instances or in a persistent room.
bool EventAllowed(const CInstance* self, int32_t type)
{
    if (type == kEventCleanUp) return !ErrorFlag;
    if (GameStateCode == GAME_STATE_RUNNING) return true;
    const bool kept = type == 0 || type == 1 || type == 2 || type == kEventOther || type == 14;
    return kept && InstanceOrRoomPersistent(self);
}

void PerformGuarded(CInstance* self, CInstance* other, int32_t object, int32_t type, int32_t subtype)
{
    // Events are performed on an instance; without one there is nothing to run.
    if (self == nullptr || !EventAllowed(self, type)) return;
    PerformEvent(self, other, object, type, subtype);
}

// Newer data files without the header's debugger byte send debug texts to
// the debugger as well.
void TagForDebugger(const char* text)
{
    if (g_GameHeader.major > 1 && g_GameHeader.body != nullptr && g_GameHeader.body[0] == 0)
        Debug_AddEventTag(1, text);
}

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    ZVTESL_event_inherited(self, other);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    if (self == nullptr) return;
    const int32_t type = Arg_GetInt32(args, 0);
    const int32_t number = Arg_GetInt32(args, 1);
    PerformGuarded(self, other, self->m_ObjectIndex, type, number);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    ZVTESL_event_user(self, other, Arg_GetInt32(args, 0));
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    ZVTESL_event_object(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

// --- external functions --------------------------------------------------------

int32_t ArgumentKind(int32_t type) { return type == 1 ? EXTERNAL_KIND_STRING : EXTERNAL_KIND_REAL; }

void DefineExternal(RValue& result, const char* dll, const char* name, int32_t callType, int32_t count,
                    const int32_t* kinds, int32_t resultType)
{
    const int32_t id = DLL_Define(dll, name, callType, count, kinds, ArgumentKind(resultType));
    result = RValue_Real(id);
    if (id == -1) Error_Report("Error defining an external function.", false);
}

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(&result);
    result = RValue_Real(-1);
    if (argc < 5) {
        Error_Report("Wrong number of arguments to external_define()", false);
        return;
    }
    const char* dll = Arg_GetString(args, 0);
    const char* name = Arg_GetString(args, 1);
    const int32_t callType = Arg_GetInt32(args, 2);
    const int32_t resultType = Arg_GetInt32(args, 3);
    const int32_t count = Arg_GetInt32(args, 4);
    if (count != argc - 5) {
        Error_Report("Wrong number of arguments to external_define()", false);
        return;
    }
    if (count > kExternalMaxArgs) {
        Error_Report("DLL functions can have at most 16 arguments", false);
        return;
    }
    int32_t kinds[kExternalMaxArgs] = {};
    bool anyNotReal = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = Arg_GetInt32(args, 5 + i);
        anyNotReal = anyNotReal || type != 0;
        kinds[i] = ArgumentKind(type);
    }
    if (count > 4 && anyNotReal) {
        Error_Report("DLL functions with more than 4 arguments cannot have string arguments", false);
        return;
    }
    DefineExternal(result, dll, name, callType, count, kinds, resultType);
}

// external_defineN: (dll, name, N argument types, result type) for N up to
// 4; (dll, name, result type) with N numbers from 5 on.
template <int N>
void F_ExternalDefineN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t kinds[N > 0 ? N : 1] = {};
    int32_t resultType;
    if constexpr (N <= 4) {
        for (int32_t i = 0; i < N; ++i) kinds[i] = ArgumentKind(Arg_GetInt32(args, 2 + i));
        resultType = Arg_GetInt32(args, 2 + N);
    } else {
        resultType = Arg_GetInt32(args, 2);
    }
    RValue_Release(&result);
    DefineExternal(result, Arg_GetString(args, 0), Arg_GetString(args, 1), 0, N, kinds, resultType);
}

template <int N>
void F_ExternalCallN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_Release(&result);
    External_Call(Arg_GetInt32(args, 0), N, args + 1, &result);
}

void F_ExternalCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an id nothing can be called; more arguments than any
    // definition takes can never match one.
    if (argc < 1 || argc - 1 > kExternalMaxArgs + 1) {
        RValue_Release(&result);
        result = RValue_Real(-1);
        return;
    }
    const int32_t id = Arg_GetInt32(args, 0);
    RValue_Release(&result);
    if (id < 0) {
        result = RValue_Real(-1);
        return;
    }
    RValue temporary = RValue_Real(0);
    External_Call(id, argc - 1, args + 1, &temporary);
    result = temporary;
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_Kind(&args[0]) == VALUE_STRING) DLL_Free(Arg_GetString(args, 0));
}

// --- debug output --------------------------------------------------------------

void ShowDebugMessage(const RValue* value)
{
    const char* text = "";
    char* made = nullptr;
    if (RValue_Kind(value) == VALUE_STRING) {
        if (value->pRefString != nullptr && value->pRefString->Text() != nullptr) text = value->pRefString->Text();
    } else {
        int capacity = 256;
        made = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), true));
        char* cursor = made;
        STRING_RValue(&cursor, &made, &capacity, value);
        if (made != nullptr) text = made;
    }
    // The console takes at most 1,023 bytes of a piece, so a long text goes
    // out in pieces and only the last ends the line.
    const size_t length = strlen(text);
    if (length > 1024) {
        const size_t pieces = (length - 1) / 1023;
        for (size_t i = 0; i < pieces; ++i) DebugConsole->Output("%.1023s", text + i * 1023);
        DebugConsole->Output("%s\n", text + pieces * 1023);
    } else {
        DebugConsole->Output("%s\n", text);
    }
    TagForDebugger(text);
    MemoryManager::Free(made);
}

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int, RValue* args) { ShowDebugMessage(&args[0]); }

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Arg_GetBool(args, 0))
        DebugOverlay_Flags |= 2u;
    else
        DebugOverlay_Flags &= ~2u;
}

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

void F_DebugEvent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    if (text == nullptr) return;
    EventLog_Printf("%s", text);
    if (StartsWith(text, "DumpMemory")) {
        const int64_t total = MemoryManager::TotalBytes();
        // The figure passes 2^31 in large games: printed whole, in 64 bits.
        DebugConsole->Output("Total memory used = %lld(0x%08llx) bytes\n", static_cast<long long>(total),
                             static_cast<unsigned long long>(total));
    } else if (StartsWith(text, "VMTraceOn")) {
        g_fTrace = true;
        // Resolved call sites skip the trace: each resolves again, and finds
        // it on.
        Script_CallSitesChanged();
    } else if (StartsWith(text, "VMTraceOff")) {
        g_fTrace = false;
    } else if (StartsWith(text, "VMBadRefsIgnore")) {
        g_VMBadRefsIgnore = true;
    } else if (StartsWith(text, "VMBadRefsCrash")) {
        g_VMBadRefsIgnore = false;
    }
    TagForDebugger(text);
}

// --- alarms ----------------------------------------------------------------------

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t value = Arg_GetInt32(args, 1);
    if (self != nullptr && index >= 0 && index < kAlarmCount) self->m_Alarms[index] = value;
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    RValue_Release(&result);
    result = RValue_Real(self != nullptr && index >= 0 && index < kAlarmCount ? self->m_Alarms[index] : -1);
}

// --- variables by name --------------------------------------------------------------

// A name's variable id for an object: a built-in id, else a user slot +
// 100000, else -1.
int32_t UserVariableId(ZVObjectBase* object, const char* name)
{
    const bool globalNames = object == g_pGlobal && (g_GameHeader.infoFlags & kInfoScriptObjects) == 0;
    const int32_t slot = globalNames ? Variable_FindGlobalSlot(name) : Variable_FindInstanceSlot(name);
    return slot >= 0 ? slot + kVariableSlotBase : -1;
}

// Steps 2 to 5 of the existence test on one object; instance built-ins count
// only on instances.
bool VariableSet(ZVObjectBase* object, const char* name, bool instanceBuiltins)
{
    const int32_t builtin = Variable_BuiltinFind(name);
    RValue read = RValue_Unset();
    if (builtin >= 0) {
        if (!instanceBuiltins && builtin < g_FirstGlobalBuiltin) return false;
        const BuiltinGetter getter = g_BuiltinVariables[builtin].getter;
        if (getter != nullptr) getter(object, kWholeValue, &read);
    } else {
        const int32_t id = UserVariableId(object, name);
        if (id < 0) return false;
        // An object without any variable slots has no value to read.
        if (!Variable_HasSlots(object)) return false;
        if (RValue* slot = Variable_Slot(object, id - kVariableSlotBase)) RValue_Copy(&read, slot);
    }
    const bool set = RValue_Kind(&read) != VALUE_UNSET;
    RValue_Release(&read);
    return set;
}

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const bool exists = name != nullptr && g_pGlobal != nullptr && VariableSet(g_pGlobal, name, false);
    RValue_Release(&result);
    result = RValue_Bool(exists);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    RValue_Release(&result);
    result = RValue_Undefined();
    if (name == nullptr || g_pGlobal == nullptr) return;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0) {
        if (builtin >= g_FirstGlobalBuiltin) Variable_GetValue_Direct(g_pGlobal, builtin, kWholeValue, &result);
        return;
    }
    const int32_t id = UserVariableId(g_pGlobal, name);
    if (id >= 0) Variable_Global_GetVar(id, kWholeValue, &result);
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr || g_pGlobal == nullptr) return;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0) {
        if (builtin >= g_FirstGlobalBuiltin) Variable_SetValue_Direct(g_pGlobal, builtin, kWholeValue, &args[1]);
        return;
    }
    const int32_t slot = Variable_FindOrAddSlot(g_pGlobal, name);
    if (slot >= 0) Variable_Global_SetVar(slot + kVariableSlotBase, kWholeValue, &args[1]);
}

// True when one instance that the target names, neither marked nor
// deactivated, passes the test. The target iterator also reaches the
// instances whose object or activation changed during this pass.
template <typename F>
bool AnyInstance(int32_t target, CInstance* self, CInstance* other, F test)
{
    CInstanceIterator it;
    for (it.Start(target, self, other); CInstance* i = it.Current(); it.Advance())
        if (!i->m_bMarked && !i->m_bDeactivated && test(i)) return true;
    return false;
}

void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = Arg_GetTarget(args, 0);
    const char* name = Arg_GetString(args, 1);
    const bool exists =
        name != nullptr && AnyInstance(target, self, other, [name](CInstance* i) { return VariableSet(i, name, true); });
    RValue_Release(&result);
    result = RValue_Bool(exists);
}

void F_VariableInstanceGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetTarget(args, 0);
    const char* name = Arg_GetString(args, 1);
    RValue_Release(&result);
    result = RValue_Unset();
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance != nullptr && name != nullptr) {
        const int32_t builtin = Variable_BuiltinFind(name);
        const int32_t variable = builtin >= 0 ? builtin : UserVariableId(instance, name);
        if (variable >= 0) Variable_GetValue_Direct(instance, variable, kWholeValue, &result);
    }
    if (RValue_Kind(&result) == VALUE_UNSET) result = RValue_Undefined();
}

void F_VariableInstanceSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetTarget(args, 0);
    const char* name = Arg_GetString(args, 1);
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance == nullptr || name == nullptr) return;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0) {
        Variable_SetValue_Direct(instance, builtin, kWholeValue, &args[2]);
        return;
    }
    const int32_t slot = Variable_FindOrAddSlot(instance, name);
    if (slot >= 0) Variable_SetValue_Direct(instance, slot + kVariableSlotBase, kWholeValue, &args[2]);
}

void F_VariableInstanceGetNames(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetTarget(args, 0);
    RValue_Release(&result);
    Array_Create(&result);
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance == nullptr || instance->m_slotMap == nullptr) return;
    const CSlotMap& map = *instance->m_slotMap;
    int32_t next = 0;
    for (int i = 0; i < map.Size(); ++i) {
        const auto& element = map.At(i);
        if (element.hash == 0 || element.value == nullptr || RValue_Kind(element.value) == VALUE_UNSET) continue;
        const char* name = nullptr;
        if (element.key >= 0) {
            name = Variable_GetName(nullptr, -1, element.key + kVariableSlotBase);
        } else {
            const int32_t builtin = element.key + kVariableSlotBase;
            name = builtin >= 0 && builtin < g_BuiltinVariableCount ? g_BuiltinVariables[builtin].name
                                                                   : "<unknown built-in variable>";
        }
        RValue text{};
        ZVCreateString(&text, name != nullptr ? name : "");
        Array_SetElement(&result, &text, next++);
        RValue_Release(&text);
    }
}

// --- game speed ----------------------------------------------------------------

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const double value = Arg_GetReal(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    if (value < 0) {
        Error_Show("game_set_speed() - game time can't run backwards", false);
        return;
    }
    if (value == 0) {
        Timing_SetSpeed(0);
    } else if (type == 0) {
        Timing_SetSpeed(value);
    } else if (type == 1) {
        Timing_SetSpeed(1000000.0 / value);
    }
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    const double speed = FrameClock.speed;
    RValue_Release(&result);
    if (speed <= 0)
        result = RValue_Real(0);
    else
        result = RValue_Real(type == 0 ? speed : 1000000.0 / speed);
}

struct DateEntry {
    const char* name;
    TRoutine routine;
    int32_t argumentCount;
};

// The current date-time has three names.
constexpr DateEntry kDateBuiltins[] = {
    {"date_current_datetime", F_date_current_datetime, 0},
    {"date_current_date", F_date_current_datetime, 0},
    {"date_current_time", F_date_current_datetime, 0},
    {"date_create_datetime", F_date_create_datetime, 6},
    {"date_create_date", F_date_create_date, 3},
    {"date_create_time", F_date_create_time, 3},
    {"date_valid_datetime", F_date_valid_datetime, 6},
    {"date_valid_date", F_date_valid_date, 3},
    {"date_valid_time", F_date_valid_time, 3},
    {"date_inc_year", F_date_inc_year, 2},
    {"date_inc_month", F_date_inc_month, 2},
    {"date_inc_week", F_date_inc_week, 2},
    {"date_inc_day", F_date_inc_day, 2},
    {"date_inc_hour", F_date_inc_hour, 2},
    {"date_inc_minute", F_date_inc_minute, 2},
    {"date_inc_second", F_date_inc_second, 2},
    {"date_get_year", F_date_get_year, 1},
    {"date_get_month", F_date_get_month, 1},
    {"date_get_week", F_date_get_week, 1},
    {"date_get_day", F_date_get_day, 1},
    {"date_get_hour", F_date_get_hour, 1},
    {"date_get_minute", F_date_get_minute, 1},
    {"date_get_second", F_date_get_second, 1},
    {"date_get_weekday", F_date_get_weekday, 1},
    {"date_get_day_of_year", F_date_get_day_of_year, 1},
    {"date_get_hour_of_year", F_date_get_hour_of_year, 1},
    {"date_get_minute_of_year", F_date_get_minute_of_year, 1},
    {"date_get_second_of_year", F_date_get_second_of_year, 1},
    {"date_year_span", F_date_year_span, 2},
    {"date_month_span", F_date_month_span, 2},
    {"date_week_span", F_date_week_span, 2},
    {"date_day_span", F_date_day_span, 2},
    {"date_hour_span", F_date_hour_span, 2},
    {"date_minute_span", F_date_minute_span, 2},
    {"date_second_span", F_date_second_span, 2},
    {"date_compare_datetime", F_date_compare_datetime, 2},
    {"date_compare_date", F_date_compare_date, 2},
    {"date_compare_time", F_date_compare_time, 2},
    {"date_date_of", F_date_date_of, 1},
    {"date_time_of", F_date_time_of, 1},
    {"date_datetime_string", F_date_datetime_string, 1},
    {"date_date_string", F_date_date_string, 1},
    {"date_time_string", F_date_time_string, 1},
    {"date_days_in_month", F_date_days_in_month, 1},
    {"date_days_in_year", F_date_days_in_year, 1},
    {"date_leap_year", F_date_leap_year, 1},
    {"date_is_today", F_date_is_today, 1},
    {"date_set_timezone", F_date_set_timezone, 1},
    {"date_get_timezone", F_date_get_timezone, 0},
};

} // namespace

extern "C" {

void ZVTESL_event_inherited(CInstance* self, CInstance* other)
{
    const CObject* object = Object_Lookup(Event_CurrentObject);
    if (object == nullptr) return;
    PerformGuarded(self, other, object->m_ParentIndex, Event_CurrentType, Event_CurrentSubtype);
}

void ZVTESL_event_user(CInstance* self, CInstance* other, int number)
{
    if (self == nullptr) return;
    if (GameStateCode != GAME_STATE_RUNNING && !InstanceOrRoomPersistent(self)) return;
    PerformEvent(self, other, self->m_ObjectIndex, kEventOther, number + kUserEventBase);
}

void ZVTESL_event_object(CInstance* self, CInstance* other, int object, int type, int number)
{
    PerformGuarded(self, other, object, type, number);
}

void ZVTESL_show_debug_message(const RValue& value) { ShowDebugMessage(&value); }

} // extern "C"

void Function_Misc_Init()
{
    Code_Function_Add("event_inherited", F_EventInherited, 0, false);
    Code_Function_Add("event_perform", F_EventPerform, 2, false);
    Code_Function_Add("event_user", F_EventUser, 1, false);
    Code_Function_Add("event_perform_object", F_EventPerformObject, 3, false);
    if (!Runner_ExternalFunctionsOff()) {
        Code_Function_Add("external_define", F_ExternalDefine, -1, true);
        Code_Function_Add("external_call", F_ExternalCall, -1, true);
        Code_Function_Add("external_free", F_ExternalFree, 1, true);
        Code_Function_Add("external_define0", F_ExternalDefineN<0>, 3, true);
        Code_Function_Add("external_call0", F_ExternalCallN<0>, 1, true);
        Code_Function_Add("external_define1", F_ExternalDefineN<1>, 4, true);
        Code_Function_Add("external_call1", F_ExternalCallN<1>, 2, true);
        Code_Function_Add("external_define2", F_ExternalDefineN<2>, 5, true);
        Code_Function_Add("external_call2", F_ExternalCallN<2>, 3, true);
        Code_Function_Add("external_define3", F_ExternalDefineN<3>, 6, true);
        Code_Function_Add("external_call3", F_ExternalCallN<3>, 4, true);
        Code_Function_Add("external_define4", F_ExternalDefineN<4>, 7, true);
        Code_Function_Add("external_call4", F_ExternalCallN<4>, 5, true);
        Code_Function_Add("external_define5", F_ExternalDefineN<5>, 3, true);
        Code_Function_Add("external_call5", F_ExternalCallN<5>, 6, true);
        Code_Function_Add("external_define6", F_ExternalDefineN<6>, 3, true);
        Code_Function_Add("external_call6", F_ExternalCallN<6>, 7, true);
        Code_Function_Add("external_define7", F_ExternalDefineN<7>, 3, true);
        Code_Function_Add("external_call7", F_ExternalCallN<7>, 8, true);
        Code_Function_Add("external_define8", F_ExternalDefineN<8>, 3, true);
        Code_Function_Add("external_call8", F_ExternalCallN<8>, 9, true);
    }
    Code_Function_Add("window_handle", Builtin_Nop, 0, false);
    Code_Function_Add("window_device", Builtin_Nop, 0, false);
    Code_Function_Add("show_debug_message", F_ShowDebugMessage, 1, false);
    Code_Function_Add("show_debug_overlay", F_ShowDebugOverlay, 1, false);
    Code_Function_Add("debug_event", F_DebugEvent, 1, false);
    Code_Function_Add("debug_get_callstack", F_DebugGetCallstack, 0, false);
    Code_Function_Add("set_program_priority", Builtin_Nop, 1, false);
    Code_Function_Add("set_application_title", Builtin_Nop, 1, false);
    Code_Function_Add("alarm_set", F_AlarmSet, 2, false);
    Code_Function_Add("alarm_get", F_AlarmGet, 1, false);
    Code_Function_Add("variable_global_exists", F_VariableGlobalExists, 1, false);
    Code_Function_Add("variable_global_get", F_VariableGlobalGet, 1, false);
    Code_Function_Add("variable_global_set", F_VariableGlobalSet, 2, false);
    Code_Function_Add("variable_instance_exists", F_VariableInstanceExists, 2, false);
    Code_Function_Add("variable_instance_get", F_VariableInstanceGet, 2, false);
    Code_Function_Add("variable_instance_set", F_VariableInstanceSet, 3, false);
    Code_Function_Add("variable_instance_get_names", F_VariableInstanceGetNames, 1, false);
    Code_Function_Add("clipboard_has_text", Builtin_Nop, 0, false);
    Code_Function_Add("clipboard_set_text", Builtin_Nop, 1, false);
    Code_Function_Add("clipboard_get_text", Builtin_Nop, 0, false);
    for (const DateEntry& date : kDateBuiltins) Code_Function_Add(date.name, date.routine, date.argumentCount, false);
    Code_Function_Add("game_set_speed", F_GameSetSpeed, 2, true);
    Code_Function_Add("game_get_speed", F_GameGetSpeed, 1, true);
}
