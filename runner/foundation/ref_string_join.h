#pragma once
// The join of two texts into one new string record, for the operators that
// make a new text per result (the script-object add): kept apart from
// ref_string.h, which most of the runner includes.

#include <cstddef>

#include "runner/foundation/rvalue.h"

// A new record (one reference) holding the `leftLength` bytes at `left`
// followed by the `rightLength` bytes at `right` (no NUL among them), made as
// RefString_NewInline makes its records: record and text in one heap block,
// one allocation and one release, a copy of the record getting its own text
// and an in-place append refusing it. Null when the joined length would not
// fit a record's length.
RefString* RefString_JoinInline(const char* left, size_t leftLength, const char* right, size_t rightLength);
