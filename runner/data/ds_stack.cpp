/*
 * Implements the script stacks and queues, their text form, and the entry points for compiled game
 * code and engine code. Builtins other than the two creators find their container in g_DsTables by
 * the index in their first argument, report an error when there is none, and leave the work to a
 * CDS_Stack or CDS_Queue method. Both containers store through the same Append and so grow by the
 * same rule. A value taken out stays in its slot, and HandBack copies it into the script's result.
 * When reading a text, the header is checked before the old content is cleared.
 */
#include "runner/data/ds_stack.h"

#include <cstdarg>
#include <cstdint>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

namespace {

constexpr const char* kMissing = "Data structure with index does not exist.";
// The writers emit only the higher number of each pair. The readers accept both, and whether it
// was the lower one goes into DS_RecordMode, which chooses how the value records are read. The
// pairs do not overlap, so a stack refuses a queue's text and a queue a stack's.
constexpr int32_t kStackVersionFirst = 101;
constexpr int32_t kStackVersion = 102;
constexpr int32_t kQueueVersionFirst = 201;
constexpr int32_t kQueueVersion = 202;
constexpr int32_t kGrowth = 16;

// Grows a value array to `slots` (the added slots read as the number 0, the
// kept ones keep their values). False when it cannot be had.
bool GrowItems(RValue*& items, int64_t slots)
{
    // Tested in 64 bits, before the caller narrows it to a capacity: a write index of 2147483632
    // asks for 2147483648 slots, one more than INT32_MAX, and is refused.
    if (slots > INT32_MAX) return false;
    // Asking for no slots succeeds and leaves `items` as it is, null or not, so copying or reading
    // an empty container needs no special case.
    if (slots <= 0) return true;
    // Kept in a local first, so that a null result does not overwrite the only pointer to the old
    // block.
    auto* grown = static_cast<RValue*>(MemoryManager::ReAlloc(items, static_cast<uint64_t>(slots) * sizeof(RValue)));
    if (grown == nullptr) return false;
    items = grown;
    return true;
}

// Push and enqueue: one body over (write index, capacity, items).
void Append(int32_t& index, int32_t& capacity, RValue*& items, const RValue* value)
{
    // Growth is a fixed step from the write index, not a doubling: an empty container gets 16
    // slots, a full one of 16 gets 32, and a stack read from a text of 5 values gets 21 on its
    // next push. If growing fails, the value is dropped and index and capacity stay as they were.
    if (index >= capacity) {
        const int64_t slots = int64_t{index} + kGrowth;
        if (!GrowItems(items, slots)) return;
        capacity = static_cast<int32_t>(slots);
    }
    // The slot may still hold a popped value, or one left behind by the move in Dequeue; assigning
    // replaces it.
    RValue_Assign(&items[index], value);
    ++index;
}

// The range is half open, [from, to). With `from` at or past `to` nothing happens, which
// CDS_Queue::Assign relies on when its source is the larger one.
void ReleaseSlots(RValue* items, int32_t from, int32_t to)
{
    if (items == nullptr) return;
    for (int32_t i = from; i < to; ++i) RValue_Release(&items[i]);
}

// A null return means the error is already reported, so callers simply stop and leave `result` as
// it came in.
CDS_Stack* StackArg(RValue* args, int i)
{
    CDS_Stack* stack = g_DsTables.stacks.Get(Arg_GetInt32(args, i));
    if (stack == nullptr) Error_Report(kMissing, false);
    return stack;
}

CDS_Queue* QueueArg(RValue* args, int i)
{
    CDS_Queue* queue = g_DsTables.queues.Get(Arg_GetInt32(args, i));
    if (queue == nullptr) Error_Report(kMissing, false);
    return queue;
}

// The same lookup for callers that hold a plain index instead of script arguments.
CDS_Queue* QueueOf(int index)
{
    CDS_Queue* queue = g_DsTables.queues.Get(index);
    if (queue == nullptr) Error_Report(kMissing, false);
    return queue;
}

// result := a copy of the slot, or undefined for none.
void HandBack(RValue& result, const RValue* slot)
{
    if (slot != nullptr)
        RValue_Assign(&result, slot);
    else
        RValue_Release(&result);
}

} // namespace

