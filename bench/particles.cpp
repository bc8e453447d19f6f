// Particle systems beside plain loops in one process. A system of 1,000,
// 10,000 or 100,000 particles of one type (speed 1 to 2 with a speed
// wiggle, direction 0 to 360 with a direction wiggle, gravity 0.1 down,
// three colours over the life, alpha fading from 1 to 0, a life that does
// not end within the run):
//   update:        ParticleSystem_Update of the system, a step per iteration;
//   update plain:  the anchor: a plain loop doing the same arithmetic per
//                  particle (age, death test, increments, gravity and its
//                  direction, the wiggled move, size, colour, alpha) over a
//                  contiguous array of the same records, with the type's
//                  fields in locals;
//   draw:          ParticleSystem_Draw of the system (disk shapes) into the
//                  vertex batch, with no device (a full batch is dropped);
//   draw plain:    the anchor: a plain loop writing the same six vertices
//                  per particle into a buffer of the batch's size.
// main prints the ratios to the anchors (goals: update at most 2, drawing
// at most 1.5, at 10,000 and 100,000 particles), particles stepped per
// second and a frame's update at 10,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/drawing/colours.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/particles/particles.h"

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
constexpr int32_t kSizes[] = {1000, 10000, 100000};

// Nanoseconds per iteration by case.
std::map<std::string, double> g_times;

int32_t MakeType()
{
    const int32_t t = ParticleType_Create();
    CParticleType& type = *ParticleType_Data(t);
    type.speedMin = 1;
    type.speedMax = 2;
    type.speedWiggle = 0.5f;
    type.directionMin = 0;
    type.directionMax = 360;
    type.directionWiggle = 20;
    type.gravityAmount = 0.1f;
    type.gravityDirection = 270;
    type.colourMode = 2;
    type.colours[0] = 0x0000FF;
    type.colours[1] = 0x00FF00;
    type.colours[2] = 0xFF0000;
    type.alpha1 = 1;
    type.alpha2 = 0.5f;
    type.alpha3 = 0;
    type.shape = 1;
    type.lifeMin = type.lifeMax = 2000000000;
    return t;
}

// A fresh system of n particles of the type, and the type.
int32_t MakeSystem(int32_t n, int32_t* type)
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    *type = MakeType();
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 320, 240, *type, n);
    return s;
}

// The process's processor time in nanoseconds: the machine may be shared,
// and a case's own work is what is compared.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void Record(benchmark::State& state, const std::string& name, double start)
{
    if (state.iterations() > 0) g_times[name] = (Now() - start) / double(state.iterations());
}

std::string Name(const char* what, int32_t n) { return std::string(what) + "/" + std::to_string(n); }

void Update(benchmark::State& state, int32_t n)
{
    int32_t type;
    const int32_t s = MakeSystem(n, &type);
    const double start = Now();
    for (auto _ : state) ParticleSystem_Update(s);
    Record(state, Name("update", n), start);
    benchmark::DoNotOptimize(ParticleSystem_Data(s)->particles[0].x);
    state.SetItemsProcessed(state.iterations() * n);
}

float Tri(float v) { return (v > 2.0f ? 4.0f - v : v) - 1.0f; }

void UpdatePlain(benchmark::State& state, int32_t n)
{
    int32_t type;
    const int32_t s = MakeSystem(n, &type);
    const CParticleSystem& system = *ParticleSystem_Data(s);
    std::vector<CParticle> particles(system.particles, system.particles + system.count);
    const CParticleType t = *ParticleType_Data(type);
    const float speedIncrement = t.speedIncrement, directionIncrement = t.directionIncrement;
    const float orientationIncrement = t.orientationIncrement, sizeIncrement = t.sizeIncrement;
    const double g = t.gravityAmount, gravity = t.gravityDirection * kRadiansPerDegree;
    const double gx = std::cos(gravity) * g, gy = std::sin(gravity) * g;
    const uint32_t c1 = uint32_t(t.colours[0]), c2 = uint32_t(t.colours[1]), c3 = uint32_t(t.colours[2]);
    const double start = Now();
    for (auto _ : state) {
        for (CParticle& p : particles) {
            if (++p.age >= p.lifetime) p.alive = false;
            p.xPrevious = p.x;
            p.yPrevious = p.y;
            p.speed = std::max(0.0f, p.speed + speedIncrement);
            p.direction += directionIncrement;
            p.angle += orientationIncrement;
            const double d = p.direction * kRadiansPerDegree;
            const double vx = std::cos(d) * p.speed + gx, vy = -std::sin(d) * p.speed - gy;
            double a = std::atan2(vy, vx) / kRadiansPerDegree;
            a = a <= 0 ? -a : 360 - a;
            p.direction = float(a - 360 * std::floor(a / 360));
            p.speed = float(std::sqrt(vx * vx + vy * vy));
            const int64_t seed = p.wiggleSeed;
            const float md = Tri(float((p.age + 3 * seed) % 24) / 6.0f) * t.directionWiggle + p.direction;
            const float ms = Tri(float((p.age + 4 * seed) % 20) / 5.0f) * t.speedWiggle + p.speed;
            const double m = md * kRadiansPerDegree;
            p.x += float(std::cos(m) * ms);
            p.y -= float(std::sin(m) * ms);
            p.size = std::max(0.0f, p.size + sizeIncrement);
            const float life = float(p.age) / float(p.lifetime);
            const float f = std::min(2.0f, 2.0f * life);
            p.colour = f < 1 ? MergeColour(c1, c2, f) : MergeColour(c2, c3, f - 1);
            const float c = 2.0f * life;
            p.alpha = c < 1 ? (1 - c) * t.alpha1 + c * t.alpha2 : (2 - c) * t.alpha2 + (c - 1) * t.alpha3;
        }
        benchmark::ClobberMemory();
    }
    Record(state, Name("update plain", n), start);
    benchmark::DoNotOptimize(particles[0].x);
    state.SetItemsProcessed(state.iterations() * n);
}

