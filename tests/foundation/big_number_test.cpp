/*
 * Checks the 32-bit-word big integers by doing the same arithmetic in unsigned __int128 and
 * comparing the results. Make turns a native value into a BigNum and Value turns a result back; a
 * result too long for that is checked with BigNum_Compare instead. An operation that grows a
 * number may free it and return another, so the tests go on with the returned pointer and free
 * that one. The pool, the free lists and the cached powers of five outlive a single number, and
 * some tests expect to find them untouched.
 */
#include "runner/foundation/big_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace big_number_test {

namespace {

using u128 = unsigned __int128;

// Words are stored lowest first. Class 2 has room for four of them, enough for 128 bits, so the
// loop stays inside the block.
BigNum* Make(u128 value)
{
    BigNum* b = BigNum_Alloc(2);
    int n = 0;
    // Runs at least once, so 0 becomes one zero word and not a number without words.
    do {
        b->words[n++] = static_cast<uint32_t>(value);
        value >>= 32;
    } while (value != 0);
    b->wordCount = n;
    return b;
}

u128 Value(const BigNum* b)
{
    // A fifth word would push the top bits out of the result, and the comparison in the test would
    // then mislead.
    EXPECT_LE(b->wordCount, 4);
    u128 value = 0;
    for (int i = b->wordCount - 1; i >= 0; --i) value = value << 32 | b->words[i];
    return value;
}

// Wraps modulo 2^128 when the result gets too long; 5^55 is the last power of five that fits.
u128 Pow(u128 base, int e)
{
    u128 r = 1;
    while (e-- > 0) r *= base;
    return r;
}

TEST(BigNum, LargeClassesComeFromAndReturnToTheHeap)
{
    for (int k : {10, 12}) {
        BigNum* b = BigNum_Alloc(k);
        EXPECT_EQ(b->k, k);
        EXPECT_EQ(b->capacity, 1 << k);
        EXPECT_EQ(b->wordCount, 0);
        EXPECT_FALSE(BigNum_IsPoolBlock(b));
        std::memset(b->words, 0xAB, sizeof(uint32_t) << k);  // the whole capacity is usable
        BigNum_Free(b);
        // A block put on one of these lists would be handed out later as a number of that class.
        for (int list = 0; list <= kBigNumMaxPooledClass; ++list) EXPECT_NE(BigNum_FreeListHead(list), b);
    }
    BigNum_Free(nullptr);
}

TEST(BigNum, SmallClassesUseThePoolThenTheHeapAndAlwaysTheFreeLists)
{
    // Class 0 blocks take 4 of the pool's 288 doubles: 72 fit.
    std::vector<BigNum*> taken;
    // The loop ends at the first block from outside the pool and leaves it in b, so taken holds
    // pool blocks only. The count needs a pool that nothing has drawn from before.
    BigNum* b = nullptr;
    while ((b = BigNum_Alloc(0)) != nullptr && BigNum_IsPoolBlock(b)) taken.push_back(b);
    EXPECT_EQ(taken.size(), 72u);

    // The first heap block of a small class still goes to its free list and
    // is handed out again from there.
    BigNum_Free(b);
    EXPECT_EQ(BigNum_FreeListHead(0), b);
    BigNum* again = BigNum_Alloc(0);
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->sign, 0);
    EXPECT_EQ(again->wordCount, 0);

    BigNum_Free(again);
    // The lists work last in, first out, so the block freed last ends up at the head.
    for (BigNum* t : taken) BigNum_Free(t);
    EXPECT_EQ(BigNum_FreeListHead(0), taken.back());
}

