#include "runner/objects/js_object.h"
#include "runner/objects/own_cell.h"

#include <pcre.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/objects/object_values.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/js_arguments.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/object_hooks.h"

ScriptObjectRuntimeState g_ScriptObjectRuntime;

namespace {

constexpr uint32_t kEnumerable = RVALUE_ATTR_ENUMERABLE;
constexpr uint32_t kConfigurable = RVALUE_ATTR_CONFIGURABLE;
constexpr uint32_t kWritable = RVALUE_ATTR_WRITABLE;

// An element store is held in this slot of an Array or Arguments object.
constexpr int32_t kElementStoreSlot = 1;

// Script exceptions are the interpreter's: it is asked through the object
// model's hooks.
void ThrowTypeError(const char* message)
{
    if (g_ObjectHooks.throwTypeError != nullptr) g_ObjectHooks.throwTypeError(message);
}

bool ExceptionPending() { return g_ObjectHooks.exceptionPending != nullptr && g_ObjectHooks.exceptionPending(); }
// Slot ids of the instances' accessor table stay below this (the built-in
// variables' names come early in any game's name table).
constexpr int32_t kMaxInstanceAccessorSlot = 1 << 20;

inline bool IsObjectValue(const RValue* value)
{
    return RValue_Kind(value) == VALUE_OBJECT && value->pObj != nullptr;
}

// An own value of kind undefined counts as no property for define and for
// the put test.
inline bool AbsentForDefine(const RValue* value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind == VALUE_UNSET || kind == VALUE_UNDEFINED;
}

bool SameText(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The instance-name slot of a name, through a small cache of recent names:
// the protocol looks the same few names up again and again, and a hit
// costs a short hash and one compare instead of the name table's lookup.
int32_t InstanceSlot(const char* name)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    const int64_t names = Variable_NameTablesEpoch();
    if (r.nameCacheNames != names) {
        for (auto& e : r.nameCache) e = {};
        r.nameCacheNames = names;
    }
    uint32_t hash = 2166136261u;
    for (const char* p = name; *p != 0; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
    hash *= 0x9E3779B1u;
    // Two ways a set: names that share a set do not throw each other out.
    constexpr int32_t kSets = ScriptObjectRuntimeState::kNameCacheSize / 2;
    ScriptObjectRuntimeState::NameSlot* set = &r.nameCache[2 * static_cast<int32_t>((hash >> 16) % kSets)];
    for (int way = 0; way < 2; ++way)
        if (set[way].name != nullptr && SameText(set[way].name, name)) return set[way].slot;
    const int32_t slot = Variable_FindInstanceSlot(name);
    if (slot >= 0) {
        // The tables' own copy of the name lives as long as they do.
        const char* own = Variable_GetName(nullptr, -1, slot + 100000);
        if (SameText(own, name)) {
            set[1] = set[0];
            set[0] = {own, slot};
        }
    }
    return slot;
}

// The slot id of a name, never adding it: a name the table does not know is
// in no object. The global object of a game without the object system keeps
// its own names.
int32_t FindSlot(const ZVObjectBase* object, const char* name)
{
    if (name == nullptr) return -1;
    if (object == g_pGlobal && (g_GameHeader.infoFlags & kInfoScriptObjects) == 0) return Variable_FindGlobalSlot(name);
    return InstanceSlot(name);
}

// The object's own property of a slot id as a value to read: its cell, or
// for a game instance without a set cell there, the accessor of the built-in
// variable of that name.
const RValue* OwnProperty(ZVObjectBase* object, int32_t slot)
{
    const RValue* cell = Object_OwnCell(object, slot);
    if (object->m_kind == OBJECT_KIND_INSTANCE && (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET)) {
        if (const RValue* accessor = JS_InstanceAccessor(slot)) return accessor;
    }
    return cell;
}

// The code units of a String object (class "String": its "length" is
// neither writable nor configurable); 0 for every other object.
int32_t StringUnitCount(ZVObjectBase* object)
{
    if (object->m_className == nullptr || std::strcmp(object->m_className, "String") != 0) return 0;
    const RValue* length = object->FindVar("length");
    if (length == nullptr || RValue_Kind(length) != VALUE_REAL) return 0;
    return length->val > 0 && length->val < 2147483648.0 ? static_cast<int32_t>(length->val) : 0;
}

// The element store of an Array or Arguments object (a plain object with a
// slot array in its slot 1), or null.
ZVObjectBase* ElementStore(ZVObjectBase* object)
{
    const RValue* cell = Object_OwnCell(object, kElementStoreSlot);
    if (cell == nullptr || !IsObjectValue(cell)) return nullptr;
    ZVObjectBase* store = cell->pObj;
    return store->m_slots != nullptr && store->m_kind == OBJECT_KIND_PLAIN ? store : nullptr;
}

bool HasClass(const ZVObjectBase* object, const char* name)
{
    return object->m_className != nullptr && std::strcmp(object->m_className, name) == 0;
}

// A non-empty name of decimal digits only: its value (kept below 2^31; a
// larger one lies past any store), else -1.
int64_t IndexName(const char* name)
{
    if (name == nullptr || name[0] == 0) return -1;
    int64_t value = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return -1;
        if (value < (int64_t{1} << 31)) value = value * 10 + (*p - '0');
    }
    return value;
}

// Stores a descriptor's value into a cell with the given attribute bits;
// the cell's old content is released (after the new value is taken, so a
// value that lives in the cell's own array survives).
void StoreDescriptor(RValue* cell, const RValue* descriptor, uint32_t bits)
{
    RValue_Assign(cell, descriptor);
    cell->flags = bits;
}

RValue AccessorSlotValue(ZVObjectBase* function)
{
    RValue v;
    v.ptr = function;
    v.flags = 0;
    v.kind = VALUE_ACCESSOR;
    return v;
}

RValue ObjectValue(ZVObjectBase* object, uint32_t flags = 0)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}

