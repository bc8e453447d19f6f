#include "runner/foundation/timing.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/stop_request.h"
#include "platform/threads/performance_clock.h"

namespace timing_test {

namespace {

// A counter that moves only when read (by a fixed step) or waited on, so
// that sleeps finish without real time passing.
struct FakeClock {
    static inline bool hasCounter = true;
    static inline int64_t frequency = 1'000'000;
    static inline int64_t ticks = 0;
    static inline int64_t step = 1;
    static inline std::vector<uint32_t> waits;

    static bool Frequency(int64_t* out)
    {
        *out = frequency;
        return hasCounter;
    }
    static bool Counter(int64_t* out)
    {
        *out = ticks;
        ticks += step;
        return hasCounter;
    }
    static void Wait(uint32_t milliseconds)
    {
        waits.push_back(milliseconds);
        ticks += static_cast<int64_t>(milliseconds) * frequency / 1000;
    }
    struct Clock final : PerformanceClock {
        bool QueryFrequency(int64_t* out) override { return Frequency(out); }
        bool QueryCounter(int64_t* out) override { return Counter(out); }
        void WaitTimeout(uint32_t milliseconds) override { Wait(milliseconds); }
    };
    static inline Clock kClock;
};

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClock::hasCounter = true;
        FakeClock::frequency = 1'000'000;
        FakeClock::ticks = 5'000'000;
        FakeClock::step = 1;
        FakeClock::waits.clear();
        PerformanceClock_InstallService(&FakeClock::kClock);
        Timing_Init();
        FrameClock = FrameClockState{};
    }
    void TearDown() override { PerformanceClock_InstallService(nullptr); }

    // Microseconds that Timing_Time reports for a counter this far past the
    // origin.
    static int64_t TimeAt(int64_t frequency, int64_t elapsedTicks)
    {
        FakeClock::frequency = frequency;
        FakeClock::step = 0;
        FakeClock::ticks = 0;
        Timing_Init();
        FakeClock::ticks = elapsedTicks;
        return Timing_Time();
    }
};

