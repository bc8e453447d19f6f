// Instances: defaults, ids, motion coupling, the bounding box and the
// collision tests.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_box.h"
#include "runner/objects/objects.h"
#include "runner/foundation/saturate.h"
#include "runner/assets/sprite.h"
#include "tests/support/game_file.h"

namespace instance_test {

namespace {

// Tests single instances against a small world of one object and two sprites: ids and defaults,
// the coupling of speed and direction, the bounding box and the collision tests built on it. SetUp
// makes the object and the sprites, Make registers an instance under a new id, and Box recomputes
// an instance's box and returns its edges. Many tests write fields directly and then call the
// method that has to bring the dependent values up to date. Sprite 0 and the global options are
// shared state: a test changes them in place, and every instance showing that sprite is affected.
// The box tests compare the result with reference arithmetic written out beside it.
class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        Object_InitTable();
        object = Object_Add();
        // A 32×32 sprite with its box (0,0,31,31) and origin (16,16); its
        // mask is solid only in the left half.
        auto* sprite = new CSprite();
        // Box edges name the last pixel inside, so a sprite 32 pixels wide has its right edge at
        // 31.
        sprite->m_BBoxRight = sprite->m_BBoxBottom = 31;
        sprite->m_Width = sprite->m_Height = 32;
        sprite->m_XOrigin = sprite->m_YOrigin = 16;
        sprite->m_NumFrames = 1;
        // Each row: 16 solid cells, then 16 empty ones.
        std::vector<uint8_t> runs;
        for (int row = 0; row < 32; ++row) {
            // A run's byte holds its length less one, and the high bit marks it solid: 0x80 | 15
            // is 16 solid cells, a plain 15 is 16 empty ones.
            runs.push_back(0x80 | 15);
            runs.push_back(15);
        }
        const uint8_t* runArrays[1] = {runs.data()};
        const int32_t runCounts[1] = {static_cast<int32_t>(runs.size())};
        sprite->LoadRunLengthMasks(runArrays, runCounts, 1);
        // The mask is loaded but left out of use, so tests see the plain box until they set this
        // to 1.
        sprite->m_Precise = 0;
        Sprite_Set(0, sprite);
        // Sprite 1: three frames, for the image index reset.
        auto* three = new CSprite();
        three->m_NumFrames = 3;
        Sprite_Set(1, three);
    }

    // Pass -1 as the sprite for an instance that has none.
    CInstance* Make(float x, float y, int32_t sprite = 0)
    {
        auto* i = new CInstance(x, y, Instance_TakeNewId(), object, true);
        // Enters the instance in the id map, where Instance_FindById looks it up.
        Instance_AddId(i->m_ID, i);
        i->SetSpriteIndex(sprite);
        return i;
    }
    // Computes the box on the spot, so a test may write position, scale or angle directly and need
    // not mark the box dirty.
    static std::vector<int32_t> Box(CInstance* i)
    {
        i->ComputeBoundingBox(false);
        return {i->m_BBoxLeft, i->m_BBoxTop, i->m_BBoxRight, i->m_BBoxBottom};
    }

    int32_t object = 0;
};

} // namespace

TEST_F(Instances, NewInstanceDefaults)
{
    // Fixes the counter so that the next id taken is 100001.
    g_LastInstanceId = 100000;
    CInstance* i = Make(10, 20, -1);
    EXPECT_EQ(i->m_ID, 100001);
    EXPECT_EQ(Instance_FindById(100001), i);
    EXPECT_EQ(Instance_FindById(-1), nullptr);
    EXPECT_EQ(i->m_XStart, 10.0f);
    EXPECT_EQ(i->m_YStart, 20.0f);
    EXPECT_EQ(i->m_ImageSpeed, 1.0f);
    EXPECT_EQ(i->m_GravityDirection, 270.0f);
    for (int32_t alarm : i->m_Alarms) EXPECT_EQ(alarm, -1);
    EXPECT_EQ(i->m_PathIndex, -1);
    EXPECT_EQ(i->m_TimelineIndex, -1);
    EXPECT_EQ(i->m_TimelineSpeed, 1.0f);
    EXPECT_EQ(i->m_kind, OBJECT_KIND_INSTANCE);
    EXPECT_TRUE(i->m_bVisible);
    // An instance placed by a room keeps the id it was given.
    CInstance placed(0, 0, 7, object, true);
    EXPECT_EQ(placed.m_ID, 7);
    // The placed instance brought its own id and took none from the counter, so this one follows
    // 100001 directly.
    EXPECT_EQ(Make(0, 0)->m_ID, 100002);
    // Both stay in the object's lists until deleted.
    EXPECT_EQ(Object_Lookup(object)->m_Instances.m_Count, 3);
}

