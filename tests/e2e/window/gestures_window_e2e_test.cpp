// Gestures in a real window: Orvane plays a game of header major 2 in its
// SDL window under Xvfb, and xdotool drags the mouse across it. The game's
// global drag handlers say what they heard; the drag's end ends the game.

#include "window_e2e_support.h"

namespace {

using namespace e2e;
using namespace window_e2e;

std::string DragGame()
{
    return "header name drags\nheader display Drags\nheader major 2\n"
           "object o_drags\nevent 0 0 drags_create\nevent 13 66 drags_start\nevent 13 67 drags_dragging\n"
           "event 13 68 drags_end\n"
           "room r_drags size 320 240 speed 60\ninstance 0 0 0\nroomorder 0\n" +
           Code("drags_create", Say("drags: ready")) + Code("drags_start", Say("drags: drag start")) +
           Code("drags_dragging", Say("drags: dragging")) +
           Code("drags_end", Say("drags: drag end") + "call.i game_end, 0\npopz.v\n");
}

TEST_F(OrvaneWindow, AMouseDragReachesTheGameAsDragStartDraggingAndDragEnd)
{
    Start(WriteDescription("drags", DragGame()));
    const std::string window = FocusedWindow("drags: ready");
    ASSERT_FALSE(window.empty());

    // The button is held over several frames while the pointer moves on in
    // steps, as a player's drag does.
    ASSERT_TRUE(Xdotool("mousemove --window " + window + " 40 40 mousedown 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int x = 80; x <= 240; x += 40) {
        ASSERT_TRUE(Xdotool("mousemove --window " + window + " " + std::to_string(x) + " 60"));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(Xdotool("mouseup 1"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();

    const std::string console = Console();
    const size_t start = console.find("drags: drag start\n");
    const size_t dragging = console.find("drags: dragging\n");
    const size_t end = console.find("drags: drag end\n");
    ASSERT_NE(start, std::string::npos) << console;
    ASSERT_NE(dragging, std::string::npos) << console;
    ASSERT_NE(end, std::string::npos) << console;
    EXPECT_LT(start, dragging) << console;
    EXPECT_LT(dragging, end) << console;
    EXPECT_EQ(Count(console, "drags: drag start\n"), 1u) << console;
    EXPECT_EQ(Count(console, "drags: drag end\n"), 1u) << console;
}

} // namespace
