#include "runner/scriptobj/js_number_text.h"

#include <cmath>
#include <cstring>

#include "runner/foundation/big_number.h"

namespace {

constexpr int kSignificandBits = 53;
constexpr int kLowestExponent = -1074;
// Integers below 10^(this + 1) are printed with double arithmetic alone.
constexpr int kSmallIntegerLimit = 14;
constexpr int kDigitRoom = 18;

constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kTenMax = 22;

// A separate number holding the same value.
BigNum* Copy(const BigNum* from)
{
    BigNum* to = BigNum_Alloc(from->k);
    to->sign = from->sign;
    to->wordCount = from->wordCount;
    std::memcpy(to->words, from->words, sizeof(uint32_t) * static_cast<size_t>(from->wordCount));
    return to;
}

bool IsZero(const BigNum* b)
{
    return b->wordCount <= 1 && b->words[0] == 0;
}

// A carry out of the last digit: trailing 9s go, the digit before them is
// raised; all 9s become "1" one decade up.
char* RoundUp(char* start, char* s, int* k)
{
    while (s > start) {
        if (s[-1] != '9') {
            ++s[-1];
            return s;
        }
        --s;
    }
    ++*k;
    *s++ = '1';
    return s;
}

char* Copy(char* out, const char* from, const char* to)
{
    const size_t n = static_cast<size_t>(to - from);
    std::memcpy(out, from, n);
    return out + n;
}

} // namespace

