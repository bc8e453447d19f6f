// Particles born and stepped in a played game: a seeded burst against the
// draws in their order, gravity, lifetimes, spawning at death and every
// step, colour and alpha over the life, the end of spawn chains, the limit
// of a system, and emitters' regions, distributions, streams and messages.

#include <climits>
#include <cmath>
#include <string>

#include "runner/foundation/colours.h"
#include "runner/foundation/random.h"
#include "tests/particles/particle_game.h"

namespace particle_step_test {

namespace {

using namespace particlegame;

class ParticleStep : public ParticleGame {
protected:
    // A legacy game with the action particle system at depth 0, an emitter
    // in slot 0 over the region and the slot-0 type made.
    void PlayWithEmitter(double x1, double x2, double y1, double y2, int shape = 0)
    {
        Build();
        Play();
        Call("action_partsyst_create", {0});
        Call("action_parttype_create", {0, 1, -1, 1, 1, 0});
        Call("action_partemit_create", {0, double(shape), x1, x2, y1, y2});
        system = Action_ParticleSystem;
    }
    CParticleSystem& S() { return System(system); }
    int32_t system = -1;
};

// U() of the step: the generator's next output over 2^32.
double U() { return Random_Next() * (1.0 / 4294967296.0); }
double Between(double a, double b) { return b - a <= 0 ? a : a + Random_Real(1) * (b - a); }
double Gaussian()
{
    double f;
    do {
        f = (U() - 0.5) * 6;
    } while (!(std::exp(-f * f / 2) > U()));
    return (f + 3) / 6;
}

TEST_F(ParticleStep, ASeededBurstDrawsInTheOrderOfBirth)
{
    PlayWithEmitter(0, 100, 0, 50);
    Call("action_parttype_create", {0, 1, -1, 0.5, 1.5, 0});
    Call("action_parttype_speed", {0, 1, 3, 10, 80, 0});
    Call("action_parttype_life", {0, 20, 40});
    CParticleType& t = Type(Action_ParticleTypes[0]);
    t.orientationMin = 0;
    t.orientationMax = 90;
    t.randomImage = true;
    ParticleEmitter_Region(system, Action_ParticleEmitters[0], 0, 100, 0, 50, kEmitterEllipse,
                           kDistributionGaussian);
    Call("random_set_seed", {1234});
    Call("action_partemit_burst", {0, 0, 20});
    ASSERT_EQ(S().count, 20);

    Call("random_set_seed", {1234});
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        double fx, fy;
        do {
            fx = Gaussian();
            fy = Gaussian();
        } while ((fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5) > 0.25);
        const CParticle& p = S().particles[i];
        EXPECT_FLOAT_EQ(p.x, float(100 * fx));
        EXPECT_FLOAT_EQ(p.y, float(50 * fy));
        EXPECT_FLOAT_EQ(p.speed, float(Between(1, 3)));
        EXPECT_FLOAT_EQ(p.direction, float(Between(10, 80)));
        EXPECT_FLOAT_EQ(p.angle, float(Between(0, 90)));
        EXPECT_EQ(p.lifetime, int(Between(20, 40)));
        EXPECT_FLOAT_EQ(p.size, float(Between(0.5, 1.5)));
        EXPECT_EQ(p.imageSeed, int(Random_Int(10000)));
        EXPECT_EQ(p.wiggleSeed, int(Random_Int(100000)));
        EXPECT_EQ(p.age, 0);
        EXPECT_EQ(p.alpha, 1.0f);
    }
}

TEST_F(ParticleStep, GravityPullsARestingParticleDown)
{
    PlayWithEmitter(10, 10, 20, 20);
    Call("action_parttype_gravity", {0, 0.5, 270});
    Call("action_partemit_burst", {0, 0, 1});
    Run_Frame();
    ASSERT_EQ(S().count, 1);
    const CParticle& p = S().particles[0];
    EXPECT_NEAR(p.direction, 270.0f, 1e-4);
    EXPECT_FLOAT_EQ(p.speed, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 20.5f);
    EXPECT_NEAR(p.x, 10.0f, 1e-5);
    EXPECT_EQ(p.yPrevious, 20.0f);
}

TEST_F(ParticleStep, AVectorGivesItsDirectionAndSpeed)
{
    struct Case {
        double vx, vy;
        float direction, speed;
    };
    const Case cases[] = {
        {1, 0, 0, 1}, {0, -2, 90, 2}, {-3, 0, 180, 3}, {0, 4, 270, 4}, {1, -1, 45, std::sqrt(2.0f)},
        {1, 1, 315, std::sqrt(2.0f)},
        // A zero vector keeps the direction it had.
        {0, 0, 123, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vx) + ", " + std::to_string(c.vy));
        float direction = 123, speed = -1;
        Particle_VectorToDirection(c.vx, c.vy, &direction, &speed);
        EXPECT_NEAR(direction, c.direction, 1e-4);
        EXPECT_FLOAT_EQ(speed, c.speed);
    }
}

