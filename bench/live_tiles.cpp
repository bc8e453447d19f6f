// A live tile notification built by game code, in one process, on a game
// written by the game-data builder, loaded by the real loader and started:
//   game:   a script that begins a "tileWideText03" notification, adds three
//           texts and ends it, run on the interpreter; the end hands it to
//           the application's tile and saves the tiles' file in the save
//           area;
//   anchor: the same notification document built with tinyxml2, printed and
//           written once to the same folder, through the same replacing
//           write (a new file renamed over the old one).
// main prints the ratio (goal at most 2). Both sides wait for the disk, so
// times are wall-clock, the best of three rounds.

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "platform/storage/storage.h"
#include "runner/builtins/win8/tile_state.h"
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

std::vector<uint8_t> TileGame()
{
    auto call = [](const std::string& name, const std::string& text) {
        return "push.s \"" + text + "\"\nconv.s.v\ncall.i " + name + ", 1\npopz.v\n";
    };
    const std::string text = "script s c\nobject o\nroom r speed 1000\ninstance 0 0 0\nroomorder 0\ncode c\n" +
                             call("win8_livetile_notification_begin", "tileWideText03") +
                             call("win8_livetile_notification_text_add", "Level 3 cleared") +
                             call("win8_livetile_notification_text_add", "Score 12000") +
                             call("win8_livetile_notification_text_add", "Best 15000") +
                             "call.i win8_livetile_notification_end, 0\npopz.v\nexit.i\nend\n";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(text, &bytes, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

struct Game {
    Game()
    {
        const std::vector<uint8_t> bytes = TileGame();
        Runner_InstallHooks();
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Variable_InitGlobalDeclared();
        if (!PrepareGame()) std::fprintf(stderr, "the game was not prepared\n");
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

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Game(benchmark::State& state)
{
    Game game;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        Script_Perform(0, nullptr, nullptr, 0, &result, nullptr);
        RValue_Release(&result);
    }
    bench::Record(state, "game", Seconds(std::chrono::steady_clock::now() - start));
    if (g_TileState.appTile.notifications.size() != 1) std::fprintf(stderr, "no notification reached the tile\n");
}

void BM_Anchor(benchmark::State& state)
{
    Storage_CreateArea(StorageArea::Save);
    const std::string path = Storage_AreaPath(StorageArea::Save) + "/anchor.xml";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tinyxml2::XMLDocument xml;
        tinyxml2::XMLElement* tile = xml.NewElement("tile");
        xml.InsertEndChild(tile);
        tinyxml2::XMLElement* binding = tile->InsertNewChildElement("visual")->InsertNewChildElement("binding");
        binding->SetAttribute("template", "TileWideText03");
        int id = 1;
        for (const char* text : {"Level 3 cleared", "Score 12000", "Best 15000"}) {
            tinyxml2::XMLElement* e = binding->InsertNewChildElement("text");
            e->SetAttribute("id", id++);
            e->SetText(text);
        }
        tinyxml2::XMLPrinter printer(nullptr, true);
        xml.Print(&printer);
        Storage_ReplaceFile(path, printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
    }
    bench::Record(state, "anchor", Seconds(std::chrono::steady_clock::now() - start));
}

} // namespace

int main(int argc, char** argv)
{
    // The save area in a folder of the run's own.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "bench_live_tiles";
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    for (int round = 0; round < 3; ++round) {
        // A fixed count: a run of a few iterations is ruled by the luck of
        // one disk flush.
        benchmark::RegisterBenchmark("BM_LiveTiles/game", BM_Game)->Unit(benchmark::kMicrosecond)->Iterations(200);
        benchmark::RegisterBenchmark("BM_LiveTiles/anchor", BM_Anchor)->Unit(benchmark::kMicrosecond)->Iterations(200);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    auto& t = bench::g_times;
    std::printf("\ncase               ns per iteration\n");
    for (const auto& [name, ns] : t) std::printf("%-18s %16.1f\n", name.c_str(), ns);
    std::printf("\nnotification from game code, saved / the document built and written once: %.2f (goal at most 2)\n",
                t["anchor"] > 0 ? t["game"] / t["anchor"] : 0.0);
    return 0;
}
