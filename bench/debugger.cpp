// What an attached debugger link costs a game that it neither stops nor
// steps, against the same run without a link, in one process:
//   programs  three of the interpreter benchmark's programs (recursive
//             Fibonacci of 22 through script calls, a loop of 10 million
//             turns over locals, 1 million turns reading and writing two
//             variables of self):
//             with an idle link the interpreter runs its normal loop, and
//             the link's timer asks for its service at backward branches
//             (goal: at most 1.3 times the run without a link)
//   frame     a frame of the world benchmark's scene (1,000 movers, written
//             by the builder, loaded by the loader and stepped by the run
//             loop) with an idle TCP link holding 256
//             breakpoints in code that never runs, served every frame
//             (goal: at most 1.05 times the frame without a link)
// Each side is timed in alternating blocks and its fastest block counts; the
// closing lines give the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/interpreter_programs.h"
#include "bench/world_scene.h"
#include "platform/sockets/posix/posix_sockets.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/breakpoints.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/debugger/debugger_commands.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/instance.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// --- the programs ------------------------------------------------------------------

// A game of the three programs as scripts, and an instance to run them on.
struct Programs {
    Programs()
    {
        gamedata::GameDataBuilder b;
        const char* texts[] = {kFib, kLoop, kSelf};
        const char* names[] = {"fib", "loop", "self"};
        // fib calls itself as script 0 (id 100000).
        for (int i = 0; i < 3; ++i) b.AddScript(names[i], b.AddCode(gamedata::AssembleCode(names[i], texts[i])));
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
    double Run(int32_t script, double argument)
    {
        RValue arg = RValue_Real(argument);
        RValue result = RValue_Unset();
        const Clock::time_point start = Clock::now();
        Script_Perform(script, self, self, 1, &result, &arg);
        const double seconds = Seconds(start);
        RValue_Release(&result);
        return seconds;
    }
    CInstance* self = nullptr;
};

std::map<std::string, std::pair<double, double>> g_Ratios;  // what: (plain, with a link)

void BM_Programs(benchmark::State& state)
{
    Programs programs;
    Sockets_InstallService(&Sockets_PosixService());
    const char* names[] = {"fib", "loop", "self"};
    const double arguments[] = {22, 0, 0};
    double best[3][2];
    for (auto& b : best) b[0] = b[1] = 1e30;
    for (auto _ : state) {
        for (int linked = 0; linked < 2; ++linked) {
            if (linked) Debug_OpenServer(0);
            for (int p = 0; p < 3; ++p) best[p][linked] = std::min(best[p][linked], programs.Run(p, arguments[p]));
            if (linked) Debug_FreeTransport();
        }
    }
    for (int p = 0; p < 3; ++p) {
        g_Ratios[std::string("program ") + names[p]] = {best[p][0], best[p][1]};
        state.counters[std::string(names[p]) + "_ratio"] = best[p][1] / best[p][0];
    }
}

// --- the world frame ------------------------------------------------------------------

uint64_t IdleCodeAddress()
{
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->m_pNext)
        if (std::string(c->i_pName) == "idle" && c->i_pVM != nullptr) return reinterpret_cast<uint64_t>(c->i_pVM->m_pBuffer);
    return 0;
}

void BM_WorldFrame(benchmark::State& state)
{
    constexpr int kBlock = 61;
    const std::vector<uint8_t> bytes = BuildWorld(true, 1000, false, true);
    Runner_ResetAll();
    Sockets_InstallService(&Sockets_PosixService());
    Variable_InitBuiltIns();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) std::fprintf(stderr, "the world did not load\n");
    Run_Start();
    for (int i = 0; i < 2; ++i) Run_Frame();
    double best[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int linked = 0; linked < 2; ++linked) {
            if (linked) {
                Debug_OpenServer(0);
                const uint64_t idle = IdleCodeAddress();
                for (int i = 0; i < 256; ++i) Debug_SetBreakpoint(idle + 4 * static_cast<uint64_t>(i), true, 0, nullptr);
            }
            const Clock::time_point start = Clock::now();
            for (int f = 0; f < kBlock; ++f) Run_Frame();
            best[linked] = std::min(best[linked], Seconds(start) / kBlock);
            if (linked) {
                Debug_RestoreBreakpointWords();
                g_DebuggerLink.Reset();
                Debug_FreeTransport();
            }
        }
    }
    g_Ratios["world frame"] = {best[0], best[1]};
    state.counters["frame_ratio"] = best[1] / best[0];
    Run_StopGame();
    Runner_UnloadGame();
}

}  // namespace

BENCHMARK(BM_Programs)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldFrame)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [what, times] : g_Ratios)
        std::printf("%-14s plain %9.3f ms  with a link %9.3f ms  ratio %.3f (goal %.2f)\n", what.c_str(),
                    times.first * 1e3, times.second * 1e3, times.second / times.first,
                    what == "world frame" ? 1.05 : 1.3);
    return 0;
}
