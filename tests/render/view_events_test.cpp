// The view events through the run loop: Outside View and Intersect View
// Boundary of each visible view, in legacy rooms by the view's rectangle and
// in new-format rooms by what the view's camera sees.

#include <gtest/gtest.h>

#include <string>

#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/world/room.h"
#include "runner/objects/room_lists.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace view_events_test {

namespace {

std::string Print(const char* text)
{
    return std::string("push.s \"") + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\nexit.i\nend\n";
}

// A 16 x 16 instance against view 0 at (0, 0, 320, 240).
std::string Game(const char* major)
{
    return std::string("header major ") + major + R"(
sprite spr size 16 16
object o sprite 0
event 7 40 outside
event 7 50 boundary
event 7 41 other_view
room r0 speed 1000 views size 2000 1000
view 0 0 320 240 border 0 0
view 0 0 320 240 hidden
instance 0 100 100
roomorder 0
code outside
)" + Print("outside") +
           "code boundary\n" + Print("boundary") + "code other_view\n" + Print("other view");
}

} // namespace

TEST(ViewEvents, OutsideAndBoundaryFollowThePlaceOfTheInstance)
{
    struct Case {
        float x, y;
        bool outside, boundary;
    };
    const Case cases[] = {
        {100, 100, false, false},  // wholly inside
        {312, 100, false, true},   // across the right edge
        {400, 100, true, false},   // beyond it
        {100, -30, true, false},   // above
    };
    for (const char* major : {"1", "2"}) {
        Runner_UnloadGame();
        PlayDescribedGame(Game(major));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("major ") + major + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
            CInstance* i = Room_FirstActive();
            i->m_X = c.x;
            i->m_Y = c.y;
            i->m_bBBoxDirty = true;
            ConsoleCapture console;
            Run_Frame();
            const std::string text = console.Text();
            EXPECT_EQ(text.find("outside") != std::string::npos, c.outside) << text;
            EXPECT_EQ(text.find("boundary") != std::string::npos, c.boundary) << text;
            // View 1 is hidden: its events never come.
            EXPECT_EQ(text.find("other view"), std::string::npos);
        }
    }
}

} // namespace view_events_test