// ---------------------------------------------------------------------------
// CDS_Stack

CDS_Stack::~CDS_Stack() { Clear(); }

// m_count is both the size and the next write index, so Append can advance it directly.
void CDS_Stack::Push(const RValue* value) { Append(m_count, m_capacity, m_items, value); }

RValue* CDS_Stack::Pop()
{
    // Only the count drops; the slot is not released, so the caller can still read the value
    // through the returned pointer. A later push may overwrite the slot or move the whole block.
    if (m_count <= 0) return nullptr;
    --m_count;
    return &m_items[m_count];
}

RValue* CDS_Stack::Top() { return m_count > 0 ? &m_items[m_count - 1] : nullptr; }

void CDS_Stack::Clear()
{
    // Runs to the capacity, not the count, because popped slots above m_count still hold
    // references, and it must come before the block is freed.
    ReleaseSlots(m_items, 0, m_capacity);
    MemoryManager::Free(m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* source)
{
    if (source == this || source == nullptr) return;
    // The old values go before the new block is requested, so a failed allocation leaves this
    // stack empty rather than half copied.
    Clear();
    if (!GrowItems(m_items, source->m_capacity)) return;
    // After Clear the block is new and holds no old values, so a plain copy will do.
    // CDS_Queue::Assign keeps its block and has to assign over what is there.
    for (int32_t i = 0; i < source->m_capacity; ++i) RValue_Copy(&m_items[i], &source->m_items[i]);
    m_capacity = source->m_capacity;
    m_count = source->m_count;
}

void CDS_Stack::WriteToString(RValue* result) const
{
    CStream stream;
    stream.WriteInteger(kStackVersion);
    stream.WriteInteger(m_count);
    // Bottom first, live values only: the last record is the top, and reading the records in order
    // rebuilds the stack. Popped values are left out.
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_items[i]);
    DS_StreamToText(result, &stream);
}

bool CDS_Stack::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    stream.FromHex(text);
    // A text too short for its version is refused (a short read pads).
    if (DS_StreamBytesLeft(&stream) < 4) return false;
    const int32_t version = stream.ReadInteger();
    if (version != kStackVersionFirst && version != kStackVersion) return false;
    const int32_t count = stream.ReadInteger();
    // The text comes from a file or the network: a count that is negative
    // or more than its bytes could hold refuses it as a whole.
    if (count < 0 || count > DS_StreamBytesLeft(&stream) / kDsMinRecordBytes) return false;
    // The old content is given up only once the header has passed. If the allocation then fails,
    // the result is still true and the stack is empty.
    Clear();
    if (!GrowItems(m_items, count)) return true;
    m_capacity = count;
    const int32_t mode = DS_RecordMode(legacy, version == kStackVersionFirst);
    for (int32_t i = 0; i < count; ++i) ReadValue(&m_items[i], &stream, mode);
    m_count = count;
    return true;
}

// ---------------------------------------------------------------------------
// CDS_Queue

CDS_Queue::~CDS_Queue()
{
    // Clear keeps the block for reuse, so the destructor has to free it separately.
    Clear();
    MemoryManager::Free(m_items);
}

// Append compares m_tail with the capacity and does not look at m_head: the block is not a ring.
// Slots before the head are written again only after the move in Dequeue, or after the queue is
// cleared or replaced.
void CDS_Queue::Enqueue(const RValue* value) { Append(m_tail, m_capacity, m_items, value); }

RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    const int32_t old = m_head;
    m_head = old + 1;
    // With tail 20, the dequeue that takes slot 16 sets the head to 17, past both 16 and 10: slots
    // 17 to 19 move to 0 to 2, the tail becomes 3 and slot 16 is returned. With tail 40 the move
    // waits until the head is 21; then 19 values move to slots 0 to 18 and slot 20 is returned.
    // Waiting for half the tail means fewer values are moved than were dequeued since the head was
    // last 0.
    if (m_head > 16 && m_head > m_tail / 2) {
        // The moved values end below `old` (the head is past half the
        // tail), so the returned slot keeps its value.
        const int32_t live = m_tail - m_head;
        // Ascending order matters where the ranges meet, since each target lies below its source.
        // The source slots keep their copies until they are overwritten or cleared.
        for (int32_t i = 0; i < live; ++i) RValue_Assign(&m_items[i], &m_items[i + m_head]);
        m_tail = live;
        m_head = 0;
    }
    return &m_items[old];
}

void CDS_Queue::Clear()
{
    m_head = 0;
    m_tail = 0;
    // Slots before the head and past the tail can hold values too, so the whole capacity is
    // released. This has to happen before m_capacity becomes 0, as nothing else records how many
    // slots there are.
    ReleaseSlots(m_items, 0, m_capacity);
    m_capacity = 0;
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this || source == nullptr) return;
    // Slots past the source's capacity would fall outside every later
    // release: they are released now.
    ReleaseSlots(m_items, source->m_capacity, m_capacity);
    if (!GrowItems(m_items, source->m_capacity)) return;
    // Each value keeps its slot position, dequeued ones included, so the source's head and tail
    // can be taken over unchanged.
    for (int32_t i = 0; i < source->m_capacity; ++i) RValue_Assign(&m_items[i], &source->m_items[i]);
    m_capacity = source->m_capacity;
    m_tail = source->m_tail;
    m_head = source->m_head;
}

void CDS_Queue::WriteToString(RValue* result) const
{
    CStream stream;
    stream.WriteInteger(kQueueVersion);
    stream.WriteInteger(m_tail);
    stream.WriteInteger(m_head);
    stream.WriteInteger(m_capacity);
    // Unlike a stack, a queue writes every slot, because head and tail are stored as slot
    // positions. Head 2, tail 5 and capacity 16 give 16 records, of which slots 2 to 4 are live.
    for (int32_t i = 0; i < m_capacity; ++i) WriteValue(&stream, &m_items[i]);
    DS_StreamToText(result, &stream);
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    stream.FromHex(text);
    // A text too short for its version is refused (a short read pads).
    if (DS_StreamBytesLeft(&stream) < 4) return false;
    const int32_t version = stream.ReadInteger();
    if (version != kQueueVersionFirst && version != kQueueVersion) return false;
    // The tail comes before the head, as in WriteToString. The test below needs no separate check
    // for a negative tail or capacity: both must be at least the head, which must be at least 0.
    const int32_t tail = stream.ReadInteger();
    const int32_t head = stream.ReadInteger();
    const int32_t capacity = stream.ReadInteger();
    // A header that breaks 0 <= head <= tail <= capacity, or a capacity
    // more than the bytes could hold, refuses the text as a whole.
    if (head < 0 || head > tail || tail > capacity ||
        capacity > DS_StreamBytesLeft(&stream) / kDsMinRecordBytes)
        return false;
    Clear();
    if (!GrowItems(m_items, capacity)) return true;
    const int32_t mode = DS_RecordMode(legacy, version == kQueueVersionFirst);
    for (int32_t i = 0; i < capacity; ++i) ReadValue(&m_items[i], &stream, mode);
    m_capacity = capacity;
    m_tail = tail;
    m_head = head;
    return true;
}

// ---------------------------------------------------------------------------
// Stack builtins

void F_DS_Stack_Create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Indexes are reused, lowest first: with stacks 0, 1 and 2, destroying 1 makes the next create
    // return 1, so a script's stale index can name a newer stack.
    const int32_t index = g_DsTables.stacks.AllocIndex();
    g_DsTables.stacks.Place(index, new CDS_Stack());
    result = RValue_Real(index);
}

