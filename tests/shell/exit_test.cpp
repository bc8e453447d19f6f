// How the application ends with the runner on its own thread: the state
// machine's end goes to the host's exit operation outside the page lock,
// and closing the window is a stop request without a signal.

#include <future>
#include <pthread.h>

#include "platform/threads/thread.h"

#include "tests/shell/shell_fixture.h"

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
