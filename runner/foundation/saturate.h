#pragma once
// Float-to-integer conversions that are defined for every input. A script
// number can be NaN, infinite or far beyond any integer type, and a plain
// cast of such a number is undefined behaviour: these clamp to the nearest
// value the type holds and take NaN as 0.

#include <cstdint>
#include <limits>

template <typename Int>
constexpr Int SaturateCast(double v)
{
    static_assert(std::numeric_limits<Int>::is_integer);
    if (v != v) return 0;
    // 2^digits, one past the largest value, and the smallest value are both
    // exact in double.
    constexpr double high = [] {
        double p = 1.0;
        for (int i = 0; i < std::numeric_limits<Int>::digits; ++i) p *= 2.0;
        return p;
    }();
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    if (v <= low) return std::numeric_limits<Int>::min();
    if (v >= high) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Truncation toward zero, saturated (the cast C++ would make).
inline int32_t SaturateToInt32(double v) { return SaturateCast<int32_t>(v); }
inline int64_t SaturateToInt64(double v) { return SaturateCast<int64_t>(v); }

// a + b, held at the int64 bounds instead of wrapping.
inline int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}
