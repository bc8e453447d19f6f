// The random builtins through the registry: seeding and the seed word, the
// draws and how many outputs each takes, the version switch, randomize from
// the clock, and the typed entries of compiled code.

#include "runner/builtins/general/random_builtins.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/threads/performance_clock.h"
#include "runner/foundation/random.h"
#include "runner/foundation/timing.h"
#include "tests/builtins/general/registry_builtins_fixture.h"

namespace random_builtins_test {

using namespace registry_fixture;

namespace {

// WELL512a in its published 32-bit C form, kept apart from the runner's.
class Well512a {
public:
    Well512a(const uint32_t* state, uint32_t index, uint32_t mask) : m_index(index), m_mask(mask)
    {
        std::memcpy(m_state, state, sizeof m_state);
    }
    uint32_t Next()
    {
        uint32_t a = m_state[m_index];
        uint32_t c = m_state[(m_index + 13) & 15];
        const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
        c = m_state[(m_index + 9) & 15];
        c ^= c >> 11;
        a = m_state[m_index] = b ^ c;
        const uint32_t d = a ^ ((a << 5) & m_mask);
        m_index = (m_index + 15) & 15;
        a = m_state[m_index];
        m_state[m_index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
        return m_state[m_index];
    }
    // The 63-bit draw of the integer builtins: low word first.
    uint64_t Next63()
    {
        const uint64_t lo = Next();
        const uint64_t hi = Next();
        return ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
    }

private:
    uint32_t m_state[16];
    uint32_t m_index;
    uint32_t m_mask;
};

constexpr uint32_t kSeedZeroWords[16] = {38,   162,   567,        1890,       6210, 20317, 849, 2811,
                                         9218, 30140, 2147451039, 2147475503, 6208, 20311, 829, 2745};

// A reference that continues from the runner's generator as it stands.
Well512a FromRunner(uint32_t mask = kRandomMask) { return Well512a(Random_State, Random_Index, mask); }

class RandomBuiltins : public RegistryBuiltinsTest {
protected:
    void SetUp() override
    {
        RegistryBuiltinsTest::SetUp();
        Register({{"random", F_random},
                  {"random_range", F_random_range},
                  {"irandom", F_irandom},
                  {"irandom_range", F_irandom_range},
                  {"random_set_seed", F_random_set_seed},
                  {"random_get_seed", F_random_get_seed},
                  {"randomize", F_randomize},
                  {"randomise", F_randomize},
                  {"random_use_old_version", F_random_use_old_version}});
    }
};

TEST_F(RandomBuiltins, SeedZeroGivesTheStartStateAndTheWell512aSequence)
{
    for (int i = 0; i < 5; ++i) Random_Next();
    EXPECT_EQ(Number("random_set_seed", {Num(0)}), 0.0);
    EXPECT_TRUE(std::equal(std::begin(kSeedZeroWords), std::end(kSeedZeroWords), Random_State));
    EXPECT_EQ(Random_Index, 0u);
    Well512a reference(kSeedZeroWords, 0, kRandomMask);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Random_Next(), reference.Next()) << "output " << i;

