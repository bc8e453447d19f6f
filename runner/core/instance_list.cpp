#include "runner/core/instance_list.h"

#include "runner/core/instance.h"
#include "runner/foundation/memory_manager.h"

// interim: replaced by the instance lists and commands and the room.

CInstanceList g_RoomActiveList;
CInstancePtrList g_ObjectChangeList;
CInstancePtrList g_ActivationChangeList;

void CInstanceList::InsertSorted(CInstance* instance)
{
    CInstance* after = m_pLast;
    while (after != nullptr && after->m_Depth > instance->m_Depth) after = after->m_pPrev;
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
