/*
 * Does exact arithmetic on integers of many 32-bit words, lowest word first, and lends its blocks
 * to result texts. Blocks come from BigNum_Alloc in power-of-two size classes and return through
 * BigNum_Free to free lists. BigNum_MulAdd, BigNum_MulPow5 and BigNum_ShiftLeft consume their
 * operand, so a caller goes on with the returned pointer, while BigNum_Mul and BigNum_Diff leave
 * theirs intact and return a new number. All of it shares g_bigNum without a lock, so one thread
 * owns that state from BigNum_CheckThread until BigNum_Reset.
 */
#include "runner/foundation/big_number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

// Counted in doubles so that each block carved from the pool starts at a double's alignment.
constexpr int kPoolDoubles = 288;

// The number allocator: free lists per size class, a fixed pool that small
// numbers come from first, the cached powers of 5 and the last result text.
struct BigNumState {
    BigNum* freeLists[kBigNumMaxPooledClass + 1] = {};
    double pool[kPoolDoubles] = {};
    // Only grows until Reset; a freed pool block goes to its free list, not back to the pool.
    int poolUsed = 0;
    // Holds 5^4, 5^8, 5^16 and so on, each the square of the one before, linked through next.
    BigNum* pow5Cache = nullptr;
    char* currentDigits = nullptr;
    // The thread that uses the numbers (none until the first use).
    std::thread::id owner{};

    bool InPool(const BigNum* b) const
    {
        const auto* at = reinterpret_cast<const double*>(b);
        return at >= pool && at < pool + kPoolDoubles;
    }
    void Release(BigNum* b)
    {
        // A pool block lies inside this object, so handing it to free would be undefined.
        if (!InPool(b)) std::free(b);
    }
    void Reset();
};
BigNumState g_bigNum;

// Reaches only the blocks on the free lists and in the power cache. Callers must give back their
// numbers and texts first: once poolUsed is 0, a pool block still in use would be handed out
// again.
void BigNumState::Reset()
{
    for (BigNum*& head : freeLists) {
        while (head != nullptr) {
            BigNum* next = head->next;
            Release(head);
            head = next;
        }
    }
    while (pow5Cache != nullptr) {
        BigNum* next = pow5Cache->next;
        Release(pow5Cache);
        pow5Cache = next;
    }
    poolUsed = 0;
    currentDigits = nullptr;
    // With no owner set, the next thread to call BigNum_CheckThread becomes the owner.
    owner = std::thread::id{};
}

// Copies the sign, the word count and the words in use.
void Copy(BigNum* to, const BigNum* from)
{
    // The target keeps its own class and capacity and must have room for from->wordCount words.
    to->sign = from->sign;
    to->wordCount = from->wordCount;
    std::memcpy(to->words, from->words, sizeof(uint32_t) * static_cast<size_t>(from->wordCount));
}

BigNum* FromInt(uint32_t value)
{
    BigNum* b = BigNum_Alloc(1);
    b->words[0] = value;
    b->wordCount = 1;
    return b;
}

int LowZeroBitsOfWord(uint32_t x)
{
    if (x == 0) return 32;
    int n = 0;
    while ((x & 1) == 0) {
        x >>= 1;
        ++n;
    }
    return n;
}

} // namespace

// Gives a number of class k, which holds 2^k words. The words are not cleared, so a caller must
// write them before raising wordCount. Throws std::bad_alloc when the heap is exhausted.
BigNum* BigNum_Alloc(int k)
{
    BigNum* b = nullptr;
    if (k <= kBigNumMaxPooledClass && (b = g_bigNum.freeLists[k]) != nullptr) {
        // A block from the list still has its class and capacity, so only the fields reset at the
        // end need setting.
        g_bigNum.freeLists[k] = b->next;
    } else {
        // Two words fit in a double, and 4 doubles more cover the header: class 0 takes 0 + 4
        // doubles, class 3 takes 4 + 4.
        const int doubles = (1 << k) / 2 + 4;
        if (k <= kBigNumMaxPooledClass && kPoolDoubles - g_bigNum.poolUsed >= doubles) {
            b = reinterpret_cast<BigNum*>(g_bigNum.pool + g_bigNum.poolUsed);
            g_bigNum.poolUsed += doubles;
        } else {
            b = static_cast<BigNum*>(std::malloc(sizeof(double) * static_cast<size_t>(doubles)));
            if (b == nullptr) throw std::bad_alloc();
        }
        b->k = k;
        b->capacity = 1 << k;
    }
    b->next = nullptr;
    b->sign = 0;
    b->wordCount = 0;
    return b;
}