TEST_F(Instances, HeaderGivesTheLastInstanceId)
{
    gamedata::GameDataBuilder b;
    b.Header().lastInstanceId = 123456;
    ASSERT_TRUE(LoadGame(b));
    // The counter moves on before it is returned, so the id in the header itself is not given out
    // again.
    EXPECT_EQ(Instance_TakeNewId(), 123457);
}

TEST_F(Instances, MotionFieldsStayCoupled)
{
    CInstance* i = Make(0, 0, -1);
    struct HV {
        float h, v, direction, speed;
    };
    // Angles are in degrees and v grows downwards, so h 0, v 3 points to 270. For (3, -3) the
    // speed is the root of 9 + 9, about 4.2426. An instance at rest gets direction 0.
    const HV cases[] = {{0, 3, 270, 3}, {3, -3, 45, 4.2426405f}, {0, -2, 90, 2}, {0, 0, 0, 0}, {-1, 0, 180, 1}};
    for (const HV& c : cases) {
        i->m_HSpeed = c.h;
        i->m_VSpeed = c.v;
        i->UpdateDirectionSpeed();
        EXPECT_FLOAT_EQ(i->m_Direction, c.direction) << c.h << "," << c.v;
        EXPECT_FLOAT_EQ(i->m_Speed, c.speed);
    }
    i->m_Speed = 2;
    // Writing m_Speed leaves the components alone; SetDirection derives both from the speed and
    // the new angle.
    i->SetDirection(90);
    // The cosine of 90 degrees does not come out as exactly zero in floating point, so the exact
    // comparison holds only because tiny components are snapped.
    EXPECT_EQ(i->m_HSpeed, 0.0f);  // snapped
    EXPECT_EQ(i->m_VSpeed, -2.0f);
    i->m_Friction = 1;
    // Less than the friction of 1: the instance must stop at 0 and not go on backwards at 0.5. The
    // vertical speed, still -2 from before, has to follow.
    i->m_Speed = 0.5f;
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->m_Speed, 0.0f);
    EXPECT_EQ(i->m_VSpeed, 0.0f);
    // Friction off, so that gravity alone acts on the resting instance.
    i->m_Friction = 0;
    i->m_Gravity = 1;
    i->ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(i->m_VSpeed, 1.0f);  // gravity pulls towards 270
    EXPECT_FLOAT_EQ(i->m_Direction, 270.0f);
}

TEST_F(Instances, SetDirectionComesIntoRangeForAnyValue)
{
    CInstance* i = Make(0, 0, -1);
    struct Case {
        float in, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The range is 0 up to but not including 360. The hard case is -1e-10: adding 360 gives a
    // value that rounds to 360 as a float, so it has to become 0. Infinities and NaN have no angle
    // and give 0 too.
    const Case cases[] = {
        {-90.5f, 269.5f}, {720.0f, 0.0f},   {360.0f, 0.0f},   {-360.0f, 0.0f}, {45.0f, 45.0f},
        {1e30f, static_cast<float>(std::fmod(static_cast<double>(1e30f), 360.0))}, {-1e-10f, 0.0f}, {inf, 0.0f}, {-inf, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        i->SetDirection(c.in);
        EXPECT_GE(i->m_Direction, 0.0f) << c.in;
        EXPECT_LT(i->m_Direction, 360.0f) << c.in;
        EXPECT_NEAR(i->m_Direction, c.out, 1e-3) << c.in;
    }
}

TEST_F(Instances, SpriteChangeResetsAnImageIndexBeyondItsFrames)
{
    CInstance* i = Make(0, 0, -1);
    // Set while the instance has no sprite, so 5 stands until a sprite with three frames arrives.
    i->m_ImageIndex = 5;
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->m_ImageIndex, 0.0f);
    EXPECT_EQ(i->GetImageNumber(), 3);
    // Below the three frames, so it stays, fraction included.
    i->m_ImageIndex = 2.5f;
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->m_ImageIndex, 2.5f);
}