// A descriptor field "get" or "set": true with the function object (null
// for undefined) when the value may be one; false when the descriptor
// cannot be made.
bool CallableField(const RValue* value, ZVObjectBase** function)
{
    *function = nullptr;
    switch (RValue_Kind(value)) {
    case VALUE_UNDEFINED: return true;
    case VALUE_OBJECT:
        if (value->pObj == nullptr || value->pObj->m_kind != OBJECT_KIND_SCRIPTREF) return false;
        *function = value->pObj;
        return true;
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET: return false;
    default:
        ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(value)));
        return false;
    }
}

int32_t Define(ZVObjectBase* object, const char* name, RValue* descriptor, int32_t reject)
{
    RValue current;
    JS_CallGetOwnProperty(object, &current, name);
    const uint32_t descBits = descriptor->flags & JS_ATTRIBUTES;

    if (AbsentForDefine(&current)) {
        if ((object->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) return reject;
        RValue* cell = ZVObjectBase::GetVarByName(object, name);
        if (cell == nullptr) return reject;
        StoreDescriptor(cell, descriptor, descBits);
        return JS_DEFINE_ACCEPTED;
    }
    if (RValue_Kind(descriptor) == VALUE_UNSET) return JS_DEFINE_ACCEPTED;

    const uint32_t curBits = current.flags & JS_ATTRIBUTES;
    if (JS_SameValue(&current, descriptor) && curBits == descBits) return JS_DEFINE_ACCEPTED;

    const bool configurable = (curBits & kConfigurable) != 0;
    if (!configurable) {
        if ((descBits & kConfigurable) != 0) return reject;
        // An absent "enumerable" and a false one are the same.
        if ((descBits & kEnumerable) != 0 && (curBits & kEnumerable) == 0) return reject;
    }

    uint32_t bits = descBits;
    const bool currentAccessor = JS_IsAccessorValue(&current);
    const bool descAccessor = JS_IsAccessorValue(descriptor);
    if (currentAccessor != descAccessor) {
        if (!configurable) return reject;
        bits = (descBits & kWritable) | (descBits & curBits & (kEnumerable | kConfigurable));
    } else if (currentAccessor) {
        // A fixed accessor keeps its functions; otherwise the new pair and
        // its bits replace the old ones whole.
        if (!configurable && (JS_AccessorHalf(&current, 0) != JS_AccessorHalf(descriptor, 0) ||
                              JS_AccessorHalf(&current, 1) != JS_AccessorHalf(descriptor, 1)))
            return reject;
    } else if (!configurable && (curBits & kWritable) == 0) {
        if ((descBits & kWritable) != 0) return reject;
        if (!JS_SameValue(&current, descriptor)) return reject;
    }

    const int32_t slot = FindSlot(object, name);
    if (slot < 0) {
        object->AddValue(name, descriptor, bits);
        return JS_DEFINE_ACCEPTED;
    }
    RValue* cell = object->VarRef(slot);
    if (cell == nullptr) return reject;
    StoreDescriptor(cell, descriptor, bits);
    return JS_DEFINE_ACCEPTED;
}

void DefineField(ZVObjectBase* object, const char* name, RValue value)
{
    value.flags = JS_ATTRIBUTES;
    JS_CallDefineOwnProperty(object, name, &value, false);
}

RValue HalfAsValue(const RValue* accessor, int half)
{
    ZVObjectBase* function = JS_AccessorHalf(accessor, half);
    return function != nullptr ? ObjectValue(function) : RValue_Undefined();
}

// The half of @@NewProperty@@: the payload of an object value; any other
// argument leaves the half empty (its payload is no object).
RValue HalfFromArgument(const RValue* argument)
{
    ZVObjectBase* object = IsObjectValue(argument) ? argument->pObj : nullptr;
    return AccessorSlotValue(object);
}

} // namespace

// --- hooks ------------------------------------------------------------------------

