#pragma once
// An object's own cell of a slot id, read without making it: the reads that
// must not leave an empty cell behind (a property looked up, not written).

#include <cstdint>

#include "runner/foundation/hash_map.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/object_base.h"

// The slot array's cell when the object has a slot array, else the slot
// map's; null when the object has no cell there (an unset cell is returned
// as it is).
inline RValue* Object_OwnCell(const ZVObjectBase* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->m_slots != nullptr) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    if (object->m_slotMap == nullptr) return nullptr;
    RValue** cell = object->m_slotMap->Find(slot);
    return cell != nullptr ? *cell : nullptr;
}
