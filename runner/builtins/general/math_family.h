#pragma once
// The "Math.." builtin family: type tests, arrays, random numbers, numeric
// and geometric builtins, conversions and strings.

// Registers the family's 117 names in their fixed order.
void InitMathFunctions();
