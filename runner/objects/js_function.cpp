/*
 * Makes function objects and runs them. JS_Call and JS_CallFunctionObject settle the bound this,
 * lay out bound values, arguments and padding, then run the script or the native entry. Accessor
 * calls go through CallHalf instead, which uses no bound values or padding but can fall back on a
 * C++ routine property. Both paths count themselves in the shared callDepth, and reach script
 * code, extension functions and the unwinding state through g_FunctionCallHooks.
 */
#include "runner/objects/js_function.h"

#include <cstdint>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/object_hooks.h"
#include "runner/objects/variable_names.h"

FunctionCallHooks g_FunctionCallHooks;

namespace {

constexpr const char* kCppBuiltinName = "[[Call_Cpp_Builtin]]";
constexpr int32_t kElementStoreSlot = 1;

void SetLength(CScriptRef* function, int32_t length)
{
    function->AddInt("length", length, 0);
}

// The builtin whose table entry `entry` is, or -1.
int32_t BuiltinOfEntry(const void* entry)
{
    const auto at = reinterpret_cast<uintptr_t>(entry);
    const auto first = reinterpret_cast<uintptr_t>(Builtin_Table);
    // The unsigned subtraction below would wrap for an address before the table, so that case
    // leaves first. An address three whole entries past the start gives 3; one inside an entry or
    // past the end gives -1.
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
    // The range takes in script ids as well as extension ids; CallEntry leaves it to callExtension
    // to turn down those that are no extension's.
    return id >= static_cast<uintptr_t>(kScriptFunctionBase) && id < static_cast<uintptr_t>(kExtensionFunctionBase) * 2;
}

bool Unwinding() { return g_FunctionCallHooks.unwinding != nullptr && g_FunctionCallHooks.unwinding(); }

// Counts a call in for as long as it runs; a call past the bound raises the
// RangeError instead (Entered false), and nothing runs.
class CallDepth {
public:
    // With the bound at 1000, a depth of 999 still enters and makes it 1000; the next nested call
    // is refused.
    CallDepth() : m_entered(g_ScriptObjectRuntime.callDepth < kJSMaxCallDepth)
    {
        if (m_entered) {
            ++g_ScriptObjectRuntime.callDepth;
        } else if (g_ObjectHooks.throwRangeError != nullptr) {
            g_ObjectHooks.throwRangeError("Maximum call stack size exceeded");
        }
    }
    ~CallDepth()
    {
        // A refused call did not raise the counter, so lowering it here would let later calls nest
        // past the bound.
        if (m_entered) --g_ScriptObjectRuntime.callDepth;
    }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

// Runs a function object's native entry with `object` as this; false when it
// has none that can run.
bool CallEntry(CScriptRef* function, ZVObjectBase* object, RValue* out, int argc, RValue* args)
{
    void* entry = function->m_nativeEntry;
    if (entry == nullptr) return false;
    auto* self = reinterpret_cast<CInstance*>(object);
    // Ids must be sorted out first: further down, an address that is no table entry is cast to a
    // routine and jumped to.
    if (IsFunctionId(entry)) {
        if (g_FunctionCallHooks.callExtension == nullptr) return false;
        ContextStack_Push(object);
        const bool called = g_FunctionCallHooks.callExtension(entry, out, argc, args);
        ContextStack_Pop();
        return called;
    }
    ContextStack_Push(object);
    // A table entry is data, not code, so it goes by index through Builtin_Call. Both branches
    // pass the same object as self and other.
    if (const int32_t builtin = BuiltinOfEntry(entry); builtin >= 0)
        Builtin_Call(builtin, *out, self, self, argc, args);
    else
        reinterpret_cast<JS_BuiltinRoutine>(entry)(*out, self, self, argc, args);
    ContextStack_Pop();
    return true;
}

// The routine of a "[[Call_Cpp_Builtin]]" property, or null.
JS_VariableRoutine CppRoutine(CScriptRef* function)
{
    const int32_t slot = Variable_FindInstanceSlot(kCppBuiltinName);
    const RValue* cell = nullptr;
    if (slot >= 0 && function->m_slotMap != nullptr) {
        if (RValue** found = function->m_slotMap->Find(slot)) cell = *found;
    }
    // The kind is checked before the payload is taken as an address, since other kinds keep other
    // data there.
    if (cell == nullptr || RValue_Kind(cell) != VALUE_PTR || cell->ptr == nullptr) return nullptr;
    return reinterpret_cast<JS_VariableRoutine>(cell->ptr);
}

// An accessor half: script, native entry, or built-in-variable routine.
void CallHalf(ZVObjectBase* half, ZVObjectBase* object, RValue* out, int argc, RValue* args, bool setter)
{
    const CallDepth depth;
    if (!depth.Entered()) return;
    auto* function = static_cast<CScriptRef*>(half);
    if (function->m_scriptCode != nullptr) {
        if (g_FunctionCallHooks.runScript == nullptr) return;
        ContextStack_Push(object);
        // argc stands for both counts because this path adds no padding: 0 for a getter, 1 for a
        // setter.
        g_FunctionCallHooks.runScript(function, object, out, argc, args, argc);
        ContextStack_Pop();
        return;
    }
    if (CallEntry(function, object, out, argc, args)) return;
    if (JS_VariableRoutine routine = CppRoutine(function)) {
        ContextStack_Push(object);
        // One signature serves both directions: a setter's routine finds the value in the last
        // argument, a getter's leaves its result there.
        routine(object, 0, setter ? args : out);
        ContextStack_Pop();
    }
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
    function->m_hasInstanceHook = JS_DefaultHasInstance;
    SetLength(function, length);
    return function;
}

CScriptRef* JS_NewCppBuiltinFunction(JS_VariableRoutine routine, int32_t length)
{
    auto* function = new CScriptRef();
    // m_nativeEntry is not set, so CallHalf reaches the routine through CppRoutine; CallEntry
    // would call it with the wrong signature.
    function->AddPtr(kCppBuiltinName, reinterpret_cast<void*>(routine), 0);
    function->m_hasInstanceHook = JS_DefaultHasInstance;
    function->m_constructHook = JS_DefaultConstruct;
    SetLength(function, length);
    return function;
}

void JS_NewFunctionObject(RValue* out)
{
    auto* function = new CScriptRef();
    function->m_prototype = g_ScriptObjectRuntime.functionPrototype;
    function->m_className = "Function";
    function->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    JS_InstallDefaultHooks(function);
    out->pObj = function;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
}

ZVObjectBase* JS_BoundArguments(const CScriptRef* function)
{
    // Bound arguments count only together with a bound this of object kind.
    if (RValue_Kind(&function->m_boundThis) != VALUE_OBJECT) return nullptr;
    const RValue* bound = const_cast<CScriptRef*>(function)->FindVar("[[BoundArgs]]");
    if (bound == nullptr || RValue_Kind(bound) != VALUE_OBJECT || bound->pObj == nullptr) return nullptr;
    const RValue* cell = bound->pObj->VarRef(kElementStoreSlot);
    if (cell == nullptr || RValue_Kind(cell) != VALUE_OBJECT || cell->pObj == nullptr) return nullptr;
    ZVObjectBase* store = cell->pObj;
    return store->m_slots != nullptr ? store : nullptr;
}

int32_t JS_CallFunctionObject(ZVObjectBase* self, RValue* out, CScriptRef* function, int argc, RValue* args)
{
    const CallDepth depth;
    if (!depth.Entered()) return Unwinding() ? JS_RESULT_UNWINDING : JS_RESULT_OK;
    if (RValue_Kind(&function->m_boundThis) == VALUE_OBJECT && function->m_boundThis.pObj != nullptr)
        self = function->m_boundThis.pObj;
    // A bound function's own arguments come after its bound ones; a script
    // function's missing parameters read undefined. The values are copied
    // as they are (the caller keeps its references).
    const ZVObjectBase* bound = JS_BoundArguments(function);
    const int32_t boundCount = bound != nullptr ? bound->m_slotCount : 0;
    int32_t count = argc + boundCount;
    int32_t declared = 0;
    if (function->m_scriptCode != nullptr) {
        int32_t& slot = g_ScriptObjectRuntime.lengthSlot;
        if (slot < 0) slot = Variable_FindInstanceSlot("length");
        const RValue* length = nullptr;
        // An object with a slot map is searched there alone; the flat array serves when there is
        // no map.
        if (slot >= 0 && function->m_slotMap != nullptr) {
            if (RValue** found = function->m_slotMap->Find(slot)) length = *found;
        } else if (slot >= 0 && function->m_slots != nullptr && slot < function->m_slotCount) {
            length = &function->m_slots[slot];
        }
        // declared stays 0 unless the length exceeds the count, and NaN fails that test too. The
        // cap keeps the int32 conversion in range and the padding bounded: a length of 1e9 gives
        // 65536.
        if (length != nullptr && RValue_Kind(length) == VALUE_REAL && length->val > count)
            declared = length->val < 65536.0 ? static_cast<int32_t>(length->val) : 65536;
    }
    RValue* padded = nullptr;
    // With one bound value, one argument and a script length of 4, count is 2 and total 4: cell 0
    // takes the bound value, cell 1 the argument, cells 2 and 3 undefined. runScript then gets
    // argc 4 and passed 2.
    if (boundCount > 0 || declared > count) {
        const int32_t total = declared > count ? declared : count;
        padded = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(total), true));
        for (int32_t i = 0; i < boundCount; ++i) padded[i] = bound->m_slots[i];
        for (int32_t i = 0; i < argc; ++i) padded[boundCount + i] = args[i];
        for (int32_t i = count; i < total; ++i) padded[i] = RValue_Undefined();
        args = padded;
        count = total;
    }
    if (function->m_scriptCode != nullptr) {
        if (g_FunctionCallHooks.runScript != nullptr)
            g_FunctionCallHooks.runScript(function, self, out, count, args, argc + boundCount);
    } else {
        CallEntry(function, self, out, count, args);
    }
    // Only the array is freed. Its cells are uncounted copies, so releasing them would drop
    // references still owned by the caller and the bound store.
    MemoryManager::Free(padded);
    return Unwinding() ? JS_RESULT_UNWINDING : JS_RESULT_OK;
}

