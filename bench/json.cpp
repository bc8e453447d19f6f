// json_decode of a 1 MiB text of nested objects and arrays beside json-c's
// own parser, and json_encode of the resulting map beside json-c's writer of
// the parsed tree: the ratios show what the ds_map and ds_list layer costs.
// Both parsers' results are freed outside the timing (the runner's maps and
// lists, json-c's tree), and each parser runs once untimed before its timed
// runs, so that neither pays the process's first page faults in them.
// Under callgrind each case runs once: count the cases alone with
// --toggle-collect='*F_JsonDecode*' against 'json_tokener_parse', and
// 'F_JsonEncode*' against 'json_object_to_json_string'.
//
// Hash flooding: json_decode of an object of 80,000 keys that all have one
// CRC-32 (the key hash of ds_map) beside one of 80,000 ordinary keys of the
// same length; the two times should be alike.
#include <benchmark/benchmark.h>

#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Whether an instruction counter runs the program (valgrind's header, where
// it is installed).
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/digest.h"
#include "runner/builtins/data/file_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "tests/support/crc_forge.h"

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

constexpr int kFloodKeys = 80000;

bool Printable(char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

// An object of 80,000 keys of 12 bytes: a numbered prefix and four bytes
// that give every key one hash (oneHash), or four ordinary letters.
std::string FloodText(bool oneHash)
{
    CRC32_InitTable();
    std::string t = "{ ";
    int made = 0;
    for (uint32_t i = 0; made < kFloodKeys; ++i) {
        char prefix[12];
        std::snprintf(prefix, sizeof prefix, "%08u", i);
        std::string tail = "abcd";
        if (oneHash) {
            tail = ForgeCrcBytes(CRC32_Update(0xFFFFFFFFu, prefix, 8), 0x12345678u);
            if (!Printable(tail[0]) || !Printable(tail[1]) || !Printable(tail[2]) || !Printable(tail[3])) continue;
        }
        t += made++ == 0 ? "\"" : ", \"";
        t.append(prefix, 8).append(tail) += "\": 1";
    }
    return t + " }";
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
    // The text and the builtin table are made once, outside the timing, and
    // a first decode warms the memory the timed ones use.
    Text();
    Builtin("json_decode");
    benchmark::DoNotOptimize(Decode(Text()));
    DS_FreeAll();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decode(Text()));
        state.PauseTiming();
        DS_FreeAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}

void BM_JsonDecodeFlood(benchmark::State& state, bool oneHash)
{
    const std::string text = FloodText(oneHash);
    {
        const double map = Decode(text);
        const CDS_Map* decoded = g_DsTables.maps.Get(static_cast<int32_t>(map));
        if (decoded == nullptr || decoded->Size() != kFloodKeys) state.SkipWithError("the text did not decode whole");
        DS_FreeAll();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decode(text));
        state.PauseTiming();
        DS_FreeAll();
        state.ResumeTiming();
    }
}

void BM_JsonDecodeOneHash(benchmark::State& state) { BM_JsonDecodeFlood(state, true); }
void BM_JsonDecodeManyHashes(benchmark::State& state) { BM_JsonDecodeFlood(state, false); }

void BM_JsonC_Parse(benchmark::State& state)
{
    json_object_put(json_tokener_parse(Text().c_str()));
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(Text().c_str());
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();
        json_object_put(tree);
        state.ResumeTiming();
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

namespace {

// Milliseconds; under an instruction counter one iteration of each case.
void Configure(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    if (RUNNING_ON_VALGRIND) b->Iterations(1);
}

} // namespace

BENCHMARK(BM_JsonDecode)->Apply(Configure);
BENCHMARK(BM_JsonC_Parse)->Apply(Configure);
BENCHMARK(BM_JsonEncode)->Apply(Configure);
BENCHMARK(BM_JsonC_Write)->Apply(Configure);
BENCHMARK(BM_JsonDecodeOneHash)->Apply(Configure);
BENCHMARK(BM_JsonDecodeManyHashes)->Apply(Configure);
