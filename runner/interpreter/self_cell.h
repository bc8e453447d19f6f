#pragma once
// The cell of a variable slot as the typed fast paths read and write it:
// the slot array's cell, or the cell an object's slot map already holds. A
// game instance keeps its variables in its slot map, so this is the lookup
// behind every read and write of one of its variables in a Step event: the
// common case (the key in its home slot) is answered inline, everything else
// out of line.

#include <cstdint>

#include "runner/objects/object_base.h"
#include "runner/foundation/hash_map.h"

// The cell of a slot the inline probe missed: the slot map's cell wherever it
// sits, else the object's own lookup, which makes the cell.
RValue* SelfCell_FindSlow(ZVObjectBase* object, int32_t slot);

// The cell of a slot as the general variable access finds it; null when the
// object has no slots or the slot lies outside its slot array.
// `hash` is the slot's key hash in the slot map (SelfCell_Hash), which a
// prepared record keeps beside the slot.
inline RValue* SelfCell_Find(ZVObjectBase* object, int32_t slot, int32_t hash)
{
    if (object == nullptr || object->m_slotCount <= 0 || slot < 0) return nullptr;
    if (object->m_slots != nullptr) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    if (CSlotMap* map = object->m_slotMap; map != nullptr)
        if (RValue** found = map->FindAtHome(slot, hash); found != nullptr) return *found;
    return SelfCell_FindSlow(object, slot);
}

inline int32_t SelfCell_Hash(int32_t slot) { return CSlotMap::StoredHash(slot); }

inline RValue* SelfCell_Find(ZVObjectBase* object, int32_t slot)
{
    return SelfCell_Find(object, slot, SelfCell_Hash(slot));
}
