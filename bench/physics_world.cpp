// A room's physics world stepped by the runner (PhysicsWorldUpdate: the
// step, the contact records, the write-back into the instances and the
// Collision events) beside Box2D's own step of the same bodies: N circle
// instances of one object with an empty Collision event with itself (and
// one with the walls) pile up in a static box under gravity. The game is
// written by the game-data builder and loaded by the real loader; the bare
// world is made from the runner's bodies, in their order, so that both
// simulate the same pile frame by frame. The closing lines give the
// runner's cost per frame against the bare step's.

#include <benchmark/benchmark.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/run/loader.h"
#include "runner/gamefile/game_data.h"
#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/objects/builtin_variables.h"
#include "runner/physics/physics_world.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tools/gamedata/builder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1000, 5000};
constexpr int kFrameRate = 60;
constexpr int kWarmUpFrames = 30;
// Balls of radius 10 pixels at 0.05 m per pixel (0.5 m), 22 pixels apart.
constexpr int kSpacing = 22;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string Description(int balls)
{
    const int columns = static_cast<int>(std::ceil(std::sqrt(balls * 2.0)));
    const int rows = (balls + columns - 1) / columns;
    const int width = columns * kSpacing + 40, height = rows * kSpacing * 2 + 40;
    std::string text = "header major 1\nsprite s size 16 16\n"
                       "object ball sprite 0 physics shape 0 density 1 restitution 0.1 friction 0.3 damping 0 0\n"
                       "shapepoint 0 0\nshapepoint 10 0\nevent 4 0 -\nevent 4 1 -\n"
                       "object wall sprite 0 physics shape 1 density 0 restitution 0.1 friction 0.3 damping 0 0\n"
                       "shapepoint -10 -10\nshapepoint 10 -10\nshapepoint 10 10\nshapepoint -10 10\n";
    text += "room r0 speed " + std::to_string(kFrameRate) + " size " + std::to_string(width) + " " +
            std::to_string(height) + " physics 0 10 0.05\n";
    // The floor and the two sides, 20 pixels thick.
    const double across = (width + 40) / 20.0, up = (height + 40) / 20.0;
    text += "instance 1 " + std::to_string(width / 2) + " " + std::to_string(height + 10) + " xscale " +
            std::to_string(across) + "\n";
    text += "instance 1 -10 " + std::to_string(height / 2) + " yscale " + std::to_string(up) + "\n";
    text += "instance 1 " + std::to_string(width + 10) + " " + std::to_string(height / 2) + " yscale " +
            std::to_string(up) + "\n";
    for (int i = 0; i < balls; ++i) {
        const int column = i % columns, row = i / columns;
        // Every other row shifted by half a place, so that the pile settles.
        const int x = 20 + column * kSpacing + (row % 2) * kSpacing / 2, y = 20 + row * kSpacing * 2;
        text += "instance 0 " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    return text + "roomorder 0\n";
}

// The same bodies, fixtures and gravity in a world of Box2D's own, made in
// the order the runner made them.
std::unique_ptr<b2World> BareCopy(b2World& source)
{
    auto bare = std::make_unique<b2World>(source.GetGravity());
    std::vector<b2Body*> bodies;
    for (b2Body* b = source.GetBodyList(); b != nullptr; b = b->GetNext()) bodies.push_back(b);
    std::reverse(bodies.begin(), bodies.end());
    for (b2Body* b : bodies) {
        b2BodyDef def;
        def.type = b->GetType();
        def.position = b->GetPosition();
        def.angle = b->GetAngle();
        def.linearDamping = b->GetLinearDamping();
        def.angularDamping = b->GetAngularDamping();
        def.allowSleep = b->IsSleepingAllowed();
        def.awake = b->IsAwake();
        b2Body* copy = bare->CreateBody(&def);
        std::vector<b2Fixture*> fixtures;
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) fixtures.push_back(f);
        std::reverse(fixtures.begin(), fixtures.end());
        for (b2Fixture* f : fixtures) {
            b2FixtureDef fd;
            fd.shape = f->GetShape();
            fd.density = f->GetDensity();
            fd.friction = f->GetFriction();
            fd.restitution = f->GetRestitution();
            fd.isSensor = f->IsSensor();
            copy->CreateFixture(&fd);
        }
    }
    return bare;
}

struct Figures {
    double runnerSeconds = 0.0;
    double bareSeconds = 0.0;
    int frames = 0;
    int bodies = 0;
    bool same = false;
};
std::map<int, Figures> g_Figures;

// Each frame the runner's world and the bare one take one frame, each
// timed on its own; the pile is the same in both.
void BM_PhysicsWorld(benchmark::State& state)
{
    const int balls = static_cast<int>(state.range(0));
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(Description(balls), &bytes, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Variable_InitBuiltIns();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) {
        state.SkipWithError("the game did not load");
        return;
    }
    Run_Start();
    CPhysicsWorld* world = CurrentRoom->m_pPhysicsWorld.get();
    std::unique_ptr<b2World> bare = BareCopy(world->m_world);
    const float step = 1.0f / static_cast<float>(kFrameRate);
    for (int f = 0; f < kWarmUpFrames; ++f) {
        PhysicsWorldUpdate(kFrameRate, false);
        bare->Step(step, kPhysicsIterations, kPhysicsIterations);
    }
    Figures figures;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        PhysicsWorldUpdate(kFrameRate, false);
        const double runner = Seconds(start);
        start = Clock::now();
        bare->Step(step, kPhysicsIterations, kPhysicsIterations);
        const double plain = Seconds(start);
        figures.runnerSeconds += runner;
        figures.bareSeconds += plain;
        ++figures.frames;
        state.SetIterationTime(runner);
    }
    // Both worlds hold the same pile: the runner's filter decides as
    // Box2D's own does when every object collides with every other.
    figures.bodies = world->m_world.GetBodyCount();
    std::vector<b2Vec2> mine, theirs;
    for (b2Body* b = world->m_world.GetBodyList(); b != nullptr; b = b->GetNext()) mine.push_back(b->GetPosition());
    for (b2Body* b = bare->GetBodyList(); b != nullptr; b = b->GetNext()) theirs.push_back(b->GetPosition());
    figures.same = mine.size() == theirs.size() &&
                   std::equal(mine.begin(), mine.end(), theirs.begin(),
                              [](const b2Vec2& a, const b2Vec2& b) { return a.x == b.x && a.y == b.y; });
    g_Figures[balls] = figures;
    state.counters["runner_ms"] = figures.runnerSeconds / figures.frames * 1e3;
    state.counters["bare_ms"] = figures.bareSeconds / figures.frames * 1e3;
    bare.reset();
    Run_StopGame();
    Runner_UnloadGame();
}

void PrintRatios()
{
    std::printf("\n    N  bodies  frames  runner ms/frame  bare step ms/frame  ratio  same pile\n");
    for (int n : kSizes) {
        const auto it = g_Figures.find(n);
        if (it == g_Figures.end() || it->second.frames == 0) continue;
        const Figures& f = it->second;
        const double runner = f.runnerSeconds / f.frames * 1e3, bare = f.bareSeconds / f.frames * 1e3;
        std::printf("%5d  %6d  %6d  %15.3f  %18.3f  %5.2f  %s\n", n, f.bodies, f.frames, runner, bare, runner / bare,
                    f.same ? "yes" : "no");
    }
}

} // namespace

BENCHMARK(BM_PhysicsWorld)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
