// The ready-made effects in played games: the speed factor from the frame
// rate and the measured rate, the particles each effect makes and where,
// the two systems and the types the first effect makes (and makes again
// after a restart), the order of the random draws, and the effect action.

#include <cmath>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/random.h"
#include "runner/foundation/timing.h"
#include "tests/particles/particle_game.h"

namespace particle_effects_test {

namespace {

using namespace particlegame;

constexpr double kRed = 0x0000FF, kGreen = 0x00FF00;

// Effect kinds.
enum : int32_t {
    kExplosion, kRing, kEllipse, kFirework, kSmoke, kSmokeUp, kStar, kSpark, kFlare, kCloud, kRain, kSnow
};

class ParticleEffects : public ParticleGame {
protected:
    // The game's frame rate (the room's speed without layers, the game
    // speed with them) and the rate the run loop measured.
    static void Rates(int32_t frameRate, int32_t measured)
    {
        if (g_GameHeader.newFormat) FrameClock.speed = frameRate;
        else CurrentRoom->m_speed = frameRate;
        g_FrameTiming.framesPerSecond = measured;
    }
    static CParticleSystem& Above() { return System(g_Particles.effectAbove); }
    static CParticleSystem& Below() { return System(g_Particles.effectBelow); }
    static CParticleType& EffectType(int32_t slot) { return Type(g_Particles.effectTypes[slot]); }
};

// The same in a game without room layers (false) and in one with them.
class ParticleEffectsInBothModes : public ParticleEffects, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Layers, ParticleEffectsInBothModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithRoomLayers" : "WithoutRoomLayers";
                         });

} // namespace

// Without room layers the frame rate is the room's speed, with them the
// game speed.
TEST_P(ParticleEffectsInBothModes, TheSpeedFactorFollowsTheFrameRateUnlessTheGameRunsTooSlowly)
{
    struct Case {
        int32_t frameRate, measured;
        double f;
    };
    const Case cases[] = {
        {30, 30, 1},      {60, 60, 0.5},    {60, 40, 0.75},     {60, 55, 0.5},      {60, 30, 1},
        {60, 0, 1},       {25, 60, 1},      {120, 100, 0.3},    {120, 101, 0.25},
    };
    Build({}, {}, GetParam());
    Play();
    for (const Case& c : cases) {
        Rates(c.frameRate, c.measured);
        EXPECT_DOUBLE_EQ(Effect_Step(), c.f) << c.frameRate << " measured " << c.measured;
    }
}

// Speeds and increments times f, lifetimes over f rounded half to even.
TEST_F(ParticleEffects, ATypeIsWrittenForTheSpeedFactorOfEachCall)
{
    Build({}, {}, true);
    Play();
    Rates(60, 60);
    Call("effect_create_above", {kRing, 10, 10, 0, kGreen});
    const CParticleType& ring = EffectType(6);
    EXPECT_FLOAT_EQ(ring.sizeIncrement, 0.075f);
    EXPECT_EQ(ring.lifeMin, 20);
    EXPECT_EQ(ring.lifeMax, 24);
    CParticleSystem& above = Above();
    ASSERT_EQ(above.count, 1);
    EXPECT_GE(above.particles[0].lifetime, 20);
    EXPECT_LT(above.particles[0].lifetime, 24);
    EXPECT_EQ(above.particles[0].size, 0.0f);
    ParticleSystem_Update(g_Particles.effectAbove);
    EXPECT_FLOAT_EQ(above.particles[0].size, 0.075f) << "grows by 0.075 a step";

    // Back at 30 steps a second the same call writes the type anew.
    Rates(30, 30);
    Call("effect_create_above", {kRing, 10, 10, 0, kGreen});
    EXPECT_FLOAT_EQ(ring.sizeIncrement, 0.15f);
    EXPECT_EQ(ring.lifeMax, 12);

    // 72 steps a second measured 72: f = 30 / 72, so the large star's life
    // of 30 steps is 72.
    Rates(72, 72);
    Call("effect_create_above", {kStar, 0, 0, 2, kRed});
    EXPECT_EQ(EffectType(23).lifeMin, 72);
    // Lifetimes are rounded, not cut: at 32 steps a second the medium
    // explosion's 12 to 17 steps become 12.8 and 18.13.
    Rates(32, 32);
    Call("effect_create_above", {kExplosion, 0, 0, 1, kRed});
    EXPECT_EQ(EffectType(2).lifeMin, 13);  // 12 x 32 / 30 = 12.8
    EXPECT_EQ(EffectType(3).lifeMin, 18);  // 17 x 32 / 30 = 18.13
    EXPECT_FLOAT_EQ(EffectType(2).speedMin, static_cast<float>(4 * 30.0 / 32));
    EXPECT_FLOAT_EQ(EffectType(2).speedIncrement, static_cast<float>(-0.18 * 30.0 / 32));
}

