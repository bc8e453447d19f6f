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
    // A monotonic counter that is cheaper to read than the one above, for
    // timing many short spans (the profiler's): its ticks, and their rate
    // per second when the platform knows it (0: unknown, to be measured
    // against QueryCounter). A clock without one gives its counter and
    // frequency.
    virtual int64_t ReadFastCounter()
    {
        int64_t ticks = 0;
        return QueryCounter(&ticks) ? ticks : 0;
    }
    virtual int64_t FastCounterFrequency()
    {
        int64_t frequency = 0;
        return QueryFrequency(&frequency) ? frequency : 0;
    }
    // True when the fast counter is the CPU's time-stamp counter, which a
    // reader may then read itself, without a call
    // (PerformanceClock_ReadTimeStamp).
    virtual bool FastCounterIsTimeStamp() { return false; }
};

// The CPU's time-stamp counter (0 where the CPU has none).
inline int64_t PerformanceClock_ReadTimeStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<int64_t>(__builtin_ia32_rdtsc());
#else
    return 0;
#endif
}

// The clock in force (the default backend's unless one was installed).
PerformanceClock& PerformanceClock_Service();
// Puts a clock in force; null puts the default back. The clock must outlive
// its use.
void PerformanceClock_InstallService(PerformanceClock* clock);
// Counts the installs: a reader that keeps what it asked of the clock in
// force (its frequency) asks again when this has moved.
uint64_t PerformanceClock_Generation();
// The default clock: defined by the default backend that the program links
// (platform_threads_posix: the system's monotonic clock).
PerformanceClock& PerformanceClock_DefaultService();
// The same, by the name the online family's files still use; it goes when
// that family moves beside the other builtin families.
inline PerformanceClock& PerformanceClock_Get() { return PerformanceClock_Service(); }
