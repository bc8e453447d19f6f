#pragma once
// The runner-wide comparison tolerance of the typed comparisons: two numbers
// whose difference lies within it are equal. Starts at 1e-10; the math
// builtins set and read it; the end of a game restores it.

#include "runner/interpreter/vm_settings.h"

inline double& NumericCompareEpsilon = g_VMSettings.compareEpsilon;
