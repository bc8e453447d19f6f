// The messages between the runner and the UI thread: the queues' order, what
// each message carries out on the page and the window, the app bar's click
// on its way back to the runner, and the blocking message that holds the
// application's end until the player dismisses it.

#include "tests/shell/shell_fixture.h"

#include <future>
#include <stdexcept>

#include "orvane/shell/host_shell.h"
#include "platform/shell/launched_urls.h"
#include "runner/gamefile/game_options.h"
#include "runner/input/io_state.h"

namespace ui_messages_test {

namespace {

using namespace shell_test;

// A message that notes its number when carried out; it may post another one
// to the queue being drained, or fail.
class Probe final : public CUWPMessage_Base {
public:
    Probe(int number, std::vector<int>* log, UWPMessageQueue* repost = nullptr, bool fail = false)
        : CUWPMessage_Base(99), m_number(number), m_log(log), m_repost(repost), m_fail(fail)
    {
    }
    void Process() override
    {
        m_log->push_back(m_number);
        if (m_repost != nullptr) UWPMessageQueue_Post(*m_repost, new Probe(m_number + 100, m_log));
        if (m_fail) throw std::runtime_error("broken");
    }

private:
    int m_number;
    std::vector<int>* m_log;
    UWPMessageQueue* m_repost;
    bool m_fail;
};

using MessageQueue = ShellTest;

TEST_F(MessageQueue, CarriesMessagesOutInPostOrderAndLaterPostsInTheNextDrain)
{
    std::vector<int> log;
    for (int i = 1; i <= 5; ++i)
        UWPMessageQueue_Post(g_RunnerToUIQueue, new Probe(i, &log, i == 3 ? &g_RunnerToUIQueue : nullptr, i == 4));
    EXPECT_EQ(UWPMessageQueue_Count(g_RunnerToUIQueue), 5);
    UWPMessageQueue_Drain(g_RunnerToUIQueue);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5})) << "a failed message does not stop the others";
    EXPECT_EQ(console.Count("UI message 99 failed: broken\n"), 1u);
    EXPECT_EQ(UWPMessageQueue_Count(g_RunnerToUIQueue), 1);
    UWPMessageQueue_Drain(g_RunnerToUIQueue);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5, 103}));
    UWPMessageQueue_Drain(g_RunnerToUIQueue);
    EXPECT_EQ(log.size(), 6u);
}

// A message that waits for the player (a modal dialog) does not hold up the
// runner's next post.
TEST_F(MessageQueue, APostDoesNotWaitForAMessageBeingCarriedOut)
{
    std::promise<void> posted, draining;
    std::future<void> postedFuture = posted.get_future();
    std::future<void> drainingFuture = draining.get_future();
    bool postedInTime = false;
    class Waiting final : public CUWPMessage_Base {
    public:
        Waiting(std::promise<void>* started, std::future<void>* done, bool* inTime)
            : CUWPMessage_Base(5), m_started(started), m_done(done), m_inTime(inTime)
        {
        }
        void Process() override
        {
            m_started->set_value();
            *m_inTime = m_done->wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }

    private:
        std::promise<void>* m_started;
        std::future<void>* m_done;
        bool* m_inTime;
    };
    std::vector<int> log;
    UWPMessageQueue_Post(g_RunnerToUIQueue, new Waiting(&draining, &postedFuture, &postedInTime));
    // The runner posts while the drain carries the waiting message out.
    std::thread runner([&] {
        drainingFuture.wait();
        UWPMessageQueue_Post(g_RunnerToUIQueue, new Probe(1, &log));
        posted.set_value();
    });
    UWPMessageQueue_Drain(g_RunnerToUIQueue);
    runner.join();
    EXPECT_TRUE(postedInTime);
    EXPECT_TRUE(log.empty()) << "posted during the drain: carried out by the next";
    UWPMessageQueue_Drain(g_RunnerToUIQueue);
    EXPECT_EQ(log, std::vector<int>{1});
}

class UiMessages : public ShellTest {
protected:
    void TearDown() override
    {
        if (shell) Host_UninstallServices(HostShell_Services(*shell));
        ClosePage();
        g_Options.showCursor = true;
        ShellTest::TearDown();
    }
    void OpenHostPage()
    {
        OpenPage();
        shell = std::make_unique<HostShell>(*page, window);
        Host_InstallServices(HostShell_Services(*shell));
    }
    // One UI frame's drain of the runner's messages, on the UI thread.
    void DrainUI()
    {
        window.Post([] { UWPMessageQueue_Drain(g_RunnerToUIQueue); });
        Sync();
    }
    int32_t LastCursor()
    {
        const std::vector<int32_t> cursors = window.PointerCursors();
        return cursors.empty() ? -100 : cursors.back();
    }

