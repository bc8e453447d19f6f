// Game patterns that change many instances' place in the room's lists at
// once, beside 1,000 and 20,000 instances: every instance changing its depth
// each frame, every instance changing its object each frame, 100 instances
// deactivated and 100 activated again each frame, and a room whose
// instances change their depth and destroy themselves in their Create
// events. Each game is written by the game-data builder, loaded by the real
// loader and started and stepped by the real run loop. The closing lines
// give each pattern's cost per changed instance and its ratio at 20,000
// against 1,000.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runner/objects/collision_tree.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/world/room.h"
#include "tools/gamedata/builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

enum Pattern { kDepth, kObject, kActivation, kDestroy, kPatternCount };
const char* const kPatternNames[] = {"depth", "object", "activation", "destroy"};
constexpr int kBlinkers = 100;

std::string Call(const std::string& name, const std::vector<int>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// `active` false gives the same room with no events on the changing
// objects: the plain frames the pattern's frames are set against.
std::vector<uint8_t> BuildGame(Pattern pattern, int n, bool active)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    b.Header().gameSpeed = 1000000.0f;
    gamedata::RoomInfo room;
    room.name = "lists";
    room.width = room.height = 1024;
    room.speed = 1000000;
    int32_t id = 100000;
    auto code = [&b](const char* name, const std::string& text) {
        gamedata::CodeEntry entry = gamedata::AssembleCode(name, text + "exit.i\n");
        for (gamedata::VariableUse& use : entry.variables)
            if (use.name == "x" || use.name == "depth") use.kind = gamedata::kVarBuiltin;
        return b.AddCode(entry);
    };

    switch (pattern) {
    case kDepth: {
        // Every instance starts at its own depth and swaps its sign each
        // frame: the whole room is sorted again every frame.
        gamedata::ObjectInfo sorter;
        sorter.name = "sorter";
        if (active) {
            const int create = code("create", "push.v self.x\npop.v.v self.depth\n");
            const int step = code("step", "push.v self.depth\nneg.v\npop.v.v self.depth\n");
            sorter.events = {{0, 0, create}, {3, 0, step}};
        }
        b.AddObject(sorter);
        for (int i = 0; i < n; ++i) room.instances.push_back({1 + i, 0, 0, ++id});
        break;
    }
    case kObject: {
        // Every instance turns into the other object each frame.
        gamedata::ObjectInfo a, c;
        a.name = "a";
        c.name = "b";
        if (active) {
            a.events = {{3, 0, code("a_step", Call("instance_change", {1, 0}))}};
            c.events = {{3, 0, code("b_step", Call("instance_change", {0, 0}))}};
        }
        b.AddObject(a);
        b.AddObject(c);
        for (int i = 0; i < n; ++i) room.instances.push_back({i % 1000, i / 1000, 0, ++id});
        break;
    }
    case kActivation: {
        // 100 blinkers deactivate themselves in the Begin Step; the keeper
        // activates them again by id in the End Step. The other instances
        // stand still at depths of their own.
        gamedata::ObjectInfo blinker, keeper, still;
        blinker.name = "blinker";
        keeper.name = "keeper";
        still.name = "still";
        if (active) {
            blinker.events = {{3, 1, code("blink", Call("instance_deactivate_object", {-1}))}};
            const std::string loop = R"(
    push.i.e 0
    pop.v.i self.j
loop:
    push.v self.j
    push.i )" + std::to_string(kBlinkers) + R"(
    set.i.v lt
    bf done
    push.v self.j
    push.i 100001
    add.i.v
    call.i instance_activate_object, 1
    popz.v
    push.v self.j
    push.i.e 1
    add.i.v
    pop.v.v self.j
    b loop
done:
)";
            keeper.events = {{3, 2, code("keep", loop)}};
        }
        const int placeDepth = code("place", "push.v self.x\npop.v.v self.depth\n");
        still.events = {{0, 0, placeDepth}};
        blinker.events.push_back({0, 0, placeDepth});
        b.AddObject(blinker);
        b.AddObject(keeper);
        b.AddObject(still);
        for (int i = 0; i < kBlinkers; ++i) room.instances.push_back({(i * 37) % 1000, 0, 0, ++id});
        for (int i = 0; i < n; ++i) room.instances.push_back({i % 1000, 1 + i / 1000, 2, ++id});
        room.instances.push_back({0, 0, 1, ++id});
        break;
    }
    case kDestroy: {
        // Every instance changes its depth and destroys itself in its Create
        // event: the room's start purges them with their depth changes
        // still pending.
        gamedata::ObjectInfo doomed;
        doomed.name = "doomed";
        if (active)
            doomed.events = {{0, 0, code("doom", "push.v self.x\npop.v.v self.depth\n" +
                                                     std::string("call.i instance_destroy, 0\npopz.v\n"))}};
        b.AddObject(doomed);
        for (int i = 0; i < n; ++i) room.instances.push_back({1 + i, 0, 0, ++id});
        break;
    }
    default:
        break;
    }
    b.Header().lastInstanceId = id;
    b.Header().roomOrder = {0};
    b.AddRoom(std::move(room));
    return b.Build();
}

