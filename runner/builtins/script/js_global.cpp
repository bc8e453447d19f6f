/*
 * Sets up the global object of the script runtime and supplies the functions and scope builtins
 * that scripts reach through it. JS_GlobalObject_Init adds the constants and functions, then
 * builds the ql object from the builtin table, the global variables and a list of built-in
 * variables, and links it behind the global object for name lookup. It needs Object.prototype and
 * the filled tables to exist already, since it reads them once. The script-facing routines convert
 * their arguments first and store answers through SetResult; when a conversion reports unwinding,
 * parseInt and parseFloat return at once with result untouched.
 */
#include "runner/builtins/script/js_global.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/objects/js_conversions.h"
#include "runner/builtins/script/js_date.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"

namespace {

// Wraps the bare pointer; no reference is counted here.
RValue ObjectValue(ZVObjectBase* object)
{
    RValue v;
    v.pObj = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

RValue NullValue()
{
    RValue v;
    // Clears the whole 64-bit payload, so that a null carries no leftover bits.
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_NULL;
    return v;
}

// Moves value into result, so the caller must not release it afterwards. The old result is
// released first, so value must not depend on what result held.
void SetResult(RValue& result, const RValue& value)
{
    RValue_Release(&result);
    result = value;
}

// May return the caller's own undefined, so that variable has to live as long as the returned
// pointer is used.
const RValue* ArgOrUndefined(int argc, RValue* args, int i, RValue* undefined)
{
    *undefined = RValue_Undefined();
    return i < argc ? &args[i] : undefined;
}

// The built-in variables that the ql object shows, as accessors.
constexpr const char* kQlBuiltinVariables[] = {
    "application_surface", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument_count", "argument_relative", "async_load",
    "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
    "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
    "background_showcolour", "background_visible", "background_vspeed", "background_vtiled", "background_width",
    "background_x", "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width",
    "caption_health", "caption_lives", "caption_score", "current_day", "current_hour", "current_minute",
    "current_month", "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite",
    "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number",
    "event_object", "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name",
    "game_save_id", "quillmoor_version", "health", "iap_data", "instance_count", "instance_id", "keyboard_key",
    "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton",
    "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null",
    "program_directory", "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent",
    "room_speed", "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score",
    "temp_directory", "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle",
    "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object",
    "view_surface_id", "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview",
    "view_xport", "view_xview", "view_yport", "view_yview",
};

// Exact, case-sensitive match by linear search, which is run once for each built-in variable
// during set-up.
bool ShownOnQl(const char* name)
{
    for (const char* n : kQlBuiltinVariables)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// Extensible, the current Object.prototype, class "Object", default hooks.
void MakeObject(ZVObjectBase* object)
{
    // Adds the one flag and keeps the others, since this is also applied to the global object,
    // which is already in use.
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_prototype = g_ScriptObjectRuntime.objectPrototype;
    object->m_className = "Object";
    JS_InstallDefaultHooks(object);
}

// Runs before "ql" and "global" are put on the global object, so that the copying pass does not
// meet those new entries. Global variables are copied as values, while built-in variables become
// accessors.
void FillQl(ZVObjectBase* global, ZVObjectBase* ql)
{
    // Every builtin as a function object. Its entry is the builtin's table
    // entry, so that a call through ql goes through the table as a direct
    // call does (arguments padded to the registered count).
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        BuiltinEntry& entry = Builtin_Table[i];
        CScriptRef* function = JS_NewBuiltinFunction(entry.function, entry.argumentCount);
        // Keeps the address of the table entry, so the table must not move while these functions
        // exist.
        function->m_nativeEntry = &entry;
        ql->AddObject(entry.Name(), function, RVALUE_ATTR_ENUMERABLE);
    }
    // The global variables as they are now. The global object keeps its
    // variables in a slot array, numbered by the instance names.
    for (int32_t slot = 0; slot < global->m_slotCount && global->m_slots != nullptr; ++slot) {
        // Looked up afresh on every round, because the add at the end of the round can move the
        // slot array.
        const RValue* cell = &global->m_slots[slot];
        if (RValue_Kind(cell) == VALUE_UNSET) continue;
        // Instance names are numbered from 100000: slot 3 has the name 100003.
        const char* name = Variable_GetName(nullptr, -1, slot + 100000);
        if (name == nullptr || std::strcmp(name, "global") == 0) continue;
        // Internal properties, named in the style of "[[PrimitiveValue]]", are kept off ql.
        if (std::strlen(name) > 2 && name[0] == '[' && name[1] == '[') continue;
        // The copy is taken before the slot can move (the add may grow the
        // global object's slot array when the name is new to ql's table).
        RValue copy = RValue_Undefined();
        RValue_Assign(&copy, cell);
        ql->AddValue(name, &copy, RVALUE_ATTR_ENUMERABLE);
        RValue_Release(&copy);
    }
    for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
        const BuiltinVariable& v = g_BuiltinVariables[i];
        if (v.name == nullptr || !ShownOnQl(v.name)) continue;
        // An accessor calls the getter when it is read, so ql shows the present value, not the one
        // at set-up.
        ql->AddObject(v.name, JS_NewNativeAccessor(v.getter, v.setter), RVALUE_ATTR_ENUMERABLE);
    }
}

// The characters parseInt and parseFloat skip first.
const char* SkipBlanks(const char* p)
{
    while (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == ' ') ++p;
    return p;
}

// 99 is above the largest radix, 36, so any other character, the terminating zero included, fails
// the "less than radix" test and ends a number.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Takes blanks, one sign, an optional hex prefix and then digits, up to the first character that
// is no digit in the radix: "12px" gives 12. A radix of 0 means 16 after "0x" and 10 otherwise.
double ParseIntText(const char* text, int32_t radix)
{
    const char* p = SkipBlanks(text);
    int32_t sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // p[1] is read only when p[0] is '0', so the test cannot run past the end of the text.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix != 0) {
        if (radix < 2 || radix > 36) return JS_NaN();
        // Other explicit radixes leave the prefix in place: "0x1F" in radix 10 stops at the x and
        // gives 0.
        if (radix == 16 && hexPrefix) p += 2;
    } else if (hexPrefix) {
        radix = 16;
        p += 2;
    } else {
        radix = 10;
    }
    // At least one digit is required, and this comes after the prefix is skipped, so "0x" alone
    // gives NaN.
    if (DigitValue(*p) >= radix) return JS_NaN();
    // Wraps modulo 2^32, as the 32-bit integer it is kept in.
    uint32_t value = 0;
    for (; DigitValue(*p) < radix; ++p) value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(DigitValue(*p));
    // Negated as an unsigned number, where wrapping is well defined; "-2147483648" comes out right
    // this way. Large values wrap: "4294967295" gives -1 and "4294967297" gives 1.
    const uint32_t signedValue = sign < 0 ? 0u - value : value;
    return static_cast<double>(static_cast<int32_t>(signedValue));
}