void BigNum_Free(BigNum* b)
{
    if (b == nullptr) return;
    // Classes this large never come from the pool or a free list, so the heap takes them back at
    // once. Smaller blocks are kept for reuse, whether from the pool or the heap.
    if (b->k > kBigNumMaxPooledClass) {
        std::free(b);
        return;
    }
    b->next = g_bigNum.freeLists[b->k];
    g_bigNum.freeLists[b->k] = b;
}

// Multiplies by m in place. If the carry needs one more word than b can hold, the number moves to
// a block of the next class and b is freed, so the old pointer must not be used afterwards.
BigNum* BigNum_MulAdd(BigNum* b, uint32_t m)
{
    const int wds = b->wordCount;
    uint64_t carry = 0;
    for (int i = 0; i < wds; ++i) {
        const uint64_t y = b->words[i] * static_cast<uint64_t>(m) + carry;
        carry = y >> 32;
        b->words[i] = static_cast<uint32_t>(y);
    }
    if (carry != 0) {
        if (wds >= b->capacity) {
            BigNum* b1 = BigNum_Alloc(b->k + 1);
            Copy(b1, b);
            BigNum_Free(b);
            b = b1;
        }
        b->words[wds] = static_cast<uint32_t>(carry);
        b->wordCount = wds + 1;
    }
    return b;
}

int BigNum_HighZeroBits(uint32_t x)
{
    if (x == 0) return 32;
    int k = 0;
    while ((x & 0x80000000u) == 0) {
        x <<= 1;
        ++k;
    }
    return k;
}

// Long multiplication, one row for each word of the shorter operand. The signs of the operands are
// ignored and the product's sign is 0.
BigNum* BigNum_Mul(const BigNum* a, const BigNum* b)
{
    if (a->wordCount < b->wordCount) {
        const BigNum* t = a;
        a = b;
        b = t;
    }
    int k = a->k;
    const int wa = a->wordCount, wb = b->wordCount;
    int wc = wa + wb;
    // One class more is enough: wc is at most twice the longer operand's word count, and the next
    // class doubles the capacity.
    if (wc > a->capacity) ++k;
    BigNum* c = BigNum_Alloc(k);
    // The rows add into these words, and a row for a zero word is skipped entirely, so they must
    // start at 0.
    std::memset(c->words, 0, sizeof(uint32_t) * static_cast<size_t>(wc));

    for (int j = 0; j < wb; ++j) {
        const uint32_t y = b->words[j];
        if (y == 0) continue;
        uint32_t* xc = c->words + j;
        uint64_t carry = 0;
        for (int i = 0; i < wa; ++i) {
            // Cannot overflow: (2^32 - 1)^2 plus two more values of 2^32 - 1 is exactly 2^64 - 1.
            const uint64_t z = a->words[i] * static_cast<uint64_t>(y) + *xc + carry;
            carry = z >> 32;
            *xc++ = static_cast<uint32_t>(z);
        }
        *xc = static_cast<uint32_t>(carry);
    }
    while (wc > 0 && c->words[wc - 1] == 0) --wc;
    c->wordCount = wc;
    return c;
}

// Multiplies by 5^e, taking the low two bits of e from the small table and the rest from repeated
// squares of 625. For e = 11 the table gives 125 and the remaining 2 skips 5^4 and uses 5^8,
// making 5^(3 + 8).
BigNum* BigNum_MulPow5(BigNum* b, int e)
{
    static const uint32_t kSmallPowers[3] = {5, 25, 125};
    if (const int i = e & 3; i != 0) b = BigNum_MulAdd(b, kSmallPowers[i - 1]);
    if ((e >>= 2) == 0) return b;

    if (g_bigNum.pow5Cache == nullptr) g_bigNum.pow5Cache = FromInt(625);
    BigNum* p5 = g_bigNum.pow5Cache;
    for (;;) {
        if (e & 1) {
            BigNum* b1 = BigNum_Mul(b, p5);
            BigNum_Free(b);
            b = b1;
        }
        if ((e >>= 1) == 0) break;
        // Each square is worked out once and kept. These entries must not go to BigNum_Free, which
        // would overwrite the next that links them.
        if (p5->next == nullptr) p5->next = BigNum_Mul(p5, p5);
        p5 = p5->next;
    }
    return b;
}

