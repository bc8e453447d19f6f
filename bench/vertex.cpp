// One million vertices of 2D position, colour and texture coordinate (20
// bytes each) written through the checked builtins, the unchecked builtins
// of release mode and the typed entries of compiled code, beside memcpy of
// the same 20,000,000 bytes. The builtins are called as the interpreter
// calls them, with their argument values; the ratios to memcpy show what a
// vertex costs on each road, and checked against unchecked what the lookups
// and reports of the checked writers cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runner/builtins/data/vertex_builder.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/vertex_format.h"

namespace {

constexpr int32_t kVertices = 1000000;
constexpr int32_t kStride = 20;

TRoutine Routine(const char* name)
{
    int32_t id = -1;
    return Code_Function_Find(name, &id) ? Builtin_Table[id].function : nullptr;
}

// The registry, one format and one vertex buffer, made once.
struct Setup {
    int32_t format = -1;
    int32_t buffer = -1;
    TRoutine checked[3] = {};
    TRoutine unchecked[3] = {};

    Setup()
    {
        VertexFormat_RegisterFunctions();
        InitVertexFunctions();
        RValue result = RValue_Real(0);
        const char* steps[] = {"vertex_format_begin", "vertex_format_add_position", "vertex_format_add_colour",
                               "vertex_format_add_texcoord", "vertex_format_end"};
        for (const char* step : steps) Routine(step)(result, nullptr, nullptr, 0, nullptr);
        format = static_cast<int32_t>(result.val);
        buffer = VertexBuffer_Create(32768);
        const char* writers[] = {"vertex_position", "vertex_colour", "vertex_texcoord"};
        for (int i = 0; i < 3; ++i) checked[i] = Routine(writers[i]);
        Vertex_SetChecked(false);
        for (int i = 0; i < 3; ++i) unchecked[i] = Routine(writers[i]);
        Vertex_SetChecked(true);
    }
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

void Bytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * kStride);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kVertices);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t{kVertices} * kStride, 1), target(size_t{kVertices} * kStride);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The builtins as the interpreter calls them: one argument array per call.
void Builtins(benchmark::State& state, const TRoutine (&writers)[3])
{
    Setup& s = Shared();
    RValue position[3] = {RValue_Real(s.buffer), RValue_Real(0), RValue_Real(0)};
    RValue colour[3] = {RValue_Real(s.buffer), RValue_Real(0xFFFFFF), RValue_Real(1)};
    RValue texcoord[3] = {RValue_Real(s.buffer), RValue_Real(0.5), RValue_Real(0.5)};
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        ZVTESL_vertex_begin(s.buffer, s.format);
        for (int32_t i = 0; i < kVertices; ++i) {
            position[1].val = i;
            position[2].val = i;
            writers[0](result, nullptr, nullptr, 3, position);
            writers[1](result, nullptr, nullptr, 3, colour);
            writers[2](result, nullptr, nullptr, 3, texcoord);
        }
        ZVTESL_vertex_end(s.buffer);
        benchmark::DoNotOptimize(VertexBuffer_Get(s.buffer)->data);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}

void BM_CheckedBuiltins(benchmark::State& state) { Builtins(state, Shared().checked); }
BENCHMARK(BM_CheckedBuiltins)->Unit(benchmark::kMillisecond);

void BM_UncheckedBuiltins(benchmark::State& state) { Builtins(state, Shared().unchecked); }
BENCHMARK(BM_UncheckedBuiltins)->Unit(benchmark::kMillisecond);

void BM_TypedEntries(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state) {
        ZVTESL_vertex_begin(s.buffer, s.format);
        for (int32_t i = 0; i < kVertices; ++i) {
            ZVTESL_vertex_position(s.buffer, static_cast<float>(i), static_cast<float>(i));
            ZVTESL_vertex_colour(s.buffer, 0xFFFFFF, 1.0f);
            ZVTESL_vertex_texcoord(s.buffer, 0.5f, 0.5f);
        }
        ZVTESL_vertex_end(s.buffer);
        benchmark::DoNotOptimize(VertexBuffer_Get(s.buffer)->data);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_TypedEntries)->Unit(benchmark::kMillisecond);

} // namespace
