#include "runner/builtins/general/random_builtins.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/random.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"

RandomSeedState g_RandomSeed;

namespace {

constexpr double kOutputScale = 2.3283064365386963e-10;  // 2^-32

// |n| as unsigned, so the lowest int64 gives 2^63.
uint64_t Magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

// 0 to n inclusive (down to n for negative n). The count n + 1 (or |n| + 1)
// is formed without signed arithmetic: at the int64 limits it does not fit
// an int64, but always fits an unsigned 64-bit word.
int64_t IRandom(int64_t n)
{
    const uint64_t r = Random_Below(Magnitude(n) + 1);
    return n < 0 ? static_cast<int64_t>(0 - r) : static_cast<int64_t>(r);
}

// From the lower to the upper of a and b, both included. The span
// |a - b| + 1 is taken unsigned; the whole int64 range wraps it to 0, which
// Random_Below reads as 2^64.
int64_t IRandomRange(int64_t a, int64_t b)
{
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    const uint64_t count = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + Random_Below(count));
}

double RandomRange(double a, double b)
{
    const double u = static_cast<double>(Random_Next());
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    return u * kOutputScale * (hi - lo) + lo;
}

} // namespace

void Random_SetSeed(uint32_t seed)
{
    g_RandomSeed.seed = seed;
    // A 32-bit linear congruential step per word, each from the word before,
    // keeping 15 bits of the upper half (the shift carries the sign in).
    int32_t x = static_cast<int32_t>(seed);
    for (uint32_t& word : Random_State) {
        x = static_cast<int32_t>(static_cast<uint32_t>(x) * 214013u + 2531011u);
        x = (x >> 16) & 0x7FFFFFFF;
        word = static_cast<uint32_t>(x);
    }
    Random_Index = 0;
}

uint64_t Random_Below(uint64_t count)
{
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next();
    const uint64_t v = ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
    return count == 0 ? v : v % count;
}

int64_t Random_Int64(int64_t n)
{
    const uint64_t r = Random_Below(Magnitude(n));
    return n < 0 ? static_cast<int64_t>(0 - r) : static_cast<int64_t>(r);
}

uint32_t Random_SeedFromClock(int64_t t)
{
    const auto bits = static_cast<uint64_t>(t);
    const auto high = static_cast<uint32_t>(bits >> 32);
    const auto low = static_cast<uint32_t>(bits);
    return (high + low) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^ static_cast<uint32_t>((t & 0xFFFF) << 16);
}

void F_random(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The draw comes before the argument is read.
    const double u = static_cast<double>(Random_Next());
    result = RValue_Real(u * kOutputScale * Arg_GetReal(args, 0));
}

void F_random_range(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double b = Arg_GetReal(args, 1);
    const double a = Arg_GetReal(args, 0);
    result = RValue_Real(RandomRange(a, b));
}

void F_irandom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(static_cast<double>(IRandom(Arg_GetInt64(args, 0))));
}

void F_irandom_range(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t a = Arg_GetInt64(args, 0);
    const int64_t b = Arg_GetInt64(args, 1);
    result = RValue_Real(static_cast<double>(IRandomRange(a, b)));
}

void F_random_set_seed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Random_SetSeed(Arg_GetUInt32(args, 0));
}

void F_random_get_seed(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(g_RandomSeed.seed);
}

void F_randomize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Wrapping sum: the counter is the platform's, any 64-bit value.
    const int64_t t =
        static_cast<int64_t>(static_cast<uint64_t>(Timing_Time()) + static_cast<uint64_t>(Timing_StartupCounter()));
    const uint32_t seed = Random_SeedFromClock(t);
    Random_SetSeed(seed);
    result = RValue_Real(seed);
}

void F_random_use_old_version(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Random_Mask = Arg_GetInt32(args, 0) > 0 ? kRandomMaskOld : kRandomMask;
}

extern "C" {

double ZVTESL_random(double x) { return Random_Real(x); }

double ZVTESL_random_range(double a, double b) { return RandomRange(a, b); }

int ZVTESL_irandom(int n) { return static_cast<int>(IRandom(n)); }

// The result lies between a and b, so it fits an int; only the span is
// formed in 64 bits.
int ZVTESL_irandom_range(int a, int b) { return static_cast<int>(IRandomRange(a, b)); }

} // extern "C"
