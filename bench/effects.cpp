// Ready-made effects made by a script, beside the particles they make
// created directly. Each iteration empties the system and then:
//   firework:         a script calls effect_create_above for a large firework
//                     through the interpreter (its type written anew, then
//                     250 particles of it);
//   firework anchor:  ParticleSystem_CreateParticles of 250 particles of a
//                     ready type with the firework's settings, called
//                     directly;
//   explosion:        the same call for a large explosion (two types written,
//                     21 particles);
//   explosion anchor: 21 particles of a ready type with the settings of the
//                     explosion's first type, called directly.
// main prints the time per particle made and the ratio to the anchor (goal:
// at most 1.3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "bench/assembled_code.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/particles/particle_builtins.h"
#include "runner/particles/particles.h"

namespace {

constexpr int32_t kFirework = 3, kExplosion = 0, kLarge = 2;
constexpr int32_t kFireworkParticles = 250, kExplosionParticles = 21;

// Nanoseconds per iteration by case.
std::map<std::string, double> g_times;

double Now()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void Record(benchmark::State& state, const std::string& name, double start, int32_t particles)
{
    if (state.iterations() > 0) g_times[name] = (Now() - start) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * particles);
}

// A script that calls effect_create_above(kind, 320, 240, size, red) once.
std::unique_ptr<CCode> EffectScript(int32_t kind, int32_t size)
{
    int32_t id = -1;
    if (!Code_Function_Find("effect_create_above", &id)) {
        std::fprintf(stderr, "no builtin effect_create_above\n");
        std::exit(1);
    }
    std::string text;
    for (int32_t value : {255, size, 240, 320, kind}) text += "push.i " + std::to_string(value) + "\nconv.i.v\n";
    text += "call.i " + std::to_string(id) + ", 5\npopz.v\npush.i.e 0\nconv.i.v\nret.v\n";
    return Bench_AssembleCode(text, "effect", {});
}

// The above system with no particles left (its array kept, as the anchor's
// is).
void Empty(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Data(system)) s->count = 0;
}

void Effect(benchmark::State& state, const char* name, int32_t kind, int32_t particles)
{
    const std::unique_ptr<CCode> code = EffectScript(kind, kLarge);
    RValue result = RValue_Unset();
    VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    RValue_Release(&result);
    const int32_t system = g_Particles.effectAbove;
    if (ParticleSystem_ParticleCount(system) != particles) {
        std::fprintf(stderr, "%s made %d particles\n", name, ParticleSystem_ParticleCount(system));
        std::exit(1);
    }
    const double start = Now();
    for (auto _ : state) {
        Empty(system);
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        RValue_Release(&result);
    }
    Record(state, name, start, particles);
}

// A type written as the effect writes its own, made once.
void Anchor(benchmark::State& state, const char* name, int32_t slot, int32_t particles)
{
    const int32_t type = ParticleType_Create();
    *ParticleType_Data(type) = *ParticleType_Data(g_Particles.effectTypes[slot]);
    const int32_t system = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(system, 320, 240, type, particles);
    const double start = Now();
    for (auto _ : state) {
        Empty(system);
        ParticleSystem_CreateParticles(system, 320, 240, type, particles);
    }
    Record(state, name, start, particles);
    ParticleSystem_Destroy(system);
    ParticleType_Destroy(type);
}

void PrintRatios()
{
    std::printf("\n%-10s %9s %14s %14s %7s\n", "effect", "particles", "ns/particle", "anchor ns/p", "ratio");
    for (const auto& [name, particles] : {std::pair{"firework", kFireworkParticles},
                                          std::pair{"explosion", kExplosionParticles}}) {
        const double e = g_times[name] / particles, a = g_times[std::string(name) + " anchor"] / particles;
        std::printf("%-10s %9d %14.1f %14.1f %7.2f\n", name, particles, e, a, a > 0 ? e / a : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    InitParticleFunctions();
    // The anchors copy the types the effects write: make them first.
    Effect_Create(false, kFirework, 0, 0, kLarge, 255);
    Effect_Create(false, kExplosion, 0, 0, kLarge, 255);
    benchmark::RegisterBenchmark("firework", [](benchmark::State& s) {
        Effect(s, "firework", kFirework, kFireworkParticles);
    });
    benchmark::RegisterBenchmark("firework anchor", [](benchmark::State& s) {
        Anchor(s, "firework anchor", 13, kFireworkParticles);
    });
    benchmark::RegisterBenchmark("explosion", [](benchmark::State& s) {
        Effect(s, "explosion", kExplosion, kExplosionParticles);
    });
    benchmark::RegisterBenchmark("explosion anchor", [](benchmark::State& s) {
        Anchor(s, "explosion anchor", 4, kExplosionParticles);
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    Particle_FreeAll();
    Code_Function_FreeAll();
    return 0;
}
