#pragma once
// ds_stack and ds_queue: last-in-first-out and first-in-first-out arrays of
// values, named by index into their tables (g_DsTables.stacks and .queues).
// A popped or dequeued value stays in its slot, with its reference, until the
// slot is written again or the container is cleared.

#include <cstdint>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The top value's slot after taking it off, or null when empty.
    RValue* Pop();
    // The top value's slot, or null when empty.
    RValue* Top();
    // Releases every slot (popped values too) and frees the items.
    void Clear();
    // Becomes an exact copy of the source, stale slots included; a copy onto
    // itself changes nothing.
    void Assign(const CDS_Stack* source);
    void WriteToString(RValue* result) const;
    // False, leaving the stack as it was, for an unknown version or a header
    // that the text cannot hold.
    bool ReadFromString(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The old head's slot after moving past it, or null when empty. The live
    // values move to the front once the head passes both 16 and half the
    // tail; the returned slot is never overwritten by that move.
    RValue* Dequeue();
    // head = tail = 0; every slot is released and the capacity is 0, the
    // item block is kept for the next growth.
    void Clear();
    void Assign(const CDS_Queue* source);
    void WriteToString(RValue* result) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t Size() const { return m_tail - m_head; }

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

// The builtins, in their registration order.
void F_DS_Stack_Create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Destroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Copy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Size(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Empty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Push(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Pop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Top(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Write(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Stack_Read(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Destroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Copy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Size(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Empty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Enqueue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Dequeue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Head(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Tail(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Write(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Queue_Read(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Typed exports for compiled game code.
int ZVTESL_ds_stack_create();
// args[0] is the stack id, args[1..count-1] the values.
void ZVTESL_ds_stack_push(int count, RValue** args);
// The vacated top slot, or null (empty stack, or a missing one: reported).
RValue* ZVTESL_ds_stack_pop(int id);

// Queue helpers for the store and script-call code. They take no lock: a
// caller sharing a queue between threads holds its own around each call.
int DsQueue_Create();
// n pairs (double number, const char* text): the text as a string when not
// null, else the number.
void DsQueue_EnqueueMany(int queue, int n, ...);
// n pairs (double number, void* pointer): a pointer value when not null,
// else the number.
void DsQueue_EnqueueManyPtr(int queue, int n, ...);
int DsQueue_Size(int queue);
void DsQueue_ClearBillingQueue();
