/*
 * Keeps queues of values ranked by priority and exposes them to scripts as the F_DS_Priority
 * builtins. Each builtin resolves its index argument through PriorityArg, which reports a missing
 * queue, and then calls one CDS_Priority method. Find and Select turn a value or an extreme of
 * priority into a slot, and the other methods read, change or remove the entry at that slot.
 * m_count bounds the live entries, while releasing, copying and marking run over the full
 * capacities, since slots past the count can still hold references. WriteToString and
 * ReadFromString turn a queue into hex text and back.
 */
#include "runner/data/ds_priority.h"

#include "runner/data/ds_compare.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"

namespace {

constexpr const char* kMissing = "Data structure with index does not exist.";
// Reading accepts 501 and 502, but writing produces only 502; the number also affects how the
// records are decoded.
constexpr int32_t kVersionFirst = 501;
constexpr int32_t kVersion = 502;
constexpr int32_t kGrowth = 16;

// Resizes one array and leaves the capacity to the caller. The slot count is 64-bit so that adding
// kGrowth to a large m_count cannot overflow before the INT32_MAX check.
bool GrowItems(RValue*& items, int64_t slots)
{
    if (slots > INT32_MAX) return false;
    if (slots <= 0) return true;
    auto* grown = static_cast<RValue*>(MemoryManager::ReAlloc(items, static_cast<uint64_t>(slots) * sizeof(RValue)));
    if (grown == nullptr) return false;
    // items is replaced only on success, so after a failed reallocation the caller still owns the
    // old block.
    items = grown;
    return true;
}

void FreeItems(RValue*& items, int32_t& capacity)
{
    // Releases up to the capacity, not the live count, because DeleteValue leaves references in
    // slots past m_count.
    if (items != nullptr)
        for (int32_t i = 0; i < capacity; ++i) RValue_Release(&items[i]);
    MemoryManager::Free(items);
    items = nullptr;
    capacity = 0;
}

void CopyItems(RValue*& items, int32_t& capacity, const RValue* source, int32_t sourceCapacity)
{
    FreeItems(items, capacity);
    // If this fails, the capacity stays 0 from FreeItems, which Assign later detects.
    if (!GrowItems(items, sourceCapacity)) return;
    for (int32_t i = 0; i < sourceCapacity; ++i) RValue_Copy(&items[i], &source[i]);
    capacity = sourceCapacity;
}

void Visit(const RValue* v, void (*visit)(ZVObjectBase*, void*), void* context)
{
    const uint32_t kind = v->kind & KIND_MASK;
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->pObj != nullptr) visit(v->pObj, context);
}

// Returns null after reporting a missing index, so callers must test the result before using it.
CDS_Priority* PriorityArg(RValue* args, int i)
{
    CDS_Priority* queue = g_DsTables.priorities.Get(Arg_GetInt32(args, i));
    if (queue == nullptr) Error_Report(kMissing, false);
    return queue;
}

// A null slot, from an empty queue or an absent value, releases what result held.
void HandBack(RValue& result, const RValue* slot)
{
    if (slot != nullptr)
        RValue_Assign(&result, slot);
    else
        RValue_Release(&result);
}

} // namespace

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    if (m_count >= m_valueCapacity) {
        // Growth is by a fixed step: a full queue of 16 entries asks for 32 slots.
        const int64_t slots = int64_t{m_count} + kGrowth;
        // Both arrays must grow before either capacity changes; otherwise the new entry is dropped
        // and m_count stays put.
        if (!GrowItems(m_values, slots) || !GrowItems(m_priorities, slots)) return;
        m_valueCapacity = static_cast<int32_t>(slots);
        m_priorityCapacity = static_cast<int32_t>(slots);
    }
    RValue_Assign(&m_values[m_count], value);
    RValue_Assign(&m_priorities[m_count], priority);
    ++m_count;
}

int32_t CDS_Priority::Find(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (ZVCompareVal(&m_values[i], value, DS_Precision) == 0) return i;
    return -1;
}

