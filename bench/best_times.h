#pragma once
// The process's CPU time and the best time per case of one run: the
// benchmarks that print ratios after the run read both sides from here.

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <string>

namespace bench {

inline double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Nanoseconds per iteration, the fastest repetition of each case.
inline std::map<std::string, double> g_times;

inline void Record(benchmark::State& state, const std::string& name, double seconds)
{
    const double ns = seconds / static_cast<double>(state.iterations()) * 1e9;
    auto found = g_times.find(name);
    if (found == g_times.end() || ns < found->second) g_times[name] = ns;
}

} // namespace bench