void JS_InstallDefaultHooks(ZVObjectBase* object)
{
    object->m_getOwnProperty = JS_GetOwnProperty;
    object->m_deleteProperty = JS_DeleteProperty;
    object->m_defineOwnProperty = JS_DefineOwnProperty;
}

void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name)
{
    *out = RValue_Unset();
    if (object->m_slotMap == nullptr && object->m_slots == nullptr && object->m_kind != OBJECT_KIND_INSTANCE) return;
    if (const RValue* cell = OwnProperty(object, FindSlot(object, name))) *out = *cell;
}

void JS_CallGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name)
{
    *out = RValue_Unset();
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        if (o->m_getOwnProperty != nullptr) {
            o->m_getOwnProperty(object, out, name);
            return;
        }
    }
}

int32_t JS_CallDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype)
        if (o->m_defineOwnProperty != nullptr) return o->m_defineOwnProperty(object, name, descriptor, throwFlag);
    return JS_DefineOwnProperty(object, name, descriptor, throwFlag);
}

void JS_CallDeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict)
{
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        if (o->m_deleteProperty != nullptr) {
            o->m_deleteProperty(object, out, name, strict);
            return;
        }
    }
    JS_DeleteProperty(object, out, name, strict);
}

int32_t JS_DefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    ContextStack_Push(object);
    const int32_t result = Define(object, name, descriptor, throwFlag ? JS_DEFINE_REJECTED_THROW : JS_DEFINE_REJECTED);
    ContextStack_Pop();
    return result;
}

void JS_DeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict)
{
    if (const int64_t index = IndexName(name); index >= 0 && (HasClass(object, "Array") || HasClass(object, "Arguments"))) {
        // An element becomes undefined in place: the store keeps its length.
        ZVObjectBase* store = ElementStore(object);
        const bool inside = store != nullptr && index < store->m_slotCount;
        // A sealed or frozen Array's elements are not configurable.
        if (inside && RValue_Kind(&store->m_slots[index]) != VALUE_UNSET && HasClass(object, "Array") &&
            JS_Array_ElementsFixed(object)) {
            if (strict) ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
            *out = RValue_Bool(false);
            return;
        }
        if (inside) RValue_Release(&store->m_slots[index]);
        *out = RValue_Bool(inside);
        return;
    }
    const int32_t slot = FindSlot(object, name);
    if (JS_HoldsElementStore(object)) {
        // The element store is no property: there is nothing to delete.
        if (slot == kJSElementStoreSlot) {
            *out = RValue_Bool(true);
            return;
        }
        // An Array's "length" is not configurable.
        if (HasClass(object, "Array") && std::strcmp(name, "length") == 0) {
            if (strict) ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
            *out = RValue_Bool(false);
            return;
        }
    }
    const RValue* property = OwnProperty(object, slot);
    if (property == nullptr || RValue_Kind(property) == VALUE_UNSET) {
        *out = RValue_Bool(true);
        return;
    }
    // (An instance's built-in accessors are never configurable: only a cell
    // of the object's own is let go below.)
    if ((property->flags & kConfigurable) == 0) {
        if (strict) ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        *out = RValue_Bool(false);
        return;
    }
    RValue* cell = Object_OwnCell(object, slot);
    RValue_Release(cell);
    *cell = RValue_Unset();
    *out = RValue_Bool(true);
}

// --- the protocol -------------------------------------------------------------------

uint32_t JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name)
{
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        JS_CallGetOwnProperty(o, out, name);
        if (RValue_Kind(out) != VALUE_UNSET) return RValue_Kind(out);
    }
    *out = RValue_Unset();
    return VALUE_UNSET;
}

bool JS_HasProperty(ZVObjectBase* object, const char* name)
{
    RValue found;
    JS_CallGetOwnProperty(object, &found, name);
    if (RValue_Kind(&found) != VALUE_UNSET) return true;
    return object->m_prototype != nullptr && JS_GetProperty(object->m_prototype, &found, name) != VALUE_UNSET;
}

void JS_Get(ZVObjectBase* object, RValue* out, const char* name)
{
    // The common read: a data property the object holds itself.
    if (object->m_getOwnProperty == JS_GetOwnProperty) {
        const RValue* own = OwnProperty(object, FindSlot(object, name));
        if (own != nullptr && RValue_Kind(own) != VALUE_UNSET && !JS_IsAccessorValue(own)) {
            RValue_Copy(out, own);
            return;
        }
    }
    RValue found;
    JS_GetProperty(object, &found, name);
    if (!JS_IsAccessorValue(&found)) {
        RValue_Copy(out, &found);
        return;
    }
    *out = RValue_Undefined();
    JS_Accessor_CallGetter(object, out, &found);
}

