#pragma once
// Builtin results for the builtins of every subsystem: one-row arrays
// (matrices, UV sets, bounds, viewports, id lists and the like) and pointer
// values (texture values).

#include <cstdint>
#include <initializer_list>
#include <span>

struct RValue;

// The result becomes an array of one row holding the numbers in order (a
// row of length 0 for none). What the result held before is released.
void Array_CreateFromReals(RValue* result, std::span<const double> values);
void Array_CreateFromReals(RValue* result, std::initializer_list<double> values);

// One element of Array_CreateFromRealsOrTexts: a string holding a copy of
// the text when it is not null, else the number.
struct RealOrText {
    double real = 0.0;
    const char* text = nullptr;
};
void Array_CreateFromRealsOrTexts(RValue* result, std::span<const RealOrText> values);

// The result becomes a pointer value (kind 3) holding the number; what it
// held before is released.
void Result_SetPointer(RValue* result, int64_t value);

// The first row of an array value: its elements and their count; null and 0
// when the value is no array or has no first row or no element store.
struct ArrayFirstRow {
    RValue* values = nullptr;
    int32_t length = 0;
};
ArrayFirstRow Array_FirstRow(const RValue* value);