TEST(BigNum, MulAddMovesToTheNextClassWhenFull)
{
    BigNum* b = BigNum_Alloc(0);
    b->words[0] = 0xFFFFFFFFu;
    b->wordCount = 1;
    BigNum* old = b;
    // The product is 0xFFFFFFFE00000001, two words, and class 0 has room for one.
    b = BigNum_MulAdd(b, 0xFFFFFFFFu);
    EXPECT_NE(b, old);
    EXPECT_EQ(b->k, 1);
    EXPECT_EQ(BigNum_FreeListHead(0), old) << "the old block was freed";
    EXPECT_EQ(Value(b), u128{0xFFFFFFFFu} * 0xFFFFFFFFu);

    // Full again: the carry moves it to class 2, where the next carry fits.
    b = BigNum_MulAdd(b, 3);
    // Three times the product is 0x2FFFFFFFA00000003, one word more than class 1 holds.
    EXPECT_EQ(b->k, 2);
    // The result, 0x8FFFFFFEE00000009, still takes three of the four words of class 2.
    BigNum* same = BigNum_MulAdd(b, 3);
    EXPECT_EQ(same, b) << "room for the carry: stays in place";
    EXPECT_EQ(Value(b), u128{0xFFFFFFFFu} * 0xFFFFFFFFu * 9);
    EXPECT_EQ(b->wordCount, 3);

    BigNum* unchanged = BigNum_MulAdd(b, 1);
    EXPECT_EQ(unchanged, b);
    EXPECT_EQ(b->wordCount, 3);
    BigNum_Free(b);
}

TEST(BigNum, MulPow5UsesTheCachedPowers)
{
    BigNum* b = Make(7);
    BigNum* same = BigNum_MulPow5(b, 0);
    EXPECT_EQ(same, b);
    EXPECT_EQ(Value(b), 7u);

    // An exponent of 0 returns its argument without making a power. This also needs a process in
    // which no power was made earlier.
    EXPECT_EQ(BigNum_CachedPow5(), nullptr);
    b = BigNum_MulPow5(b, 4);
    EXPECT_EQ(Value(b), u128{7} * 625);
    ASSERT_NE(BigNum_CachedPow5(), nullptr);
    // The list starts at 5^4 = 625, and the entry behind it is the square of that, 5^8 = 390625.
    EXPECT_EQ(Value(BigNum_CachedPow5()), 625u);
    EXPECT_EQ(BigNum_CachedPow5()->next, nullptr) << "only the powers needed are made";
    BigNum_Free(b);

    // 3 x 5^52 takes 123 bits, so the native product is exact over the whole range.
    for (int e = 1; e <= 52; ++e) {
        SCOPED_TRACE(e);
        BigNum* x = BigNum_MulPow5(Make(3), e);
        EXPECT_EQ(Value(x), 3 * Pow(5, e));
        BigNum_Free(x);
    }
    EXPECT_EQ(Value(BigNum_CachedPow5()->next), 390625u);

    // Far beyond 128 bits: the same as multiplying by 5 one step at a time.
    BigNum* fast = BigNum_MulPow5(Make(1), 300);
    BigNum* slow = Make(1);
    // 5^300 has 697 bits. MulAdd needs no cached powers, so the two results are reached
    // independently.
    for (int i = 0; i < 300; ++i) slow = BigNum_MulAdd(slow, 5);
    EXPECT_EQ(BigNum_Compare(fast, slow), 0);
    BigNum_Free(fast);
    BigNum_Free(slow);
}

TEST(BigNum, ArithmeticAgreesWith128BitIntegers)
{
    const u128 values[] = {1, 0xFFFFFFFFu, u128{0x123456789ABCDEFull}, (u128{1} << 64) + 5, u128{0xFFFFFFFFFFFFFFFFull} << 20};
    for (u128 a : values) {
        for (u128 b : values) {
            // Two factors above 2^64 have a product beyond 128 bits, so these pairs are left out.
            if (a > (u128{1} << 64) && b > (u128{1} << 64)) continue;
            BigNum* x = Make(a);
            BigNum* y = Make(b);
            BigNum* product = BigNum_Mul(x, y);
            // True when a * b does not overflow. The 84-bit value times the 57-bit one does, and
            // then only order and difference are checked.
            if (a <= ~u128{0} / b) {
                EXPECT_EQ(Value(product), a * b);
            }
            const int order = BigNum_Compare(x, y);
            EXPECT_EQ(order < 0, a < b);
            EXPECT_EQ(order == 0, a == b);
            // The difference is a magnitude with its own sign, which is 1 when x is the smaller
            // number.
            BigNum* diff = BigNum_Diff(x, y);
            EXPECT_EQ(Value(diff), a > b ? a - b : b - a);
            EXPECT_EQ(diff->sign, a < b ? 1 : 0);
            for (BigNum* n : {x, y, product, diff}) BigNum_Free(n);
        }
    }
}