    // Seeding again repeats the sequence, for any seed.
    Call("random_set_seed", {Num(123456789)});
    Well512a again = FromRunner();
    const uint32_t first = Random_Next();
    Call("random_set_seed", {Num(123456789)});
    EXPECT_EQ(Random_Next(), first);
    EXPECT_EQ(again.Next(), first);
}

TEST_F(RandomBuiltins, SeedingKeepsTheSeedWordAndTheMask)
{
    EXPECT_EQ(Number("random_get_seed"), 0.0) << "the seed of a fresh process";
    Call("random_set_seed", {Num(-1)});
    EXPECT_EQ(Number("random_get_seed"), 4294967295.0);
    // Each word comes from the word before: 0xFFFFFFFF x 214013 + 2531011
    // wraps to 2316998, whose upper half is 35.
    EXPECT_EQ(Random_State[0], 35u);
    Call("random_set_seed", {Num(7.9)});
    EXPECT_EQ(Number("random_get_seed"), 7.0);

    Random_Mask = kRandomMaskOld;
    Call("random_set_seed", {Num(1)});
    EXPECT_EQ(Random_Mask, kRandomMaskOld) << "seeding leaves the mask";
    EXPECT_EQ(Random_State[0], 41u);
}

TEST_F(RandomBuiltins, DrawsTakeTheirOutputs)
{
    Call("random_set_seed", {Num(42)});
    Well512a reference = FromRunner();

    // random: one output, scaled by 2^-32.
    EXPECT_EQ(Number("random", {Num(0)}), 0.0);
    reference.Next();
    for (int i = 0; i < 200; ++i) {
        const double r = Number("random", {Num(1)});
        ASSERT_EQ(r, reference.Next() * 2.3283064365386963e-10);
        ASSERT_LT(r, 1.0);
    }
    EXPECT_EQ(Number("random", {Num(-4)}), reference.Next() * 2.3283064365386963e-10 * -4);

    // random_range: one output over the span from the lower bound.
    for (int i = 0; i < 200; ++i) {
        const double r = Number("random_range", {Num(10), Num(2)});
        ASSERT_EQ(r, reference.Next() * 2.3283064365386963e-10 * 8 + 2);
        ASSERT_GE(r, 2.0);
        ASSERT_LT(r, 10.0);
    }

    // irandom: one 63-bit draw (two outputs), both ends included.
    EXPECT_EQ(Number("irandom", {Num(0)}), 0.0);
    reference.Next63();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Number("irandom", {Num(5)}), static_cast<double>(reference.Next63() % 6));
        ASSERT_EQ(Number("irandom", {Num(-5)}), -static_cast<double>(reference.Next63() % 6));
    }
    EXPECT_EQ(Number("irandom", {Num(7.9)}), static_cast<double>(reference.Next63() % 8)) << "read as an integer";

    // irandom_range: from the lower, both included.
    EXPECT_EQ(Number("irandom_range", {Num(3), Num(3)}), 3.0);
    reference.Next63();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Number("irandom_range", {Num(4), Num(-2)}), -2 + static_cast<double>(reference.Next63() % 7));
    EXPECT_EQ(Random_Next(), reference.Next()) << "no draw took more outputs than its own";
}

// The counts n + 1 and |a - b| + 1 do not fit an int64 at its limits; they
// are formed unsigned, so the draws still cover the asked range.
TEST_F(RandomBuiltins, IntegerDrawsAtTheInt64Limits)
{
    Call("random_set_seed", {Num(9)});
    Well512a reference = FromRunner();
    for (int i = 0; i < 20; ++i) {
        const uint64_t v = reference.Next63();
        const double r = Number("irandom", {RValue_Int64(INT64_MAX)});
        ASSERT_EQ(r, static_cast<double>(v)) << "0 to 2^63 - 1: the draw itself";
    }
    for (int i = 0; i < 20; ++i) {
        const uint64_t v = reference.Next63();
        const double r = Number("irandom", {RValue_Int64(INT64_MIN)});
        ASSERT_EQ(r, -static_cast<double>(v)) << "2^63 + 1 values: the draw itself, negated";
    }
    for (int i = 0; i < 20; ++i) {
        const uint64_t v = reference.Next63();
        const double expected = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(INT64_MIN) + v));
        ASSERT_EQ(Number("irandom_range", {RValue_Int64(INT64_MAX), RValue_Int64(INT64_MIN)}), expected);
    }
    for (int i = 0; i < 20; ++i) {
        const uint64_t v = reference.Next63();
        ASSERT_EQ(Number("irandom_range", {RValue_Int64(INT64_MAX - 1), RValue_Int64(INT64_MAX)}),
                  static_cast<double>(INT64_MAX - 1 + static_cast<int64_t>(v % 2)));
    }
    // The typed entries compute the same in int.
    for (int i = 0; i < 20; ++i) {
        const uint64_t v = reference.Next63();
        ASSERT_EQ(ZVTESL_irandom_range(INT_MAX, INT_MIN),
                  static_cast<int>(static_cast<int64_t>(INT_MIN) + static_cast<int64_t>(v % 4294967296ull)));
    }
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ZVTESL_irandom(INT_MAX), static_cast<int>(reference.Next63() % 2147483648ull));
    EXPECT_EQ(ZVTESL_irandom(0), 0);
    reference.Next63();
    EXPECT_EQ(ZVTESL_random(0.0), 0.0);
    reference.Next();
    EXPECT_EQ(ZVTESL_random_range(5, 1), reference.Next() * 2.3283064365386963e-10 * 4 + 1);
    EXPECT_EQ(Random_Next(), reference.Next());
}

