// Start-up against the number of objects: a game of N objects, each with a
// Create event and one instance in its only room, loaded by the real loader,
// started and run to the end of its first frame; the same game with parents
// and Collision events ("family": the objects in families of 16, the first
// the parent of the other 15, and one object in 64 with a Collision event
// against the parent of one of the first 64 families, so that the object
// pairs, 16 for each event, come from the events through the parents'
// children; an object's Collision events are kept by the other object's
// index, so events naming objects past the first thousand would make the
// game's size grow faster than its objects); and the plain game with the
// script object system on ("script": the objects' names become properties
// of its resource object, the instances script objects). The games are
// written by the game-data builder. Sizes of 1,000, 10,000 and 100,000
// objects run in rounds, the order of the sizes turning from round to round;
// each figure is the median of its rounds. The step from N/10 to N, time(N)
// / time(N/10), reads 10 where start-up grows linearly with the objects (a
// start-up's fixed cost weighs most at 1,000, so the step to 10,000 reads
// less); the time per object is also given against N = 1,000. The end of
// play and the unloading that follow are timed too ("end ms").
//   bench_startup [--rounds=N] [--largest=N]
//   bench_startup --profile=GAME:N   one start-up of GAME (plain, family or script), untimed, for a profiler

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/instance.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

constexpr int kFamilySize = 16;

enum StartupGame { kPlain, kFamily, kScript };
const char* const kGames[] = {"plain", "family", "script"};

std::vector<uint8_t> BuildGame(int objects, StartupGame game)
{
    const bool family = game == kFamily;
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    if (game == kScript) b.Header().infoFlags = 0x8000;
    const int create = b.AddCode(gamedata::AssembleCode("create", R"(
    push.i.e 1
    pop.v.i self.made
)"));
    const int hit = b.AddCode(gamedata::AssembleCode("hit", R"(
    push.i.e 1
    pop.v.i self.hit
)"));
    gamedata::RoomInfo room;
    room.name = "room";
    room.width = room.height = 4096;
    int32_t id = 100000;
    for (int i = 0; i < objects; ++i) {
        gamedata::ObjectInfo object;
        object.name = "o" + std::to_string(i);
        object.events = {{0, 0, create}};
        if (family && i % kFamilySize != 0) object.parent = i / kFamilySize * kFamilySize;
        if (family && i % 64 == 1) object.events.push_back({4, (i / 64 % 64 * kFamilySize) % objects, hit});
        b.AddObject(object);
        room.instances.push_back({(i * 37) % 4000, (i * 53) % 4000, i, ++id});
    }
    b.Header().lastInstanceId = id;
    b.Header().roomOrder = {0};
    b.AddRoom(std::move(room));
    return b.Build();
}

struct Times {
    double start = 0.0, end = 0.0;
};

// Load, start and the first frame, then the end of play and the unloading,
// timed apart; `end` false leaves the end out (a profile of start-up alone).
Times StartUp(const std::vector<uint8_t>& bytes, int objects, bool end = true)
{
    Runner_ResetAll();
    Variable_InitBuiltIns();
    const Clock::time_point start = Clock::now();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) std::fprintf(stderr, "the game of %d objects did not load\n", objects);
    Run_Start();
    Run_Frame();
    Times times;
    times.start = Seconds(start);
    if (Instance_IdCount() != objects)
        std::fprintf(stderr, "the game of %d objects has %d instances\n", objects, Instance_IdCount());
    if (!end) return times;
    const Clock::time_point ending = Clock::now();
    Run_StopGame();
    Runner_UnloadGame();
    times.end = Seconds(ending);
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5, largest = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--largest=", 10) == 0) {
            largest = std::max(1000, std::atoi(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--profile=", 10) == 0) {
            // One start-up of one game, for a profiler: GAME:N.
            const std::string profile = argv[i] + 10;
            const size_t colon = profile.find(':');
            const int n = colon == std::string::npos ? 0 : std::atoi(profile.c_str() + colon + 1);
            for (int g = kPlain; g <= kScript; ++g) {
                if (profile.compare(0, colon, kGames[g]) != 0 || n < 1) continue;
                const Times t = StartUp(BuildGame(n, StartupGame(g)), n, false);
                std::printf("%s %d: %.1f ms\n", kGames[g], n, t.start * 1e3);
                return 0;
            }
            std::fprintf(stderr, "--profile=GAME:N, GAME plain, family or script\n");
            return 2;
        } else {
            std::fprintf(stderr, "usage: bench_startup [--rounds=N] [--largest=N] [--profile=GAME:N]\n");
            return 2;
        }
    }
    std::vector<int> sizes;
    for (int n = 1000; n <= largest; n *= 10) sizes.push_back(n);
    std::map<std::pair<int, int>, std::vector<uint8_t>> games;
    for (int g = kPlain; g <= kScript; ++g)
        for (int n : sizes) games[{g, n}] = BuildGame(n, StartupGame(g));

    std::map<std::pair<int, int>, std::vector<double>> times, ends;
    std::vector<std::pair<int, int>> order;
    for (int g = kPlain; g <= kScript; ++g)
        for (int n : sizes) order.push_back({g, n});
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < order.size(); ++k) {
            const std::pair<int, int> game = order[(k + static_cast<size_t>(r)) % order.size()];
            const Times t = StartUp(games[game], game.second);
            times[game].push_back(t.start);
            ends[game].push_back(t.end);
        }
    }

    std::printf("game      objects  start-up ms (fastest-slowest)  us/object  against 1,000  step from N/10  end ms\n");
    for (int g = kPlain; g <= kScript; ++g) {
        double base = 0.0, previous = 0.0;
        for (int n : sizes) {
            const bench::Spread s = bench::SpreadOf(times[{g, n}]);
            const double perObject = s.median / n * 1e6;
            if (n == sizes.front()) base = perObject;
            std::printf("%-7s %9d  %10.1f (%.1f-%.1f)  %9.3f  %13.2f", kGames[g], n, s.median * 1e3, s.fastest * 1e3,
                        s.slowest * 1e3, perObject, perObject / base);
            if (previous > 0.0) std::printf("  %14.2f", s.median / previous);
            else std::printf("  %14s", "");
            std::printf("  %6.1f\n", bench::SpreadOf(ends[{g, n}]).median * 1e3);
            previous = s.median;
        }
    }
    return 0;
}