TEST(BigNum, DiffOfEqualNumbersIsOneZeroWord)
{
    BigNum* a = Make(u128{1} << 70);
    BigNum* b = Make(u128{1} << 70);
    BigNum* d = BigNum_Diff(a, b);
    // Zero keeps one word here, while shifting out all bits leaves a word count of 0.
    EXPECT_EQ(d->wordCount, 1);
    EXPECT_EQ(d->words[0], 0u);
    EXPECT_EQ(d->sign, 0);
    for (BigNum* n : {a, b, d}) BigNum_Free(n);
}

TEST(BigNum, ShiftsAgreeWith128BitIntegers)
{
    const u128 value = u128{0x89ABCDEF01234567ull};
    // The counts lie on both sides of the word boundary at 32. At 63 the result has 127 bits and
    // still fits in Value.
    for (int n : {0, 1, 5, 31, 32, 33, 63}) {
        SCOPED_TRACE(n);
        BigNum* b = BigNum_ShiftLeft(Make(value), n);
        EXPECT_EQ(Value(b), value << n);
        // Shifts in place, so b remains the pointer to free.
        BigNum_ShiftRight(b, n);
        EXPECT_EQ(Value(b), value);
        BigNum_Free(b);
    }
    BigNum* b = Make(value);
    BigNum_ShiftRight(b, 64);
    EXPECT_EQ(b->wordCount, 0);
    EXPECT_EQ(b->words[0], 0u);
    BigNum_Free(b);

    // Growth into a larger class.
    BigNum* wide = BigNum_ShiftLeft(BigNum_MulPow5(Make(1), 200), 500);
    // 5^200 has 465 bits, so the shifted number has 965 and needs 31 words, more than the 16 of
    // class 4.
    EXPECT_GT(wide->k, 4);
    // 5^200 is odd, so the low zero bits are exactly those shifted in.
    EXPECT_EQ(BigNum_LowZeroBits(wide), 500);
    BigNum_Free(wide);
}

TEST(BigNum, BitQueries)
{
    struct WordCase {
        uint32_t word;
        int high;
    };
    for (const WordCase& c : {WordCase{0, 32}, {1, 31}, {0x80000000u, 0}, {0x00010000u, 15}})
        EXPECT_EQ(BigNum_HighZeroBits(c.word), c.high);

    struct Case {
        u128 value;
        // The number scaled to lie from 1 up to, but not including, 2.
        double top;
        int topWordBits;  // the bit length reported is that of the top word
        int lowZeros;
    };
    // 3 << 40 is 42 bits long, which leaves 10 in the top word, and its leading bits 11 read as
    // 1.5. The last case is 100 one bits: rounding would give 2.0, cutting gives the value just
    // below.
    const Case cases[] = {
        {1, 1.0, 1, 0},
        {u128{3} << 40, 1.5, 10, 40},
        {(u128{1} << 52) + 1, 1.0 + 0x1p-52, 21, 0},
        {(u128{1} << 64) + (u128{1} << 63), 1.5, 1, 63},
        {(u128{1} << 100) - 1, 2.0 - 0x1p-52, 4, 0},  // top 53 bits, cut
    };
    for (const Case& c : cases) {
        BigNum* b = Make(c.value);
        int bits = 0;
        EXPECT_EQ(BigNum_ToDouble(b, &bits), c.top);
        EXPECT_EQ(bits, c.topWordBits);
        EXPECT_EQ(BigNum_LowZeroBits(b), c.lowZeros);
        BigNum_Free(b);
    }
}

