// The runner's state machine as a host steps it: games made by the builder,
// started from the command line and played through states 0, 1, 3 and 2;
// the shut-down state held while a blocking message is shown, the present
// after every step of the hostless tick, the working directory of each game
// a game change starts, and the window size the host hands over.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "platform/shell/dialog_service.h"
#include "platform/shell/shell_services.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"

namespace runner_state_machine_test {

namespace {

const std::string kShow = "call.i show_debug_message, 1\npopz.v\n";
const std::string kEnd = "call.i game_end, 0\npopz.v\n";
std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A game whose first room's creation code runs `code`.
std::string BuildGame(const std::string& code)
{
    gamedata::GameDataBuilder b;
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.creationCode = b.AddCode(gamedata::AssembleCode("tesl_RoomCC_r0_Create", code + "exit.i\n"));
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    const std::vector<uint8_t> bytes = b.Build();
    return std::string(bytes.begin(), bytes.end());
}

// Counts the presents and keeps their intervals; otherwise the headless
// host's answers.
class CountingShell : public ShellServices {
public:
    void SurfaceSize(int32_t* width, int32_t* height) override { Shell_DefaultService().SurfaceSize(width, height); }
    void Present(int32_t interval) override { intervals.push_back(interval); }
    [[noreturn]] void ExitApplication(int code) override { std::exit(code); }

    std::vector<int32_t> intervals;
};

class StateMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell_ClearBlockingMessages();
        g_RunnerStateMachine.Reset();
    }
    void TearDown() override
    {
        PlayToEnd();
        Shell_InstallService(nullptr);
        Dialog_InstallService(nullptr);
    }

    // A game still running is played to its end (a message shown is
    // dismissed).
    static void PlayToEnd()
    {
        if (g_RunnerState == RUNNER_STATE_FIRST) return;
        GameStateCode = GAME_STATE_END;
        Shell_DismissBlockingMessage();
        int exitCode = 0;
        for (int tick = 0; tick < 1000 && Runner_StateMachine(&exitCode); ++tick) {
        }
    }

