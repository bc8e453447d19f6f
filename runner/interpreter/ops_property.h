#pragma once
// The common accesses to a property of an object value (scope -9): a plain
// script object's own data property read from, or written into, its slot
// map. Shared by the fast handlers and the loop's own kinds; anything else
// goes through the general push and pop.

#include <cstdint>
#include <cstring>

#include "runner/objects/object_base.h"
#include "runner/foundation/hash_map.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_object.h"
#include "runner/objects/own_cell.h"

// The scope of a property of an object value taken from the stack.
inline constexpr int32_t kOpsObjectValueScope = -9;

// The own cell of a plain script object's property (slot map only) for the
// object value stored at objectAt; null when the general path must decide.
[[gnu::always_inline]] inline RValue* Ops_PlainObjectCell(const uint8_t* objectAt, int32_t slot)
{
    const RValue object = Slot_Load(objectAt);
    if (slot < 0 || RValue_Kind(&object) != VALUE_OBJECT || object.pObj == nullptr) return nullptr;
    ZVObjectBase* o = object.pObj;
    if (o->m_slots != nullptr || o->m_slotMap == nullptr) return nullptr;
    RValue** found = o->m_slotMap->Find(slot);
    return found != nullptr ? *found : nullptr;
}

// The first cell that holds the slot on the way from an object (or the
// object value stored at objectAt) up its prototypes, as the general read's
// walk finds it (a method an Array or a function finds on its class's
// prototype). Null
// when the general read must decide: not an object, a game instance reached
// without the cell (its built-in variables are the general read's), a long
// chain, nothing found.
[[gnu::noinline]] inline const RValue* Ops_InheritedCellFrom(const ZVObjectBase* o, int32_t slot)
{
    constexpr int32_t kShortChain = 8;
    // The slot an Array keeps its element store in: the general read
    // decides (the store is no property).
    if (slot == kJSElementStoreSlot) return nullptr;
    for (int32_t steps = 0; o != nullptr && steps < kShortChain; ++steps, o = o->m_prototype) {
        const RValue* cell = Object_OwnCell(o, slot);
        if (cell != nullptr && RValue_Kind(cell) != VALUE_UNSET) return cell;
        if (o->m_kind == OBJECT_KIND_INSTANCE) return nullptr;
    }
    return nullptr;
}
inline const RValue* Ops_InheritedCell(const uint8_t* objectAt, int32_t slot)
{
    const RValue object = Slot_Load(objectAt);
    if (slot < 0 || RValue_Kind(&object) != VALUE_OBJECT) return nullptr;
    return Ops_InheritedCellFrom(object.pObj, slot);
}

// Reads the property at the stack top (scope -9 above the object value):
// the new stack top, or null when the general read must run.
[[gnu::always_inline]] inline uint8_t* Ops_ReadProperty(uint8_t* sp, int32_t slot)
{
    int32_t scope;
    memcpy(&scope, sp, 4);
    if (scope != kOpsObjectValueScope) return nullptr;
    const RValue object = Slot_Load(sp + 4);
    if (slot < 0 || slot == kJSElementStoreSlot || RValue_Kind(&object) != VALUE_OBJECT || object.pObj == nullptr)
        return nullptr;
    const ZVObjectBase* o = object.pObj;
    const RValue* cell;
    if (o->m_slots == nullptr && o->m_slotMap != nullptr) {
        // A plain script object's own cell (Ops_PlainObjectCell); when it
        // has none, the walk goes on at its prototype (a method an Array
        // finds on Array.prototype), never asking it twice.
        RValue** found = o->m_slotMap->Find(slot);
        if (found != nullptr) cell = *found;
        else if (o->m_kind == OBJECT_KIND_INSTANCE) return nullptr;
        else cell = Ops_InheritedCellFrom(o->m_prototype, slot);
    } else {
        cell = Ops_InheritedCellFrom(o, slot);
    }
    if (cell == nullptr || !Ops_Bitwise(cell->kind) || JS_IsAccessorValue(cell)) return nullptr;
    // The scope and the object go, the value takes the object's place.
    sp += 4;
    memcpy(sp, cell, sizeof(RValue));
    return sp;
}

// Writes the value below the object value (scope -9 on top) into a
// writable data property that an object with the default property hooks
// holds itself; it keeps its attributes, as the general write does. The
// new stack top, or null when the general write must run.
[[gnu::always_inline]] inline uint8_t* Ops_WriteProperty(uint8_t* sp, int32_t slot)
{
    int32_t scope;
    memcpy(&scope, sp, 4);
    if (scope != kOpsObjectValueScope) return nullptr;
    RValue* cell = Ops_PlainObjectCell(sp + 4, slot);
    if (cell == nullptr) return nullptr;
    const ZVObjectBase* object = Slot_Load(sp + 4).pObj;
    const uint32_t kind = RValue_Kind(cell);
    if (object->m_getOwnProperty != JS_GetOwnProperty || object == g_pGlobal ||
        (cell->flags & RVALUE_ATTR_WRITABLE) == 0 || kind == VALUE_UNSET || kind == VALUE_UNDEFINED ||
        RValue_OwnsPayload(cell) || JS_IsAccessorValue(cell))
        return nullptr;
    const uint8_t* valueAt = sp + 4 + sizeof(RValue);
    if (!Ops_Bitwise(Ops_KindAt(valueAt))) return nullptr;
    const uint32_t flags = cell->flags;
    memcpy(cell, valueAt, sizeof(RValue));
    cell->flags = flags;
    return sp + 4 + 2 * sizeof(RValue);
}