bool JS_CanPut(ZVObjectBase* object, const char* name)
{
    const bool extensible = (object->m_flags & OBJECT_FLAG_EXTENSIBLE) != 0;
    RValue own;
    JS_CallGetOwnProperty(object, &own, name);
    if (!AbsentForDefine(&own)) {
        if (JS_IsAccessorValue(&own)) return JS_AccessorHalf(&own, 1) != nullptr;
        return (own.flags & kWritable) != 0;
    }
    if (object->m_prototype == nullptr) return extensible;
    RValue inherited;
    JS_GetProperty(object, &inherited, name);
    // An inherited accessor is decided by the object alone; an inherited
    // data property by its writable bit alone.
    if (AbsentForDefine(&inherited) || JS_IsAccessorValue(&inherited)) return extensible;
    return (inherited.flags & kWritable) != 0;
}

bool JS_CanPutSlot(ZVObjectBase* object, int32_t slot, const char* name)
{
    // With the default hook the own property is the slot's cell itself.
    if (object->m_getOwnProperty == JS_GetOwnProperty && object != g_pGlobal) {
        const RValue* own = OwnProperty(object, slot);
        if (own != nullptr && !AbsentForDefine(own)) {
            if (JS_IsAccessorValue(own)) return JS_AccessorHalf(own, 1) != nullptr;
            return (own->flags & kWritable) != 0;
        }
    }
    return JS_CanPut(object, name);
}

int32_t JS_Put(ZVObjectBase* object, const RValue* value, const char* name, bool throwFlag)
{
    // The common write: an own writable data property of an object with the
    // default hooks takes the value and keeps its attributes, as the define
    // hook would make it.
    if (object->m_getOwnProperty == JS_GetOwnProperty && object->m_defineOwnProperty == JS_DefineOwnProperty) {
        RValue* cell = Object_OwnCell(object, FindSlot(object, name));
        if (cell != nullptr && !AbsentForDefine(cell) && !JS_IsAccessorValue(cell) && (cell->flags & kWritable) != 0) {
            // Nothing is allocated here (an existing slot, a copy that at most
            // counts a reference): the object needs no holding.
            StoreDescriptor(cell, value, cell->flags & JS_ATTRIBUTES);
            return JS_DEFINE_ACCEPTED;
        }
    }
    if (!JS_CanPut(object, name)) {
        if (throwFlag) ThrowTypeError("NoMessage");
        return JS_DEFINE_REJECTED;
    }
    RValue own;
    JS_CallGetOwnProperty(object, &own, name);
    RValue descriptor = *value;
    if (RValue_Kind(&own) == VALUE_UNSET || JS_IsAccessorValue(&own)) {
        RValue found;
        JS_GetProperty(object, &found, name);
        if (JS_IsAccessorValue(&found)) {
            JS_Accessor_CallSetter(object, &descriptor, &found);
            return ExceptionPending() ? JS_DEFINE_REJECTED_THROW : JS_DEFINE_ACCEPTED;
        }
        descriptor.flags = JS_ATTRIBUTES;
        return JS_CallDefineOwnProperty(object, name, &descriptor, throwFlag);
    }
    descriptor.flags = own.flags & JS_ATTRIBUTES;
    if (HasClass(object, "Array")) return JS_Array_Put(object, &descriptor, name);
    if (HasClass(object, "Arguments")) return JS_Arguments_Put(object, &descriptor, name);
    return JS_CallDefineOwnProperty(object, name, &descriptor, throwFlag);
}

int32_t JS_ToPropertyDescriptor(RValue* out, const RValue* value)
{
    if (!IsObjectValue(value)) return JS_RESULT_TYPE_ERROR;
    ZVObjectBase* object = value->pObj;
    *out = RValue_Undefined();
    bool data = false;
    RValue field;
    if (JS_HasProperty(object, "value")) {
        JS_GetProperty(object, &field, "value");
        *out = field;
        out->flags = 0;
        data = true;
    }
    const struct {
        const char* name;
        uint32_t bit;
    } flags[] = {{"enumerable", kEnumerable}, {"configurable", kConfigurable}, {"writable", kWritable}};
    for (const auto& f : flags) {
        if (!JS_HasProperty(object, f.name)) continue;
        JS_GetProperty(object, &field, f.name);
        if (JS_ToBoolean(&field)) out->flags |= f.bit;
        if (f.bit == kWritable) data = true;
    }
    ZVObjectBase* pair = nullptr;
    const char* halves[] = {"get", "set"};
    for (int half = 0; half < 2; ++half) {
        if (!JS_HasProperty(object, halves[half])) continue;
        JS_GetProperty(object, &field, halves[half]);
        ZVObjectBase* function = nullptr;
        if (!CallableField(&field, &function) || data) return JS_RESULT_TYPE_ERROR;
        if (pair == nullptr) {
            pair = JS_AllocAccessorPair();
            const uint32_t bits = out->flags;
            *out = ObjectValue(pair, bits);
        }
        pair->m_slots[half] = AccessorSlotValue(function);
    }
    return JS_RESULT_OK;
}

