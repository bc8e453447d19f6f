// A room of N movers whose Step events do a little arithmetic on their own
// variables and move, with Collision events against N/10 walls, at constant
// density (the room grows with N), in both file formats: the cost of a frame
// per instance, of start-up and of the end of play, and the cost of 100
// creates and 100 destroys per frame beside 1,000 and 20,000 other
// instances, and the growth of the frame's cost with N in interleaved
// rounds. The game is written by the game-data builder, loaded by the
// real loader and stepped by the real run loop. The closing lines give each
// figure against N = 1,000.
//   bench_world [--churn-rounds=N] [Google Benchmark's flags]
// The creates and destroys are timed themselves, in rounds of their own
// after the benchmarks (--churn-rounds=0 leaves them out).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "runner/world/instance_commands.h"
#include "runner/objects/collision_tree.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"
#include "bench/rounds.h"
#include "bench/world_scene.h"
#include "tools/gamedata/builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A loaded and started world; the end of play frees what start-up made.
struct World {
    World(bool newFormat, int movers, bool wallsOnly = false, bool collisionEvents = true)
    {
        const std::vector<uint8_t> bytes = BuildWorld(newFormat, movers, wallsOnly, false, collisionEvents);
        // The runner's hooks first: the built-in names come through them.
        Runner_ResetAll();
        Variable_InitBuiltIns();
        const Clock::time_point start = Clock::now();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the world did not load\n");
        Run_Start();
        startSeconds = Seconds(start);
        instances = Instance_IdCount();
    }
    ~World() { End(); }
    // Ends play and unloads the game (once); returns the seconds it took.
    // A function of its own, so that a profile tells the end of play apart.
    [[gnu::noinline]] double End()
    {
        if (ended) return 0.0;
        ended = true;
        const Clock::time_point start = Clock::now();
        Run_StopGame();
        Runner_UnloadGame();
        return Seconds(start);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    double startSeconds = 0.0;
    int instances = 0;
    bool ended = false;
};

struct WorldFigures {
    int instances = 0;
    double frameSeconds = 0.0;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};
std::map<std::pair<bool, int>, WorldFigures> g_WorldFigures;

// A mover turns every 61 frames, so the frames of one 122-frame cycle hold
// every kind of frame there is, whatever N. Each half cycle is timed twice
// and its faster turn counts, as does the fastest of three start-ups: a busy
// machine only ever slows a block down.
void BM_WorldFrame(benchmark::State& state, bool newFormat)
{
    constexpr int kHalfCycle = 61;
    const int movers = static_cast<int>(state.range(0));
    double startSeconds = 1e30;
    for (int i = 0; i < 2; ++i) startSeconds = std::min(startSeconds, World(newFormat, movers).startSeconds);
    World world(newFormat, movers);
    startSeconds = std::min(startSeconds, world.startSeconds);
    for (int i = 0; i < 2; ++i) Run_Frame();  // the first Step and collisions
    double half[2] = {1e30, 1e30};
    int block = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int f = 0; f < kHalfCycle; ++f) Run_Frame();
        half[block % 2] = std::min(half[block % 2], Seconds(start));
        ++block;
    }
    WorldFigures& figures = g_WorldFigures[{newFormat, movers}];
    figures.instances = world.instances;
    figures.frameSeconds = (half[0] + half[1]) / (2 * kHalfCycle);
    figures.startSeconds = startSeconds;
    figures.endSeconds = world.End();
    state.counters["instances"] = world.instances;
    state.counters["startup_ms"] = startSeconds * 1e3;
    state.counters["frame_ms"] = figures.frameSeconds * 1e3;
    state.counters["end_ms"] = figures.endSeconds * 1e3;
}

// 100 sparks made and the 100 of the frame before destroyed each frame in a
// room of still walls (which run no events, so that little else happens).
// The frame's destructions are purged at its end, and the purge may rebuild
// the index. The churned frame stays a function of its own, so that a
// profile (callgrind's inclusive counts) tells it apart.
[[gnu::noinline]] void ChurnedFrame(std::vector<CInstance*>& previous, int& n, int movers, int side)
{
    for (CInstance* spark : previous) Action_KillObject(spark);
    previous.clear();
    for (int i = 0; i < 100; ++i, ++n) {
        const int cell = (n * 7919) % movers;
        previous.push_back(Room_CreateInstance(static_cast<float>((cell % side) * kCell + 4),
                                               static_cast<float>((cell / side) * kCell + 4), kSpark));
    }
    Run_Frame();
}

[[gnu::noinline]] void PlainFrame() { Run_Frame(); }

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The creates and destroys timed themselves: each frame's 100 destroys with
// the purge that takes their instances out (run at once instead of at the
// frame's end), and its 100 creates, on this thread's processor clock; the
// frame itself is not timed. Rounds load each world in turn (both formats,
// beside 1,000 and 20,000 walls) and churn it for a block of frames, so that
// whatever else slows the machine falls on every world alike.
struct ChurnFigures {
    std::vector<double> destroyUs, createUs;  // per frame: each round's block mean
};
std::map<std::pair<bool, int>, ChurnFigures> g_ChurnFigures;

