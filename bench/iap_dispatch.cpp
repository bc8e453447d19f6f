// The in-app purchase dispatch beside the asynchronous events' own, in one
// process, on the same game (written by the game-data builder, loaded by
// the real loader and started) of 100 instances whose object handles both
// the IAP event (other 66) and the HTTP event (other 62):
//   iap:         100 purchase results posted from a thread of their own,
//                then the frame's IAP_DispatchEvents, which handles each
//                and performs its event on the 100 instances;
//   async:       the anchor: 100 maps of the same three pairs posted with
//                CreateAsyncEventWithDSMap, then AsyncRequests_ProcessPass;
//   iap_empty:   IAP_DispatchEvents of a frame without results;
//   async_empty: AsyncRequests_ProcessPass of a frame without events.
// main prints the ratios (goals: at most 1.5 and 1.1) of the medians of
// rounds in which every case runs once, in turn (bench/rounds.h). Times are
// processor time: the machine may be shared.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/best_times.h"
#include "runner/builtins/iap/iap_layer.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/async_dispatch.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int kInstances = 100;
constexpr int kResults = 100;

std::vector<uint8_t> DispatchGame()
{
    std::string text = "object o\nevent 7 66 e\nevent 7 62 e\nroom r speed 1000\n";
    for (int i = 0; i < kInstances; ++i) text += "instance 0 " + std::to_string(i) + " 0\n";
    text += "roomorder 0\ncode e\nexit.i\nend\n";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(text, &bytes, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

struct Game {
    Game()
    {
        const std::vector<uint8_t> bytes = DispatchGame();
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Run_Start();
        // One product, bought into slot 0 by every result.
        g_IAP.products.push_back(std::make_unique<IAPProduct>());
        g_IAP.products.back()->id = "gems";
        g_IAP.status = kIAPAvailable;
    }
    ~Game()
    {
        g_IAP.Reset();
        Run_StopGame();
        Runner_UnloadGame();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
};

void BM_Iap(benchmark::State& state)
{
    Game game;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        std::thread([] {
            for (int i = 0; i < kResults; ++i)
                g_IAP.storeResults.PurchaseResult(R"({"productId":"gems","orderId":"o1","purchaseToken":"t1",)"
                                                  R"("purchaseIndex":0,"purchaseState":0,"response":0})");
        }).join();
        IAP_DispatchEvents();
    }
    bench::Record(state, "iap", bench::ProcessSeconds() - start);
}

void BM_Async(benchmark::State& state)
{
    Game game;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        std::thread([] {
            for (int i = 0; i < kResults; ++i) {
                const DsMapPair pairs[] = {{"type", 2, nullptr}, {"index", 0, nullptr}, {"response", 0, nullptr}};
                CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(3, pairs), 62);
            }
        }).join();
        AsyncRequests_ProcessPass();
    }
    bench::Record(state, "async", bench::ProcessSeconds() - start);
}

void BM_IapEmpty(benchmark::State& state)
{
    Game game;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) IAP_DispatchEvents();
    bench::Record(state, "iap_empty", bench::ProcessSeconds() - start);
}

void BM_AsyncEmpty(benchmark::State& state)
{
    Game game;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) AsyncRequests_ProcessPass();
    bench::Record(state, "async_empty", bench::ProcessSeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    benchmark::RegisterBenchmark("BM_IapDispatch/iap", BM_Iap)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_IapDispatch/async", BM_Async)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_IapDispatch/iap_empty", BM_IapEmpty);
    benchmark::RegisterBenchmark("BM_IapDispatch/async_empty", BM_AsyncEmpty);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RunRecordedInRounds(rounds, {"BM_IapDispatch/iap", "BM_IapDispatch/async", "BM_IapDispatch/iap_empty",
                                "BM_IapDispatch/async_empty"});
    benchmark::Shutdown();
    std::map<std::string, double> t = bench::RecordedMedians();
    std::printf("\n100 purchase results dispatched / 100 asynchronous maps: %.2f (goal at most 1.5)\n",
                t["async"] > 0 ? t["iap"] / t["async"] : 0.0);
    std::printf("empty IAP dispatch / empty asynchronous pass: %.2f (goal at most 1.1)\n",
                t["async_empty"] > 0 ? t["iap_empty"] / t["async_empty"] : 0.0);
    return 0;
}
