// interim: replaced by the script object runtime's conversions, throwers and
// the function objects' call (see js_interim.h).
#include "runner/interpreter/js_interim.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/js_number_text.h"
#include "runner/foundation/ref_string.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace js_interim {

namespace {

void SetText(RValue* out, const char* text) { ZVCreateString(out, text); }

// Array and pointer kinds pass too; F_JS_ToString then answers 1 for them through its default
// case.
bool IsPrimitive(const RValue* value)
{
    return RValue_Kind(value) != VALUE_OBJECT;
}

// The script a script reference runs, by its index in the script table.
int32_t ScriptIndex(const CScriptRef* ref)
{
    // The entry field holds either a numeric id or a real address. An id between the two bases
    // gives the index directly (kScriptFunctionBase + 5 gives 5), but it only counts when the
    // script table has the same code at that index.
    const auto id = reinterpret_cast<intptr_t>(ref->m_nativeEntry);
    if (id >= kScriptFunctionBase && id < kExtensionFunctionBase) {
        const auto index = static_cast<int32_t>(id - kScriptFunctionBase);
        if (Script_Data(index) == ref->m_scriptCode) return index;
    }
    // Otherwise the script is found by its code pointer; null table entries are skipped, so a
    // reference without code never matches one of them.
    for (int32_t i = 0; i < Script_Count(); ++i)
        if (Script_Data(i) != nullptr && Script_Data(i) == ref->m_scriptCode) return i;
    return -1;
}

// A builtin's entry is the address of its record in Builtin_Table, so the index is the byte
// distance divided by the record size. An address before the table, past its last record or inside
// a record gives -1, which leaves it to be called as a plain routine.
int32_t BuiltinOfEntry(const void* entry)
{
    const auto at = reinterpret_cast<uintptr_t>(entry);
    const auto first = reinterpret_cast<uintptr_t>(Builtin_Table);
    // Checked before the subtraction, which is unsigned and would wrap for a lower address.
    if (Builtin_Table == nullptr || at < first) return -1;
    const uintptr_t offset = at - first;
    if (offset % sizeof(BuiltinEntry) != 0 || offset / sizeof(BuiltinEntry) >= static_cast<uintptr_t>(Builtin_Count))
        return -1;
    return static_cast<int32_t>(offset / sizeof(BuiltinEntry));
}

} // namespace

// Writes out only when it returns 0. An object takes at most one level of recursion, because only
// a non-object result is passed on.
int F_JS_ToString(RValue* out, const RValue* value)
{
    char buffer[kNumberTextCapacity];
    switch (RValue_Kind(value)) {
    case VALUE_STRING:
        SetText(out, value->pRefString != nullptr && value->pRefString->Text() != nullptr ? value->pRefString->Text()
                                                                                           : "");
        return 0;
    case VALUE_REAL: JS_NumberToString(buffer, &value->val); SetText(out, buffer); return 0;
    case VALUE_INT32: snprintf(buffer, sizeof buffer, "%d", value->v32); SetText(out, buffer); return 0;
    case VALUE_INT64: snprintf(buffer, sizeof buffer, "%" PRId64, value->v64); SetText(out, buffer); return 0;
    case VALUE_BOOL: SetText(out, value->val != 0.0 ? "true" : "false"); return 0;
    case VALUE_UNDEFINED: SetText(out, "undefined"); return 0;
    case VALUE_NULL: SetText(out, "null"); return 0;
    case VALUE_UNSET: SetText(out, "[[unknown]]"); return 0;
    case VALUE_OBJECT: {
        if (value->pObj == nullptr) return 1;
        // valueOf runs only when toString is not callable or answers an object; when neither gives
        // a primitive the result is 1.
        for (const char* method : {"toString", "valueOf"}) {
            RValue function = RValue_Unset();
            JS_Get(value->pObj, &function, method);
            if (!JS_IsCallable(&function)) {
                RValue_Release(&function);
                continue;
            }
            RValue result = RValue_Undefined();
            const int code = JS_CallFunctionObject(value->pObj, &result, &function, 0, nullptr);
            RValue_Release(&function);
            // With an exception pending the second method must not run, and out stays unwritten.
            if (code == 2) {
                RValue_Release(&result);
                return 2;
            }
            if (IsPrimitive(&result)) {
                const int text = F_JS_ToString(out, &result);
                RValue_Release(&result);
                return text;
            }
            RValue_Release(&result);
        }
        return 1;
    }
    default: return 1;
    }
}

int F_JS_ToObject(RValue* out, const RValue* value)
{
    const char* className = nullptr;
    switch (RValue_Kind(value)) {
    case VALUE_OBJECT:
        if (value->pObj == nullptr) return 1;
        RValue_Copy(out, value);
        return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: className = "Number"; break;
    case VALUE_STRING: className = "String"; break;
    case VALUE_BOOL: className = "Boolean"; break;
    default: return 1;
    }
    // The wrapper starts as a plain object and gets its class name and value afterwards; the
    // property name is the one JS_PrimitiveValueCell reads.
    JS_NewPlainObject(out);
    out->pObj->m_className = className;
    out->pObj->AddValue("[[PrimitiveValue]]", value, 0);
    return 0;
}

