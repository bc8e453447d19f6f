#pragma once
// ds_priority: an unsorted priority queue of (value, priority) entries in two
// parallel arrays, named by index into g_DsTables.priorities. Every search
// is a linear scan with ZVCompareVal at the data-structure precision; of
// equal priorities the lowest slot wins. A removal moves the last entry into
// the freed slot.

#include <cstdint>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"

class ZVObjectBase;

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    // The priority slot of the first entry holding the value, or null.
    RValue* FindPriority(const RValue* value);
    void DeleteValue(const RValue* value);
    // Removes the entry of lowest (highest) priority and writes its value
    // into result; an empty queue leaves result as it is.
    void DeleteMin(RValue* result);
    void DeleteMax(RValue* result);
    // The value slot of the entry of lowest (highest) priority, or null.
    RValue* FindMin();
    RValue* FindMax();
    void Clear();
    // A copy onto itself changes nothing.
    void Assign(const CDS_Priority* source);
    void WriteToString(RValue* result) const;
    // False, leaving the queue as it was, for an unknown version or a
    // count that the text cannot hold.
    bool ReadFromString(const char* text, bool legacy);
    // Hands the collector the objects of every slot of both arrays.
    void MarkRefs(void (*visit)(ZVObjectBase*, void*), void* context) const;

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;

private:
    int32_t Find(const RValue* value) const;
    // The slot of the lowest (sign -1) or highest (sign 1) priority; -1
    // when empty.
    int32_t Select(int32_t sign) const;
    void RemoveMoving(int32_t slot, RValue* result);
};

void F_DS_Priority_Create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Destroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Copy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Size(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Empty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Add(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_ChangePriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_FindPriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_DeleteValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_DeleteMin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_FindMin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_DeleteMax(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_FindMax(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Write(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Priority_Read(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