void JS_FromPropertyDescriptor(RValue* out, const RValue* property)
{
    const uint32_t kind = RValue_Kind(property);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        *out = RValue_Undefined();
        return;
    }
    // The property may live in a slot that the new object's making changes:
    // what it says is taken first.
    const RValue p = *property;
    JS_NewPlainObject(out);
    ZVObjectBase* object = out->pObj;
    ContextStack_Push(object);
    if (JS_IsAccessorValue(&p)) {
        DefineField(object, "get", HalfAsValue(&p, 0));
        DefineField(object, "set", HalfAsValue(&p, 1));
    } else {
        DefineField(object, "value", p);
        DefineField(object, "writable", RValue_Bool((p.flags & kWritable) != 0));
    }
    DefineField(object, "enumerable", RValue_Bool((p.flags & kEnumerable) != 0));
    DefineField(object, "configurable", RValue_Bool((p.flags & kConfigurable) != 0));
    ContextStack_Pop();
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t kind = RValue_Kind(a);
    if (kind != RValue_Kind(b) || kind > VALUE_NULL) return false;
    switch (kind) {
    case VALUE_REAL: return a->val == b->val;
    case VALUE_INT32: return a->v32 == b->v32;
    case VALUE_INT64: return a->v64 == b->v64;
    case VALUE_STRING: {
        const char* x = a->pRefString != nullptr ? a->pRefString->Text() : nullptr;
        const char* y = b->pRefString != nullptr ? b->pRefString->Text() : nullptr;
        return std::strcmp(x != nullptr ? x : "", y != nullptr ? y : "") == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_OBJECT: return a->pObj == b->pObj;
    default: return false;
    }
}

ZVObjectBase* JS_AccessorHalf(const RValue* accessor, int half)
{
    if (!JS_IsAccessorValue(accessor)) return nullptr;
    const ZVObjectBase* pair = accessor->pObj;
    if (pair->m_slots == nullptr || pair->m_slotCount <= half) return nullptr;
    const RValue& slot = pair->m_slots[half];
    if (RValue_Kind(&slot) != VALUE_ACCESSOR || slot.ptr == nullptr) return nullptr;
    auto* function = static_cast<ZVObjectBase*>(slot.ptr);
    return function->m_kind == OBJECT_KIND_SCRIPTREF ? function : nullptr;
}

// --- objects -------------------------------------------------------------------------

void JS_NewPlainObject(RValue* out)
{
    ZVSetInstance(out);
    out->flags = 0;
    ZVObjectBase* object = out->pObj;
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_prototype = g_ScriptObjectRuntime.objectPrototype;
    object->m_className = "Object";
    JS_InstallDefaultHooks(object);
}

ZVObjectBase* JS_AllocAccessorPair()
{
    ZVObjectBase* pair = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
    pair->m_kind = OBJECT_KIND_ACCESSOR;
    return pair;
}

ZVObjectBase* JS_NewNativeAccessor(JS_VariableRoutine getter, JS_VariableRoutine setter)
{
    ZVObjectBase* pair = JS_AllocAccessorPair();
    if (getter != nullptr) pair->m_slots[0] = AccessorSlotValue(JS_NewCppBuiltinFunction(getter, 0));
    if (setter != nullptr) pair->m_slots[1] = AccessorSlotValue(JS_NewCppBuiltinFunction(setter, 1));
    return pair;
}

ZVObjectBase* JS_NewBuiltinAccessor(JS_BuiltinRoutine getter, JS_BuiltinRoutine setter)
{
    ZVObjectBase* pair = JS_AllocAccessorPair();
    if (getter != nullptr) pair->m_slots[0] = AccessorSlotValue(JS_NewBuiltinFunction(getter, 0));
    if (setter != nullptr) pair->m_slots[1] = AccessorSlotValue(JS_NewBuiltinFunction(setter, 0));
    return pair;
}