    std::unique_ptr<HostShell> shell;
};

TEST_F(UiMessages, EachRequestReachesItsOperationOnTheUiThreadInOrder)
{
    OpenPage();
    page->HoldDialogs(true);
    UWP_PostInputDialog("Name", nullptr, "Zo\xC3\xAB \xF0\x9F\x98\x80", 7);
    UWP_PostQuestionDialog("Sure?", "Really", 8);
    UWP_PostLoginDialog("user", "secret", 9);
    UWP_PostShowMessage(nullptr, "hello", 10);
    UWP_PostVirtualKeyboardToggle(0, 0, 0, 0, false);
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_AppBarEnable(false));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_AppBarAddElement("button", "Play", "Go", "global", "tip", 4));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_AppBarAddElement("separator", "", "", "selection", "", 0));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_AppBarRemoveElement(1));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_QueueEnable(true));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_LiveTileClear());
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_BadgeNotification(true, "alert", 0));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_BadgeNotification(false, "", 12));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_BadgeClear());
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_BadgeNotification(false, "", 7));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SecondaryTilePin({"id1", "a", "b", "c", "d", "e", "LIGHT"},
                                                                             {"x", "y"}));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SecondaryTilePin({"id2", "a", "b", "c", "d", "e", "f"},
                                                                             {"copyondeployment"}));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SecondaryTileDelete("id1"));
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SecondaryBadgeNotification("id2", false, "", 3));
    UWP_PostVirtualKeyboardToggle(1, 2, 1, 1, true);
    DrainUI();
    // The app bar, the tiles and the badges changed in the Windows family's
    // tile state.
    {
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        const ShellAppBar& bar = g_TileState.appBar;
        EXPECT_FALSE(bar.visible);
        EXPECT_EQ(bar.rightPanel, std::vector<int32_t>{0});
        EXPECT_TRUE(bar.leftPanel.empty());
        EXPECT_EQ(bar.elements.at(0).symbol, "Play");
        EXPECT_EQ(bar.elements.at(0).script, 4);
        EXPECT_TRUE(g_TileState.appTile.queueEnabled);
        EXPECT_EQ(g_TileState.appBadge.kind, ShellBadge::Kind::Number);
        EXPECT_EQ(g_TileState.appBadge.value, "7");
        ASSERT_EQ(g_TileState.secondaryTiles.size(), 1u);
        const ShellSecondaryTile& tile = g_TileState.secondaryTiles[0];
        EXPECT_EQ(tile.id, "id2");
        EXPECT_EQ(tile.options, kTileOptionCopyOnDeployment);
        EXPECT_EQ(tile.foreground, ShellTileForeground::Dark);
        EXPECT_EQ(tile.badge.value, "3");
    }
    EXPECT_EQ(console.Count("Secondary tile was successfully pinned\n"), 2u);
    EXPECT_EQ(console.Count("Secondary tile was successfully deleted\n"), 1u);
    // Each dialog filled its elements; the last one's id is the one its
    // buttons answer.
    PageLayout& layout = page->Layout();
    {
        std::lock_guard<std::mutex> lock(layout.mutex);
        for (const char* panel : {"InputDialog", "QuestionDialog", "LoginDialog", "MessageDialog"})
            EXPECT_TRUE(layout.Find(panel)->visible) << panel;
        EXPECT_EQ(layout.Find("InputTitle")->text, u"");
        EXPECT_EQ(layout.Find("InputTextBox")->text, u"Zo\u00EB \xD83D\xDE00");
        EXPECT_EQ(layout.Find("QuestionTitle")->text, u"Really");
        EXPECT_EQ(layout.Find("LoginUserName")->text, u"user");
        EXPECT_EQ(layout.Find("LoginPassword")->text, u"secret");
        EXPECT_EQ(layout.Find("MessageTitle")->text, u"");
        EXPECT_EQ(layout.Find("MessageBody")->text, u"hello");
    }
    EXPECT_EQ(page->DialogRequestId(), 10);
    // The keyboard was hidden (though not shown), then shown for URLs.
    EXPECT_EQ(window.ScreenKeyboardRequests(), (std::vector<int32_t>{-1, window::input_scope::kUrl}));
    EXPECT_TRUE(page->IsVirtualKeyboardVisible());
}

