// Suspend and resume: the request travels from the UI thread's handler to
// the runner's tick, which turns it into one tick of is-suspending; the
// handler waits for the game to agree (at most one second), then the device
// is trimmed on the runner's next tick.

#include "tests/shell/shell_fixture.h"

namespace suspend_test {

namespace {

using namespace shell_test;

class Suspend : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartGame(StepGame(Say("frame")));
        OpenPage();
        Tick(3);
    }
    bool Completed() { return console.Count("Suspend complete\n") == 1; }
};

TEST_F(Suspend, ARequestIsSuspendingOnExactlyOneTickAndTheWaitEndsAfterOneSecond)
{
    const int64_t start = Timing_Time();
    window.RequestSuspend();
    ASSERT_TRUE(WaitFor(g_AppLifecycle.suspendRequested));
    // The handler raises the request, then writes its line.
    for (int i = 0; i < 10000 && console.Count("OnSuspending\n") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(console.Count("OnSuspending\n"), 1u);
    Tick();
    EXPECT_TRUE(g_AppLifecycle.isSuspending.load());
    EXPECT_FALSE(g_AppLifecycle.suspendRequested.load());
    Tick();
    EXPECT_FALSE(g_AppLifecycle.isSuspending.load());
    // The game never agrees: the wait runs to its second.
    ASSERT_LT(Timing_Time() - start, 1'000'000);
    EXPECT_FALSE(Completed());
    clock.Advance(1'000'000);
    Sync();
    EXPECT_TRUE(Completed());
    EXPECT_TRUE(device()->CallsStartingWith("Trim").empty()) << "the runner's thread trims";
    Tick();
    EXPECT_EQ(device()->CallsStartingWith("Trim").size(), 1u);
}

TEST_F(Suspend, AGameThatAgreesEndsTheWaitOnTheNextTick)
{
    const int64_t start = Timing_Time();
    window.RequestSuspend();
    ASSERT_TRUE(WaitFor(g_AppLifecycle.suspendRequested));
    Tick();
    ASSERT_TRUE(g_AppLifecycle.isSuspending.load());
    // What the game's suspend builtin does on its is-suspending tick.
    g_AppLifecycle.suspended.store(true);
    Tick();
    EXPECT_TRUE(g_AppLifecycle.suspendAcknowledged.load());
    Sync();
    EXPECT_TRUE(Completed());
    EXPECT_LT(Timing_Time() - start, 1'000'000);
    Tick();
    EXPECT_EQ(device()->CallsStartingWith("Trim").size(), 1u);
}

TEST_F(Suspend, AfterTheWindowClosedTheWaitEndsAtOnce)
{
    window.Close();
    window.RequestSuspend();
    Sync();
    EXPECT_EQ(console.Count("Window closed\n"), 1u);
    EXPECT_TRUE(Completed());
    Tick();
    EXPECT_EQ(device()->CallsStartingWith("Trim").size(), 1u);
}

TEST_F(Suspend, WhileSuspendedTicksCountButNothingRunsOrIsPresented)
{
    g_AppLifecycle.suspended.store(true);
    const uint64_t ticks = game().TickCount();
    const uint32_t presents = device()->swapChain->presents;
    const size_t frames = console.Count("frame");
    const float total = game().Timer()->Total();
    Tick(5);
    EXPECT_EQ(game().TickCount(), ticks + 5);
    EXPECT_EQ(device()->swapChain->presents, presents);
    EXPECT_EQ(console.Count("frame"), frames);
    EXPECT_EQ(game().Timer()->Total(), total);

    window.RequestResume();
    Sync();
    EXPECT_EQ(console.Count("OnResuming\n"), 1u);
    EXPECT_FALSE(g_AppLifecycle.suspended.load());
    EXPECT_TRUE(g_AppLifecycle.resumeRequested.load());
    Tick();
    EXPECT_FALSE(g_AppLifecycle.resumeRequested.load());
    EXPECT_EQ(console.Count("frame"), frames + 1);
    EXPECT_EQ(device()->swapChain->presents, presents + 1);
    EXPECT_GT(game().Timer()->Total(), total);
}

} // namespace

} // namespace suspend_test
