#pragma once
// Script Array objects: an Array keeps its elements in an element store, a
// second object held in the Array's variable slot 1 whose flat slot array is
// the element vector (slot i is element i, m_slotCount the length,
// m_capacity the slots allocated). A slot of kind unset below the count is a
// hole; slots from the count up to the capacity are always unset. "length"
// is an accessor property of every Array; keyed access (a[k]) goes straight
// to the store.
//
// Everything here runs on the runner thread and takes no lock. A store held
// across anything that may allocate is kept on the object context stack.

#include <cstdint>

#include "runner/objects/js_object.h"
#include "runner/objects/own_cell.h"

// The longest Array a script may make (and the index past the last one it
// may write): 2^26 elements, a slot array of 1 GiB. A longer length or a
// higher index raises RangeError "NoMessage" and writes nothing, so that a
// length near 2^32 never asks for an element vector that cannot exist.
constexpr uint32_t kJSArrayMaxLength = 1u << 26;

// The variable slot an Array or Arguments object holds its element store
// in. The store is no property: no read, write, listing or delete by a
// script reaches it, whatever name the game's table gives that slot.
constexpr int32_t kJSElementStoreSlot = 1;

// The class name every Array is made with: the test of an object's class
// (on every keyed read and write and every push) is then a pointer compare
// for them.
extern const char kJSArrayClassName[];
// True for an object of class "Array" (exactly that name).
bool JS_IsArrayClassName(const char* name);
inline bool JS_IsArrayObject(const ZVObjectBase* object)
{
    const char* const name = object != nullptr ? object->m_className : nullptr;
    return name == kJSArrayClassName || (name != nullptr && JS_IsArrayClassName(name));
}
inline bool JS_IsArrayValue(const RValue* value)
{
    return RValue_Kind(value) == VALUE_OBJECT && value->pObj != nullptr && JS_IsArrayObject(value->pObj);
}
// True for an object that holds an element store (an Array or an Arguments
// object): its slot kJSElementStoreSlot is hidden from scripts.
bool JS_HoldsElementStore(const ZVObjectBase* object);

// The element store in an object's slot 1: a plain object with a slot array
// whose count does not exceed its capacity; null for anything else (so a
// slot 1 that a script filled with something else is never used as one).
// Inline: every keyed read and write and every method asks for it.
inline ZVObjectBase* JS_Array_Store(const ZVObjectBase* object)
{
    if (object == nullptr) return nullptr;
    // Slot 1 sits in its home place of the slot map of an Array (its first
    // names): that look first, the full search only when it is elsewhere.
    const RValue* cell = nullptr;
    if (object->m_slots == nullptr && object->m_slotMap != nullptr) {
        if (RValue** home = object->m_slotMap->FindAtHome(1)) cell = *home;
    }
    if (cell == nullptr) cell = Object_OwnCell(object, 1);
    if (cell == nullptr || RValue_Kind(cell) != VALUE_OBJECT || cell->pObj == nullptr) return nullptr;
    ZVObjectBase* store = cell->pObj;
    if (store->m_slots == nullptr || store->m_kind != OBJECT_KIND_PLAIN || store->m_slotCount < 0 ||
        store->m_capacity < store->m_slotCount)
        return nullptr;
    return store;
}

// out (which owns nothing) becomes a new Array of length n, all holes. n
// above the maximum is refused with RangeError "NoMessage" (out undefined,
// false).
bool JS_NewArray(RValue* out, uint32_t n);
// Stores a copy of value at the index (attribute bits 7), growing the store
// by half its capacity (at least to the index) and filling the slots between
// the old count and the index with undefined. An index at or past the
// maximum raises RangeError "NoMessage" and answers false.
bool JS_ArrayStore_SetElement(ZVObjectBase* store, uint64_t index, const RValue* value);
// The commonest store, an append inside the capacity of a value that holds
// no reference: what JS_ArrayStore_SetElement does then, without a call.
inline bool JS_ArrayStore_Append(ZVObjectBase* store, const RValue* value)
{
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    if (count >= static_cast<uint32_t>(store->m_capacity) || RValue_OwnsPayload(value) ||
        RValue_OwnsPayload(&store->m_slots[count])) [[unlikely]]
        return JS_ArrayStore_SetElement(store, count, value);
    RValue* const slot = &store->m_slots[count];
    *slot = *value;
    slot->flags = JS_ATTRIBUTES;
    store->m_slotCount = static_cast<int32_t>(count + 1);
    return true;
}
// Resizes the store to exactly n slots (capacity n): slots from n on are
// released, slots from the old capacity on become undefined; the count
// becomes n. False (RangeError raised) above the maximum.
bool JS_ArrayStore_SetLength(ZVObjectBase* store, uint32_t n);

// object[key] for a read: false when the value is not an object or (for an
// object that is not an Array) has no such own property. Out (released
// first) receives a copy; a hole is copied as the unset value.
bool JS_GetPropertyByKey(const RValue* object, const RValue* key, RValue* out);
// object[key] := value: an Array with a number key holding an integer from 0
// to 2^31 - 1 stores the element; any other key or object writes an ordinary
// property under the key's text.
void JS_PutPropertyByKey(const RValue* object, const RValue* key, const RValue* value);

// The Array hooks and the write path of JS_Put for Arrays.
void JS_Array_GetOwnProperty(ZVObjectBase* array, RValue* out, const char* name);
int32_t JS_Array_DefineOwnProperty(ZVObjectBase* array, const char* name, RValue* descriptor, bool throwFlag);
int32_t JS_Array_Put(ZVObjectBase* array, const RValue* value, const char* name);

// What sealing and freezing left of an Array's "length", kept in the bits
// of its own "length" cell: seal clears the configurable bit (no element
// may then be deleted, so the length is never cut below one), freeze the
// writable bit too (the length no longer changes at all, by a write, push,
// pop or any other method). Both also make the Array take no new element.
// An Array that still takes new properties was neither sealed nor frozen.
bool JS_Array_LengthWritable(const ZVObjectBase* array);
bool JS_Array_ElementsFixed(const ZVObjectBase* array);

// The "length" accessor halves. The setter drops a write to a frozen
// Array's length and cuts a sealed one no further than its last element.
void JS_Array_GetLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_SetLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A property name of one or more ASCII decimal digits: its index (up to
// 2^32 - 1; larger values read as UINT64_MAX), else -1.
int64_t JS_IndexName(const char* name);