TEST_F(Instances, BoundingBoxFromTheSpriteScalesAndAngle)
{
    struct Case {
        float xscale, yscale, angle;
        std::vector<int32_t> box;
    };
    // At scale 1 the left edge is 100 - 16 = 84 and the far edge 84 + 32 = 116, whose last pixel
    // is 115. At 45 degrees the corners lie 16 times the root of 2, about 22.63, from the centre:
    // 77.37 rounds to 77, and 122.63 to 123, which gives 122 as the last pixel.
    const Case cases[] = {
        {1, 1, 0, {84, 84, 115, 115}},
        {-1, 1, 0, {84, 84, 115, 115}},  // mirrored: 116 and 84 swapped
        {2, 1, 0, {68, 84, 131, 115}},
        {1, 1, 90, {84, 84, 115, 115}},
        {1, 1, 45, {77, 77, 122, 122}},
    };
    CInstance* i = Make(100, 100);
    for (const Case& c : cases) {
        i->m_ImageXScale = c.xscale;
        i->m_ImageYScale = c.yscale;
        i->m_ImageAngle = c.angle;
        EXPECT_EQ(Box(i), c.box) << c.xscale << " " << c.angle;
    }
    // Far beyond the integers every edge saturates: the last pixel of a box
    // whose far edge is the least integer is that integer, never a wrap to
    // the greatest.
    constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();
    const Case beyond[] = {
        {-1, -1, 0, {kLeast, kLeast, kLeast, kLeast}},
        {1, 1, 45, {kLeast, kLeast, kLeast, kLeast}},
    };
    // Below the least 32-bit integer, -2147483648, by far more than the size of the sprite, so no
    // edge comes back into range.
    CInstance* far = Make(-3e9f, -3e9f);
    for (const Case& c : beyond) {
        far->m_ImageXScale = c.xscale;
        far->m_ImageYScale = c.yscale;
        far->m_ImageAngle = c.angle;
        EXPECT_EQ(Box(far), c.box) << c.xscale << " " << c.angle;
    }
    CInstance* bare = Make(10.7f, -3.2f, -1);
    // Without a sprite the box is the single pixel of the position, cut towards zero: 10.7 gives
    // 10 where rounding would give 11, and -3.2 gives -3 where rounding down would give -4.
    EXPECT_EQ(Box(bare), (std::vector<int32_t>{10, -3, 10, -3}));
    EXPECT_FALSE(bare->CollisionPoint(10, -3, false));  // no usable sprite
}