TEST_F(TimingTest, TimeCountsMicrosecondsFromTheOrigin)
{
    struct Case {
        int64_t frequency;
        int64_t elapsed;
        int64_t microseconds;
    };
    const Case cases[] = {
        {1'000'000, 1234, 1234},
        {10'000'000, 15, 1},
        {2'000'000, 3, 1},
        {3'000'000, int64_t{7} * 86400 * 3'000'000 + 2, int64_t{7} * 86400 * 1'000'000},
        {10'000'000, -15, -1},
        {1'500'000, 4, 2},
        {10'000'000, 10'000'000, 1'000'000},
        // 30 days at 10 MHz: exact, with no overflow of the 64-bit product.
        {10'000'000, int64_t{30} * 86400 * 10'000'000 + 7, int64_t{30} * 86400 * 1'000'000},
        {900'000'000, 900'000'000 * int64_t{3}, 3'000'000},
        // Above 900 MHz the counter is scaled by 2^-9 first.
        {1'024'000'000, 1'024'000'000 * int64_t{5}, 5'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(TimeAt(c.frequency, c.elapsed), c.microseconds);
    }

    FakeClock::hasCounter = false;
    EXPECT_EQ(Timing_Time(), 0) << "no performance counter";
}

TEST_F(TimingTest, SleepWaitsOnTheEventForAllButTheLastMillisecondThenSpins)
{
    struct Case {
        int64_t request;
        std::vector<uint32_t> waits;
        int64_t slept;  // what the spin must reach
    };
    const Case cases[] = {
        {0, {}, 0},
        {-5, {}, 0},
        {1500, {}, 1500},
        {1999, {}, 1999},
        {2000, {1}, 2000},
        {2500, {1}, 2500},
        {200'000, {50, 50, 50, 49}, 200'000},  // in steps that look for a stop request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        FakeClock::waits.clear();
        const int64_t before = Timing_Time();
        Timing_Sleep(c.request);
        const int64_t slept = Timing_Time() - before;
        EXPECT_EQ(FakeClock::waits, c.waits);
        EXPECT_GE(slept, c.slept);
        EXPECT_LE(slept, c.slept + 3) << "the spin stops as soon as the time has passed";
    }
}

TEST_F(TimingTest, SleepIsCappedAtThreeSeconds)
{
    const int64_t before = Timing_Time();
    Timing_Sleep(10'000'000);
    uint32_t waited = 0;
    for (uint32_t w : FakeClock::waits) waited += w;
    EXPECT_EQ(waited, 2999u);
    EXPECT_GE(Timing_Time() - before, 3'000'000);
    EXPECT_LE(Timing_Time() - before, 3'000'003);
}

// A stop asked from outside ends a sleep at its next step: a game's end
// waits for no frame pacing and no script's sleep.
TEST_F(TimingTest, AStopRequestEndsTheSleep)
{
    StopRequest_RaiseWithoutSignal();
    const int64_t before = Timing_Time();
    Timing_Sleep(2'500'000);
    const int64_t slept = Timing_Time() - before;
    g_StopRequest.Reset();
    EXPECT_TRUE(FakeClock::waits.empty());
    EXPECT_LT(slept, 1000);
}

// The debugger link's service request is no stop: a frame's pacing sleeps
// on through it.
TEST_F(TimingTest, AServiceRequestLeavesTheSleepAlone)
{
    StopRequest_RaiseService();
    const int64_t before = Timing_Time();
    Timing_Sleep(5'000);
    const int64_t slept = Timing_Time() - before;
    g_StopRequest.Reset();
    EXPECT_FALSE(FakeClock::waits.empty());
    EXPECT_GE(slept, 5'000);
}

// The clock's frequency is asked once a clock is put in force, not at
// every reading; a clock put in force later is asked again.
TEST_F(TimingTest, TheFrequencyIsAskedOncePerClockInForce)
{
    struct CountingClock final : PerformanceClock {
        int asked = 0;
        int64_t ticks = 0;
        int64_t frequency = 2'000'000;
        bool QueryFrequency(int64_t* out) override
        {
            ++asked;
            *out = frequency;
            return true;
        }
        bool QueryCounter(int64_t* out) override
        {
            *out = ticks;
            return true;
        }
        void WaitTimeout(uint32_t) override {}
    } clock;
    PerformanceClock_InstallService(&clock);
    Timing_Init();
    clock.ticks = 4'000'000;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Timing_Time(), 2'000'000);
    EXPECT_EQ(clock.asked, 1);
    // The same object put in force again, at another frequency.
    clock.frequency = 4'000'000;
    PerformanceClock_InstallService(&clock);
    EXPECT_EQ(Timing_Time(), 1'000'000);
    EXPECT_EQ(clock.asked, 2);
}

TEST_F(TimingTest, SleepStopsWhenTheClockGoesBackwards)
{
    FakeClock::step = -1;
    Timing_Sleep(1500);  // would never end if the spin waited for the time to pass
    EXPECT_TRUE(FakeClock::waits.empty());
}

TEST_F(TimingTest, FrameClockStepsByAFixedAmountAtASetSpeed)
{
    FakeClock::step = 777;  // real time runs at its own pace
    Timing_SetSpeed(60);
    EXPECT_EQ(Timing_GetSpeed(), 60);
    const int64_t start = FrameClock.frameTime;
    EXPECT_GT(start, 0);
    for (int frame = 1; frame <= 3; ++frame) {
        Timing_AdvanceFrame();
        EXPECT_EQ(FrameClock.frameTime, start + frame * 16'666);
        EXPECT_EQ(FrameClock.frameLength, 16'666);
    }
    EXPECT_EQ(FrameClock.gameTime, 3 * 16'666);

    FrameClock.paused = true;
    Timing_AdvanceFrame();
    EXPECT_EQ(FrameClock.gameTime, 3 * 16'666) << "paused frames do not add game time";
    EXPECT_EQ(FrameClock.frameTime, start + 4 * 16'666);
}

TEST_F(TimingTest, WithoutASpeedTheFrameClockFollowsRealTime)
{
    Timing_SetSpeed(0);
    EXPECT_EQ(FrameClock.frameTime, 0);
    EXPECT_EQ(FrameClock.frameLength, 0);
    EXPECT_EQ(Timing_GetSpeed(), 30) << "no speed and no frame yet";

    Timing_AdvanceFrame();
    FakeClock::step = 0;
    FakeClock::ticks += 20'000;
    const int64_t before = FrameClock.frameTime;
    Timing_AdvanceFrame();
    EXPECT_EQ(FrameClock.frameTime, Timing_Time());
    EXPECT_EQ(FrameClock.frameLength, FrameClock.frameTime - before);
    EXPECT_DOUBLE_EQ(Timing_GetSpeed(), 1'000'000.0 / static_cast<double>(FrameClock.frameLength));

    Timing_SetSpeed(-1);
    EXPECT_EQ(FrameClock.gameTime, 0);
    EXPECT_FALSE(FrameClock.paused);
    EXPECT_EQ(Timing_GetSpeed(), 30);
}

TEST(PerformanceClock, SystemCounterRunsForwardAt10MHz)
{
    PerformanceClock_InstallService(nullptr);
    PerformanceClock& clock = PerformanceClock_Service();
    int64_t frequency = 0, first = 0, second = 0;
    ASSERT_TRUE(clock.QueryFrequency(&frequency));
    EXPECT_EQ(frequency, 10'000'000);
    ASSERT_TRUE(clock.QueryCounter(&first));
    clock.WaitTimeout(1);
    ASSERT_TRUE(clock.QueryCounter(&second));
    EXPECT_GT(second, first);
}

} // namespace

} // namespace timing_test