TEST_F(ParticleStep, ALifeOfOneStepEndsAtTheFirstStep)
{
    PlayWithEmitter(0, 0, 0, 0);
    Call("action_parttype_life", {0, 1, 1});
    Call("action_partemit_burst", {0, 0, 3});
    ASSERT_EQ(S().count, 3);
    EXPECT_EQ(S().particles[0].lifetime, 1);
    // The frame's update comes before its drawing: gone before any drawing.
    ParticleSystem_UpdateAll();
    EXPECT_EQ(S().count, 0);
}

TEST_F(ParticleStep, DeathSpawnsTheDeathTypeWhereParticlesDie)
{
    PlayWithEmitter(30, 30, 40, 40);
    Call("action_parttype_life", {0, 1, 1});
    Call("action_parttype_create", {1, 2, -1, 1, 1, 0});
    struct Case {
        int number;
        int deaths;
        int atLeast, atMost;
    };
    // -1: one at every death; -4: one at about a quarter (4000 deaths, five
    // standard deviations either way).
    const Case cases[] = {{2, 5, 10, 10}, {-1, 5, 5, 5}, {-4, 4000, 865, 1135}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Call("action_partsyst_clear");
        Call("action_parttype_secondary", {0, 0, 0, 1, double(c.number)});
        Call("action_partemit_burst", {0, 0, double(c.deaths)});
        ParticleSystem_UpdateAll();
        EXPECT_GE(S().count, c.atLeast);
        EXPECT_LE(S().count, c.atMost);
        for (int i = 0; i < S().count; ++i) {
            EXPECT_EQ(S().particles[i].type, Action_ParticleTypes[1]);
            EXPECT_EQ(S().particles[i].age, 1) << "born in the step and stepped by it";
            EXPECT_EQ(S().particles[i].xPrevious, 30.0f) << "where the particle died";
        }
    }
}

TEST_F(ParticleStep, AParticleCannotSpawnItsOwnType)
{
    PlayWithEmitter(0, 0, 0, 0);
    Call("action_parttype_create", {1, 2, -1, 1, 1, 0});
    // Slot 0 spawns slot 0 every step; slot 1 spawns slot 0.
    Call("action_parttype_secondary", {0, 0, 1, -1, 0});
    Call("action_parttype_secondary", {1, 0, 2, -1, 0});
    Call("action_partemit_burst", {0, 0, 1});
    Call("action_partemit_burst", {0, 1, 1});
    ParticleSystem_UpdateAll();
    ParticleSystem_UpdateAll();
    // For every such particle every step: the first step has the first one
    // and the two the other type makes; the second those three and two more.
    EXPECT_EQ(Said("Error: a particle cannot spawn another of the same type"), 3u + 5);
    int own = 0;
    for (int i = 0; i < S().count; ++i) own += S().particles[i].type == Action_ParticleTypes[0];
    EXPECT_EQ(own, 1 + 2 + 2) << "only the other type made any";
}

