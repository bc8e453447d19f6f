// The page's events on the headless window: pointer batches folded into the
// input devices by the page's rules, the system keys, the window and display
// changes under the page lock, and the pause event they start, with games
// made by the game-data builder where a game reads them.

#include "tests/shell/shell_fixture.h"

#include <cstring>

#include "orvane/shell/host_shell.h"
#include "platform/shell/input_event_lock.h"
#include "runner/gamefile/run_state.h"
#include "runner/input/io_state.h"
#include "runner/probes/debugger_link.h"

namespace page_events_test {

namespace {

using shell_test::ShellTest;

class PageEvents : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        g_InputState.Reset();
        IO_Init();
    }
    void TearDown() override
    {
        if (shell) Host_UninstallServices(HostShell_Services(*shell));
        ClosePage();
        ShellTest::TearDown();
    }
    // The page with the host's services in force, as in the program.
    void OpenHostPage()
    {
        OpenPage();
        shell = std::make_unique<HostShell>(*page, window);
        Host_InstallServices(HostShell_Services(*shell));
    }
    // The runner's side of one step: the pointer read (whose touch entries
    // the input step's virtual buttons take) and the input step.
    void Read()
    {
        Sync();
        InputEventBuffer_Process();
    }
    void Step()
    {
        Read();
        IO_Update();
    }
    int32_t WriteCount()
    {
        InputEventLock lock;
        return g_InputEventBuffers.counts[g_InputEventBuffers.current];
    }
    static bool SlotFree(int32_t slot) { return g_InputEventBuffers.slots[slot].pointerId == -1; }

    std::unique_ptr<HostShell> shell;
};

TEST_F(PageEvents, ThreeHundredMovesKeepTheFirst246AndTheReleaseAfterThem)
{
    OpenPage();
    window.InjectTouchPressed(42, 1.0f, 1.0f);
    Step();
    ASSERT_EQ(g_InputState.deviceButtons[0], 1);
    for (int i = 0; i < 300; ++i) window.InjectTouchMoved(42, static_cast<float>(i), 2.0f);
    window.InjectTouchReleased(42, 7.0f, 8.0f);
    Sync();
    EXPECT_EQ(WriteCount(), 247);
    EXPECT_EQ(console.Count("DROPPED - pointer moved 42\n"), 54u);
    EXPECT_EQ(console.Count("DROPPED - pointer released"), 0u);
    Step();
    EXPECT_EQ(g_InputState.deviceButtons[0], 0) << "the release was kept";
    EXPECT_EQ(g_InputState.mouseReleased[0], 1);
    EXPECT_EQ(g_InputState.deviceX[0], 7);
    EXPECT_TRUE(SlotFree(0));

    // Releases go on filling the last ten places, and no further.
    for (int i = 0; i < 260; ++i) window.InjectTouchReleased(43, 0.0f, 0.0f);
    Sync();
    EXPECT_EQ(WriteCount(), 256);
    EXPECT_EQ(console.Count("DROPPED - pointer released 43\n"), 4u);
}

