#pragma once
// A console reporter that also keeps the fastest repetition of each case,
// by function name: the machine's other load only slows a repetition down,
// so the ratios a benchmark prints after its run compare the best of each.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class FastestTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            const double t = run.GetAdjustedRealTime();
            if (times.count(name) == 0 || t < times[name]) times[name] = t;
        }
    }
    std::map<std::string, double> times;
};

} // namespace bench
