#include "runner/foundation/rvalue_array.h"

#include <algorithm>
#include <cstring>

#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

ArrayIndexErrorRecord g_ArrayIndexError;

namespace {

// Rows and row tables are reallocated to a power-of-two count, so that
// filling an array element by element reallocates a logarithmic number of
// times; a row records its capacity and grows inside it without asking the
// allocator (and taking its lock). Lengths stay exact.
uint64_t RoundedCount(int32_t count)
{
    uint64_t rounded = 4;
    while (rounded < static_cast<uint64_t>(count)) rounded <<= 1;
    return rounded;
}

bool GrowRows(RValueArray* array, int32_t rowCount)
{
    if (rowCount <= array->m_rowCount) return true;
    auto* rows = static_cast<RValueArrayRow*>(
        MemoryManager::ReAlloc(array->m_rows, RoundedCount(rowCount) * sizeof(RValueArrayRow)));
    if (rows == nullptr) return false;
    std::memset(rows + array->m_rowCount, 0, (rowCount - array->m_rowCount) * sizeof(RValueArrayRow));
    array->m_rows = rows;
    array->m_rowCount = rowCount;
    return true;
}

bool GrowRow(RValueArrayRow* row, int32_t length)
{
    if (length <= row->m_length && row->m_values != nullptr) return true;
    RValue* old = row->m_values;
    int32_t oldLength = old != nullptr ? row->m_length : 0;
    // New elements are the number 0 (all bytes zero), cleared here as the
    // length takes them; the rest of the block is left as it is, since an
    // append writes its element whole and clearing ahead of it would fill
    // the block twice. Within the block's capacity only the length moves,
    // with no call to the allocator.
    if (old != nullptr && length <= row->m_capacity) {
        std::memset(static_cast<void*>(old + oldLength), 0, static_cast<size_t>(length - oldLength) * sizeof(RValue));
        row->m_length = length;
        return true;
    }
    const uint64_t capacity = RoundedCount(length);
    auto* values = static_cast<RValue*>(MemoryManager::ReAlloc(old, capacity * sizeof(RValue), false));
    if (values == nullptr) return false;
    std::memset(static_cast<void*>(values + oldLength), 0, static_cast<size_t>(length - oldLength) * sizeof(RValue));
    if (values != old && old != nullptr) {
        // Elements that own a nested array moved: their arrays follow them.
        auto oldStart = reinterpret_cast<uintptr_t>(old);
        auto oldEnd = oldStart + static_cast<uintptr_t>(oldLength) * sizeof(RValue);
        for (int32_t i = 0; i < oldLength; ++i) {
            RValue* element = &values[i];
            if ((element->kind & KIND_MASK) != VALUE_ARRAY || element->pArray == nullptr) continue;
            auto owner = reinterpret_cast<uintptr_t>(element->pArray->m_owner);
            if (owner >= oldStart && owner < oldEnd && (owner - oldStart) / sizeof(RValue) == static_cast<uintptr_t>(i))
                element->pArray->m_owner = element;
        }
    }
    row->m_values = values;
    row->m_length = length;
    row->m_capacity = static_cast<int32_t>(capacity);
    return true;
}

void FillIndexError(const RValueArray* array, int32_t row, int32_t column)
{
    g_ArrayIndexError.outOfRange = true;
    g_ArrayIndexError.row = row;
    g_ArrayIndexError.column = column;
    g_ArrayIndexError.rowCount = array != nullptr ? array->m_rowCount : 0;
    g_ArrayIndexError.rowLength =
        array != nullptr && row >= 0 && row < array->m_rowCount ? array->m_rows[row].m_length : -1;
}

// Grows the array so that [row][column] exists and returns that element;
// null (after growing only the rows) for a negative row or column.
RValue* GrowTo(RValueArray* array, int32_t row, int32_t column)
{
    if (row >= array->m_rowCount && !GrowRows(array, row + 1)) return nullptr;
    if (row < 0 || column < 0) return nullptr;
    RValueArrayRow* target = &array->m_rows[row];
    if (column >= target->m_length && !GrowRow(target, column + 1)) return nullptr;
    return &target->m_values[column];
}

// Holds src's payload by a reference of its own, without taking ownership.
RValue Pin(const RValue* src)
{
    RValue pin = *src;
    uint32_t kind = pin.kind & KIND_MASK;
    if (kind == VALUE_STRING && pin.pRefString != nullptr) pin.pRefString->IncRef();
    if (kind == VALUE_ARRAY && pin.pArray != nullptr) ++pin.pArray->m_refCount;
    if (kind == VALUE_PTR) pin.flags &= ~RVALUE_FLAG_OWNED;
    return pin;
}

void Unpin(RValue* pin)
{
    uint32_t kind = pin->kind & KIND_MASK;
    if (kind == VALUE_STRING || kind == VALUE_ARRAY) RValue_Release(pin);
}

}  // namespace

void Array_Release(RValueArray* array, const RValue* holder)
{
    --array->m_refCount;
    if (array->m_owner == holder) array->m_owner = nullptr;
    if (array->m_refCount > 0) return;

    // Records whose count reached zero wait in a list linked through their
    // (no longer needed) owner field.
    array->m_nextDead = nullptr;
    RValueArray* pending = array;
    while (pending != nullptr) {
        RValueArray* dead = pending;
        pending = dead->m_nextDead;
        for (int32_t r = 0; r < dead->m_rowCount; ++r) {
            RValueArrayRow* row = &dead->m_rows[r];
            RValue* const values = row->m_values;
            const int32_t length = values != nullptr ? row->m_length : 0;
            for (int32_t i = 0; i < length; ++i) {
                RValue* element = &values[i];
                // The block is freed below: an element that owns nothing
                // (most of them: numbers) needs neither a release nor a
                // store.
                if (!RValue_OwnsPayload(element)) continue;
                uint32_t kind = element->kind & KIND_MASK;
                if (kind == VALUE_ARRAY && element->pArray != nullptr) {
                    RValueArray* nested = element->pArray;
                    --nested->m_refCount;
                    if (nested->m_owner == element) nested->m_owner = nullptr;
                    if (nested->m_refCount <= 0) {
                        nested->m_nextDead = pending;
                        pending = nested;
                    }
                    RValue_SetUndefined(element);
                } else {
                    RValue_Release(element);
                }
            }
            MemoryManager::Free(values);
        }
        MemoryManager::Free(dead->m_rows);
        MemoryManager::Free(dead);
    }
}