// One pointer's events within one step: one pending event for its touch
// entry, one press or release of a button with its edge, and a release
// after a press of the same button (a tap quicker than a frame), or a press
// after a release, waiting for the next step.
TEST_F(PageEvents, ABatchKeepsOnePendingEventPerPointer)
{
    struct Event {
        char kind;  // p press, m move, r release
        float x;
    };
    struct Case {
        const char* what;
        bool downBefore;  // pressed in an earlier step
        std::vector<Event> events;
        int32_t held;
        uint32_t entry;  // the touch entry written for the slot (0: none)
        int32_t x;
        bool slotFree;
        uint8_t pressed, released;  // the step's edges
        int32_t heldAfter;          // after one more step
        uint8_t releasedAfter;      // that step's released edge
        int32_t xAfter;
    };
    const Case cases[] = {
        {"press, moves and release: pressed and held, released in the next step", false,
         {{'p', 1}, {'m', 2}, {'m', 3}, {'r', 4}}, 1, kTouchPressed, 1, false, 1, 0, 0, 1, 4},
        {"press then moves: the moves are skipped", false, {{'p', 5}, {'m', 6}, {'m', 7}}, 1, kTouchPressed, 5, false,
         1, 0, 1, 0, 5},
        {"release then press of a held finger: the press waits for the next step", true, {{'r', 8}, {'p', 9}}, 0,
         kTouchHeld, 8, true, 0, 1, 1, 0, 9},
        {"moves of a held finger", true, {{'m', 10}, {'m', 11}}, 1, kTouchHeld, 11, false, 0, 0, 1, 0, 11},
        {"release after moves", true, {{'m', 12}, {'r', 13}}, 0, kTouchHeld, 13, true, 0, 1, 0, 0, 13},
    };
    OpenPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_InputEventBuffers.Reset();
        std::memset(g_InputState.deviceButtons, 0, sizeof g_InputState.deviceButtons);
        if (c.downBefore) {
            window.InjectTouchPressed(42, 0.0f, 0.0f);
            Step();
        }
        std::memset(g_InputState.touchPoints, 0, sizeof g_InputState.touchPoints);
        for (const Event& e : c.events) {
            if (e.kind == 'p') window.InjectTouchPressed(42, e.x, 0.0f);
            else if (e.kind == 'm') window.InjectTouchMoved(42, e.x, 0.0f);
            else window.InjectTouchReleased(42, e.x, 0.0f);
        }
        Read();
        EXPECT_EQ(g_InputState.touchPoints[0].state, c.entry);
        EXPECT_EQ(g_InputState.touchPoints[0].device, 0);
        EXPECT_EQ(g_InputState.touchPoints[1].state, 0u) << "one entry per slot in use";
        IO_Update();
        EXPECT_EQ(g_InputState.deviceButtons[0], c.held);
        EXPECT_EQ(g_InputState.mouseHeld[0], c.held);
        EXPECT_EQ(g_InputState.mousePressed[0], c.pressed);
        EXPECT_EQ(g_InputState.mouseReleased[0], c.released);
        EXPECT_EQ(g_InputState.deviceX[0], c.x);
        EXPECT_EQ(g_InputState.mouseX0, c.x) << "device 0 is the mouse position";
        EXPECT_EQ(SlotFree(0), c.slotFree);
        Step();
        EXPECT_EQ(g_InputState.deviceButtons[0], c.heldAfter);
        EXPECT_EQ(g_InputState.mouseReleased[0], c.releasedAfter);
        EXPECT_EQ(g_InputState.deviceX[0], c.xAfter);
        EXPECT_EQ(SlotFree(0), c.heldAfter == 0);
        EXPECT_EQ(g_InputEventBuffers.carriedCount, 0);
    }
}

// Taps of one finger quicker than the steps: each step takes one edge and
// the rest waits, but what waits never outgrows one buffer (a step takes
// the excess at once), and the last release still frees the finger.
TEST_F(PageEvents, AFloodOfTapsWaitsInACarryOfOneBufferAtMost)
{
    OpenPage();
    for (int step = 0; step < 4; ++step) {
        for (int i = 0; i < 100; ++i) {
            window.InjectTouchPressed(42, 1.0f, 0.0f);
            window.InjectTouchReleased(42, 2.0f, 0.0f);
        }
        Step();
        EXPECT_LE(g_InputEventBuffers.carriedCount, kPointerEventCapacity) << step;
    }
    EXPECT_EQ(g_InputEventBuffers.carriedCount, kPointerEventCapacity);
    int steps = 0;
    while (g_InputEventBuffers.carriedCount > 0 && steps <= kPointerEventCapacity) {
        Step();
        ++steps;
        EXPECT_EQ(g_InputState.mousePressed[0] + g_InputState.mouseReleased[0], 1) << "one edge a step";
    }
    EXPECT_EQ(g_InputEventBuffers.carriedCount, 0);
    EXPECT_EQ(g_InputState.deviceButtons[0], 0) << "the last release was kept";
    EXPECT_EQ(g_InputState.mouseReleased[0], 1);
    EXPECT_TRUE(SlotFree(0));
}

