/*
 * Steps the runner's random generator side by side with a separate WELL512a written out here and
 * compares raw words, scaled reals and reduced integers. Both sides begin from kStart, so they
 * agree only while each draw from the runner is matched by one Next() on the reference, even where
 * the drawn result is thrown away. The runner's state is global, so the fixture saves it, sets the
 * start values and puts it back afterwards. The scramble table is checked on its own, without the
 * fixture.
 */
#include "runner/foundation/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace random_test {

namespace {

// WELL512a as its authors published it (Panneton, L'Ecuyer and Matsumoto),
// written in their matrix-macro form: the reference the runner's generator
// must reproduce word for word.
class Well512aReference {
public:
    Well512aReference(const uint32_t (&start)[16], uint32_t mask) : m_mask(mask) { std::memcpy(m_v, start, sizeof m_v); }

    uint32_t Next()
    {
        // A positive t shifts right and a negative t shifts left by its magnitude, so mat0neg(-16,
        // v) is v ^ (v << 16).
        auto mat0pos = [](int t, uint32_t v) { return v ^ (v >> t); };
        auto mat0neg = [](int t, uint32_t v) { return v ^ (v << -t); };
        auto mat3neg = [](int t, uint32_t v) { return v << -t; };
        auto mat4neg = [](int t, uint32_t b, uint32_t v) { return v ^ ((v << -t) & b); };

        // The slot before the current one is read here because the step overwrites it below and
        // then makes it current. From m_i = 0 the step reads slots 0, 13, 9 and 15, writes 0 and
        // 15, and returns slot 15.
        const uint32_t z0 = m_v[(m_i + 15) & 15];
        const uint32_t z1 = mat0neg(-16, m_v[m_i]) ^ mat0neg(-15, m_v[(m_i + 13) & 15]);
        const uint32_t z2 = mat0pos(11, m_v[(m_i + 9) & 15]);
        const uint32_t newV1 = m_v[m_i] = z1 ^ z2;
        m_v[(m_i + 15) & 15] = mat0neg(-2, z0) ^ mat0neg(-18, z1) ^ mat3neg(-28, z2) ^ mat4neg(-5, m_mask, newV1);
        m_i = (m_i + 15) & 15;
        return m_v[m_i];
    }

private:
    uint32_t m_v[16];
    uint32_t m_i = 0;
    uint32_t m_mask;
};

constexpr uint32_t kStart[16] = {
    38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 0x7FFF809F, 0x7FFFE02F, 6208, 20311, 829, 2745,
};

// Every test starts from the fixed start values and leaves the generator as
// it found it.
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(m_saved, Random_State, sizeof m_saved);
        m_savedIndex = Random_Index;
        m_savedMask = Random_Mask;
        std::memcpy(Random_State, kStart, sizeof kStart);
        Random_Index = 0;
        Random_Mask = kRandomMask;
    }
    void TearDown() override
    {
        std::memcpy(Random_State, m_saved, sizeof m_saved);
        Random_Index = m_savedIndex;
        Random_Mask = m_savedMask;
    }

private:
    uint32_t m_saved[16];
    uint32_t m_savedIndex;
    uint32_t m_savedMask;
};

// Uses no fixture, since SetUp would write the very values being checked. It therefore needs the
// generator untouched, or restored, by whatever ran before it in the process.
TEST(RandomStart, GeneratorStartsFromTheFixedValues)
{
    EXPECT_TRUE(std::equal(std::begin(kStart), std::end(kStart), Random_State));
    EXPECT_EQ(Random_Index, 0u);
    EXPECT_EQ(Random_Mask, 0xDA442D24u);
}

TEST_F(RandomTest, OutputsFollowThePublishedWell512a)
{
    Well512aReference reference(kStart, 0xDA442D24u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(Random_Next(), reference.Next()) << "output " << i;
}

// The two masks differ only in bit 2, which (a << 5) & mask never reaches:
// the old-version switch selects a mask but cannot change a single output.
TEST_F(RandomTest, TheOldMaskGivesTheSameOutputs)
{
    Random_Mask = kRandomMaskOld;
    Well512aReference old(kStart, 0xDA442D20u);
    Well512aReference current(kStart, 0xDA442D24u);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t value = Random_Next();
        ASSERT_EQ(value, old.Next());
        ASSERT_EQ(value, current.Next());
    }
}

TEST_F(RandomTest, RealScalesOneOutputIntoTheRange)
{
    Well512aReference reference(kStart, kRandomMask);
    // The factor is 1 / 2^32. A negative x gives results from x up to zero, so the range checks
    // apply to positive x only.
    for (double x : {1.0, 10.0, -3.5}) {
        const double expected = static_cast<double>(reference.Next()) * 2.3283064365386963e-10 * x;
        const double value = Random_Real(x);
        EXPECT_EQ(value, expected);
        if (x > 0) {
            EXPECT_GE(value, 0.0);
            EXPECT_LT(value, x);
        }
    }
    EXPECT_LT(4294967295.0 * 2.3283064365386963e-10, 1.0) << "the largest output still stays below 1";

    EXPECT_EQ(Random_Real(0), 0.0);
    reference.Next();
    EXPECT_EQ(Random_Next(), reference.Next()) << "Random_Real(0) still takes a step";
}

TEST_F(RandomTest, IntReducesModuloTheMagnitude)
{
    Well512aReference reference(kStart, kRandomMask);
    struct Case {
        int32_t n;
        uint32_t range;
    };
    // The magnitude of INT32_MIN is 2^31, which does not fit an int32_t, so the ranges are held
    // unsigned.
    const Case cases[] = {{6, 6}, {-6, 6}, {1, 1}, {INT32_MIN, 0x80000000u}, {INT32_MAX, 0x7FFFFFFFu}};
    for (int round = 0; round < 50; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.n);
            const uint32_t value = Random_Int(c.n);
            EXPECT_EQ(value, reference.Next() % c.range);
            EXPECT_LT(value, c.range);
        }
    }
    EXPECT_EQ(Random_Int(0), 0u);
    reference.Next();
    EXPECT_EQ(Random_Next(), reference.Next()) << "Random_Int(0) still takes a step";
}

TEST(Scramble, TableIsAFixedPermutationBuiltOnce)
{
    const uint8_t* table = Scramble_BuildTable();
    EXPECT_EQ(Scramble_BuildTable(), table);
    // 256 distinct values drawn from bytes can only be a permutation of 0 to 255.
    std::set<int> values(table, table + 256);
    EXPECT_EQ(values.size(), 256u);
    int fixedPoints = 0;
    for (int i = 0; i < 256; ++i) fixedPoints += table[i] == i;
    EXPECT_LT(fixedPoints, 16) << "the table actually scrambles";
}

} // namespace

} // namespace random_test
