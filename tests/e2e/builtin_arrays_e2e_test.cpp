// The runner's built-in arrays in the builder's script language, played by
// Orvane: an element of alarm (and of the other built-in array variables)
// written and read through this, self and other is the runner's variable,
// so an alarm set that way fires; an object's own property of such a name
// stays the object's.

#include "e2e_support.h"

namespace builtin_arrays_e2e_test {

namespace {

using namespace e2e;

// o_a (instance 0) sets its alarm 0 and shows it, works its alarm 1 with the
// compound operators and a view through the game-wide names; o_b (instance
// 1, on top of it) sets o_a's alarm 2 as other in their collision, whose
// event ends the game.
const char kGame[] = R"(header flags 32768
sprite s size 32 32 colour 255
object o_a sprite 0
event 0 0 a_create
event 2 0 a_alarm0
event 2 2 a_alarm2
object o_b sprite 0
event 4 0 b_hit
room r0 speed 60
instance 0 0 0
instance 1 0 0
roomorder 0
code a_create js {
    this.alarm[0] = 3;
    show_debug_message("alarm 0 set " + this.alarm[0] + " " + alarm_get(0));
    self.alarm[1] = 10; this.alarm[1] += 2; this.alarm[1]++;
    show_debug_message("alarm 1 " + alarm_get(1) + " " + self.alarm[1]);
    view_xview[1] = 40; this.view_yview[1] = 7;
    show_debug_message("view 1 " + view_xview[1] + " " + self.view_yview[1] + ", view 0 " + view_xview[0]);
    var t = {alarm: [5]}; t.alarm[0] = 6; t.argument0 = 8;
    show_debug_message("plain " + t.alarm[0] + " " + t.argument0 + " " + argument0);
}
code a_alarm0 js {
    show_debug_message("alarm 0 fired");
}
code a_alarm2 js {
    show_debug_message("alarm 2 fired " + alarm_get(0));
    game_end();
}
code b_hit js {
    if (global.hit === undefined) {
        global.hit = 1;
        other.alarm[2] = 5;
        show_debug_message("other's alarm 2 " + other.alarm[2] + ", own " + this.alarm[2] + ", other is o_a " +
                           (other.object_index == 0));
    }
}
)";

TEST_F(Orvane, BuiltinArraysOfThisSelfAndOtherAreTheRunnersVariables)
{
    const RunResult r = Play(kGame);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("alarm 0 set 3 3\n"
                             "alarm 1 13 13\n"
                             "view 1 40 7, view 0 0\n"
                             "plain 6 8 undefined\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("other's alarm 2 5, own -1, other is o_a true\n"), std::string::npos) << r.console;
    // Alarm 0 fires three steps on, alarm 2 five steps after the collision.
    const size_t fired = r.console.find("alarm 0 fired\n");
    EXPECT_NE(fired, std::string::npos) << r.console;
    EXPECT_NE(r.console.find("alarm 2 fired -1\n", fired), std::string::npos) << r.console;
}

}  // namespace

} // namespace builtin_arrays_e2e_test
