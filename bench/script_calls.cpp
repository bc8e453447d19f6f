// The script-call queue and the achievement queue's frame step, in one
// process, on a game written by the game-data builder, loaded by the real
// loader and started:
//   queued:    the frame's ScriptCallQueue_RunPending running 100 queued
//              calls of a one-argument script (timed alone: the pushes
//              before it are timed apart, as push);
//   direct:    the anchor: the same 100 calls made straight through
//              Script_Perform;
//   achievements_off: the frame's Achievement_ProcessQueue without an
//              online service (every frame of every game pays it);
//   empty:     the anchor: a call of an empty function.
// main prints the ratios (goals: at most 1.3 and 1.05) of the medians of
// rounds in which every case runs once, in turn (bench/rounds.h). Times are
// processor time: the machine may be shared.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "runner/builtins/device/achievement_queue.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/runner_hooks.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int kCalls = 100;

// Script 0 adds its argument to a global.
std::vector<uint8_t> CallGame()
{
    const std::string text = "script s c\nobject o\nroom r speed 1000\ninstance 0 0 0\nroomorder 0\n"
                             "code c\npush.g.v global.total\npush.b.v self.argument0\nadd.v.v\n"
                             "pop.v.v global.total\nexit.i\nend\n"
                             "globalinit g\ncode g\npush.i 0\nconv.i.v\npop.v.v global.total\nexit.i\nend\n";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(text, &bytes, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

struct Game {
    Game()
    {
        const std::vector<uint8_t> bytes = CallGame();
        // The scripts' argument variables are among the global built-ins,
        // which the runner's hooks register.
        Runner_InstallHooks();
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Variable_InitGlobalDeclared();
        if (!PrepareGame()) std::fprintf(stderr, "the game was not prepared\n");
        Run_Start();
        const CScript* script = Script_Data(0);
        if (script == nullptr || script->m_pCode == nullptr) std::fprintf(stderr, "the script has no code\n");
    }
    ~Game()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
};

// Processor time of the whole loop, shared between the pushes and the run by
// their wall-clock shares (a processor-time reading is a system call here,
// too slow to take around each run).
void BM_Queued(benchmark::State& state)
{
    Game game;
    using Clock = std::chrono::steady_clock;
    Clock::duration pushing{}, running{};
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            const RValue argument = RValue_Real(i);
            ScriptCallQueue_Push(0, &argument);
        }
        const Clock::time_point pushed = Clock::now();
        ScriptCallQueue_RunPending();
        running += Clock::now() - pushed;
        pushing += pushed - begin;
    }
    const double total = bench::ProcessSeconds() - start;
    const double share = static_cast<double>(running.count()) / static_cast<double>((running + pushing).count());
    bench::Record(state, "queued", total * share);
    bench::Record(state, "push", total * (1 - share));
}

void BM_Direct(benchmark::State& state)
{
    Game game;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            RValue argument = RValue_Real(i);
            RValue result = RValue_Undefined();
            Script_Perform(0, nullptr, nullptr, 1, &result, &argument);
            RValue_Release(&result);
        }
    }
    bench::Record(state, "direct", bench::ProcessSeconds() - start);
}

void BM_AchievementsOff(benchmark::State& state)
{
    Game game;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) Achievement_ProcessQueue();
    bench::Record(state, "achievements_off", bench::ProcessSeconds() - start);
}

[[gnu::noinline]] void Empty() { benchmark::ClobberMemory(); }

void BM_Empty(benchmark::State& state)
{
    const double start = bench::ProcessSeconds();
    for (auto _ : state) Empty();
    bench::Record(state, "empty", bench::ProcessSeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    benchmark::RegisterBenchmark("BM_ScriptCalls/queued", BM_Queued)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScriptCalls/direct", BM_Direct)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScriptCalls/achievements_off", BM_AchievementsOff);
    benchmark::RegisterBenchmark("BM_ScriptCalls/empty", BM_Empty);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RunRecordedInRounds(rounds, {"BM_ScriptCalls/queued", "BM_ScriptCalls/direct", "BM_ScriptCalls/achievements_off",
                                "BM_ScriptCalls/empty"});
    benchmark::Shutdown();
    std::map<std::string, double> t = bench::RecordedMedians();
    std::printf("\n100 queued calls / 100 direct calls: %.2f (goal at most 1.3)\n",
                t["direct"] > 0 ? t["queued"] / t["direct"] : 0.0);
    std::printf("achievement step without a service / empty function: %.2f (goal at most 1.05)\n",
                t["empty"] > 0 ? t["achievements_off"] / t["empty"] : 0.0);
    return 0;
}