namespace {

// The exponents of step 5's exact fractions b / S (the value scaled) and
// mhi / S, mlo / S (half the gaps to the neighbouring doubles): powers of 2
// and 5 of each number.
struct Scale {
    int b2, s2, b5, s5, m2, m5;
    bool powerOfTwo;
};

Scale ScaleOf(int be, int be0, int bbits, int k)
{
    Scale c{};
    const int j0 = -be;
    if (j0 >= 0) {
        c.b2 = 0;
        c.s2 = j0;
    } else {
        c.b2 = -j0;
        c.s2 = 0;
    }
    if (k >= 0) {
        c.b5 = 0;
        c.s5 = k;
        c.s2 += k;
    } else {
        c.b2 -= k;
        c.b5 = -k;
        c.s5 = 0;
    }
    c.m2 = c.b2;
    c.m5 = c.b5;
    // The margin: half the gap to the neighbouring doubles.
    const int margin = be - (kSignificandBits - bbits) < kLowestExponent ? be + 1075 : 1 + kSignificandBits - bbits;
    c.b2 += margin;
    c.s2 += margin;
    if (c.m2 > 0 && c.s2 > 0) {
        const int m = c.m2 < c.s2 ? c.m2 : c.s2;
        c.b2 -= m;
        c.m2 -= m;
        c.s2 -= m;
    }
    // A power of two has a gap below it half the gap above (not counted for
    // the two lowest binades; of their powers only 2^-1021 has such a gap,
    // and its digits come out the same either way).
    c.powerOfTwo = bbits == 1 && be0 > kLowestExponent + 1;
    if (c.powerOfTwo) {
        ++c.b2;
        ++c.s2;
    }
    return c;
}

// The digit loop of step 5.10 over either arithmetic: digits go to s (from
// start), k may change, and the answer is the new end. The numbers only
// ever take part in exact comparisons, so any exact representation gives
// the same digits.
template <typename N>
char* DigitLoop(N& n, bool even, char* start, char* s, int* k, uint32_t* inexact)
{
    for (;;) {
        int digit = n.QuotientDigit();
        const int j = n.CompareLow();
        // b against S - mhi, as b + mhi against S: the same sign, also when
        // mhi exceeds S (then b + mhi > S).
        const int j1 = n.CompareSumHigh();
        if (j1 == 0 && even) {
            // Both the digit and the one above read back to the value.
            if (digit == 9) {
                *s++ = '9';
                *inexact = kDigitsAbove;
                return RoundUp(start, s, k);
            }
            if (j > 0) {
                ++digit;
                *inexact = kDigitsAbove;
            } else if (!n.RemainderZero()) {
                *inexact = kDigitsBelow;
            }
            *s++ = static_cast<char>('0' + digit);
            return s;
        }
        if (j < 0 || (j == 0 && even)) {
            // The digit reads back; raise it when that is closer.
            *inexact = n.RemainderZero() ? 0 : kDigitsBelow;
            if (j1 > 0) {
                const int half = n.CompareTwiceRemainder();
                if (half > 0 || (half == 0 && (digit & 1) != 0)) {
                    *inexact = kDigitsAbove;
                    if (digit == 9) {
                        *s++ = '9';
                        return RoundUp(start, s, k);
                    }
                    ++digit;
                }
            }
            *s++ = static_cast<char>('0' + digit);
            return s;
        }
        if (j1 > 0) {
            // Only the digit above reads back.
            *inexact = kDigitsAbove;
            if (digit == 9) {
                *s++ = '9';
                return RoundUp(start, s, k);
            }
            *s++ = static_cast<char>('0' + digit + 1);
            return s;
        }
        *s++ = static_cast<char>('0' + digit);
        n.TimesTen();
    }
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The numbers of step 5 as big numbers (any size).
struct WideNumbers {
    BigNum* b;
    BigNum* S;
    BigNum* mlo;
    BigNum* mhi;

    int QuotientDigit() { return static_cast<int>(BigNum_QuoRem(b, S)); }
    int CompareLow() const { return BigNum_Compare(b, mlo); }
    int CompareSumHigh() const
    {
        // b + mhi, added into room of its own when it is small enough.
        constexpr int kRoom = 96;
        const int wb = b->wordCount, wm = mhi->wordCount;
        const int n = wb > wm ? wb : wm;
        if (n + 1 > kRoom) {
            BigNum* delta = BigNum_Diff(S, mhi);
            const int j1 = delta->sign != 0 ? 1 : BigNum_Compare(b, delta);
            BigNum_Free(delta);
            return j1;
        }
        uint32_t sum[kRoom];
        uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t t = static_cast<uint64_t>(i < wb ? b->words[i] : 0) + (i < wm ? mhi->words[i] : 0) + carry;
            sum[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        int count = n;
        if (carry != 0) sum[count++] = static_cast<uint32_t>(carry);
        while (count > 1 && sum[count - 1] == 0) --count;
        if (count != S->wordCount) return count > S->wordCount ? 1 : -1;
        for (int i = count - 1; i >= 0; --i)
            if (sum[i] != S->words[i]) return sum[i] > S->words[i] ? 1 : -1;
        return 0;
    }
    bool RemainderZero() const { return IsZero(b); }
    int CompareTwiceRemainder()
    {
        b = BigNum_ShiftLeft(b, 1);
        return BigNum_Compare(b, S);
    }
    void TimesTen()
    {
        b = BigNum_MulAdd(b, 10);
        if (mlo == mhi) {
            mlo = mhi = BigNum_MulAdd(mhi, 10);
        } else {
            mlo = BigNum_MulAdd(mlo, 10);
            mhi = BigNum_MulAdd(mhi, 10);
        }
    }
};

// The same numbers as 128-bit integers, for values whose fractions are small
// enough (the magnitudes most texts show): S stays below 2^kNarrowBits, so
// b, mhi and their tenfold stay inside 128 bits through the 17 digits at
// most.
using U128 = unsigned __int128;
constexpr int kNarrowBits = 112;

struct NarrowNumbers {
    U128 b, S, mlo, mhi;

    int QuotientDigit()
    {
        // An estimate from the top 60 bits of S (one short at most), then
        // the exact digit.
        const uint64_t high = static_cast<uint64_t>(S >> 64);
        const int length = high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<uint64_t>(S));
        const int shift = length > 60 ? length - 60 : 0;
        int digit = static_cast<int>(static_cast<uint64_t>(b >> shift) / (static_cast<uint64_t>(S >> shift) + 1));
        b -= static_cast<U128>(digit) * S;
        while (b >= S) {
            b -= S;
            ++digit;
        }
        return digit;
    }
    int CompareLow() const { return Sign((b > mlo) - (b < mlo)); }
    int CompareSumHigh() const
    {
        const U128 sum = b + mhi;
        return (sum > S) - (sum < S);
    }
    bool RemainderZero() const { return b == 0; }
    int CompareTwiceRemainder() const
    {
        const U128 twice = b << 1;
        return (twice > S) - (twice < S);
    }
    void TimesTen()
    {
        b *= 10;
        mlo *= 10;
        mhi *= 10;
    }
};

// An upper bound of the bits of 5^e.
int Pow5Bits(int e) { return (e * 2322 + 999) / 1000; }

U128 Pow5(int e)
{
    U128 p = 1;
    while (e-- > 0) p *= 5;
    return p;
}

// Step 5 with 128-bit numbers; false (nothing written) when they could not
// hold the fractions.
bool NarrowDigits(uint64_t m, int bbits, const Scale& c, int* k, bool kCheck, bool even, char* start, char** end,
                  uint32_t* inexact)
{
    const int sBits = c.s2 + Pow5Bits(c.s5) + 1;
    const int bBits = bbits + c.b2 + Pow5Bits(c.b5) + 1;
    const int mBits = c.m2 + Pow5Bits(c.m5) + 2;
    if (sBits > kNarrowBits || bBits > kNarrowBits + 4 || mBits > kNarrowBits) return false;
    NarrowNumbers n;
    n.b = (static_cast<U128>(m) * Pow5(c.b5)) << c.b2;
    n.S = Pow5(c.s5) << c.s2;
    U128 mhi = Pow5(c.m5) << c.m2;
    if (kCheck && n.b < n.S) {
        // The estimate of k was one too high.
        --*k;
        n.b *= 10;
        mhi *= 10;
    }
    n.mlo = mhi;
    n.mhi = c.powerOfTwo ? mhi << 1 : mhi;
    *end = DigitLoop(n, even, start, start, k, inexact);
    return true;
}

// Step 5 with big numbers; b is consumed.
char* WideDigits(BigNum* b, const Scale& scale, int* k, bool kCheck, bool even, char* start, uint32_t* inexact)
{
    Scale c = scale;
    BigNum* mhi = BigNum_Alloc(1);
    mhi->words[0] = 1;
    mhi->wordCount = 1;
    if (c.b5 > 0) {
        mhi = BigNum_MulPow5(mhi, c.m5);
        BigNum* product = BigNum_Mul(mhi, b);
        BigNum_Free(b);
        b = product;
    }
    BigNum* S = BigNum_Alloc(1);
    S->words[0] = 1;
    S->wordCount = 1;
    if (c.s5 > 0) S = BigNum_MulPow5(S, c.s5);

    // Shift so that the divisor's top word has four leading zero bits:
    // the quotient digit then comes from one word division.
    const int top = c.s5 > 0 ? BigNum_HighZeroBits(S->words[S->wordCount - 1]) : 31;
    const int shift = (top - c.s2 - 4) & 31;
    c.b2 += shift;
    c.m2 += shift;
    c.s2 += shift;
    if (c.b2 > 0) b = BigNum_ShiftLeft(b, c.b2);
    if (c.s2 > 0) S = BigNum_ShiftLeft(S, c.s2);
    if (kCheck && BigNum_Compare(b, S) < 0) {
        // The estimate of k was one too high.
        --*k;
        b = BigNum_MulAdd(b, 10);
        mhi = BigNum_MulAdd(mhi, 10);
    }
    if (c.m2 > 0) mhi = BigNum_ShiftLeft(mhi, c.m2);
    WideNumbers n{b, S, mhi, mhi};
    if (c.powerOfTwo) n.mhi = BigNum_ShiftLeft(Copy(mhi), 1);
    char* const end = DigitLoop(n, even, start, start, k, inexact);
    BigNum_Free(n.S);
    if (n.mlo != n.mhi) BigNum_Free(n.mlo);
    BigNum_Free(n.mhi);
    BigNum_Free(n.b);
    return end;
}

char* Generate(int32_t exponent, const uint32_t significand[2], uint32_t* kind, int32_t* decpt, char** end,
               bool narrowAllowed)
{
    BigNum_CheckThread();
    // A buffer that an interrupted conversion left behind goes first.
    if (char* left = BigNum_CurrentDigits()) BigNum_FreeDigits(left);

    const bool even = (significand[0] & 1) == 0;
    const int32_t be0 = exponent;
    int32_t be = exponent;
    // The significand without its trailing zero bits (it is never zero).
    uint64_t m = static_cast<uint64_t>(significand[1]) << 32 | significand[0];
    const int t = __builtin_ctzll(m);
    m >>= t;
    be += t;
    const int bbits = 64 - __builtin_clzll(m);

    // k = floor(log10(value)), estimated from the leading bits and the
    // binary exponent, then checked.
    const double d2 = std::ldexp(static_cast<double>(m), 1 - bbits);
    const int i2 = be + bbits - 1;
    double ds = (d2 - 1.5) * 0.289529654602168 + 0.1760912590558 + i2 * 0.301029995663981;
    if (i2 > 1077 || i2 < -1077) ds += ((i2 < 0 ? -i2 : i2) - 1077) * 7e-17;
    int k = static_cast<int>(ds);
    if (ds < 0.0 && ds != k) --k;
    double d = std::ldexp(d2, i2);
    bool kCheck = true;
    if (k >= 0 && k <= kTenMax) {
        if (d < kTens[k]) --k;
        kCheck = false;
    }

    char* const start = BigNum_AllocDigits(kDigitRoom);
    char* s = start;
    uint32_t inexact = 0;

    if (be >= 0 && k <= kSmallIntegerLimit) {
        // An integer below 10^15: double arithmetic is exact here.
        const double ten = kTens[k];
        for (;;) {
            const int digit = static_cast<int>(d / ten);
            d -= digit * ten;
            *s++ = static_cast<char>('0' + digit);
            if (d == 0.0) break;
            d *= 10.0;
        }
    } else {
        const Scale scale = ScaleOf(be, be0, bbits, k);
        if (!narrowAllowed || !NarrowDigits(m, bbits, scale, &k, kCheck, even, start, &s, &inexact)) {
            const uint32_t words[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
            int bits = 0;
            s = WideDigits(BigNum_FromWords(words, 64, &bits), scale, &k, kCheck, even, start, &inexact);
        }
    }
    *decpt = k + 1;
    *s = 0;
    *end = s;
    *kind |= inexact;
    return start;
}

} // namespace

char* JS_ShortestDigits(int32_t exponent, const uint32_t significand[2], uint32_t* kind, int32_t* decpt, char** end)
{
    return Generate(exponent, significand, kind, decpt, end, true);
}

char* JS_ShortestDigitsWithBigNumbers(int32_t exponent, const uint32_t significand[2], uint32_t* kind, int32_t* decpt,
                                      char** end)
{
    return Generate(exponent, significand, kind, decpt, end, false);
}

char* JS_LayoutDigits(char* output, char* digits, const char* end, int32_t decpt, bool negative, int capacity)
{
    const int n = static_cast<int>(end - digits);
    char* out = output;
    char* const limit = output + capacity;
    char* result = nullptr;
    if (capacity >= n + 6) {
        if (negative) *out++ = '-';
        if (decpt <= -6 || decpt > n + 20) {
            *out++ = digits[0];
            if (n > 1) {
                *out++ = '.';
                out = Copy(out, digits + 1, end);
            }
            *out++ = 'e';
            int exponent = decpt - 1;
            if (exponent < 0) {
                *out++ = '-';
                exponent = -exponent;
            } else {
                *out++ = '+';
            }
            char reversed[12];
            int count = 0;
            do {
                reversed[count++] = static_cast<char>('0' + exponent % 10);
                exponent /= 10;
            } while (exponent != 0);
            bool fits = true;
            while (count > 0 && fits) {
                if (out >= limit - 1) fits = false;
                else *out++ = reversed[--count];
            }
            if (fits) result = out;
        } else if (decpt > 0) {
            const int64_t length = (negative ? 1 : 0) + (decpt >= n ? decpt : n + 1);
            if (length < capacity) {
                if (decpt >= n) {
                    out = Copy(out, digits, end);
                    for (int z = n; z < decpt; ++z) *out++ = '0';
                } else {
                    out = Copy(out, digits, digits + decpt);
                    *out++ = '.';
                    out = Copy(out, digits + decpt, end);
                }
                result = out;
            }
        } else {
            const int64_t length = (negative ? 1 : 0) + 2 + static_cast<int64_t>(-decpt) + n;
            if (length < capacity) {
                *out++ = '0';
                *out++ = '.';
                for (int z = 0; z < -decpt; ++z) *out++ = '0';
                out = Copy(out, digits, end);
                result = out;
            }
        }
        if (result != nullptr) *result = 0;
    }
    BigNum_FreeDigits(digits);
    return result;
}

char* JS_NumberToString(char* buffer, const double* value)
{
    uint64_t pattern;
    std::memcpy(&pattern, value, sizeof pattern);
    const bool negative = (pattern >> 63) != 0;
    const uint32_t e = static_cast<uint32_t>(pattern >> 52) & 0x7FF;
    const uint64_t f = pattern & ((uint64_t{1} << 52) - 1);
    auto put = [buffer](const char* text) {
        const size_t n = std::strlen(text);
        std::memcpy(buffer, text, n + 1);
        return buffer + n;
    };
    if (e == 0x7FF) {
        if (f != 0) return put("NaN");
        return put(negative ? "-Infinity" : "Infinity");
    }
    if (e == 0 && f == 0) return put(negative ? "-0" : "0");
    const uint64_t m = e != 0 ? f | (uint64_t{1} << 52) : f;
    const int32_t be = e != 0 ? static_cast<int32_t>(e) - 1075 : kLowestExponent;
    const uint32_t words[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    uint32_t kind = kDigitsFinite | (negative ? kDigitsNegative : 0);
    int32_t decpt = 0;
    char* end = nullptr;
    char* digits = JS_ShortestDigits(be, words, &kind, &decpt, &end);
    return JS_LayoutDigits(buffer, digits, end, decpt, negative, kNumberTextCapacity);
}
