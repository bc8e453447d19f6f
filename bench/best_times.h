#pragma once
// The process's CPU time and the times per case of one run: the benchmarks
// that print ratios after the run read both sides from here, as the fastest
// repetition or as the median of rounds (bench/rounds.h).

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/rounds.h"

namespace bench {

inline double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Nanoseconds per iteration, the fastest repetition of each case, and
// every repetition's (in the order they ran).
inline std::map<std::string, double> g_times;
inline std::map<std::string, std::vector<double>> g_samples;

inline void Record(benchmark::State& state, const std::string& name, double seconds)
{
    const double ns = seconds / static_cast<double>(state.iterations()) * 1e9;
    auto found = g_times.find(name);
    if (found == g_times.end() || ns < found->second) g_times[name] = ns;
    g_samples[name].push_back(ns);
}

// Runs the cases in rounds (bench/rounds.h), keeping of each case's run
// only the time its last call recorded: Google Benchmark calls a case a few
// times to find how many iterations to time, and only the last call is the
// run. A case may record under names of its own; each keeps its last.
inline void RunRecordedInRounds(int rounds, const std::vector<std::string>& names)
{
    static std::map<std::string, size_t> before;
    RunInRounds(rounds, names, [](const std::string&) {
        for (auto& [recorded, samples] : g_samples) {
            size_t& from = before[recorded];
            // The calls of this run added samples from `from` on; the last
            // one stays.
            if (samples.size() > from + 1) samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                        samples.end() - 1);
            from = samples.size();
        }
    });
}

// The median of each case's repetitions (with rounds, bench/rounds.h: of
// its rounds), printed with its spread.
inline std::map<std::string, double> RecordedMedians()
{
    std::map<std::string, double> medians;
    std::printf("\n%-18s %18s %24s  runs\n", "case", "ns per iteration", "(fastest-slowest)");
    for (const auto& [name, samples] : g_samples) {
        const Spread s = SpreadOf(samples);
        medians[name] = s.median;
        std::printf("%-18s %18.1f %11.1f-%-12.1f  %zu\n", name.c_str(), s.median, s.fastest, s.slowest,
                    samples.size());
    }
    return medians;
}

} // namespace bench
