// The application-state builtins in a game the host runs: the game sees the
// suspend request on exactly one tick through uwp_is_suspending, agrees with
// uwp_suspend, and from the next tick runs no frame while the suspend wait
// ends without its second.

#include "platform/online/online_host.h"
#include "tests/shell/shell_fixture.h"

namespace app_state_builtins_test {

namespace {

using namespace shell_test;

// The headless services with a host that gives the whole online family
// (the services off): the runner registers it at each game start.
class AppStateShell final : public OnlineHost {
public:
    OnlineNames Names() override { return OnlineNames::Family; }
};

class AppStateBuiltins : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        OnlineHost_InstallService(&shell);
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        OnlineHost_InstallService(nullptr);
    }

    AppStateShell shell;
};

TEST_F(AppStateBuiltins, AGameThatSeesTheRequestAgreesAndStopsItsFrames)
{
    // Each frame: "frame", then when asked to suspend, "agreeing" and the
    // agreement (twice, through both names).
    const std::string step = Say("frame") + "call.i xboxone_is_suspending, 0\nconv.v.b\nbf on\n" + Say("agreeing") +
                             "call.i uwp_suspend, 0\npopz.v\ncall.i xboxone_suspend, 0\npopz.v\non:\n";
    StartGame(StepGame(step));
    OpenPage();
    Tick(4);
    const int64_t start = Timing_Time();
    EXPECT_EQ(console.Count("frame\n"), 2u);
    EXPECT_EQ(console.Count("agreeing\n"), 0u);

    window.RequestSuspend();
    ASSERT_TRUE(WaitFor(g_AppLifecycle.suspendRequested));
    Tick();
    EXPECT_EQ(console.Count("agreeing\n"), 1u);
    EXPECT_EQ(console.Count("Suspending...\n"), 2u);
    EXPECT_TRUE(g_AppLifecycle.suspended.load());
    Tick(3);
    EXPECT_EQ(console.Count("frame\n"), 3u) << "no frame after the agreement";
    EXPECT_TRUE(g_AppLifecycle.suspendAcknowledged.load());
    Sync();
    EXPECT_EQ(console.Count("Suspend complete\n"), 1u);
    EXPECT_LT(Timing_Time() - start, 1'000'000);

    // Resumed, the game runs again and is no longer asked.
    window.RequestResume();
    Sync();
    Tick(2);
    EXPECT_EQ(console.Count("frame\n"), 5u);
    EXPECT_EQ(console.Count("agreeing\n"), 1u);
}

} // namespace

} // namespace app_state_builtins_test