// An unrotated box at scale 1 takes its far edges without rounding them
// (they are whole numbers): the same boxes as rounding every edge, under
// both box rules, for positions on and between pixels, halves, and
// positions where the edges saturate.
TEST_F(Instances, UnrotatedBoxAtScaleOneAsEveryEdgeRounded)
{
    // The options are global and read by the box code, so they are kept here and put back at the
    // end.
    const GameOptionsState saved = g_Options;
    // The conversion saturates because a plain cast of a double outside the 32-bit range is
    // undefined.
    auto round = [](double v, bool nearest) {
        return SaturateToInt32(nearest ? std::nearbyint(v) : std::trunc(v));
    };
    std::mt19937 random(12);
    std::uniform_int_distribution<int> small(-40, 40), whole(-5000, 5000), part(0, 7);
    // Scale 1 is listed twice to give the case under test more weight; the two indices below pair
    // each entry with each other one every 36 cases.
    const float scales[] = {1.0f, 1.0f, -1.0f, 2.0f, 0.5f, 1.5f};
    CSprite* sprite = Sprite_Data(0);
    CInstance* i = Make(0, 0);
    for (int n = 0; n < 4000; ++n) {
        // Four cases in a row cover the four combinations of the two options.
        const bool index = n % 2 == 0, rounded = n % 4 < 2;
        g_Options.collisionIndex = index;
        g_Options.roundBoundingBoxes = rounded;
        // Edges are cut towards zero only when the collision index is on and rounding is off.
        const bool nearest = !index || rounded;
        // Left may exceed right, which gives a width of zero or less: left 10 and right -5 make
        // -14, and the edges then need the swap.
        sprite->m_BBoxLeft = small(random);
        sprite->m_BBoxRight = small(random);
        sprite->m_BBoxTop = small(random);
        sprite->m_BBoxBottom = small(random);
        sprite->m_XOrigin = small(random);
        sprite->m_YOrigin = small(random);
        const bool far = n % 50 == 0;
        // The far positions lie around the greatest 32-bit integer, 2147483647, so that edges fall
        // on both sides of it. The others are whole numbers plus eighths, which a float holds
        // exactly at this size.
        i->m_X = far ? 2147483000.0f + whole(random) : static_cast<float>(whole(random)) + part(random) * 0.125f;
        i->m_Y = far ? 2147483000.0f - whole(random) : static_cast<float>(whole(random)) - part(random) * 0.125f;
        i->m_ImageXScale = scales[n % 6];
        i->m_ImageYScale = scales[(n / 6) % 6];
        i->m_ImageAngle = 0.0f;

        const double l = sprite->m_BBoxLeft, t = sprite->m_BBoxTop, r = sprite->m_BBoxRight, b = sprite->m_BBoxBottom;
        const double xs = i->m_ImageXScale, ys = i->m_ImageYScale;
        int32_t left = round((l - sprite->m_XOrigin) * xs + i->m_X, nearest);
        // The far edge is measured from the left edge already rounded, not from the position. A
        // left edge of 0.5 and a width of 1 give 0 and then 1, where rounding 1.5 by itself would
        // give 2.
        int32_t right = round((r - l + 1) * xs + left, nearest);
        // A negative scale puts the far edge first.
        if (right < left) std::swap(left, right);
        int32_t top = round((t - sprite->m_YOrigin) * ys + i->m_Y, nearest);
        int32_t bottom = round((b - t + 1) * ys + top, nearest);
        if (bottom < top) std::swap(top, bottom);
        ASSERT_EQ(Box(i), (std::vector<int32_t>{left, top, right - 1, bottom - 1})) << "case " << n;
    }
    g_Options = saved;
}

