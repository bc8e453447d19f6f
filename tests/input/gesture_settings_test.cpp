// The gesture builtins as a game calls them: each setting's default, what a
// setter stores (times in whole microseconds, so that a time set reads back
// as set), and the tap-count switch read as 1 or 0; the settings outlast the
// game that set them until the runner's reset.

#include <gtest/gtest.h>

#include <string>

#include "runner/input/gestures.h"
#include "tests/input/input_game.h"

namespace gesture_settings_test {

namespace {

using namespace input_game;

// The getters in the settings' order.
const char* const kGetters[] = {
    "gesture_get_drag_time",         "gesture_get_drag_distance",       "gesture_get_flick_speed",
    "gesture_get_double_tap_time",   "gesture_get_double_tap_distance", "gesture_get_pinch_distance",
    "gesture_get_pinch_angle_towards", "gesture_get_pinch_angle_away",  "gesture_get_rotate_time",
    "gesture_get_rotate_angle",      "gesture_get_tap_count",
};

std::string ShowAll()
{
    std::string code;
    for (const char* getter : kGetters) code += Show(Call(getter));
    return code;
}

class GestureSettingsGame : public InputGameTest {};

TEST_F(GestureSettingsGame, DefaultsThenWhatTheSettersStore)
{
    const std::string set =
        Do("gesture_drag_time", {Num(0.25)}) + Do("gesture_drag_distance", {Num(0.5)}) +
        Do("gesture_flick_speed", {Num(3)}) + Do("gesture_double_tap_time", {Num(0.25)}) +
        Do("gesture_double_tap_distance", {Num(0.2)}) + Do("gesture_pinch_distance", {Num(0.3)}) +
        Do("gesture_pinch_angle_towards", {Num(30)}) + Do("gesture_pinch_angle_away", {Num(60)}) +
        // A millionth and a half of a second: truncated to one microsecond.
        Do("gesture_rotate_time", {Num(0.0000015)}) + Do("gesture_rotate_angle", {Num(10)}) +
        Do("gesture_tap_count", {Num(0)});
    EXPECT_EQ(Start({ShowAll() + set + ShowAll(), ""}),
              "0.16\n0.10\n2\n0.10\n0.10\n0.10\n45\n45\n0.16\n5\n1\n"
              "0.25\n0.50\n3\n0.25\n0.20\n0.30\n30\n60\n0.00\n10\n0\n");
    EXPECT_EQ(g_Gestures.settings.rotateTime, 1);
    EXPECT_EQ(g_Gestures.settings.doubleTapTime, 250000);
}

TEST_F(GestureSettingsGame, TheTapCountSwitchReadsOneOrZeroAndTheSettingsOutlastTheGame)
{
    EXPECT_EQ(Start({Do("gesture_tap_count", {Num(5)}) + Show(Call("gesture_get_tap_count")) +
                         Do("gesture_drag_time", {Num(0.5)}),
                     ""}),
              "1\n");
    machine_game::EndGame();
    EXPECT_EQ(Start({Show(Call("gesture_get_drag_time")), ""}), "0.50\n");
}

} // namespace

} // namespace gesture_settings_test