TEST_F(UiMessages, DialogTextsTravelAsUtf16)
{
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xAB\xE2\x82\xAC", u"\u00EB\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"a\xFF" "b", u"a\xFFFD" "b"},
        {"\xE2\x82", u"\xFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(UWP_ToUTF16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(UWP_ToUTF16(nullptr), u"");
}

// Scripts 0 and 1 show their letter, their argument and its kind; the step
// says "step".
std::string ClickGame()
{
    const std::string arg = "push.b.v self.argument0\n";
    return "script s_a c_a\nscript s_b c_b\n" + StepGame(Say("step")) +
           Code("c_a", Say("A") + Show(arg) + Show(Call("typeof", {arg}))) +
           Code("c_b", Say("B") + Show(arg) + Show(Call("typeof", {arg})));
}

// Clicks posted while a tick runs are taken at the start of the next tick
// and their scripts run in that tick's frame, in click order, each with the
// number 0; a text handed to the queueing call arrives as a text.
TEST_F(UiMessages, AppBarClicksDuringATickRunTheirScriptsInTheNextFrame)
{
    StartGame(ClickGame());
    OpenHostPage();
    Tick(3);
    size_t read = console.Text().size();
    const auto Shown = [&] {
        const std::string all = console.Text();
        const std::string news = all.substr(read);
        read = all.size();
        return news;
    };
    {
        // A tick runs: the runner holds the page lock while the UI thread
        // posts the clicks.
        std::lock_guard<std::recursive_mutex> tick(page->GetCriticalSection());
        window.Post([] {
            UWPMessageQueue_Post(g_UIToRunnerQueue, new CUWPMessage_AppBarCallback(1));
            UWPMessageQueue_Post(g_UIToRunnerQueue, new CUWPMessage_AppBarCallback(0));
        });
        Sync();
        EXPECT_EQ(UWPMessageQueue_Count(g_UIToRunnerQueue), 2);
    }
    EXPECT_EQ(Shown(), "");
    Tick();
    EXPECT_EQ(Shown(), "step\nB\n0\nnumber\nA\n0\nnumber\n");
    EXPECT_EQ(UWPMessageQueue_Count(g_UIToRunnerQueue), 0);
    {
        std::lock_guard<std::recursive_mutex> runner(page->GetCriticalSection());
        AppBar_QueueScriptCall(1, 0, "label");
        AppBar_QueueScriptCall(0, 4, "");
    }
    Tick();
    EXPECT_EQ(Shown(), "step\nB\nlabel\nstring\nA\n4\nnumber\n");
    Tick();
    EXPECT_EQ(Shown(), "step\n");
}

TEST_F(UiMessages, CursorNumbersSelectTheWindowsCursors)
{
    // The window's cursor when the page is made is the one -22 shows first.
    window.SetPointerCursor(window::cursor::kCross);
    OpenHostPage();
    Graphics_SetCursor(-22);
    DrainUI();
    EXPECT_EQ(LastCursor(), window::cursor::kCross);
    using namespace window::cursor;
    const std::pair<int32_t, int32_t> table[] = {
        {-21, kHand},  {-20, kHelp},  {-18, kUniversalNo}, {-17, kWait},  {-11, kWait},
        {-10, kUpArrow}, {-9, kSizeWestEast}, {-8, kSizeNorthwestSoutheast}, {-7, kSizeNorthSouth},
        {-6, kSizeNortheastSouthwest}, {-4, kIBeam}, {-3, kCross}, {-5, kArrow}, {1, kArrow}, {0, kArrow},
        {-1, kNone},
    };
    for (const auto& [number, cursor] : table) {
        Graphics_SetCursor(number);
        DrainUI();
        EXPECT_EQ(LastCursor(), cursor) << number;
        EXPECT_EQ(Graphics_GetCursor(), number);
    }
    // After -4, -22 shows the I-beam again though another part of the
    // program changed the pointer meanwhile.
    Graphics_SetCursor(-4);
    DrainUI();
    window.SetPointerCursor(kWait);
    Graphics_SetCursor(-22);
    DrainUI();
    EXPECT_EQ(LastCursor(), kIBeam);

    // With the show-cursor option off only -1 does anything.
    g_Options.showCursor = false;
    const size_t before = window.PointerCursors().size();
    Graphics_SetCursor(-21);
    Graphics_SetCursor(-22);
    DrainUI();
    EXPECT_EQ(window.PointerCursors().size(), before);
    Graphics_SetCursor(-1);
    DrainUI();
    EXPECT_EQ(LastCursor(), kNone);
}

