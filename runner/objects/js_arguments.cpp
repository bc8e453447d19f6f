#include "runner/objects/js_arguments.h"

#include <algorithm>
#include <cmath>

#include "runner/foundation/rvalue.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/own_cell.h"

namespace {

RValue ObjectValue(ZVObjectBase* object, uint32_t flags)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}

constexpr uint32_t kReadOnlyHidden = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

// The slot id of a name, looked up once per game: an arguments object is made
// on every call of code that reads it, and hashing its names each time cost
// more than the rest of the object.
int32_t CachedSlot(int32_t& cache, ZVObjectBase* object, const char* name)
{
    if (cache < 0) cache = Variable_FindOrAddSlot(object, name);
    return cache;
}

// As AddValue on a new, extensible object: the slot of the name set to the
// value with the bits.
void AddOwn(ZVObjectBase* object, int32_t slot, const RValue* value, uint32_t flags)
{
    RValue* cell = slot >= 0 ? object->VarRef(slot) : nullptr;
    if (cell == nullptr) return;
    RValue_Assign(cell, value);
    cell->flags = flags;
}

// The declared length of a function, read along its prototype chain without
// calling a getter; 0 when it is no number. A function's own "length" (every
// script function has one) is read by its slot.
int32_t DeclaredLength(ZVObjectBase* function)
{
    if (function == nullptr) return 0;
    RValue length = RValue_Unset();
    const int32_t slot = CachedSlot(g_ScriptObjectRuntime.lengthSlot, function, "length");
    const RValue* own = Object_OwnCell(function, slot);
    if (own != nullptr && RValue_Kind(own) != VALUE_UNSET && RValue_Kind(own) != VALUE_ACCESSOR) length = *own;
    else JS_GetProperty(function, &length, "length");
    if (RValue_Kind(&length) != VALUE_REAL || !(length.val > 0)) return 0;
    // No function declares anywhere near this many parameters.
    return static_cast<int32_t>(std::min(length.val, 65535.0));
}

} // namespace

void JS_CreateArgumentsObject(RValue* out, ZVObjectBase* callee, int32_t argc, const RValue* args)
{
    if (argc < 0) argc = 0;
    JS_NewPlainObject(out);
    ZVObjectBase* object = out->pObj;
    ContextStack_Push(object);
    object->m_className = "Arguments";
    object->m_getOwnProperty = JS_Arguments_GetOwnProperty;
    const RValue length = RValue_Real(argc);
    AddOwn(object, CachedSlot(g_ScriptObjectRuntime.lengthSlot, object, "length"), &length, kReadOnlyHidden);

    const int32_t slots = std::max(argc, DeclaredLength(callee));
    ZVObjectBase* store = ZVObjectBase::Allocate(slots, VALUE_UNDEFINED, true);
    store->m_capacity = slots;
    store->m_prototype = nullptr;
    store->m_className = nullptr;
    for (int32_t i = 0; i < slots; ++i) store->m_slots[i] = RValue_Undefined();
    RValue* cell = object->GetVarSlot(1);
    RValue_Release(cell);
    *cell = ObjectValue(store, 0);
    for (int32_t i = argc - 1; i >= 0; --i) {
        RValue_Assign(&store->m_slots[i], &args[i]);
        store->m_slots[i].flags = JS_ATTRIBUTES;
    }
    // The object is new, extensible and has the default define hook, so the
    // definition of "callee" is a plain store of the value and its bits.
    const RValue calleeValue = ObjectValue(callee, kReadOnlyHidden);
    if (callee != nullptr)
        AddOwn(object, CachedSlot(g_ScriptObjectRuntime.calleeSlot, object, "callee"), &calleeValue,
               kReadOnlyHidden & JS_ATTRIBUTES);
    ContextStack_Pop();
}

void JS_Arguments_GetOwnProperty(ZVObjectBase* arguments, RValue* out, const char* name)
{
    const int64_t index = JS_IndexName(name);
    ZVObjectBase* store = index >= 0 ? JS_Array_Store(arguments) : nullptr;
    // The elements of the arguments passed (or written since) carry their
    // bits; the slots past them, up to the function's declared length,
    // carry none and are no property, though they read undefined.
    if (store != nullptr && index < store->m_slotCount && (store->m_slots[index].flags & RVALUE_ATTR_ENUMERABLE) != 0) {
        *out = store->m_slots[index];
        return;
    }
    JS_GetOwnProperty(arguments, out, name);
    // The element store is no property.
    if (RValue_Kind(out) == VALUE_OBJECT && out->pObj == JS_Array_Store(arguments)) *out = RValue_Unset();
}

int32_t JS_Arguments_Put(ZVObjectBase* arguments, const RValue* value, const char* name)
{
    const int64_t index = JS_IndexName(name);
    ZVObjectBase* store = index >= 0 ? JS_Array_Store(arguments) : nullptr;
    if (store != nullptr && index < store->m_slotCount) {
        RValue* element = &store->m_slots[index];
        RValue_Assign(element, value);
        element->flags = JS_ATTRIBUTES;
        return JS_DEFINE_ACCEPTED;
    }
    RValue descriptor = *value;
    return JS_CallDefineOwnProperty(arguments, name, &descriptor, false);
}
