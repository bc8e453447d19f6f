#include "platform/threads/performance_clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

// CLOCK_MONOTONIC in units of 100 ns: a 10 MHz counter keeps the microsecond
// conversion in exact integer arithmetic.
constexpr int64_t kTicksPerSecond = 10'000'000;

bool SystemFrequency(int64_t* ticksPerSecond)
{
    *ticksPerSecond = kTicksPerSecond;
    return true;
}

bool SystemCounter(int64_t* ticks)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    *ticks = static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
    return true;
}

void SystemWait(uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

constexpr PerformanceClock kSystemClock{&SystemFrequency, &SystemCounter, &SystemWait};

std::atomic<const PerformanceClock*> g_clock{&kSystemClock};

} // namespace

const PerformanceClock& PerformanceClock_Get()
{
    return *g_clock.load(std::memory_order_acquire);
}

void PerformanceClock_Set(const PerformanceClock* clock)
{
    g_clock.store(clock != nullptr ? clock : &kSystemClock, std::memory_order_release);
}
