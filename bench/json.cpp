// json_decode of a 1 MiB text of nested objects and arrays beside json-c's
// own parser, and json_encode of the resulting map beside json-c's writer of
// the parsed tree: the ratios show what the ds_map and ds_list layer costs.
#include <benchmark/benchmark.h>

#include <json-c/json.h>

#include <string>

#include "runner/data/ds_tables.h"
#include "runner/data/file_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

// Records of a few fields each, with a nested object and array, until the
// text passes 1 MiB.
const std::string& Text()
{
    static const std::string text = [] {
        std::string t = "{ \"items\": [";
        for (int i = 0; t.size() < (1u << 20); ++i) {
            if (i > 0) t += ",";
            t += "{ \"id\": " + std::to_string(i) + ", \"name\": \"item" + std::to_string(i) +
                 "\", \"pos\": { \"x\": " + std::to_string(i * 0.5) + ", \"y\": -" + std::to_string(i) +
                 " }, \"tags\": [ \"a\", \"b\", " + std::to_string(i % 7) + " ], \"on\": true }";
        }
        return t + "] }";
    }();
    return text;
}

TRoutine Builtin(const char* name)
{
    if (Builtin_Count == 0) InitFileFunctions();
    for (int32_t i = 0; i < Builtin_Count; ++i)
        if (std::string(Builtin_Table[i].Name()) == name) return Builtin_Table[i].function;
    return nullptr;
}

double Decode(const std::string& text)
{
    RValue arg = RValue_Undefined();
    ZVCreateString(&arg, text.c_str());
    RValue result = RValue_Real(0);
    Builtin("json_decode")(result, nullptr, nullptr, 1, &arg);
    RValue_Release(&arg);
    return result.val;
}

void BM_JsonDecode(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decode(Text()));
        state.PauseTiming();
        DS_FreeAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}

void BM_JsonC_Parse(benchmark::State& state)
{
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(Text().c_str());
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}

void BM_JsonEncode(benchmark::State& state)
{
    RValue arg = RValue_Real(Decode(Text()));
    TRoutine encode = Builtin("json_encode");
    for (auto _ : state) {
        RValue result = RValue_Real(0);
        encode(result, nullptr, nullptr, 1, &arg);
        benchmark::DoNotOptimize(result.pRefString);
        RValue_Release(&result);
    }
    DS_FreeAll();
}

void BM_JsonC_Write(benchmark::State& state)
{
    json_object* tree = json_tokener_parse(Text().c_str());
    for (auto _ : state) {
        // The writer prints the whole tree again on every call.
        benchmark::DoNotOptimize(json_object_to_json_string(tree));
    }
    json_object_put(tree);
}

} // namespace

BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonC_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonC_Write)->Unit(benchmark::kMillisecond);
