/*
 * Keeps instances in depth-sorted or appended room lists and in plain pointer arrays, and walks
 * the instances that a target number names. A room list is threaded through the instances
 * themselves, so an instance is in one such list at a time and m_pRoomList says which. Linking
 * also gives each instance an m_ListOrder key that rises along the list. An iterator is used as
 * Start, then Current and Advance in turn until Current returns null.
 */
#include "runner/core/instance_list.h"

#include <cstdint>

#include "runner/core/instance.h"
#include "runner/foundation/memory_manager.h"

CInstanceList g_RoomActiveList;
CInstanceList g_RoomDeactiveList;
CInstancePtrList g_ObjectChangeList;
CInstancePtrList g_ActivationChangeList;
CInstancePtrList g_DepthSortList;

void CInstanceList::InsertSorted(CInstance* instance)
{
    // An instance already linked elsewhere leaves that list first, so that no
    // list is ever left pointing at it.
    if (instance->m_pRoomList != nullptr) instance->m_pRoomList->Remove(instance);
    ++m_count;
    // Searches from the tail and stops at an equal depth, so equals keep their insertion order:
    // adding 10 to 0, 10, 20 passes 20 and lands after the existing 10. The neighbours are
    // compared by m_SortedDepth, the depth they were placed at, because m_Depth can change while
    // an instance stays linked.
    CInstance* after = m_pLast;
    while (after != nullptr && instance->m_Depth < after->m_SortedDepth) after = after->m_pPrev;
    instance->m_pPrev = after;
    // A null after means the new head, which goes before the old first instance, if there is one.
    instance->m_pNext = after != nullptr ? after->m_pNext : m_pFirst;
    if (instance->m_pNext != nullptr) instance->m_pNext->m_pPrev = instance;
    else m_pLast = instance;
    if (after != nullptr) after->m_pNext = instance;
    else m_pFirst = instance;
    instance->m_SortedDepth = instance->m_Depth;
    instance->m_pRoomList = this;
    OrderLinked(instance);
}

// Links at the tail whatever the depth, and leaves m_SortedDepth as it was.
void CInstanceList::Append(CInstance* instance)
{
    if (instance->m_pRoomList != nullptr) instance->m_pRoomList->Remove(instance);
    ++m_count;
    instance->m_pPrev = m_pLast;
    instance->m_pNext = nullptr;
    if (m_pLast != nullptr) m_pLast->m_pNext = instance;
    else m_pFirst = instance;
    m_pLast = instance;
    instance->m_pRoomList = this;
    OrderLinked(instance);
}

// Gives a newly linked instance a key between those of its neighbours, so both links must be set
// before the call. In an empty list the first key is 16777216 and an append after it gets
// 33554432; an insertion between the two gets 25165824.
void CInstanceList::OrderLinked(CInstance* instance)
{
    constexpr uint64_t kSpacing = uint64_t{1} << 24;
    const CInstance* prev = instance->m_pPrev;
    const CInstance* next = instance->m_pNext;
    const uint64_t low = prev != nullptr ? prev->m_ListOrder : 0;
    if (next == nullptr) {
        if (low <= UINT64_MAX - kSpacing) {
            instance->m_ListOrder = low + kSpacing;
            return;
        }
    } else if (next->m_ListOrder - low >= 2) {
        instance->m_ListOrder = low + (next->m_ListOrder - low) / 2;
        return;
    }
    // No key is left at this place, either in the gap or above the tail, so the whole list is
    // renumbered from the head, the new instance included. Relative order stays, but keys read
    // earlier no longer compare with the new ones.
    uint64_t key = 0;
    for (CInstance* i = m_pFirst; i != nullptr; i = i->m_pNext) i->m_ListOrder = key += kSpacing;
}

bool CInstanceList::Contains(const CInstance* instance) const { return instance->m_pRoomList == this; }

void CInstanceList::Remove(CInstance* instance)
{
    // Doing nothing for an instance of another list lets Room_UnlinkInstance try both lists
    // without knowing which one holds it.
    if (instance->m_pRoomList != this) return;
    if (instance->m_pPrev != nullptr) instance->m_pPrev->m_pNext = instance->m_pNext;
    else m_pFirst = instance->m_pNext;
    if (instance->m_pNext != nullptr) instance->m_pNext->m_pPrev = instance->m_pPrev;
    else m_pLast = instance->m_pPrev;
    instance->m_pNext = instance->m_pPrev = nullptr;
    instance->m_pRoomList = nullptr;
    --m_count;
}

void Room_UnlinkInstance(CInstance* instance)
{
    g_RoomActiveList.Remove(instance);
    g_RoomDeactiveList.Remove(instance);
}