TEST_F(PageEvents, AnEleventhPointerHasNoSlotAndATurnFreesEverySlot)
{
    OpenPage();
    for (uint32_t id = 100; id < 111; ++id) window.InjectTouchPressed(id, static_cast<float>(id), 0.0f);
    Read();
    EXPECT_EQ(console.Count("no slot\n"), 1u);
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(g_InputState.touchPoints[d].state, kTouchPressed) << d;
        EXPECT_EQ(g_InputState.touchPoints[d].device, d);
        EXPECT_EQ(g_InputState.deviceX[d], 100 + d);
    }
    // The eleventh pointer's events stay ignored while ten are down.
    IO_Update();
    window.InjectTouchMoved(110, 5.0f, 5.0f);
    Read();
    EXPECT_EQ(console.Count("no slot\n"), 2u);
    for (int d = 0; d < 10; ++d) EXPECT_EQ(g_InputState.touchPoints[d].state, kTouchHeld) << d;
    IO_Update();

    window.SetOrientation(window::kOrientationPortrait);
    Sync();
    EXPECT_EQ(console.Count("Orientation changed\n"), 1u);
    for (int d = 0; d < 10; ++d) EXPECT_TRUE(SlotFree(d)) << d;
    EXPECT_EQ(game().currentOrientation.load(), window::kOrientationPortrait);
    // A finger still down takes a slot again with its next event; the
    // eleventh finger now finds one too.
    window.InjectTouchMoved(105, 50.0f, 0.0f);
    window.InjectTouchMoved(110, 60.0f, 0.0f);
    Step();
    EXPECT_EQ(console.Count("no slot\n"), 2u);
    EXPECT_EQ(g_InputEventBuffers.slots[0].pointerId, 105);
    EXPECT_EQ(g_InputEventBuffers.slots[1].pointerId, 110);
    EXPECT_EQ(g_InputState.mouseX0, 50);
}

TEST_F(PageEvents, SystemKeysReachTheKeyQueueWithoutACharacter)
{
    OpenPage();
    window.InjectAcceleratorKey(window::kAcceleratorKeyDown, 18);
    window.InjectAcceleratorKey(window::kAcceleratorKeyDown, 70);
    window.InjectAcceleratorKey(3, 71);  // not a system key's down or up: ignored
    Step();
    EXPECT_EQ(g_InputState.keyHeld[18], 1);
    EXPECT_EQ(g_InputState.keyPressed[70], 1);
    EXPECT_EQ(g_InputState.keyPressed[71], 0);
    EXPECT_EQ(g_InputState.keyboard_string[0], 0) << "no character";
    window.InjectAcceleratorKey(window::kAcceleratorKeyUp, 70);
    window.InjectWheel(-3);
    Step();
    EXPECT_EQ(g_InputState.keyReleased[70], 1);
    EXPECT_EQ(g_InputState.mouseWheelDown[0], 1);
    EXPECT_EQ(g_InputState.mouseWheelUp[0], 0) << "toward the player is down only";
}

TEST_F(PageEvents, AltEnterAsksForFullScreenThroughTheWindowsMessage)
{
    StartGame(shell_test::StepGame("", "header flags 128\n"));
    OpenHostPage();
    window.AllowFullScreen(true);
    Tick(3);
    window.InjectAcceleratorKey(window::kAcceleratorKeyDown, 18);
    window.InjectAcceleratorKey(window::kAcceleratorKeyDown, 13);
    Sync();
    Tick();
    // The UI frame carries the runner's message out.
    window.Post([] { UWPMessageQueue_Drain(g_RunnerToUIQueue); });
    Sync();
    EXPECT_EQ(window.FullScreenRequests(), std::vector<bool>{true});
    EXPECT_TRUE(game().fullScreen.load());
    EXPECT_TRUE(Shell_IsFullScreen());
}