RValueArray* Array_Create(RValue* owner)
{
    auto* array = static_cast<RValueArray*>(MemoryManager::AllocCleared(sizeof(RValueArray), true));
    array->m_refCount = 1;
    array->m_owner = owner;
    owner->kind = VALUE_ARRAY;
    owner->pArray = array;
    return array;
}

RValueArray* Array_Clone(RValueArray* array, RValue* newOwner)
{
    if (array == nullptr) return nullptr;
    auto* clone = static_cast<RValueArray*>(MemoryManager::AllocCleared(sizeof(RValueArray), true));
    clone->m_refCount = 1;
    clone->m_owner = newOwner;
    if (array->m_rowCount > 0) {
        clone->m_rows = static_cast<RValueArrayRow*>(
            MemoryManager::AllocCleared(static_cast<uint64_t>(array->m_rowCount) * sizeof(RValueArrayRow), true));
        clone->m_rowCount = array->m_rowCount;
        for (int32_t r = 0; r < array->m_rowCount; ++r) {
            const RValueArrayRow& from = array->m_rows[r];
            RValueArrayRow& to = clone->m_rows[r];
            to.m_length = from.m_length;
            if (from.m_values == nullptr || from.m_length <= 0) continue;
            to.m_values = static_cast<RValue*>(
                MemoryManager::AllocCleared(static_cast<uint64_t>(from.m_length) * sizeof(RValue), true));
            for (int32_t i = 0; i < from.m_length; ++i) RValue_Copy(&to.m_values[i], &from.m_values[i]);
        }
    }
    --array->m_refCount;
    return clone;
}

bool Array_GetElement(RValue* result, RValue* source, int32_t index)
{
    if ((source->kind & KIND_MASK) != VALUE_ARRAY) {
        if (index != ARRAY_INDEX_NONE) ZVError("trying to index a variable which is not an array");
        RValue_Assign(result, source);
        return true;
    }
    RValueArray* array = source->pArray;
    if (array != nullptr && array->m_owner == nullptr) array->m_owner = source;
    if (index == ARRAY_INDEX_NONE) {
        RValue_Assign(result, source);
        return true;
    }
    int32_t row = ArrayIndex_Row(index);
    int32_t column = ArrayIndex_Column(index);
    if (array != nullptr && row >= 0 && row < array->m_rowCount && column >= 0 &&
        column < array->m_rows[row].m_length && array->m_rows[row].m_values != nullptr) {
        RValue_Assign(result, &array->m_rows[row].m_values[column]);
        return true;
    }
    FillIndexError(array, row, column);
    RValue_Release(result);
    result->kind = VALUE_REAL;
    return false;
}

void Array_SetElement(RValue* target, const RValue* source, int32_t index)
{
    RValueArray* array = target->pArray;
    if (array == nullptr) array = Array_Create(target);
    // The source may be an element of this very array, which growth moves.
    RValue pin = Pin(source);
    int32_t row = ArrayIndex_Row(index);
    int32_t column = ArrayIndex_Column(index);
    RValue* element = GrowTo(array, row, column);
    if (element == nullptr) {
        FillIndexError(array, row, column);
    } else {
        RValue_Release(element);
        RValue_Copy(element, &pin);
    }
    Unpin(&pin);
}

void RValue_SetIndexed(RValue* target, const RValue* source, int32_t index)
{
    bool targetIsArray = (target->kind & KIND_MASK) == VALUE_ARRAY;
    if (index == ARRAY_INDEX_NONE) {
        if (targetIsArray && (source->kind & KIND_MASK) == VALUE_ARRAY && source->pArray != nullptr &&
            source->pArray->m_owner == nullptr)
            source->pArray->m_owner = const_cast<RValue*>(source);
        RValue_Assign(target, source);
        return;
    }
    if (!targetIsArray) {
        // The source may be the target's own content: keep it while the
        // target turns into an array.
        RValue pin = Pin(source);
        RValue_Release(target);
        target->kind = VALUE_ARRAY;
        target->pArray = nullptr;
        Array_Create(target);
        Array_SetElement(target, &pin, index);
        Unpin(&pin);
        return;
    }
    RValueArray* array = target->pArray;
    if (array == nullptr) {
        Array_Create(target);
    } else if (array->m_owner != target && array->m_refCount != 1) {
        target->pArray = Array_Clone(array, target);
    }
    Array_SetElement(target, source, index);
}

RValue* ARRAY_LVAL_RValue(RValue* value, int32_t index)
{
    if ((value->kind & KIND_MASK) != VALUE_ARRAY || value->pArray == nullptr) {
        RValue_Release(value);
        Array_Create(value);
    } else if (value->pArray->m_owner != value && value->pArray->m_refCount != 1) {
        value->pArray = Array_Clone(value->pArray, value);
    }
    return GrowTo(value->pArray, ArrayIndex_Row(index), ArrayIndex_Column(index));
}
