#include "platform/threads/performance_clock.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<PerformanceClock*> g_clock{nullptr};
std::atomic<uint64_t> g_generation{0};

} // namespace

PerformanceClock& PerformanceClock_Service()
{
    PerformanceClock* clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : PerformanceClock_DefaultService();
}

void PerformanceClock_InstallService(PerformanceClock* clock)
{
    g_clock.store(clock, std::memory_order_release);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t PerformanceClock_Generation()
{
    return g_generation.load(std::memory_order_acquire);
}
