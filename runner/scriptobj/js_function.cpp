#include "runner/scriptobj/js_function.h"

#include <cstdint>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/hash_map.h"
#include "runner/interpreter/context_stack.h"
#include "runner/interpreter/variable_names.h"

// interim: replaced by the function objects' calls (`JS_CallFunctionObject`).

namespace {

constexpr const char* kCppBuiltinName = "[[Call_Cpp_Builtin]]";

void SetLength(CScriptRef* function, int32_t length)
{
    function->AddInt("length", length, 0);
}

// The builtin whose table entry `entry` is, or -1.
int32_t BuiltinOfEntry(const void* entry)
{
    const auto at = reinterpret_cast<uintptr_t>(entry);
    const auto first = reinterpret_cast<uintptr_t>(Builtin_Table);
    if (Builtin_Table == nullptr || at < first) return -1;
    const uintptr_t offset = at - first;
    if (offset % sizeof(BuiltinEntry) != 0 || offset / sizeof(BuiltinEntry) >= static_cast<uintptr_t>(Builtin_Count))
        return -1;
    return static_cast<int32_t>(offset / sizeof(BuiltinEntry));
}

// A function reference to a script or an extension function holds the
// function's id where a routine's address would be; such an id is never
// called as a routine.
bool IsFunctionId(const void* entry)
{
    const auto id = reinterpret_cast<uintptr_t>(entry);
    return id >= static_cast<uintptr_t>(kScriptFunctionBase) && id < static_cast<uintptr_t>(kExtensionFunctionBase) * 2;
}

// Calls a function object's native half with the object as this: its native
// entry (a builtin's table entry or a routine), else the routine in its
// "[[Call_Cpp_Builtin]]" property. False when the half has nothing native
// to call.
bool CallNative(ZVObjectBase* function, ZVObjectBase* object, RValue* result, int argc, RValue* args, bool setter)
{
    auto* ref = static_cast<CScriptRef*>(function);
    if (ref->m_scriptCode != nullptr) {
        // interim: a script's half runs through the function objects' call
        // (`JS_CallFunctionObject`); until then it is not called.
        return false;
    }
    auto* self = reinterpret_cast<CInstance*>(object);
    if (void* entry = ref->m_nativeEntry; entry != nullptr) {
        if (IsFunctionId(entry)) return false;
        ContextStack_Push(object);
        if (const int32_t builtin = BuiltinOfEntry(entry); builtin >= 0)
            Builtin_Call(builtin, *result, self, self, argc, args);
        else
            reinterpret_cast<JS_BuiltinRoutine>(entry)(*result, self, self, argc, args);
        ContextStack_Pop();
        return true;
    }
    const int32_t slot = Variable_FindInstanceSlot(kCppBuiltinName);
    const RValue* cell = nullptr;
    if (slot >= 0 && ref->m_slotMap != nullptr) {
        if (RValue** found = ref->m_slotMap->Find(slot)) cell = *found;
    }
    if (cell == nullptr || RValue_Kind(cell) != VALUE_PTR || cell->ptr == nullptr) return false;
    ContextStack_Push(object);
    reinterpret_cast<JS_VariableRoutine>(cell->ptr)(object, 0, setter ? args : result);
    ContextStack_Pop();
    return true;
}

} // namespace

CScriptRef* JS_NewBuiltinFunction(JS_BuiltinRoutine routine, int32_t length)
{
    auto* function = new CScriptRef();
    function->m_prototype = g_ScriptObjectRuntime.functionPrototype;
    function->m_className = "Function";
    function->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    JS_InstallDefaultHooks(function);
    function->m_nativeEntry = reinterpret_cast<void*>(routine);
    // interim: the has-instance hook (`JS_DefaultHasInstance`) comes with the
    // function objects' calls.
    SetLength(function, length);
    return function;
}

CScriptRef* JS_NewCppBuiltinFunction(JS_VariableRoutine routine, int32_t length)
{
    auto* function = new CScriptRef();
    function->AddPtr(kCppBuiltinName, reinterpret_cast<void*>(routine), 0);
    // interim: the has-instance and construct hooks (`JS_DefaultHasInstance`,
    // `JS_DefaultConstruct`) come with the function objects' calls.
    SetLength(function, length);
    return function;
}

void JS_Accessor_CallGetter(ZVObjectBase* object, RValue* out, const RValue* accessor)
{
    if (!JS_IsAccessorValue(accessor)) return;
    ZVObjectBase* getter = JS_AccessorHalf(accessor, 0);
    if (getter == nullptr) {
        RValue_Release(out);
        return;
    }
    CallNative(getter, object, out, 0, nullptr, false);
}

void JS_Accessor_CallSetter(ZVObjectBase* object, RValue* value, const RValue* accessor)
{
    ZVObjectBase* setter = JS_AccessorHalf(accessor, 1);
    if (setter == nullptr) return;
    RValue scratch = RValue_Undefined();
    CallNative(setter, object, &scratch, 1, value, true);
    RValue_Release(&scratch);
}

int JS_Call(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args)
{
    if ((function->kind & KIND_MASK) != VALUE_OBJECT || function->pObj == nullptr ||
        function->pObj->m_kind != OBJECT_KIND_SCRIPTREF)
        return 1;
    auto* ref = static_cast<CScriptRef*>(function->pObj);
    if (ref->m_callHook != nullptr) ref->m_callHook(ref, self, out, argc, args);
    return 0;
}