void F_DS_Stack_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (StackArg(args, 0) != nullptr) delete g_DsTables.stacks.Take(Arg_GetInt32(args, 0));
}

void F_DS_Stack_Clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* stack = StackArg(args, 0)) stack->Clear();
}

void F_DS_Stack_Copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Looked up before the source, so when both are missing only the destination is reported.
    CDS_Stack* destination = StackArg(args, 0);
    if (destination == nullptr) return;
    if (CDS_Stack* source = StackArg(args, 1)) destination->Assign(source);
}

void F_DS_Stack_Size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* stack = StackArg(args, 0)) result = RValue_Real(stack->m_count);
}

void F_DS_Stack_Empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* stack = StackArg(args, 0)) result = RValue_Real(stack->m_count == 0 ? 1.0 : 0.0);
}

void F_DS_Stack_Push(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A push without a value gives the same report as a missing stack, whereas an enqueue without
    // one returns silently.
    if (argc < 2) {
        Error_Report(kMissing, false);
        return;
    }
    CDS_Stack* stack = StackArg(args, 0);
    if (stack == nullptr) return;
    // Pushed left to right: the values 1, 2, 3 leave 3 on top.
    for (int i = 1; i < argc; ++i) stack->Push(&args[i]);
}

void F_DS_Stack_Pop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* stack = StackArg(args, 0)) HandBack(result, stack->Pop());
}

void F_DS_Stack_Top(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* stack = StackArg(args, 0)) HandBack(result, stack->Top());
}

void F_DS_Stack_Write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* stack = StackArg(args, 0)) stack->WriteToString(&result);
}

void F_DS_Stack_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Stack* stack = StackArg(args, 0);
    if (stack == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // An absent third argument, 0 or a negative number all mean not legacy. The result of the read
    // is not passed on, so the script gets no sign of a refused text.
    const bool legacy = argc > 2 && Arg_GetInt32(args, 2) > 0;
    if (text != nullptr) stack->ReadFromString(text, legacy);
}

// ---------------------------------------------------------------------------
// Queue builtins

void F_DS_Queue_Create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t index = g_DsTables.queues.AllocIndex();
    g_DsTables.queues.Place(index, new CDS_Queue());
    result = RValue_Real(index);
}

void F_DS_Queue_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (QueueArg(args, 0) != nullptr) delete g_DsTables.queues.Take(Arg_GetInt32(args, 0));
}

void F_DS_Queue_Clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* queue = QueueArg(args, 0)) queue->Clear();
}

void F_DS_Queue_Copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* destination = QueueArg(args, 0);
    if (destination == nullptr) return;
    if (CDS_Queue* source = QueueArg(args, 1)) destination->Assign(source);
}

void F_DS_Queue_Size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* queue = QueueArg(args, 0)) result = RValue_Real(queue->Size());
}

void F_DS_Queue_Empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* queue = QueueArg(args, 0)) result = RValue_Real(queue->Size() == 0 ? 1.0 : 0.0);
}

void F_DS_Queue_Enqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CDS_Queue* queue = QueueArg(args, 0);
    if (queue == nullptr) return;
    for (int i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

void F_DS_Queue_Dequeue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* queue = QueueArg(args, 0)) HandBack(result, queue->Dequeue());
}

void F_DS_Queue_Head(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* queue = QueueArg(args, 0);
    // The size is tested before the address is taken: in an empty queue the slot at m_head may
    // hold a dequeued value or lie past the capacity.
    if (queue != nullptr) HandBack(result, queue->Size() > 0 ? &queue->m_items[queue->m_head] : nullptr);
}

void F_DS_Queue_Tail(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* queue = QueueArg(args, 0);
    // m_tail is the next write position, so the newest value is one below it.
    if (queue != nullptr) HandBack(result, queue->Size() > 0 ? &queue->m_items[queue->m_tail - 1] : nullptr);
}

void F_DS_Queue_Write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* queue = QueueArg(args, 0)) queue->WriteToString(&result);
}