int32_t CDS_Priority::Select(int32_t sign) const
{
    if (m_count <= 0) return -1;
    int32_t best = 0;
    // The sign turns one comparison into a search for either extreme. With priorities 5, 2, 2 and
    // sign -1, slot 1 beats slot 0, and slot 2 compares equal and so does not replace it: the
    // result is 1.
    for (int32_t i = 1; i < m_count; ++i)
        if (ZVCompareVal(&m_priorities[i], &m_priorities[best], DS_Precision) * sign > 0) best = i;
    return best;
}

// With duplicate values only the first entry found changes; an absent value changes nothing.
void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t i = Find(value);
    if (i >= 0) RValue_Assign(&m_priorities[i], priority);
}

RValue* CDS_Priority::FindPriority(const RValue* value)
{
    const int32_t i = Find(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    const int32_t i = Find(value);
    if (i < 0) return;
    const int32_t last = m_count - 1;
    RValue_Release(&m_values[i]);
    RValue_Release(&m_priorities[i]);
    // The last slots keep their values (now shared) until overwritten.
    RValue_Copy(&m_values[i], &m_values[last]);
    RValue_Copy(&m_priorities[i], &m_priorities[last]);
    --m_count;
}

// Expects a valid slot below m_count. With three entries, removing slot 0 moves slot 2 into it,
// zeroes slot 2 and leaves a count of 2, so entry order is not kept.
void CDS_Priority::RemoveMoving(int32_t slot, RValue* result)
{
    // The value must reach result before its slot is released.
    RValue_Assign(result, &m_values[slot]);
    RValue_Release(&m_values[slot]);
    RValue_Release(&m_priorities[slot]);
    const int32_t last = m_count - 1;
    // The last entry moves as it is; its old slots hold nothing after.
    m_values[slot] = m_values[last];
    m_priorities[slot] = m_priorities[last];
    // The move above is a plain struct copy that takes no new reference, so the old slots are
    // overwritten without a release; otherwise FreeItems would release the same reference twice.
    if (slot != last) {
        m_values[last] = RValue_Real(0);
        m_priorities[last] = RValue_Real(0);
    } else {
        m_values[slot] = RValue_Real(0);
        m_priorities[slot] = RValue_Real(0);
    }
    --m_count;
}

void CDS_Priority::DeleteMin(RValue* result)
{
    const int32_t best = Select(-1);
    if (best >= 0) RemoveMoving(best, result);
}

void CDS_Priority::DeleteMax(RValue* result)
{
    const int32_t best = Select(1);
    if (best >= 0) RemoveMoving(best, result);
}

RValue* CDS_Priority::FindMin()
{
    const int32_t best = Select(-1);
    return best >= 0 ? &m_values[best] : nullptr;
}

RValue* CDS_Priority::FindMax()
{
    const int32_t best = Select(1);
    return best >= 0 ? &m_values[best] : nullptr;
}

void CDS_Priority::Clear()
{
    m_count = 0;
    FreeItems(m_values, m_valueCapacity);
    FreeItems(m_priorities, m_priorityCapacity);
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    // CopyItems frees the destination first, so copying a queue onto itself would destroy its own
    // source.
    if (source == this || source == nullptr) return;
    CopyItems(m_values, m_valueCapacity, source->m_values, source->m_valueCapacity);
    CopyItems(m_priorities, m_priorityCapacity, source->m_priorities, source->m_priorityCapacity);
    m_count = source->m_count;
    // A failed allocation leaves a capacity below the count; the queue is then emptied instead of
    // pointing past its arrays.
    if (m_count > m_valueCapacity || m_count > m_priorityCapacity) Clear();
}

// Layout is version, count, all priorities, then all values: two entries give 502, 2, p0, p1, v0,
// v1. ReadFromString relies on this order.
void CDS_Priority::WriteToString(RValue* result) const
{
    CStream stream;
    stream.WriteInteger(kVersion);
    stream.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_values[i]);
    DS_StreamToText(result, &stream);
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    stream.FromHex(text);
    // A text too short for its version is refused (a short read pads).
    if (DS_StreamBytesLeft(&stream) < 4) return false;
    const int32_t version = stream.ReadInteger();
    if (version != kVersionFirst && version != kVersion) return false;
    const int32_t count = stream.ReadInteger();
    // Two records an entry, each at least its kind word: a negative count or
    // one the bytes cannot hold refuses the text as a whole.
    if (count < 0 || count > DS_StreamBytesLeft(&stream) / (2 * kDsMinRecordBytes)) return false;
    // Old entries are dropped only once version and count have passed, so a refused text leaves
    // the queue untouched.
    Clear();
    if (!GrowItems(m_priorities, count) || !GrowItems(m_values, count)) return true;
    m_priorityCapacity = count;
    m_valueCapacity = count;
    const int32_t mode = DS_RecordMode(legacy, version == kVersionFirst);
    for (int32_t i = 0; i < count; ++i) ReadValue(&m_priorities[i], &stream, mode);
    for (int32_t i = 0; i < count; ++i) ReadValue(&m_values[i], &stream, mode);
    // The count is set last, after both arrays are filled.
    m_count = count;
    return true;
}

