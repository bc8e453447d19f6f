// The file console of a game played without a tool: the first text goes out
// and nobody takes it, so every later line waits in the pending text. A line
// must cost the same however much text waits before it: the time per line
// stays flat from 10,000 to 160,000 lines (the complexity fit reports N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/storage/storage.h"
#include "runner/foundation/console.h"

namespace {

// A temporary folder of the benchmark's own, as the runner's for a game.
struct ConsoleFolder {
    ConsoleFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/bench-console-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        setenv("TMPDIR", root.c_str(), 1);
        Storage_SetGameFile((root + "/game.win").c_str());
        if (!FileConsole_Init()) std::abort();
        data = Storage_AreaPath(StorageArea::Temp) + "/gamedebug.txt";
    }
    ~ConsoleFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    std::string data;
};

void BM_PendingLines(benchmark::State& state)
{
    static ConsoleFolder folder;
    const auto lines = static_cast<int>(state.range(0));
    const std::string line = "a line of the game's debug output, as show_debug_message writes it\n";
    for (auto _ : state) {
        state.PauseTiming();
        // What the last round left pending goes out in a file that nobody
        // takes: every line of this round waits behind it.
        std::remove(folder.data.c_str());
        FileConsole_WriteData(false);
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i) FileConsole_Append(line.c_str());
    }
    state.SetComplexityN(lines);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_PendingLines)->RangeMultiplier(4)->Range(10000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