TEST_F(ParticleEffects, EachEffectMakesItsParticlesInItsSystem)
{
    roomSpeed = 30;
    Build();
    Play();
    Rates(30, 30);
    const float width = static_cast<float>(CurrentRoom->m_width);
    struct Case {
        const char* what;
        int32_t kind, size;
        bool below;
        int32_t count;
        int32_t typeSlot;    // of the first particle
        int32_t shape;
        float spread;        // the farthest a particle lies from (200, 100), per axis; -1: rain and snow
    };
    const Case cases[] = {
        {"small explosion", kExplosion, 0, false, 21, 0, 10, 0},
        {"large explosion", kExplosion, 2, true, 21, 4, 10, 0},
        {"medium ring", kRing, 1, false, 1, 7, 6, 0},
        {"large ellipse", kEllipse, 2, true, 1, 11, 6, 0},
        {"small firework", kFirework, 0, false, 75, 13, 8, 0},
        {"firework of size 7: medium", kFirework, 7, false, 150, 13, 8, 0},
        {"large firework", kFirework, 2, true, 250, 13, 8, 0},
        {"small smoke", kSmoke, 0, false, 6, 15, 10, 5},
        {"large smoke", kSmoke, 2, false, 16, 17, 10, 30},
        {"medium smoke rising", kSmokeUp, 1, true, 11, 19, 10, 15},
        {"small star", kStar, 0, false, 1, 21, 4, 0},
        {"medium spark", kSpark, 1, false, 1, 25, 9, 0},
        {"large flare", kFlare, 2, false, 1, 29, 8, 0},
        {"small cloud", kCloud, 0, true, 1, 30, 10, 0},
        {"small rain", kRain, 0, false, 2, 33, 3, -1},
        {"large rain", kRain, 2, true, 9, 33, 3, -1},
        {"medium snow", kSnow, -3, false, 3, 34, 13, -1},
        {"kind 12", 12, 0, false, 0, 0, 0, 0},
        {"kind -1", -1, 0, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call("effect_clear");
        Call(c.below ? "effect_create_below" : "effect_create_above", {double(c.kind), 200, 100, double(c.size), kRed});
        CParticleSystem& made = c.below ? Below() : Above();
        EXPECT_EQ((c.below ? Above() : Below()).count, 0) << "the other system";
        ASSERT_EQ(made.count, c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(made.particles[0].type, g_Particles.effectTypes[c.typeSlot]);
        EXPECT_EQ(EffectType(c.typeSlot).shape, c.shape);
        EXPECT_EQ(EffectType(c.typeSlot).sprite, -1);
        for (int32_t i = 0; i < made.count; ++i) {
            const CParticle& p = made.particles[i];
            if (c.kind == kExplosion && i == 20) {
                EXPECT_EQ(p.colour, 0u) << "the explosion's last particle is black";
                EXPECT_EQ(p.type, g_Particles.effectTypes[c.typeSlot + 1]);
            } else {
                EXPECT_EQ(p.colour, 0x0000FFu) << i;
            }
            if (c.spread >= 0) {
                EXPECT_LE(std::fabs(p.x - 200.0f), c.spread) << i;
                EXPECT_LE(std::fabs(p.y - 100.0f), c.spread) << i;
                EXPECT_EQ(p.x, std::trunc(p.x)) << "whole offsets";
            } else {
                // From above the room's top, anywhere across it, whatever
                // the point given.
                EXPECT_GE(p.x, 0.0f);
                EXPECT_LT(p.x, 1.2f * width);
                EXPECT_GE(p.y, -30.0f);
                if (c.kind == kRain) EXPECT_LT(p.y, -10.0f);
                else EXPECT_EQ(p.y, -30.0f);
            }
        }
    }
    // What some types carry besides their shape.
    EXPECT_EQ(EffectType(11).yScale, 0.5f) << "the ellipse is flat";
    EXPECT_EQ(EffectType(7).yScale, 1.0f);
    EXPECT_EQ(EffectType(19).directionMin, 90.0f) << "smoke rises";
    EXPECT_EQ(EffectType(19).speedMin, 5.0f);
    EXPECT_EQ(EffectType(17).speedMax, 0.0f) << "plain smoke does not move";
    EXPECT_EQ(EffectType(13).gravityAmount, 0.17f) << "written last by the large firework";
    EXPECT_EQ(EffectType(33).lifeMin, 96) << "rain falls for a fifth of the room's height over f";
    EXPECT_TRUE(EffectType(33).orientationRelative);
    EXPECT_EQ(EffectType(34).lifeMin, 240);
    EXPECT_EQ(EffectType(34).directionWiggle, 20.0f);
    EXPECT_EQ(EffectType(30).alpha2, 0.3f);
}

TEST_P(ParticleEffectsInBothModes, TheFirstEffectMakesTheSystemsAndTypesAndARestartMakesThemAgain)
{
    const bool layers = GetParam();
    Build({}, {}, layers);
    Play();
    console.Clear();
    Call("effect_clear");
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(g_Particles.systemCount, 0) << "nothing made before the first effect";
    EXPECT_EQ(g_Particles.typeCount, 0);

    const double own = Call("part_type_create");
    Call("effect_create_above", {12, 0, 0, 0, kRed});
    EXPECT_EQ(g_Particles.effectBelow, 0);
    EXPECT_EQ(g_Particles.effectAbove, 1);
    EXPECT_EQ(Below().depth, layers ? 50.0f : 100000.0f);
    EXPECT_EQ(Above().depth, layers ? -15000.0f : -100000.0f);
    EXPECT_TRUE(Below().automaticDraw && Below().automaticUpdate && Above().automaticDraw);
    if (layers) {
        ASSERT_NE(LayerHolding(Below().elementId), nullptr);
        EXPECT_EQ(LayerHolding(Below().elementId)->m_depth, 50);
        EXPECT_FALSE(Above().destroyAtRoomEnd);
    }
    // The types follow the game's own, in order, as ordinary types.
    ASSERT_EQ(g_Particles.typeCount, 36);
    for (int32_t i = 0; i < kEffectTypeCount; ++i) {
        EXPECT_EQ(g_Particles.effectTypes[i], own + 1 + i);
        EXPECT_EQ(Call("part_type_exists", {own + 1 + i}), 1);
    }
    EXPECT_EQ(Above().count + Below().count, 0) << "kind 12 makes no particle";

    // A type the game destroyed: the effect says so and makes nothing.
    Call("part_type_destroy", {double(g_Particles.effectTypes[21])});
    console.Clear();
    Call("effect_create_below", {kStar, 0, 0, 0, kRed});
    EXPECT_EQ(console.Text(), "part_particles_create :: particle type does not exist!\n");
    Call("effect_create_below", {kSpark, 0, 0, 0, kRed});
    EXPECT_EQ(Below().count, 1);
    EXPECT_EQ(g_Particles.typeCount, 36) << "made once";

    // A restart empties the tables; the next effect makes them again,
    // and the stored index of the system below names the system the
    // game made first after the restart: the effects use it.
    Call("game_restart");
    Run_Frame();
    EXPECT_EQ(g_Particles.systemCount, 0);
    EXPECT_FALSE(g_Particles.effectTypesMade);
    const double mine = Call("part_system_create");
    ASSERT_EQ(mine, g_Particles.effectBelow);
    Call("effect_create_below", {kFlare, 5, 6, 0, kGreen});
    EXPECT_EQ(Call("part_particles_count", {mine}), 1);
    EXPECT_EQ(System(static_cast<int32_t>(mine)).depth, 0.0f) << "the game's system keeps its depth";
    EXPECT_EQ(g_Particles.effectAbove, 1);
    EXPECT_EQ(Above().depth, layers ? -15000.0f : -100000.0f);
    EXPECT_EQ(g_Particles.typeCount, kEffectTypeCount);
    Call("effect_clear");
    EXPECT_EQ(Call("part_particles_count", {mine}), 0);
}

// The order of the draws: smoke draws each particle's y offset, then its x
// offset, then its birth; rain draws two numbers, the first for y; snow
// draws the first and does not use it.
TEST_F(ParticleEffects, EffectsDrawTheirPositionsFromTheRunnersGeneratorInOrder)
{
    Build();
    Play();
    const float width = static_cast<float>(CurrentRoom->m_width);
    struct Case {
        int32_t kind;
        float x, y;  // of the first particle, from the draws after the seed
    };
    Call("random_set_seed", {1234});
    const uint32_t dy = Random_Int(10), dx = Random_Int(10);
    Call("random_set_seed", {1234});
    const double u1 = Random_Next() / 4294967296.0, u2 = Random_Next() / 4294967296.0;
    const Case cases[] = {
        {kSmoke, 50.0f - 5 + dx, 60.0f - 5 + dy},
        {kRain, static_cast<float>(u2 * 1.2 * width), static_cast<float>(u1 * 20 - 30)},
        {kSnow, static_cast<float>(u2 * 1.2 * width), -30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<CParticle> runs[2];
        for (auto& run : runs) {
            Call("effect_clear");
            Call("random_set_seed", {1234});
            Call("effect_create_above", {double(c.kind), 50, 60, 0, kRed});
            run.assign(Above().particles, Above().particles + Above().count);
        }
        ASSERT_FALSE(runs[0].empty());
        EXPECT_EQ(runs[0][0].x, c.x);
        EXPECT_EQ(runs[0][0].y, c.y);
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_EQ(runs[0][i].x, runs[1][i].x);
            EXPECT_EQ(runs[0][i].lifetime, runs[1][i].lifetime);
            EXPECT_EQ(runs[0][i].wiggleSeed, runs[1][i].wiggleSeed) << "the same seed, the same particles";
        }
    }
}

// The action's point is relative to the caller when the relative flag is
// set; its last argument chooses the system below.
TEST_F(ParticleEffects, TheEffectActionMakesEffectsRelativeToTheCaller)
{
    Build();
    Play();
    Call("action_move_to", {40, 30});
    Call("action_set_relative", {1});
    Call("action_effect", {kRing, 10, 20, 0, kRed, 1});
    Call("action_set_relative", {0});
    Call("action_effect", {kStar, 10, 20, 0, kGreen, 0});
    ASSERT_EQ(Below().count, 1);
    EXPECT_EQ(Below().particles[0].x, 50.0f);
    EXPECT_EQ(Below().particles[0].y, 50.0f);
    EXPECT_EQ(Below().particles[0].type, g_Particles.effectTypes[6]);
    ASSERT_EQ(Above().count, 1);
    EXPECT_EQ(Above().particles[0].x, 10.0f);
    EXPECT_EQ(Above().particles[0].colour, 0x00FF00u);
}

} // namespace particle_effects_test