int JS_Call(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args)
{
    // The m_kind test guards the cast below, since a VALUE_OBJECT value can hold objects that are
    // no CScriptRef.
    if ((function->kind & KIND_MASK) != VALUE_OBJECT || function->pObj == nullptr ||
        function->pObj->m_kind != OBJECT_KIND_SCRIPTREF)
        return 1;
    return JS_CallFunctionObject(self, out, static_cast<CScriptRef*>(function->pObj), argc, args);
}

void JS_Accessor_CallGetter(ZVObjectBase* object, RValue* out, const RValue* accessor)
{
    // Without this test a plain value would look like an accessor with an empty getter, and out
    // would be released.
    if (!JS_IsAccessorValue(accessor)) return;
    ZVObjectBase* getter = JS_AccessorHalf(accessor, 0);
    if (getter == nullptr) {
        RValue_Release(out);
        return;
    }
    CallHalf(getter, object, out, 0, nullptr, false);
}

void JS_Accessor_CallSetter(ZVObjectBase* object, RValue* value, const RValue* accessor)
{
    // JS_AccessorHalf answers null for a value that is no accessor, so no separate test is needed
    // here.
    ZVObjectBase* setter = JS_AccessorHalf(accessor, 1);
    if (setter == nullptr) return;
    RValue scratch = RValue_Undefined();
    CallHalf(setter, object, &scratch, 1, value, true);
    RValue_Release(&scratch);
}

void JS_DefaultConstruct(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The function's own prototype property plays no part: JS_NewPlainObject gives the new object
    // the runtime's objectPrototype.
    RValue_Release(&result);
    JS_NewPlainObject(&result);
}

int32_t JS_DefaultHasInstance(CScriptRef* function, const RValue* value)
{
    if (RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return 0;
    // Slot 0 is read as the function's prototype property. Without an object there the answer is
    // 2, but a value that is no object has already answered 0.
    const RValue* prototype = function->VarRef(0);
    if (prototype == nullptr || RValue_Kind(prototype) != VALUE_OBJECT) return 2;
    // The walk begins at the value's prototype, so the value itself is not compared. If the
    // value's prototype is A and A's is B, a function with B in slot 0 answers 1 on the second
    // step.
    for (const ZVObjectBase* o = value->pObj->m_prototype; o != nullptr; o = o->m_prototype)
        if (o == prototype->pObj) return 1;
    return 0;
}
