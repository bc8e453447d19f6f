// The "Gamepad.." family without pads (the default gamepad service has
// none): its registration, the answers of slots that hold no pad and of
// slots out of range, the range checks of the threshold and the dead zone,
// and the controller-mapping lines a game adds, loads and lists. The pads
// themselves are tested on SDL's virtual joysticks (tests/gamepad/).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gamepad/gamepad.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/input/gamepad.h"
#include "runner/input/gamepad_builtins.h"
#include "tests/input/input_game.h"
#include "tests/support/registration_table.h"

namespace gamepad_family_test {

namespace {

using namespace input_game;

TEST(GamepadFamily, RegistersTheFamilyInOrderAndMakesFourSlots)
{
    // Starts from an empty registry, so that the order and the count of 21 cover this family
    // alone.
    Code_Function_FreeAll();
    InitGamepadFunctions();
    ExpectRegisteredInOrder(
        "gamepad_is_supported 0 1 gamepad_get_device_count 0 1 gamepad_is_connected 1 1 "
        "gamepad_get_description 1 1 gamepad_get_button_threshold 1 1 gamepad_set_button_threshold 2 1 "
        "gamepad_get_axis_deadzone 1 1 gamepad_set_axis_deadzone 2 1 gamepad_button_count 1 1 "
        "gamepad_button_check 2 1 gamepad_button_check_pressed 2 1 gamepad_button_check_released 2 1 "
        "gamepad_button_value 2 1 gamepad_axis_count 1 1 gamepad_axis_value 2 1 gamepad_set_vibration 3 1 "
        "gamepad_set_color 2 1 gamepad_set_colour 2 1 gamepad_add_hardware_mapping_from_string 1 1 "
        "gamepad_add_hardware_mapping_from_file 1 1 gamepad_get_hardware_mappings 0 1",
        21);
    // The four slots exist from initialisation on, even with no pad present, so later code can
    // index them and need only ask whether a pad is connected.
    ASSERT_EQ(g_Gamepads.count, 4);
    for (const auto& pad : g_Gamepads.slots) {
        ASSERT_TRUE(pad);
        EXPECT_FALSE(pad->connected);
        EXPECT_EQ(pad->buttonThreshold, 0.5f);
        EXPECT_EQ(pad->axisDeadzone, 0.0f);
    }
    // One scan at the start.
    EXPECT_EQ(g_Gamepads.scanCounter, 1);
    // Quitting empties the global slots as well as the count, which leaves no pads behind for the
    // tests that follow.
    Gamepad_Quit();
    EXPECT_EQ(g_Gamepads.count, 0);
    EXPECT_TRUE(g_Gamepads.slots.empty());
}

class Gamepads : public InputGameTest {};

TEST_F(Gamepads, EmptySlotsAndSlotsOutOfRangeAnswerTheirDefaults)
{
    // The device count is 4 with nothing plugged in: it counts slots, not pads.
    std::string create = Show(Call("gamepad_is_supported")) + Show(Call("gamepad_get_device_count"));
    // Slot 0 is valid but empty, 4 is one past the last slot, and -1 lies below the first.
    for (int slot : {0, 4, -1}) {
        create += Show(Call("gamepad_is_connected", {Num(slot)})) +
                  Show(Call("gamepad_get_description", {Num(slot)})) +
                  Show(Call("gamepad_get_button_threshold", {Num(slot)})) +
                  Show(Call("gamepad_button_count", {Num(slot)})) + Show(Call("gamepad_axis_count", {Num(slot)})) +
                  Show(Call("gamepad_button_value", {Num(slot), Num(32769)})) +
                  Show(Call("gamepad_axis_value", {Num(slot), Num(32786)})) +
                  Show(Call("gamepad_button_check", {Num(slot), Num(0)}));
    }
    // The empty line in each group is the description. The groups differ only in the threshold: an
    // empty slot still has its default 0.50, while a slot out of range answers 0.
    EXPECT_EQ(Start({create, ""}), "1\n4\n"
                                   "0\n\n0.50\n0\n0\n0\n0\n0\n"
                                   "0\n\n0\n0\n0\n0\n0\n0\n"
                                   "0\n\n0\n0\n0\n0\n0\n0\n");
}

TEST_F(Gamepads, ThresholdAndDeadZoneOutsideZeroToOneReportAndChangeNothing)
{
    const std::string read = Show(Call("gamepad_get_button_threshold", {Num(1)})) +
                             Show(Call("gamepad_get_axis_deadzone", {Num(1)}));
    // The refused 1.5 and -0.1 leave the defaults 0.50 and 0 in the first reading. The second
    // reading shows 0.25 and 1, so the upper end of the range is itself accepted.
    const std::string create =
        Do("gamepad_set_button_threshold", {Num(1), Num(1.5)}) + Do("gamepad_set_axis_deadzone", {Num(1), Num(-0.1)}) +
        read + Do("gamepad_set_button_threshold", {Num(1), Num(0.25)}) +
        Do("gamepad_set_axis_deadzone", {Num(1), Num(1)}) + read +
        // Out of range: no report, no change anywhere.
        Do("gamepad_set_button_threshold", {Num(7), Num(3)}) + Do("gamepad_set_colour", {Num(1), Num(0xFF8000)}) +
        Do("gamepad_set_color", {Num(9), Num(0xFF8000)}) + Do("gamepad_set_vibration", {Num(1), Num(2), Num(-1)});
    const std::string shown = Start({create, ""});
    // Slot 7 gets a threshold of 3 without a report, so the slot is checked before the value. Only
    // one colour line appears for two colour calls, because slot 9 is ignored silently.
    EXPECT_EQ(shown, "ERROR!!! :: Button threshold is outside the accepted range\n"
                     "ERROR!!! :: Axis dead zone is outside the accepted range\n"
                     "0.50\n0\n0.25\n1\n"
                     "setting pad color to 0x1ff8000\n");
    // Vibration is clamped instead of refused: 2 becomes 1 and -1 becomes 0.
    EXPECT_EQ(g_Gamepads.slots[1]->vibrationLeft, 1.0f);
    EXPECT_EQ(g_Gamepads.slots[1]->vibrationRight, 0.0f);
}

TEST_F(Gamepads, MappingLinesAreListedNewestFirstInKeyOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* logged;
        const char* listed;
    };
    // A line needs two commas to be taken, even if nothing follows the second. Without a platform,
    // or with an unknown one, it is listed as Windows, and LINUX is stored in lower case. Keys
    // match in either case, so B:b2 is listed as b:b2. Usable values are a button, an axis or a
    // hat with its mask; a bad value costs only its own entry, while a field without a colon also
    // loses the fields after it.
    const Case cases[] = {
        {"a Linux line",
         {"0300,Pad One,platform:LINUX,a:b0,leftx:a0,dpup:h0.1"},
         "",
         "0300,Pad One,platform:linux,a:b0,dpup:h0.1,leftx:a0,\n"},
        {"no second comma", {"0300,Pad One"}, "Unable to parse mapping string - 0300,Pad One\n", ""},
        {"a trailing comma: no entries", {"0300,Pad One,"}, "", "0300,Pad One,platform:Windows,\n"},
        {"values of other forms are logged and skipped",
         {"g,n,a:z9,b:+a1,x:b,y:h2,platform:Mac OS X,guide:b10"},
         "Unable to parse gamepad mapping value - z9Unable to parse gamepad mapping value - +a1"
         "Unable to parse gamepad mapping value - bUnable to parse gamepad mapping value - h2",
         "g,n,platform:Mac OS X,guide:b10,\n"},
        {"unknown keys and empty values are skipped; a field without a colon ends the line",
         {"g,n,FOO:b1,B:b2,start:,back:b3,junk,y:b4"},
         "",
         "g,n,platform:Windows,b:b2,back:b3,\n"},
        {"a hat of two digits", {"g,n,dpdown:h12.4,platform:other"}, "", "g,n,platform:Windows,dpdown:h12.4,\n"},
        {"two lines, newest first", {"g1,one,a:b1", "g2,two,b:b2"}, "",
         "g2,two,platform:Windows,b:b2,\ng1,one,platform:Windows,a:b1,\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's game and clears the global list, so that only this case's lines
        // are shown.
        machine_game::EndGame();
        g_Gamepads.mappings.clear();
        std::string create;
        for (const std::string& line : c.lines) create += Do("gamepad_add_hardware_mapping_from_string", {Str(line)});
        create += Show(Call("gamepad_get_hardware_mappings"));
        // The parse reports come first, since the lines are added before the list is shown. They
        // are logged without line breaks, which is why two of them can run together. The last
        // newline comes from showing the value.
        EXPECT_EQ(Start({create, ""}), std::string(c.logged) + c.listed + "\n");
    }
}

TEST_F(Gamepads, TheMappingFileComesFromTheSaveAreaElseTheBundle)
{
    const std::string list = Show(Call("gamepad_get_hardware_mappings"));
    // None: nothing added, nothing said.
    EXPECT_EQ(Start({list, ""}), "\n");
    machine_game::EndGame();
    // Covers what a reader of the file must cope with: comments, an empty line, CRLF endings and a
    // last line without a line end. "#x,y,z" has two commas and would parse as a mapping if
    // comments were not skipped first.
    StorageSandbox::Write(sandbox.Bundle() + "/gamecontrollerdb.txt",
                          "# a comment\r\n\r\nb1,bundle,a:b0\r\nbad line\n#x,y,z\nb2,bundle two,b:b1");
    EXPECT_EQ(Start({list, ""}), "Unable to parse mapping string - bad line\n"
                                 "b2,bundle two,platform:Windows,b:b1,\n"
                                 "b1,bundle,platform:Windows,a:b0,\n\n");
    machine_game::EndGame();
    g_Gamepads.mappings.clear();
    // The bundle still holds its own file, yet b1 and b2 are missing from the list below: the save
    // area's file replaces the bundle's rather than adding to it.
    StorageSandbox::Write(sandbox.Save() + "/gamecontrollerdb.txt", "s1,save,x:b2\n");
    StorageSandbox::Write(sandbox.Bundle() + "/pads.txt", "p1,more,y:b3\np2,more,y:b4\n");
    // The builtin returns how many mappings it added: 2 for pads.txt, and 0 both for a missing
    // file and for a path that leads out of the game's directories. The start-up file was read
    // earlier, so s1 is the oldest and is listed last.
    EXPECT_EQ(Start({Show(Call("gamepad_add_hardware_mapping_from_file", {Str("pads.txt")})) +
                         Show(Call("gamepad_add_hardware_mapping_from_file", {Str("none.txt")})) +
                         Show(Call("gamepad_add_hardware_mapping_from_file", {Str("../outside.txt")})) + list,
                     ""}),
              "2\n0\n0\n"
              "p2,more,platform:Windows,y:b4,\np1,more,platform:Windows,y:b3,\ns1,save,platform:Windows,x:b2,\n\n");
}

// One pad in slot 0 whose reading the test sets.
class OnePad final : public GamepadService {
public:
    // Returns false for the other slots and leaves the output untouched, so they stay without a
    // pad.
    bool GetState(int32_t slot, GamepadReading* out) override
    {
        if (slot != 0) return false;
        *out = reading;
        return true;
    }
    // Subtype 6 is the one the description is expected to show as GUITAR.
    bool GetSubtype(int32_t slot, int32_t* subtype) override
    {
        *subtype = 6;
        return slot == 0;
    }
    // Changed by the test between frames and copied out at the next poll.
    GamepadReading reading;
};

class GamepadsWithOnePad : public Gamepads {
protected:
    void SetUp() override
    {
        Gamepads::SetUp();
        // The pad is a member of the fixture, so it has to be uninstalled in TearDown before the
        // fixture is destroyed. The game is torn down first, while the service is still in place.
        Gamepad_InstallService(&pad);
    }
    void TearDown() override
    {
        Gamepads::TearDown();
        Gamepad_InstallService(nullptr);
    }
    OnePad pad;
};

TEST_F(GamepadsWithOnePad, ATriggerIsHeldFromByte128AndTheSubtypeNamesThePad)
{
    const int gp_shoulderrb = 32776;
    // The create script is empty; the second script runs at each frame and shows whether the
    // trigger is held, then its value.
    Start({"", Show(Call("gamepad_button_check", {Num(0), Num(gp_shoulderrb)})) +
                   Show(Call("gamepad_button_value", {Num(0), Num(gp_shoulderrb)}))});
    // The byte is divided by 256 and compared with the default threshold 0.5. 127 gives 0.496,
    // which prints as 0.50 but is not held; 128 gives exactly 0.5 and is held. 255 gives 0.996,
    // printed as 1.00, where an exact 1 would print as 1.
    const struct {
        uint8_t trigger;
        const char* shown;
    } cases[] = {{127, "0\n0.50\n"}, {128, "1\n0.50\n"}, {255, "1\n1.00\n"}, {0, "0\n0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.trigger));
        pad.reading.rightTrigger = c.trigger;
        const std::string shown = Frame();
        EXPECT_EQ(shown.substr(0, std::strlen(c.shown)), c.shown);
    }
    EXPECT_EQ(g_Gamepads.slots[0]->buttons[11], 0.0f);
    EXPECT_EQ(g_Gamepads.slots[0]->description, "Xbox Controller (XInput GUITAR)");
}

TEST(GamepadIndices, ScriptConstantsMapToButtonsAndAxes)
{
    // Constants 32769 to 32784 are translated by table, not by subtraction: 32769 gives 12 and
    // 32781 gives 0. The neighbours 32768 and 32785 are no buttons and give 0, while smaller and
    // negative numbers pass through as raw indices.
    const int32_t buttons[][2] = {{32769, 12}, {32770, 13}, {32771, 14}, {32772, 15}, {32773, 8},  {32774, 9},
                                  {32775, 10}, {32776, 11}, {32777, 5},  {32778, 4},  {32779, 6},  {32780, 7},
                                  {32781, 0},  {32782, 1},  {32783, 2},  {32784, 3},  {32785, 0},  {32768, 0},
                                  {7, 7},      {0x1001, 0x1001}, {-4, -4}};
    for (const auto& b : buttons) EXPECT_EQ(Gamepad_ButtonIndex(b[0]), b[1]) << b[0];
    // Axes 1 and 3 come back with the extra bit 0x8000 set, so 32786 gives 0x8000 + 1. A button
    // constant such as 32769 gives axis 0.
    const int32_t axes[][2] = {{32785, 0}, {32786, 0x8001}, {32787, 2}, {32788, 0x8003}, {32769, 0}, {3, 3}};
    for (const auto& a : axes) EXPECT_EQ(Gamepad_AxisIndex(a[0]), a[1]) << a[0];
}

TEST(GamepadValues, AxesAsButtonsButtonsAsAxesAndTheDeadZone)
{
    CGamepad pad;
    pad.axes[0] = 0.6f;
    pad.axes[1] = -0.7f;
    pad.axesLast[0] = 0.1f;
    pad.buttons[3] = 1.0f;
    pad.buttons[10] = 255.0f / 256.0f;
    pad.axisDeadzone = 0.2f;
    // Beyond the dead zone the rest of the range is stretched back to 0 to 1: (0.6 - 0.2) / (1 -
    // 0.2) = 0.5.
    EXPECT_NEAR(pad.GetAxisValue(0), 0.5f, 1e-6);
    // The sign is turned first, -0.7 to 0.7, and then scaled: (0.7 - 0.2) / 0.8 = 0.625.
    EXPECT_NEAR(pad.GetAxisValue(1 | kGamepadInvertAxis), 0.625f, 1e-6);
    EXPECT_EQ(pad.GetAxisValue(3 | kGamepadAxisAsButton), 1.0f);
    // Button 40 does not exist, so the index must be checked after the flag is taken off.
    EXPECT_EQ(pad.GetAxisValue(40 | kGamepadAxisAsButton), 0.0f);
    EXPECT_EQ(pad.GetAxisValue(4), 0.0f);
    EXPECT_EQ(pad.GetAxisValue(-1), 0.0f);
    pad.axes[2] = 0.1f;
    EXPECT_EQ(pad.GetAxisValue(2), 0.0f);
    // Axis 0 read as a button: above the dead zone, pressed this step.
    EXPECT_NEAR(pad.ButtonValue(kGamepadAxisAsButton | 0), 0.6f, 1e-6);
    // The value before this step was 0.1, inside the dead zone, and now it is 0.6, so the press is
    // new. Read as a button, the axis keeps its raw 0.6 and is not rescaled.
    EXPECT_TRUE(pad.IsButtonPressed(kGamepadAxisAsButton | 0));
    EXPECT_NEAR(pad.ButtonValue(kGamepadAxisAsButton | kGamepadNegativeHalf | 1), 0.7f, 1e-6);
    // Axis 0 stands at +0.6, so its negative half reads 0; axis 1 at -0.7 gives 0.7 there.
    EXPECT_EQ(pad.ButtonValue(kGamepadAxisAsButton | kGamepadNegativeHalf | 0), 0.0f);
    // An axis the pad does not have, and an index out of range, read 0.
    EXPECT_EQ(pad.ButtonValue(kGamepadAxisAsButton | 9), 0.0f);
    EXPECT_EQ(pad.ButtonValue(16), 0.0f);
    EXPECT_FALSE(pad.IsButtonPressed(-1));
    // A trigger pulled fully is held at the default threshold.
    EXPECT_TRUE(pad.ButtonValue(10) >= pad.buttonThreshold);
    EXPECT_TRUE(pad.IsButtonPressed(10));
    // A dead zone of 1 makes the divisor 1 - 1 zero. Anything short of full deflection must read
    // 0, and full deflection must give 1 rather than the result of 0 / 0.
    pad.axisDeadzone = 1.0f;
    EXPECT_EQ(pad.GetAxisValue(0), 0.0f);
    pad.axes[0] = 1.0f;
    EXPECT_EQ(pad.GetAxisValue(0), 1.0f);
}

} // namespace

} // namespace gamepad_family_test
