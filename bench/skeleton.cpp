// Reading skeleton descriptions of 7,500 to 60,000 bones in a chain (each
// bone's parent named before it, one slot per bone, an animation keying
// every bone) beside json-c's parse of the same text alone: the reader finds
// bones and slots by name, so its time per bone stays flat as the skeleton
// grows, and its ratio to the parse stays the same for every size.
#include <benchmark/benchmark.h>

#include <json-c/json.h>

#include <string>

#include "runner/assets/skeleton/skeleton_kit.h"

namespace {

std::string ChainText(int bones)
{
    std::string json = "{\"bones\":[{\"name\":\"b0\"}";
    for (int i = 1; i < bones; ++i)
        json += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string(i - 1) + "\",\"x\":1}";
    json += "],\"slots\":[";
    for (int i = 0; i < bones; ++i)
        json += std::string(i > 0 ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"b" +
                std::to_string(i) + "\"}";
    json += "],\"animations\":[{\"name\":\"a\",\"bones\":[";
    for (int i = 0; i < bones; ++i)
        json += std::string(i > 0 ? "," : "") + "{\"bone\":\"b" + std::to_string(i) +
                "\",\"type\":\"rotate\",\"keys\":[[0,0],[1,90]]}";
    return json + "]}]}";
}

void BM_ReadSkeleton(benchmark::State& state)
{
    const std::string text = ChainText(static_cast<int>(state.range(0)));
    SpineAtlas* atlas = SpineAtlas_Load("", 0);
    SpineSkeletonJson* reader = SpineSkeletonJson_Create(atlas);
    for (auto _ : state) {
        SpineSkeletonData* data =
            SpineSkeletonJson_ReadSkeletonData(reader, text.data(), static_cast<int32_t>(text.size()));
        if (data == nullptr) state.SkipWithError("the skeleton does not read");
        SpineSkeletonData_Dispose(data);
    }
    SpineSkeletonJson_Dispose(reader);
    SpineAtlas_Dispose(atlas);
    state.SetComplexityN(state.range(0));
    state.counters["per_bone"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadSkeleton)->RangeMultiplier(2)->Range(7500, 60000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ParseTextOnly(benchmark::State& state)
{
    const std::string text = ChainText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        json_tokener* tokener = json_tokener_new();
        json_object* root = json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(root);
        json_object_put(root);
        json_tokener_free(tokener);
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_bone"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseTextOnly)->RangeMultiplier(2)->Range(7500, 60000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
