/*
 * Keeps the room lists in depth order, maintains the runner-wide change lists and walks the
 * instances a target names. Linking into a room list sets the neighbour pointers first, then gives
 * the instance an order key, then updates the map of depth tails; unlinking updates that map
 * before the pointers change. The change lists share one batch counter, which decides whether a
 * removal scans the array now or waits for the last batch to close. An iterator over an object
 * target reads those same change lists after the object's own list, so it depends on their entries
 * being live.
 */
#include "runner/objects/instance_list.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "runner/objects/instance.h"
#include "runner/foundation/memory_manager.h"

// The place is found among sorted depths, not current ones, because m_Depth can change while an
// instance is linked. With sorted depths 10, 20, 20, 30, a new 20 goes after the second 20 and a
// new 5 becomes the head.
void CInstanceList::InsertSorted(CInstance* instance)
{
    // An instance already linked elsewhere leaves that list first, so that no
    // list is ever left pointing at it.
    if (instance->m_pRoomList != nullptr) instance->m_pRoomList->Remove(instance);
    ++m_count;
    const float depth = instance->m_Depth;
    CInstance* after;
    // The self-comparison is false only for NaN. NaN then takes the walk below, where no
    // comparison holds, and so lands at the tail.
    if (!m_unordered && depth == depth) {
        if (m_pLast == nullptr || !(depth < m_pLast->m_SortedDepth)) {
            after = m_pLast;  // the usual case: no lookup
        } else {
            // The entry before the first greater depth holds the last instance not above this one;
            // when there is none before it, the instance goes to the head.
            const auto above = m_depthTails.upper_bound(depth);
            after = above == m_depthTails.begin() ? nullptr : std::prev(above)->second;
        }
    } else {
        after = m_pLast;
        while (after != nullptr && depth < after->m_SortedDepth) after = after->m_pPrev;
    }
    instance->m_pPrev = after;
    instance->m_pNext = after != nullptr ? after->m_pNext : m_pFirst;
    if (instance->m_pNext != nullptr) instance->m_pNext->m_pPrev = instance;
    else m_pLast = instance;
    if (after != nullptr) after->m_pNext = instance;
    else m_pFirst = instance;
    // Must be set before IndexLinked, which files the instance under its sorted depth.
    instance->m_SortedDepth = depth;
    instance->m_pRoomList = this;
    OrderLinked(instance);
    IndexLinked(instance);
}

// Leaves the sorted depth as it was, so IndexLinked compares the value from an earlier insertion
// with the tail's and may mark the list unordered.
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
    IndexLinked(instance);
}

void CInstanceList::IndexLinked(CInstance* instance)
{
    if (m_unordered) return;
    const float depth = instance->m_SortedDepth;
    const CInstance* prev = instance->m_pPrev;
    const CInstance* next = instance->m_pNext;
    // The comparisons are written negated so that a NaN in a neighbour also fails them.
    if (depth != depth || (prev != nullptr && !(prev->m_SortedDepth <= depth)) ||
        (next != nullptr && !(depth <= next->m_SortedDepth))) {
        m_unordered = true;
        m_depthTails.clear();
        return;
    }
    if (next == nullptr) {
        // The tail's group is the last entry: found without a lookup.
        if (prev != nullptr && prev->m_SortedDepth == depth) std::prev(m_depthTails.end())->second = instance;
        else m_depthTails.emplace_hint(m_depthTails.end(), depth, instance);
    } else if (next->m_SortedDepth != depth) {
        // The instance now ends its depth group in the middle of the list: this replaces the
        // group's former last instance or starts a new group.
        m_depthTails[depth] = instance;
    }
}

// Needs the links and the count as they were before the removal: it reads both neighbours, and a
// count of 1 means this is the last instance left.
void CInstanceList::IndexUnlinking(const CInstance* instance)
{
    if (m_count == 1) {
        // The list empties: it is ordered again.
        m_unordered = false;
        m_depthTails.clear();
        return;
    }
    if (m_unordered) return;
    const float depth = instance->m_SortedDepth;
    // A later instance of the same depth holds the map entry, so nothing changes.
    if (instance->m_pNext != nullptr && instance->m_pNext->m_SortedDepth == depth) return;
    CInstance* prev = instance->m_pPrev;
    const bool groupLeft = prev != nullptr && prev->m_SortedDepth == depth;
    if (instance->m_pNext == nullptr) {
        // The tail's group is the last entry: found without a lookup.
        const auto last = std::prev(m_depthTails.end());
        if (groupLeft) last->second = prev;
        else m_depthTails.erase(last);
    } else if (groupLeft) {
        m_depthTails[depth] = prev;
    } else {
        m_depthTails.erase(depth);
    }
}