// A fatal error with the text as it stands; the code after it never runs,
// in every host.
void Fatal(const char* text)
{
    // The text is passed as an argument, not as the format, so percent signs in it are printed as
    // they are.
    ZVError("%s", text);
    VM_StopRunningCode();
}

} // namespace

// --- the global object ---------------------------------------------------------------

void JS_GlobalObject_Init()
{
    ZVObjectBase* global = g_pGlobal;
    if (global == nullptr) return;
    // The global object, and later ql, stay on the context stack while their properties are being
    // made.
    ContextStack_Push(global);
    const RValue undefined = RValue_Undefined();
    const RValue nan = RValue_Real(JS_NaN());
    const RValue infinity = RValue_Real(std::numeric_limits<double>::infinity());
    global->AddValue("undefined", &undefined, 0);
    global->AddValue("NaN", &nan, 0);
    global->AddValue("Infinity", &infinity, 0);
    const struct {
        const char* name;
        JS_BuiltinRoutine routine;
    } functions[] = {
        {"isNaN", JS_Global_isNaN},
        {"isFinite", JS_Global_isFinite},
        {"parseInt", JS_Global_parseInt},
        {"parseFloat", JS_Global_parseFloat},
        {"decodeURI", JS_Unimplemented},
        {"decodeURIComponent", JS_Unimplemented},
        {"encodeURI", JS_Unimplemented},
        {"encodeURIComponent", JS_Unimplemented},
    };
    for (const auto& f : functions)
        global->AddObject(f.name, JS_NewBuiltinFunction(f.routine, 0), RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    // Reads the current Object.prototype, so the Object class must have been set up by now.
    MakeObject(global);

    RValue qlValue = RValue_Undefined();
    JS_NewPlainObject(&qlValue);
    ZVObjectBase* ql = qlValue.pObj;
    ContextStack_Push(ql);
    MakeObject(ql);
    // The constants and functions added above are on the global object by this point, so the
    // copying pass sees them too.
    FillQl(global, ql);
    global->AddObject("ql", ql, RVALUE_ATTR_ENUMERABLE);
    global->AddObject("global", global, RVALUE_ATTR_ENUMERABLE);
    // Free names are looked up on the global object, then on ql.
    global->m_scopeLink = ql;
    // Ends the lookup chain: a name found on neither object is not searched for further.
    ql->m_scopeLink = nullptr;
    // Two pops for the two pushes, ql first and then the global object.
    ContextStack_Pop();
    ContextStack_Pop();
}

// --- the global functions --------------------------------------------------------------

void JS_Global_isNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue undefined;
    RValue number = RValue_Real(0);
    // Without an argument undefined is converted, which ToNumber makes NaN, so isNaN() is true.
    F_JS_ToNumber(&number, ArgOrUndefined(argc, args, 0, &undefined));
    SetResult(result, RValue_Bool(std::isnan(number.val)));
}

