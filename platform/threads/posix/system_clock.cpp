// The system clock: CLOCK_MONOTONIC and nanosleep.

#include <cerrno>
#include <ctime>

#include "platform/threads/performance_clock.h"

namespace {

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
