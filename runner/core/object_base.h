#pragma once
// interim: replaced by the object model (ZVObjectBase with its slots, the
// object table and the collector's registration, and CInstance). Only what
// the interpreter's frames need: a locals object with value slots.

#include <cstdint>

#include "runner/foundation/rvalue.h"

class ZVObjectBase {
public:
    ZVObjectBase() = default;
    ZVObjectBase(const ZVObjectBase&) = delete;
    ZVObjectBase& operator=(const ZVObjectBase&) = delete;
    virtual ~ZVObjectBase();

    // Grows the slot array to n cells, new cells unset.
    void Allocate(int32_t n);
    // Releases the slots and deletes the object.
    void Free();

    RValue* m_yyvars = nullptr;
    int32_t m_capacity = 0;
    int32_t m_numSlots = 0;
    uint32_t m_defaultKind = VALUE_UNSET;
    const char* m_class = "";
    int32_t m_kind = 0;
};

// interim: replaced by the game instance of the object model.
class CInstance : public ZVObjectBase {};
