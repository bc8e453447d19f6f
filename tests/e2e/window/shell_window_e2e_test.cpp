// The app shell's window in a real SDL window under Xvfb, as a player meets
// it: the window's title follows the game's caption; full screen is left
// for the window's own size and picture, with and without a window manager;
// blocking messages and error reports are drawn over the frame until the
// player dismisses them (the game going on, or the process held); and the
// app bar opens at a right click or the menu key, a click on its button
// running the button's script once.

#include "window_e2e_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include "orvane/shell/app_bar_geometry.h"
#include "orvane/shell/dialog_geometry.h"

namespace {

using namespace e2e;
using namespace window_e2e;

constexpr int32_t kWidth = 480, kHeight = 320;
// The room's colour 4227072 (blue 0x40, green 0x80), and the red the Draw
// event fills the room's top left quarter with.
constexpr uint32_t kRoom = 0x008040, kRed = 0xFF0000;
constexpr uint32_t kPanel = 0x2B2B2B;
constexpr uint32_t kBar = 0x1F1F1F;

std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// Runs `body` in the frame a key is pressed.
std::string OnKey(int key, const std::string& body)
{
    const std::string label = "key" + std::to_string(key);
    return Fn("keyboard_check_pressed", {Int(key)}) + "conv.v.b\nbf " + label + "\n" + body + label + ":\n";
}
std::string EndOnEscape() { return OnKey(27, "call.i game_end, 0\npopz.v\n"); }

// One object in one room of the window's size, its Create, Step and Draw
// code given; the Draw event fills the room's top left quarter red.
std::string Game(const std::string& display, const std::string& create, const std::string& step,
                 const std::string& more = "")
{
    const std::string draw = Do(Fn("draw_set_colour", {Int(255)})) +
                             Do(Fn("draw_rectangle", {Int(0), Int(0), Int(kWidth / 2 - 1), Int(kHeight / 2 - 1),
                                                      Int(0)}));
    return "header name shell\nheader display " + display +
           "\nheader size 480 320\nobject o\nevent 0 0 create\nevent 3 0 step\nevent 8 0 draw\n"
           "room r size 480 320 speed 60 colour 4227072\ninstance 0 0 0\nroomorder 0\n" +
           more + Code("create", create) + Code("step", step) + Code("draw", draw);
}

// The share of a window's pixels that are of the colour, in a rectangle.
double Share(const SnapshotPixels& shot, uint32_t rgb, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    size_t of = 0, all = 0;
    for (uint32_t y = y0; y < std::min(y1, shot.height); ++y)
        for (uint32_t x = x0; x < std::min(x1, shot.width); ++x) {
            ++all;
            of += shot.At(x, y) == rgb;
        }
    return all == 0 ? 0.0 : double(of) / double(all);
}

// The room as the window shows it whole: the top left quarter red, the
// bottom right quarter the room's colour.
bool ShowsTheWholeRoom(const SnapshotPixels& shot, uint32_t width, uint32_t height)
{
    if (shot.width != width || shot.height != height) return false;
    return Share(shot, kRed, 2, 2, width / 2 - 2, height / 2 - 2) > 0.99 &&
           Share(shot, kRoom, width / 2 + 2, height / 2 + 2, width - 2, height - 2) > 0.99;
}

// A window manager started on the test's display, ended with the case.
class WindowManager {
public:
    bool Start()
    {
        m_pid = fork();
        if (m_pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        return m_pid > 0 && WaitUntil([] { return WindowManagerRuns(); }, std::chrono::seconds(30));
    }
    ~WindowManager()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        WaitUntil([] { return !WindowManagerRuns(); }, std::chrono::seconds(10));
    }

private:
    pid_t m_pid = -1;
};

class OrvaneShellWindow : public OrvaneWindow {
protected:
    // Presses the key and waits for the console to say `text` (the key
    // pressed again every second, in case a frame missed it).
    bool PressUntilSaid(const std::string& key, const std::string& text)
    {
        return WaitUntil(
            [&] {
                if (Said(text)) return true;
                Xdotool("key " + key);
                return WaitUntil([&] { return Said(text); }, std::chrono::seconds(1));
            },
            std::chrono::seconds(30));
    }
    bool Click(const std::string& window, float x, float y, int button = 1)
    {
        return Xdotool("mousemove --window " + window + " " + std::to_string(int(x)) + " " + std::to_string(int(y)) +
                       " click " + std::to_string(button));
    }
};

TEST_F(OrvaneShellWindow, TheWindowsTitleIsTheGamesCaptionAndFollowsIt)
{
    const std::string create = Say("caption") + Show(Fn("window_get_caption")) + Say("ready");
    const std::string step = OnKey(67, Do(Fn("window_set_caption", {Str("Level 2")})) + Say("caption set")) +
                             EndOnEscape();
    Start(WriteDescription("caption", Game("My Caption", create, step)));
    const std::string window = FocusedWindow("ready");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(Said("caption\nMy Caption\n")) << Console();
    std::string title;
    const auto titleIs = [&](const std::string& wanted) {
        return WaitUntil(
            [&] {
                return Output("xdotool getwindowname " + window + " 2>/dev/null", &title) && title == wanted + "\n";
            },
            std::chrono::seconds(10));
    };
    EXPECT_TRUE(titleIs("My Caption")) << title;
    ASSERT_TRUE(PressUntilSaid("c", "caption set")) << Console();
    EXPECT_TRUE(titleIs("Level 2")) << title;
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();
}

// Another X client destroys the window while the game draws into it: the
// game ends as a close by the player ends it, its Game End event writing
// its file whole, and Orvane exits with 0.
TEST_F(OrvaneShellWindow, AWindowDestroyedByAnotherClientEndsTheGameAsACloseDoes)
{
    const std::string gameEnd = Do(Fn("ini_open", {Str("end.ini")})) +
                                Do(Fn("ini_write_string", {Str("game"), Str("ended"), Str("whole")})) +
                                Do(Fn("ini_close")) + Say("game end written");
    Start(WriteDescription("destroyed", Game("Destroyed", Say("ready"), "", "event 7 3 game_end\n") +
                                            Code("game_end", gameEnd)));
    const std::string window = ShownWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitUntil([&] { return Said("ready"); }, std::chrono::seconds(60))) << Console();
    ASSERT_TRUE(DestroyWindowFromOutside(window));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();
    EXPECT_TRUE(Said("game end written")) << Console();
    std::string written;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "end.ini") {
            std::ifstream in(entry.path());
            written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    EXPECT_NE(written.find("ended=\"whole\""), std::string::npos) << written;
}