void CInstancePtrList::Add(CInstance* instance)
{
    if (m_count == m_capacity) {
        // Capacity goes 0, 8, 16, 32. Duplicates are accepted; a caller that wants none checks
        // Contains first, as Instance_QueueDepthSort does.
        const int32_t capacity = m_capacity == 0 ? 8 : m_capacity * 2;
        m_items = static_cast<CInstance**>(
            MemoryManager::ReAlloc(m_items, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
        m_capacity = capacity;
    }
    m_items[m_count++] = instance;
}

void CInstancePtrList::Remove(CInstance* instance)
{
    // Compacts in place, dropping every copy and keeping the order: removing a from a, b, a, c
    // leaves b, c. The capacity stays.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] != instance) m_items[kept++] = m_items[i];
    m_count = kept;
}

bool CInstancePtrList::Contains(const CInstance* instance) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] == instance) return true;
    return false;
}

void Instance_QueueDepthSort(CInstance* instance)
{
    if (!g_DepthSortList.Contains(instance)) g_DepthSortList.Add(instance);
}

void CInstancePtrList::Clear()
{
    MemoryManager::Free(m_items);
    m_items = nullptr;
    m_count = m_capacity = 0;
}

// ---------------------------------------------------------------------------
// Iteration by target

void CInstanceIterator::Start(int32_t target, CInstance* self, CInstance* other)
{
    m_Target = target;
    m_Index = 0;
    m_pNode = nullptr;
    m_pRoomCursor = nullptr;
    m_pObject = nullptr;
    m_pSingle = nullptr;
    // The special targets must be tested before the general negative case, which ends the
    // iteration at once.
    if (target == -1 || target == -2) {
        m_Mode = kSingle;
        m_pSingle = target == -1 ? self : other;
    } else if (target == -3) {
        m_Mode = kRoom;
        m_pRoomCursor = g_RoomActiveList.m_pFirst;
    } else if (target >= kInstanceIdFirst) {
        m_Mode = kSingle;
        m_pSingle = Instance_FindById(target);
    } else if (target < 0) {
        m_Mode = kFinished;
    } else {
        m_pObject = Object_Lookup(target);
        m_pNode = m_pObject != nullptr ? m_pObject->m_InstancesAll.m_pFirst : nullptr;
        // An unknown object or one with an empty list goes straight to the change lists.
        m_Mode = m_pNode != nullptr ? kObjectList : kObjectChanges;
    }
}

// Returns the instance at the present position without stepping past it, so repeated calls agree
// while the lists stay unchanged. When a change list has no further match, the loop moves on to
// the next mode and tries again.
CInstance* CInstanceIterator::Current()
{
    for (;;) {
        switch (m_Mode) {
        case kObjectList:
            return m_pNode != nullptr ? m_pNode->element : nullptr;
        case kObjectChanges:
        case kActivationChanges: {
            const CInstancePtrList& list = m_Mode == kObjectChanges ? g_ObjectChangeList : g_ActivationChangeList;
            for (; m_Index < list.m_count; ++m_Index)
                if (list.m_items[m_Index]->m_ObjectIndex == m_Target) return list.m_items[m_Index];
            m_Index = 0;
            m_Mode = m_Mode == kObjectChanges ? kActivationChanges : kFinished;
            break;
        }
        case kRoom:
            return m_pRoomCursor;
        case kSingle:
            return m_pSingle;
        default:
            return nullptr;
        }
    }
}

void CInstanceIterator::Advance()
{
    switch (m_Mode) {
    case kObjectList:
        m_pNode = m_pNode != nullptr ? m_pNode->next : nullptr;
        // A node without an element ends the object list just as a missing node does.
        if (m_pNode == nullptr || m_pNode->element == nullptr) {
            m_pNode = nullptr;
            m_Mode = kObjectChanges;
            m_Index = 0;
        }
        break;
    case kObjectChanges:
    case kActivationChanges: {
        const CInstancePtrList& list = m_Mode == kObjectChanges ? g_ObjectChangeList : g_ActivationChangeList;
        // Only steps past the current entry; the next Current call looks for the following match.
        if (++m_Index >= list.m_count) {
            m_Index = 0;
            m_Mode = m_Mode == kObjectChanges ? kActivationChanges : kFinished;
        }
        break;
    }
    case kRoom:
        // The next link is read from the current instance, which must therefore still be linked
        // here.
        if (m_pRoomCursor != nullptr) m_pRoomCursor = m_pRoomCursor->m_pNext;
        break;
    case kSingle:
        m_pSingle = nullptr;
        break;
    default:
        break;
    }
}