void CInstanceList::OrderLinked(CInstance* instance)
{
    constexpr uint64_t kSpacing = uint64_t{1} << 24;
    const CInstance* prev = instance->m_pPrev;
    const CInstance* next = instance->m_pNext;
    const uint64_t low = prev != nullptr ? prev->m_ListOrder : 0;
    if (next == nullptr) {
        // Falls through to the full renumbering at the end when adding the spacing would overflow.
        if (low <= UINT64_MAX - kSpacing) {
            instance->m_ListOrder = low + kSpacing;
            return;
        }
    } else if (next->m_ListOrder - low >= 2) {
        // A gap of at least 2 puts the midpoint strictly between the neighbours. At the head, with
        // a next key of 16777216, the new key is 8388608.
        instance->m_ListOrder = low + (next->m_ListOrder - low) / 2;
        return;
    } else {
        // No key left between the neighbours: the smallest aligned key range
        // around them whose instances are few enough for its size (at most
        // (4/3)^i in a range of 2^i keys) gets its keys spaced out evenly,
        // which keeps the renumbering to a few instances an insertion.
        const uint64_t at = prev != nullptr ? prev->m_ListOrder : next->m_ListOrder;
        CInstance* first = instance;  // the first instance of the range
        CInstance* last = instance;   // the last instance of the range
        uint64_t count = 1;
        double allowed = 1.0;
        // Example: inserting between keys 16 and 17 with no others up to 31. Ranges of 2, 4 and 8
        // keys allow fewer than the 3 instances; 16 keys allow about 3.16, so the step is 5 and
        // the keys become 18, 23 and 28. Each range contains the one before, so first, last and
        // count only ever grow.
        for (int bits = 1; bits < 63; ++bits) {
            allowed *= 4.0 / 3.0;
            const uint64_t lo = at & ~((uint64_t{1} << bits) - 1);
            const uint64_t hi = lo + ((uint64_t{1} << bits) - 1);
            while (first->m_pPrev != nullptr && first->m_pPrev->m_ListOrder >= lo) first = first->m_pPrev, ++count;
            while (last->m_pNext != nullptr && last->m_pNext->m_ListOrder <= hi) last = last->m_pNext, ++count;
            if (static_cast<double>(count) > allowed) continue;
            const uint64_t step = (uint64_t{1} << bits) / count;
            uint64_t key = lo + step / 2;
            // The new keys stay between lo and hi, so the order against instances outside the
            // range holds.
            for (CInstance* i = first;; i = i->m_pNext) {
                i->m_ListOrder = key;
                key += step;
                if (i == last) break;
            }
            return;
        }
    }
    // Reached when the tail has no room above it or no range was sparse enough: the whole list is
    // numbered again from the head.
    uint64_t key = 0;
    for (CInstance* i = m_pFirst; i != nullptr; i = i->m_pNext) i->m_ListOrder = key += kSpacing;
}

bool CInstanceList::Contains(const CInstance* instance) const { return instance->m_pRoomList == this; }

void CInstanceList::Remove(CInstance* instance)
{
    if (instance->m_pRoomList != this) return;
    // Must come before the relinking and the decrement of the count.
    IndexUnlinking(instance);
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
    if (instance->m_pRoomList != nullptr) instance->m_pRoomList->Remove(instance);
}

ChangeListState g_ChangeListState;

void ChangeListState::Reset()
{
    for (CInstancePtrList* list : {&objectChanges, &activationChanges, &depthSort, &strays}) list->Clear();
    batchDepth = 0;
}

void CInstancePtrList::Add(CInstance* instance)
{
    // Pending drops are matched by address, so they are settled first; otherwise the entry added
    // here would vanish with the old ones when the batch closes.
    if (!m_dropped.empty()) DropDeleted();
    if (m_count == m_capacity) {
        const int32_t capacity = m_capacity == 0 ? 8 : m_capacity * 2;
        m_items = static_cast<CInstance**>(
            MemoryManager::ReAlloc(m_items, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
        m_capacity = capacity;
    }
    m_items[m_count++] = instance;
    // Add does not look for duplicates, so the count can exceed 1.
    if (m_kind != kChangeListUntracked) ++instance->m_ChangeListEntries[m_kind];
}

void CInstancePtrList::Remove(CInstance* instance)
{
    if (m_kind != kChangeListUntracked) {
        if (instance->m_ChangeListEntries[m_kind] == 0) return;
        // Zeroed even when the entries stay in the array, so Contains answers false at once during
        // a batch.
        instance->m_ChangeListEntries[m_kind] = 0;
        if (g_ChangeListState.batchDepth > 0) {
            m_dropped.push_back(instance);
            return;
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] != instance) m_items[kept++] = m_items[i];
    m_count = kept;
}

// Compares addresses only and never reads through them, so the dropped instances may already be
// gone. One sort and one pass replace a scan for each.
void CInstancePtrList::DropDeleted()
{
    if (m_dropped.empty()) return;
    std::sort(m_dropped.begin(), m_dropped.end());
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (!std::binary_search(m_dropped.begin(), m_dropped.end(), m_items[i])) m_items[kept++] = m_items[i];
    m_count = kept;
    m_dropped.clear();
}

bool CInstancePtrList::Contains(const CInstance* instance) const
{
    if (m_kind != kChangeListUntracked) return instance->m_ChangeListEntries[m_kind] > 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] == instance) return true;
    return false;
}

