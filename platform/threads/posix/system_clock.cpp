// The system clock: CLOCK_MONOTONIC and nanosleep; for many short spans the
// CPU's time-stamp counter where the kernel reports it invariant (it then
// runs at one rate on every core, whatever their power state), else
// CLOCK_MONOTONIC_RAW.

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#define RUNNER_HAS_TIME_STAMP_COUNTER 1
#endif

#include "platform/threads/performance_clock.h"

namespace {

// Whether /proc/cpuinfo's flags name both "constant_tsc" and
// "nonstop_tsc": read once.
bool TimeStampCounterInvariant()
{
#ifdef RUNNER_HAS_TIME_STAMP_COUNTER
    static const bool invariant = [] {
        std::ifstream in("/proc/cpuinfo");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("flags", 0) != 0) continue;
            const std::string flags = line + " ";
            return flags.find(" constant_tsc ") != std::string::npos && flags.find(" nonstop_tsc ") != std::string::npos;
        }
        return false;
    }();
    return invariant;
#else
    return false;
#endif
}

// CLOCK_MONOTONIC in units of 100 ns: a 10 MHz counter keeps the microsecond
// conversion in exact integer arithmetic.
constexpr int64_t kTicksPerSecond = 10'000'000;

class SystemClock final : public PerformanceClock {
public:
    bool QueryFrequency(int64_t* ticksPerSecond) override
    {
        *ticksPerSecond = kTicksPerSecond;
        return true;
    }

    bool QueryCounter(int64_t* ticks) override
    {
        timespec now{};
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
        *ticks = static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
        return true;
    }

    int64_t ReadFastCounter() override
    {
#ifdef RUNNER_HAS_TIME_STAMP_COUNTER
        if (TimeStampCounterInvariant()) return PerformanceClock_ReadTimeStamp();
#endif
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &now);
        return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    // The time-stamp counter's rate is not told to programs: it is measured.
    int64_t FastCounterFrequency() override { return TimeStampCounterInvariant() ? 0 : 1'000'000'000; }
    bool FastCounterIsTimeStamp() override { return TimeStampCounterInvariant(); }

    void WaitTimeout(uint32_t milliseconds) override
    {
        timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000L};
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }
};

// Constant-initialized: no virtual call can reach it before its construction.
constinit SystemClock g_systemClock;

} // namespace

PerformanceClock& PerformanceClock_DefaultService()
{
    return g_systemClock;
}