// F asks for full screen, W for the window, S says the size the game sees.
TEST_F(OrvaneShellWindow, LeavingFullScreenGivesTheWindowItsSizeAndWholePictureBack)
{
    const std::string step = OnKey(70, Do(Fn("window_set_fullscreen", {Int(1)}))) +
                             OnKey(87, Do(Fn("window_set_fullscreen", {Int(0)}))) +
                             OnKey(83, Say("size") + Show(Fn("window_get_width")) + Show(Fn("window_get_height")) +
                                           Show(Fn("window_get_fullscreen"))) +
                             EndOnEscape();
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "with a window manager" : "without a window manager");
        WindowManager manager;
        if (managed) {
            ASSERT_TRUE(manager.Start()) << "openbox did not start";
        }
        ResetRun();
        Start(WriteDescription(managed ? "managed" : "bare", Game("Full", Say("ready"), step)));
        const std::string window = FocusedWindow("ready");
        ASSERT_FALSE(window.empty());
        // The game sees what the window shows, at each size.
        const auto sizeSaid = [&](int width, int height, int full) {
            return "size\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n" + std::to_string(full) +
                   "\n";
        };
        const auto seen = [&](uint32_t width, uint32_t height) {
            return WaitUntil([&] { return ShowsTheWholeRoom(WindowPixels(window), width, height); },
                             std::chrono::seconds(20));
        };
        EXPECT_TRUE(seen(kWidth, kHeight));
        ASSERT_TRUE(Xdotool("key f"));
        EXPECT_TRUE(seen(1280, 1024));
        EXPECT_TRUE(PressUntilSaid("s", sizeSaid(1280, 1024, 1))) << Console();
        ASSERT_TRUE(Xdotool("key w"));
        EXPECT_TRUE(seen(kWidth, kHeight));
        const SnapshotPixels shot = WindowPixels(window);
        EXPECT_EQ(shot.width, uint32_t(kWidth));
        EXPECT_EQ(shot.height, uint32_t(kHeight));
        EXPECT_TRUE(PressUntilSaid("s", sizeSaid(kWidth, kHeight, 0))) << Console();
        ASSERT_TRUE(Xdotool("key Escape"));
        EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();
    }
}

