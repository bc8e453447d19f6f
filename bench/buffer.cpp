// Writing then reading 16 MiB through a buffer's typed access and raw bytes,
// beside memcpy of the same bytes: the ratios show what a value costs on each
// buffer type. Fixed and wrap buffers are made once; a grow buffer starts at
// one byte in every round, so its doublings are part of the cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runner/data/buffer.h"

namespace {

constexpr int32_t kBytes = 16 << 20;

void Bytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes * 2);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> source(kBytes, 1), block(kBytes), back(kBytes);
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), kBytes);
        benchmark::ClobberMemory();
        std::memcpy(back.data(), block.data(), kBytes);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

template <int32_t Type, int32_t Size>
void BM_Typed(benchmark::State& state)
{
    const auto kind = static_cast<int32_t>(state.range(0));
    constexpr int32_t count = kBytes / Size;
    std::unique_ptr<IBuffer> kept;
    if (kind != eBuffer_Grow) kept = std::make_unique<Buffer_Standard>(kBytes, kind, Size);
    RValue value = RValue_Real(3);
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        std::unique_ptr<IBuffer> grown;
        IBuffer* b = kept.get();
        if (b == nullptr) {
            grown = std::make_unique<Buffer_Standard>(1, eBuffer_Grow, Size);
            b = grown.get();
        }
        b->Seek(eBuffer_SeekStart, 0);
        for (int32_t i = 0; i < count; ++i) b->Write(Type, &value);
        b->Seek(eBuffer_SeekStart, 0);
        for (int32_t i = 0; i < count; ++i) b->Read(Type, &result);
        benchmark::DoNotOptimize(result);
    }
    Bytes(state);
}
BENCHMARK_TEMPLATE(BM_Typed, eBuffer_U8, 1)->Arg(eBuffer_Fixed)->Arg(eBuffer_Grow)->Arg(eBuffer_Wrap)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Typed, eBuffer_U32, 4)->Arg(eBuffer_Fixed)->Arg(eBuffer_Grow)->Arg(eBuffer_Wrap)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Typed, eBuffer_F64, 8)->Arg(eBuffer_Fixed)->Arg(eBuffer_Grow)->Arg(eBuffer_Wrap)->Unit(benchmark::kMillisecond);

void BM_RawBytes(benchmark::State& state)
{
    const auto kind = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> source(kBytes, 1), back(kBytes);
    std::unique_ptr<IBuffer> kept;
    if (kind != eBuffer_Grow) kept = std::make_unique<Buffer_Standard>(kBytes, kind, 1);
    for (auto _ : state) {
        std::unique_ptr<IBuffer> grown;
        IBuffer* b = kept.get();
        if (b == nullptr) {
            grown = std::make_unique<Buffer_Standard>(1, eBuffer_Grow, 1);
            b = grown.get();
        }
        b->Seek(eBuffer_SeekStart, 0);
        b->WriteBytes(source.data(), 1, kBytes);
        b->Seek(eBuffer_SeekStart, 0);
        b->ReadBytes(back.data(), 1, kBytes);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_RawBytes)->Arg(eBuffer_Fixed)->Arg(eBuffer_Grow)->Arg(eBuffer_Wrap)->Unit(benchmark::kMillisecond);

} // namespace
