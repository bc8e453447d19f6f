#pragma once
// ds_list: the script-visible growable array of values, named by an index
// into the list table (g_DsTables.lists). A value may carry a nesting mark
// naming a list or map that the list owns: clearing or destroying the list
// destroys it.

#include <cstdint>

#include "runner/foundation/rvalue.h"

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Appends a copy of the value; capacity grows by 16 while below 136,
    // else by one eighth.
    void Add(const RValue* value);
    // Inserts a copy before a position from 0 to the count; others do
    // nothing.
    void Insert(int32_t position, const RValue* value);
    // Stores a copy at a position, making the count position + 1 when it is
    // at or past the end; previous (when given) receives a copy of what the
    // slot held. A negative position does nothing.
    void Set(int32_t position, const RValue* value, RValue* previous);
    // Stores a copy at a position inside the list; others do nothing.
    void Replace(int32_t position, const RValue* value);
    // Removes the value at a position inside the list; a nested container it
    // names stays.
    void Delete(int32_t position);
    // The first position whose value compares equal, or -1.
    int32_t FindIndex(const RValue* value) const;
    // Empties the list, destroying the containers its marked values name.
    void Clear();
    // Becomes a copy of the source (a missing source clears). The copied
    // values lose their marks: the source keeps its nested containers.
    void Assign(const CDS_List* source);
    // Insertion sort by ZVCompareVal: stable ascending; descending puts a
    // value before the equal values in front of it.
    void Sort(bool ascending);
    void Shuffle();
    // The list as hexadecimal text into result (a new string).
    void WriteToString(RValue* result) const;
    // Fills the list from a text; false, leaving the list as it was, when
    // the version is not one this reads.
    bool ReadFromString(const char* text, bool legacy);

    int32_t Size() const { return m_count; }
    // Value i; no bounds test.
    RValue* Get(int32_t i) { return &m_items[i]; }

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
    // Set while the list's values are being released: a mark that leads back
    // here does not destroy it again.
    bool m_clearing = false;

private:
    // Makes room for at least `needed` slots, growing to `target`; new slots
    // read as the number 0. False when the storage cannot be had.
    bool Grow(int64_t needed, int64_t target);
};

// A new empty list in the first free slot of the list table; its index.
int32_t DsList_Create();
// Destroys the list of an index and empties its slot; an index outside the
// table reports the missing structure, an empty slot is ignored.
void DsList_Free(int32_t index);