TEST(BigNum, QuoRemGivesOneDigitAndLeavesTheRemainder)
{
    const u128 divisor = (u128{0x10000000u} << 32) + 12345;  // top word large enough for one digit
    struct Case {
        u128 dividend;
        uint32_t quotient;
    };
    // The dividends stay below ten times the divisor, so the quotient is at most 9. divisor - 1
    // has as many words as the divisor and must give 0 by its value, not by its length.
    for (const Case& c : {Case{divisor * 7 + 99, 7}, {divisor * 9 + divisor - 1, 9}, {divisor - 1, 0}, {divisor, 1}}) {
        BigNum* b = Make(c.dividend);
        BigNum* s = Make(divisor);
        EXPECT_EQ(BigNum_QuoRem(b, s), c.quotient);
        // The remainder replaces the dividend in b: 99 in the first case.
        EXPECT_EQ(Value(b), c.dividend - divisor * c.quotient);
        BigNum_Free(b);
        BigNum_Free(s);
    }
    BigNum* small = Make(5);
    BigNum* s = Make(divisor);
    EXPECT_EQ(BigNum_QuoRem(small, s), 0u) << "fewer words than the divisor";
    BigNum_Free(small);
    BigNum_Free(s);
}

TEST(BigNum, FromWordsTrimsLeadingZeroWords)
{
    const uint32_t words[3] = {1, 0, 0};
    int bits = -1;
    // The length is passed in bits, 96 for three words, and comes back as the significant bits,
    // here 1.
    BigNum* b = BigNum_FromWords(words, 96, &bits);
    EXPECT_EQ(b->wordCount, 1);
    EXPECT_EQ(bits, 1);
    BigNum_Free(b);

    const uint32_t high[2] = {0, 0x80000000u};
    // Only zero words at the top are dropped. The lower one here stays, and with bit 63 set the
    // length is 64.
    b = BigNum_FromWords(high, 64, &bits);
    EXPECT_EQ(b->wordCount, 2);
    EXPECT_EQ(bits, 64);
    BigNum_Free(b);

    const uint32_t zero[2] = {0, 0};
    b = BigNum_FromWords(zero, 40, &bits);
    // All words are trimmed, so zero from this function has no words at all.
    EXPECT_EQ(b->wordCount, 0);
    EXPECT_EQ(bits, 0);
    BigNum_Free(b);
}

TEST(BigNum, DigitBuffersComeFromTheSizeClasses)
{
    // A digit text lies inside a number block and starts 4 bytes into it, hence the comparisons
    // with the pointer minus 4.
    char* first = BigNum_AllocDigits(100);
    std::memset(first, '7', 100);  // all of it is writable
    EXPECT_EQ(BigNum_CurrentDigits(), first);
    char* second = BigNum_AllocDigits(8);
    EXPECT_EQ(BigNum_CurrentDigits(), second);

    BigNum_FreeDigits(first);
    EXPECT_EQ(BigNum_CurrentDigits(), second) << "freeing another text keeps the current one";
    // 100 bytes need 4 x 2^k + 24 > 100: class 5.
    EXPECT_EQ(reinterpret_cast<const char*>(BigNum_FreeListHead(5)), first - 4);

    BigNum_FreeDigits(second);
    // Freeing the current text clears the pointer; it does not go back to an earlier text.
    EXPECT_EQ(BigNum_CurrentDigits(), nullptr);
    EXPECT_EQ(reinterpret_cast<const char*>(BigNum_FreeListHead(0)), second - 4);
    BigNum* reused = BigNum_Alloc(0);
    EXPECT_EQ(reinterpret_cast<char*>(reused), second - 4);
    EXPECT_EQ(reused->capacity, 1);
    BigNum_Free(reused);
}

} // namespace

} // namespace big_number_test