namespace {

// The instances' accessor table for the current name tables: made on first
// use, again when the tables were made anew (another game's names).
void MakeInstanceAccessors()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    MemoryManager::Free(r.instanceAccessors);
    MemoryManager::Free(r.instanceAccessorOrder);
    r.instanceAccessors = nullptr;
    r.instanceAccessorOrder = nullptr;
    r.instanceAccessorSlots = 0;
    r.instanceAccessorCount = 0;
    const int32_t count = g_BuiltinVariableCount;
    if (count <= 0) return;
    // The names first: their slots size the table.
    std::vector<std::pair<int32_t, int32_t>> entries;  // (slot, built-in id)
    int32_t slots = 0;
    for (int32_t id = 0; id < count; ++id) {
        const BuiltinVariable& v = g_BuiltinVariables[id];
        if (v.name == nullptr || v.getter == nullptr || Variable_IsGlobalBuiltinName(v.name)) continue;
        const int32_t slot = Variable_FindOrAddSlot(nullptr, v.name);
        if (slot < 0 || slot >= kMaxInstanceAccessorSlot) continue;
        entries.emplace_back(slot, id);
        if (slot + 1 > slots) slots = slot + 1;
    }
    // Adding the names made the tables no newer: they are what the slots
    // belong to.
    r.instanceAccessorNames = Variable_NameTablesEpoch();
    if (entries.empty()) return;
    r.instanceAccessors =
        static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<uint64_t>(slots), true));
    for (int32_t i = 0; i < slots; ++i) r.instanceAccessors[i] = RValue_Unset();
    r.instanceAccessorOrder =
        static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * static_cast<uint64_t>(entries.size()), true));
    r.instanceAccessorSlots = slots;
    for (const auto& [slot, id] : entries) {
        if (RValue_Kind(&r.instanceAccessors[slot]) != VALUE_UNSET) continue;
        const BuiltinVariable& v = g_BuiltinVariables[id];
        r.instanceAccessors[slot] = ObjectValue(JS_NewNativeAccessor(v.getter, v.setter), kEnumerable);
        r.instanceAccessorOrder[r.instanceAccessorCount++] = slot;
    }
}

} // namespace

const RValue* JS_InstanceAccessor(int32_t slot)
{
    if ((g_GameHeader.infoFlags & kInfoScriptObjects) == 0) return nullptr;
    const ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    if (r.instanceAccessorNames != Variable_NameTablesEpoch()) MakeInstanceAccessors();
    if (slot < 0 || slot >= r.instanceAccessorSlots) return nullptr;
    const RValue* accessor = &r.instanceAccessors[slot];
    return RValue_Kind(accessor) != VALUE_UNSET ? accessor : nullptr;
}

// --- enumeration ---------------------------------------------------------------------

CPropertyIterator::CPropertyIterator(ZVObjectBase* object, uint32_t filter, bool walkPrototypes, bool includeInternal)
    : m_object(object), m_filter(filter), m_walkPrototypes(walkPrototypes), m_includeInternal(includeInternal)
{
    if (object == nullptr) m_mode = kExhausted;
}

CPropertyIterator::~CPropertyIterator() = default;

bool CPropertyIterator::Step(int32_t* id, RValue* value)
{
    if (m_mode == kNamedSlots) {
        CSlotMap* map = m_object->m_slotMap;
        int32_t index = -1;
        if (map != nullptr) {
            const int32_t size = map->Size();
            if (map->Table() == m_table && size == m_tableSize && map->Count() == m_tableCount) {
                // The table is as it was: the next entry lies after the last.
                for (index = m_tableIndex + 1; index < size && map->At(index).hash == 0; ++index) {}
            } else {
                // The table changed: the entry is the position-th one counted
                // from its start.
                int32_t seen = 0;
                for (index = 0; index < size; ++index) {
                    if (map->At(index).hash == 0) continue;
                    if (seen++ == m_position) break;
                }
            }
            if (index >= size) index = -1;
        }
        if (index < 0) {
            if (m_object->m_kind == OBJECT_KIND_INSTANCE && StepInstanceAccessors(id, value)) return true;
            // Element names follow the named ones.
            m_mode = kElements;
            m_position = 0;
            return false;
        }
        m_table = map->Table();
        m_tableSize = map->Size();
        m_tableCount = map->Count();
        m_tableIndex = index;
        ++m_position;
        *id = map->At(index).key;
        *value = *map->At(index).value;
        return true;
    }
    ZVObjectBase* store = ElementStore(m_object);
    if (store == nullptr) {
        // A String object's index properties live in no slot: its hook
        // answers them, enumerable only.
        if (m_position < StringUnitCount(m_object)) {
            *id = m_position++;
            *value = RValue{.v64 = 0, .flags = RVALUE_ATTR_ENUMERABLE, .kind = VALUE_UNDEFINED};
            return true;
        }
        m_mode = kExhausted;
        return false;
    }
    if (m_position >= store->m_slotCount) {
        m_mode = kExhausted;
        return false;
    }
    *id = m_position++;
    *value = store->m_slots[*id];
    return true;
}

bool CPropertyIterator::StepInstanceAccessors(int32_t* id, RValue* value)
{
    const ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    JS_InstanceAccessor(0);  // the table for the current names
    while (m_accessorIndex < r.instanceAccessorCount) {
        const int32_t slot = r.instanceAccessorOrder[m_accessorIndex++];
        // A set cell of the instance's own was named with its slots.
        const RValue* own = Object_OwnCell(m_object, slot);
        if (own != nullptr && RValue_Kind(own) != VALUE_UNSET) continue;
        *id = slot;
        *value = r.instanceAccessors[slot];
        return true;
    }
    return false;
}

bool CPropertyIterator::Shadowed(const char* name) const
{
    for (ZVObjectBase* o = m_start; o != nullptr && o != m_object; o = o->m_prototype) {
        RValue own;
        JS_CallGetOwnProperty(o, &own, name);
        if (RValue_Kind(&own) != VALUE_UNSET) return true;
    }
    return false;
}

