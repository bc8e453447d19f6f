// What the profiler costs the interpreter, in one process: two of the
// interpreter benchmark's programs (recursive Fibonacci through script
// calls, and runs of a short piece of event code from native code, as the
// run loop runs each instance's events) with the profiler measuring every
// call against the same runs with it off (goals: profiled fib at most 3
// times, events at most 2 times the run without it). The profiler takes its
// own time out of what it reports: what it gives the program's items
// (fib's outermost call; every event) is held against the run without the
// profiler (goal: within 5 %).
//
// Each run of the program makes a fresh game (and so a fresh profiler,
// which measures its own time anew) and times pairs of frames: one frame of
// a program profiled and one unprofiled, one right after the other, the
// order turning from pair to pair, so that both sides of a pair meet the
// same machine. A frame is short (Fibonacci of 17, about 5,000 calls; 5,000
// events), so that most frames run whole between two of the system's
// switches even on a busy machine; a pair during which the system took the
// thread off its processor (a side then measured the wait too) is left out.
// Each pair gives its ratios, and a run prints one line: the medians of its
// pairs' ratios. `--runs=N` makes N runs, a line each.
//
// Not measured here: off against a build whose callers have no profiler
// test at all (the goal there is 1.01 times: the off path is one load and a
// branch); that needs a second build of the runner.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr double kFibArgument = 17;
constexpr int kEvents = 5'000;
// Pairs a run times of each program, after a few that warm up.
constexpr int kPairs = 300;
constexpr int kWarmUpPairs = 4;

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
        RValue ignored = RValue_Unset();
        Code_Execute(self, self, Script_Data(2)->m_pCode, &ignored);
        RValue_Release(&ignored);
    }
    ~Programs()
    {
        delete self;
        Run_StopGame();
        Runner_UnloadGame();
    }
    double Fib()
    {
        RValue arg = RValue_Real(kFibArgument);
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
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kEvents; ++i) Code_Execute(self, self, code, &ignored);
        const double seconds = Seconds(start);
        RValue_Release(&ignored);
        return seconds;
    }
    double Run(int which) { return which == 0 ? Fib() : Events(); }
    CInstance* self = nullptr;
};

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

// The thread's switches away from its processor so far.
long Switches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// One frame of a program, profiled or not: its time, what the profiler
// reported of it, and whether the thread kept its processor throughout.
struct Frame {
    double seconds = 0;
    double reported = 0;
    bool whole = false;
};

Frame Play(Programs& programs, int which, int32_t code, bool profiled)
{
    Profiler_SetEnabled(profiled);
    Profiler_FrameBegin();
    const long switches = Switches();
    Frame frame;
    frame.seconds = programs.Run(which);
    frame.whole = Switches() == switches;
    Profiler_FrameEnd();
    if (profiled) frame.reported = Reported(code);
    Profiler_ResetFrame();
    return frame;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// One program's whole pairs in a run: reported/off and on/off of each.
struct Pairs {
    std::vector<double> reported, cost;
};

struct RunResult {
    Pairs programs[2];
    double ownTime = 0, selfTime = 0;  // nanoseconds per item, as the profiler measured them
};

RunResult MeasureRun()
{
    Programs programs;
    const int32_t codes[2] = {Script_Data(0)->m_pCode->i_CodeIndex, Script_Data(1)->m_pCode->i_CodeIndex};
    RunResult result;
    for (int pair = -kWarmUpPairs; pair < kPairs; ++pair) {
        for (int which = 0; which < 2; ++which) {
            const bool onFirst = pair % 2 != 0;
            const Frame first = Play(programs, which, codes[which], onFirst);
            const Frame second = Play(programs, which, codes[which], !onFirst);
            const Frame& on = onFirst ? first : second;
            const Frame& off = onFirst ? second : first;
            if (pair < 0 || !on.whole || !off.whole) continue;
            Pairs& pairs = result.programs[which];
            pairs.reported.push_back(on.reported / off.seconds);
            pairs.cost.push_back(on.seconds / off.seconds);
        }
    }
    const double nanoseconds = g_Profiler.microsecondsPerTick * 1e3 / static_cast<double>(kResidualOne);
    result.ownTime = static_cast<double>(g_Profiler.itemResidual) * nanoseconds;
    result.selfTime = static_cast<double>(g_Profiler.selfResidual) * nanoseconds;
    Profiler_SetEnabled(false);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0 && std::atoi(argv[i] + 7) > 0) {
            runs = std::atoi(argv[i] + 7);
        } else {
            std::fprintf(stderr, "usage: %s [--runs=N]\n", argv[0]);
            return 2;
        }
    }
    std::vector<double> fib, events;
    for (int run = 1; run <= runs; ++run) {
        const RunResult r = MeasureRun();
        const double fibReported = Median(r.programs[0].reported), eventReported = Median(r.programs[1].reported);
        fib.push_back(fibReported);
        events.push_back(eventReported);
        std::printf("run %d: reported/off fib %.3f event %.3f (goal within 5 %%); on/off fib %.2f (goal 3) event "
                    "%.2f (goal 2); medians of %zu and %zu uninterrupted pairs of %d; own time per item %.1f ns, "
                    "%.1f ns of its own\n",
                    run, fibReported, eventReported, Median(r.programs[0].cost), Median(r.programs[1].cost),
                    r.programs[0].reported.size(), r.programs[1].reported.size(), kPairs, r.ownTime, r.selfTime);
        std::fflush(stdout);
    }
    if (runs > 1) {
        const auto [fibLow, fibHigh] = std::minmax_element(fib.begin(), fib.end());
        const auto [eventLow, eventHigh] = std::minmax_element(events.begin(), events.end());
        std::printf("%d runs: reported/off fib %.3f to %.3f, event %.3f to %.3f\n", runs, *fibLow, *fibHigh, *eventLow,
                    *eventHigh);
    }
    return 0;
}
