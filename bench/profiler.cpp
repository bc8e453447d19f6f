// What the profiler costs the interpreter, in one process: two of the
// interpreter benchmark's programs (recursive Fibonacci of 22 through
// script calls, and 100,000 runs of a short piece of event code from
// native code, as the run loop runs each instance's events) with the
// profiler measuring every call against the same runs with it off (goals:
// profiled fib at most 3 times, events at most 2 times the run without
// it). The profiler takes its own time out of what it reports: the total it
// gives the program's outermost item is held against the run without the
// profiler (goal: within 5 %). Each side is timed in alternating blocks,
// short and many so that some run uninterrupted on a loaded machine, and
// its fastest block counts; the closing lines give the ratios and the
// profiler's own time per item as it measured it.
//
// Not measured here: off against a build whose callers have no profiler
// test at all (the goal there is 1.01 times: the off path is one load and a
// branch); that needs a second build of the runner.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/interpreter_programs.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"
#include "runner/probes/profiler_frame.h"
#include "runner/probes/profiler.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/instance.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

constexpr int kEvents = 100'000;

// A game of the two programs as scripts, and an instance to run them on.
struct Programs {
    Programs()
    {
        gamedata::GameDataBuilder b;
        // fib calls itself as script 0 (id 100000).
        b.AddScript("fib", b.AddCode(gamedata::AssembleCode("fib", kFib)));
        b.AddScript("event", b.AddCode(gamedata::AssembleCode("event", kEvent)));
        // The event adds to self.a, which must be set before it is read.
        b.AddScript("event_start", b.AddCode(gamedata::AssembleCode("event_start", "push.d 0\npop.v.d self.a\n")));
        gamedata::RoomInfo room;
        room.name = "r";
        b.AddRoom(room);
        b.Header().roomOrder = {0};
        const std::vector<uint8_t> bytes = b.Build();
        Runner_ResetAll();
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData() || !PrepareGame()) std::fprintf(stderr, "the programs did not load\n");
        Run_Start();
        self = new CInstance(0.0f, 0.0f, 100001, -1, false);
    }
    ~Programs()
    {
        delete self;
        Run_StopGame();
        Runner_UnloadGame();
    }
    double Fib()
    {
        RValue arg = RValue_Real(22);
        RValue result = RValue_Unset();
        const Clock::time_point start = Clock::now();
        Script_Perform(0, self, self, 1, &result, &arg);
        const double seconds = Seconds(start);
        RValue_Release(&result);
        return seconds;
    }
    double Events()
    {
        CCode* code = Script_Data(1)->m_pCode;
        RValue ignored = RValue_Unset();
        Code_Execute(self, self, Script_Data(2)->m_pCode, &ignored);
        RValue_Release(&ignored);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kEvents; ++i) Code_Execute(self, self, code, &ignored);
        const double seconds = Seconds(start);
        RValue_Release(&ignored);
        return seconds;
    }
    CInstance* self = nullptr;
};

std::map<std::string, std::pair<double, double>> g_Ratios;  // what: (off, on)
// What the profiler said of the programs' outermost items, against the runs
// without it: (reported, off).
std::map<std::string, std::pair<double, double>> g_Reported;
// The profiler's measure of its own time per item (nanoseconds): its whole
// share, taken out of the items around it, and its own, out of its time.
std::pair<double, double> g_OwnTime;

// The seconds the profiler gives the item of a code index right under the
// root, 0 when none.
double Reported(int32_t codeIndex)
{
    const ProfilerState& p = g_Profiler;
    for (int32_t c = p.nodes[0].firstChild; c >= 0; c = p.nodes[static_cast<size_t>(c)].nextSibling)
        if (p.nodes[static_cast<size_t>(c)].key == Profiler_Key(kProfileCode, codeIndex))
            return static_cast<double>(Profiler_Microseconds(static_cast<int64_t>(p.nodes[static_cast<size_t>(c)].total))) *
                   1e-6;
    return 0;
}

void BM_Programs(benchmark::State& state)
{
    Programs programs;
    double best[2][2] = {{1e30, 1e30}, {1e30, 1e30}};
    double reported[2] = {1e30, 1e30};
    const int32_t codes[2] = {Script_Data(0)->m_pCode->i_CodeIndex, Script_Data(1)->m_pCode->i_CodeIndex};
    for (auto _ : state) {
        for (int on = 0; on < 2; ++on) {
            Profiler_SetEnabled(on != 0);
            Profiler_FrameBegin();
            best[0][on] = std::min(best[0][on], programs.Fib());
            Profiler_FrameEnd();
            if (on) reported[0] = std::min(reported[0], Reported(codes[0]));
            Profiler_ResetFrame();
            Profiler_FrameBegin();
            best[1][on] = std::min(best[1][on], programs.Events());
            Profiler_FrameEnd();
            if (on) reported[1] = std::min(reported[1], Reported(codes[1]));
            Profiler_ResetFrame();
        }
    }
    const double nanoseconds = g_Profiler.microsecondsPerTick * 1e3;
    g_OwnTime = {static_cast<double>(g_Profiler.itemResidual) * nanoseconds,
                 static_cast<double>(g_Profiler.selfResidual) * nanoseconds};
    Profiler_SetEnabled(false);
    g_Ratios["program fib"] = {best[0][0], best[0][1]};
    g_Ratios["program event"] = {best[1][0], best[1][1]};
    g_Reported["program fib"] = {reported[0], best[0][0]};
    g_Reported["program event"] = {reported[1], best[1][0]};
    state.counters["fib_ratio"] = best[0][1] / best[0][0];
    state.counters["event_ratio"] = best[1][1] / best[1][0];
}

}  // namespace

BENCHMARK(BM_Programs)->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::map<std::string, double> goals = {{"program fib", 3.0}, {"program event", 2.0}};
    for (const auto& [what, times] : g_Ratios)
        std::printf("%-14s off %9.3f ms  on %9.3f ms  ratio %.3f (goal %.1f)\n", what.c_str(), times.first * 1e3,
                    times.second * 1e3, times.second / times.first, goals.at(what));
    for (const auto& [what, times] : g_Reported)
        std::printf("%-14s reported %9.3f ms  off %9.3f ms  reported/off %.3f (goal within 5 %%)\n", what.c_str(),
                    times.first * 1e3, times.second * 1e3, times.first / times.second);
    std::printf("the profiler's own time per item, as it measured it: %.1f ns in all, %.1f ns of its own\n",
                g_OwnTime.first, g_OwnTime.second);
    return 0;
}
