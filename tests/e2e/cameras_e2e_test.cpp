// Cameras end to end: a new-format game whose view follows a moving
// instance prints its camera's view position every step, saves, moves on,
// and a second run loads the save and prints the restored camera.

#include "e2e_support.h"

namespace cameras_e2e_test {

namespace {

using namespace e2e;

// The lines that follow each "mark" line of the console.
std::vector<std::string> After(const std::string& console, const std::string& mark)
{
    std::vector<std::string> found;
    for (size_t at = console.find(mark + "\n"); at != std::string::npos; at = console.find(mark + "\n", at + 1)) {
        const size_t start = at + mark.size() + 1;
        found.push_back(console.substr(start, console.find('\n', start) - start));
    }
    return found;
}

TEST_F(Orvane, AFollowingCameraIsSavedAndLoadedWithTheGame)
{
    const std::string shape = "object o\nevent 0 0 c\nevent 3 0 s\n"
                              "room r0 speed 1000 views size 4000 480\n"
                              "view 0 0 640 480 border 200 200 object 0\n"
                              "instance 0 100 240\nroomorder 0\n";
    // The instance moves 10 pixels a step, by its built-in speed.
    const std::string create = "push.b.v self.hspeed\npopz.v\npush.i.e 10\npop.v.i self.hspeed\n"
                               "push.i.e 0\npop.v.i self.n\n";
    const std::string printView = Say("view") + "push.i 0\nconv.i.v\ncall.i view_get_camera, 1\n"
                                                "call.i camera_get_view_x, 1\ncall.i show_debug_message, 1\npopz.v\n";
    const std::string count = "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n";
    auto when = [](int n, const std::string& label, const std::string& body) {
        return "push.v self.n\npush.i.e " + std::to_string(n) + "\nset.i.v eq\nbf " + label + "\n" + body + label +
               ":\n";
    };
    const std::string file = "push.s \"camera.sav\"\nconv.s.v\n";
    const RunResult first = Play(shape + Code("c", create) +
                                 Code("s", printView + count +
                                               when(40, "nosave", file + "call.i game_save, 1\npopz.v\n" + Say("saved")) +
                                               when(50, "noend", Call("game_end"))));
    ASSERT_EQ(first.exitCode, 0) << first.console;
    const std::vector<std::string> views = After(first.console, "view");
    ASSERT_EQ(views.size(), 50u) << first.console;
    // The view starts to follow once the instance nears its right border.
    EXPECT_EQ(views[0], "0");
    EXPECT_NE(views[49], "0");
    const size_t saved = first.console.find("saved\n");
    ASSERT_NE(saved, std::string::npos);
    const std::string atSave = views[39];
    EXPECT_NE(atSave, views[49]);

    // The second run loads in its first step; the step after the load sees
    // the instance with its saved count and the camera as it was saved.
    const RunResult second = Play(
        shape + Code("c", create) +
        Code("s", when(0, "noload", file + "call.i game_load, 1\npopz.v\n") +
                      when(40, "noprint", Say("restored") + printView.substr(Say("view").size()) + Call("game_end"))));
    ASSERT_EQ(second.exitCode, 0) << second.console;
    const std::vector<std::string> restored = After(second.console, "restored");
    ASSERT_EQ(restored.size(), 1u) << second.console;
    EXPECT_EQ(restored[0], atSave) << second.console;
}

} // namespace

} // namespace cameras_e2e_test
