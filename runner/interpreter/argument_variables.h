#pragma once
// The running call's arguments as variables: argument, argument0 ...
// argument15, argument_count and argument_relative.
//
// Every access stays inside the running call's own arguments: the current
// argument array holds exactly the passed values, so a read beyond the count
// gives undefined (or the fatal report for `argument[i]`) and a write beyond
// it is refused. Argument numbers of 16 and more are refused as well.

#include <cstdint>

struct RValue;

constexpr int32_t kArgumentVariableCount = 16;

// Registers the argument variables in their fixed order.
void Variable_RegisterArgumentBuiltIns();

// Argument n of the running call read with the array index rule; false when
// n is not below the count or is 16 or more (out is left untouched).
bool Argument_Read(int32_t n, int32_t index, RValue* out);
// Assigns argument n of the running call with the array index rule; false
// when n is not below the count or is 16 or more.
bool Argument_Write(int32_t n, int32_t index, const RValue* value);