// The edges round to the nearest integer as nearbyint does, in every
// rounding mode: halves (to even in the default mode), values beside whole
// numbers, values far beyond the integers, infinities and NaN.
TEST_F(Instances, BoxEdgesRoundAsNearbyintInEveryRoundingMode)
{
    const GameOptionsState saved = g_Options;
    g_Options.collisionIndex = false;  // the nearest-integer rule
    CSprite* sprite = Sprite_Data(0);
    sprite->m_BBoxLeft = sprite->m_BBoxTop = 0;
    sprite->m_BBoxRight = sprite->m_BBoxBottom = 31;
    sprite->m_XOrigin = sprite->m_YOrigin = 16;
    CInstance* i = Make(0, 0);
    // The scale 1e30 drives the edges out of the integer range even at ordinary positions.
    const float scales[] = {0.5f, 1.5f, -2.5f, 0.75f, 1e30f, 3.0f};
    std::mt19937 random(52);
    std::uniform_int_distribution<int> whole(-100000, 100000), part(0, 16);
    // Halves show how ties are broken. From 4503599627370496, which is 2 to the power 52, a double
    // has no fraction left to round.
    std::vector<float> places = {0.5f, -0.5f, 1.5f, -1.5f, 2.5f, 0.0f, -0.0f, 1e20f, -1e20f, 4503599627370496.0f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // Sixteenths are exact in a float up to 100001, so the halves among them are true halves.
    for (int n = 0; n < 2000; ++n) places.push_back(static_cast<float>(whole(random)) + part(random) / 16.0f);
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int mode = std::fegetround();
    for (int m : modes) {
        ASSERT_EQ(std::fesetround(m), 0);
        for (size_t n = 0; n < places.size(); ++n) {
            i->m_X = places[n];
            // Walks the same places backwards, so that both axes meet each of them.
            i->m_Y = places[places.size() - 1 - n];
            i->m_ImageXScale = scales[n % 6];
            i->m_ImageYScale = scales[(n / 6) % 6];
            i->m_ImageAngle = 0.0f;
            const double xs = i->m_ImageXScale, ys = i->m_ImageYScale;
            // nearbyint follows the current rounding mode, so the expected edges must be computed
            // while mode m is set: 2.5 becomes 3 upwards and 2 in the other three modes.
            auto round = [](double v) { return SaturateToInt32(std::nearbyint(v)); };
            // The 16 is the sprite's origin, and the 32 used for the far edge is its width, 31 - 0
            // + 1.
            int32_t left = round(-16.0 * xs + i->m_X);
            int32_t right = xs == 1.0 ? SaturateToInt32(32.0 + left) : round(32.0 * xs + left);
            if (right < left) std::swap(left, right);
            int32_t top = round(-16.0 * ys + i->m_Y);
            int32_t bottom = ys == 1.0 ? SaturateToInt32(32.0 + top) : round(32.0 * ys + top);
            if (bottom < top) std::swap(top, bottom);
            // One less than the least integer would overflow, so that edge stays as it is.
            auto last = [](int32_t edge) { return edge == std::numeric_limits<int32_t>::min() ? edge : edge - 1; };
            const std::vector<int32_t> box = Box(i);
            // Back to the usual mode before the comparison, since a failing assertion returns at
            // once and would leave mode m set for whatever runs next. The mode is set again below
            // for the next position.
            std::fesetround(mode);
            ASSERT_EQ(box, (std::vector<int32_t>{left, top, last(right), last(bottom)}))
                << "mode " << m << " x " << places[n] << " scale " << xs;
            ASSERT_EQ(std::fesetround(m), 0);
        }
    }
    std::fesetround(mode);
    g_Options = saved;
}

// The short way to the box of an unscaled, unturned sprite at a whole
// position against the long way, under both rounding rules: sprite boxes
// and origins up to the 32-bit extremes; positions whole and not (halves,
// eighths, -0, the edges of the 32-bit range, far beyond it, infinities,
// NaN); scales and angles at and beside 1 and 0. Where the short way
// applies it gives the long way's box; it applies at every whole position
// within the 32-bit integers.
TEST(InstanceBox, WholePositionsTakeTheShortWayToTheSameBox)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> places = {0.0f,         -0.0f,        1.0f,         -1.0f,        0.5f,
                                       -0.5f,        2.5f,         -3.5f,        0.125f,       16777216.0f,
                                       -16777218.0f, 2147483520.0f, -2147483520.0f, -2147483648.0f, 2147483648.0f,
                                       -2147483904.0f, 1e20f,      -1e20f,       kInf,         -kInf,
                                       std::numeric_limits<float>::quiet_NaN()};
    // With these, a width such as right - left + 1 no longer fits into 32 bits.
    const std::vector<int32_t> extremes = {INT32_MIN, INT32_MIN + 1, -(1 << 30), 1 << 30, INT32_MAX - 1, INT32_MAX};
    const float scales[] = {1.0f, 1.0f, 1.0f, -1.0f, 2.0f, 0.5f, 1.0000001f, -0.0f};
    const float angles[] = {0.0f, 0.0f, 0.0f, -0.0f, 90.0f, 1e-6f, 360.0f};
    std::mt19937 random(4107);
    std::uniform_int_distribution<int> small(-40, 40), whole(-100000, 100000), pick(0, 99);
    auto coordinate = [&]() -> float {
        const int k = pick(random);
        if (k < 15) return places[static_cast<size_t>(k) % places.size()];
        if (k < 60) return static_cast<float>(whole(random));
        return static_cast<float>(whole(random)) + static_cast<float>(small(random)) / 8.0f;
    };
    auto value = [&]() { return pick(random) < 10 ? extremes[static_cast<size_t>(pick(random)) % 6] : small(random); };
    // The upper bound is excluded because 2147483648 is one more than the greatest 32-bit integer,
    // while -2147483648 is itself the least. NaN fails the comparisons and so counts as outside.
    auto wholeInRange = [](float v) { return v >= -2147483648.0f && v < 2147483648.0f && v == std::trunc(v); };
    CSprite sprite;
    int applied = 0;
    for (int n = 0; n < 60000; ++n) {
        sprite.m_BBoxLeft = value();
        sprite.m_BBoxTop = value();
        sprite.m_BBoxRight = value();
        sprite.m_BBoxBottom = value();
        sprite.m_XOrigin = value();
        sprite.m_YOrigin = value();
        const float x = coordinate(), y = coordinate();
        // Half the cases unscaled and unturned, the others from the tables.
        const bool plain = n % 2 == 0;
        // The divisors 2, 16 and 128 make the table indices turn like the digits of a counter, so
        // the odd cases run through every combination of the two scales and the angle.
        const float xs = plain ? 1.0f : scales[(n / 2) % 8], ys = plain ? 1.0f : scales[(n / 16) % 8];
        const float angle = plain ? 0.0f : angles[(n / 128) % 7];
        // A filler that shows whether a refused call has left the output alone.
        int32_t shortWay[4] = {7, 7, 7, 7};
        const bool applies = InstanceBox_Whole(&sprite, x, y, xs, ys, angle, shortWay);
        // Holds in one direction only: here the short way must apply. Elsewhere, as with an angle
        // of -0, it may apply or not, provided its box is right when it does.
        if (xs == 1.0f && ys == 1.0f && angle == 0.0f && !std::signbit(angle) && wholeInRange(x) && wholeInRange(y)) {
            ASSERT_TRUE(applies) << "x " << x << " y " << y;
        }
        if (!applies) {
            ASSERT_EQ(std::vector<int32_t>(shortWay, shortWay + 4), (std::vector<int32_t>{7, 7, 7, 7}));
            continue;
        }
        ++applied;
        // At a whole position there is no fraction to treat differently, so one short result has
        // to match both rules.
        for (bool nearest : {true, false}) {
            int32_t longWay[4];
            InstanceBox_Compute(&sprite, x, y, xs, ys, angle, nearest, longWay);
            ASSERT_EQ(std::vector<int32_t>(shortWay, shortWay + 4), std::vector<int32_t>(longWay, longWay + 4))
                << "case " << n << " x " << x << " y " << y << " nearest " << nearest;
        }
    }
    // Keeps the test from passing when the short way is refused nearly everywhere.
    EXPECT_GT(applied, 10000);
}