void Draw(benchmark::State& state, int32_t n)
{
    int32_t type;
    const int32_t s = MakeSystem(n, &type);
    const double start = Now();
    for (auto _ : state) {
        ParticleSystem_Draw(s, 0, n, 1);
        GR_D3D_FlushBatch();
    }
    Record(state, Name("draw", n), start);
    state.SetItemsProcessed(state.iterations() * n);
}

void DrawPlain(benchmark::State& state, int32_t n)
{
    int32_t type;
    const int32_t s = MakeSystem(n, &type);
    const CParticleSystem& system = *ParticleSystem_Data(s);
    const CParticleType t = *ParticleType_Data(type);
    std::vector<Graphics_Vertex24> batch(kBatchMaxVertices);
    const double start = Now();
    for (auto _ : state) {
        size_t at = 0;
        for (int32_t i = 0; i < system.count; ++i) {
            const CParticle& p = system.particles[i];
            const int64_t seed = p.wiggleSeed;
            float angle = p.angle;
            if (t.orientationRelative) angle += p.direction;
            angle += Tri(float((p.age + 2 * seed) % 16) / 4.0f) * t.orientationWiggle;
            const float size = p.size + Tri(float((seed + p.age) % 16) / 4.0f) * t.sizeWiggle;
            const float hx = 32 * size * t.xScale, hy = 32 * size * t.yScale;
            const float cx = std::trunc(system.x + p.x), cy = std::trunc(system.y + p.y);
            float a = p.alpha * 255;
            const uint32_t alpha = a > 0 ? (a >= 255 ? 255u : uint32_t(a)) : 0u;
            const uint32_t colour = (p.colour & 0xFFFFFF) | alpha << 24;
            const float z = g_GraphicsDraw.Graphics_Depth;
            if (at + 6 > batch.size()) at = 0;
            Graphics_Vertex24* v = &batch[at];
            v[0] = {0, 0, colour, cx - hx, cy - hy, z};
            v[1] = {1, 0, colour, cx + hx, cy - hy, z};
            v[2] = {1, 1, colour, cx + hx, cy + hy, z};
            v[3] = v[2];
            v[4] = {0, 1, colour, cx - hx, cy + hy, z};
            v[5] = v[0];
            at += 6;
        }
        benchmark::ClobberMemory();
    }
    Record(state, Name("draw plain", n), start);
    state.SetItemsProcessed(state.iterations() * n);
}

void PrintRatios()
{
    std::printf("\n%-8s %9s %9s %9s %9s %9s %9s\n", "particles", "update us", "plain us", "ratio", "draw us",
                "plain us", "ratio");
    for (int32_t n : kSizes) {
        const double u = g_times[Name("update", n)], up = g_times[Name("update plain", n)];
        const double d = g_times[Name("draw", n)], dp = g_times[Name("draw plain", n)];
        std::printf("%-9d %9.1f %9.1f %9.2f %9.1f %9.1f %9.2f\n", n, u / 1e3, up / 1e3, up > 0 ? u / up : 0.0,
                    d / 1e3, dp / 1e3, dp > 0 ? d / dp : 0.0);
    }
    const double frame = g_times[Name("update", 10000)];
    if (frame > 0)
        std::printf("\nA frame's update of 10,000 particles: %.1f us; %.1f million particles stepped per second\n",
                    frame / 1e3, 10000 / frame * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    for (int32_t n : kSizes) {
        benchmark::RegisterBenchmark(Name("update", n).c_str(), [n](benchmark::State& s) { Update(s, n); });
        benchmark::RegisterBenchmark(Name("update plain", n).c_str(), [n](benchmark::State& s) { UpdatePlain(s, n); });
        benchmark::RegisterBenchmark(Name("draw", n).c_str(), [n](benchmark::State& s) { Draw(s, n); });
        benchmark::RegisterBenchmark(Name("draw plain", n).c_str(), [n](benchmark::State& s) { DrawPlain(s, n); });
    }
    Particle_CreateShapeTextures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    Particle_FreeAll();
    return 0;
}
