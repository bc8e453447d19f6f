#include "runner/foundation/timing.h"

#include "runner/foundation/saturate.h"

#include <algorithm>
#include <atomic>

#include "platform/shell/stop_request.h"
#include "platform/threads/performance_clock.h"

FrameClockState FrameClock;

namespace {

// The counter reading time starts from. Audio threads read the clock while
// a new game (in the tests, one process playing games in turn) sets it again.
std::atomic<int64_t> g_origin{0};

// The frequency of the clock in force, asked once (at start-up, or when a
// clock is put in force: the install generation it was asked in) rather
// than at every reading. The generation is stored last: a reader that finds
// it current finds the frequency beside it.
struct ClockRate {
    std::atomic<uint64_t> generation{~0ull};
    std::atomic<int64_t> frequency{0};
};
ClockRate g_clockRate;

int64_t AskFrequency(PerformanceClock& clock, uint64_t generation)
{
    int64_t frequency = 0;
    if (!clock.QueryFrequency(&frequency) || frequency < 0) frequency = 0;
    g_clockRate.frequency.store(frequency, std::memory_order_relaxed);
    g_clockRate.generation.store(generation, std::memory_order_release);
    return frequency;
}

constexpr int64_t kMaxSleep = 3'000'000;
// The longest step of a sleep before it looks for a stop request.
constexpr uint32_t kSleepStepMilliseconds = 50;
constexpr int64_t kMaxIntegerFrequency = 900'000'000;

} // namespace

void Timing_Init()
{
    const uint64_t generation = PerformanceClock_Generation();
    PerformanceClock& clock = PerformanceClock_Service();
    int64_t counter = 0;
    if (AskFrequency(clock, generation) > 0 && clock.QueryCounter(&counter))
        g_origin.store(counter, std::memory_order_relaxed);
}

int64_t Timing_StartupCounter() { return g_origin.load(std::memory_order_relaxed); }

int64_t Timing_Time()
{
    const uint64_t generation = PerformanceClock_Generation();
    PerformanceClock& clock = PerformanceClock_Service();
    const int64_t frequency = g_clockRate.generation.load(std::memory_order_acquire) == generation
                                  ? g_clockRate.frequency.load(std::memory_order_relaxed)
                                  : AskFrequency(clock, generation);
    int64_t counter = 0;
    if (frequency <= 0 || !clock.QueryCounter(&counter)) return 0;
    const int64_t elapsed = counter - g_origin.load(std::memory_order_relaxed);
    // A whole number of ticks a microsecond takes one division, and the
    // system clock's 10 none by a variable: the profiler reads this clock
    // three times an item, and the divisions were a third of its cost.
    if (frequency % 1'000'000 == 0 && frequency <= kMaxIntegerFrequency) {
        const int64_t perMicrosecond = frequency / 1'000'000;
        return perMicrosecond == 10 ? elapsed / 10 : elapsed / perMicrosecond;
    }
    if (frequency <= kMaxIntegerFrequency) {
        // Whole seconds and the remainder apart: elapsed x 10^6 alone would
        // overflow after about ten days at 10 MHz.
        return elapsed / frequency * 1'000'000 + elapsed % frequency * 1'000'000 / frequency;
    }
    return static_cast<int64_t>(static_cast<double>(elapsed >> 9) * 1e6 / (static_cast<double>(frequency) / 512.0));
}

void Timing_Sleep(int64_t microseconds)
{
    if (microseconds < 1) return;
    const int64_t start = Timing_Time();
    if (microseconds > kMaxSleep) microseconds = kMaxSleep;
    // The platform takes all but the last millisecond or so, in steps after
    // each of which a stop asked from outside (a signal, the window closed)
    // ends the sleep: the game's end waits neither for a frame's pacing nor
    // for a script's sleep. The spin gives the accuracy.
    if (microseconds >= 2000) {
        auto left = static_cast<uint32_t>((microseconds - 1000) / 1000);
        while (left > 0 && !StopRequest_Pending()) {
            const uint32_t step = std::min(left, kSleepStepMilliseconds);
            PerformanceClock_Service().WaitTimeout(step);
            left -= step;
        }
    }
    for (;;) {
        const int64_t now = Timing_Time();
        if (now < start || now - start >= microseconds || StopRequest_Pending()) return;
    }
}

void Timing_SetSpeed(double framesPerSecond)
{
    FrameClock.speed = framesPerSecond;
    FrameClock.gameTime = 0;
    FrameClock.frameTime = framesPerSecond > 0 ? Timing_Time() : 0;
    FrameClock.paused = false;
    FrameClock.frameLength = 0;
}

double Timing_GetSpeed()
{
    if (FrameClock.speed > 0) return FrameClock.speed;
    if (FrameClock.frameLength >= 1) return 1'000'000.0 / static_cast<double>(FrameClock.frameLength);
    return 30.0;
}

void Timing_AdvanceFrame()
{
    const int64_t old = FrameClock.frameTime;
    // A tiny speed makes a step no int64 holds: the clock then stops at its
    // largest count rather than wrap into the past.
    const int64_t next = FrameClock.speed > 0 ? SaturatingAdd(old, SaturateToInt64(1'000'000.0 / FrameClock.speed))
                                              : Timing_Time();
    FrameClock.frameLength = next - old;
    if (!FrameClock.paused) FrameClock.gameTime = SaturatingAdd(FrameClock.gameTime, FrameClock.frameLength);
    FrameClock.frameTime = next;
}
