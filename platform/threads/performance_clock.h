#pragma once
// The performance counter and the coarse wait behind the runner's microsecond
// clock and its sleep. An installable service: a backend overrides the
// operations, one instance is in force, and tests install a clock of their
// own so that time moves only when they say.

#include <cstdint>

class PerformanceClock {
public:
    virtual ~PerformanceClock() = default;
    // Ticks per second; false when the platform has no performance counter.
    virtual bool QueryFrequency(int64_t* ticksPerSecond) = 0;
    // The current tick count; false when there is no counter.
    virtual bool QueryCounter(int64_t* ticks) = 0;
    // Blocks for about that many milliseconds: the wait on the frame-sleep
    // event, which nothing ever signals, so it always runs to its timeout.
    virtual void WaitTimeout(uint32_t milliseconds) = 0;
};

// The clock in force (the default backend's unless one was installed).
PerformanceClock& PerformanceClock_Service();
// Puts a clock in force; null puts the default back. The clock must outlive
// its use.
void PerformanceClock_InstallService(PerformanceClock* clock);
// The default clock: defined by the default backend that the program links
// (platform_threads_posix: the system's monotonic clock).
PerformanceClock& PerformanceClock_DefaultService();
// The same, by the name the online family's files still use; it goes when
// that family moves beside the other builtin families.
inline PerformanceClock& PerformanceClock_Get() { return PerformanceClock_Service(); }
