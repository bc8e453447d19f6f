/*
 * Keeps a growable array of values that own their references, plus the create and free steps that
 * tie lists to slots of a shared table. Slots below m_count are the list; slots from there up to
 * m_capacity are storage that may still hold values, so writers release a slot before filling it.
 * Appending, inserting, setting, assigning and reading go through Grow, and leave early when it
 * fails. Clearing also destroys the containers that marked values name, which can lead back into
 * other lists, so it runs under the data structure lock.
 */
#include "runner/data/ds_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/foundation/rvalue.h"

namespace {

constexpr int32_t kListVersionFirst = 301;
constexpr int32_t kListVersion = 302;

// Overwrites the slot without releasing it, so the caller must already have released the old value
// or moved it elsewhere.
void CopyInto(RValue* slot, const RValue* value)
{
    *slot = RValue_Unset();
    RValue_Copy(slot, value);
}

} // namespace

CDS_List::~CDS_List()
{
    Clear();
    MemoryManager::Free(m_items);
}

// Tests needed against the capacity but allocates target, so callers can ask for slack. On failure
// the old array and capacity stay as they were; on success the array may have moved, which makes
// earlier slot pointers stale.
bool CDS_List::Grow(int64_t needed, int64_t target)
{
    if (needed <= m_capacity) return true;
    if (target > std::numeric_limits<int32_t>::max()) return false;
    auto* grown = static_cast<RValue*>(MemoryManager::ReAlloc(m_items, static_cast<uint64_t>(target) * sizeof(RValue)));
    if (grown == nullptr) return false;
    // The memory manager zero-fills growth: each new slot is the number 0.
    m_items = grown;
    m_capacity = static_cast<int32_t>(target);
    return true;
}

void CDS_List::Add(const RValue* value)
{
    // The slack is 16 slots until an eighth of the capacity exceeds that: 0 grows to 16, 800 grows
    // to 900.
    if (m_count == m_capacity &&
        !Grow(int64_t{m_count} + 1, int64_t{m_count} + std::max<int64_t>(16, m_capacity / 8)))
        return;
    // Assign copies up to its source's capacity, so a slot past the count can hold a live value.
    RValue_Release(&m_items[m_count]);
    CopyInto(&m_items[m_count], value);
    ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value)
{
    if (position < 0 || position > m_count) return;
    const int64_t count = int64_t{m_count} + 1;
    if (count >= m_capacity && !Grow(count, count + 16)) return;
    // The slot past the end is storage: release what it holds before the
    // values move over it.
    RValue_Release(&m_items[m_count]);
    // The move copies raw bytes and leaves reference counts alone. The slot at position then
    // duplicates its neighbour, so it is overwritten without a release.
    std::memmove(static_cast<void*>(&m_items[position + 1]), &m_items[position],
                 static_cast<size_t>(m_count - position) * sizeof(RValue));
    CopyInto(&m_items[position], value);
    ++m_count;
}

void CDS_List::Set(int32_t position, const RValue* value, RValue* previous)
{
    if (position < 0) return;
    if (position >= m_count) {
        const int64_t count = int64_t{position} + 1;
        // Setting position 5 in an empty list without storage gives a count of 6 and a capacity of
        // 22; slots 0 to 4 are the number 0. When count equals the capacity, Grow returns true and
        // changes nothing.
        if (count >= m_capacity && !Grow(count, count + 16)) return;
        m_count = static_cast<int32_t>(count);
    }
    RValue* slot = &m_items[position];
    if (previous != nullptr) RValue_Assign(previous, slot);
    // Copy first: the value may be the slot's own string.
    RValue copy = RValue_Unset();
    RValue_Copy(&copy, value);
    RValue_Release(slot);
    *slot = copy;
}

// Unlike Set, this never extends the list: a position outside it is ignored.
void CDS_List::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= m_count) return;
    RValue copy = RValue_Unset();
    RValue_Copy(&copy, value);
    RValue_Release(&m_items[position]);
    m_items[position] = copy;
}

void CDS_List::Delete(int32_t position)
{
    if (position < 0 || position >= m_count) return;
    RValue_Release(&m_items[position]);
    std::memmove(static_cast<void*>(&m_items[position]), &m_items[position + 1],
                 static_cast<size_t>(m_count - position - 1) * sizeof(RValue));
    --m_count;
    // After the move this slot still has the bytes of the last value, now owned one place lower.
    // Without the reset, a later Add would release that value a second time.
    m_items[m_count] = RValue_Real(0);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (ZVCompareVal(&m_items[i], value, DS_Precision) == 0) return i;
    return -1;
}

