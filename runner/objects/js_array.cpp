#include "runner/objects/js_array.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/js_number_text.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_to_number.h"
#include "runner/objects/object_hooks.h"
#include "runner/objects/object_values.h"
#include "runner/objects/variable_names.h"

namespace {

constexpr int32_t kStoreSlot = kJSElementStoreSlot;

// A catchable RangeError or TypeError, raised by the interpreter's throwers.
void ThrowRangeError()
{
    if (g_ObjectHooks.throwRangeError != nullptr) g_ObjectHooks.throwRangeError("NoMessage");
}
void ThrowTypeError()
{
    if (g_ObjectHooks.throwTypeError != nullptr) g_ObjectHooks.throwTypeError("NoMessage");
}

bool IsLength(const char* name)
{
    return name != nullptr && name[0] == 'l' && std::strcmp(name, "length") == 0;
}

// Whether the name is that of the slot the element store is held in: no
// property a script can read, write, list or delete.
bool NamesStoreSlot(const char* name)
{
    return name != nullptr && Variable_FindInstanceSlot(name) == kStoreSlot;
}

RValue ObjectValue(ZVObjectBase* object, uint32_t flags)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}

void FillUnset(RValue* slots, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) slots[i] = RValue_Unset();
}

// Makes the store's slot array exactly `capacity` slots (at least one cell is
// kept); the new slots are unset. False when the memory is not there.
bool Reallocate(ZVObjectBase* store, uint32_t capacity)
{
    const uint64_t cells = capacity > 0 ? capacity : 1;
    auto* slots = static_cast<RValue*>(MemoryManager::ReAlloc(store->m_slots, sizeof(RValue) * cells, false));
    if (slots == nullptr) return false;
    store->m_slots = slots;
    const auto old = static_cast<uint32_t>(store->m_capacity);
    if (capacity > old) FillUnset(slots, old, capacity);
    store->m_capacity = static_cast<int32_t>(capacity);
    return true;
}

// The text of a key that is not an element index: strings as they are,
// numbers as the number text, the other primitives by their names.
const char* KeyText(const RValue* key, char* buffer, size_t size)
{
    switch (RValue_Kind(key)) {
    case VALUE_STRING:
        return key->pRefString != nullptr && key->pRefString->Text() != nullptr ? key->pRefString->Text() : "";
    case VALUE_REAL: JS_NumberToString(buffer, &key->val); return buffer;
    case VALUE_INT32: snprintf(buffer, size, "%d", key->v32); return buffer;
    case VALUE_INT64: snprintf(buffer, size, "%" PRId64, key->v64); return buffer;
    case VALUE_BOOL: return key->val != 0.0 ? "true" : "false";
    case VALUE_NULL: return "null";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT: return "[object Object]";
    default: return RValue_KindName(key);
    }
}

// A key that names an element: a number (or int32, int64) holding an integer
// from 0 to 2^31 - 1.
bool ElementKey(const RValue* key, uint64_t* index)
{
    double d;
    switch (RValue_Kind(key)) {
    case VALUE_REAL: d = key->val; break;
    case VALUE_INT32: d = key->v32; break;
    case VALUE_INT64: d = static_cast<double>(key->v64); break;
    default: return false;
    }
    if (!(d >= 0.0 && d <= 2147483647.0) || std::trunc(d) != d) return false;
    *index = static_cast<uint64_t>(d);
    return true;
}

} // namespace

const char kJSArrayClassName[] = "Array";

bool JS_IsArrayClassName(const char* name)
{
    return name[0] == 'A' && std::strcmp(name, kJSArrayClassName) == 0;
}

bool JS_HoldsElementStore(const ZVObjectBase* object)
{
    if (object == nullptr || object->m_className == nullptr) return false;
    return JS_IsArrayObject(object) || std::strcmp(object->m_className, "Arguments") == 0;
}

int64_t JS_IndexName(const char* name)
{
    if (name == nullptr || name[0] == 0) return -1;
    uint64_t value = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return -1;
        if (value <= UINT32_MAX) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return value <= UINT32_MAX ? static_cast<int64_t>(value) : INT64_MAX;
}

