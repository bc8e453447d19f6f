// The headless host's window: a panel that tests drive, its events delivered
// on the UI loop in order, and work queued from any thread.

#include "platform/window/headless/headless_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using window::HeadlessWindow;
using window::PageEvents;

// Writes every event it gets as a line, in order.
class RecordingPage : public PageEvents {
public:
    std::vector<std::string> lines;
    int frames = 0;
    // Frames count up from 0, so the default of -1 never matches and rendering alone never ends
    // the loop.
    int quitAfterFrames = -1;
    // Not owned, and null until a test sets it. It has to be set before Run wherever a handler
    // calls back into the service, as OnRendering does at its last frame.
    HeadlessWindow* service = nullptr;

    void OnSizeChanged(float width, float height) override { Add("size " + Num(width) + "x" + Num(height)); }
    void OnCompositionScaleChanged(float scaleX, float scaleY) override
    {
        Add("scale " + Num(scaleX) + "x" + Num(scaleY));
    }
    void OnDpiChanged(float logicalDpi) override { Add("dpi " + Num(logicalDpi)); }
    void OnOrientationChanged(int32_t orientation) override { Add("orientation " + std::to_string(orientation)); }
    void OnVisibilityChanged(bool visible) override { Add(visible ? "visible" : "hidden"); }
    void OnDisplayContentsInvalidated() override { Add("invalidated"); }
    void OnWindowClosed() override { Add("closed"); }
    void OnSuspending() override { Add("suspending"); }
    void OnResuming() override { Add("resuming"); }
    void OnPointerPressed(uint32_t id, int32_t button, float x, float) override
    {
        // The y coordinate is left out of the log, so a wrong y would go unnoticed by the tests
        // that compare these lines.
        Add("press " + std::to_string(id) + " " + std::to_string(button) + " " + Num(x));
    }
    void OnPointerMoved(uint32_t id, float x, float) override { Add("move " + std::to_string(id) + " " + Num(x)); }
    void OnPointerReleased(uint32_t id, int32_t button, float, float) override
    {
        Add("release " + std::to_string(id) + " " + std::to_string(button));
    }
    void OnAcceleratorKey(int32_t type, int32_t key) override
    {
        Add("system " + std::to_string(type) + " " + std::to_string(key));
    }
    void OnRendering() override
    {
        ++frames;
        // The frame count doubles as the exit code: with quitAfterFrames at 3, the third frame
        // calls Quit(3) and Run returns 3.
        if (frames == quitAfterFrames) service->Quit(frames);
    }

    void Add(std::string line) { lines.push_back(std::move(line)); }
    // %g drops trailing zeros, which keeps the expected lines short: 1024.0f becomes "1024" and
    // 1.5f becomes "1.5", where std::to_string would give "1.500000".
    static std::string Num(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }
};

TEST(HeadlessWindowTest, OpensAtThePreferredSizeOnADesktopDisplay)
{
    struct Case {
        float width, height;
        bool opens;
    };
    // NaN compares false with everything, so a plain "less than zero" check would let it through;
    // the last row covers that.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {800.0f, 600.0f, true},
        {512.0f, 384.0f, true},
        {0.0f, 0.0f, true},  // stays 0 x 0: the host's bounds make it 1 x 1
        {-1.0f, 600.0f, false},
        {800.0f, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        HeadlessWindow service;
        std::string error;
        ASSERT_EQ(service.Open("game", c.width, c.height, &error), c.opens);
        // No row uses -5, and a refused open must report 0, so a PanelSize that wrote nothing
        // would fail in both branches.
        float width = -5.0f, height = -5.0f;
        service.PanelSize(&width, &height);
        if (c.opens) {
            EXPECT_TRUE(error.empty());
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(width, 0.0f);
            EXPECT_EQ(height, 0.0f);
        }
    }

    HeadlessWindow service;
    // The error pointer is optional: a null one is accepted here.
    ASSERT_TRUE(service.Open("game", 640.0f, 480.0f, nullptr));
    EXPECT_STREQ(service.Name(), "headless");
    float scaleX = 0.0f, scaleY = 0.0f;
    service.CompositionScale(&scaleX, &scaleY);
    EXPECT_EQ(scaleX, 1.0f);
    EXPECT_EQ(scaleY, 1.0f);
    EXPECT_EQ(service.LogicalDpi(), 96.0f);
    float dpiX = 0.0f, dpiY = 0.0f;
    service.RawDpi(&dpiX, &dpiY);
    EXPECT_EQ(dpiX, 96.0f);
    EXPECT_EQ(dpiY, 96.0f);
    // A desktop is landscape (2 in the runner's bits, not 1: flipped).
    EXPECT_EQ(service.NativeOrientation(), window::kOrientationLandscape);
    EXPECT_EQ(service.CurrentOrientation(), 2);
    EXPECT_TRUE(service.IsVisible());
    EXPECT_FALSE(service.IsFullScreen());
    EXPECT_EQ(service.PreviousExecutionState(), 0);
    EXPECT_EQ(service.Context(), nullptr);
    int32_t boundsW = 0, boundsH = 0;
    service.DisplayBounds(&boundsW, &boundsH);
    EXPECT_EQ(boundsW, 640);
    EXPECT_EQ(boundsH, 480);
}