TEST_F(RandomBuiltins, OldVersionSwitchesOnlyTheMask)
{
    Call("random_set_seed", {Num(77)});
    for (int i = 0; i < 3; ++i) Random_Next();
    uint32_t state[16];
    std::memcpy(state, Random_State, sizeof state);
    const uint32_t index = Random_Index;

    EXPECT_EQ(Number("random_use_old_version", {RValue_Bool(true)}), 0.0);
    EXPECT_EQ(Random_Mask, kRandomMaskOld);
    Call("random_use_old_version", {Num(0)});
    EXPECT_EQ(Random_Mask, kRandomMask);
    EXPECT_EQ(std::memcmp(state, Random_State, sizeof state), 0) << "the state stays";
    EXPECT_EQ(Random_Index, index);
    EXPECT_EQ(Number("random_get_seed"), 77.0);
    Well512a reference(state, index, kRandomMask);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Random_Next(), reference.Next());

    // With the old mask the outputs are those of the old variant.
    Call("random_use_old_version", {Num(1)});
    Well512a old = FromRunner(kRandomMaskOld);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Random_Next(), old.Next());
    Call("random_use_old_version", {Num(-1)});
    EXPECT_EQ(Random_Mask, kRandomMask) << "a flag of 0 or less selects the current version";
}

// A counter at a fixed reading, a microsecond a tick.
class StillClock : public PerformanceClock {
public:
    int64_t ticks = 0;
    bool QueryFrequency(int64_t* out) override
    {
        *out = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        *out = ticks;
        return true;
    }
    void WaitTimeout(uint32_t) override {}
};

TEST_F(RandomBuiltins, RandomizeSeedsFromTheClock)
{
    // The start-up reading plus the microseconds since it is the counter
    // now: 0x1'23456789 mixes to (0x1 + 0x23456789) ^ 0x2345 ^ 0x67890000.
    StillClock clock;
    clock.ticks = 0x100000000;
    PerformanceClock_InstallService(&clock);
    Timing_Init();
    clock.ticks = 0x123456789;
    const double seed = Number("randomize");
    EXPECT_EQ(seed, static_cast<double>(0x44CC44CFu));
    EXPECT_EQ(Number("random_get_seed"), seed);
    uint32_t state[16];
    std::memcpy(state, Random_State, sizeof state);
    Call("random_set_seed", {Num(seed)});
    EXPECT_EQ(std::memcmp(state, Random_State, sizeof state), 0) << "seeded as random_set_seed seeds";

    clock.ticks = 0x123456790;
    EXPECT_EQ(Number("randomise"), static_cast<double>(Random_SeedFromClock(0x123456790)));
    EXPECT_NE(Number("random_get_seed"), seed);
    PerformanceClock_InstallService(nullptr);
    Timing_Init();
}

TEST_F(RandomBuiltins, SeedMixesTheClockWords)
{
    struct Case {
        int64_t t;
        uint32_t seed;
    };
    const Case cases[] = {
        {0, 0},
        {0x123456789, 0x44CC44CFu},
        {-1, 0xFFFFFFFEu ^ 0xFFFFu ^ 0xFFFF0000u},
        {0x7FFFFFFF00000000, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(Random_SeedFromClock(c.t), c.seed) << c.t;
}

} // namespace

} // namespace random_builtins_test
