// The arrows demo in a real window: Orvane opens its SDL window on the X11
// display of an Xvfb session (run-under-xvfb.sh), xdotool finds the window
// and types into it as a player would: the red square moves
// while the right and down arrows are held, F12 saves the snapshot that the
// test reads back, and Escape ends the game with exit code 0.

#include "window_e2e_support.h"

namespace {

using namespace e2e;
using namespace window_e2e;

TEST_F(OrvaneWindow, TheArrowsDemoMovesItsSquareByTheKeysTypedIntoItsWindow)
{
    std::ifstream in(fs::path(RUNNER_DEMOS_DIR) / "arrows.txt");
    std::stringstream description;
    description << in.rdbuf();
    Start(WriteDescription("arrows", description.str()));

    // The window once it is shown; then the game's first room.
    const std::string window = ShownWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitUntil([&] { return Said("arrows: the arrow keys move the red square"); },
                          std::chrono::seconds(60)))
        << Console();
    ASSERT_TRUE(Xdotool("windowfocus " + window));
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string focus;
            return Output("xdotool getwindowfocus 2>/dev/null", &focus) && focus.substr(0, focus.find('\n')) == window;
        },
        std::chrono::seconds(10)));

    // The arrows held for a moment each: the square moves 4 pixels a frame.
    for (const char* key : {"Right", "Down"}) {
        ASSERT_TRUE(Xdotool(std::string("keydown ") + key));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Xdotool(std::string("keyup ") + key));
    }
    ASSERT_TRUE(Xdotool("key F12"));
    ASSERT_TRUE(WaitUntil([&] { return Said("arrows: saved arrows.png"); }, std::chrono::seconds(30))) << Console();
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();

    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "arrows.png");
    ASSERT_FALSE(shot.rgb.empty()) << Console();
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    // The red square started at (64, 224): it is still 32 x 32, further
    // right and further down; the green one stands where the room put it.
    const Box red = BoxOf(shot, 0xFF0000);
    EXPECT_EQ(red.right - red.left, 31) << red.left << "," << red.top;
    EXPECT_EQ(red.bottom - red.top, 31) << red.left << "," << red.top;
    EXPECT_GT(red.left, 64);
    EXPECT_EQ((red.left - 64) % 4, 0) << red.left;
    EXPECT_GT(red.top, 224);
    EXPECT_EQ((red.top - 224) % 4, 0) << red.top;
    const Box green = BoxOf(shot, 0x00FF00);
    EXPECT_EQ(green.left, 200);
    EXPECT_EQ(green.top, 100);
    EXPECT_EQ(shot.At(10, 10), 0x303030u);
}

} // namespace