TEST_F(ParticleStep, ColourAndAlphaFollowTheLife)
{
    PlayWithEmitter(0, 0, 0, 0);
    constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;
    // Two colours over a life of 20 steps; alphas 1, 0.6, 0.2.
    Call("action_parttype_color", {0, 1, double(kRed), double(kBlue), 1, 0.2});
    Call("action_parttype_life", {0, 20, 20});
    CParticleType& t = Type(Action_ParticleTypes[0]);
    Call("action_partemit_burst", {0, 0, 1});
    struct Check {
        int mode, age;
        uint32_t colour;
        float alpha;
    };
    const Check checks[] = {
        {1, 5, MergeColour(kRed, kBlue, 0.25f), 0.8f},  {1, 10, MergeColour(kRed, kBlue, 0.5f), 0.6f},
        {1, 15, MergeColour(kRed, kBlue, 0.75f), 0.4f}, {2, 16, MergeColour(kBlue, kGreen, 0.6f), 0.36f},
        {0, 18, MergeColour(kBlue, kGreen, 0.6f), 0.28f},
    };
    int age = 0;
    for (const Check& c : checks) {
        SCOPED_TRACE(c.age);
        // Three colours run red, blue, green; one colour keeps the last.
        t.colourMode = c.mode;
        t.colours[2] = kGreen;
        for (; age < c.age; ++age) ParticleSystem_UpdateAll();
        ASSERT_EQ(S().count, 1);
        EXPECT_EQ(S().particles[0].colour, c.colour);
        EXPECT_FLOAT_EQ(S().particles[0].alpha, c.alpha);
    }
}

TEST_F(ParticleStep, RangesOfColourDrawEachParticlesColourAtBirth)
{
    PlayWithEmitter(0, 0, 0, 0);
    const int32_t type = Action_ParticleTypes[0];
    ParticleType_SetColourRGB(type, 10, 20, 100, 100, 250, 251);
    Call("random_set_seed", {7});
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleType_SetColourHSV(type, 0, 0, 0, 0, 255, 255);  // white whatever the hue
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    Call("random_set_seed", {7});
    const uint32_t red = uint32_t(Between(10, 20));
    EXPECT_EQ(S().particles[0].colour, red | 100u << 8 | 250u << 16);
    EXPECT_EQ(S().particles[1].colour, 0xFFFFFFu);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(S().particles[0].colour, red | 100u << 8 | 250u << 16) << "kept through the life";
}

TEST_F(ParticleStep, AChainOfParticlesThatDieAtBirthEndsWithinTheStep)
{
    PlayWithEmitter(0, 0, 0, 0);
    // Slot 0 lives one step and leaves another of its kind at death: each
    // new one dies in the same step and would leave another, without end.
    Call("action_parttype_life", {0, 1, 1});
    Call("action_parttype_secondary", {0, -1, 0, 0, 1});
    // Slot 1 does the same through slot 2, which lives on: a chain of two.
    Call("action_parttype_create", {1, 1, -1, 1, 1, 0});
    Call("action_parttype_life", {1, 1, 1});
    Call("action_parttype_create", {2, 1, -1, 1, 1, 0});
    Call("action_parttype_secondary", {1, -1, 0, 2, 3});
    Call("action_partemit_burst", {0, 0, 1});
    Call("action_partemit_burst", {0, 1, 1});
    ParticleSystem_UpdateAll();
    ASSERT_EQ(S().count, 3) << "the endless chain stopped and died out; the short one ran whole";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S().particles[i].type, Action_ParticleTypes[2]);
}

TEST_F(ParticleStep, ASystemHoldsAtMostItsLimit)
{
    PlayWithEmitter(0, 0, 0, 0);
    const int32_t type = Action_ParticleTypes[0];
    ParticleSystem_CreateParticles(system, 1, 2, type, INT_MAX);
    EXPECT_EQ(S().count, kMaxParticlesPerSystem);
    EXPECT_LE(S().capacity, kMaxParticlesPerSystem);
    // A full system makes no more, and a burst does not try.
    Call("action_partemit_burst", {0, 0, double(INT_MAX)});
    EXPECT_EQ(S().count, kMaxParticlesPerSystem);
}