bool JS_NewArray(RValue* out, uint32_t n)
{
    if (n > kJSArrayMaxLength) {
        RValue_SetUndefined(out);
        ThrowRangeError();
        return false;
    }
    ScriptObjectRuntimeState& rt = g_ScriptObjectRuntime;
    JS_NewPlainObject(out);
    ZVObjectBase* array = out->pObj;
    ContextStack_Push(array);
    array->m_prototype = rt.arrayPrototype;
    array->m_className = kJSArrayClassName;
    array->m_getOwnProperty = JS_Array_GetOwnProperty;
    array->m_defineOwnProperty = JS_Array_DefineOwnProperty;
    array->m_deleteProperty = JS_DeleteProperty;

    // Slot 0 (where a function keeps its prototype object) stays free: an
    // Array has no object there that a script could read as its
    // "prototype" property.
    ZVObjectBase* store = ZVObjectBase::Allocate(static_cast<int>(n), VALUE_UNSET, true);
    // A recycled object may bring a longer slot array: the store's capacity
    // is what it was asked for, and nothing past the count is set.
    store->m_capacity = static_cast<int32_t>(n);
    store->m_prototype = nullptr;
    store->m_className = nullptr;
    FillUnset(store->m_slots, 0, n);
    *array->GetVarSlot(kStoreSlot) = ObjectValue(store, 0);

    if (rt.arrayLength != nullptr) {
        const RValue length = ObjectValue(rt.arrayLength, RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
        array->AddValue("length", &length, RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    }
    ContextStack_Pop();
    return true;
}

bool JS_ArrayStore_SetElement(ZVObjectBase* store, uint64_t index, const RValue* value)
{
    if (index >= kJSArrayMaxLength) {
        ThrowRangeError();
        return false;
    }
    // The value may live in the store itself, which growing moves.
    RValue copy;
    RValue_Copy(&copy, value);
    const auto i = static_cast<uint32_t>(index);
    const auto capacity = static_cast<uint32_t>(store->m_capacity);
    if (i >= capacity) {
        // Only growing allocates: the store is held while it does.
        ContextStack_Push(store);
        uint32_t grown = capacity * 3 / 2;
        if (i >= grown) grown = i + 1;
        if (grown > kJSArrayMaxLength) grown = kJSArrayMaxLength;
        const bool grew = Reallocate(store, grown);
        ContextStack_Pop();
        if (!grew) {
            RValue_Release(&copy);
            ThrowRangeError();
            return false;
        }
    }
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    if (i >= count) {
        for (uint32_t k = count; k < i; ++k)
            if (RValue_Kind(&store->m_slots[k]) == VALUE_UNSET) RValue_SetUndefined(&store->m_slots[k]);
        store->m_slotCount = static_cast<int32_t>(i + 1);
    }
    RValue* slot = &store->m_slots[i];
    RValue_Release(slot);
    *slot = copy;
    slot->flags = JS_ATTRIBUTES;
    return true;
}

bool JS_ArrayStore_SetLength(ZVObjectBase* store, uint32_t n)
{
    if (n > kJSArrayMaxLength) {
        ThrowRangeError();
        return false;
    }
    ContextStack_Push(store);
    const auto capacity = static_cast<uint32_t>(store->m_capacity);
    for (uint32_t k = n; k < capacity; ++k) {
        RValue_Release(&store->m_slots[k]);
        store->m_slots[k] = RValue_Unset();
    }
    if (n != capacity && !Reallocate(store, n)) {
        ContextStack_Pop();
        ThrowRangeError();
        return false;
    }
    for (uint32_t k = capacity; k < n; ++k) RValue_SetUndefined(&store->m_slots[k]);
    store->m_slotCount = static_cast<int32_t>(n);
    ContextStack_Pop();
    return true;
}

bool JS_GetPropertyByKey(const RValue* objectValue, const RValue* key, RValue* out)
{
    if (RValue_Kind(objectValue) != VALUE_OBJECT || objectValue->pObj == nullptr) return false;
    ZVObjectBase* object = objectValue->pObj;
    if (!JS_IsArrayObject(object)) {
        if (RValue_Kind(key) != VALUE_STRING) return false;
        RValue own;
        JS_GetOwnProperty(object, &own, key->pRefString != nullptr ? key->pRefString->Text() : "");
        if (RValue_Kind(&own) == VALUE_UNSET) return false;
        RValue_Release(out);
        RValue_Copy(out, &own);
        return true;
    }
    RValue_Release(out);
    ZVObjectBase* store = JS_Array_Store(object);
    if (store == nullptr || RValue_Kind(key) == VALUE_UNDEFINED) return true;
    int32_t index;
    if (RValue_Kind(key) == VALUE_REAL) {
        const double d = key->val;
        index = d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
    } else {
        index = Arg_GetInt32(const_cast<RValue*>(key), 0);
    }
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(store->m_slotCount)) return true;
    RValue_Copy(out, &store->m_slots[index]);
    return true;
}

namespace {

// Whether a write may store element `index`. An Array that takes new
// properties takes every element write (the undefined elements that growing
// the length or a store past the end leaves carry no attribute bits). One
// that takes none (frozen, sealed, preventExtensions) takes a write only to
// an element it holds that is writable: Object.freeze clears that bit. A
// refused write drops the value, as a write to a read-only property does.
bool ElementTakesWrite(const ZVObjectBase* array, const ZVObjectBase* store, uint64_t index)
{
    if ((array->m_flags & OBJECT_FLAG_EXTENSIBLE) != 0) return true;
    return index < static_cast<uint64_t>(store->m_slotCount) && RValue_Kind(&store->m_slots[index]) != VALUE_UNSET &&
           (store->m_slots[index].flags & RVALUE_ATTR_WRITABLE) != 0;
}

} // namespace

void JS_PutPropertyByKey(const RValue* objectValue, const RValue* key, const RValue* value)
{
    if (RValue_Kind(objectValue) != VALUE_OBJECT || objectValue->pObj == nullptr) return;
    ZVObjectBase* object = objectValue->pObj;
    uint64_t index = 0;
    if (JS_IsArrayObject(object) && ElementKey(key, &index)) {
        ZVObjectBase* store = JS_Array_Store(object);
        if (store != nullptr && ElementTakesWrite(object, store, index)) JS_ArrayStore_SetElement(store, index, value);
        return;
    }
    char buffer[kNumberTextCapacity];
    JS_Put(object, value, KeyText(key, buffer, sizeof buffer), false);
}

void JS_Array_GetOwnProperty(ZVObjectBase* array, RValue* out, const char* name)
{
    const int64_t index = JS_IndexName(name);
    ZVObjectBase* store = JS_Array_Store(array);
    if (index < 0) {
        if (IsLength(name) && store != nullptr) {
            // "length" is a data property (writable, neither enumerable nor
            // configurable) holding the count, whatever keeps it inside.
            *out = RValue_Real(static_cast<double>(static_cast<uint32_t>(store->m_slotCount)));
            out->flags = JS_Array_LengthWritable(array) ? RVALUE_ATTR_WRITABLE : 0;
            return;
        }
        JS_GetOwnProperty(array, out, name);
        // The element store is no property.
        if (store != nullptr && RValue_Kind(out) == VALUE_OBJECT && out->pObj == store) *out = RValue_Unset();
        return;
    }
    // A borrowed view of the element; a hole, and an index at or past the
    // length, is no property.
    *out = RValue_Unset();
    if (store != nullptr && index < store->m_slotCount) *out = store->m_slots[index];
}

int32_t JS_Array_DefineOwnProperty(ZVObjectBase* array, const char* name, RValue* descriptor, bool throwFlag)
{
    const int64_t index = JS_IndexName(name);
    if (index < 0) {
        if (IsLength(name)) {
            // A new length from a data descriptor's value (its attribute
            // bits do not change what "length" is); an accessor is refused.
            if (JS_IsAccessorValue(descriptor)) return throwFlag ? JS_DEFINE_REJECTED_THROW : JS_DEFINE_REJECTED;
            if (!JS_Array_LengthWritable(array)) return throwFlag ? JS_DEFINE_REJECTED_THROW : JS_DEFINE_REJECTED;
            RValue value = *descriptor;
            if (RValue_Kind(&value) == VALUE_UNSET) RValue_SetUndefined(&value);
            RValue ignored = RValue_Undefined();
            JS_Array_SetLength(ignored, reinterpret_cast<CInstance*>(array), nullptr, 1, &value);
            return JS_DEFINE_ACCEPTED;
        }
        if (NamesStoreSlot(name)) return throwFlag ? JS_DEFINE_REJECTED_THROW : JS_DEFINE_REJECTED;
        return JS_DefineOwnProperty(array, name, descriptor, throwFlag);
    }
    RValue value = *descriptor;
    if (RValue_Kind(&value) == VALUE_UNSET || JS_IsAccessorValue(&value)) RValue_SetUndefined(&value);
    ZVObjectBase* store = JS_Array_Store(array);
    // Defining an element is a write the element must take (a frozen
    // Array's elements and a non-extensible one's new elements refuse it).
    if (store != nullptr && !ElementTakesWrite(array, store, static_cast<uint64_t>(index)))
        return throwFlag ? JS_DEFINE_REJECTED_THROW : JS_DEFINE_REJECTED;
    if (store != nullptr) JS_ArrayStore_SetElement(store, static_cast<uint64_t>(index), &value);
    return JS_DEFINE_ACCEPTED;
}

int32_t JS_Array_Put(ZVObjectBase* array, const RValue* value, const char* name)
{
    const int64_t index = JS_IndexName(name);
    if (index < 0) {
        if (IsLength(name)) {
            RValue ignored = RValue_Undefined();
            JS_Array_SetLength(ignored, reinterpret_cast<CInstance*>(array), nullptr, 1, const_cast<RValue*>(value));
            return JS_DEFINE_ACCEPTED;
        }
        RValue descriptor = *value;
        return JS_CallDefineOwnProperty(array, name, &descriptor, false);
    }
    ZVObjectBase* store = JS_Array_Store(array);
    if (store != nullptr && !ElementTakesWrite(array, store, static_cast<uint64_t>(index))) return JS_DEFINE_REJECTED;
    if (store != nullptr) JS_ArrayStore_SetElement(store, static_cast<uint64_t>(index), value);
    return JS_DEFINE_ACCEPTED;
}

void JS_Array_GetLength(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* store = JS_Array_Store(reinterpret_cast<ZVObjectBase*>(self));
    RValue_Release(&result);
    result = RValue_Real(store != nullptr ? static_cast<double>(static_cast<uint32_t>(store->m_slotCount)) : 0.0);
}

namespace {

// The bits of the Array's own "length" cell; the bits it is made with when
// the cell is not there (a script deleted it).
uint32_t LengthBits(const ZVObjectBase* array)
{
    constexpr uint32_t kMadeWith = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
    if ((array->m_flags & OBJECT_FLAG_EXTENSIBLE) != 0) return kMadeWith;
    const RValue* cell = const_cast<ZVObjectBase*>(array)->FindVar("length");
    return cell != nullptr && RValue_Kind(cell) != VALUE_UNSET ? cell->flags : kMadeWith;
}

} // namespace

bool JS_Array_LengthWritable(const ZVObjectBase* array)
{
    return (LengthBits(array) & RVALUE_ATTR_WRITABLE) != 0;
}

bool JS_Array_ElementsFixed(const ZVObjectBase* array)
{
    return (LengthBits(array) & RVALUE_ATTR_CONFIGURABLE) == 0;
}

void JS_Array_SetLength(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    (void)result;
    if (argc < 1) return;
    ZVObjectBase* array = reinterpret_cast<ZVObjectBase*>(self);
    ZVObjectBase* store = JS_Array_Store(array);
    if (store == nullptr) return;
    // The value as ToNumber reads it; a length that is not a whole number
    // from 0 to 2^32 - 1 (undefined, a text that is no number, 1.5, -1)
    // raises a RangeError and leaves the Array as it was.
    RValue number = RValue_Real(std::numeric_limits<double>::quiet_NaN());
    const int32_t code = F_JS_ToNumber(&number, &args[0]);
    if (code == JS_RESULT_TYPE_ERROR) ThrowTypeError();
    if (code != JS_RESULT_OK) return;
    const double wanted = RValue_Kind(&number) == VALUE_REAL ? number.val : std::numeric_limits<double>::quiet_NaN();
    if (!(wanted >= 0.0 && wanted <= 4294967295.0) || std::trunc(wanted) != wanted) {
        ThrowRangeError();
        return;
    }
    auto n = static_cast<uint32_t>(wanted);
    // A refused write leaves the length as it is, as a write to a
    // read-only property does.
    if (!JS_Array_LengthWritable(array)) return;
    if (JS_Array_ElementsFixed(array)) {
        // A sealed Array's elements cannot be deleted: the length stops
        // after the last of them (holes go).
        for (auto k = static_cast<uint32_t>(store->m_slotCount); k > n; --k)
            if (RValue_Kind(&store->m_slots[k - 1]) != VALUE_UNSET) {
                n = k;
                break;
            }
    }
    JS_ArrayStore_SetLength(store, n);
}
