#pragma once
// Arrays: two-dimensional, reference counted and copied on write. A write
// goes in place through the array's owner value, or through any value while
// the array has one reference; otherwise the writer first takes a clone.

#include <cstdint>

#include "runner/foundation/rvalue.h"

// Where the last out-of-range access went. The interpreter and the array
// builtins turn it into their messages; the interpreter clears the flag.
struct ArrayIndexErrorRecord {
    bool outOfRange = false;
    int32_t row = 0;
    int32_t column = 0;
    int32_t rowCount = 0;    // 0 when there was no array record
    int32_t rowLength = -1;  // -1 when the row does not exist

    void Reset() { *this = ArrayIndexErrorRecord{}; }
};
extern ArrayIndexErrorRecord g_ArrayIndexError;

inline int32_t ArrayIndex_Row(int32_t index) { return index / ARRAY_ROW_STRIDE; }
inline int32_t ArrayIndex_Column(int32_t index) { return index % ARRAY_ROW_STRIDE; }

// A new record (one reference, no rows) owned by the value, which becomes an
// array value holding it. The value must hold nothing that needs releasing.
RValueArray* Array_Create(RValue* owner);
// A private copy for a writer: one reference, owned by newOwner; the elements
// gain references and the old record loses the writer's reference (without
// being freed). A null record gives null.
RValueArray* Array_Clone(RValueArray* array, RValue* newOwner);
// Drops one reference that holder had on the array (holder stops being its
// owner). At zero every element is released and the array freed; nested
// arrays whose count reaches zero go the same way, without recursion, so
// any depth of nesting is freed in bounded stack.
void Array_Release(RValueArray* array, const RValue* holder);
// Reads an element (or the whole value for ARRAY_INDEX_NONE) into result.
// Out of range: result is the number 0, the error record is filled and the
// answer is false.
bool Array_GetElement(RValue* result, RValue* source, int32_t index);
// Stores a copy of source at the index of the array that target holds,
// growing the array; a negative row or column stores nothing and fills the
// error record.
void Array_SetElement(RValue* target, const RValue* source, int32_t index);
// Assignment with an optional index (variable and element writes).
void RValue_SetIndexed(RValue* target, const RValue* source, int32_t index);
// The element ready to be written (the value becomes an array, is cloned for
// itself when shared, and grows); null for a negative row or column.
RValue* ARRAY_LVAL_RValue(RValue* value, int32_t index);

// The element at an index of the array when it exists; null for a negative
// index or one past the rows and lengths. No side effects.
inline RValue* Array_ElementAt(RValueArray* array, int32_t index)
{
    if (index < 0) return nullptr;
    const int32_t row = ArrayIndex_Row(index);
    if (row >= array->m_rowCount) return nullptr;
    const RValueArrayRow& r = array->m_rows[row];
    const int32_t column = ArrayIndex_Column(index);
    return column < r.m_length && r.m_values != nullptr ? &r.m_values[column] : nullptr;
}

// The element at an index for a store of a value that owns nothing, when
// the store needs no allocation: an element that owns nothing, or the one
// just past the end of its row inside the row's capacity (the row then grows
// by it; its bytes mean nothing until the caller writes the whole value).
// Null otherwise: the caller then takes the general store. The caller has checked that the array may be written in
// place.
inline RValue* Array_ElementToWrite(RValueArray* array, int32_t index)
{
    if (index < 0) return nullptr;
    const int32_t row = ArrayIndex_Row(index);
    if (row >= array->m_rowCount) return nullptr;
    RValueArrayRow& r = array->m_rows[row];
    if (r.m_values == nullptr) return nullptr;
    const int32_t column = ArrayIndex_Column(index);
    if (column < r.m_length) {
        RValue* element = &r.m_values[column];
        return RValue_OwnsPayload(element) ? nullptr : element;
    }
    if (column != r.m_length || column >= r.m_capacity) return nullptr;
    r.m_length = column + 1;
    return &r.m_values[column];
}