// The runner thread holds the page lock for its ticks but not through the
// frame's timing wait, and lets a waiting handler in before its next tick: a
// resize and a mouse move that the window delivers while a game runs at 30
// frames a second wait at most one tick, and the game sees both in the tick
// after.
TEST_F(PageEvents, AResizeAndAMouseMoveLandWithinOneTickOfTheRunnerThread)
{
    // Each frame shows the window's width x 10000 + the mouse's x.
    StartGame("object o\nevent 3 0 o_step\nroom r0 speed 30\ninstance 0 0 0\nroomorder 0\n" +
              shell_test::Code("o_step", "call.i window_get_width, 0\npush.i 10000\nconv.i.v\nmul.v.v\n"
                                         "call.i window_mouse_get_x, 0\nadd.v.v\n"
                                         "call.i show_debug_message, 1\npopz.v\n"));
    // The runner thread paces its frames on the real clock.
    PerformanceClock_InstallService(nullptr);
    Timing_Init();
    std::string error;
    ASSERT_TRUE(window.Open("test", 640.0f, 480.0f, &error)) << error;
    DirectXPage::Options options;
    options.startRunner = false;
    page = std::make_unique<DirectXPage>(window, &factory, options);
    shell = std::make_unique<HostShell>(*page, window);
    Host_InstallServices(HostShell_Services(*shell));
    ui = std::thread([this] { window.Run(page.get()); });
    ASSERT_TRUE(game().StartRunnerThread());
    auto waitForTicks = [&](uint64_t ticks) {
        for (int i = 0; i < 20000 && game().TickCount() < ticks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return game().TickCount() >= ticks;
    };
    ASSERT_TRUE(waitForTicks(6));
    EXPECT_GE(console.Count("6400000\n"), 1u) << console.Text();

    std::atomic<uint64_t> before{0}, after{0};
    std::atomic<bool> landed{false};
    window.Post([&] { before.store(game().TickCount()); });
    window.SetPanelSize(800.0f, 600.0f);
    window.InjectMouseMoved(123.0f, 45.0f);
    window.Post([&] {
        after.store(game().TickCount());
        landed.store(true);
    });
    ASSERT_TRUE(WaitFor(landed));
    EXPECT_LE(after.load() - before.load(), 1u) << "the handlers waited " << after.load() - before.load() << " ticks";
    // The tick after the one in which the handlers ran shows both.
    ASSERT_TRUE(waitForTicks(after.load() + 2));
    game().StopRunnerThread();
    EXPECT_GE(console.Count("8000123\n"), 1u) << console.Text();
}

// A game that shows what `os_is_paused` and its alias answer every step.
std::string PauseGame()
{
    using namespace shell_test;
    return StepGame(Show(Call("os_is_paused")) + Show(Call("Zorv_OSPauseEvent")));
}

TEST_F(PageEvents, AHiddenWindowGivesOnePauseEventAndThenHoldsTheGame)
{
    StartGame(PauseGame());
    OpenHostPage();
    Tick(3);
    const auto frame = [this] {
        const size_t seen = console.Text().size();
        Tick();
        return console.Text().substr(seen);
    };
    EXPECT_EQ(frame(), "0\n0\n");
    window.SetVisible(false);
    Sync();
    EXPECT_EQ(console.Count("Visibility changed: Hidden\n"), 1u);
    EXPECT_TRUE(g_PauseEvent.pauseRequested.load());
    EXPECT_EQ(frame(), "Pause event has been registered for this frame\n1\n1\n");
    EXPECT_TRUE(g_PauseEvent.osPaused.load());
    EXPECT_FALSE(Run_Hold);
    EXPECT_EQ(frame(), "Pause event has been unregistered\n0\n0\n");
    EXPECT_FALSE(g_PauseEvent.osPaused.load());
    EXPECT_TRUE(Run_Hold) << "the game is held after its pause frame";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), "") << "held";
    EXPECT_EQ(console.Count("Pause event has"), 2u);
    window.SetVisible(true);
    Sync();
    EXPECT_EQ(console.Count("Visibility changed: Visible\n"), 1u);
    EXPECT_FALSE(Run_Hold);
    EXPECT_EQ(frame(), "0\n0\n");
}