TEST_F(UiMessages, TheGamesStartAndActionSetCursorShowAndHideThePointer)
{
    const std::string hide = "push.i 0\nconv.i.v\npush.i -1\nconv.i.v\ncall.i action_set_cursor, 2\npopz.v\n";
    // The option's show-cursor bit set.
    StartGame(StepGame(hide, "option flags 16\n"));
    OpenHostPage();
    // The game's start shows the option's cursor; its step hides it. (The
    // runner reads the option when it asks.)
    Tick(2);
    DrainUI();
    EXPECT_EQ(window.PointerCursors(), std::vector<int32_t>{window::cursor::kArrow});
    Tick();
    DrainUI();
    EXPECT_EQ(window.PointerCursors(), (std::vector<int32_t>{window::cursor::kArrow, window::cursor::kNone}));
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_EQ(Graphics_GetCursor(), -1);
    // The game's end asks for the default cursor again.
    StopRequest_Raise(15);
    for (int i = 0; i < 20 && !game().Ended(); ++i) Tick();
    EXPECT_EQ(Graphics_GetCursor(), 0);
}

TEST_F(UiMessages, AGameWhoseOptionHidesTheCursorStartsWithItHidden)
{
    StartGame(StepGame("", "option flags 0\n"));
    OpenHostPage();
    Tick(3);
    DrainUI();
    EXPECT_EQ(window.PointerCursors(), std::vector<int32_t>{window::cursor::kNone});
}

TEST_F(UiMessages, FullScreenThatThePlatformRefusesLeavesTheFlagFalse)
{
    const std::string fullScreen = "push.i 2\nconv.i.v\ncall.i action_fullscreen, 1\npopz.v\n";
    StartGame(StepGame(fullScreen));
    OpenHostPage();
    Tick(3);
    DrainUI();
    EXPECT_EQ(window.FullScreenRequests(), std::vector<bool>{true});
    EXPECT_FALSE(game().fullScreen.load());
    EXPECT_FALSE(Shell_IsFullScreen());
    window.AllowFullScreen(true);
    Tick();
    DrainUI();
    EXPECT_TRUE(game().fullScreen.load());
    // Already in full screen: nothing more is asked of the window.
    Tick();
    DrainUI();
    EXPECT_EQ(window.FullScreenRequests(), (std::vector<bool>{true, true}));
}

TEST_F(UiMessages, ABlockingMessageShownAsTheGameEndsKeepsTheApplicationUntilDismissed)
{
    StartGame(StepGame("push.s \"goodbye\"\nconv.s.v\ncall.i action_message, 1\npopz.v\ncall.i game_end, 0\npopz.v\n"));
    OpenHostPage();
    Tick(3);
    DrainUI();
    EXPECT_EQ(window.MessagesShown(), std::vector<std::string>{"goodbye"});
    EXPECT_EQ(window.HeldMessages(), 1);
    Tick(5);
    EXPECT_FALSE(game().Ended());
    EXPECT_EQ(game().State(), RUNNER_STATE_SHUTDOWN);
    window.DismissMessage();
    Sync();
    EXPECT_FALSE(BlockingMessageFlag.load());
    Tick();
    EXPECT_TRUE(game().Ended());
    EXPECT_EQ(game().ExitCode(), 0);
}

// The launcher's URLs travel to the UI thread, where the window opens them
// as they are, in order; nothing is left for the headless shell's record.
TEST_F(UiMessages, UrlsToOpenReachTheWindowOnTheUiThread)
{
    StorageSandbox::Write(sandbox.Save() + "/saved.txt", "s");
    auto open = [](const std::string& url) {
        return "push.s \"" + url + "\"\nconv.s.v\ncall.i url_open, 1\npopz.v\n";
    };
    const std::string create =
        open("https://example.invalid/a?q=$(x)&r='y' z") + open("mailto:someone@example.invalid") + open("saved.txt");
    StartGame("object o\nevent 0 0 o_create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
              Code("o_create", create));
    OpenHostPage();
    Tick(2);
    DrainUI();
    EXPECT_EQ(window.URLsOpened(), (std::vector<std::string>{"https://example.invalid/a?q=$(x)&r='y' z",
                                                             "mailto:someone@example.invalid",
                                                             "file://" + sandbox.Save() + "/saved.txt"}));
    EXPECT_TRUE(Shell_LaunchedURLs().empty());
}

} // namespace

} // namespace ui_messages_test
