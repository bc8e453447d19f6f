// The interaction builtins in a real window: Orvane plays a game in its SDL
// window under Xvfb and xdotool types and clicks into it. The game's step
// says when Right is pressed and released (with the frames it was held),
// shows the typed text and the last character's code at a click, and ends
// the game on Escape. A click and a key tap quicker than a frame reach the
// next frame.

#include "window_e2e_support.h"

namespace {

using namespace e2e;
using namespace window_e2e;

// Runs `body` when the call's result is true.
std::string When(const std::string& call, const std::string& label, const std::string& body)
{
    return call + "conv.v.b\nbf " + label + "\n" + body + label + ":\n";
}
std::string Key(const std::string& test, int key)
{
    return "push.i " + std::to_string(key) + "\nconv.i.v\ncall.i " + test + ", 1\n";
}
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }

std::string KeysGame()
{
    const std::string step =
        When(Key("keyboard_check_pressed", 39), "pressed", Say("keys: right pressed")) +
        When(Key("keyboard_check", 39), "held", "push.v self.held\npush.i.e 1\nadd.i.v\npop.v.v self.held\n") +
        When(Key("keyboard_check_released", 39), "released",
             Say("keys: right released after") + Show("push.v self.held\n")) +
        When(Key("mouse_check_button_pressed", 1), "click",
             Say("keys: click") + Show("push.b.v self.keyboard_string\n") +
                 Show("push.b.v self.keyboard_lastchar\ncall.i ord, 1\n")) +
        When(Key("keyboard_check_pressed", 27), "escape", "call.i game_end, 0\npopz.v\n");
    return "header name keys\nheader display Keys\nobject o_keys\nevent 0 0 keys_create\nevent 3 0 keys_step\n"
           "room r_keys size 320 240 speed 60\ninstance 0 0 0\nroomorder 0\n" +
           Code("keys_create", Say("keys: ready") + "push.i 0\nconv.i.v\npop.v.v self.held\n") + Code("keys_step", step);
}

