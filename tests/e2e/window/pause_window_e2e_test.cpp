// The pause event in a real window: Orvane plays a game in its SDL window
// under Xvfb; xdotool hides the window (unmaps it: the session has no window
// manager to minimise it) and shows it again. The game sees exactly one
// frame in which `os_is_paused` and `Zorv_OSPauseEvent` answer 1, is then
// held, and runs on once the window shows again.

#include "window_e2e_support.h"

namespace {

using namespace e2e;
using namespace window_e2e;

// Every step shows os_is_paused() + Zorv_OSPauseEvent(): "0", or "2" in the
// pause event's frame.
std::string PauseGame()
{
    const std::string step =
        "call.i os_is_paused, 0\ncall.i Zorv_OSPauseEvent, 0\nadd.v.v\ncall.i show_debug_message, 1\npopz.v\n";
    return "header name pause\nheader display Pause\nheader size 320 240\nobject o\nevent 0 0 create\n"
           "event 3 0 step\nroom r size 320 240 speed 30\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", Say("ready")) + Code("step", step);
}

TEST_F(OrvaneWindow, HidingTheWindowGivesOnePauseFrameThenHoldsTheGameUntilItShows)
{
    Start(WriteDescription("pause", PauseGame()));
    const std::string window = FocusedWindow("ready");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitUntil([&] { return Count(Console(), "0\n") >= 3; }, std::chrono::seconds(30))) << Console();

    ASSERT_TRUE(Xdotool("windowunmap --sync " + window));
    const std::string unregistered = "Pause event has been unregistered\n";
    ASSERT_TRUE(WaitUntil([&] { return Said(unregistered); }, std::chrono::seconds(30))) << Console();
    // Held: a few frames' time later nothing more was shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string held = Console();
    const std::string registered = "Pause event has been registered for this frame\n";
    const size_t from = held.find(registered);
    ASSERT_NE(from, std::string::npos) << held;
    // The pause frame, then the frame that holds the game, and no step
    // after (the host may log its own lines).
    const std::string frames = registered + "2\n" + unregistered + "0\n";
    EXPECT_EQ(held.substr(from, frames.size()), frames) << held;
    const std::string rest = "\n" + held.substr(from + frames.size());
    EXPECT_EQ(Count(rest, "\n0\n") + Count(rest, "\n2\n"), 0u) << held;
    EXPECT_EQ(Count(held, "\n2\n"), 1u);
    EXPECT_NE(held.find("Visibility changed: Hidden\n"), std::string::npos);

    ASSERT_TRUE(Xdotool("windowmap --sync " + window));
    ASSERT_TRUE(WaitUntil([&] { return Count(Console(), "0\n") >= Count(held, "0\n") + 3; }, std::chrono::seconds(30)))
        << "the game runs on once shown\n"
        << Console();
    const std::string after = Console();
    EXPECT_NE(after.find("Visibility changed: Visible\n"), std::string::npos);
    EXPECT_EQ(Count(after, "Pause event has"), 2u);
    EXPECT_EQ(Count(after, "\n2\n"), 1u);
    kill(m_pid.load(), SIGTERM);
    EXPECT_EQ(Finish(std::chrono::seconds(30)), 128 + SIGTERM) << Console();
}

} // namespace
