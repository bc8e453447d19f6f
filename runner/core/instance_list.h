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

// An object definition: its name, its parent and the instances of it and all
// its descendants.
struct CObject {
    const char* m_pName = "";
    int32_t m_index = -1;
    int32_t m_parentIndex = -1;
    CInstancePtrList m_instances;
};

// The object of an index, or null.
CObject* Object_Lookup(int32_t index);
// Adds (or replaces) the object of an index.
CObject* Object_Add(int32_t index, const char* name, int32_t parentIndex);
// Empties the object table.
void Object_FreeAll();
// True when the object is the ancestor or one of its descendants.
bool Object_IsDescendant(int32_t objectIndex, int32_t ancestorIndex);
