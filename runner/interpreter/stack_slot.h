#pragma once
// Value slots on the interpreter stack lie on 4-byte boundaries (the slots of
// other types are 4 or 8 bytes wide), so values there are moved as bytes.

#include <cstring>

#include "runner/foundation/rvalue.h"

inline RValue Slot_Load(const uint8_t* at)
{
    RValue v;
    memcpy(&v, at, sizeof v);
    return v;
}

inline void Slot_Store(uint8_t* at, const RValue& v)
{
    memcpy(at, &v, sizeof v);
}

// An array value whose owner is `from` gets `to` as its owner instead.
inline void Slot_MoveOwner(RValue* value, const void* from, void* to)
{
    if (RValue_Kind(value) == VALUE_ARRAY && value->pArray != nullptr &&
        static_cast<const void*>(value->pArray->m_owner) == from)
        value->pArray->m_owner = static_cast<RValue*>(to);
}

// Releases the value in the slot and leaves it undefined.
inline void Slot_Release(uint8_t* at)
{
    RValue v = Slot_Load(at);
    if (RValue_OwnsPayload(&v)) {
        Slot_MoveOwner(&v, at, &v);
        RValue_Release(&v);
    } else {
        RValue_SetUndefined(&v);
    }
    Slot_Store(at, v);
}

// Copies a value into a slot by the value copy rule: strings and arrays
// gain a reference; an array without an owner is owned by the slot).
inline void Slot_Copy(uint8_t* at, const RValue* src)
{
    const uint32_t kind = src->kind & KIND_MASK;
    if (kind < 32 && ((1u << kind) & kRValuePayloadKinds) != 0 && kind != VALUE_PTR) [[likely]] {
        // A value that owns nothing is its sixteen bytes, read and written
        // whole: a value put together field by field and then read whole
        // waits for its fields' stores (every script call's arguments).
        uint8_t bytes[sizeof(RValue)];
        memcpy(bytes, src, sizeof bytes);
        memcpy(at, bytes, sizeof bytes);
        return;
    }
    RValue v;
    RValue_Copy(&v, src);
    Slot_MoveOwner(&v, &v, at);
    Slot_Store(at, v);
}
