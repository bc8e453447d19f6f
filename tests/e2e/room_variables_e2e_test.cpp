// Orvane end to end: the room's built-in variables of a new-format and an
// old-format game, read and written by the game's code, and the frame time
// that the run loop measures.

#include "e2e_support.h"

namespace room_variables_e2e_test {

namespace {

using namespace e2e;

// Assembly that writes a variable's name and then its value (read as a
// built-in) to the debug console.
std::string Show(const std::string& variable)
{
    return Say(variable) + "push.b.v self." + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}

std::string Set(const std::string& variable, const std::string& value)
{
    return "push.d " + value + "\npop.v.d self." + variable + "\n";
}

// The step: on the third frame, whether delta_time measured a frame, then
// the game ends.
const std::string kStep =
    "push.v self.frames\npush.i.e 1\nadd.i.v\npop.v.v self.frames\n"
    "push.v self.frames\npush.i.e 3\nset.i.v eq\nbf done\n" +
    Say("delta_time positive") +
    "push.b.v self.delta_time\npush.i.e 0\nset.i.v gt\nconv.b.v\ncall.i show_debug_message, 1\npopz.v\n" +
    Call("game_end") + "done:\n";

std::string Game(const std::string& header, const std::string& create)
{
    return header + "object o\nevent 0 0 create\nevent 3 0 step\n"
                    "room r0 size 800 600 colour 0x123456 views speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", "push.i.e 0\npop.v.i self.frames\n" + create) + Code("step", kStep);
}

TEST_F(Orvane, NewFormatGameReadsAndWritesTheRoomAndTheGameSpeed)
{
    const std::string create = Show("room_width") + Show("room_height") + Show("room_speed") +
                               Show("background_colour") + Show("view_enabled") + Set("room_width", "1000") +
                               Set("room_speed", "500") + Set("background_color", "255") + Set("view_enabled", "0") +
                               Say("written") + Show("room_width") + Show("room_speed") + Show("background_colour") +
                               Show("background_color") + Show("view_enabled");
    const RunResult r = Play(Game("header speed 1000\n", create));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("room_width\n800\nroom_height\n600\nroom_speed\n1000\nbackground_colour\n1193046\n"
                             "view_enabled\n1\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("written\nroom_width\n1000\nroom_speed\n500\nbackground_colour\n255\n"
                             "background_color\n255\nview_enabled\n0\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("delta_time positive\n1\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, OldFormatGameReadsAndWritesTheRoomAndItsSpeed)
{
    const std::string create = Show("room_speed") + Show("room_persistent") + Show("background_showcolor") +
                               Set("room_speed", "2.5") + Set("room_speed", "500") + Set("room_persistent", "1") +
                               Set("background_showcolour", "0") + Set("room_height", "480") + Say("written") +
                               Show("room_speed") + Show("room_persistent") + Show("background_showcolor") +
                               Show("background_showcolour") + Show("room_height");
    const RunResult r = Play(Game("header major 1\n", create));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("room_speed\n1000\nroom_persistent\n0\nbackground_showcolor\n1\n"), std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("written\nroom_speed\n500\nroom_persistent\n1\nbackground_showcolor\n0\n"
                             "background_showcolour\n0\nroom_height\n480\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("delta_time positive\n1\n"), std::string::npos) << r.console;
}

// A room speed below one is refused with its message (the write then fails
// as a write of a read-only variable would).
TEST_F(Orvane, RoomSpeedBelowOneIsRefused)
{
    const RunResult r = Play(Game("header major 1\n", Show("room_speed") + Set("room_speed", "0.4") + Call("game_end")),
                             {"-headless"});
    EXPECT_NE(r.console.find("Trying to set the room speed to a value <= 0."), std::string::npos) << r.console;
}

} // namespace

} // namespace room_variables_e2e_test
