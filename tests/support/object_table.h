#pragma once
// Object definitions for tests that need objects at known indices: the table
// starts empty and objects take the indices 0, 1, 2 ... in the order added.

#include <cstdint>

#include "runner/objects/objects.h"

inline int32_t AddTestObject(const char* name, int32_t parentIndex = -1)
{
    const int32_t index = Object_Add();
    CObject* object = Object_Lookup(index);
    object->SetName(name);
    object->m_ParentIndex = parentIndex;
    Object_LinkParents();
    return index;
}
