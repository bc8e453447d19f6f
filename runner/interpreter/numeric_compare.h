#pragma once
// The runner-wide comparison tolerance of the typed comparisons: two numbers
// whose difference lies within it are equal. Starts at 1e-10; the math
// builtins set and read it; the end of a game restores it.

#include <cstdint>

#include "runner/interpreter/vm_settings.h"

inline double& NumericCompareEpsilon = g_VMSettings.compareEpsilon;

// Whether relation `code` of the comparison instruction (1 <, 2 <=, 3 ==,
// 4 !=, 5 >=, 6 >; the code must be one of these) holds between two values
// whose difference left - right is d, values within e of each other counting
// as equal. A NaN difference satisfies no relation.
[[gnu::always_inline]] inline bool Compare_Holds(uint32_t code, double d, double e)
{
    switch (code) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return d >= -e && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    default: return d > e;
    }
}