void CInstancePtrList::Reset()
{
    // Comes first because the loop below writes through every remaining pointer.
    DropDeleted();
    if (m_kind != kChangeListUntracked)
        for (int32_t i = 0; i < m_count; ++i) m_items[i]->m_ChangeListEntries[m_kind] = 0;
    m_count = 0;
}

void Instance_QueueDepthSort(CInstance* instance)
{
    if (!g_DepthSortList.Contains(instance)) g_DepthSortList.Add(instance);
}

void Activation_NoteStray(CInstance* instance)
{
    if (!g_ActivationStrays.Contains(instance)) g_ActivationStrays.Add(instance);
}

// Noting a stray changes a different list, so the one being walked stays put. It reads through
// each entry, so no batch may be open.
void Activation_DropPending()
{
    for (int32_t i = 0; i < g_ActivationChangeList.m_count; ++i) Activation_NoteStray(g_ActivationChangeList.m_items[i]);
    g_ActivationChangeList.Reset();
}

void CInstancePtrList::Clear()
{
    // Needs the array still allocated, as it resets the counts of the instances listed there.
    Reset();
    MemoryManager::Free(m_items);
    m_items = nullptr;
    m_count = m_capacity = 0;
}

ChangeListBatch::ChangeListBatch() { ++g_ChangeListState.batchDepth; }

ChangeListBatch::~ChangeListBatch()
{
    // Batches nest; only the outermost one to close does the work.
    if (--g_ChangeListState.batchDepth > 0) return;
    for (CInstancePtrList* list : {&g_ObjectChangeList, &g_ActivationChangeList, &g_DepthSortList, &g_ActivationStrays})
        list->DropDeleted();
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
    if (target == -1 || target == -2) {
        m_Mode = kSingle;
        m_pSingle = target == -1 ? self : other;
    } else if (target == -3) {
        m_Mode = kRoom;
        m_pRoomCursor = Room_FirstActive();
    } else if (target >= kInstanceIdFirst) {
        m_Mode = kSingle;
        m_pSingle = Instance_FindById(target);
    } else if (target < 0) {
        // Other negative targets, such as -4, name nothing.
        m_Mode = kFinished;
    } else {
        m_pObject = Object_Lookup(target);
        m_pNode = m_pObject != nullptr ? m_pObject->m_InstancesAll.m_pFirst : nullptr;
        // An unknown object or one without instances still goes through the change lists.
        m_Mode = m_pNode != nullptr ? kObjectList : kObjectChanges;
    }
}

// Repeated calls without Advance stay on the same instance, since m_Index stops at the match. For
// target 5 and entries with object indexes 5, 7, 5, it yields entry 0, then skips to entry 2.
// Nothing filters repeats, so an instance matching in both change lists comes up twice.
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
        // A node without an element also ends the object's list.
        if (m_pNode == nullptr || m_pNode->element == nullptr) {
            m_pNode = nullptr;
            m_Mode = kObjectChanges;
            m_Index = 0;
        }
        break;
    case kObjectChanges:
    case kActivationChanges: {
        const CInstancePtrList& list = m_Mode == kObjectChanges ? g_ObjectChangeList : g_ActivationChangeList;
        if (++m_Index >= list.m_count) {
            m_Index = 0;
            m_Mode = m_Mode == kObjectChanges ? kActivationChanges : kFinished;
        }
        break;
    }
    case kRoom:
        // The link is read only now, so the walk continues from wherever the instance is linked at
        // this moment.
        if (m_pRoomCursor != nullptr) m_pRoomCursor = m_pRoomCursor->m_pNext;
        break;
    case kSingle:
        m_pSingle = nullptr;
        break;
    default:
        break;
    }
}
