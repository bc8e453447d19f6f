// The twelve ready-made effects: two particle systems made on demand, one
// drawn below everything and one above, and a pool of ordinary particle
// types that each effect writes again on every call (so that a change of
// the game's speed takes effect at once) before it fills them with
// particles. The values are tuned for 30 steps per second; at a higher
// frame rate speeds shrink and lifetimes grow by the speed factor.

#include <cmath>
#include <cstdint>

#include "runner/core/game_header.h"
#include "runner/core/run_state.h"
#include "runner/foundation/random.h"
#include "runner/foundation/saturate.h"
#include "runner/particles/particles.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/room.h"

namespace {

// Where each effect's types lie in the pool, in the order they are made.
constexpr int32_t kExplosionTypes = 0;  // small A, small B, medium A, medium B, large A, large B
constexpr int32_t kRingTypes = 6;       // small, medium, large
constexpr int32_t kEllipseTypes = 9;
constexpr int32_t kFireworkTypes = 12;  // only the second is used
constexpr int32_t kSmokeTypes = 15;
constexpr int32_t kSmokeUpTypes = 18;
constexpr int32_t kStarTypes = 21;
constexpr int32_t kSparkTypes = 24;
constexpr int32_t kFlareTypes = 27;
constexpr int32_t kCloudTypes = 30;
constexpr int32_t kRainType = 33;
constexpr int32_t kSnowType = 34;
static_assert(kSnowType + 1 == kEffectTypeCount);

// The sizes index the tables below.
enum Size : int32_t { kSmall = 0, kMedium = 1, kLarge = 2 };

// The systems' depths, without and with room layers.
constexpr float kBelowDepth = 100000.0f, kAboveDepth = -100000.0f;
constexpr float kBelowLayerDepth = 50.0f, kAboveLayerDepth = -15000.0f;

// The built-in shapes the effects draw with.
constexpr int32_t kLine = 3, kStar = 4, kRing = 6, kFlare = 8, kSpark = 9, kExplosion = 10, kSnow = 13;

// 0 is small, 2 large, anything else medium.
Size SizeOf(int32_t size) { return size == 0 ? kSmall : size == 2 ? kLarge : kMedium; }

// A lifetime in steps: to the nearest integer, halves to the even one;
// what no int32 holds saturates.
int32_t Steps(double v)
{
    const double r = std::nearbyint(v);
    if (std::isnan(r)) return 0;
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(r);
}

// The settings an effect writes into one of its types, each group the way
// the type builtins write it. Every type of an effect is drawn with a
// built-in shape.
class TypeWriter {
public:
    explicit TypeWriter(int32_t type) : m_t(ParticleType_Data(type)) {}
    // A type the game destroyed is not written; making its particles then
    // says that it does not exist.
    TypeWriter& Shape(int32_t shape)
    {
        if (m_t != nullptr) {
            m_t->shape = shape;
            m_t->sprite = -1;
        }
        return *this;
    }
    TypeWriter& Size(double min, double max, double increment, double wiggle = 0)
    {
        if (m_t != nullptr)
            Four(m_t->sizeMin, m_t->sizeMax, m_t->sizeIncrement, m_t->sizeWiggle, min, max, increment, wiggle);
        return *this;
    }
    TypeWriter& Scale(double x, double y)
    {
        if (m_t != nullptr) {
            m_t->xScale = F(x);
            m_t->yScale = F(y);
        }
        return *this;
    }
    TypeWriter& Life(double min, double max)
    {
        if (m_t != nullptr) {
            m_t->lifeMin = Steps(min);
            m_t->lifeMax = Steps(max);
        }
        return *this;
    }
    TypeWriter& Speed(double min, double max, double increment = 0, double wiggle = 0)
    {
        if (m_t != nullptr)
            Four(m_t->speedMin, m_t->speedMax, m_t->speedIncrement, m_t->speedWiggle, min, max, increment, wiggle);
        return *this;
    }
    TypeWriter& Direction(double min, double max, double increment = 0, double wiggle = 0)
    {
        if (m_t != nullptr)
            Four(m_t->directionMin, m_t->directionMax, m_t->directionIncrement, m_t->directionWiggle, min, max,
                 increment, wiggle);
        return *this;
    }
    // No increment and no wiggle.
    TypeWriter& Orientation(double min, double max, bool relative = false)
    {
        if (m_t != nullptr) {
            Four(m_t->orientationMin, m_t->orientationMax, m_t->orientationIncrement, m_t->orientationWiggle, min, max,
                 0, 0);
            m_t->orientationRelative = relative;
        }
        return *this;
    }
    TypeWriter& Gravity(double amount, double direction)
    {
        if (m_t != nullptr) {
            m_t->gravityAmount = F(amount);
            m_t->gravityDirection = F(direction);
        }
        return *this;
    }
    TypeWriter& Alpha(double a1, double a2, double a3)
    {
        if (m_t != nullptr) {
            m_t->alpha1 = F(a1);
            m_t->alpha2 = F(a2);
            m_t->alpha3 = F(a3);
        }
        return *this;
    }

private:
    static float F(double v) { return static_cast<float>(v); }
    // A group of min, max, increment and wiggle.
    static void Four(float& min, float& max, float& increment, float& wiggle, double vMin, double vMax,
                     double vIncrement, double vWiggle)
    {
        min = F(vMin);
        max = F(vMax);
        increment = F(vIncrement);
        wiggle = F(vWiggle);
    }
    CParticleType* m_t;
};

int32_t EffectType(int32_t slot) { return g_Particles.effectTypes[slot]; }
TypeWriter Write(int32_t slot) { return TypeWriter(EffectType(slot)); }

// One particle of the type at (x, y) whose colour word is the given one.
void One(int32_t system, float x, float y, int32_t slot, uint32_t colour)
{
    ParticleSystem_CreateParticlesColour(system, x, y, EffectType(slot), colour, 1);
}

// A fresh double in [0, 1).
double U() { return Random_Next() * (1.0 / 4294967296.0); }

void Explosion(int32_t system, float x, float y, Size size, uint32_t colour, double f)
{
    struct Row {
        double sizeA, incrementA, speed, speedIncrement, lifeMinA, lifeMaxA, sizeB, incrementB, lifeB;
    };
    static constexpr Row kRows[] = {
        {0.1, 0.05, 2, -0.1, 10, 15, 0.1, 0.1, 15},
        {0.3, 0.1, 4, -0.18, 12, 17, 0.3, 0.2, 17},
        {0.4, 0.2, 7, -0.2, 15, 20, 0.4, 0.4, 20},
    };
    const Row& r = kRows[size];
    const int32_t a = kExplosionTypes + 2 * size, b = a + 1;
    Write(a).Shape(kExplosion)
        .Size(r.sizeA, r.sizeA, r.incrementA * f)
        .Orientation(0, 360)
        .Direction(0, 360)
        .Speed(r.speed * f, r.speed * f, r.speedIncrement * f)
        .Alpha(0.6, 0.3, 0)
        .Life(r.lifeMinA / f, r.lifeMaxA / f);
    ParticleSystem_CreateParticlesColour(system, x, y, EffectType(a), colour, 20);
    Write(b).Shape(kExplosion)
        .Size(r.sizeB, r.sizeB, r.incrementB * f)
        .Orientation(0, 360)
        .Alpha(0.8, 0.4, 0)
        .Life(r.lifeB / f, r.lifeB / f);
    One(system, x, y, b, 0);
}

// The ring, and the ellipse: a ring squeezed to half its height.
void Ring(int32_t system, float x, float y, Size size, uint32_t colour, double f, bool ellipse)
{
    static constexpr double kRingIncrement[] = {0.15, 0.25, 0.4}, kEllipseIncrement[] = {0.2, 0.35, 0.6};
    static constexpr double kLifeMin[] = {10, 13, 18}, kLifeMax[] = {12, 15, 20};
    const int32_t slot = (ellipse ? kEllipseTypes : kRingTypes) + size;
    TypeWriter t = Write(slot);
    t.Shape(kRing)
        .Alpha(1, 0.5, 0)
        .Size(0, 0, (ellipse ? kEllipseIncrement : kRingIncrement)[size] * f)
        .Life(kLifeMin[size] / f, kLifeMax[size] / f);
    if (ellipse) t.Scale(1, 0.5);
    One(system, x, y, slot, colour);
}

void Firework(int32_t system, float x, float y, Size size, uint32_t colour, double f)
{
    static constexpr double kSpeedMax[] = {3, 6, 8}, kGravity[] = {0.1, 0.15, 0.17};
    static constexpr double kLifeMin[] = {15, 20, 30}, kLifeMax[] = {25, 30, 40};
    static constexpr int32_t kCount[] = {75, 150, 250};
    const int32_t slot = kFireworkTypes + 1;
    Write(slot).Shape(kFlare)
        .Size(0.1, 0.2, 0)
        .Speed(0.5 * f, kSpeedMax[size] * f)
        .Direction(0, 360)
        .Alpha(1, 0.7, 0.4)
        .Gravity(kGravity[size] * f, 270)
        .Life(kLifeMin[size] / f, kLifeMax[size] / f);
    ParticleSystem_CreateParticlesColour(system, x, y, EffectType(slot), colour, kCount[size]);
}

// Smoke, and smoke that rises: particles scattered over a square of half
// side k about the point.
void Smoke(int32_t system, float x, float y, Size size, uint32_t colour, double f, bool up)
{
    static constexpr double kSizeMin[] = {0.2, 0.4, 0.4}, kSizeMax[] = {0.4, 0.7, 1};
    static constexpr double kSpeedMin[] = {3, 5, 6}, kSpeedMax[] = {4, 6, 7}, kLife[] = {25, 30, 50};
    static constexpr int32_t kCount[] = {6, 11, 16}, kSpread[] = {5, 15, 30};
    const int32_t slot = (up ? kSmokeUpTypes : kSmokeTypes) + size;
    TypeWriter t = Write(slot);
    t.Shape(kExplosion)
        .Size(kSizeMin[size], kSizeMax[size], -0.01 * f)
        .Alpha(0.4, 0.2, 0)
        .Life(kLife[size] / f, kLife[size] / f);
    if (up) t.Speed(kSpeedMin[size] * f, kSpeedMax[size] * f).Direction(90, 90);
    const int32_t k = kSpread[size];
    for (int32_t i = 0; i < kCount[size]; ++i) {
        const uint32_t dy = Random_Int(2 * k);
        const uint32_t dx = Random_Int(2 * k);
        const float px = x - static_cast<float>(k) + static_cast<float>(dx);
        const float py = y - static_cast<float>(k) + static_cast<float>(dy);
        One(system, px, py, slot, colour);
    }
}

// The star, the spark and the flare differ only in their shape.
void Glint(int32_t system, float x, float y, Size size, uint32_t colour, double f, int32_t types, int32_t shape)
{
    static constexpr double kSize[] = {0.4, 0.75, 1.2}, kIncrement[] = {-0.02, -0.03, -0.04}, kLife[] = {20, 25, 30};
    const int32_t slot = types + size;
    Write(slot).Shape(shape)
        .Orientation(0, 360)
        .Size(kSize[size], kSize[size], kIncrement[size] * f)
        .Life(kLife[size] / f, kLife[size] / f);
    One(system, x, y, slot, colour);
}

void Cloud(int32_t system, float x, float y, Size size, uint32_t colour, double f)
{
    static constexpr double kSize[] = {2, 4, 8};
    const int32_t slot = kCloudTypes + size;
    Write(slot).Shape(kExplosion)
        .Size(kSize[size], kSize[size], 0)
        .Scale(1, 0.5)
        .Alpha(0, 0.3, 0)
        .Life(100 / f, 100 / f);
    One(system, x, y, slot, colour);
}

// The running room's size (0 without a room).
double RoomWidth() { return CurrentRoom != nullptr ? CurrentRoom->m_width : 0; }
double RoomHeight() { return CurrentRoom != nullptr ? CurrentRoom->m_height : 0; }

// Rain and snow fall over the whole room, from above its top edge.
void Rain(int32_t system, Size size, uint32_t colour, double f)
{
    static constexpr int32_t kCount[] = {2, 5, 9};
    const double life = RoomHeight() * 0.2 / f;
    Write(kRainType)
        .Shape(kLine)
        .Size(0.2, 0.3, 0)
        .Orientation(0, 0, true)
        .Speed(7 * f, 7 * f)
        .Direction(260, 260)
        .Alpha(0.4, 0.4, 0.4)
        .Life(life, life);
    for (int32_t i = 0; i < kCount[size]; ++i) {
        const double u1 = U();
        const double u2 = U();
        const float x = static_cast<float>(u2 * 1.2 * RoomWidth()), y = static_cast<float>(u1 * 20.0 - 30.0);
        One(system, x, y, kRainType, colour);
    }
}

void Snow(int32_t system, Size size, uint32_t colour, double f)
{
    static constexpr int32_t kCount[] = {1, 3, 7};
    const double life = RoomHeight() * 0.5 / f;
    Write(kSnowType)
        .Shape(kSnow)
        .Size(0.1, 0.25, 0)
        .Orientation(0, 360)
        .Speed(2.5 * f, 3 * f)
        .Direction(240, 300, 0, 20)
        .Alpha(0.6, 0.6, 0.6)
        .Life(life, life);
    for (int32_t i = 0; i < kCount[size]; ++i) {
        U();  // the height is fixed, but its number is drawn all the same
        const double u2 = U();
        One(system, static_cast<float>(u2 * 1.2 * RoomWidth()), -30.0f, kSnowType, colour);
    }
}

// A system of its own at the depth, unless the index names one already.
void MakeSystem(int32_t& index, float depth)
{
    if (ParticleSystem_Exists(index)) return;
    index = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(index, depth);
}

} // namespace

