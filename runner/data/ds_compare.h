#pragma once
// The comparison of two script values that the data structures order and
// find their elements by, and the precision they pass it: numbers compare
// numerically within the precision, strings by their bytes, other kinds by
// identity.

#include <cstdint>

struct RValue;

// The data-structure precision (`ds_set_precision`); 1e-08 at start.
extern double DS_Precision;

// -1, 0 or 1: a before, equal to or after b. Only 0 means equal.
extern "C" int32_t ZVCompareVal(const RValue* a, const RValue* b, double epsilon);