namespace {

// Slot ids past this get a copy of their name each time.
constexpr int32_t kMaxSlotTextId = 1 << 20;

// The text of slot id's name (text, the tables' own) into out (released
// first), shared with every earlier enumeration of the name: a walk over the
// same names each frame makes no new strings.
void SlotText(int32_t id, const char* text, RValue* out)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    const int64_t names = Variable_NameTablesEpoch();
    if (r.slotTextsNames != names) {
        for (RValue& cell : r.slotTexts) RValue_Release(&cell);
        r.slotTexts.clear();
        r.slotTextsNames = names;
    }
    if (id < 0 || id > kMaxSlotTextId) {
        ZVCreateString(out, text);
        return;
    }
    if (static_cast<size_t>(id) >= r.slotTexts.size()) r.slotTexts.resize(static_cast<size_t>(id) + 1, RValue_Unset());
    RValue* cell = &r.slotTexts[static_cast<size_t>(id)];
    if (RValue_Kind(cell) != VALUE_STRING || cell->pRefString == nullptr || cell->pRefString->m_thing == nullptr ||
        !SameText(cell->pRefString->m_thing, text))
        ZVCreateString(cell, text);
    RValue_Release(out);
    RValue_Copy(out, cell);
    out->flags = 0;
}

// The shared text of slot id's name, when an earlier enumeration made it
// under the name tables in use (a slot keeps its name until they change);
// null otherwise.
const RValue* SharedSlotText(int32_t id)
{
    const ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    if (id < 0 || static_cast<size_t>(id) >= r.slotTexts.size() || r.slotTextsNames != Variable_NameTablesEpoch())
        return nullptr;
    const RValue* cell = &r.slotTexts[static_cast<size_t>(id)];
    return RValue_Kind(cell) == VALUE_STRING && cell->pRefString != nullptr && cell->pRefString->m_thing != nullptr
               ? cell
               : nullptr;
}

bool IsInternalName(const char* text)
{
    return text[0] == '[' && text[1] == '[' && text[2] != '\0';
}

// The text of an element's index as a string value that enumeration
// shares, made once; null past the indexes shared.
const RValue* IndexText(int32_t index)
{
    constexpr int32_t kMaxSharedIndex = 1 << 16;
    if (index < 0 || index >= kMaxSharedIndex) return nullptr;
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    if (static_cast<size_t>(index) >= r.indexTexts.size()) r.indexTexts.resize(static_cast<size_t>(index) + 1, RValue_Unset());
    RValue* cell = &r.indexTexts[static_cast<size_t>(index)];
    if (RValue_Kind(cell) != VALUE_STRING) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", index);
        ZVCreateString(cell, digits);
    }
    return cell;
}

} // namespace

bool CPropertyIterator::Next(RValue* name)
{
    for (;;) {
        if (m_mode == kExhausted) {
            // The prototypes follow one after another in this same walk, so
            // that a chain of any length takes no level of the stack each.
            if (!m_walkPrototypes || m_walkEnded || m_object == nullptr || m_object->m_prototype == nullptr) {
                m_walkEnded = true;
                return false;
            }
            if (m_start == nullptr) m_start = m_object;
            m_object = m_object->m_prototype;
            m_mode = kNamedSlots;
            m_position = 0;
            m_table = nullptr;
            m_tableSize = m_tableCount = 0;
            m_tableIndex = -1;
            m_accessorIndex = 0;
            continue;
        }
        const int32_t mode = m_mode;
        int32_t id = 0;
        RValue value;
        if (!Step(&id, &value)) continue;
        if (RValue_Kind(&value) == VALUE_UNSET) continue;
        // An Array's or Arguments object's element store is no property,
        // and neither are an Arguments object's slots past the arguments
        // passed (they carry no bits).
        if (mode == kNamedSlots && id == kJSElementStoreSlot && JS_HoldsElementStore(m_object)) continue;
        if (mode == kElements && value.flags == 0 && RValue_Kind(&value) == VALUE_UNDEFINED &&
            HasClass(m_object, "Arguments"))
            continue;
        if (m_filter != 0 && (value.flags & m_filter) == 0) continue;
        if (mode == kNamedSlots) {
            // A name enumerated before needs no look-up of its text.
            if (const RValue* shared = SharedSlotText(id)) {
                const char* text = shared->pRefString->m_thing;
                if (!m_includeInternal && IsInternalName(text)) continue;
                if (m_start != nullptr && Shadowed(text)) continue;
                RValue_Release(name);
                RValue_Copy(name, shared);
                name->flags = 0;
                return true;
            }
            const char* text = Variable_GetName(nullptr, -1, id + 100000);
            if (!m_includeInternal && IsInternalName(text)) continue;
            if (m_start != nullptr && Shadowed(text)) continue;
            SlotText(id, text, name);
            return true;
        }
        if (const RValue* text = IndexText(id)) {
            if (m_start != nullptr && Shadowed(text->pRefString->m_thing)) continue;
            RValue_Release(name);
            RValue_Copy(name, text);
            name->flags = 0;
            return true;
        }
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", id);
        if (m_start != nullptr && Shadowed(digits)) continue;
        ZVCreateString(name, digits);
        return true;
    }
}