// A blocking message shows over the frame until the player presses its OK;
// a show_message lets the game go on meanwhile, an error that ends the game
// holds the process with its report until then.
TEST_F(OrvaneShellWindow, BlockingMessagesAndErrorReportsShowInTheWindowUntilDismissed)
{
    struct Case {
        const char* what;
        std::string onKey;    // what the M key does
        const char* text;     // a line of the message
        const char* dismiss;  // "click" or an xdotool key
        bool held;            // the process waits (the game has ended)
        int code;
    };
    const Case cases[] = {
        {"show_message", Do(Fn("show_message", {Str("Hello from the game")})) + Say("shown"),
         "Hello from the game", "Return", false, 0},
        {"an error that ends the game", Do(Fn("show_error", {Str("Something broke"), Int(0)})), "Something broke",
         "click", true, 1},
        {"a fatal error", "push.i 1\nconv.i.v\ncall.i array_equals, 1\npopz.v\n", "array_equals", "space", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRun();
        // Frames counted; Return reaching the game is said.
        const std::string step = "push.v self.frames\npush.i.e 1\nadd.i.v\npop.v.v self.frames\n" +
                                 OnKey(77, c.onKey) + OnKey(13, Say("the game got Return")) + EndOnEscape();
        Start(WriteDescription("message", Game("Messages", Int(0) + "pop.v.v self.frames\n" + Say("ready"), step)));
        const std::string window = FocusedWindow("ready");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(Xdotool("key m"));
        Box panel;
        ASSERT_TRUE(WaitUntil(
            [&] {
                panel = BoxOf(WindowPixels(window), kPanel);
                return panel.left >= 0 && panel.right - panel.left > 200;
            },
            std::chrono::seconds(30)))
            << Console();
        EXPECT_TRUE(WaitUntil([&] { return Said(c.text); }, std::chrono::seconds(20))) << Console();
        // The console has a message once, as the shell's line; an error
        // (the two cases that hold the process) as the shell's line of its
        // box and then as its own line.
        const auto loggedOnce = [&] {
            const std::string console = Console();
            EXPECT_EQ(Count(console, "Quillmoor: "), 1u) << console;
            EXPECT_EQ(Count(console, "ERROR!!! :: "), c.held ? 1u : 0u) << console;
            EXPECT_EQ(Count(console, c.text), c.held ? 2u : 1u) << console;
        };
        // Held, or going on: the process is still there a while later, and
        // the message too.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(m_ended.load()) << Console();
        EXPECT_GT(BoxOf(WindowPixels(window), kPanel).left, -1);
        if (std::string(c.dismiss) == "click") {
            using namespace dialog_geometry;
            ASSERT_TRUE(Xdotool("mousemove --window " + window + " " +
                                std::to_string(int(panel.right - kPadding - kButtonWidth / 2)) + " " +
                                std::to_string(int(panel.bottom - kPadding - kButtonHeight / 2)) + " click 1"));
        } else {
            ASSERT_TRUE(Xdotool(std::string("key ") + c.dismiss));
        }
        if (c.held) {
            EXPECT_EQ(Finish(std::chrono::seconds(60)), c.code) << Console();
            loggedOnce();
            continue;
        }
        // The game went on under the message; the key that dismissed it was
        // the message's.
        EXPECT_TRUE(WaitUntil([&] { return BoxOf(WindowPixels(window), kPanel).left < 0; }, std::chrono::seconds(20)));
        ASSERT_TRUE(Xdotool("key Escape"));
        EXPECT_EQ(Finish(std::chrono::seconds(60)), c.code) << Console();
        EXPECT_EQ(Count(Console(), "the game got Return"), 0u) << Console();
        loggedOnce();
    }
}

// The game adds two buttons to the right panel. The menu key opens the
// bar and Escape closes it (the game does not end); a right click opens it
// again and a click on the second button runs that button's script once.
TEST_F(OrvaneShellWindow, TheAppBarOpensAtARightClickAndItsButtonRunsItsScriptOnce)
{
    const std::string create =
        Do(Fn("win8_appbar_add_element", {Str("button"), Str("play"), Str("First"), Str("global"), Str("one"),
                                          Int(0)})) +
        Do(Fn("win8_appbar_add_element", {Str("button"), Str("stop"), Str(""), Str("global"), Str("two"), Int(1)})) +
        Say("ready");
    const std::string more = "script first first_code\nscript second second_code\n" +
                             Code("first_code", Say("first clicked")) + Code("second_code", Say("second clicked"));
    Start(WriteDescription("appbar", Game("Bar", create, EndOnEscape(), more)));
    const std::string window = FocusedWindow("ready");
    ASSERT_FALSE(window.empty());
    const auto barShown = [&] {
        const SnapshotPixels shot = WindowPixels(window);
        return Share(shot, kBar, 0, kHeight - 60, 4, kHeight - 4) > 0.99;
    };
    const auto barGone = [&] { return Share(WindowPixels(window), kRoom, 0, kHeight - 60, 4, kHeight - 4) > 0.99; };
    ASSERT_TRUE(WaitUntil(barGone, std::chrono::seconds(20)));

    ASSERT_TRUE(Xdotool("key Menu"));
    ASSERT_TRUE(WaitUntil(barShown, std::chrono::seconds(20))) << Console();
    ASSERT_TRUE(Xdotool("key Escape"));
    ASSERT_TRUE(WaitUntil(barGone, std::chrono::seconds(20)));
    EXPECT_FALSE(m_ended.load()) << Console();

    ASSERT_TRUE(Click(window, kWidth / 2, kHeight / 2, 3));
    ASSERT_TRUE(WaitUntil(barShown, std::chrono::seconds(20))) << Console();
    const app_bar_geometry::Layout l = app_bar_geometry::Of({}, {{0, false}, {1, false}}, kWidth, kHeight);
    const dialog_geometry::Rect second = l.elements[1].rect;
    ASSERT_TRUE(Click(window, second.x + second.width / 2, second.y + second.height / 2));
    ASSERT_TRUE(WaitUntil([&] { return Said("second clicked"); }, std::chrono::seconds(20))) << Console();
    EXPECT_TRUE(WaitUntil(barGone, std::chrono::seconds(20)));
    // Frames go on: the call is not made again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();
    EXPECT_EQ(Count(Console(), "second clicked"), 1u) << Console();
    EXPECT_EQ(Count(Console(), "first clicked"), 0u) << Console();
}

} // namespace
