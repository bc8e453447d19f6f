// The runner's state machine as the game host steps it: one step per tick,
// a present after every step, the game change of "-exit", and the end of
// the application.

#include <unistd.h>

#include "orvane/shell/headless_host.h"
#include "orvane/shell/host_shell.h"
#include "tests/shell/shell_fixture.h"

namespace state_machine_test {

namespace {

using namespace shell_test;

// Each test writes a small scripted game, opens a page on it and then moves the runner by hand
// with Tick or PlayToEnd, so states, console lines and presents can be checked between steps. The
// command line is set before the page opens, either through StartGame or directly. Tests that need
// a particular device factory, or none, build the window and page themselves instead of calling
// OpenPage. The last group raises blocking messages, which hold the shut-down state until they are
// dismissed, and also checks the window size a game reads.
const std::string kEnd = "call.i game_end, 0\npopz.v\n";

class StateMachine : public ShellTest {};

TEST_F(StateMachine, TheFirstTickOnlyMovesToStartAndTheFirstFrameRunsOnTheThird)
{
    // The script writes its word once per frame, so the number of such lines is the number of
    // frames run.
    StartGame(StepGame(Say("frame")));
    OpenPage();
    EXPECT_EQ(game().State(), RUNNER_STATE_FIRST);
    Tick();
    EXPECT_EQ(game().State(), RUNNER_STATE_START);
    EXPECT_EQ(console.Count("Game launching"), 0u);
    Tick();
    EXPECT_EQ(game().State(), RUNNER_STATE_RUN);
    EXPECT_EQ(console.Count("frame"), 0u);
    Tick();
    EXPECT_EQ(console.Count("frame"), 1u);
    // The two ticks that only changed state count as well: three ticks, one frame.
    EXPECT_EQ(game().TickCount(), 3u);
}

TEST_F(StateMachine, APresentFollowsEveryStepInEveryState)
{
    StartGame(StepGame(kEnd));
    OpenPage();
    // Stops here if there is no device or swap chain, because the loop reads the present count
    // through both pointers.
    ASSERT_NE(device(), nullptr);
    ASSERT_NE(device()->swapChain, nullptr);
    std::vector<int32_t> states;
    for (int i = 0; i < 4; ++i) {
        // The state is noted before the tick, so the list shows what each tick started from. The
        // third tick starts in the run state and its frame calls game_end, so the fourth starts in
        // shut-down and ends the application, yet still presents.
        states.push_back(game().State());
        Tick();
        EXPECT_EQ(device()->swapChain->presents, static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(states, (std::vector<int32_t>{RUNNER_STATE_FIRST, RUNNER_STATE_START, RUNNER_STATE_RUN,
                                            RUNNER_STATE_SHUTDOWN}));
    EXPECT_TRUE(game().Ended());
}

TEST_F(StateMachine, AGameThatEndsEndsTheApplicationOnTheNextTick)
{
    StartGame(StepGame(kEnd));
    OpenPage();
    // The third tick runs the only frame, whose game_end moves the state to shut-down. Ended stays
    // false until one more tick has handled that state.
    Tick(3);
    EXPECT_EQ(game().State(), RUNNER_STATE_SHUTDOWN);
    EXPECT_FALSE(game().Ended());
    Tick();
    EXPECT_TRUE(game().Ended());
    EXPECT_EQ(game().ExitCode(), 0);
    EXPECT_EQ(console.Count("game end event"), 1u);
}

TEST_F(StateMachine, ACommandLineWithoutGameStartsGameWinInTheCurrentFolder)
{
    // No file name is given here, unlike in the tests with two games: the default name must be the
    // one the runner looks for by itself.
    WriteGame(StepGame(Say("found here") + kEnd));
    // The working folder belongs to the whole process, so it is saved here and put back once the
    // game has ended. Otherwise later tests would run inside this bundle folder.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((sandbox.Root() + "/bundle").c_str()), 0);
    CommandLine_SetText("-debugoutput");
    OpenPage();
    const int code = PlayToEnd();
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(console.Count("found here"), 1u);
}

TEST_F(StateMachine, ExitGameStartsAfterTheFirstEndsThroughStatesTwoAndOne)
{
    const std::string b = WriteGame(StepGame(Say("second game") + kEnd), "b.win");
    const std::string a = WriteGame(StepGame(Say("first game") + kEnd), "a.win");
    CommandLine_SetText(("-game \"" + a + "\" -exit \"" + b + "\"").c_str());
    OpenPage();
    std::vector<int32_t> states;
    for (int i = 0; i < 200 && !game().Ended(); ++i) {
        // A state is noted only when it differs from the last one, so the list shows the path and
        // not the number of ticks spent in each state. The limit of 200 ticks keeps a game that
        // fails to end from looping forever.
        if (states.empty() || states.back() != game().State()) states.push_back(game().State());
        Tick();
    }
    EXPECT_TRUE(game().Ended());
    EXPECT_EQ(game().ExitCode(), 0);
    // The first state appears once, at the runner's start. The second game enters at the start
    // state straight from the first one's shut-down.
    EXPECT_EQ(states, (std::vector<int32_t>{RUNNER_STATE_FIRST, RUNNER_STATE_START, RUNNER_STATE_RUN,
                                            RUNNER_STATE_SHUTDOWN, RUNNER_STATE_START, RUNNER_STATE_RUN,
                                            RUNNER_STATE_SHUTDOWN}));
    const std::string text = console.Text();
    ASSERT_NE(text.find("first game"), std::string::npos);
    EXPECT_GT(text.find("second game"), text.find("first game"));
    EXPECT_EQ(console.Count("game end event"), 2u);
}

// The views the first game drew do not map the window for the next one:
// before its first frame draws, no view counts as drawn.
TEST_F(StateMachine, TheNextGameStartsWithNoViewDrawn)
{
    // Builds script text that calls a function of one argument, here view number 0, and writes its
    // result as a console line.
    auto shown = [](const std::string& what) { return "push.i 0\nconv.i.v\ncall.i " + what + ", 1\n" +
                                                      "call.i show_debug_message, 1\npopz.v\n"; };
    // Both games are of the older format, whose views map through their
    // rectangles (no camera).
    const std::string b = WriteGame("header major 1\nroom r0 speed 1000 code rc\nroomorder 0\n" +
                                        Code("rc", Say("second game") + shown("window_view_mouse_get_x") + kEnd),
                                    "b.win");
    // The first game draws a frame through a view that starts at x 100,
    // then ends at its second frame.
    const std::string a = WriteGame(
        "header major 1\nobject o\nevent 0 0 o_create\nevent 2 0 o_alarm\nroom r0 speed 1000 views\n"
        "view 100 0 640 480\n"
        "instance 0 0 0\nroomorder 0\n" +
            Code("o_create", "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\n") +
            Code("o_alarm", Say("first game") + shown("window_view_mouse_get_x") + kEnd),
        "a.win");
    // The alarm of 2 set at creation leaves the first game one frame to draw through its view
    // before the alarm event reads the mouse position and ends the game.
    CommandLine_SetText(("-game \"" + a + "\" -exit \"" + b + "\"").c_str());
    OpenPage();
    EXPECT_EQ(PlayToEnd(), 0);
    const std::string text = console.Text();
    // The first game maps the window's left edge through its view (about
    // x 100); the second has no view drawn yet and maps nothing.
    const size_t first = text.find("first game\n");
    ASSERT_NE(first, std::string::npos) << text;
    // Skips the ten letters of "first game" and the line break, 11 characters, so that stoi reads
    // the number on the next line. The bound of 99 leaves one pixel for rounding.
    EXPECT_GE(std::stoi(text.substr(first + 11)), 99) << text;
    EXPECT_NE(text.find("second game\n0\n"), std::string::npos) << text;
}

// The headless host's device maker, with the platform there or not.
d3d11::RecordingDeviceFactory* g_madeFactory = nullptr;
// Stands in for the host's platform check. The text put in why comes back in the host line, which
// the test compares word for word.
bool PlatformMissing(std::string* why)
{
    *why = "EGL's surfaceless platform is missing";
    return false;
}
bool PlatformThere(std::string*)
{
    return true;
}
std::unique_ptr<d3d11::DeviceFactory> MakeRecordingFactory()
{
    auto factory = std::make_unique<d3d11::RecordingDeviceFactory>();
    factory->hardware.adapter = d3d11::MakeAdapterDesc("llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe");
    // Ownership moves to the caller, so this plain pointer is only for reading the counters. It is
    // valid no longer than the factory itself.
    g_madeFactory = factory.get();
    return factory;
}

TEST_F(StateMachine, WithoutTheOffscreenPlatformTheGamePlaysToItsEndWithNoDevice)
{
    HeadlessDeviceChoice choice = HeadlessHost_ChooseDevice({PlatformMissing, MakeRecordingFactory});
    ASSERT_EQ(choice.factory, nullptr);
    StartGame(StepGame(Say("drawn nowhere") + kEnd));
    std::string error;
    ASSERT_TRUE(window.Open("test", 640.0f, 480.0f, &error));
    page = std::make_unique<DirectXPage>(window, choice.factory.get(), DirectXPage::Options{false});
    // Set before BeginRunner because the runner's start already writes one of the two lines. Which
    // one depends on whether there is a device.
    game().SetHostLines(choice.lineWithDevice, choice.lineWithoutDevice);
    game().BeginRunner();
    EXPECT_EQ(game().Device(), nullptr);
    EXPECT_EQ(PlayToEnd(), 0);
    EXPECT_EQ(console.Count("Headless host: no device (EGL's surfaceless platform is missing)\n"), 2u)
        << "at the runner's start and the game's";
    EXPECT_EQ(console.Count("drawn nowhere"), 1u);
    EXPECT_TRUE(Shell_BlockingMessages().empty()) << "no platform is not a failed device creation";
}

TEST_F(StateMachine, WithTheOffscreenPlatformTheHostLineNamesTheRenderer)
{
    HeadlessDeviceChoice choice = HeadlessHost_ChooseDevice({PlatformThere, MakeRecordingFactory});
    ASSERT_NE(choice.factory, nullptr);
    StartGame(StepGame(kEnd));
    std::string error;
    ASSERT_TRUE(window.Open("test", 640.0f, 480.0f, &error));
    page = std::make_unique<DirectXPage>(window, choice.factory.get(), DirectXPage::Options{false});
    game().SetHostLines(choice.lineWithDevice, choice.lineWithoutDevice);
    game().BeginRunner();
    EXPECT_NE(game().Device(), nullptr);
    EXPECT_EQ(PlayToEnd(), 0);
    EXPECT_EQ(console.Count("Headless host: off-screen device on llvmpipe (LLVM 15.0.6, 256 bits)\n"), 2u);
    // The host line is written twice, but the device is made once and serves the whole run.
    EXPECT_EQ(g_madeFactory->devicesMade, 1u);
    // The page is a fixture member and would outlive the local choice, which owns the factory the
    // page was given. Dropping the page first keeps it from holding a dangling pointer.
    page.reset();
}

TEST_F(StateMachine, TheHostLineNamesTheRendererAtTheRunnersAndEachGamesStart)
{
    // Changed before OpenPage, so that the device made there already reports this adapter.
    factory.hardware.adapter = d3d11::MakeAdapterDesc("Recorder 3000", "recorder");
    StartGame(StepGame(kEnd));
    OpenPage();
    PlayToEnd();
    EXPECT_EQ(console.Count("Test host: device on Recorder 3000\n"), 2u);
}

} // namespace

namespace {

using namespace shell_test;

class HeldShutdown : public ShellTest {};

TEST_F(HeldShutdown, WhileABlockingMessageIsShownTheStateStaysTwoUntilItIsDismissed)
{
    StartGame(StepGame("call.i game_end, 0\npopz.v\n"));
    OpenPage();
    Tick(2);
    // Two ticks have brought the runner to the run state. The message is up before the third tick,
    // whose frame ends the game, so shut-down is held from its beginning.
    UWP_ShowBlockingMessage("read me first");
    Tick();
    EXPECT_EQ(game().State(), RUNNER_STATE_SHUTDOWN);
    Tick(3);
    EXPECT_EQ(game().State(), RUNNER_STATE_SHUTDOWN);
    EXPECT_FALSE(game().Ended());
    EXPECT_EQ(console.Count("game end event"), 1u) << "the repeated shut-down is harmless";
    const uint32_t presents = device()->swapChain->presents;
    // Two ticks before the message, one that ends the game and three held in shut-down: 2 + 1 + 3
    // = 6. Held ticks go on presenting.
    EXPECT_EQ(presents, 6u);
    Shell_DismissBlockingMessage();
    Tick();
    EXPECT_TRUE(game().Ended());
    EXPECT_EQ(game().ExitCode(), 0);
}

TEST_F(HeldShutdown, TheHeadlessWindowDismissesAWrittenMessageUnlessATestHoldsIt)
{
    std::string error;
    ASSERT_TRUE(window.Open("test", 100.0f, 100.0f, &error));
    window.HoldMessages(false);
    page = std::make_unique<DirectXPage>(window, nullptr, DirectXPage::Options{false});
    HostShell shell(*page, window);
    Host_InstallServices(HostShell_Services(shell));
    // The window's loop needs its own thread, since this one shows the message and then waits for
    // it to go.
    ui = std::thread([this] { window.Run(page.get()); });
    UWP_ShowBlockingMessage("written to standard error");
    // The dismissal happens on the other thread, so the flag is polled, 2000 times with a
    // millisecond's sleep, before the test gives up.
    for (int i = 0; i < 2000 && BlockingMessageFlag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(BlockingMessageFlag.load());
    EXPECT_EQ(window.MessagesShown(), std::vector<std::string>{"written to standard error"});
    ClosePage();
    // The shell is a local object, so its services must be taken out before it goes out of scope.
    Host_UninstallServices(HostShell_Services(shell));
}

TEST_F(HeldShutdown, BrowserSizeReadsTheWindowSizeInPixels)
{
    window.SetCompositionScale(1.5f, 1.5f);
    StartGame(StepGame("push.b.v self.browser_width\ncall.i show_debug_message, 1\npopz.v\n"
                       "push.b.v self.browser_height\ncall.i show_debug_message, 1\npopz.v\n"
                       "call.i game_end, 0\npopz.v\n"));
    // A scale of 1.5 makes 96 dots per inch 144. The width gives 151.5, which rounds up to 152,
    // and the height exactly 75, so the odd width is what tests the rounding.
    OpenPage(101.0f, 50.0f);
    EXPECT_EQ(PlayToEnd(), 0);
    // floor(144 x 101 / 96 + 0.5) and floor(144 x 50 / 96 + 0.5)
    // Whole lines: the save area's line ends in hexadecimal digits.
    EXPECT_EQ(console.Count("\n152\n"), 1u) << console.Text();
    EXPECT_EQ(console.Count("\n75\n"), 1u) << console.Text();
}

} // namespace

} // namespace state_machine_test