// A loaded and started game; the end of play frees what start-up made.
struct Game {
    explicit Game(const std::vector<uint8_t>& bytes)
    {
        Variable_InitBuiltIns();
        const Clock::time_point start = Clock::now();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Run_Start();
        startSeconds = Seconds(start);
    }
    ~Game()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    double startSeconds = 0.0;
};

struct Figures {
    double active = 0.0;  // seconds per frame or start-up with the pattern
    double plain = 0.0;   // the same room without it
    int changes = 0;      // instances changed per frame or start-up
};
std::map<std::pair<int, int>, Figures> g_Figures;

[[gnu::noinline]] double Frames(int frames)
{
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < frames; ++f) Run_Frame();
    return Seconds(start) / frames;
}

// The fastest of the blocks of frames (or of the start-ups): a busy machine
// only ever slows a block down.
double Measure(const std::vector<uint8_t>& bytes, Pattern pattern, int blocks)
{
    double best = 1e30;
    if (pattern == kDestroy) {
        for (int i = 0; i < blocks; ++i) best = std::min(best, Game(bytes).startSeconds);
        return best;
    }
    constexpr int kBlockFrames = 4;
    Game game(bytes);
    for (int i = 0; i < 2; ++i) Run_Frame();
    for (int i = 0; i < blocks; ++i) best = std::min(best, Frames(kBlockFrames));
    return best;
}

void BM_Pattern(benchmark::State& state, Pattern pattern)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<uint8_t> activeBytes = BuildGame(pattern, n, true);
    const std::vector<uint8_t> plainBytes = BuildGame(pattern, n, false);
    Figures& f = g_Figures[{pattern, n}];
    f.changes = pattern == kActivation ? 2 * kBlinkers : n;
    f.active = f.plain = 1e30;
    // LISTS_ONLY=active or plain measures one kind alone, for instruction
    // counts under a profiler.
    const char* only = std::getenv("LISTS_ONLY");
    const bool doActive = only == nullptr || std::strcmp(only, "plain") != 0;
    const bool doPlain = only == nullptr || std::strcmp(only, "active") != 0;
    for (auto _ : state) {
        if (doActive) f.active = std::min(f.active, Measure(activeBytes, pattern, 2));
        if (doPlain) f.plain = std::min(f.plain, Measure(plainBytes, pattern, 2));
    }
    state.counters["active_ms"] = f.active * 1e3;
    state.counters["plain_ms"] = f.plain * 1e3;
}

const int kSizes[] = {1000, 20000};

// LISTS_ROUNDS sets the rounds of each benchmark (3 unless given).
int Rounds()
{
    const char* text = std::getenv("LISTS_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 3;
}

void RegisterAll()
{
    for (int p = 0; p < kPatternCount; ++p) {
        for (int n : kSizes) {
            benchmark::RegisterBenchmark((std::string("BM_InstanceLists/") + kPatternNames[p]).c_str(), BM_Pattern,
                                         static_cast<Pattern>(p))
                ->Arg(n)
                ->Iterations(Rounds())
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void PrintRatios()
{
    std::printf("\npattern         N  changes  with ms  plain ms  ns/changed instance  ratio\n");
    for (int p = 0; p < kPatternCount; ++p) {
        auto base = g_Figures.find({p, kSizes[0]});
        for (int n : kSizes) {
            auto it = g_Figures.find({p, n});
            if (it == g_Figures.end()) continue;
            const Figures& f = it->second;
            const double per = (f.active - f.plain) / f.changes * 1e9;
            double ratio = 0.0;
            if (base != g_Figures.end()) {
                const Figures& b = base->second;
                const double basePer = (b.active - b.plain) / b.changes * 1e9;
                ratio = basePer > 0.0 ? per / basePer : 0.0;
            }
            std::printf("%-10s %6d  %7d  %7.3f  %8.3f  %19.1f  %5.2f\n", kPatternNames[p], n, f.changes,
                        f.active * 1e3, f.plain * 1e3, per, ratio);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