TEST(HeadlessWindowTest, TestControlsChangeTheValuesAndReachTheHandlersInOrder)
{
    HeadlessWindow service;
    ASSERT_TRUE(service.Open("game", 800.0f, 600.0f, nullptr));
    RecordingPage page;

    // No page exists for the service yet. Each change from here on is queued and waits for Run,
    // which is handed the page.
    service.SetPanelSize(1024.0f, 768.0f);
    // One call gives two lines, "scale 1.5x1.5" and "dpi 144", because the logical DPI is 96 times
    // the scale: 96 * 1.5 = 144.
    service.SetCompositionScale(1.5f, 1.5f);
    // A raw DPI change is also announced through OnDpiChanged, but with the logical value. That is
    // the second "dpi 144" in the expected list, although the raw values are 120 and 110.
    service.SetRawDpi(120.0f, 110.0f);
    service.SetOrientation(window::kOrientationPortrait);
    service.SetVisible(false);
    // Full screen and the previous execution state change only what the getters return; neither
    // adds a line to the expected list.
    service.SetFullScreen(true);
    service.SetPreviousExecutionState(3);
    service.InvalidateDisplayContents();
    service.RequestSuspend();
    service.RequestResume();
    service.SetVisible(true);
    // Closing does not stop delivery: the resize and the posted work queued after it still arrive.
    service.Close();
    service.TryResize(640.0f, 480.0f);
    service.TryResize(640.0f, 480.0f);  // already that size: no event
    // Posted work shares one queue with the events, so "posted" has to come after "size 640x480".
    service.Post([&] { page.Add("posted"); });
    service.Quit(0);

    // The values change at once, before the loop delivers anything.
    float width = 0.0f, height = 0.0f;
    service.PanelSize(&width, &height);
    EXPECT_EQ(width, 640.0f);
    EXPECT_EQ(height, 480.0f);
    EXPECT_EQ(service.LogicalDpi(), 144.0f);
    float dpiX = 0.0f, dpiY = 0.0f;
    service.RawDpi(&dpiX, &dpiY);
    EXPECT_EQ(dpiX, 120.0f);
    EXPECT_EQ(dpiY, 110.0f);
    EXPECT_EQ(service.CurrentOrientation(), window::kOrientationPortrait);
    EXPECT_EQ(service.NativeOrientation(), window::kOrientationLandscape);
    EXPECT_TRUE(service.IsVisible());
    EXPECT_TRUE(service.IsFullScreen());
    EXPECT_EQ(service.PreviousExecutionState(), 3);
    int32_t boundsW = 0, boundsH = 0;
    service.DisplayBounds(&boundsW, &boundsH);
    // The display bounds are the panel size times the composition scale: 640 * 1.5 = 960 and 480 *
    // 1.5 = 720.
    EXPECT_EQ(boundsW, 960);
    EXPECT_EQ(boundsH, 720);

    EXPECT_TRUE(page.lines.empty());
    EXPECT_EQ(service.Run(&page), 0);
    const std::vector<std::string> expected = {
        "size 1024x768", "scale 1.5x1.5", "dpi 144",  "dpi 144",   "orientation 4", "hidden",      "invalidated",
        "suspending",    "resuming",      "visible",  "closed",    "size 640x480",  "posted",
    };
    EXPECT_EQ(page.lines, expected);
}

