#pragma once
// The lists that hold instances: the room's active list (ascending depth),
// an object's list of the instances of it and its descendants, and the
// runner-wide change lists that iterations over an object target also see.
//
// interim: replaced by the instance lists and commands, the object
// definitions and the room; only what variable access by target needs.

#include <cstdint>

class CInstance;

// A room list, doubly linked through the instances' next and previous fields.
struct CInstanceList {
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_count = 0;

    // Inserts by depth: after the instances of equal or lower depth.
    void InsertSorted(CInstance* instance);
    void Remove(CInstance* instance);
};

// The current room's active instance list.
extern CInstanceList g_RoomActiveList;

// A growable array of instance pointers.
struct CInstancePtrList {
    CInstance** m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;

    void Add(CInstance* instance);
    void Remove(CInstance* instance);
    void Clear();
};

// Instances whose object changed, and whose activation changed, this pass.
extern CInstancePtrList g_ObjectChangeList;
extern CInstancePtrList g_ActivationChangeList;