TEST_F(ParticleStep, EmittersPlaceParticlesInsideTheirShape)
{
    struct Case {
        const char* what;
        int shape;
        bool (*inside)(float fx, float fy);  // fractions of the region
    };
    const Case cases[] = {
        {"rectangle", kEmitterRectangle, [](float fx, float fy) { return fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1; }},
        {"ellipse", kEmitterEllipse,
         [](float fx, float fy) { return (fx - .5f) * (fx - .5f) + (fy - .5f) * (fy - .5f) <= 0.25f + 1e-5f; }},
        {"diamond", kEmitterDiamond, [](float fx, float fy) { return std::fabs(fx - .5f) + std::fabs(fy - .5f) <= 0.5f + 1e-5f; }},
        {"line: the diagonal from the minima to the maxima", kEmitterLine,
         [](float fx, float fy) { return std::fabs(fx - fy) < 1e-5f; }},
    };
    PlayWithEmitter(100, 300, 50, 90);
    for (const Case& c : cases) {
        for (int distribution : {kDistributionLinear, kDistributionGaussian, kDistributionInverseGaussian}) {
            SCOPED_TRACE(std::string(c.what) + ", distribution " + std::to_string(distribution));
            Call("action_partsyst_clear");
            ParticleEmitter_Region(system, 0, 100, 300, 50, 90, c.shape, distribution);
            Call("action_partemit_burst", {0, 0, 2000});
            ASSERT_EQ(S().count, 2000);
            int outside = 0;
            for (int i = 0; i < S().count; ++i)
                outside += !c.inside((S().particles[i].x - 100) / 200, (S().particles[i].y - 50) / 40);
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST_F(ParticleStep, TheInverseGaussianCrowdsBothEnds)
{
    // Along the line the distribution shows whole: the tenths at either end
    // against the middle fifth.
    struct Case {
        int distribution;
        bool crowded;
    };
    PlayWithEmitter(0, 100, 0, 100, kEmitterLine);
    for (const Case c : {Case{kDistributionInverseGaussian, true}, Case{kDistributionLinear, false}}) {
        SCOPED_TRACE(c.distribution);
        Call("action_partsyst_clear");
        ParticleEmitter_Region(system, 0, 0, 100, 0, 100, kEmitterLine, c.distribution);
        Call("action_partemit_burst", {0, 0, 4000});
        int ends = 0, middle = 0;
        for (int i = 0; i < S().count; ++i) {
            const float x = S().particles[i].x;
            ends += x < 10 || x >= 90;
            middle += x >= 40 && x < 60;
        }
        if (c.crowded) EXPECT_GT(ends, 3 * middle) << ends << " at the ends, " << middle << " in the middle";
        else EXPECT_NEAR(ends, middle, 200);
    }
}

TEST_F(ParticleStep, AStreamOfMinusFiveMakesOneParticleInFiveSteps)
{
    PlayWithEmitter(0, 0, 0, 0);
    // Each particle lives one step, so a step leaves only the stream's own.
    Call("action_parttype_life", {0, 1, 1});
    Call("action_partemit_stream", {0, 0, -5});
    int made = 0;
    for (int step = 0; step < 10000; ++step) {
        ParticleSystem_UpdateAll();
        made += S().count;
    }
    // 2,000 expected; five standard deviations (40 each) either way.
    EXPECT_NEAR(made, 2000, 200);
    // A destroyed emitter streams no more.
    Call("action_partemit_destroy", {0});
    ParticleSystem_UpdateAll();
    ParticleSystem_UpdateAll();
    EXPECT_EQ(S().count, 0);
}

TEST_F(ParticleStep, MissingSystemsAndTypesAreReportedOnTheConsole)
{
    PlayWithEmitter(0, 0, 0, 0);
    ParticleSystem_CreateParticles(system + 1, 0, 0, Action_ParticleTypes[0], 3);
    EXPECT_EQ(Said("part_particles_create :: particle system does not exist!\n"), 1u);
    ParticleSystem_CreateParticlesColour(system, 0, 0, 99, 0xFF, 3);
    EXPECT_EQ(Said("part_particles_create :: particle type does not exist!\n"), 1u);
    // Type slot 5 holds no type: a burst of five reports each particle.
    Call("action_partemit_burst", {0, 5, 5});
    EXPECT_EQ(Said("part_particles_create :: particle type does not exist!\n"), 1u + 5);
    EXPECT_EQ(S().count, 0);
}

TEST_F(ParticleStep, CreatedParticlesKeepTheirColourWhereTheTypeLeavesIt)
{
    PlayWithEmitter(0, 0, 0, 0);
    const int32_t type = Action_ParticleTypes[0];
    ParticleSystem_CreateParticlesColour(system, 5, 6, type, 0x123456, 2);
    ASSERT_EQ(S().count, 2);
    EXPECT_EQ(S().particles[1].colour, 0x123456u);
    EXPECT_EQ(S().particles[1].x, 5.0f);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(S().particles[1].colour, 0x123456u) << "one colour: kept";
    Type(type).colourMode = 1;
    ParticleSystem_UpdateAll();
    EXPECT_EQ(S().particles[1].colour, 0xFFFFFFu) << "two colours: the type's";
}

} // namespace

} // namespace particle_step_test
