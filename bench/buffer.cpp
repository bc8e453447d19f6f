// Writing then reading 16 MiB through a buffer's typed access and raw bytes,
// beside memcpy of the same bytes: the ratios show what a value costs on each
// buffer type. Fixed and wrap buffers are made once; a grow buffer starts at
// one byte in every round, so its doublings are part of the cost.
//
// "--script=N" runs instead, N rounds interleaved, assembled game code that
// calls buffer_write and buffer_read for a u8 on a fixed buffer a million
// times, beside the same loops calling a builtin of as many arguments that
// does nothing (the floor a script call sets), and prints each side's median
// CPU time and the ratio. "--profile=PROGRAM:RUNS" (write, read, nothing3,
// nothing2) runs one of them untimed in ProfiledScriptRuns, for an
// instruction counter (callgrind's toggle names that function).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/data/buffer.h"
#include "runner/builtins/data/buffer_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/code.h"
#include "runner/gamefile/code_entries.h"
#include "runner/interpreter/vm.h"
#include "runner/run/runner_hooks.h"
#include "bench/assembled_code.h"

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

// --- the script-level loops ---------------------------------------------------

constexpr int32_t kCalls = 1000000;

void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Argument 0 is the buffer's index; FUNCTION is replaced by the function id.
const char* const kWriteLoop = R"(
    push.i.e 0
    pop.v.i local.i
next:
    push.i.e 7
    conv.i.v
    push.i.e 1
    conv.i.v
    push.v -13.0
    call.i FUNCTION, 3
    popz.v
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt next
    push.l.v local.i
    ret.v
)";

const char* const kReadLoop = R"(
    push.i.e 0
    pop.v.i local.i
next:
    push.i.e 1
    conv.i.v
    push.v -13.0
    call.i FUNCTION, 2
    popz.v
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt next
    push.l.v local.i
    ret.v
)";

std::unique_ptr<CCode> AssembleLoop(const char* text, const char* function)
{
    int32_t id = -1;
    if (!Code_Function_Find(function, &id)) {
        std::fprintf(stderr, "no builtin %s\n", function);
        std::exit(1);
    }
    std::string source = text;
    source.replace(source.find("FUNCTION"), 8, std::to_string(id));
    return Bench_AssembleCode(source, function, {{"i", 100000}});
}

struct ScriptLoops {
    ScriptLoops()
    {
        g_VariableLocalsCount = 1;
        InitBufferFunctions();
        Code_Function_Add("bench_nothing3", F_Nothing, 3, false);
        Code_Function_Add("bench_nothing2", F_Nothing, 2, false);
        buffer = Buffer_Create(kCalls, eBuffer_Fixed, 1);
        write = AssembleLoop(kWriteLoop, "buffer_write");
        read = AssembleLoop(kReadLoop, "buffer_read");
        nothing3 = AssembleLoop(kWriteLoop, "bench_nothing3");
        nothing2 = AssembleLoop(kReadLoop, "bench_nothing2");
    }
    // Runs one program from the buffer's start; the count of turns.
    double Run(const std::string& name)
    {
        CCode* code = name == "write" ? write.get() : name == "read" ? read.get()
                    : name == "nothing3" ? nothing3.get() : nothing2.get();
        Buffer_Get(buffer)->Seek(eBuffer_SeekStart, 0);
        RValue argument = RValue_Real(buffer);
        RValue result = RValue_Unset();
        VM::Exec(code, nullptr, nullptr, &result, nullptr, 1, &argument, nullptr);
        const double turns = RValue_Kind(&result) == VALUE_INT32 ? result.v32 : result.val;
        RValue_Release(&result);
        return turns;
    }
    int32_t buffer = -1;
    std::unique_ptr<CCode> write, read, nothing3, nothing2;
};

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

int Script(int rounds)
{
    ScriptLoops loops;
    for (const char* name : {"write", "read", "nothing3", "nothing2"})
        if (loops.Run(name) != kCalls) {
            std::fprintf(stderr, "%s: the loop did not run its turns\n", name);
            return 1;
        }
    std::printf("u8 on a fixed buffer, %d calls   buffer ms   nothing ms   ratio of medians\n", kCalls);
    for (const auto& [buffer, nothing] : {std::pair{"write", "nothing3"}, std::pair{"read", "nothing2"}}) {
        std::vector<double> a, b;
        for (int r = 0; r < rounds; ++r) {
            double start = CpuSeconds();
            loops.Run(buffer);
            a.push_back((CpuSeconds() - start) * 1e3);
            start = CpuSeconds();
            loops.Run(nothing);
            b.push_back((CpuSeconds() - start) * 1e3);
        }
        std::printf("buffer_%-26s %10.2f %12.2f %10.2f\n", buffer, Median(a), Median(b), Median(a) / Median(b));
    }
    return 0;
}

} // namespace

// The runs an instruction counter counts (a tool's toggle names this
// function).
[[gnu::noinline]] double ProfiledScriptRuns(const std::string& program, int runs)
{
    static ScriptLoops loops;
    double sum = 0;
    for (int r = 0; r < runs; ++r) sum += loops.Run(program);
    return sum;
}

int main(int argc, char** argv)
{
    // The loop reaches preparation through the runner's hooks.
    Runner_InstallHooks();
    if (argc == 2 && std::strncmp(argv[1], "--script=", 9) == 0) return Script(std::atoi(argv[1] + 9));
    if (argc == 2 && std::strncmp(argv[1], "--profile=", 10) == 0) {
        char program[16] = {};
        int runs = 0;
        if (std::sscanf(argv[1] + 10, "%15[a-z0-9]:%d", program, &runs) != 2 || runs <= 0) return 1;
        std::printf("%s: %d runs, %g turns\n", program, runs, ProfiledScriptRuns(program, runs));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
