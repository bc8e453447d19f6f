#pragma once
// Lists of script values, addressed by index.
// interim: only what the collision list builtins need (append, read and the
// list table); replaced by the data-structure subsystem's list (its
// builtins, insertion and deletion, sorting, text form and the collector's
// walk).

#include <cstdint>

struct RValue;

class CDS_List {
public:
    CDS_List() = default;
    ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Appends a copy of the value (capacity grows by 16 while below 128,
    // else by one eighth).
    void Add(const RValue* value);
    int32_t Size() const { return m_count; }
    // Element i; no bounds test.
    RValue* Get(int32_t i);

private:
    RValue* m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// interim: the list table, replaced by the data-structure subsystem's.
// Creates a list in the first empty slot (appending one when there is none)
// and returns its index.
int32_t DsList_Create();
// The number of slots of the list table, empty ones included.
int32_t DsList_SlotCount();
// The list in a slot, or null for a bad index or an empty slot.
CDS_List* DsList_Get(int32_t index);
// Deletes the list in a slot and empties the slot.
void DsList_Destroy(int32_t index);
// Deletes every list; the table keeps no slots.
void DsList_FreeAll();
