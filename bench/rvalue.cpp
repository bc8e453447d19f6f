// Copying, releasing and printing script values.
#include <benchmark/benchmark.h>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"

namespace {

// The cheapest case, beside which the string and array versions of the same copy and release can
// be read.
void BM_CopyReleaseNumber(benchmark::State& state)
{
    RValue src = RValue_Real(2.5);
    RValue dest;
    for (auto _ : state) {
        RValue_Copy(&dest, &src);
        benchmark::DoNotOptimize(dest);
        RValue_Release(&dest);
        // Makes the compiler treat memory as read and written here, so the stores of one turn
        // cannot be merged into the next.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyReleaseNumber);

void BM_AssignNumber(benchmark::State& state)
{
    RValue a = RValue_Real(1);
    RValue b = RValue_Int32(7);
    RValue dest = RValue_Undefined();
    // Each turn makes two assignments, so the reported time covers both; alternating a real with
    // an int32 makes every one change the kind dest holds.
    for (auto _ : state) {
        RValue_Assign(&dest, &a);
        RValue_Assign(&dest, &b);
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(BM_AssignNumber);

void BM_CopyReleaseString(benchmark::State& state)
{
    RValue src = RValue_Undefined();
    ZVCreateString(&src, "a shared text");
    RValue dest;
    for (auto _ : state) {
        RValue_Copy(&dest, &src);
        benchmark::DoNotOptimize(dest);
        RValue_Release(&dest);
    }
    // src holds the text until here, so the loop times copy and release without the text's
    // creation.
    RValue_Release(&src);
}
BENCHMARK(BM_CopyReleaseString);

void BM_CopyReleaseArray(benchmark::State& state)
{
    RValue src = RValue_Undefined();
    RValue one = RValue_Real(1);
    // Storing at index 0 turns the undefined src into a one-element array, before timing starts.
    RValue_SetIndexed(&src, &one, 0);
    RValue dest;
    for (auto _ : state) {
        RValue_Copy(&dest, &src);
        benchmark::DoNotOptimize(dest);
        RValue_Release(&dest);
    }
    RValue_Release(&src);
}
BENCHMARK(BM_CopyReleaseArray);

void BM_CreateReleaseString(benchmark::State& state)
{
    RValue v = RValue_Undefined();
    for (auto _ : state) {
        ZVCreateString(&v, "a new text");
        benchmark::DoNotOptimize(v);
        // Pairs with the creation above within the turn, so the time is that of a text's whole
        // life.
        RValue_Release(&v);
    }
}
BENCHMARK(BM_CreateReleaseString);

// Number to text into a buffer that is reused, as the interpreter reuses its.
void NumberText(benchmark::State& state, double d)
{
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue v = RValue_Real(d);
    for (auto _ : state) {
        // Rewinds to write over the last text. It must be read from start every turn, since
        // STRING_RValue is given start's address and may move the buffer; only the first turn
        // begins with none.
        cursor = start;
        STRING_RValue(&cursor, &start, &capacity, &v);
        benchmark::DoNotOptimize(start);
    }
    MemoryManager::Free(start);
}
// Both cases pass a real, so they differ only in the value: one whole, one with a fraction.
void BM_NumberTextInteger(benchmark::State& state) { NumberText(state, 123456.0); }
void BM_NumberTextFraction(benchmark::State& state) { NumberText(state, 3.14159); }
BENCHMARK(BM_NumberTextInteger);
BENCHMARK(BM_NumberTextFraction);

void BM_ArrayText100(benchmark::State& state)
{
    RValue a = RValue_Undefined();
    for (int i = 0; i < 100; ++i) {
        // Gives 0, 0.5, 1 up to 49.5, so whole numbers and fractions alternate in the text.
        RValue v = RValue_Real(i * 0.5);
        RValue_SetIndexed(&a, &v, i);
    }
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    for (auto _ : state) {
        cursor = start;
        STRING_RValue(&cursor, &start, &capacity, &a);
        benchmark::DoNotOptimize(start);
    }
    MemoryManager::Free(start);
    RValue_Release(&a);
}
BENCHMARK(BM_ArrayText100);

void BM_ArrayFill1000(benchmark::State& state)
{
    for (auto _ : state) {
        // Starts undefined in every turn, so the time covers making the array, 1000 stores in
        // rising order and the release.
        RValue a = RValue_Undefined();
        for (int i = 0; i < 1000; ++i) {
            RValue v = RValue_Real(i);
            RValue_SetIndexed(&a, &v, i);
        }
        RValue_Release(&a);
    }
}
BENCHMARK(BM_ArrayFill1000);

}  // namespace
