#include "runner/builtins/general/array_builtins.h"

#include <cstdint>

#include "runner/data/ds_compare.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/numeric_compare.h"

namespace {

void SetNumber(RValue& result, double d)
{
    RValue_Release(&result);
    result = RValue_Real(d);
}

// --- type tests --------------------------------------------------------------

// The whole kind word is compared: a value carrying a container's mark is
// none of the plain kinds.
void KindTest(RValue& result, const RValue* args, uint32_t kind)
{
    SetNumber(result, args[0].kind == kind ? 1.0 : 0.0);
}

// --- element access ------------------------------------------------------------

bool IsArray(const RValue* value) { return RValue_Kind(value) == VALUE_ARRAY; }
bool HasStorage(const RValue* value) { return IsArray(value) && value->pArray != nullptr; }

// The element index of row and column, or false when it lies outside the
// indices an element can have (row * 32000 + column beyond 32 bits).
bool ElementIndex(int64_t row, int64_t column, int32_t* index)
{
    const int64_t i = row * ARRAY_ROW_STRIDE + column;
    if (i < INT32_MIN || i > INT32_MAX) return false;
    *index = static_cast<int32_t>(i);
    return true;
}

// The element at index, or null when the array has no such element.
const RValue* ElementAt(const RValueArray* array, int64_t index)
{
    if (array == nullptr || index < 0 || index > INT32_MAX) return nullptr;
    const int32_t row = ArrayIndex_Row(static_cast<int32_t>(index));
    const int32_t column = ArrayIndex_Column(static_cast<int32_t>(index));
    if (row >= array->m_rowCount) return nullptr;
    const RValueArrayRow& r = array->m_rows[row];
    if (r.m_values == nullptr || column >= r.m_length) return nullptr;
    return &r.m_values[column];
}

// Writes a copy of the value into the array that target shares. An index
// whose row or column is negative writes nothing, silently.
void WriteElement(RValue* target, const RValue* value, int32_t index)
{
    if (ArrayIndex_Row(index) < 0 || ArrayIndex_Column(index) < 0) return;
    Array_SetElement(target, value, index);
    // A write that could not grow the array is dropped without a report.
    g_ArrayIndexError.outOfRange = false;
}

// Reads the element into result; false (result the number 0, the error
// record filled) when missing. A value that is not an array cannot be
// indexed: a fatal report.
bool ReadElement(RValue& result, RValue* source, int32_t index)
{
    if (!IsArray(source)) {
        ZVError("trying to index a variable which is not an array");
        SetNumber(result, 0);
        return false;
    }
    if (index != ARRAY_INDEX_NONE) return Array_GetElement(&result, source, index);
    // The one index that stands for the whole value names no element.
    const RValueArray* array = source->pArray;
    g_ArrayIndexError = {true, ArrayIndex_Row(index), ArrayIndex_Column(index),
                         array != nullptr ? array->m_rowCount : 0, -1};
    SetNumber(result, 0);
    return false;
}

// The checks of the setters: the exact argument count and an array with
// storage as argument 0; a fatal report otherwise.
bool SetterArguments(int argc, const RValue* args, int expected, const char* name)
{
    if (argc == expected && HasStorage(&args[0])) return true;
    if (argc != expected && IsArray(&args[0])) ZVError("%s :: takes %d arguments", name, expected);
    else ZVError("%s :: argument 0 is not an array", name);
    return false;
}

} // namespace

void F_is_real(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_REAL); }
void F_is_string(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_STRING); }
void F_is_array(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_ARRAY); }
void F_is_ptr(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_PTR); }
void F_is_vec3(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_VEC3); }
void F_is_undefined(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    KindTest(result, args, VALUE_UNDEFINED);
}
void F_is_int32(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_INT32); }
void F_is_vec4(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_VEC4); }
void F_is_matrix(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_VEC44); }
void F_is_int64(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_INT64); }
void F_is_bool(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, VALUE_BOOL); }

void F_typeof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ZVCreateString(&result, RValue_KindName(&args[0]));
}

// --- sizes -----------------------------------------------------------------------

void F_array_length_1d(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const RValueArray* array = HasStorage(&args[0]) ? args[0].pArray : nullptr;
    SetNumber(result, array != nullptr && array->m_rowCount > 0 ? array->m_rows[0].m_length : 0);
}

void F_array_length_2d(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, 0);
    if (!HasStorage(&args[0])) return;
    const RValueArray* array = args[0].pArray;
    const int32_t n = Arg_GetInt32(args, 1);
    if (n >= 0 && n < array->m_rowCount) SetNumber(result, array->m_rows[n].m_length);
}

void F_array_height_2d(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetNumber(result, argc == 1 && HasStorage(&args[0]) ? args[0].pArray->m_rowCount : 0);
}

// --- reads and writes --------------------------------------------------------------

void F_array_get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!IsArray(&args[0])) {
        RValue_Release(&result);
        return;  // undefined
    }
    const int32_t index = Arg_GetInt32(args, 1);
    if (ReadElement(result, &args[0], index)) return;
    const ArrayIndexErrorRecord e = g_ArrayIndexError;
    g_ArrayIndexError.outOfRange = false;
    ZVError("array_get :: Index [%d,%d] out of range [%d,%d]", e.row, e.column, e.rowCount, e.rowLength);
}

void F_array_set(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!SetterArguments(argc, args, 3, "array_set")) return;
    WriteElement(&args[0], &args[2], Arg_GetInt32(args, 1));
}

