// One world sub-step of N physics particles settled in a static box (Box2D's
// step of the box, then the particles' own), beside Box2D's step of as many
// awake dynamic circle bodies of the same diameter settled in the same box,
// in the same run. The closing lines give the particles stepped per second,
// the cost per particle against the smallest count (the neighbour grid keeps
// it linear), the contacts a particle has, and the particles' step against
// the bodies'.
//
// The pile is equally deep at every count (the rows 1,000 particles make in
// a square box), the box wider as the count grows: a pile whose depth grew
// with the count would press its lower rows ever closer (the pressure is
// capped), so that each particle would meet more neighbours and the cost
// per particle would grow with the work, not with the step's scaling.

#include <benchmark/benchmark.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "runner/physics/physics_world.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1000, 10000, 50000};
constexpr float kStep = 1.0f / 60.0f;
constexpr float kDiameter = 0.5f;  // metres
constexpr int kSettleSteps = 120;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The rows of the pile, and the box's inside: w wide and kBoxHeight high,
// from (0, 0) down to (w, kBoxHeight) (y grows downwards, gravity 10 m/s2
// down); w holds the particles' lattice in kRows rows, and the bodies (a
// diameter apart) in a third more.
constexpr int kRows = 24;
constexpr float kBoxHeight = 4 * kRows * kDiameter;
float Stride() { return 0.75f * kDiameter; }
float BoxWidth(int n) { return static_cast<float>((n + kRows - 1) / kRows + 1) * Stride(); }

void MakeBox(b2World* world, float w)
{
    b2BodyDef def;
    b2Body* box = world->CreateBody(&def);
    b2PolygonShape wall;
    const float t = 1.0f, h = kBoxHeight;
    wall.SetAsBox(w / 2 + t, t / 2, b2Vec2(w / 2, h + t / 2), 0.0f);
    box->CreateFixture(&wall, 0.0f);
    wall.SetAsBox(t / 2, h / 2 + t, b2Vec2(-t / 2, h / 2), 0.0f);
    box->CreateFixture(&wall, 0.0f);
    wall.SetAsBox(t / 2, h / 2 + t, b2Vec2(w + t / 2, h / 2), 0.0f);
    box->CreateFixture(&wall, 0.0f);
    wall.SetAsBox(w / 2 + t, t / 2, b2Vec2(w / 2, -t / 2), 0.0f);
    box->CreateFixture(&wall, 0.0f);
}

struct Figures {
    double particleSeconds = 0.0, bodySeconds = 0.0;
    int particleSteps = 0, bodySteps = 0;
    double contacts = 0.0;  // summed over the timed steps
};
std::map<int, Figures> g_Figures;

void BM_ParticleStep(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    const float w = BoxWidth(n);
    MakeBox(&world->m_world, w);
    CPhysicsParticleSystem& p = world->m_particles;
    p.m_diameter = kDiameter;
    p.m_inverseDiameter = 1.0f / kDiameter;
    p.m_squaredDiameter = kDiameter * kDiameter;
    // Filled from the floor up on the lattice a group would use.
    const float stride = p.GetParticleStride();
    const int columns = static_cast<int>((w - stride) / stride);
    for (int i = 0; i < n; ++i) {
        PhysicsParticleDef def;
        def.position.Set(stride * (0.5f + static_cast<float>(i % columns)),
                         kBoxHeight - stride * (0.5f + static_cast<float>(i / columns)));
        p.CreateParticle(def);
    }
    for (int s = 0; s < kSettleSteps; ++s) {
        world->m_world.Step(kStep, kPhysicsIterations, kPhysicsIterations);
        p.Step(kStep);
    }
    Figures& f = g_Figures[n];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        world->m_world.Step(kStep, kPhysicsIterations, kPhysicsIterations);
        p.Step(kStep);
        const double seconds = Seconds(start);
        f.particleSeconds += seconds;
        ++f.particleSteps;
        f.contacts += static_cast<double>(p.GetContactCount());
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_BodyStep(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    b2World world(b2Vec2(0.0f, 10.0f));
    world.SetAllowSleeping(false);
    const float w = BoxWidth(n);
    MakeBox(&world, w);
    const int columns = static_cast<int>(w / kDiameter) - 1;
    b2CircleShape circle;
    circle.m_radius = kDiameter / 2;
    for (int i = 0; i < n; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(kDiameter * (0.75f + static_cast<float>(i % columns)),
                         kBoxHeight - kDiameter * (0.75f + static_cast<float>(i / columns)));
        world.CreateBody(&def)->CreateFixture(&circle, 1.0f);
    }
    for (int s = 0; s < kSettleSteps; ++s) world.Step(kStep, kPhysicsIterations, kPhysicsIterations);
    Figures& f = g_Figures[n];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        world.Step(kStep, kPhysicsIterations, kPhysicsIterations);
        const double seconds = Seconds(start);
        f.bodySeconds += seconds;
        ++f.bodySteps;
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void PrintRatios()
{
    const Figures& smallest = g_Figures[kSizes[0]];
    const double base = smallest.particleSteps > 0 ? smallest.particleSeconds / smallest.particleSteps / kSizes[0] : 0;
    std::printf("\n      N  particles/s  per particle vs %d  contacts/particle  particle step ms  body step ms  "
                "particles/bodies\n",
                kSizes[0]);
    for (int n : kSizes) {
        const Figures& f = g_Figures[n];
        if (f.particleSteps == 0) continue;
        const double particle = f.particleSeconds / f.particleSteps;
        const double body = f.bodySteps > 0 ? f.bodySeconds / f.bodySteps : std::nan("");
        std::printf("%7d  %11.3g  %19.2f  %17.2f  %16.3f  %12.3f  %16.3f\n", n, n / particle, particle / n / base,
                    f.contacts / f.particleSteps / n, particle * 1e3, body * 1e3, particle / body);
    }
    std::printf("goals: per particle at 50000 at most 1.3 x at 1000; at 10000 at most 0.5 x the bodies' step\n");
}

} // namespace

BENCHMARK(BM_ParticleStep)->Arg(1000)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
// Box2D's pile of 50,000 bodies takes seconds a step to settle: the bodies
// stop at 10,000, where the goal compares them.
BENCHMARK(BM_BodyStep)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