void CDS_List::Clear()
{
    // A map cleared on another thread may destroy this list, and this list's
    // marks may destroy maps.
    DS_AutoMutex lock;
    // Destroying a marked value can come back to this list, for example when it contains itself.
    // The inner call returns here and the outer loop finishes the work; the inner call has already
    // taken the lock again on the same thread, so the lock must be re-entrant.
    if (m_clearing) return;
    m_clearing = true;
    for (int32_t i = 0; i < m_count; ++i) {
        // This must precede the release, as it needs the value and its mark still in the slot.
        DS_DestroyMarked(&m_items[i]);
        RValue_Release(&m_items[i]);
    }
    m_count = 0;
    m_clearing = false;
}

void CDS_List::Assign(const CDS_List* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    if (!Grow(source->m_capacity, source->m_capacity)) return;
    // The old values go without destroying what their marks name; the new
    // ones hold the source's nested containers as plain numbers, so that
    // only the source destroys them.
    for (int32_t i = 0; i < source->m_capacity; ++i) {
        RValue copy = RValue_Unset();
        RValue_Copy(&copy, &source->m_items[i]);
        copy.kind &= ~DS_KIND_TOP_BYTE;
        RValue_Release(&m_items[i]);
        m_items[i] = copy;
    }
    for (int32_t i = source->m_capacity; i < m_count; ++i) RValue_Release(&m_items[i]);
    m_count = source->m_count;
}

// Insertion sort by neighbour swaps, so the comparisons grow with the square of the count for
// badly ordered input. Ascending stops at equal values and keeps their order; descending swaps
// past them, so equal values end up reversed.
void CDS_List::Sort(bool ascending)
{
    for (int32_t i = 1; i < m_count; ++i) {
        for (int32_t n = i; n > 0; --n) {
            const int32_t c = ZVCompareVal(&m_items[n - 1], &m_items[n], DS_Precision);
            if (ascending ? c <= 0 : c > 0) break;
            std::swap(m_items[n - 1], m_items[n]);
        }
    }
}

void CDS_List::Shuffle()
{
    if (m_count <= 0) return;
    // Three items take 24 swaps and 48 draws, so the count decides how far the generator's
    // sequence advances.
    const int64_t swaps = int64_t{8} * m_count;
    for (int64_t k = 0; k < swaps; ++k) {
        const uint32_t i = Random_Int(m_count);
        const uint32_t j = Random_Int(m_count);
        std::swap(m_items[i], m_items[j]);
    }
}

void CDS_List::WriteToString(RValue* result) const
{
    CStream stream;
    stream.WriteInteger(kListVersion);
    stream.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_items[i]);
    DS_StreamToText(result, &stream);
}

bool CDS_List::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    stream.FromHex(text);
    const int32_t version = stream.ReadInteger();
    // This test comes before Clear, so a text of unknown version leaves the list untouched.
    if (version != kListVersionFirst && version != kListVersion) return false;
    Clear();
    // A count beyond what the text could hold (a record is at least its
    // kind word) comes from a damaged text: it is held to that.
    const int64_t left = stream.data != nullptr && stream.position < stream.size ? stream.size - stream.position : 0;
    int32_t count = stream.ReadInteger();
    // The 4 bytes taken off are the count itself, since left was measured before reading it. With
    // 20 bytes left, at most (20 - 4) / 4 = 4 records are accepted; a negative count becomes 0.
    count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::max<int64_t>(0, left - 4) / 4));
    if (count > m_capacity && !Grow(count, count)) return true;
    m_capacity = std::max(m_capacity, count);
    const int32_t mode = legacy ? kDsRecordLegacy : (version == kListVersionFirst ? kDsRecordFirst : kDsRecordCurrent);
    for (int32_t i = 0; i < count; ++i) ReadValue(&m_items[i], &stream, mode);
    m_count = count;
    return true;
}

int32_t DsList_Create()
{
    const int32_t index = g_DsTables.lists.AllocIndex();
    g_DsTables.lists.Place(index, new CDS_List());
    return index;
}

void DsList_Free(int32_t index)
{
    if (index < 0 || index >= g_DsTables.lists.count) {
        Error_Report("Data structure with index does not exist.", false);
        return;
    }
    // Take empties the table slot first, then the destructor clears the list, destroying the
    // containers its marks name.
    delete g_DsTables.lists.Take(index);
}