// --- support builtins ---------------------------------------------------------------

void F_JS_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_NewPlainObject(&result);
    ZVObjectBase* object = result.pObj;
    ContextStack_Push(object);
    // Pairs of (name, value); a trailing name without a value is ignored.
    for (int i = 0; i + 1 < argc; i += 2) {
        const char* name = Arg_GetString(args, i);
        RValue* cell = name != nullptr ? ZVObjectBase::GetVarByName(object, name) : nullptr;
        if (cell == nullptr) continue;
        RValue_Assign(cell, &args[i + 1]);
        cell->flags = JS_ATTRIBUTES;
    }
    ContextStack_Pop();
}

void F_JS_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* pair = JS_AllocAccessorPair();
    const RValue undefined = RValue_Undefined();
    pair->m_slots[0] = HalfFromArgument(argc > 1 ? &args[1] : &undefined);
    pair->m_slots[1] = HalfFromArgument(argc > 0 ? &args[0] : &undefined);
    result = ObjectValue(pair);
}

// --- the runtime's record --------------------------------------------------------------

void ScriptObjectRuntimeState::Reset()
{
    ++siteEpoch;
    for (auto& e : nameCache) e = {};
    nameCacheNames = -1;
    for (RValue& text : slotTexts) RValue_Release(&text);
    slotTexts.clear();
    slotTextsNames = -1;
    for (RValue& text : indexTexts) RValue_Release(&text);
    indexTexts.clear();
    receiverText = nullptr;
    lastTextRoutine = nullptr;
    receiverNumber = 0.0;
    hasReceiverNumber = false;
    nullishThis = VALUE_UNDEFINED;
    callDepth = 0;
    if (regexpJitStack != nullptr) pcre_jit_stack_free(static_cast<pcre_jit_stack*>(regexpJitStack));
    regexpJitStack = nullptr;
    for (RValue& text : typeofTexts) RValue_Release(&text);
    for (RefString*& record : literalTexts) record = RefString_Release(record);
    literalTexts.clear();
    literalImage = nullptr;
    toStringSlot = -1;
    primitiveValueSlot = -1;
    stringSlotsNames = -1;
    primitiveValueNames = -1;
    objectPrototype = nullptr;
    functionPrototype = nullptr;
    numberPrototype = nullptr;
    datePrototype = nullptr;
    booleanPrototype = nullptr;
    lengthSlot = -1;
    calleeSlot = -1;
    for (ZVObjectBase*& prototype : errorPrototypes) prototype = nullptr;
    arrayPrototype = nullptr;
    objectConstructor = nullptr;
    arrayConstructor = nullptr;
    arrayLength = nullptr;
    stringPrototype = nullptr;
    regexpPrototype = nullptr;
    if (unitTexts != nullptr) {
        for (int32_t i = 0; i < 0x10000; ++i) RValue_Release(&unitTexts[i]);
        MemoryManager::Free(unitTexts);
        unitTexts = nullptr;
    }
    MemoryManager::Free(instanceAccessors);
    MemoryManager::Free(instanceAccessorOrder);
    instanceAccessors = nullptr;
    instanceAccessorOrder = nullptr;
    instanceAccessorSlots = 0;
    instanceAccessorCount = 0;
    instanceAccessorNames = -1;
}

void ScriptObjectRuntimeState::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (objectPrototype != nullptr) objectPrototype->Mark(bitmap, bitCount);
    if (functionPrototype != nullptr) functionPrototype->Mark(bitmap, bitCount);
    if (numberPrototype != nullptr) numberPrototype->Mark(bitmap, bitCount);
    if (datePrototype != nullptr) datePrototype->Mark(bitmap, bitCount);
    if (booleanPrototype != nullptr) booleanPrototype->Mark(bitmap, bitCount);
    for (ZVObjectBase* prototype : errorPrototypes)
        if (prototype != nullptr) prototype->Mark(bitmap, bitCount);
    for (ZVObjectBase* o : {arrayPrototype, static_cast<ZVObjectBase*>(objectConstructor),
                            static_cast<ZVObjectBase*>(arrayConstructor), arrayLength, stringPrototype,
                            regexpPrototype})
        if (o != nullptr) o->Mark(bitmap, bitCount);
    for (int32_t i = 0; i < instanceAccessorCount; ++i)
        instanceAccessors[instanceAccessorOrder[i]].pObj->Mark(bitmap, bitCount);
}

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
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    default:
        ZVError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(value)));
        return false;
    }
}