    // Writes the game into the bundle and points the command line at it.
    void Launch(const std::string& code, const std::string& options = "")
    {
        const std::string path = sandbox.Bundle() + "/game.win";
        StorageSandbox::Write(path, BuildGame(code));
        CommandLine_SetText(("-game \"" + path + "\"" + options).c_str());
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(StateMachine, ABlockingMessageHoldsTheShutDownUntilItIsDismissed)
{
    struct Case {
        const char* what;
        std::string code;
        const char* message;
        int exitCode;
    };
    // A host with a window, where an error's box is a dialog that aborts
    // the game (the game_end after it does not change that).
    // It outlives the test: the tear-down plays the game to its end.
    static class WindowDialogs final : public DialogService {
    public:
        bool ShowsDialogs() override { return true; }
    } window;
    Dialog_InstallService(&window);
    const Case cases[] = {
        {"a message, then game_end", "push.s \"Read me\"\nconv.s.v\ncall.i action_message, 1\npopz.v\n" + kEnd,
         "Read me", 0},
        {"an error shown in a dialog", "push.i 99\nconv.i.v\ncall.i ds_list_destroy, 1\npopz.v\n" + kEnd,
         "Data structure with index does not exist.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = console.Text().size();
        g_RunnerStateMachine.Reset();
        Shell_ClearBlockingMessages();
        Launch(c.code);
        int exitCode = -1;
        // 0 -> 1, 1 -> 3 (the creation code shows the message and ends the
        // game), 3 -> 2.
        for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(Runner_StateMachineStep(&exitCode)) << tick;
        ASSERT_EQ(g_RunnerState, RUNNER_STATE_SHUTDOWN);
        ASSERT_TRUE(BlockingMessageFlag);
        // The held steps wait; the game ended once, with one frame-rate
        // summary and one stop of the sound hardware.
        for (int tick = 0; tick < 5; ++tick) {
            ASSERT_TRUE(Runner_StateMachineStep(&exitCode)) << tick;
            EXPECT_EQ(g_RunnerState, RUNNER_STATE_SHUTDOWN);
        }
        const std::string said = console.Text().substr(mark);
        EXPECT_EQ(Occurrences(said, "minFPS, maxFPS, avgFPS\n"), 1u) << said;
        EXPECT_EQ(Occurrences(said, "SoundHardware::Quit"), 1u) << said;
        ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
        EXPECT_NE(Shell_BlockingMessages()[0].find(c.message), std::string::npos) << Shell_BlockingMessages()[0];
        Shell_DismissBlockingMessage();
        EXPECT_FALSE(Runner_StateMachineStep(&exitCode));
        EXPECT_EQ(exitCode, c.exitCode);
        Startup_Reset();
    }
}

TEST_F(StateMachine, WithoutAMessageAnEndedGameEndsTheApplicationOnTheNextStep)
{
    Launch(kEnd);
    int exitCode = -1;
    int steps = 0;
    while (steps < 10 && Runner_StateMachineStep(&exitCode)) ++steps;
    // 0 -> 1, 1 -> 3, 3 -> 2, and the exit from 2.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(StateMachine, TheHostlessTickPresentsAfterEveryStepAndDismissesTheWrittenMessage)
{
    CountingShell shell;
    Shell_InstallService(&shell);
    Launch("push.s \"Read me\"\nconv.s.v\ncall.i action_message, 1\npopz.v\n" + kEnd);
    int exitCode = -1;
    int ticks = 0;
    while (ticks < 10) {
        ++ticks;
        if (!Runner_StateMachine(&exitCode)) break;
    }
    // No user reads the headless form: the application ends as without one.
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(BlockingMessageFlag);
    ASSERT_EQ(shell.intervals.size(), 4u) << "a present in states 0, 1, 3 and 2";
    for (int32_t interval : shell.intervals) EXPECT_EQ(interval, Runner_PresentInterval());
    Shell_InstallService(nullptr);
}

TEST_F(StateMachine, PresentIntervalFollowsTheTimingMethod)
{
    const FrameTiming kept = g_FrameTiming;
    struct Case {
        int32_t method, chosen;
        bool vsync;
        int32_t interval;
    };
    const Case cases[] = {{1, 2, false, 2}, {1, 0, true, 0}, {0, 2, true, 1}, {0, 2, false, 0}};
    for (const Case& c : cases) {
        g_FrameTiming.timingMethod = c.method;
        g_FrameTiming.presentInterval = c.chosen;
        g_FrameTiming.verticalSync = c.vsync;
        EXPECT_EQ(Runner_PresentInterval(), c.interval) << c.method << " " << c.chosen << " " << c.vsync;
    }
    g_FrameTiming = kept;
}

TEST_F(StateMachine, EachGameAGameChangeStartsHasItsOwnWorkingDirectory)
{
    const std::string show = "push.b.v self.working_directory\n" + kShow;
    const std::string second = sandbox.Root() + "/elsewhere/second.win";
    StorageSandbox::Write(second, BuildGame(Str("second game") + kShow + show + kEnd));
    Launch(Str("first game") + kShow + show + kEnd, " -exit \"" + second + "\"");
    const std::string firstFolder = sandbox.Bundle() + "/";
    int exitCode = -1;
    for (int tick = 0; tick < 20 && Runner_StateMachine(&exitCode); ++tick) {
    }
    EXPECT_EQ(exitCode, 0);
    const std::string text = console.Text();
    const size_t first = text.find("first game\n" + firstFolder + "\n");
    const size_t next = text.find("second game\n" + sandbox.Root() + "/elsewhere/\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(next, std::string::npos) << text;
    EXPECT_LT(first, next);
}

TEST_F(StateMachine, BrowserSizeIsTheWindowSizeTheHostHandsOver)
{
    const GR_D3D_HostState kept = g_D3DHost;
    g_D3DHost.windowWidth = 1200;
    g_D3DHost.windowHeight = 900;
    Launch("push.b.v self.browser_width\n" + kShow + "push.b.v self.browser_height\n" + kShow + kEnd);
    int exitCode = -1;
    for (int tick = 0; tick < 10 && Runner_StateMachine(&exitCode); ++tick) {
    }
    g_D3DHost = kept;
    EXPECT_NE(console.Text().find("1200\n900\n"), std::string::npos) << console.Text();
}

} // namespace

} // namespace runner_state_machine_test
