#pragma once
// The sides of a comparison timed fairly on a shared machine: rounds in
// which every case runs once (Google Benchmark's own run of it, a single
// repetition), in an order that turns from round to round, so that no case
// always runs first and a slow spell of the machine falls on every case
// alike. Each case keeps each round's time per iteration, real and
// processor (the processor time of the thread that runs it); the figures
// are the medians with their spread, fastest and slowest round, as
// bench_interpreter --interleave gives them, and ratios are ratios of
// medians.
//   bench_x [--rounds=N] [Google Benchmark's flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Spread {
    double median = 0.0, fastest = 0.0, slowest = 0.0;
};

inline Spread SpreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    s.fastest = v.front();
    s.slowest = v.back();
    return s;
}

// Each round's times of one case, nanoseconds per iteration.
struct RoundTimes {
    std::vector<double> real, cpu;
    Spread Real() const { return SpreadOf(real); }
    Spread Cpu() const { return SpreadOf(cpu); }
};

// Keeps the runs' times by case instead of printing them.
class RoundsReporter : public benchmark::BenchmarkReporter {
public:
    explicit RoundsReporter(std::map<std::string, RoundTimes>* times) : m_times(times) {}
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                if (run.error_occurred) std::fprintf(stderr, "%s: %s\n", m_name.c_str(), run.error_message.c_str());
                continue;
            }
            RoundTimes& t = (*m_times)[m_name];
            t.real.push_back(run.GetAdjustedRealTime() * Scale(run.time_unit));
            t.cpu.push_back(run.GetAdjustedCPUTime() * Scale(run.time_unit));
        }
    }
    std::string m_name;

private:
    static double Scale(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
        }
    }
    std::map<std::string, RoundTimes>* m_times;
};

// Takes "--rounds=N" out of the arguments (before benchmark::Initialize).
inline int TakeRounds(int* argc, char** argv, int byDefault)
{
    int rounds = byDefault;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else argv[kept++] = argv[i];
    }
    *argc = kept;
    return rounds;
}

// The regular expression that picks the case of exactly that name (its
// suffixes, such as "/iterations:300", aside).
inline std::string ExactCase(const std::string& name)
{
    std::string pattern = "^";
    for (char c : name) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
        pattern += c;
    }
    return pattern + "(/|$)";
}

// Runs the named cases round by round; a case that did not run (a filter
// that matches nothing) has no times. afterRun, when given, is called with
// each case's name after its run.
inline std::map<std::string, RoundTimes> RunInRounds(int rounds, const std::vector<std::string>& names,
                                                     void (*afterRun)(const std::string& name) = nullptr)
{
    std::map<std::string, RoundTimes> times;
    RoundsReporter reporter(&times);
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < names.size(); ++k) {
            const std::string& name = names[(k + static_cast<size_t>(round)) % names.size()];
            reporter.m_name = name;
            benchmark::RunSpecifiedBenchmarks(&reporter, ExactCase(name));
            if (afterRun != nullptr) afterRun(name);
        }
    }
    return times;
}

// One line per case: the medians and spreads, microseconds per iteration.
inline void PrintRounds(const std::map<std::string, RoundTimes>& times, const std::vector<std::string>& names)
{
    std::printf("%-34s %28s %28s  rounds\n", "case", "real us (fastest-slowest)", "CPU us (fastest-slowest)");
    for (const std::string& name : names) {
        auto it = times.find(name);
        if (it == times.end()) continue;
        const Spread r = it->second.Real(), c = it->second.Cpu();
        std::printf("%-34s %10.3f (%7.3f-%8.3f) %10.3f (%7.3f-%8.3f)  %zu\n", name.c_str(), r.median / 1e3,
                    r.fastest / 1e3, r.slowest / 1e3, c.median / 1e3, c.fastest / 1e3, c.slowest / 1e3,
                    it->second.real.size());
    }
}

// The median real or processor time of a case, 0 when it did not run.
inline double MedianReal(const std::map<std::string, RoundTimes>& times, const std::string& name)
{
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second.Real().median;
}
inline double MedianCpu(const std::map<std::string, RoundTimes>& times, const std::string& name)
{
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second.Cpu().median;
}

} // namespace bench