BigNum* BigNum_ShiftLeft(BigNum* b, int n)
{
    const int words = n >> 5;
    int k1 = b->k;
    // Whole words of shift, the words in use and one for bits pushed out at the top. Shifting one
    // word by 40 gives 1 + 1 + 1 = 3, which needs class 2 with its 4 words.
    int n1 = words + b->wordCount + 1;
    for (int i = b->capacity; n1 > i; i <<= 1) ++k1;
    BigNum* b1 = BigNum_Alloc(k1);
    uint32_t* x1 = b1->words;
    for (int i = 0; i < words; ++i) *x1++ = 0;
    const uint32_t* x = b->words;
    const uint32_t* xe = x + b->wordCount;
    if (const int bits = n & 31; bits != 0) {
        // Zero bits take the other branch, because a shift by 32 would be undefined.
        const int back = 32 - bits;
        uint32_t z = 0;
        do {
            *x1++ = *x << bits | z;
            z = *x++ >> back;
        } while (x < xe);
        // The spill word is always written but counted only when nonzero, so the result gets no
        // leading zero word.
        if ((*x1 = z) != 0) ++n1;
    } else {
        do *x1++ = *x++;
        while (x < xe);
    }
    b1->wordCount = n1 - 1;
    BigNum_Free(b);
    return b1;
}

// Compares magnitudes and ignores sign. The word counts decide first, which is right only if
// neither number has leading zero words. Callers may rely on the sign of the result, not on its
// size.
int BigNum_Compare(const BigNum* a, const BigNum* b)
{
    int i = a->wordCount;
    const int j = b->wordCount;
    if ((i -= j) != 0) return i;
    const uint32_t* xa0 = a->words;
    const uint32_t* xa = xa0 + j;
    const uint32_t* xb = b->words + j;
    for (;;) {
        if (*--xa != *--xb) return *xa < *xb ? -1 : 1;
        if (xa <= xa0) break;
    }
    return 0;
}

// Gives the magnitude of a - b, with sign 1 when a is the smaller; the operands are swapped so
// that the subtraction never ends in a borrow.
BigNum* BigNum_Diff(const BigNum* a, const BigNum* b)
{
    int i = BigNum_Compare(a, b);
    if (i == 0) {
        BigNum* c = BigNum_Alloc(0);
        c->wordCount = 1;
        c->words[0] = 0;
        return c;
    }
    if (i < 0) {
        const BigNum* t = a;
        a = b;
        b = t;
        i = 1;
    } else {
        i = 0;
    }
    BigNum* c = BigNum_Alloc(a->k);
    c->sign = i;
    int wa = a->wordCount;
    const uint32_t* xa = a->words;
    const uint32_t* xae = xa + wa;
    const uint32_t* xb = b->words;
    const uint32_t* xbe = xb + b->wordCount;
    uint32_t* xc = c->words;
    uint64_t borrow = 0;
    do {
        const uint64_t y = static_cast<uint64_t>(*xa++) - *xb++ - borrow;
        // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 leaves 0xFFFFFFFF in the
        // word and a borrow of 1.
        borrow = y >> 32 & 1;
        *xc++ = static_cast<uint32_t>(y);
    } while (xb < xbe);
    while (xa < xae) {
        const uint64_t y = *xa++ - borrow;
        borrow = y >> 32 & 1;
        *xc++ = static_cast<uint32_t>(y);
    }
    while (*--xc == 0) --wa;
    // The trimming loop had to stop at a nonzero word, since equal operands returned earlier.
    c->wordCount = wa;
    return c;
}

