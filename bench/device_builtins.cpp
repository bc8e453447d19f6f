// The device family's per-frame builtins called from game code, in one
// process: assembled code (run by the interpreter) that calls one builtin
// 10,000 times, as a game reading its pointers every frame would:
//   mouse_x:    device_mouse_x(1) (the room position through the views);
//   mouse_x_to_gui: device_mouse_x_to_gui(1) (the inverse GUI transform);
//   nop1:       the anchor of both: a builtin bound to Builtin_Nop with one
//               argument (ads_engagement_launch), the same loop;
//   timer:      get_timer();
//   nop0:       its anchor: a builtin bound to Builtin_Nop without
//               arguments (achievement_login), the same loop.
// The builtins are registered by loading a game (every family, as at a game
// start). main prints the ratios (goals: at most 1.3 for the pointers, 1.2
// for the timer). Times are processor time: the machine may be shared.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/assembled_code.h"
#include "bench/best_times.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_data.h"
#include "runner/input/io_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/render/room_draw.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

// 10,000 calls of FUNCTION with ARGS arguments (each the number 1).
const char* const kLoop = R"(
    push.i.e 0
    pop.v.i local.i
next:
    ARGUMENTS
    call.i FUNCTION, COUNT
    popz.v
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 10000
    set.i.v lt
    bt next
    push.i.e 0
    ret.v
)";

struct Case {
    const char* label;
    const char* builtin;
    int arguments;
};
const Case kCases[] = {{"mouse_x", "device_mouse_x", 1},
                       {"mouse_x_to_gui", "device_mouse_x_to_gui", 1},
                       {"nop1", "ads_engagement_launch", 1},
                       {"timer", "get_timer", 0},
                       {"nop0", "achievement_login", 0}};

void Replace(std::string* text, const std::string& what, const std::string& with)
{
    text->replace(text->find(what), what.size(), with);
}

struct Setup {
    Setup()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!gamedata::BuildFromDescription("object o\nroom r speed 1000\nroomorder 0\n", &bytes, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        for (const Case& c : kCases) {
            int32_t id = -1;
            if (!Code_Function_Find(c.builtin, &id)) {
                std::fprintf(stderr, "no builtin %s\n", c.builtin);
                std::exit(1);
            }
            std::string source = kLoop;
            Replace(&source, "ARGUMENTS", c.arguments == 1 ? "push.i 1\n    conv.i.v" : "");
            Replace(&source, "FUNCTION", std::to_string(id));
            Replace(&source, "COUNT", std::to_string(c.arguments));
            codes.push_back(Bench_AssembleCode(source, c.label, {{"i", 100000}}));
        }
        const bool nops = Builtin_Table[FunctionId("ads_engagement_launch")].function == Builtin_Nop &&
                          Builtin_Table[FunctionId("achievement_login")].function == Builtin_Nop;
        if (!nops) {
            std::fprintf(stderr, "the anchors are not bound to Builtin_Nop\n");
            std::exit(1);
        }
        // Device 1 somewhere in the window, a GUI transform that scales.
        g_InputState.deviceX[1] = 317;
        g_InputState.deviceY[1] = 211;
        g_RoomDraw.guiFromWindow[0] = 0.5f;
    }
    static int32_t FunctionId(const char* name)
    {
        int32_t id = -1;
        Code_Function_Find(name, &id);
        return id;
    }
    void Run(size_t i)
    {
        RValue result = RValue_Unset();
        VM::Exec(codes[i].get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        RValue_Release(&result);
    }
    std::vector<std::unique_ptr<CCode>> codes;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

void BM_Case(benchmark::State& state, size_t which)
{
    Setup& s = TheSetup();
    const double start = bench::ProcessSeconds();
    for (auto _ : state) s.Run(which);
    bench::Record(state, kCases[which].label, bench::ProcessSeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    // Builtins and anchors interleaved, three rounds, the best of each kept.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(kCases); ++i)
            benchmark::RegisterBenchmark((std::string("BM_DeviceBuiltins/") + kCases[i].label).c_str(),
                                         [i](benchmark::State& state) { BM_Case(state, i); })
                ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& t = bench::g_times;
    std::printf("\ncase             ns per 10,000 calls\n");
    for (const auto& [name, ns] : t) std::printf("%-16s %16.1f\n", name.c_str(), ns);
    auto ratio = [&](const char* name, const char* anchor) { return t[anchor] > 0 ? t[name] / t[anchor] : 0.0; };
    std::printf("device_mouse_x / a one-argument nop: %.3f (goal at most 1.3)\n", ratio("mouse_x", "nop1"));
    std::printf("device_mouse_x_to_gui / a one-argument nop: %.3f (goal at most 1.3)\n",
                ratio("mouse_x_to_gui", "nop1"));
    std::printf("get_timer / a nop without arguments: %.3f (goal at most 1.2)\n", ratio("timer", "nop0"));
    return 0;
}
