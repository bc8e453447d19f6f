#include "runner/core/instance_list.h"

#include "runner/core/instance.h"
#include "runner/foundation/memory_manager.h"

// interim: replaced by the instance lists and commands, the object
// definitions and the room.

CInstanceList g_RoomActiveList;
CInstancePtrList g_ObjectChangeList;
CInstancePtrList g_ActivationChangeList;

namespace {

CObject** g_objects = nullptr;
int32_t g_objectCount = 0;

} // namespace

void CInstanceList::InsertSorted(CInstance* instance)
{
    CInstance* after = m_pLast;
    while (after != nullptr && after->m_depth > instance->m_depth) after = after->m_pPrev;
    instance->m_pPrev = after;
    instance->m_pNext = after != nullptr ? after->m_pNext : m_pFirst;
    if (instance->m_pNext != nullptr) instance->m_pNext->m_pPrev = instance;
    else m_pLast = instance;
    if (after != nullptr) after->m_pNext = instance;
    else m_pFirst = instance;
    ++m_count;
}

void CInstanceList::Remove(CInstance* instance)
{
    bool member = false;
    for (CInstance* i = m_pFirst; i != nullptr && !member; i = i->m_pNext) member = i == instance;
    if (!member) return;
    if (instance->m_pPrev != nullptr) instance->m_pPrev->m_pNext = instance->m_pNext;
    else m_pFirst = instance->m_pNext;
    if (instance->m_pNext != nullptr) instance->m_pNext->m_pPrev = instance->m_pPrev;
    else m_pLast = instance->m_pPrev;
    instance->m_pNext = instance->m_pPrev = nullptr;
    --m_count;
}

void CInstancePtrList::Add(CInstance* instance)
{
    if (m_count == m_capacity) {
        const int32_t capacity = m_capacity == 0 ? 8 : m_capacity * 2;
        m_items = static_cast<CInstance**>(
            MemoryManager::ReAlloc(m_items, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
        m_capacity = capacity;
    }
    m_items[m_count++] = instance;
}

void CInstancePtrList::Remove(CInstance* instance)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] != instance) m_items[kept++] = m_items[i];
    m_count = kept;
}

void CInstancePtrList::Clear()
{
    MemoryManager::Free(m_items);
    m_items = nullptr;
    m_count = m_capacity = 0;
}

CObject* Object_Lookup(int32_t index)
{
    return index >= 0 && index < g_objectCount ? g_objects[index] : nullptr;
}

CObject* Object_Add(int32_t index, const char* name, int32_t parentIndex)
{
    if (index < 0) return nullptr;
    if (index >= g_objectCount) {
        g_objects = static_cast<CObject**>(
            MemoryManager::ReAlloc(g_objects, sizeof(CObject*) * static_cast<uint64_t>(index + 1)));
        g_objectCount = index + 1;
    }
    if (g_objects[index] == nullptr) g_objects[index] = new CObject();
    CObject* object = g_objects[index];
    object->m_pName = name;
    object->m_index = index;
    object->m_parentIndex = parentIndex;
    return object;
}

void Object_FreeAll()
{
    for (int32_t i = 0; i < g_objectCount; ++i) {
        if (g_objects[i] == nullptr) continue;
        g_objects[i]->m_instances.Clear();
        delete g_objects[i];
    }
    MemoryManager::Free(g_objects);
    g_objects = nullptr;
    g_objectCount = 0;
}

bool Object_IsDescendant(int32_t objectIndex, int32_t ancestorIndex)
{
    // Bounded walk: a damaged parent chain cannot loop forever.
    for (int32_t steps = 0; steps <= g_objectCount && objectIndex >= 0; ++steps) {
        if (objectIndex == ancestorIndex) return true;
        const CObject* object = Object_Lookup(objectIndex);
        if (object == nullptr) return false;
        objectIndex = object->m_parentIndex;
    }
    return false;
}