// Packs the leading bits into a double from 1 up to 2, dropping those that do not fit, and stores
// the top word's bit length. For the single word 5 that is 1.25 and 3 bits, as 5 = 1.25 x 2^2.
double BigNum_ToDouble(const BigNum* b, int* bits)
{
    constexpr uint32_t kExp1 = 0x3ff00000;
    constexpr int kEbits = 11;
    const uint32_t* xa0 = b->words;
    const uint32_t* xa = xa0 + b->wordCount;
    uint32_t y = *--xa;
    int k = BigNum_HighZeroBits(y);
    *bits = 32 - k;
    uint32_t high, low;
    if (k < kEbits) {
        // The number's leading 1 lands on bit 20, which kExp1 already has set, so the OR leaves
        // the exponent unchanged.
        high = kExp1 | y >> (kEbits - k);
        const uint32_t w = xa > xa0 ? *--xa : 0;
        low = y << ((32 - kEbits) + k) | w >> (kEbits - k);
    } else {
        const uint32_t z = xa > xa0 ? *--xa : 0;
        if ((k -= kEbits) != 0) {
            high = kExp1 | y << k | z >> (32 - k);
            y = xa > xa0 ? *--xa : 0;
            low = z << k | y >> (32 - k);
        } else {
            high = kExp1 | y;
            low = z;
        }
    }
    const uint64_t word = static_cast<uint64_t>(high) << 32 | low;
    double d;
    std::memcpy(&d, &word, sizeof d);
    return d;
}

// Shifts in place and drops the low bits; a shift past all the words leaves zero.
void BigNum_ShiftRight(BigNum* b, int n)
{
    uint32_t* x1 = b->words;
    uint32_t* x = b->words;
    const int words = n >> 5;
    if (words < b->wordCount) {
        const uint32_t* xe = x + b->wordCount;
        x += words;
        if (const int bits = n & 31; bits != 0) {
            const int back = 32 - bits;
            uint32_t y = *x++ >> bits;
            while (x < xe) {
                *x1++ = y | *x << back;
                y = *x++ >> bits;
            }
            if ((*x1 = y) != 0) ++x1;
        } else {
            while (x < xe) *x1++ = *x++;
        }
    }
    // Zero ends up with a wordCount of 0 here, while BigNum_Diff returns it with a wordCount of 1.
    if ((b->wordCount = static_cast<int32_t>(x1 - b->words)) == 0) b->words[0] = 0;
}

int BigNum_LowZeroBits(const BigNum* b)
{
    const uint32_t* x = b->words;
    const uint32_t* xe = x + b->wordCount;
    int n = 0;
    for (; x < xe && *x == 0; ++x) n += 32;
    if (x < xe) n += LowZeroBitsOfWord(*x);
    return n;
}

// A result text lives in a number's block: the class in the first four bytes,
// the text behind them (24 header bytes less those four, plus the words).
char* BigNum_AllocDigits(int n)
{
    // Picks the class for n bytes. For n = 30, 4 + 24 passes the test and 8 + 24 does not, so it
    // is class 1, whose 5 doubles leave 36 bytes behind the stored class.
    int k = 0;
    for (int j = 4; j + 24 <= n; j <<= 1) ++k;
    BigNum* block = BigNum_Alloc(k);
    auto* bytes = reinterpret_cast<char*>(block);
    const int32_t stored = k;
    std::memcpy(bytes, &stored, sizeof stored);
    g_bigNum.currentDigits = bytes + sizeof(int32_t);
    return g_bigNum.currentDigits;
}

void BigNum_FreeDigits(char* s)
{
    char* bytes = s - sizeof(int32_t);
    int32_t k;
    std::memcpy(&k, bytes, sizeof k);
    auto* block = reinterpret_cast<BigNum*>(bytes);
    // The text may have overwritten the header, so class and capacity are rebuilt from the stored
    // copy before BigNum_Free reads them.
    block->k = k;
    block->capacity = 1 << k;
    BigNum_Free(block);
    if (s == g_bigNum.currentDigits) g_bigNum.currentDigits = nullptr;
}

char* BigNum_CurrentDigits()
{
    return g_bigNum.currentDigits;
}

