// The gesture recogniser in a frame's mouse pass, beside the dispatch of the
// events it posts, in one process:
//   gestures: Run_MouseEventPass of a game of header major 2 (written by the
//             game-data builder, loaded by the real loader and started) in
//             a room of 1,000 instances whose object handles the tap, drag
//             and flick events and their global forms, while ten fingers
//             drag across the room, each moving every frame;
//   local_only: the same with an object that handles only the events
//             under the finger (no global forms);
//   dispatch: the anchor: the same game and fingers with header major 1
//             (the recogniser skipped), followed by the dispatch of the
//             events the recogniser posts in such a frame (ten dragging
//             events, each performed on the instances its finger started on
//             and, globally, on all 1,000), through the world's own
//             dispatch but without recognising anything or building maps:
//             the work any recogniser pays to deliver its events, so the
//             ratio is what recognising adds on top of delivering;
//   dispatch_local: the same for the object without the global forms, the
//             anchor of local_only;
//   off:      the gestures-off pass alone (the recogniser skipped and
//             nothing dispatched), reported beside the ratios.
// main prints the ratios (goal: at most 2 against the dispatch of the
// frame's events; instances are collected when a gesture starts, not every
// frame). Times are processor time: the machine may be shared.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/threads/performance_clock.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/input/gestures.h"
#include "runner/input/io_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "runner/world/input_events.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int kInstances = 1000;
constexpr int kFingers = 10;

std::map<std::string, double> g_times;

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

void Record(benchmark::State& state, const std::string& name, double start)
{
    const double per = (Now() - start) / static_cast<double>(state.iterations());
    auto it = g_times.find(name);
    if (it == g_times.end() || per < it->second) g_times[name] = per;
}

std::vector<uint8_t> GestureGame(int major, bool globals)
{
    std::string text = "header major " + std::to_string(major) +
                       "\nheader size 640 480\nsprite s size 32 32\nobject o sprite 0\n";
    for (const int subtype : {0, 2, 3, 4, 5, 64, 66, 67, 68, 69})
        if (globals || subtype < 64) text += "event 13 " + std::to_string(subtype) + " e\n";
    text += "room r size 640 480 speed 1000\n";
    for (int i = 0; i < kInstances; ++i)
        text += "instance 0 " + std::to_string((i * 37) % 608) + " " + std::to_string((i * 53) % 448) + "\n";
    text += "roomorder 0\ncode e\nexit.i\nend\n";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(text, &bytes, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

struct Game {
    explicit Game(const std::vector<uint8_t>& bytes)
    {
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Run_Start();
    }
    ~Game()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
};

// The game's clock: a frame of 60 per second passes between two passes, as
// in play (the rotation test looks back over the samples of its time).
class FrameClock final : public PerformanceClock {
public:
    int64_t ticks = 1000000;
    bool QueryFrequency(int64_t* out) override
    {
        *out = 1000000;
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        *out = ticks;
        return true;
    }
    void WaitTimeout(uint32_t milliseconds) override { ticks += int64_t{milliseconds} * 1000; }
};
FrameClock g_clock;

// Ten fingers held, each 20 pixels further along its row every frame.
void MoveFingers(int frame)
{
    g_clock.ticks += 16667;
    InputState& in = g_InputState;
    for (int d = 0; d < kFingers; ++d) {
        in.mouseHeld[d * kInputButtons] = 1;
        in.deviceX[d] = 10 + (frame * 20) % 600;
        in.deviceY[d] = 20 + d * 44;
    }
}

// The dragging events of a frame, each with the instances its finger
// started on, as the recogniser would post them (without maps).
void PostDraggingEvents()
{
    g_Gestures.events.clear();
    for (int d = 0; d < kFingers; ++d) {
        GestureEvent event;
        event.kind = 3;
        for (const int subtype : {2, 3, 4, 5})
            Run_CollectGestureInstances(subtype, static_cast<float>(g_InputState.deviceX[d]),
                                        static_cast<float>(g_InputState.deviceY[d]), &event.instances);
        g_Gestures.events.push_back(std::move(event));
    }
}

void BM_Pass(benchmark::State& state, int major, bool globals, bool dispatch, const char* name)
{
    Game game(GestureGame(major, globals));
    int frame = 0;
    // The fingers go down and become drags before the measured frames.
    for (; frame < 3; ++frame) {
        MoveFingers(frame);
        Run_MouseEventPass();
    }
    if (dispatch) PostDraggingEvents();
    const double start = Now();
    for (auto _ : state) {
        MoveFingers(frame++);
        Run_MouseEventPass();
        if (dispatch) Run_GestureEvents();
    }
    Record(state, name, start);
    if (dispatch) g_Gestures.events.clear();
    for (int d = 0; d < kFingers; ++d) g_InputState.mouseHeld[d * kInputButtons] = 0;
    Run_MouseEventPass();
}

} // namespace

int main(int argc, char** argv)
{
    PerformanceClock_InstallService(&g_clock);
    Timing_Init();
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("BM_Gestures/gestures", BM_Pass, 2, true, false, "gestures")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Gestures/local_only", BM_Pass, 2, false, false, "local_only")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Gestures/dispatch", BM_Pass, 1, true, true, "dispatch")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Gestures/dispatch_local", BM_Pass, 1, false, true, "dispatch_local")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Gestures/off", BM_Pass, 1, true, false, "off")->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double on = g_times["gestures"], local = g_times["local_only"], off = g_times["off"];
    const double dispatch = g_times["dispatch"], dispatchLocal = g_times["dispatch_local"];
    std::printf("\ncase             ns per iteration\n");
    for (const auto& [name, ns] : g_times) std::printf("%-16s %16.0f\n", name.c_str(), ns);
    std::printf("\nmouse pass with ten dragging fingers / the dispatch of their events: %.2f (goal at most 2)\n",
                dispatch > 0 ? on / dispatch : 0.0);
    std::printf("the same without the global forms / the dispatch of their events: %.2f\n",
                dispatchLocal > 0 ? local / dispatchLocal : 0.0);
    // The global forms perform every frame's ten dragging events on all
    // 1,000 instances; without them the recogniser's own work shows.
    std::printf("the global forms' share of the pass: %.2f\n", on > 0 ? (on - local) / on : 0.0);
    std::printf("the dispatch alone / the gestures-off pass: %.2f\n", off > 0 ? dispatch / off : 0.0);
    return 0;
}
