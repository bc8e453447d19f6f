/*
 * Builds one-row array results and pointer results, and reads back the first row of an array. Both
 * array builders get zeroed elements from NewOneRowArray and then fill them in place; an empty
 * input still makes an array, with one row of length 0.
 */
#include "runner/foundation/array_results.h"

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"

namespace {

// A fresh array in the result with one row of `count` zeroed values (the
// number 0 each); the row's values, null for none.
RValue* NewOneRowArray(RValue* result, size_t count)
{
    // The old value is released before the new ones are read, so texts given to
    // Array_CreateFromRealsOrTexts must not belong to it.
    RValue_Release(result);
    RValueArray* array = Array_Create(result);
    array->m_rows = static_cast<RValueArrayRow*>(MemoryManager::AllocCleared(sizeof(RValueArrayRow), true));
    array->m_rowCount = 1;
    RValueArrayRow& row = array->m_rows[0];
    // The row stays cleared, with length 0. Callers never touch the null, as their loops run count
    // times.
    if (count == 0) return nullptr;
    row.m_values = static_cast<RValue*>(MemoryManager::AllocCleared(count * sizeof(RValue), true));
    row.m_length = static_cast<int32_t>(count);
    row.m_capacity = static_cast<int32_t>(count);
    return row.m_values;
}

} // namespace

void Array_CreateFromReals(RValue* result, std::span<const double> values)
{
    RValue* out = NewOneRowArray(result, values.size());
    for (size_t i = 0; i < values.size(); ++i) out[i] = RValue_Real(values[i]);
}

void Array_CreateFromReals(RValue* result, std::initializer_list<double> values)
{
    Array_CreateFromReals(result, std::span<const double>(values.begin(), values.size()));
}

void Array_CreateFromRealsOrTexts(RValue* result, std::span<const RealOrText> values)
{
    RValue* out = NewOneRowArray(result, values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].text == nullptr) {
            out[i] = RValue_Real(values[i].real);
            continue;
        }
        // The element was cleared and owns nothing yet, so its fields can be written without
        // releasing it first.
        out[i].pRefString = RefString::FromText(values[i].text);
        out[i].flags = 0;
        out[i].kind = VALUE_STRING;
    }
}

void Result_SetPointer(RValue* result, int64_t value)
{
    RValue_Release(result);
    result->v64 = value;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

// The result points into the array's own storage, so it must not be used after the array is
// released or its row is replaced.
ArrayFirstRow Array_FirstRow(const RValue* value)
{
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr || value->pArray->m_rowCount < 1 ||
        value->pArray->m_rows == nullptr)
        return {};
    RValueArrayRow& row = value->pArray->m_rows[0];
    if (row.m_values == nullptr) return {};
    return {row.m_values, row.m_length};
}