TEST_F(OrvaneWindow, KeysTypedTextAndAClickReachTheGameAndEscapeEndsIt)
{
    Start(WriteDescription("keys", KeysGame()));
    const std::string window = FocusedWindow("keys: ready");
    ASSERT_FALSE(window.empty());

    ASSERT_TRUE(Xdotool("keydown Right"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Xdotool("keyup Right"));
    ASSERT_TRUE(WaitUntil([&] { return Said("keys: right released after"); }, std::chrono::seconds(30)))
        << Console();
    // Backspace takes the last character back; Enter is the last
    // character typed.
    ASSERT_TRUE(Xdotool("type --delay 50 abc"));
    ASSERT_TRUE(Xdotool("key --delay 50 BackSpace Return"));
    // The click lands in the window once the typed text was taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The buttons are read once a frame: the button stays down over a few
    // frames, as a player's click does.
    ASSERT_TRUE(Xdotool("mousemove --window " + window + " 100 100 mousedown 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(Xdotool("mouseup 1"));
    ASSERT_TRUE(WaitUntil([&] { return Said("keys: click"); }, std::chrono::seconds(30))) << Console();
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();

    const std::string console = Console();
    // Pressed once, held over frames, released once.
    EXPECT_EQ(Count(console, "keys: right pressed\n"), 1u) << console;
    EXPECT_EQ(Count(console, "keys: right released after\n"), 1u) << console;
    const size_t after = console.find("keys: right released after\n");
    ASSERT_NE(after, std::string::npos);
    const int held = std::atoi(console.c_str() + after + std::strlen("keys: right released after\n"));
    EXPECT_GE(held, 2) << console;
    EXPECT_NE(console.find("keys: click\nab\n13\n"), std::string::npos) << console;
}

// A game of five frames a second that says each frame in which the left
// button or the X key was pressed or let go (pressed, released, held), and
// each global Mouse event and Key event of them.
std::string TapsGame()
{
    return R"(header name taps
header display Taps
header speed 5
header flags 32768
object o
event 0 0 create
event 3 0 step
event 6 53 left_pressed
event 6 56 left_released
event 9 88 x_pressed
event 10 88 x_released
room r speed 5 size 320 240
instance 0 0 0
roomorder 0
code create js {
    show_debug_message("taps: ready");
}
code step js {
    var mp = mouse_check_button_pressed(1), mr = mouse_check_button_released(1);
    if (mp || mr)
        show_debug_message("taps: mouse " + (mp ? 1 : 0) + " " + (mr ? 1 : 0) + " " + (mouse_check_button(1) ? 1 : 0));
    var kp = keyboard_check_pressed(88), kr = keyboard_check_released(88);
    if (kp || kr)
        show_debug_message("taps: key " + (kp ? 1 : 0) + " " + (kr ? 1 : 0) + " " + (keyboard_check(88) ? 1 : 0));
    if (keyboard_check_pressed(27)) game_end();
}
code left_pressed js {
    show_debug_message("taps: event left pressed");
}
code left_released js {
    show_debug_message("taps: event left released");
}
code x_pressed js {
    show_debug_message("taps: event x pressed");
}
code x_released js {
    show_debug_message("taps: event x released");
}
)";
}

// xdotool's click presses and lets go of the button a few milliseconds
// apart, as a touchpad's tap arrives: both land between two frames of a
// game of five frames a second. Each click is seen by the button tests and
// the Mouse events as a press, held, in the frame after it and a release in
// the frame after that. A key tapped so is seen by the key tests and the Key
// events pressed and released in the frame after it (or over two frames
// should a frame's start fall between them).
TEST_F(OrvaneWindow, AClickAndAKeyTapBetweenTwoFramesReachTheGame)
{
    Start(WriteDescription("taps", TapsGame()));
    const std::string window = FocusedWindow("taps: ready");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Xdotool("mousemove --window " + window + " 100 100"));
    constexpr size_t kTaps = 3;
    // Each tap once the one before it reached the game.
    const std::pair<const char*, const char*> taps[] = {{"click 1", "taps: event left released\n"},
                                                        {"key x", "taps: event x released\n"}};
    for (const auto& [command, last] : taps)
        for (size_t i = 1; i <= kTaps; ++i) {
            const char* released = last;
            ASSERT_TRUE(Xdotool(command));
            ASSERT_TRUE(WaitUntil([&] { return Count(Console(), released) >= i; }, std::chrono::seconds(20)))
                << command << " " << i << "\n"
                << Console();
        }
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();

    const std::string console = Console();
    // Every click: the press held in one frame, the release in the next.
    EXPECT_EQ(Count(console, "taps: mouse 1 0 1\n"), kTaps) << console;
    EXPECT_EQ(Count(console, "taps: mouse 0 1 0\n"), kTaps) << console;
    EXPECT_EQ(Count(console, "taps: mouse 1 1 0\n"), 0u) << console;
    // A key: both edges in one frame, the key no longer held; or the press
    // held in one frame and the release in the next.
    const size_t together = Count(console, "taps: key 1 1 0\n");
    EXPECT_EQ(together + Count(console, "taps: key 1 0 1\n"), kTaps) << console;
    EXPECT_EQ(together + Count(console, "taps: key 0 1 0\n"), kTaps) << console;
    EXPECT_GE(together, 1u) << "no key tap fell between two frames\n" << console;
    EXPECT_EQ(Count(console, "taps: event left pressed\n"), kTaps) << console;
    EXPECT_EQ(Count(console, "taps: event left released\n"), kTaps) << console;
    EXPECT_EQ(Count(console, "taps: event x pressed\n"), kTaps) << console;
    EXPECT_EQ(Count(console, "taps: event x released\n"), kTaps) << console;
}

} // namespace
