// The frame's pace in a real window: Orvane plays a game of room speed 60
// in its SDL window under Xvfb, where the swaps asked to wait for the
// display come back at once (a software rasterizer on an X server without a
// screen). The game reads its own clock at two steps; the time between them
// must be what the room speed gives, not the time unpaced frames take.

#include "window_e2e_support.h"

namespace {

using namespace e2e;
using namespace window_e2e;

// Shows "pace:" and current_time at steps `first` and `last`, and ends the
// game at `last`.
std::string PaceGame(int speed, int first, int last)
{
    const std::string time = Say("pace:") + "push.b.v self.current_time\ncall.i show_debug_message, 1\npopz.v\n";
    auto at = [](int step, const std::string& label, const std::string& body) {
        return "push.v self.steps\npush.i " + std::to_string(step) + "\nconv.i.v\nset.v.v eq\nbf " + label + "\n" +
               body + label + ":\n";
    };
    const std::string step = "push.v self.steps\npush.i.e 1\nadd.i.v\npop.v.v self.steps\n" + at(first, "first", time) +
                             at(last, "last", time + "call.i game_end, 0\npopz.v\n");
    return "header name pace\nheader display Pace\nheader size 320 240\nobject o_pace\nevent 0 0 pace_create\nevent 3 0 pace_step\n"
           "room r_pace size 320 240 speed " +
           std::to_string(speed) + "\ninstance 0 0 0\nroomorder 0\n" +
           Code("pace_create", "push.i 0\nconv.i.v\npop.v.v self.steps\n") + Code("pace_step", step);
}

// The numbers shown after each "pace:" line.
std::vector<double> PaceTimes(const std::string& console)
{
    std::vector<double> out;
    for (size_t at = console.find("pace:\n"); at != std::string::npos; at = console.find("pace:\n", at + 1))
        out.push_back(std::atof(console.c_str() + at + 6));
    return out;
}

TEST_F(OrvaneWindow, AGameOfRoomSpeed60TakesAtLeastThreeSecondsFor180Steps)
{
    Start(WriteDescription("pace", PaceGame(60, 60, 240)));
    ASSERT_EQ(Finish(std::chrono::seconds(120)), 0) << Console();
    const std::string console = Console();
    ASSERT_NE(console.find("Window host ("), std::string::npos) << "played in a window\n" << console;
    const std::vector<double> times = PaceTimes(console);
    ASSERT_EQ(times.size(), 2u) << console;
    // 180 steps at 60 a second are 3000 ms; unpaced frames take a fraction
    // of that. A loaded machine may take longer (its frames may not keep
    // up), never shorter.
    EXPECT_GE(times[1] - times[0], 2850.0) << console;
}

} // namespace