TEST(HeadlessWindowTest, RejectsSizesAndScalesThatAreNone)
{
    HeadlessWindow service;
    ASSERT_TRUE(service.Open("game", 800.0f, 600.0f, nullptr));
    RecordingPage page;
    service.SetPanelSize(-1.0f, 10.0f);
    service.TryResize(10.0f, std::numeric_limits<float>::infinity());
    // One bad axis is enough to refuse the whole scale. Had it been taken, a scale or dpi line
    // would show up in the log.
    service.SetCompositionScale(0.0f, 1.0f);
    service.SetCompositionScale(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    // Zero is a valid size, unlike a negative or infinite one, so this is the only call here that
    // leaves an event.
    service.SetPanelSize(0.0f, 0.0f);
    service.Quit(0);
    service.Run(&page);
    EXPECT_EQ(page.lines, std::vector<std::string>{"size 0x0"});
    EXPECT_EQ(service.LogicalDpi(), 96.0f);
}

TEST(HeadlessWindowTest, QuitAndPostFromAnotherThreadRunOnTheLoopInOrder)
{
    HeadlessWindow service;
    ASSERT_TRUE(service.Open("game", 320.0f, 240.0f, nullptr));
    RecordingPage page;
    const std::thread::id uiThread = std::this_thread::get_id();
    // A plain vector is enough: the work that appends to it belongs on the thread that calls Run,
    // and the test reads it only after Run has returned and the runner is joined.
    std::vector<int> order;
    std::atomic<bool> allOnUiThread{true};

    std::thread runner([&] {
        for (int i = 0; i < 200; ++i) {
            // The index is captured by value because the work runs later, when the loop variable
            // has moved on or is gone.
            service.Post([&, i] {
                if (std::this_thread::get_id() != uiThread) allOnUiThread = false;
                order.push_back(i);
            });
            // Queues a window event in the middle of the posted work. The test checks that it
            // arrives once, not where it falls among the numbers.
            if (i == 100) service.SetVisible(false);
        }
        service.Quit(143);
        service.Quit(0);  // the first code stands
    });
    // The loop may start before, during or after the posting; the result must be the same. Quit is
    // queued last, so all 200 pieces of work run before Run returns 143.
    const int code = service.Run(&page);
    runner.join();

    EXPECT_EQ(code, 143);
    EXPECT_TRUE(allOnUiThread);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(page.lines, std::vector<std::string>{"hidden"});
}

TEST(HeadlessWindowTest, HandlersMayCallBackIntoTheService)
{
    HeadlessWindow service;
    ASSERT_TRUE(service.Open("game", 320.0f, 240.0f, nullptr));
    struct Page : RecordingPage {
        void OnWindowClosed() override
        {
            Add("closed");
            // A closed window asks the host to stop; the host quits from the
            // UI thread later.
            service->Post([this] {
                // Runs as a separate piece of work after OnWindowClosed has returned, hence
                // "closed" before "stop". A loop that held a non-recursive lock while calling
                // handlers would hang at the Post.
                Add("stop");
                service->Quit(0);
            });
        }
    } page;
    page.service = &service;
    service.Close();
    EXPECT_EQ(service.Run(&page), 0);
    EXPECT_EQ(page.lines, (std::vector<std::string>{"closed", "stop"}));
}

TEST(HeadlessWindowTest, UiFramesComeFromATimedWait)
{
    HeadlessWindow service;
    ASSERT_TRUE(service.Open("game", 320.0f, 240.0f, nullptr));
    RecordingPage page;
    page.service = &service;
    page.quitAfterFrames = 3;
    const auto start = std::chrono::steady_clock::now();
    // Nothing is queued, so only the loop's own timeouts can produce the frames that end it.
    EXPECT_EQ(service.Run(&page), 3);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(page.frames, 3);
    // Three frames of about 16 ms each: the loop waited for them.
    EXPECT_GE(elapsed, std::chrono::milliseconds(40));
}

TEST(HeadlessWindowTest, QuitBeforeTheLoopDeliversWhatWasQueuedAndTheLoopRunsAgain)
{
    HeadlessWindow service;
    ASSERT_TRUE(service.Open("game", 320.0f, 240.0f, nullptr));
    RecordingPage page;
    service.RequestSuspend();
    service.Quit(1);
    // A Quit made before Run is kept, not lost, and what was queued ahead of it is delivered
    // first. The loop then ends without reaching a UI frame.
    EXPECT_EQ(service.Run(&page), 1);
    EXPECT_EQ(page.lines, std::vector<std::string>{"suspending"});
    EXPECT_EQ(page.frames, 0);

    service.RequestResume();
    // The first code stands only within one run: the earlier 1 is used up, so this Quit decides
    // the second result. The page keeps its old lines, which is why "suspending" is still listed
    // below.
    service.Post([&] { service.Quit(255); });
    EXPECT_EQ(service.Run(&page), 255);
    EXPECT_EQ(page.lines, (std::vector<std::string>{"suspending", "resuming"}));

    // Without a page the events go nowhere, and queued work still runs.
    bool ran = false;
    service.Close();
    service.Post([&] { ran = true; });
    service.Quit(0);
    EXPECT_EQ(service.Run(nullptr), 0);
    EXPECT_TRUE(ran);
}

TEST(HeadlessWindowTest, TheInstalledServiceIsInForce)
{
    window::WindowService& original = window::Window_Service();
    EXPECT_EQ(&original, &window::Window_DefaultService());
    EXPECT_STREQ(original.Name(), "headless");
    HeadlessWindow mine;
    // The service is installed by address and lives on this test's stack, so it has to be taken
    // out again before the scope ends. Installing null puts the default back.
    window::Window_InstallService(&mine);
    EXPECT_EQ(&window::Window_Service(), &mine);
    window::Window_InstallService(nullptr);
    EXPECT_EQ(&window::Window_Service(), &original);
}

TEST(HeadlessWindowTest, TouchesAndSystemKeysReachTheHandlersAsTheirOwnEvents)
{
    HeadlessWindow service;
    RecordingPage page;
    // Injected input needs no opened window. A touch press and release carry button 0, and the id
    // passes through unchanged.
    service.InjectTouchPressed(77, 1.5f, 0.0f);
    service.InjectTouchMoved(77, 2.5f, 0.0f);
    service.InjectTouchReleased(77, 3.0f, 0.0f);
    service.InjectAcceleratorKey(window::kAcceleratorKeyDown, 13);
    service.InjectAcceleratorKey(window::kAcceleratorKeyUp, 13);
    service.Quit(0);
    service.Run(&page);
    // The literal 4 and 5 pin the numeric values of the key-down and key-up constants.
    const std::vector<std::string> expected = {"press 77 0 1.5", "move 77 2.5", "release 77 0", "system 4 13",
                                               "system 5 13"};
    EXPECT_EQ(page.lines, expected);
}

TEST(HeadlessWindowTest, RecordsCursorsAndRefusesFullScreenUnlessAllowed)
{
    HeadlessWindow service;
    EXPECT_EQ(service.PointerCursor(), window::cursor::kArrow);
    service.SetPointerCursor(window::cursor::kHand);
    service.SetPointerCursor(window::cursor::kNone);
    EXPECT_EQ(service.PointerCursor(), window::cursor::kNone);
    // PointerCursor gives the latest cursor, while PointerCursors lists every one that was set, in
    // order; the initial arrow was never set and is absent.
    EXPECT_EQ(service.PointerCursors(), (std::vector<int32_t>{window::cursor::kHand, window::cursor::kNone}));
    service.RequestFullScreen(true);
    EXPECT_FALSE(service.IsFullScreen());
    service.AllowFullScreen(true);
    service.RequestFullScreen(true);
    EXPECT_TRUE(service.IsFullScreen());
    service.RequestFullScreen(false);
    EXPECT_FALSE(service.IsFullScreen());
    // The refused request is recorded too, so the list holds three entries although the state
    // changed only twice.
    EXPECT_EQ(service.FullScreenRequests(), (std::vector<bool>{true, true, false}));
}

TEST(HeadlessWindowTest, AMessageIsDismissedOnceWrittenUnlessHeld)
{
    HeadlessWindow service;
    int dismissed = 0;
    // With messages not held, the callback has already run when ShowMessage returns, without any
    // loop.
    service.ShowMessage("first", [&] { ++dismissed; });
    EXPECT_EQ(dismissed, 1);
    service.HoldMessages(true);
    service.ShowMessage("second", [&] { ++dismissed; });
    // Adds 10 instead of 1 so that the total tells which callback ran: dismissing "second" gives
    // 2, dismissing "third" would give 11.
    service.ShowMessage("third", [&] { dismissed += 10; });
    EXPECT_EQ(service.HeldMessages(), 2);
    EXPECT_EQ(dismissed, 1);
    // The dismissal runs on the loop, oldest message first.
    service.DismissMessage();
    EXPECT_EQ(dismissed, 1);
    service.Quit(0);
    service.Run(nullptr);
    EXPECT_EQ(dismissed, 2);
    // One DismissMessage releases one message; "third" is still held and its callback has not run.
    EXPECT_EQ(service.HeldMessages(), 1);
    EXPECT_EQ(service.MessagesShown(), (std::vector<std::string>{"first", "second", "third"}));
}

} // namespace