double Effect_Step()
{
    const int32_t r = SaturateToInt32(Room_FrameRate());
    const int32_t m = g_FrameTiming.framesPerSecond;
    if (r <= 30 || m <= 30) return 1.0;
    return static_cast<double>(r) / m < 1.2 ? 30.0 / r : 30.0 / m;
}

void Effect_Init()
{
    ParticleState& p = g_Particles;
    const bool layers = g_GameHeader.newFormat;
    MakeSystem(p.effectBelow, layers ? kBelowLayerDepth : kBelowDepth);
    MakeSystem(p.effectAbove, layers ? kAboveLayerDepth : kAboveDepth);
    if (p.effectTypesMade) return;
    for (int32_t& type : p.effectTypes) type = ParticleType_Create();
    p.effectTypesMade = true;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    Effect_Init();
    const int32_t system = below ? g_Particles.effectBelow : g_Particles.effectAbove;
    const Size s = SizeOf(size);
    const uint32_t c = static_cast<uint32_t>(colour);
    const double f = Effect_Step();
    switch (kind) {
    case 0: Explosion(system, x, y, s, c, f); break;
    case 1: Ring(system, x, y, s, c, f, false); break;
    case 2: Ring(system, x, y, s, c, f, true); break;
    case 3: Firework(system, x, y, s, c, f); break;
    case 4: Smoke(system, x, y, s, c, f, false); break;
    case 5: Smoke(system, x, y, s, c, f, true); break;
    case 6: Glint(system, x, y, s, c, f, kStarTypes, kStar); break;
    case 7: Glint(system, x, y, s, c, f, kSparkTypes, kSpark); break;
    case 8: Glint(system, x, y, s, c, f, kFlareTypes, kFlare); break;
    case 9: Cloud(system, x, y, s, c, f); break;
    case 10: Rain(system, s, c, f); break;
    case 11: Snow(system, s, c, f); break;
    default: break;
    }
}

void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_Particles.effectBelow);
    ParticleSystem_ClearParticles(g_Particles.effectAbove);
}