void F_array_set_pre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!SetterArguments(argc, args, 3, "array_set")) return;
    WriteElement(&args[0], &args[2], Arg_GetInt32(args, 1));
    RValue_Assign(&result, &args[2]);
}

void F_array_set_post(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No checks of its own: reading a value that is not an array is the
    // indexing error.
    const int32_t index = Arg_GetInt32(args, 1);
    const bool isArray = IsArray(&args[0]);
    ReadElement(result, &args[0], index);
    g_ArrayIndexError.outOfRange = false;
    if (argc < 3 || !isArray) return;
    WriteElement(&args[0], &args[2], index);
}

void F_array_get_2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetNumber(result, 0);
    if (argc != 3 || !IsArray(&args[0])) return;
    int32_t index = 0;
    if (!ElementIndex(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &index)) return;
    if (!ReadElement(result, &args[0], index)) SetNumber(result, 0);
    g_ArrayIndexError.outOfRange = false;
}

namespace {

// array_set_2D and its forms: the element index, or false when nothing is to
// be written (bad arguments, reported, or an index beyond 32 bits).
bool Set2DIndex(int argc, RValue* args, int32_t* index)
{
    if (!SetterArguments(argc, args, 4, "array_set_2d")) return false;
    const int32_t row = Arg_GetInt32(args, 1);
    const int32_t column = Arg_GetInt32(args, 2);
    // An index beyond 32 bits names no element and is written as a negative
    // one is: not at all.
    if (!ElementIndex(row, column, index)) *index = -1;
    return true;
}

} // namespace

void F_array_set_2D(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index = 0;
    if (Set2DIndex(argc, args, &index)) WriteElement(&args[0], &args[3], index);
}

void F_array_set_2D_pre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index = 0;
    if (!Set2DIndex(argc, args, &index)) return;
    WriteElement(&args[0], &args[3], index);
    RValue_Assign(&result, &args[3]);
}

void F_array_set_2D_post(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index = 0;
    if (!Set2DIndex(argc, args, &index)) return;
    ReadElement(result, &args[0], index);
    g_ArrayIndexError.outOfRange = false;
    WriteElement(&args[0], &args[3], index);
}

// --- comparing, creating, copying --------------------------------------------------

void F_array_equals(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(&result);
    result = RValue_Bool(false);
    if (argc != 2) {
        ZVError("array_equals :: takes 2 arguments");
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[1])) {
        if (IsArray(&args[0])) ZVError("array_equals :: argument 1 is not an array");
        else ZVError("array_equals :: argument 0 is not an array");
        return;
    }
    const RValueArray* a = args[0].pArray;
    const RValueArray* b = args[1].pArray;
    const int32_t rows = a != nullptr ? a->m_rowCount : 0;
    if (rows != (b != nullptr ? b->m_rowCount : 0)) return;
    for (int32_t r = 0; r < rows; ++r) {
        const RValueArrayRow& ra = a->m_rows[r];
        const RValueArrayRow& rb = b->m_rows[r];
        const int32_t length = ra.m_values != nullptr ? ra.m_length : 0;
        if (length != (rb.m_values != nullptr ? rb.m_length : 0)) return;
        for (int32_t i = 0; i < length; ++i)
            if (ZVCompareVal(&rb.m_values[i], &ra.m_values[i], NumericCompareEpsilon) != 0) return;
    }
    result = RValue_Bool(true);
}

void F_array_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t n = argc >= 1 ? Arg_GetInt32(args, 0) : 0;
    const RValue zero = RValue_Real(0);
    const RValue* fill = argc >= 2 ? &args[1] : &zero;
    RValue_Release(&result);
    Array_Create(&result);
    // The last element first, so that the storage grows once; when memory
    // runs out the array keeps what it got.
    g_ArrayIndexError.outOfRange = false;
    for (int32_t i = n - 1; i >= 0; --i) {
        Array_SetElement(&result, fill, i);
        if (g_ArrayIndexError.outOfRange) break;
    }
    g_ArrayIndexError.outOfRange = false;
}

void F_array_copy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetNumber(result, 0);
    if (argc != 5) {
        ZVError("array_copy :: takes 5 arguments");
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[2])) {
        if (IsArray(&args[0])) ZVError("array_copy :: argument 2 is not an array");
        else ZVError("array_copy :: argument 0 is not an array");
        return;
    }
    const int64_t destIndex = Arg_GetInt32(args, 1);
    const int64_t srcIndex = Arg_GetInt32(args, 3);
    const int64_t length = Arg_GetInt32(args, 4);
    const RValueArray* src = args[2].pArray;
    if (length <= 0 || src == nullptr || src->m_rowCount == 0) return;
    // Only source indices below the end of its last row can exist; writes
    // made by this call never create one above it, so the bound holds
    // throughout.
    const int64_t lastSource = static_cast<int64_t>(src->m_rowCount) * ARRAY_ROW_STRIDE - 1;
    int64_t k = length - 1;
    if (srcIndex + k > lastSource) k = lastSource - srcIndex;
    const int64_t first = srcIndex < 0 ? -srcIndex : 0;
    // Last to first, as a copy within one array between overlapping ranges
    // relies on.
    for (; k >= first; --k) {
        // Read the source element before the destination grows: when both
        // are one array, growing its row moves the elements.
        const RValue* element = ElementAt(args[2].pArray, srcIndex + k);
        const int64_t d = destIndex + k;
        if (element == nullptr || d < 0 || d > INT32_MAX) continue;
        RValue copy;
        RValue_Copy(&copy, element);
        WriteElement(&args[0], &copy, static_cast<int32_t>(d));
        RValue_Release(&copy);
    }
}
