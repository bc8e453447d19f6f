/*
 * Checks the conversion of doubles to text at two levels: the finished text, and the shortest
 * digits with their decimal point and inexact bits. Expected results come from fixed tables, from
 * reading the text back with strtod, from the digit count of std::to_chars, and from running two
 * arithmetics against each other. The digit generator keeps one current result, so a test that
 * calls it directly must free the buffer or let a later conversion do so. That state belongs to a
 * single thread, which the last test relies on.
 */
#include "runner/foundation/js_number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "runner/foundation/big_number.h"

namespace js_number_text_test {

namespace {

std::string Text(double value)
{
    // The returned pointer stands on the terminating zero, so the text's length is its distance
    // from the buffer. A null result becomes "<null>", so that a failed conversion shows up as a
    // mismatch instead of being dereferenced.
    char buffer[kNumberTextCapacity];
    const char* end = JS_NumberToString(buffer, &value);
    EXPECT_NE(end, nullptr);
    if (end == nullptr) return "<null>";
    EXPECT_EQ(*end, 0);
    return std::string(buffer, static_cast<size_t>(end - buffer));
}

// The value's magnitude is 0.digits times ten to the power decpt: 123.456 has digits 123456 and
// decpt 3, and 1e-7 has digit 1 and decpt -6.
struct Digits {
    std::string digits;
    int32_t decpt;
    uint32_t kind;
};

// The generator's digits for a finite non-zero double, as the entry asks
// for them.
Digits DigitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The mask also drops the sign bit, so the digits are those of the magnitude.
    const uint32_t e = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    const uint64_t f = bits & ((uint64_t{1} << 52) - 1);
    // The magnitude is m times 2^(e - 1075). For 0.5, e is 1022 and m is 2^52, which gives 2^52 *
    // 2^-53. A subnormal has no implicit top bit and keeps the fixed exponent -1074.
    const uint64_t m = e != 0 ? f | (uint64_t{1} << 52) : f;
    const uint32_t words[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    uint32_t kind = kDigitsFinite;
    int32_t decpt = 0;
    char* end = nullptr;
    char* digits = JS_ShortestDigits(e != 0 ? static_cast<int32_t>(e) - 1075 : -1074, words, &kind, &decpt, &end);
    // The digits are copied before the buffer is freed, so the result stays valid through later
    // conversions.
    Digits d{std::string(digits, end), decpt, kind};
    BigNum_FreeDigits(digits);
    return d;
}

double Bits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The significant digits of std::to_chars' shortest form.
std::string ShortestDigits(double value)
{
    // Taking the scientific form of the absolute value leaves only the point and the exponent to
    // strip: 100 is written 1e+02 and yields "1", without the trailing zeros.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    std::string digits;
    for (const char* p = buffer; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    return digits;
}

const double kLeastSubnormal = Bits(1);
const double kLeastNormal = Bits(uint64_t{1} << 52);

TEST(NumberText, DigitsDecimalPointAndTextOfTheCases)
{
    // In these rows an integer is written out in full while at most 20 zeros have to be appended,
    // so the choice depends on the digit count too: 1.5e21 needs 22 - 2 = 20 zeros and stays
    // decimal, 1e21 needs 22 - 1 = 21 and takes an exponent. Among small values, decpt -5 is still
    // decimal and -6 is not.
    const struct {
        double value;
        const char* digits;  // null: not checked
        int32_t decpt;
        const char* text;
    } cases[] = {
        {1e21, "1", 22, "1e+21"},
        {1e20, "1", 21, "100000000000000000000"},
        {1.5e21, "15", 22, "1500000000000000000000"},
        {1.5e22, "15", 23, "1.5e+22"},
        {1.23e22, "123", 23, "12300000000000000000000"},
        {1.2345678901234568e21, "12345678901234568", 22, "1234567890123456800000"},
        {1e-6, "1", -5, "0.000001"},
        {1.5e-6, "15", -5, "0.0000015"},
        {1e-7, "1", -6, "1e-7"},
        {1.5e-7, "15", -6, "1.5e-7"},
        {-1e-7, "1", -6, "-1e-7"},
        {kLeastSubnormal, "5", -323, "5e-324"},
        {3 * kLeastSubnormal, "15", -322, "1.5e-323"},
        {kLeastNormal, "22250738585072014", -307, "2.2250738585072014e-308"},
        {std::numeric_limits<double>::max(), "17976931348623157", 309, "1.7976931348623157e+308"},
        {0.1, "1", 0, "0.1"},
        {1.0 / 3.0, "3333333333333333", 0, "0.3333333333333333"},
        {123.456, "123456", 3, "123.456"},
        {-0.5, "5", 0, "-0.5"},
        {4.35, "435", 1, "4.35"},
        {100, "1", 3, "100"},
        {123456789012345, "123456789012345", 15, "123456789012345"},
        {1e15, "1", 16, "1000000000000000"},
        {9007199254740992.0, "9007199254740992", 16, "9007199254740992"},
        {1152921504606846976.0, "1152921504606847", 19, "1152921504606847000"},
        {1e23, "1", 24, "1e+23"},
        {-123456789.25, "12345678925", 9, "-123456789.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(c.value), c.text);
        const Digits d = DigitsOf(c.value);
        EXPECT_EQ(d.digits, c.digits);
        EXPECT_EQ(d.decpt, c.decpt);
    }
    // Nothing is left as the generator's current result.
    EXPECT_EQ(BigNum_CurrentDigits(), nullptr);
}

TEST(NumberText, NonFiniteAndZeroValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sign is dropped for NaN, whatever its payload bits, but kept for infinity and for
    // negative zero.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {nan, "NaN"}, {-nan, "NaN"}, {Bits(0xFFF0000000000001), "NaN"}, {inf, "Infinity"},
        {-inf, "-Infinity"}, {0.0, "0"}, {-0.0, "-0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.text;
}

TEST(NumberText, TheInexactBitsSayWhichSideOfTheValueTheDigitsLie)
{
    EXPECT_EQ(DigitsOf(100).kind, kDigitsFinite) << "an integer is exact";
    EXPECT_EQ(DigitsOf(0.5).kind, kDigitsFinite) << "a short binary fraction is exact";
    // 0.1 is a little above one tenth, 0.3 a little below three tenths.
    EXPECT_EQ(DigitsOf(0.1).kind, kDigitsFinite | kDigitsBelow);
    // The bits place the digits relative to the stored double, not the other way round: the double
    // nearest 0.3 is below it, so the digit 3 lies above the value.
    EXPECT_EQ(DigitsOf(0.3).kind, kDigitsFinite | kDigitsAbove);
}

TEST(NumberText, ABufferLeftBehindIsFreedByTheNextConversion)
{
    const Digits first = DigitsOf(2.5);  // freed by the helper
    uint32_t kind = kDigitsFinite;
    int32_t decpt = 0;
    char* end = nullptr;
    // Mantissa 3 with binary exponent 0 is the value 3. Its buffer is deliberately not freed here.
    const uint32_t words[2] = {3, 0};
    char* left = JS_ShortestDigits(0, words, &kind, &decpt, &end);
    EXPECT_EQ(BigNum_CurrentDigits(), left);
    // After this call the pointer in left is dangling and must not be used or freed.
    EXPECT_EQ(Text(7.25), "7.25") << "the next conversion frees the buffer it finds";
    EXPECT_EQ(BigNum_CurrentDigits(), nullptr);
    EXPECT_EQ(first.digits, "25");
}

TEST(NumberText, ALayoutThatDoesNotFitGivesNullAndFreesTheDigits)
{
    uint32_t kind = kDigitsFinite;
    int32_t decpt = 0;
    char* end = nullptr;
    const uint32_t words[2] = {123456789, 0};
    char out[16];
    char* digits = JS_ShortestDigits(0, words, &kind, &decpt, &end);
    // The limit is the capacity passed in, 12, and not the real size of out.
    EXPECT_EQ(JS_LayoutDigits(out, digits, end, decpt, false, 12), nullptr) << "nine digits need 15 bytes";
    EXPECT_EQ(BigNum_CurrentDigits(), nullptr);
    // The failed layout has freed the first digits, so they must be generated again.
    digits = JS_ShortestDigits(0, words, &kind, &decpt, &end);
    // The sign, nine digits and terminator take 11 bytes of the 16.
    const char* stop = JS_LayoutDigits(out, digits, end, decpt, true, 16);
    ASSERT_NE(stop, nullptr);
    EXPECT_STREQ(out, "-123456789");
}

// Random doubles (bit patterns, and integers below 10^15) read back to
// themselves, with as many digits as the shortest form has. Where the digits
// themselves differ, both are shortest: the last digit is the lower or the
// raised one of two candidates that both read back.
TEST(NumberText, RandomValuesReadBackWithTheShortestDigitCount)
{
    // Each run draws a new seed; it is printed and traced so that a failing run can be repeated.
    const uint32_t seed = std::random_device{}();
    std::printf("number text seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    int differing = 0;
    for (int i = 0; i < 20000; ++i) {
        double value;
        // Even rounds reach the whole exponent range, subnormals included. Odd rounds give
        // integers below 2^53, which a double holds exactly.
        if (i % 2 == 0) {
            value = Bits(random());
            if (!std::isfinite(value) || value == 0.0) continue;
        } else {
            value = static_cast<double>(random() % 1000000000000000ull);
        }
        const std::string text = Text(value);
        char* stop = nullptr;
        const double back = std::strtod(text.c_str(), &stop);
        ASSERT_EQ(*stop, 0) << text;
        // Comparing bytes instead of values also catches a lost sign on zero.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof back), 0) << text;
        // An odd round can draw zero, whose text is checked above but which has no digits to
        // generate.
        if (value == 0.0) continue;
        const std::string ours = DigitsOf(value).digits;
        const std::string shortest = ShortestDigits(value);
        ASSERT_EQ(ours.size(), shortest.size()) << text << " against " << shortest;
        if (ours != shortest) {
            ++differing;
            // Everything but the last digit must agree, and that may be off by one: 12 against 13
            // passes, 12 against 14 does not.
            ASSERT_EQ(ours.substr(0, ours.size() - 1), shortest.substr(0, shortest.size() - 1)) << text;
            ASSERT_EQ(std::abs(ours.back() - shortest.back()), 1) << text;
        }
    }
    std::printf("number text: %d values with other shortest digits\n", differing);
}

// The generator works with 128-bit numbers where they hold its fractions and
// with big numbers otherwise: both give the same digits, decimal point and
// inexact bits.
TEST(NumberText, BothArithmeticsGiveTheSameDigits)
{
    const uint32_t seed = std::random_device{}();
    std::printf("number text arithmetic seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> significand(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    // Splits the value as DigitsOf does and hands the same arguments to either entry, so a
    // difference can only come from the arithmetic.
    auto run = [](double value, bool big) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const uint32_t e = static_cast<uint32_t>(bits >> 52) & 0x7FF;
        const uint64_t f = bits & ((uint64_t{1} << 52) - 1);
        const uint64_t m = e != 0 ? f | (uint64_t{1} << 52) : f;
        const uint32_t words[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
        const int32_t be = e != 0 ? static_cast<int32_t>(e) - 1075 : -1074;
        uint32_t kind = kDigitsFinite;
        int32_t decpt = 0;
        char* end = nullptr;
        char* digits = big ? JS_ShortestDigitsWithBigNumbers(be, words, &kind, &decpt, &end)
                           : JS_ShortestDigits(be, words, &kind, &decpt, &end);
        Digits d{std::string(digits, end), decpt, kind};
        BigNum_FreeDigits(digits);
        return d;
    };
    for (int i = 0; i < 40000; ++i) {
        double value = i % 4 == 0 ? Bits(random()) : significand(random) * std::pow(10.0, exponent(random));
        // One round in four takes the double just below a power of two, from 2^-100 to 2^99, whose
        // mantissa bits are all ones.
        if (i % 4 == 1) value = std::nextafter(std::ldexp(1.0, static_cast<int>(random() % 200) - 100), 0.0);
        if (!std::isfinite(value) || value == 0.0) continue;
        const Digits narrow = run(value, false);
        const Digits big = run(value, true);
        ASSERT_EQ(narrow.digits, big.digits) << value;
        ASSERT_EQ(narrow.decpt, big.decpt) << value;
        ASSERT_EQ(narrow.kind, big.kind) << value;
    }
}

TEST(NumberText, PowersOfTwoAtTheEdgesOfTheExponentRange)
{
    // A power of two has a narrower gap below it: the shortest digits must
    // still read back to it.
    for (int e = -1074; e <= 1023; ++e) {
        const double value = std::ldexp(1.0, e);
        const std::string text = Text(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value);
        // Only the counts are compared, since two equally short results may differ in the last
        // digit.
        EXPECT_EQ(DigitsOf(value).digits.size(), ShortestDigits(value).size());
    }
}

TEST(NumberTextDeathTest, ASecondThreadStopsTheProgram)
{
    // Converting here first makes this thread the user of the big numbers, so the one started
    // below is the second. The death statement runs in a child process, and this one survives.
    EXPECT_EQ(Text(1.5), "1.5");
    EXPECT_DEATH(
        {
            std::thread other([] { Text(2.5); });
            other.join();
        },
        "big numbers used from a second thread");
}

} // namespace

} // namespace js_number_text_test