// With a debugger connected the pause event is given all the same, and the
// game is not held after it.
TEST_F(PageEvents, WithADebuggerConnectedThePauseEventDoesNotHoldTheGame)
{
    StartGame(PauseGame());
    OpenHostPage();
    Tick(3);
    DebuggerConnected = true;
    window.SetVisible(false);
    Sync();
    Tick(2);
    DebuggerConnected = false;
    EXPECT_EQ(console.Count("Pause event has been registered for this frame\n1\n1\n"), 1u) << console.Text();
    EXPECT_EQ(console.Count("Pause event has been unregistered\n0\n0\n"), 1u);
    EXPECT_FALSE(Run_Hold);
    const size_t seen = console.Text().size();
    Tick();
    EXPECT_EQ(console.Text().substr(seen), "0\n0\n");
}

TEST_F(PageEvents, HidingAndShowingBeforeTheNextFrameGivesNoPauseEvent)
{
    StartGame(PauseGame());
    OpenHostPage();
    Tick(3);
    window.SetVisible(false);
    window.SetVisible(true);
    Sync();
    Tick(3);
    EXPECT_EQ(console.Count("Visibility changed: "), 2u);
    EXPECT_EQ(console.Count("Pause event has"), 0u);
    // No line "1" (the save area's line may end in the digit 1).
    EXPECT_EQ(console.Count("\n1\n"), 0u) << console.Text();
    EXPECT_FALSE(g_PauseEvent.pauseRequested.load());
    EXPECT_FALSE(Run_Hold);
}

TEST_F(PageEvents, ADpiChangeThatKeepsTheLogicalDpiStoresOnlyTheRawDpi)
{
    StartGame(shell_test::StepGame(""));
    OpenPage();
    Tick(2);
    device()->ClearCalls();
    window.SetRawDpi(120.0f, 130.0f);
    Sync();
    Tick();
    EXPECT_EQ(console.Count("DPI changed - new dpi: 96.000000\n"), 1u);
    EXPECT_EQ(page->GetDpiX(), 120.0f);
    EXPECT_EQ(page->GetDpiY(), 130.0f);
    EXPECT_EQ(game().logicalDpi.load(), 96.0f);
    EXPECT_TRUE(device()->CallsStartingWith("ResizeBuffers").empty());
    // A new scale (and with it a new logical DPI) makes them again.
    window.SetCompositionScale(2.0f, 2.0f);
    Sync();
    Tick();
    EXPECT_EQ(console.Count("DPI changed - new dpi: 192.000000\n"), 1u);
    EXPECT_EQ(game().logicalDpi.load(), 192.0f);
    EXPECT_EQ(device()->CallsStartingWith("ResizeBuffers").size(), 1u);
}

TEST_F(PageEvents, InvalidatedContentsValidateTheDeviceUnderThePageLock)
{
    StartGame(shell_test::StepGame(""));
    OpenPage();
    Tick(2);
    device()->ClearCalls();
    // While the runner holds the page lock the handler waits for it.
    {
        std::unique_lock<std::recursive_mutex> tick(page->GetCriticalSection());
        window.InvalidateDisplayContents();
        // The handler logs, then waits for the lock.
        for (int i = 0; i < 10000 && console.Count("Display Contents Invalidated") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(console.Count("Display Contents Invalidated"), 1u);
        Tick();
        EXPECT_TRUE(device()->CallsStartingWith("GetDeviceRemovedReason").empty()) << "not validated yet";
    }
    Sync();
    Tick();
    EXPECT_EQ(device()->CallsStartingWith("GetDeviceRemovedReason").size(), 1u);
}

} // namespace

} // namespace page_events_test