void ChurnRounds(int rounds)
{
    constexpr int kFrames = 40;
    for (int round = 0; round < rounds; ++round) {
        for (bool newFormat : {true, false}) {
            for (int walls : {1000, 20000}) {
                World world(newFormat, walls, true);
                for (int i = 0; i < 2; ++i) Run_Frame();
                const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(walls))));
                std::vector<CInstance*> previous;
                int n = 0;
                double destroying = 0.0, creating = 0.0;
                for (int f = 0; f < kFrames + 2; ++f) {
                    const double start = ThreadSeconds();
                    for (CInstance* spark : previous) Action_KillObject(spark);
                    previous.clear();
                    Room_PurgeDestroyedInstances();
                    const double destroyed = ThreadSeconds();
                    for (int i = 0; i < 100; ++i, ++n) {
                        const int cell = (n * 7919) % walls;
                        previous.push_back(Room_CreateInstance(static_cast<float>((cell % side) * kCell + 4),
                                                               static_cast<float>((cell / side) * kCell + 4), kSpark));
                    }
                    const double created = ThreadSeconds();
                    // The first two frames fill the pools and the grids.
                    if (f >= 2) {
                        destroying += destroyed - start;
                        creating += created - destroyed;
                    }
                    Run_Frame();
                }
                ChurnFigures& figures = g_ChurnFigures[{newFormat, walls}];
                figures.destroyUs.push_back(destroying / kFrames * 1e6);
                figures.createUs.push_back(creating / kFrames * 1e6);
            }
        }
    }
}

const int kSizes[] = {1000, 10000, 50000};

// The growth of a frame's cost per instance with the world: rounds in which
// each size in turn is loaded, stepped through whole 122-frame cycles (more
// of them in a small world, so that each block runs about as long) and
// unloaded, so that whatever else slows the machine falls on every size
// alike. Each round gives each size's time per instance per frame against
// N = 1,000's in the same round; the median of the rounds counts.
struct ScalingFigures {
    std::vector<double> perInstance[3];  // ns per instance per frame, by round, for kSizes
    std::vector<double> ratio[3];        // against N = 1,000, by round
};
std::map<bool, ScalingFigures> g_ScalingFigures;

double Median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void BM_WorldScaling(benchmark::State& state, bool newFormat)
{
    constexpr int kCycle = 122;
    ScalingFigures& figures = g_ScalingFigures[newFormat];
    for (auto _ : state) {
        double perInstance[3] = {};
        for (int s = 0; s < 3; ++s) {
            const int movers = kSizes[s];
            World world(newFormat, movers);
            for (int i = 0; i < 2; ++i) Run_Frame();
            const int cycles = std::max(1, 50000 / movers);
            const Clock::time_point start = Clock::now();
            for (int f = 0; f < cycles * kCycle; ++f) Run_Frame();
            perInstance[s] = Seconds(start) / (cycles * kCycle) / world.instances * 1e9;
        }
        for (int s = 0; s < 3; ++s) {
            figures.perInstance[s].push_back(perInstance[s]);
            figures.ratio[s].push_back(perInstance[s] / perInstance[0]);
        }
    }
    state.counters["ratio_10k"] = Median(figures.ratio[1]);
    state.counters["ratio_50k"] = Median(figures.ratio[2]);
}