// Divides b by s, leaves the remainder in b and returns the quotient. The first guess is never too
// high and is corrected by at most one, so b must be small enough against s for that to suffice.
// For b = 23 and s = 4 the guess is 23 / 5 = 4, leaving 7; the correction makes it 5, leaving 3.
uint32_t BigNum_QuoRem(BigNum* b, const BigNum* s)
{
    int n = s->wordCount;
    if (b->wordCount < n) return 0;
    const uint32_t* sx = s->words;
    const uint32_t* sxe = sx + --n;
    uint32_t* bx = b->words;
    uint32_t* bxe = bx + n;
    // The top word of s must be below 0xFFFFFFFF, or the divisor would wrap to 0.
    uint32_t q = *bxe / (*sxe + 1);
    if (q != 0) {
        uint64_t borrow = 0, carry = 0;
        do {
            const uint64_t ys = *sx++ * static_cast<uint64_t>(q) + carry;
            carry = ys >> 32;
            const uint64_t y = *bx - (ys & 0xffffffffu) - borrow;
            borrow = y >> 32 & 1;
            *bx++ = static_cast<uint32_t>(y);
        } while (sx <= sxe);
        if (*bxe == 0) {
            // Dropping the leading zeros keeps the word counts comparable for the BigNum_Compare
            // that follows.
            bx = b->words;
            while (--bxe > bx && *bxe == 0) --n;
            b->wordCount = n;
        }
    }
    if (BigNum_Compare(b, s) >= 0) {
        ++q;
        uint64_t borrow = 0, carry = 0;
        bx = b->words;
        sx = s->words;
        do {
            const uint64_t ys = *sx++ + carry;
            carry = ys >> 32;
            const uint64_t y = *bx - (ys & 0xffffffffu) - borrow;
            borrow = y >> 32 & 1;
            *bx++ = static_cast<uint32_t>(y);
        } while (sx <= sxe);
        bx = b->words;
        // Here n is still the index of the top word of s: had the first pass trimmed b, b would
        // have fewer words than s and would have compared lower.
        bxe = bx + n;
        if (*bxe == 0) {
            while (--bxe > bx && *bxe == 0) --n;
            b->wordCount = n;
        }
    }
    return q;
}

BigNum* BigNum_FromWords(const uint32_t* words, int bitCount, int* outBits)
{
    int k = 0;
    // Finds the smallest class with room for bitCount bits: 53 bits need class 1, and two words
    // are copied. bitCount must be at least 1, as the copy loop runs at least once.
    for (int i = 32; i < bitCount; i <<= 1) ++k;
    BigNum* b = BigNum_Alloc(k);
    const uint32_t* last = words + ((bitCount - 1) >> 5);
    uint32_t* x = b->words;
    do *x++ = *words;
    while (++words <= last);
    int i = static_cast<int>(x - b->words);
    // Skips leading zero words. An all-zero input ends with no words in use and a bit count of 0.
    while (b->words[--i] == 0) {
        if (i == 0) {
            b->wordCount = 0;
            *outBits = 0;
            return b;
        }
    }
    b->wordCount = i + 1;
    *outBits = i * 32 + 32 - BigNum_HighZeroBits(b->words[i]);
    return b;
}

// The first caller becomes the owner. The other functions here do not check, so a user of the
// numbers has to call this before them.
void BigNum_CheckThread()
{
    const std::thread::id self = std::this_thread::get_id();
    if (g_bigNum.owner == self) return;
    if (g_bigNum.owner == std::thread::id{}) {
        g_bigNum.owner = self;
        return;
    }
    // The free lists and the last result have no lock: a second thread
    // would corrupt them.
    std::fputs("big numbers used from a second thread\n", stderr);
    std::abort();
}

const BigNum* BigNum_FreeListHead(int k)
{
    // A class outside the pooled range has no list and gives null.
    return k >= 0 && k <= kBigNumMaxPooledClass ? g_bigNum.freeLists[k] : nullptr;
}

bool BigNum_IsPoolBlock(const BigNum* b)
{
    const auto* p = reinterpret_cast<const double*>(b);
    return p >= g_bigNum.pool && p < g_bigNum.pool + kPoolDoubles;
}

const BigNum* BigNum_CachedPow5()
{
    return g_bigNum.pow5Cache;
}

void BigNum_Reset()
{
    g_bigNum.Reset();
}
