// How the application ends with the runner on its own thread: the state
// machine's end goes to the host's exit operation outside the page lock,
// and closing the window is a stop request without a signal.

#include <cstdio>
#include <future>
#include <pthread.h>

#include "orvane/shell/host_shell.h"
#include "platform/threads/thread.h"

#include "tests/shell/shell_fixture.h"

namespace exit_test {

namespace {

using namespace shell_test;

const std::string kEnd = "call.i game_end, 0\npopz.v\n";

// A step that loops until a stop request breaks in at its backward branch.
std::string SpinningGame()
{
    return StepGame(Say("spinning") + "forever:\nb forever\n");
}

class Exit : public ShellTest {};

TEST_F(Exit, ClosingTheWindowEndsTheGameWithItsEndEventsAndNoGameChange)
{
    const std::string other = WriteGame(StepGame(Say("other game") + kEnd), "other.win");
    StartGame(StepGame(Say("frame")), " -exit \"" + other + "\"");
    OpenPage();
    Tick(3);
    window.Close();
    Sync();
    EXPECT_EQ(console.Count("Window closed\n"), 1u);
    EXPECT_TRUE(page->WindowClosed());
    EXPECT_EQ(PlayToEnd(), 0);
    EXPECT_EQ(console.Count("game end event"), 1u);
    EXPECT_EQ(console.Count("other game"), 0u);
    EXPECT_EQ(StopRequest_Signal(), 0);
}

TEST_F(Exit, ClosingTheWindowStopsARunningScriptAtItsNextBackwardBranch)
{
    StartGame(SpinningGame());
    OpenPage();
    Tick(2);
    std::promise<void> closed;
    // The close arrives while the frame spins.
    std::thread closer([&] {
        while (console.Count("spinning") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        window.Close();
        Sync();
        closed.set_value();
    });
    Tick();
    closer.join();
    closed.get_future().wait();
    EXPECT_EQ(PlayToEnd(), 0);
    EXPECT_EQ(console.Count("game end event"), 1u);
}

TEST_F(Exit, TheRunnerThreadHandsTheExitCodeToTheExitOperation)
{
    StartGame(StepGame(Say("on the runner thread") + kEnd));
    std::string error;
    ASSERT_TRUE(window.Open("test", 320.0f, 240.0f, &error));
    DirectXPage::Options options;
    options.startRunner = false;
    page = std::make_unique<DirectXPage>(window, &factory, options);
    EXPECT_EQ(page->GetUIDispatcher(), nullptr) << "no dispatcher before the runner thread";
    // The runner thread reads the clock too.
    clock.runner = std::thread::id();
    clock.stepPerRead = 0;
    std::thread ticker([this] {
        while (!game().Ended()) {
            clock.Advance(100);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    game().SetExitOperation([this](int code) { window.Quit(code + 40); });
    ASSERT_TRUE(game().StartRunnerThread());
    EXPECT_EQ(page->GetUIDispatcher(), &window);
    const int code = window.Run(page.get());
    ticker.join();
    EXPECT_EQ(code, 40);
    EXPECT_EQ(console.Count("on the runner thread"), 1u);
    game().StopRunnerThread();
}

TEST_F(Exit, TheRunnerThreadHasAtLeastTheMainThreadsStack)
{
    struct Probe {
        static void Run(void* out)
        {
            pthread_attr_t attributes;
            pthread_getattr_np(pthread_self(), &attributes);
            size_t size = 0;
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
            *static_cast<size_t*>(out) = size;
        }
    };
    size_t size = 0;
    Thread thread;
    ASSERT_TRUE(thread.Start(&Probe::Run, &size, Thread_MainStackSize()));
    thread.Join();
    EXPECT_GE(size, Thread_MainStackSize());
}

} // namespace

namespace {

using namespace shell_test;

// The program's road, in a child process: the host's services, the runner
// on its thread, the UI thread's loop, and the process's end through the UI
// thread whatever the runner's exit road (the state machine's end, or an
// exit from deep inside the runner while its tick holds the page lock).
// What ends a blocking message that the window holds (as a window's dialog
// does): a thread of the child, a while after the message was shown, says
// so on standard error and then dismisses it (standing in for the player)
// or raises a stop signal.
enum class HeldMessage { NotHeld, Dismissed, Signalled };

[[noreturn]] void RunAsTheProgram(window::HeadlessWindow& window, d3d11::RecordingDeviceFactory& factory,
                                  HeldMessage held = HeldMessage::NotHeld)
{
    PerformanceClock_InstallService(nullptr);
    // As the program on the headless host: a message counts as dismissed
    // once written.
    window.HoldMessages(held != HeldMessage::NotHeld);
    if (held != HeldMessage::NotHeld) {
        std::thread([&window, held] {
            while (window.HeldMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (held == HeldMessage::Dismissed) {
                std::fprintf(stderr, "still running; the player dismisses the message\n");
                window.DismissMessage();
            } else {
                std::fprintf(stderr, "still running; a stop signal comes\n");
                StopRequest_Raise(15);
            }
        }).detach();
    }
    std::string error;
    if (!window.Open("test", 64.0f, 64.0f, &error)) std::_Exit(90);
    DirectXPage& page = *new DirectXPage(window, &factory, DirectXPage::Options{false});
    HostShell& shell = *new HostShell(page, window);
    Shell_InstallServices(&shell);
    page.GetGame().SetExitOperation([&shell](int code) { shell.ExitApplication(code); });
    if (!page.GetGame().StartRunnerThread()) std::_Exit(91);
    // A size change queued for the UI thread takes the page lock.
    window.SetPanelSize(80.0f, 80.0f);
    Host_EndProcess(window.Run(&page));
}

using ExitDeathTest = ShellTest;

TEST_F(ExitDeathTest, EveryExitRoadEndsTheProcessThroughTheUiThread)
{
    struct Case {
        const char* what;
        // A step's code; with options, the whole game.
        std::string step;
        const char* options;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"game end", "call.i game_end, 0\npopz.v\n", "", 0, ""},
        {"fatal interpreter error", "push.i -1\nbreak.e -1\npopz.i\n", "", 255, "Array index must be positive"},
        {"-headless after the first room's creation code",
         "room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", Say("created")), " -headless", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.options[0] != '\0') StartGame(c.step, c.options);
        else StartGame(StepGame(c.step));
        EXPECT_EXIT(RunAsTheProgram(window, factory), ::testing::ExitedWithCode(c.code), c.message);
    }
}

TEST_F(ExitDeathTest, AFatalErrorWhileItsMessageIsShownEndsTheProcessOnlyOnceItIsDismissed)
{
    struct Case {
        const char* what;
        std::string step;
        int code;
        const char* stderrText;
    };
    const Case cases[] = {
        {"fatal runtime error", "push.i 1\nconv.i.v\ncall.i array_equals, 1\npopz.v\n", 1,
         "array_equals :: takes 2 arguments(.|\n)*still running; the player dismisses the message"},
        {"fatal interpreter error", "push.i -1\nbreak.e -1\npopz.i\n", 255,
         "Array index must be positive(.|\n)*still running; the player dismisses the message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartGame(StepGame(c.step));
        EXPECT_EXIT(RunAsTheProgram(window, factory, HeldMessage::Dismissed), ::testing::ExitedWithCode(c.code),
                    c.stderrText);
    }
    // A stop signal does not wait for the player.
    StartGame(StepGame(cases[1].step));
    EXPECT_EXIT(RunAsTheProgram(window, factory, HeldMessage::Signalled), ::testing::ExitedWithCode(255),
                "still running; a stop signal comes");
}

} // namespace

} // namespace exit_test