void JS_Global_isFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue undefined;
    RValue number = RValue_Real(0);
    // An absent argument becomes NaN here as well, so isFinite() is false.
    F_JS_ToNumber(&number, ArgOrUndefined(argc, args, 0, &undefined));
    SetResult(result, RValue_Bool(std::isfinite(number.val)));
}

void JS_Global_parseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetResult(result, RValue_Real(JS_NaN()));
        return;
    }
    RValue text = RValue_Unset();
    const int32_t code = F_JS_ToString(&text, &args[0]);
    // An exception is already on its way up, so no TypeError is raised on top of it.
    if (code == JS_RESULT_UNWINDING) return;
    if (code != JS_RESULT_OK) {
        RValue_Release(&text);
        JS_ThrowTypeError("parseInt expects a string as the first argument");
        return;
    }
    int32_t radix = 0;
    if (argc > 1) {
        // Starts at 0, which lets ParseIntText choose the radix itself.
        RValue r = RValue_Real(0);
        const int32_t rc = F_JS_ToInt32(&r, &args[1]);
        if (rc == JS_RESULT_UNWINDING) {
            // text already holds a converted string here, so this early way out has to release it
            // too.
            RValue_Release(&text);
            return;
        }
        radix = static_cast<int32_t>(r.val);
    }
    const char* t = text.pRefString != nullptr && text.pRefString->Text() != nullptr ? text.pRefString->Text() : "";
    const double value = ParseIntText(t, radix);
    // t points into the string that text holds, so the release has to wait until the parse is
    // done.
    RValue_Release(&text);
    SetResult(result, RValue_Real(value));
}

void JS_Global_parseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetResult(result, RValue_Real(JS_NaN()));
        return;
    }
    RValue text = RValue_Unset();
    const int32_t code = F_JS_ToString(&text, &args[0]);
    if (code == JS_RESULT_UNWINDING) return;
    if (code != JS_RESULT_OK) {
        RValue_Release(&text);
        JS_ThrowTypeError("parseFloat expects a string as the first argument");
        return;
    }
    const char* t = text.pRefString != nullptr && text.pRefString->Text() != nullptr ? text.pRefString->Text() : "";
    const char* start = SkipBlanks(t);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be mistaken for one from this call.
    errno = 0;
    double value = std::strtod(start, &end);
    // NaN when no number was read or when it overflowed, as with "1e999". A text that spells out
    // Infinity sets no ERANGE and stays infinite, and a number too small for a double keeps the
    // tiny value strtod returned.
    if (end == start || (errno == ERANGE && std::isinf(value))) value = JS_NaN();
    RValue_Release(&text);
    SetResult(result, RValue_Real(value));
}

// --- the scope builtins -----------------------------------------------------------------

void F_JS_This(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // A missing self gives null, not undefined; the other and global scope builtins below do
    // likewise.
    SetResult(result, self != nullptr ? ObjectValue(reinterpret_cast<ZVObjectBase*>(self)) : NullValue());
}

void F_JS_Null(RValue& result, CInstance*, CInstance*, int, RValue*) { SetResult(result, NullValue()); }

void F_JS_Other(RValue& result, CInstance*, CInstance* other, int, RValue*)
{
    SetResult(result, other != nullptr ? ObjectValue(reinterpret_cast<ZVObjectBase*>(other)) : NullValue());
}

void F_JS_GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResult(result, g_pGlobal != nullptr ? ObjectValue(g_pGlobal) : NullValue());
}

// --- the test hooks ----------------------------------------------------------------------------

void F_JS_Print(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The argument count is not looked at, so at least one argument must be passed.
    const char* text = Arg_GetString(args, 0);
    DebugConsole->Output("%s\n", text != nullptr ? text : "");
}

void F_JS_Fail(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    // Ends the run even when no text could be read; the message is then blank.
    Fatal(text != nullptr ? text : "");
}

// --- the text builder --------------------------------------------------------------------------

CStrBuffer* JS_TextBuilder_AppendValue(CStrBuffer* builder, const RValue* value)
{
    int capacity = 256;
    char* scratch = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), true));
    char* cursor = scratch;
    // Takes the cursor, block and capacity by address, so it can put a larger block in place of
    // scratch. After the call only the updated pointers may be used.
    STRING_RValue(&cursor, &scratch, &capacity, value);
    const int32_t length = scratch != nullptr ? static_cast<int32_t>(cursor - scratch) : 0;
    // Reserves one byte more than the text for the terminating zero. That byte is not added to
    // m_length, so the next append starts on top of it.
    char* at = builder->Reserve(length + 1);
    if (length > 0) std::memcpy(at, scratch, static_cast<size_t>(length));
    at[length] = '\0';
    builder->m_length += length;
    // Frees the block scratch points to now, which need not be the one allocated above.
    MemoryManager::Free(scratch);
    return builder;
}
