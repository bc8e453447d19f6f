// Ready-made effects made by a script, beside the particles they make
// created directly. Each case times both sides in every iteration, one
// after the other, so that what else the machine runs meanwhile weighs on
// both alike; each side first empties its system (its array kept) and then
// makes 100 effects' worth of particles:
//   effect: a script loop calls effect_create_above 100 times through the
//           interpreter (a large firework: its type written anew, then 250
//           particles of it, each call; a large explosion: two types
//           written, 21 particles, each call);
//   anchor: 100 calls of ParticleSystem_CreateParticles of as many
//           particles of a ready type with the settings of the effect's
//           (first) type, made directly.
// main prints each side's processor time per particle made, over all
// repetitions, and the ratio of the effect to the anchor (goal: at most
// 1.3).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "bench/assembled_code.h"
#include "runner/gamefile/code_entries.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/particles/particle_builtins.h"
#include "runner/particles/particles.h"
#include "runner/run/runner_hooks.h"

namespace {

constexpr int32_t kFirework = 3, kExplosion = 0, kLarge = 2;
constexpr int32_t kFireworkParticles = 250, kExplosionParticles = 21;
constexpr int32_t kCalls = 100;
// Where the large firework's type and the large explosion's first type lie
// in the effects' pool of types.
constexpr int32_t kFireworkSlot = 13, kExplosionSlot = 4;

// Processor nanoseconds of each side by case, summed over every iteration.
struct Times {
    double effect = 0, anchor = 0;
    int64_t iterations = 0;
};
std::map<std::string, Times> g_times;

double Now()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

constexpr int kRepetitions = 5;

// A script that calls effect_create_above(kind, 320, 240, size, red)
// kCalls times in a loop.
std::unique_ptr<CCode> EffectScript(int32_t kind, int32_t size)
{
    int32_t id = -1;
    if (!Code_Function_Find("effect_create_above", &id)) {
        std::fprintf(stderr, "no builtin effect_create_above\n");
        std::exit(1);
    }
    std::string text = "push.i.e 0\npop.v.i local.i\nnext:\n";
    for (int32_t value : {255, size, 240, 320, kind}) text += "push.i " + std::to_string(value) + "\nconv.i.v\n";
    text += "call.i " + std::to_string(id) + ", 5\npopz.v\n";
    text += "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v local.i\npush.i " +
            std::to_string(kCalls) + "\nset.i.v lt\nbt next\npush.l.v local.i\nret.v\n";
    return Bench_AssembleCode(text, "effect", {{"i", 100000}});
}

// A system with no particles left, its array kept.
void Empty(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Data(system)) s->count = 0;
}

void RunScript(CCode* code)
{
    RValue result = RValue_Unset();
    VM::Exec(code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    RValue_Release(&result);
}

void MakeDirectly(int32_t system, int32_t type, int32_t particles)
{
    for (int32_t i = 0; i < kCalls; ++i) ParticleSystem_CreateParticles(system, 320, 240, type, particles);
}

// The effect of the kind beside the anchor whose type copies the effect's
// type in the slot.
void Case(benchmark::State& state, const char* name, int32_t kind, int32_t slot, int32_t particles)
{
    const std::unique_ptr<CCode> code = EffectScript(kind, kLarge);
    const int32_t above = g_Particles.effectAbove;
    const int32_t type = ParticleType_Create();
    *ParticleType_Data(type) = *ParticleType_Data(g_Particles.effectTypes[slot]);
    const int32_t system = ParticleSystem_Create(-1, true);
    // Once untimed on each side, so that both arrays have grown.
    Empty(above);
    RunScript(code.get());
    MakeDirectly(system, type, particles);
    for (const int32_t s : {above, system}) {
        if (ParticleSystem_ParticleCount(s) != particles * kCalls) {
            std::fprintf(stderr, "%s made %d particles\n", name, ParticleSystem_ParticleCount(s));
            std::exit(1);
        }
    }
    Times& times = g_times[name];
    for (auto _ : state) {
        Empty(above);
        const double t0 = Now();
        RunScript(code.get());
        const double t1 = Now();
        Empty(system);
        const double t2 = Now();
        MakeDirectly(system, type, particles);
        times.anchor += Now() - t2;
        times.effect += t1 - t0;
    }
    times.iterations += state.iterations();
    state.SetItemsProcessed(state.iterations() * particles * kCalls * 2);
    ParticleSystem_Destroy(system);
    ParticleType_Destroy(type);
}

void PrintRatios()
{
    std::printf("\n%-10s %9s %14s %14s %7s\n", "effect", "particles", "ns/particle", "anchor ns/p", "ratio");
    for (const auto& [name, particles] : {std::pair{"firework", kFireworkParticles},
                                          std::pair{"explosion", kExplosionParticles}}) {
        const auto it = g_times.find(name);
        if (it == g_times.end() || it->second.iterations == 0) continue;
        const double made = double(particles) * kCalls * double(it->second.iterations);
        const double e = it->second.effect / made, a = it->second.anchor / made;
        std::printf("%-10s %9d %14.1f %14.1f %7.2f\n", name, particles, e, a, a > 0 ? e / a : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The loop reaches preparation through the runner's hooks.
    Runner_InstallHooks();
    g_VariableLocalsCount = 1;
    InitParticleFunctions();
    // The anchors copy the types the effects write: make them first.
    Effect_Create(false, kFirework, 0, 0, kLarge, 255);
    Effect_Create(false, kExplosion, 0, 0, kLarge, 255);
    benchmark::RegisterBenchmark("firework", [](benchmark::State& s) {
        Case(s, "firework", kFirework, kFireworkSlot, kFireworkParticles);
    })->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("explosion", [](benchmark::State& s) {
        Case(s, "explosion", kExplosion, kExplosionSlot, kExplosionParticles);
    })->Repetitions(kRepetitions);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    Particle_FreeAll();
    Code_Function_FreeAll();
    return 0;
}
