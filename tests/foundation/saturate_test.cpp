// Float-to-integer conversions that clamp to the target type.

#include "runner/foundation/saturate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace saturate_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturateCast, ClampsToTheTypeAndTakesNaNAsZero)
{
    struct Case {
        double in;
        int32_t i32;
        int64_t i64;
        uint32_t u32;
    };
    // Fractions are cut toward zero, so -2.9 gives -2, and negative input gives 0 for the unsigned
    // type. The rows around each limit step just past it: 2147483648 is one above INT32_MAX, so
    // the 32-bit signed result holds there while the other two keep the value.
    const Case cases[] = {
        {0.0, 0, 0, 0u},
        {-2.9, -2, -2, 0u},
        {2.9, 2, 2, 2u},
        {kNaN, 0, 0, 0u},
        {kInf, INT32_MAX, INT64_MAX, UINT32_MAX},
        {-kInf, INT32_MIN, INT64_MIN, 0u},
        {1e300, INT32_MAX, INT64_MAX, UINT32_MAX},
        {-1e300, INT32_MIN, INT64_MIN, 0u},
        {2147483647.0, INT32_MAX, 2147483647, 2147483647u},
        {2147483648.0, INT32_MAX, 2147483648, 2147483648u},
        {-2147483648.0, INT32_MIN, -2147483648LL, 0u},
        {-2147483649.0, INT32_MIN, -2147483649LL, 0u},
        {4294967296.0, INT32_MAX, 4294967296LL, UINT32_MAX},
        {9223372036854775807.0, INT32_MAX, INT64_MAX, UINT32_MAX},  // rounds to 2^63
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaturateCast<int32_t>(c.in), c.i32) << c.in;
        EXPECT_EQ(SaturateCast<int64_t>(c.in), c.i64) << c.in;
        EXPECT_EQ(SaturateCast<uint32_t>(c.in), c.u32) << c.in;
    }
}

TEST(SaturatingAdd, HoldsAtTheBounds)
{
    EXPECT_EQ(SaturatingAdd(1, 2), 3);
    // The true sum would be four past the maximum, and the next line mirrors this at the minimum.
    EXPECT_EQ(SaturatingAdd(INT64_MAX - 1, 5), INT64_MAX);
    EXPECT_EQ(SaturatingAdd(INT64_MIN + 1, -5), INT64_MIN);
    // Operands of opposite sign cannot overflow, so the exact sum is due even when both are at
    // their limits.
    EXPECT_EQ(SaturatingAdd(INT64_MAX, INT64_MIN), -1);
}

} // namespace

} // namespace saturate_test
