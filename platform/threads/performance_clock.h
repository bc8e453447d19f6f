#pragma once
// The performance counter and the coarse wait behind the runner's microsecond
// clock and its sleep. The system clock is the default; tests install a clock
// of their own so that time moves only when they say.

#include <cstdint>

struct PerformanceClock {
    // Ticks per second; false when the platform has no performance counter.
    bool (*QueryFrequency)(int64_t* ticksPerSecond);
    // The current tick count; false when there is no counter.
    bool (*QueryCounter)(int64_t* ticks);
    // Blocks for about that many milliseconds: the wait on the frame-sleep
    // event, which nothing ever signals, so it always runs to its timeout.
    void (*WaitTimeout)(uint32_t milliseconds);
};

// The clock in use (the system clock unless one was installed).
const PerformanceClock& PerformanceClock_Get();
// Installs a clock; null puts the system clock back. The clock must outlive
// its use.
void PerformanceClock_Set(const PerformanceClock* clock);