void F_DS_Queue_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Queue* queue = QueueArg(args, 0);
    if (queue == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    const bool legacy = argc > 2 && Arg_GetInt32(args, 2) > 0;
    if (text != nullptr) queue->ReadFromString(text, legacy);
}

// ---------------------------------------------------------------------------
// Typed exports and queue helpers

int ZVTESL_ds_stack_create()
{
    RValue result = RValue_Real(0);
    F_DS_Stack_Create(result, nullptr, nullptr, 0, nullptr);
    return static_cast<int>(result.val);
}

void ZVTESL_ds_stack_push(int count, RValue** args)
{
    if (count < 2 || args == nullptr) {
        Error_Report(kMissing, false);
        return;
    }
    // Here `args` is an array of pointers, not a row of values, so StackArg cannot read it.
    CDS_Stack* stack = g_DsTables.stacks.Get(INT32_RValue(args[0]));
    if (stack == nullptr) {
        Error_Report(kMissing, false);
        return;
    }
    for (int i = 1; i < count; ++i) stack->Push(args[i]);
}

RValue* ZVTESL_ds_stack_pop(int id)
{
    CDS_Stack* stack = g_DsTables.stacks.Get(id);
    if (stack == nullptr) {
        Error_Report(kMissing, false);
        return nullptr;
    }
    // This is the stack's own slot, not a copy as the builtin gives; the caller has to read it
    // before the next push or clear.
    return stack->Pop();
}

int DsQueue_Create()
{
    RValue result = RValue_Real(0);
    F_DS_Queue_Create(result, nullptr, nullptr, 0, nullptr);
    return static_cast<int>(result.val);
}

void DsQueue_EnqueueMany(int queue, int n, ...)
{
    if (queue < 0 || n < 1) return;
    va_list pairs;
    va_start(pairs, n);
    for (int i = 0; i < n; ++i) {
        // Both halves of the pair are read before any `continue`, or the next round would start in
        // the middle of a pair. The number has to be passed as a double: an int literal such as 0
        // does not match va_arg's type.
        const double number = va_arg(pairs, double);
        const char* text = va_arg(pairs, const char*);
        // Looked up anew for each pair, so a missing queue is reported n times.
        CDS_Queue* target = QueueOf(queue);
        if (target == nullptr) continue;
        RValue value = RValue_Real(number);
        if (text != nullptr) ZVCreateString(&value, text);
        target->Enqueue(&value);
        // The queue has its own copy by now; without this release the local reference to each text
        // would leak.
        RValue_Release(&value);
    }
    va_end(pairs);
}

void DsQueue_EnqueueManyPtr(int queue, int n, ...)
{
    if (queue < 0 || n < 1) return;
    va_list pairs;
    va_start(pairs, n);
    for (int i = 0; i < n; ++i) {
        const double number = va_arg(pairs, double);
        void* pointer = va_arg(pairs, void*);
        CDS_Queue* target = QueueOf(queue);
        if (target == nullptr) continue;
        RValue value = RValue_Real(number);
        // The value is either a number or a bare pointer set by hand, so unlike the text variant
        // there is no string to release after the enqueue.
        if (pointer != nullptr) {
            value.kind = VALUE_PTR;
            value.flags = 0;
            value.ptr = pointer;
        }
        target->Enqueue(&value);
    }
    va_end(pairs);
}

int DsQueue_Size(int queue)
{
    // A negative index counts as "no queue" and gives 0 without a report; another index that names
    // no queue also gives 0, but is reported.
    if (queue < 0) return 0;
    CDS_Queue* target = QueueOf(queue);
    return target != nullptr ? target->Size() : 0;
}

void DsQueue_ClearBillingQueue()
{
    // Before the queue has been made the index is -1 and there is nothing to report. Clearing
    // keeps the queue and its index in use.
    const int32_t index = g_DsTables.billingQueue;
    if (index < 0) return;
    if (CDS_Queue* queue = QueueOf(index)) queue->Clear();
}