void RegisterAll()
{
    for (bool newFormat : {true, false}) {
        const char* format = newFormat ? "new" : "old";
        for (int n : kSizes) {
            // Half cycles: each is timed twice (see BM_WorldFrame).
            const int iterations = 4;
            benchmark::RegisterBenchmark((std::string("BM_WorldFrame/") + format).c_str(), BM_WorldFrame, newFormat)
                ->Arg(n)
                ->Iterations(iterations)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((std::string("BM_WorldScaling/") + format).c_str(), BM_WorldScaling,
                                     newFormat)
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintRatios()
{
    std::printf("\nformat      N  instances  frame ms  ns/instance/frame  ratio  start-up ms  us/instance  ratio"
                "  end ms  us/instance  ratio\n");
    for (bool newFormat : {true, false}) {
        auto base = g_WorldFigures.find({newFormat, 1000});
        for (int n : kSizes) {
            auto it = g_WorldFigures.find({newFormat, n});
            if (it == g_WorldFigures.end()) continue;
            const WorldFigures& f = it->second;
            const double perFrame = f.frameSeconds / f.instances * 1e9;
            const double perStart = f.startSeconds / f.instances * 1e6;
            const double perEnd = f.endSeconds / f.instances * 1e6;
            double frameRatio = 0.0, startRatio = 0.0, endRatio = 0.0;
            if (base != g_WorldFigures.end()) {
                frameRatio = perFrame / (base->second.frameSeconds / base->second.instances * 1e9);
                startRatio = perStart / (base->second.startSeconds / base->second.instances * 1e6);
                endRatio = perEnd / (base->second.endSeconds / base->second.instances * 1e6);
            }
            std::printf("%-6s %6d  %9d  %8.3f  %17.1f  %5.2f  %11.2f  %11.3f  %5.2f  %6.2f  %11.3f  %5.2f\n",
                        newFormat ? "new" : "old", n, f.instances, f.frameSeconds * 1e3, perFrame, frameRatio,
                        f.startSeconds * 1e3, perStart, startRatio, f.endSeconds * 1e3, perEnd, endRatio);
        }
    }
    std::printf("\ninterleaved rounds: format  N  ns/instance/frame (median)  against N = 1,000 (median of rounds)"
                "  rounds\n");
    for (const auto& [newFormat, figures] : g_ScalingFigures) {
        for (int s = 0; s < 3; ++s)
            std::printf("%-6s %6d  %26.1f  %38.3f  %6zu\n", newFormat ? "new" : "old", kSizes[s],
                        Median(figures.perInstance[s]), Median(figures.ratio[s]), figures.ratio[s].size());
    }
    if (g_ChurnFigures.empty()) return;
    std::printf("\n100 destroys (with their purge) and 100 creates a frame, us, median of rounds (fastest-slowest)\n"
                "format  beside   destroys                   creates                    both   against 1,000\n");
    for (bool newFormat : {true, false}) {
        double base = 0.0;
        for (int n : {1000, 20000}) {
            auto it = g_ChurnFigures.find({newFormat, n});
            if (it == g_ChurnFigures.end()) continue;
            const bench::Spread d = bench::SpreadOf(it->second.destroyUs), c = bench::SpreadOf(it->second.createUs);
            std::vector<double> both;
            for (size_t r = 0; r < it->second.destroyUs.size(); ++r)
                both.push_back(it->second.destroyUs[r] + it->second.createUs[r]);
            const double total = bench::SpreadOf(both).median;
            if (n == 1000) base = total;
            std::printf("%-6s  %6d  %7.1f (%6.1f-%7.1f)  %7.1f (%6.1f-%7.1f)  %7.1f  %5.2f\n", newFormat ? "new" : "old",
                        n, d.median, d.fastest, d.slowest, c.median, c.fastest, c.slowest, total,
                        base > 0.0 ? total / base : 0.0);
        }
    }
}

} // namespace

// The frames a profile counts (a tool's toggle names this function).
[[gnu::noinline]] void ProfiledFrames(bool churn, int frames, int movers)
{
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(movers))));
    std::vector<CInstance*> previous;
    int n = 0;
    for (int i = 0; i < frames; ++i) {
        if (churn) ChurnedFrame(previous, n, movers, side);
        else PlainFrame();
    }
}

// "--profile=FORMAT:N:FRAMES" (FORMAT new, old, churn-new, churn-old,
// walls-new and walls-old for the churn's room without the churn, or
// quiet-new and quiet-old for the movers' room without Collision events): starts
// that one world, runs the two frames the timed runs also leave out, then
// its frames untimed in ProfiledFrames, for instruction counters and cache
// simulators, which run too slowly for the timed blocks.
bool Profile(const char* spec)
{
    char format[16] = {};
    int movers = 0, frames = 0;
    if (std::sscanf(spec, "%15[a-z-]:%d:%d", format, &movers, &frames) != 3 || movers <= 0) return false;
    const std::string f = format;
    const bool churn = f.rfind("churn-", 0) == 0, walls = f.rfind("walls-", 0) == 0;
    const bool quiet = f.rfind("quiet-", 0) == 0;
    const bool newFormat = (churn || walls || quiet ? f.substr(6) : f) == "new";
    World world(newFormat, movers, churn || walls, !quiet);
    for (int i = 0; i < 2; ++i) Run_Frame();
    const CCollisionTree::MoveCounts before = g_CollisionTree != nullptr ? g_CollisionTree->Moves() : CCollisionTree::MoveCounts{};
    ProfiledFrames(churn, frames, movers);
    std::printf("%s %d: %d instances, %d frames\n", format, movers, world.instances, frames);
    if (g_CollisionTree != nullptr) {
        // How the index's moves went in those frames.
        const CCollisionTree::MoveCounts& after = g_CollisionTree->Moves();
        std::printf("moves back into their own leaf %lld, worked out from below the root %lld, leaving their leaf "
                    "under the minimum %lld; nodes split %lld\n",
                    static_cast<long long>(after.ownLeaf - before.ownLeaf),
                    static_cast<long long>(after.belowRoot - before.belowRoot),
                    static_cast<long long>(after.underfull - before.underfull),
                    static_cast<long long>(after.splits - before.splits));
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]).rfind("--profile=", 0) == 0) return Profile(argv[1] + 10) ? 0 : 1;
    int churnRounds = 7;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--churn-rounds=", 15) == 0) churnRounds = std::max(0, std::atoi(argv[i] + 15));
        else argv[kept++] = argv[i];
    }
    argc = kept;
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ChurnRounds(churnRounds);
    PrintRatios();
    return 0;
}