// Walks the capacities, since DeleteValue can leave objects in slots beyond m_count.
void CDS_Priority::MarkRefs(void (*visit)(ZVObjectBase*, void*), void* context) const
{
    for (int32_t i = 0; i < m_valueCapacity; ++i) Visit(&m_values[i], visit, context);
    for (int32_t i = 0; i < m_priorityCapacity; ++i) Visit(&m_priorities[i], visit, context);
}

// ---------------------------------------------------------------------------
// Builtins

void F_DS_Priority_Create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t index = g_DsTables.priorities.AllocIndex();
    g_DsTables.priorities.Place(index, new CDS_Priority());
    result = RValue_Real(index);
}

void F_DS_Priority_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Deleting the queue taken from the table runs the destructor, which releases both arrays.
    if (PriorityArg(args, 0) != nullptr) delete g_DsTables.priorities.Take(Arg_GetInt32(args, 0));
}

void F_DS_Priority_Clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->Clear();
}

void F_DS_Priority_Copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* destination = PriorityArg(args, 0);
    if (destination == nullptr) return;
    // A missing source leaves the destination unchanged.
    if (CDS_Priority* source = PriorityArg(args, 1)) destination->Assign(source);
}

void F_DS_Priority_Size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) result = RValue_Real(queue->m_count);
}

void F_DS_Priority_Empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) result = RValue_Real(queue->m_count == 0 ? 1.0 : 0.0);
}

void F_DS_Priority_Add(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->Add(&args[1], &args[2]);
}

void F_DS_Priority_ChangePriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->ChangePriority(&args[1], &args[2]);
}

void F_DS_Priority_FindPriority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) HandBack(result, queue->FindPriority(&args[1]));
}

void F_DS_Priority_DeleteValue(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->DeleteValue(&args[1]);
}

void F_DS_Priority_DeleteMin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // On an empty queue result stays as it was, unlike the find builtins, which release it through
    // HandBack.
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->DeleteMin(&result);
}

void F_DS_Priority_FindMin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) HandBack(result, queue->FindMin());
}

void F_DS_Priority_DeleteMax(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->DeleteMax(&result);
}

void F_DS_Priority_FindMax(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) HandBack(result, queue->FindMax());
}

void F_DS_Priority_Write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* queue = PriorityArg(args, 0)) queue->WriteToString(&result);
}

void F_DS_Priority_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Priority* queue = PriorityArg(args, 0);
    if (queue == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // The third argument is optional, so argc is tested before it is read; without it the text is
    // read as not legacy.
    const bool legacy = argc > 2 && Arg_GetBool(args, 2);
    if (text != nullptr) queue->ReadFromString(text, legacy);
}