TEST_F(Instances, ShapeTestsOnTheBoxAndTheMask)
{
    CInstance* i = Make(100, 100);  // box (84,84,115,115); mask solid for x < 100
    Object_Lookup(object);
    struct Case {
        const char* what;
        bool expected;
        bool result;
    };
    Sprite_Data(0)->m_Precise = 1;
    // The results are taken while the table is built, before the instance is marked below. The
    // mask counts only when the call asks for precision: x 110 is in the empty half and hits only
    // without it. The ellipse from 110 to 140 has its centre at 125 and radius 15, and the box
    // corner at 115 is about 14.1 away, so it hits.
    const Case cases[] = {
        {"point at right", true, i->CollisionPoint(115, 100, false)},
        {"point at right + 1", false, i->CollisionPoint(116, 100, false)},
        {"point above", false, i->CollisionPoint(100, 83.5f, false)},
        {"precise point on the solid half", true, i->CollisionPoint(90, 100, true)},
        {"precise point on the empty half", false, i->CollisionPoint(110, 100, true)},
        {"imprecise point on the empty half", true, i->CollisionPoint(110, 100, false)},
        {"rectangle overlapping", true, i->CollisionRectangle(110, 110, 200, 200, false)},
        {"rectangle beyond", false, i->CollisionRectangle(116, 0, 200, 200, false)},
        {"rectangle reversed corners", true, i->CollisionRectangle(200, 200, 115, 115, false)},
        {"precise rectangle on the empty half", false, i->CollisionRectangle(105, 90, 120, 95, true)},
        {"precise rectangle on the solid half", true, i->CollisionRectangle(80, 90, 95, 95, true)},
        {"ellipse around the corner missing it", false, i->CollisionEllipse(116, 116, 140, 140, false)},
        {"ellipse reaching the corner", true, i->CollisionEllipse(110, 110, 140, 140, false)},
        {"flat ellipse is a rectangle", true, i->CollisionEllipse(90, 100, 200, 100, false)},
        {"line across", true, i->CollisionLine(0, 100, 200, 100, false)},
        {"line above", false, i->CollisionLine(0, 50, 200, 60, false)},
        {"precise line on the empty half", false, i->CollisionLine(105, 90, 112, 110, true)},
        {"precise line on the solid half", true, i->CollisionLine(85, 90, 95, 110, true)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // A marked instance meets nothing, even at its own centre.
    i->m_bMarked = true;
    EXPECT_FALSE(i->CollisionPoint(100, 100, false));
    EXPECT_FALSE(i->CollisionRectangle(0, 0, 200, 200, false));
}

TEST_F(Instances, InstanceAgainstInstance)
{
    CInstance* a = Make(100, 100);
    CInstance* b = Make(131, 100);   // box starts at 115: touching column overlaps
    CInstance* c = Make(132, 100);   // box starts at 116: apart
    CInstance* bare = Make(100, 100, -1);
    EXPECT_TRUE(a->CollisionInstance(b));
    EXPECT_FALSE(a->CollisionInstance(c));
    EXPECT_FALSE(a->CollisionInstance(a));
    EXPECT_FALSE(a->CollisionInstance(bare));
    // Precise masks: a's solid half (x < 100) against b's solid half (x < 131)
    // meet; against an instance whose solid half starts beyond a's box, not.
    Sprite_Data(0)->m_Precise = 1;
    // The instances did not change, only their sprite did, so their boxes are marked for
    // recomputing by hand.
    a->m_bBBoxDirty = b->m_bBBoxDirty = true;
    // Its solid columns are 94 to 109 and those of a are 84 to 99, so they share 94 to 99.
    EXPECT_TRUE(a->CollisionInstance(Make(110, 100)));
    // The boxes share only column 115, where the mask of a is empty, so the hit found above by the
    // boxes is gone.
    EXPECT_FALSE(a->CollisionInstance(b));
    b->m_bMarked = true;
    EXPECT_FALSE(a->CollisionInstance(b));
}

TEST_F(Instances, RotatedRectangles)
{
    const float square[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const float diamond[4][2] = {{15, 5}, {20, 0}, {25, 5}, {20, 10}};
    // Its left tip at x 9 reaches one unit into the square, which ends at 10, while the diamond
    // above starts only at 15.
    const float near[4][2] = {{9, 5}, {14, 0}, {19, 5}, {14, 10}};
    const float touching[4][2] = {{10, 0}, {20, 0}, {20, 10}, {10, 10}};
    EXPECT_FALSE(CInstance::OBBOverlap(square, diamond));
    EXPECT_TRUE(CInstance::OBBOverlap(square, near));
    EXPECT_FALSE(CInstance::OBBOverlap(square, touching));  // touching counts as apart
    EXPECT_TRUE(CInstance::OBBSegment(square, -5, 5, 15, 5));
    EXPECT_FALSE(CInstance::OBBSegment(square, -5, 12, 15, 12));
    // The segment at x 14 passes just left of the diamond's tip at 15.
    EXPECT_FALSE(CInstance::OBBSegment(diamond, 14, 0, 14, 10));
    CInstance* i = Make(100, 100);
    i->m_ImageAngle = 45;
    float corners[4][2];
    i->GetRotatedCorners(corners);
    // The turned corner lies at 100 - 22.63 = 77.37 and is returned as a whole number.
    EXPECT_EQ(corners[0][0], 77.0f);  // (-16,-16) turned by 45 degrees
    EXPECT_EQ(corners[0][1], 100.0f);
    // The line test of a rotated box: a segment through the box's empty
    // corner area misses.
    Sprite_Data(0)->m_RotatedBounds = 1;
    // Both ends lie inside the upright box, which runs from 77 to 122, but outside the turned one:
    // its points have distances in x and y from the centre that add up to at most about 22.6, and
    // here the sum is 40 or more.
    EXPECT_FALSE(i->CollisionLine(78, 78, 80, 80, false));
    EXPECT_TRUE(i->CollisionLine(90, 100, 110, 100, false));
}

} // namespace instance_test
