#pragma once
// Conversions shared by the getters and setters of the built-in variables.

#include <cmath>
#include <cstdint>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace builtin {

inline double RealOf(const RValue* value)
{
    return RValue_Kind(value) == VALUE_REAL ? value->val : REAL_RValue_Ex(value);
}

inline float ToFloat(const RValue* value)
{
    return static_cast<float>(RealOf(value));
}

// Rounds to the nearest integer, ties to even; values outside the int32
// range saturate and NaN gives 0, so that no conversion is undefined.
inline int32_t RoundToInt32(double x)
{
    if (std::isnan(x)) return 0;
    const double r = std::nearbyint(x);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// To integer: the real rounded with ties to even.
inline int32_t ToInt(const RValue* value)
{
    return RoundToInt32(RealOf(value));
}

// To integer (single): narrowed to a 32-bit float first.
inline int32_t ToIntSingle(const RValue* value)
{
    return RoundToInt32(ToFloat(value));
}

// To bool: rounded, then true from 1 on.
inline bool ToBool(const RValue* value)
{
    return ToInt(value) >= 1;
}

inline void SetReal(RValue* out, double x)
{
    RValue_Release(out);
    *out = RValue_Real(x);
}

// A new string value; null reads as the empty string.
inline void SetText(RValue* out, const char* text)
{
    ZVCreateString(out, text != nullptr ? text : "");
}

// The element an array-like variable of n elements uses: an index outside 0
// to n - 1, or none, means element 0.
inline int32_t ElementOf(int32_t index, int32_t n)
{
    return index >= 0 && index < n ? index : 0;
}

} // namespace builtin