// NaN and both zeros are false, 0.5 is true. A string is judged by its first byte alone, so "0"
// and "false" are true. Objects are true whatever they wrap, and undefined, null, unset and the
// remaining kinds are false.
bool JS_ToBoolean(const RValue* value)
{
    switch (RValue_Kind(value)) {
    case VALUE_REAL: return !(value->val == 0.0 || std::isnan(value->val));
    case VALUE_INT32: return value->v32 != 0;
    case VALUE_INT64: return value->v64 != 0;
    case VALUE_STRING:
        return value->pRefString != nullptr && value->pRefString->Text() != nullptr && value->pRefString->Text()[0] != 0;
    case VALUE_OBJECT: return true;
    case VALUE_BOOL: return value->val != 0.0;
    default: return false;
    }
}

bool JS_IsCallable(const RValue* value)
{
    switch (RValue_Kind(value)) {
    case VALUE_OBJECT: return value->pObj != nullptr && value->pObj->m_kind == OBJECT_KIND_SCRIPTREF;
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET: return false;
    default: ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(value))); return false;
    }
}

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    const uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
    const auto numeric = [](uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; };
    const auto number = [](const RValue* v) {
        switch (RValue_Kind(v)) {
        case VALUE_INT32: return static_cast<double>(v->v32);
        case VALUE_INT64: return static_cast<double>(v->v64);
        default: return v->val;
        }
    };
    // Numbers compare across kinds as doubles with no tolerance: int32 1 equals real 1.0, and NaN
    // does not equal itself. This has to come before the kind test, which would reject a mixed
    // pair.
    if (numeric(kx) && numeric(ky)) return number(x) == number(y);
    // From here mixed kinds are unequal: true differs from 1, and null from undefined.
    if (kx != ky) return false;
    switch (kx) {
    case VALUE_STRING: {
        const char* a = x->pRefString != nullptr && x->pRefString->Text() != nullptr ? x->pRefString->Text() : "";
        const char* b = y->pRefString != nullptr && y->pRefString->Text() != nullptr ? y->pRefString->Text() : "";
        return std::strcmp(a, b) == 0;
    }
    case VALUE_BOOL: return (x->val != 0.0) == (y->val != 0.0);
    case VALUE_OBJECT:
    case VALUE_PTR: return x->ptr == y->ptr;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET: return true;
    default: return false;
    }
}

void JS_ThrowRangeError(const char* message)
{
    VMError(VM_CurrentFrame, "RangeError: %s", message);
}

// Script code is tried first, then a native routine or builtin, then the call hook. No branch
// returns early, so the two pushes are matched by the two pops at the end.
int JS_CallFunctionObject(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args)
{
    if (!JS_IsCallable(function)) return 1;
    auto* ref = static_cast<CScriptRef*>(function->pObj);
    if (self == nullptr) self = g_pGlobal;
    RValue_Release(out);
    ContextStack_Push(ref);
    ContextStack_Push(self);
    if (ref->m_scriptCode != nullptr) {
        const int32_t index = ScriptIndex(ref);
        if (index >= 0) {
            // The script releases the arguments it is handed: it gets copies.
            constexpr int kMax = 16;
            RValue copies[kMax];
            // Capped to the fixed array: 3 arguments give 3 copies, 20 give 16.
            const int count = argc < kMax ? argc : kMax;
            for (int i = 0; i < count; ++i) RValue_Copy(&copies[i], &args[i]);
            RValue result = RValue_Undefined();
            Script_Perform(index, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), count,
                           &result, copies);
            *out = result;
        }
    } else if (void* entry = ref->m_nativeEntry;
               entry != nullptr && reinterpret_cast<uintptr_t>(entry) >= static_cast<uintptr_t>(kExtensionFunctionBase) * 2) {
        // (A smaller entry is a script's or an extension function's id, never
        // a routine.)
        *out = RValue_Undefined();
        auto* instance = reinterpret_cast<CInstance*>(self);
        // A builtin's entry points at a table record, not at code, so it must go through
        // Builtin_Call; any other address is called directly.
        if (const int32_t builtin = BuiltinOfEntry(entry); builtin >= 0)
            Builtin_Call(builtin, *out, instance, instance, argc, args);
        else
            reinterpret_cast<JS_BuiltinRoutine>(entry)(*out, instance, instance, argc, args);
    } else if (ref->m_callHook != nullptr) {
        ref->m_callHook(ref, self, out, argc, args);
    }
    ContextStack_Pop();
    ContextStack_Pop();
    // The pending flag is the only sign of a throw, whichever branch ran.
    return g_ScriptException.pending ? 2 : 0;
}

} // namespace js_interim
