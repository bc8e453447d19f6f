// The "Interaction.." family as a game calls it: games made by the
// game-data builder, started and played through the state machine, with the
// app shell's key events and mouse buttons queued between frames; what the
// game's code shows is compared frame by frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/session/high_score.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/input/dialogs.h"
#include "runner/builtins/input/interaction_builtins.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/probes/debugger_link.h"
#include "tests/input/input_game.h"
#include "tests/support/registration_table.h"

namespace interaction_builtins_test {

namespace {

using namespace input_game;

constexpr int kRight = 39, kSpace = 32, kA = 65;

TEST(InteractionFamily, RegistersTheFamilyInOrderThenTheGestures)
{
    // Each entry is a name and two numbers, compared in registration order. The table has 112
    // entries before the gestures and 22 gesture entries, which gives the 134 passed below; a
    // builtin added or dropped changes both.
    const char* const kTable =
        "splash_set_caption 1 1 splash_set_fullscreen 1 1 splash_set_border 1 1 splash_set_size 2 1 "
        "splash_set_adapt 1 1 splash_set_top 1 1 splash_set_color 1 1 splash_set_main 1 1 splash_set_scale 1 1 "
        "splash_set_cursor 1 1 splash_set_interrupt 1 1 splash_set_stop_key 1 1 splash_set_stop_mouse 1 1 "
        "splash_show_video 2 1 splash_show_image 2 1 splash_show_text 2 1 show_image 3 1 show_video 3 1 "
        "show_text 4 1 "
        "show_message 1 0 show_question 1 0 show_message_async 1 0 show_question_async 1 0 show_error 2 0 "
        "show_info 0 0 load_info 1 0 "
        "highscore_show 1 0 highscore_set_background 1 0 highscore_set_border 1 0 highscore_set_font 3 0 "
        "highscore_set_strings 3 0 highscore_set_colors 3 0 highscore_show_ext 7 0 highscore_clear 0 0 "
        "highscore_add 2 0 highscore_add_current 0 0 highscore_value 1 0 highscore_name 1 0 draw_highscore 4 0 "
        "show_message_ext 4 0 message_background 1 0 message_button 1 0 message_alpha 1 0 "
        "message_text_font 4 0 message_button_font 4 0 message_input_font 4 0 message_mouse_color 1 0 "
        "message_input_color 1 0 message_position 2 0 message_size 2 0 message_caption 2 0 "
        "show_menu 2 0 show_menu_pos 4 0 "
        "get_integer 2 0 get_integer_async 2 0 get_string 2 0 get_string_async 2 0 get_login_async 2 0 "
        "get_color 1 0 get_open_filename 2 0 get_save_filename 2 0 get_open_filename_ext 4 0 "
        "get_save_filename_ext 4 0 get_directory 1 0 get_directory_alt 2 0 "
        "keyboard_get_numlock 0 0 keyboard_set_numlock 1 0 keyboard_key_press 1 0 keyboard_key_release 1 0 "
        "keyboard_set_map 2 0 keyboard_get_map 1 0 keyboard_unset_map 0 0 keyboard_check 1 0 "
        "keyboard_check_pressed 1 0 keyboard_check_released 1 0 keyboard_check_direct 1 0 "
        "mouse_check_button 1 0 mouse_check_button_pressed 1 0 mouse_check_button_released 1 0 "
        "mouse_wheel_up 0 0 mouse_wheel_down 0 0 keyboard_virtual_show 4 0 keyboard_virtual_hide 0 0 "
        "keyboard_virtual_status 0 0 keyboard_virtual_height 0 0 "
        "joystick_exists 1 0 joystick_direction 1 0 joystick_name 1 0 joystick_axes 1 0 joystick_buttons 1 0 "
        "joystick_has_pov 1 0 joystick_check_button 2 0 joystick_xpos 1 0 joystick_ypos 1 0 joystick_zpos 1 0 "
        "joystick_rpos 1 0 joystick_upos 1 0 joystick_vpos 1 0 joystick_pov 1 0 "
        "keyboard_clear 1 0 mouse_clear 1 0 io_clear 0 0 io_handle 0 0 device_mouse_dbclick_enable 0 0 "
        "keyboard_wait 0 0 mouse_wait 0 0 browser_input_capture 1 0 "
        "gpio_set 2 0 gpio_clear 1 0 gpio_get 1 0 gpio_set_mode 2 0 F_GPIO_Set_Function 2 0 "
        // The gestures': a setter and a getter for each setting.
        "gesture_drag_time 1 0 gesture_get_drag_time 0 0 gesture_drag_distance 1 0 gesture_get_drag_distance 0 0 "
        "gesture_flick_speed 1 0 gesture_get_flick_speed 0 0 gesture_double_tap_time 1 0 "
        "gesture_get_double_tap_time 0 0 gesture_double_tap_distance 1 0 gesture_get_double_tap_distance 0 0 "
        "gesture_pinch_distance 1 0 gesture_get_pinch_distance 0 0 gesture_pinch_angle_towards 1 0 "
        "gesture_get_pinch_angle_towards 0 0 gesture_pinch_angle_away 1 0 gesture_get_pinch_angle_away 0 0 "
        "gesture_rotate_time 1 0 gesture_get_rotate_time 0 0 gesture_rotate_angle 1 0 "
        "gesture_get_rotate_angle 0 0 gesture_tap_count 1 0 gesture_get_tap_count 0 0";
    // The registry is shared by the whole process, so it is emptied first; otherwise builtins
    // registered by earlier tests would shift the positions.
    Code_Function_FreeAll();
    InitInteractionFunctions();
    ExpectRegisteredInOrder(kTable, 134);
    // The names the desktop also has, bound to the shared bodies.
    EXPECT_EQ(RegisteredFunction("splash_set_color"), RegisteredFunction("highscore_set_background"));
    // The registered keyboard_check_direct shares its body with joystick_pov and answers 0, unlike
    // the typed entry tested in KeysCompiled, which reads the held keys.
    EXPECT_EQ(RegisteredFunction("keyboard_check_direct"), RegisteredFunction("joystick_pov"));
}

class Keys : public InputGameTest {};

TEST_F(Keys, KeyTestsReadTheFramesKeyState)
{
    // The step shows keyboard_check, _pressed and _released of no key, any
    // key and key A.
    std::string step;
    // The builtin is the outer loop, so a frame shows nine lines in three groups: held for 0, 1
    // and A, then pressed, then released.
    for (const char* test : {"keyboard_check", "keyboard_check_pressed", "keyboard_check_released"})
        for (int key : {0, 1, kA}) step += Show(Call(test, {Num(key)}));
    // The first string is the create code and the second the step code. Start shows what the
    // create code prints; the step's lines come from the Frame calls.
    Start({"", step});
    struct Case {
        const char* name;
        // The first number of a pair is 0 for a key going down and 1 for a key going up; the
        // second is the key code.
        std::vector<KeyIn> keys;
        const char* shown;  // held, pressed, released of: none, any, A
    };
    // The cases run in one game and each builds on the frame before it: "A held" sends no event
    // and relies on "A down". Reordering them changes what is expected. In the case of a press and
    // release in one frame, held reads 1, 0, 0 (no key down), while pressed and released both read
    // 0, 1, 1.
    const Case cases[] = {
        {"nothing", {}, "1\n0\n0\n1\n0\n0\n1\n0\n0\n"},
        {"A pressed and released in one frame: no key is held", {{0, kA}, {1, kA}}, "1\n0\n0\n0\n1\n1\n0\n1\n1\n"},
        {"A down", {{0, kA}}, "0\n1\n1\n0\n1\n1\n1\n0\n0\n"},
        {"A held", {}, "0\n1\n1\n1\n0\n0\n1\n0\n0\n"},
        {"A up", {{1, kA}}, "1\n0\n0\n1\n0\n0\n0\n1\n1\n"},
        // Key codes outside 0..255 are ignored whole.
        {"key 300 down", {{0, 300}}, "1\n0\n0\n1\n0\n0\n1\n0\n0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Frame(c.keys), c.shown);
    }
}

TEST_F(Keys, AKeyPressQueuedByTheGameShowsInTheNextFrame)
{
    const std::string pressed = Show(Call("keyboard_check_pressed", {Num(kSpace)}));
    // The create code queues the press and tests it at once, which still shows 0. The first frame
    // shows 1, and the second shows 0 again because the press is no longer new.
    EXPECT_EQ(Start({Do("keyboard_key_press", {Num(kSpace)}) + pressed, pressed}), "0\n");
    EXPECT_EQ(Frame(), "1\n");
    EXPECT_EQ(Frame(), "0\n");
    // The release queued in one frame shows in the next, and so does one
    // outside the keys: nothing.
    machine_game::EndGame();
    Start({Do("keyboard_key_release", {Num(kSpace)}) + Do("keyboard_key_press", {Num(1000)}),
           Show(Call("keyboard_check_released", {Num(kSpace)})) + Show(Call("keyboard_check", {Num(1)}))});
    // The 1 is the release of space, reported although this game never pressed it; the 0 is the
    // any-key test, which key 1000 does not set.
    EXPECT_EQ(Frame(), "1\n0\n");
}

TEST_F(Keys, TheKeyMapCoversKeysZeroTo255)
{
    // Mapping 300 or -1 changes nothing, and reading either gives the number itself back. Key 255
    // was not mapped and reads as 255, and after the unset key A reads 65 again instead of 66.
    const std::string create = Do("keyboard_set_map", {Num(kA), Num(66)}) + Do("keyboard_set_map", {Num(300), Num(5)}) +
                               Do("keyboard_set_map", {Num(-1), Num(5)}) +
                               Show(Call("keyboard_get_map", {Num(kA)})) + Show(Call("keyboard_get_map", {Num(300)})) +
                               Show(Call("keyboard_get_map", {Num(-1)})) + Show(Call("keyboard_get_map", {Num(255)})) +
                               Do("keyboard_unset_map") + Show(Call("keyboard_get_map", {Num(kA)}));
    EXPECT_EQ(Start({create, ""}), "66\n300\n-1\n255\n65\n");
}

TEST_F(Keys, ClearedKeysAndButtonsStillDownReadHeldAgainFromTheNextFrame)
{
    // Each frame: clear A and every mouse button, then show A held and the
    // left button held; then the same after io_clear of the next frame.
    const std::string shown = Show(Call("keyboard_check", {Num(kA)})) + Show(Call("mouse_check_button", {Num(1)}));
    // The same two tests stand before and after the clears within one step, so one frame shows
    // both the state it began with and the cleared one.
    Start({"", shown + Do("keyboard_clear", {Num(kA)}) + Do("mouse_clear", {Num(-1)}) + shown});
    // The second argument is the set of mouse buttons that are down; 1 is the left one.
    EXPECT_EQ(Frame({{0, kA}}, 1), "1\n1\n0\n0\n");
    // With no arguments the key and the button stay down as they were. Both read 1 again at the
    // start of this frame, so a clear lasts just for the rest of its own frame.
    EXPECT_EQ(Frame(), "1\n1\n0\n0\n");
    // Nothing pressed again: the press was in the first frame only.
    EXPECT_EQ(g_InputState.keyPressed[kA], 0);
}

TEST_F(Keys, MouseButtonTestsOfDeviceZero)
{
    std::string step;
    // Button 0 asks for no button and -1 for any button, so each builtin prints six lines: none,
    // any, 1, 2, 3, 4.
    for (const char* test : {"mouse_check_button", "mouse_check_button_pressed", "mouse_check_button_released"})
        for (int button : {0, -1, 1, 2, 3, 4}) step += Show(Call(test, {Num(button)}));
    step += Show(Call("mouse_wheel_up")) + Show(Call("mouse_wheel_down"));
    Start({"", step});
    struct Case {
        const char* name;
        // A bit for each button: 1 is left and 3 is left plus right.
        int32_t buttons;
        bool wheelUp;
        const char* shown;  // held, pressed, released of none, any, 1, 2, 3, 4; wheel up, down
    };
    // The cases follow one another in a single game, so pressed and released are differences from
    // the case before. Going from 1 to 3, held reads 0, 1, 1, 1, 0, 0 but pressed reads 0, 1, 0,
    // 1, 0, 0, since the left button was already down.
    const Case cases[] = {
        {"none", 0, false, "1\n0\n0\n0\n0\n0\n" "1\n0\n0\n0\n0\n0\n" "1\n0\n0\n0\n0\n0\n" "0\n0\n"},
        {"left down, wheel up", 1, true, "0\n1\n1\n0\n0\n0\n" "0\n1\n1\n0\n0\n0\n" "1\n0\n0\n0\n0\n0\n" "1\n0\n"},
        {"right added", 3, false, "0\n1\n1\n1\n0\n0\n" "0\n1\n0\n1\n0\n0\n" "1\n0\n0\n0\n0\n0\n" "0\n0\n"},
        {"all up", 0, false, "1\n0\n0\n0\n0\n0\n" "1\n0\n0\n0\n0\n0\n" "0\n1\n1\n1\n0\n0\n" "0\n0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wheelUp) {
            // The pending mark is set under the input lock, and the block ends so that the lock is
            // given up before Frame runs. The mark lasts one frame: the next case expects wheel up
            // to be 0 without resetting it here.
            InputEventLock lock;
            g_InputState.wheelUpPending = 1;
        }
        EXPECT_EQ(Frame({}, c.buttons), c.shown);
    }
}

TEST(KeysCompiled, TheTypedEntriesTestTheHeldKeys)
{
    // The key state is written directly because no game runs here; these entries are called as C++
    // functions and not through the registry.
    g_InputState.keyHeld[kRight] = 1;
    EXPECT_TRUE(ZVTESL_keyboard_check(kRight));
    // Key 1 means any key for the direct test too, so it is true while the right arrow is held.
    EXPECT_TRUE(ZVTESL_keyboard_check_direct(1));
    // Key 0 means no key, which is false as long as one is held.
    EXPECT_FALSE(ZVTESL_keyboard_check(0));
    // Codes outside 0..255, such as 256 and -3, answer false and must not be used as an index into
    // the key state.
    EXPECT_FALSE(ZVTESL_keyboard_check(256));
    EXPECT_FALSE(ZVTESL_keyboard_check_direct(-3));
}

// ---------------------------------------------------------------------------
// Messages and the builtins this runner only logs or ignores.

class Messages : public InputGameTest {
protected:
    // The debugger flag is a global that some tests switch on; it is put back before the base
    // class takes the game down, so that later tests do not start as if a debugger were attached.
    void TearDown() override
    {
        DebuggerConnected = false;
        InputGameTest::TearDown();
    }
};

TEST_F(Messages, EachStubLogsItsLineAnswersItsDefaultAndClearsInputWhereMarked)
{
    struct Case {
        std::string call;  // assembly leaving the result
        const char* shown;   // the result, as shown
        const char* logged;  // the line logged before it
        bool clears;         // keyboard_string is emptied
    };
    // The logged lines are compared letter for letter, spelling and line ends included. Builtins
    // that answer a text show an empty line, the numeric ones show 0, and show_message_ext alone
    // shows 1, its first button.
    const Case cases[] = {
        {Call("message_size", {Num(1), Num(2)}), "0", "message_size(w,h)not impleneted\n", false},
        {Call("message_caption", {Num(1), Str("c")}), "0", "message_caption(show,str) not impleneted\n", false},
        {Call("message_text_font", {Str("f"), Num(1), Num(2), Num(3)}), "0",
         "message_text_font(name,size,color,style) not impleneted\n", false},
        {Call("show_message_ext", {Str("m"), Str("a"), Str("b"), Str("c")}), "1",
         "show_message_ext(str,but1,but2,but3) not impleneted\n", true},
        {Call("show_info"), "0", "show_info(str) not supported\n", true},
        {Call("load_info", {Str("f")}), "0", "load_info(str) not supported\n", false},
        {Call("show_menu", {Str("a|b"), Num(1)}), "0", "show_menu(str,default) not implemented.\n", true},
        {Call("show_menu_pos", {Num(0), Num(0), Str("a"), Num(1)}), "0",
         "show_menu_pos(X,Y,str,default) not implemented.\n", true},
        {Call("get_color", {Num(255)}), "0", "get_color(def) is not implemented\n", true},
        {Call("get_directory", {Str("d")}), "", "get_directory(dname) not implemented.\n", true},
        {Call("get_directory_alt", {Str("c"), Str("r")}), "", "get_directory_alt(capt,root) not implemented.\n",
         true},
        {Call("show_question", {Str("q")}), "0", "", true},
        {Call("get_string", {Str("m"), Str("d")}), "", "", true},
        {Call("get_integer", {Str("m"), Num(4)}), "0", "", true},
        {Call("get_open_filename", {Str("*.txt"), Str("a")}), "", "", true},
        {Call("get_save_filename_ext", {Str("*"), Str("a"), Str("d"), Str("c")}), "", "", true},
        {Call("splash_show_text", {Str("f"), Num(2)}), "0", "", true},
        {Call("show_text", {Str("f"), Num(1), Num(0), Num(2)}), "0", "", true},
        {Call("splash_set_size", {Num(2), Num(3)}), "0", "", false},
        {Call("highscore_show", {Num(1)}), "0", "", true},
        {Call("highscore_show_ext", {Num(1), Num(0), Num(0), Num(0), Num(0), Str("f"), Num(9)}), "0", "", true},
        {Call("keyboard_check_direct", {Num(kA)}), "0", "", false},
        {Call("joystick_check_button", {Num(0), Num(1)}), "0", "", false},
        {Call("io_clear"), "0", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        machine_game::EndGame();
        // The create code stores "typed" in keyboard_string, shows the call's result, then shows
        // keyboard_string again, which tells whether the call emptied it.
        const std::string shown = Start({"push.s \"typed\"\nconv.s.v\npop.v.v self.keyboard_string\n" + Show(c.call) +
                                             Show("push.b.v self.keyboard_string\n"),
                                         ""});
        // For show_info this gives its log line, "0" and an empty line; for load_info, which
        // leaves the input alone, its log line, "0" and "typed".
        EXPECT_EQ(shown, std::string(c.logged) + c.shown + "\n" + (c.clears ? "" : "typed") + "\n");
    }
}

TEST_F(Messages, ShowMessageGoesToTheBlockingMessageAndClearsTheTypedText)
{
    struct Case {
        const char* name;
        std::string header;
        bool debugger;
        // The tags the debugger link should have received, in order; an empty list means that none
        // may be sent.
        std::vector<std::pair<int32_t, std::string>> tags;
        const char* message;  // what the app shell was handed
    };
    // Tags need both a connected debugger and a newer game with debugging on. In the older game
    // the one '#' of "a#b" becomes a single carriage return, so the app shell receives "a\rb".
    const Case cases[] = {
        // The last tag of newer games is show_debug_message's own, of the
        // emptied text.
        {"no debugger", "", false, {{1, ""}}, "a#b"},
        {"debugger, newer game with debugging", "", true, {{1, "Show modal dialog"}, {1, ""}}, "a#b"},
        {"debugger, debugging off", "header nodebug 1\n", true, {}, "a#b"},
        // Older games read '#' as a line break, and send no tags.
        {"debugger, older game", "header major 1\n", true, {}, "a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_game::EndGame();
        // The recorded messages and tags outlive a game, so both are emptied; otherwise a case
        // would also compare those of the cases before it.
        Shell_ClearBlockingMessages();
        g_DebugTags.Reset();
        DebuggerConnected = c.debugger;
        const std::string shown = Start({"push.s \"typed\"\nconv.s.v\npop.v.v self.keyboard_string\n" +
                                             Do("show_message", {Str("a#b")}) +
                                             Show("push.b.v self.keyboard_string\n"),
                                         "", {}, c.header});
        // The app shell logs the message as a line of its own, then the
        // emptied text shows.
        EXPECT_EQ(shown, std::string("Quillmoor: ") + c.message + "\n\n");
        // Exactly one message is expected, so a call that reached the app shell twice would fail
        // here.
        EXPECT_EQ(Shell_BlockingMessages(), std::vector<std::string>{c.message});
        EXPECT_EQ(g_DebugTags.tags, c.tags);
    }
}

TEST_F(Messages, ShowErrorReportsAndTagsNewerGames)
{
    // The flag is set before the game starts, so the link is already seen as connected when the
    // create code reports the error.
    DebuggerConnected = true;
    const std::string shown = Start({Do("show_error", {Str("broken"), Num(0)}) + Show(Str("goes on")), ""});
    // The report may hold more than the message, so the text is searched for and not compared
    // whole. The second search shows that the code after show_error still ran.
    EXPECT_NE(shown.find("broken"), std::string::npos) << shown;
    EXPECT_NE(shown.find("goes on\n"), std::string::npos) << shown;
    // The error's tag, then show_debug_message's own.
    ASSERT_GE(g_DebugTags.tags.size(), 2u);
    // The size check above is an ASSERT because size() - 2 is unsigned and would wrap round to a
    // huge index with fewer than two tags.
    EXPECT_EQ(g_DebugTags.tags[g_DebugTags.tags.size() - 2], (std::pair<int32_t, std::string>{1, "Show error"}));
    EXPECT_EQ(g_DebugTags.tags.back(), (std::pair<int32_t, std::string>{1, "goes on"}));
}

TEST_F(Messages, TheOnScreenKeyboardGoesToTheAppShell)
{
    // Status and height are shown as a pair three times: before the show, after it and after the
    // hide. The status goes 0, 1, 0 at once, within one event, while the height stays 0.
    const std::string status = Show(Call("keyboard_virtual_status")) + Show(Call("keyboard_virtual_height"));
    const std::string shown =
        Start({status + Do("keyboard_virtual_show", {Num(2), Num(1), Num(0), Num(1)}) + status +
                   Do("keyboard_virtual_hide") + status,
               ""});
    EXPECT_EQ(shown, "0\n0\n1\n0\n0\n0\n");
    // Of the four arguments to show, just the first, 2, appears in the request.
    EXPECT_EQ(Shell_DialogRequests(), (std::vector<std::string>{"keyboard show 2", "keyboard hide"}));
}

// ---------------------------------------------------------------------------
// High scores.

class HighScoreBuiltins : public InputGameTest {};

TEST_F(HighScoreBuiltins, ClearAddAndReadThePlaces)
{
    // Places run from 1 to 10. Places 0 and 11 are asked for as well and must answer an empty name
    // and the value 0.
    std::string read;
    for (int place : {0, 1, 2, 3, 10, 11}) read += Show(Call("highscore_name", {Num(place)}));
    for (int place : {0, 1, 2, 3, 11}) read += Show(Call("highscore_value", {Num(place)}));
    // The second text, "-", is the name clear gives to empty places, so the texts must be set
    // before the clear. Then "ann" goes in with 50 and add_current adds the game's score of 70
    // under the name DEFAULT. The higher score ranks first although it came later: 70, 50, then
    // "-" with 0.
    const std::string create = Do("highscore_set_strings", {Str("Best"), Str("-"), Str("esc")}) +
                               Do("highscore_clear") + "push.i 70\nconv.i.v\npop.v.v self.score\npush.b.v self.score\npopz.v\n" +
                               Do("highscore_add", {Str("ann"), Num(50)}) + Do("highscore_add_current") + read;
    EXPECT_EQ(Start({create, ""}), "\nDEFAULT\nann\n-\n-\n\n0\n70\n50\n0\n0\n");
    // A game that set no texts clears the table to the default name.
    machine_game::EndGame();
    // The texts belong to a game: the "-" set by the one before is gone after its end, and the
    // cleared place reads "<nobody>".
    EXPECT_EQ(Start({Do("highscore_clear") + Show(Call("highscore_name", {Num(1)})) +
                         Show(Call("highscore_value", {Num(10)})),
                     ""}),
              "<nobody>\n0\n");
}

// ---------------------------------------------------------------------------
// Asynchronous dialogs: the headless app shell records each posted dialog
// and a test answers it as the player would.

class Dialogs : public InputGameTest {
protected:
    // The Dialog event shows each key of its map, then the map's size.
    static Game DialogGame(const std::string& create)
    {
        // Keys missing from the map show as "undefined", so the same code serves questions,
        // messages and logins, and the size at the end catches keys that are not shown.
        const std::string event = Show(Str("dialog")) + Show(Find("id")) + Show(Find("status")) +
                                  Show(Find("result")) + Show(Find("value")) + Show(Find("username")) +
                                  Show(Find("password")) + Show(Call("ds_map_size", {"push.b.v self.async_load\n"}));
        // The code is attached to event 7, 63, in which a finished dialog reports. The header line
        // gives the display name "My Game" that the posted requests begin with.
        return {create, "", {{7, 63, event}}, "header display My Game\n"};
    }
};

TEST_F(Dialogs, OnlyTheOldestIsPostedAndEachNextOnceThePreviousEventRan)
{
    // Each call returns its request id at once, without waiting for an answer, so the create code
    // shows 0, 1 and 2 before a dialog is answered.
    const std::string create = Show(Call("get_string_async", {Str("Name?"), Str("Zoe")})) +
                               Show(Call("show_question_async", {Str("Sure?")})) +
                               Show(Call("show_message_async", {Str("Hi")}));
    const std::string ids = Start(DialogGame(create));
    // This is an ASSERT because the lines below answer the dialogs by these literal ids.
    ASSERT_EQ(ids, "0\n1\n2\n");
    EXPECT_EQ(Shell_DialogRequests(), std::vector<std::string>{"input My Game|Name?|Zoe|0"});
    EXPECT_EQ(Frame(), "");  // unanswered: no event, nothing else posted
    // The arguments are the request id, the status and the answer's text. The call prints nothing
    // itself: the event runs in the next frame.
    Dialog_CompleteRequest(0, 1, "12abc");
    // In order: id 0, status 1, the text "12abc", its leading number 12, no user name, no
    // password, and four keys in the map.
    EXPECT_EQ(Frame(), "dialog\n0\n1\n12abc\n12\nundefined\nundefined\n4\n");
    EXPECT_EQ(Shell_DialogRequests().back(), "question My Game|Sure?|1");
    Dialog_CompleteRequest(1, 0, "0");
    EXPECT_EQ(Frame(), "dialog\n1\n0\n0\n0\nundefined\nundefined\n4\n");
    EXPECT_EQ(Shell_DialogRequests().back(), "message My Game|Hi|2");
    // A message's map holds exactly its id and status.
    Dialog_CompleteRequest(2, 1, "OK");
    EXPECT_EQ(Frame(), "dialog\n2\n1\nundefined\nundefined\nundefined\nundefined\n2\n");
    // Three requests in all, so each dialog was posted once and none was posted again when its
    // turn came.
    EXPECT_EQ(Shell_DialogRequests().size(), 3u);
    // The last event also empties the chain of waiting dialogs; an entry left here would hold back
    // the next one.
    EXPECT_EQ(g_Dialogs.pending, nullptr);
}

TEST_F(Dialogs, AnswersGiveTheirTextAndItsLeadingNumber)
{
    const std::string create = Show(Call("get_integer_async", {Str("How many?"), Num(3)}));
    struct Case {
        const char* answer;
        const char* value;
    };
    // Leading spaces are skipped and a sign, fraction and exponent are read, so " -2.5e1x" gives
    // -25. Reading stops at the first character that does not fit: "0x1F" gives 0 and not 31, and
    // "inf" is not taken as a number.
    const Case cases[] = {{"12abc", "12"}, {"abc", "0"}, {" -2.5e1x", "-25"}, {"0x1F", "0"}, {"inf", "0"}, {"", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        machine_game::EndGame();
        Shell_ClearDialogRequests();
        // Request ids go on counting across games: the one returned counts.
        const std::string shownId = Start(DialogGame(create));
        // The shown id ends in a line break, which is cut off so that the id can be compared
        // inside the request and turned back into a number.
        const std::string id = shownId.substr(0, shownId.size() - 1);
        // The default was a number: the dialog shows its text.
        EXPECT_EQ(Shell_DialogRequests(), std::vector<std::string>{"input My Game|How many?|3|" + id});
        Dialog_CompleteRequest(std::stoi(id), 1, c.answer);
        EXPECT_EQ(Frame(), "dialog\n" + id + "\n1\n" + c.answer + "\n" + c.value + "\nundefined\nundefined\n4\n");
    }
}

TEST_F(Dialogs, ALoginSplitsNameAndPasswordAtTheZeroByteAndKeepsNoPassword)
{
    const std::string create = Show(Call("get_login_async", {Str("me"), Str("secret")}));
    struct Case {
        int32_t status;
        const char* text;
        // How many UTF-16 units of the text come before the separator, not how many bytes.
        int32_t units;
        const char* shown;
    };
    const Case cases[] = {
        {1, "user#pw", 4, "\n1\nundefined\nundefined\nuser\npw\n4\n"},
        // Three characters of four bytes in all: the zero lands on '#'.
        {1, "Zo\xC3\xAB#p#w", 3, "\n1\nundefined\nundefined\nZo\xC3\xAB\np#w\n4\n"},
        // A character above U+FFFF is two units.
        {1, "\xF0\x9F\x98\x80#x", 2, "\n1\nundefined\nundefined\n\xF0\x9F\x98\x80\nx\n4\n"},
        // A cancelled login: no text, and the status of Cancel.
        {0, "", 0, "\n0\nundefined\nundefined\n\n\n4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        machine_game::EndGame();
        Shell_ClearDialogRequests();
        const std::string shownId = Start(DialogGame(create));
        const std::string id = shownId.substr(0, shownId.size() - 1);
        // The request carries the suggested name but not the suggested password.
        EXPECT_EQ(Shell_DialogRequests(), std::vector<std::string>{"login me|" + id});
        Dialog_CompleteLogin(std::stoi(id), c.status, c.units, c.text);
        EXPECT_EQ(Frame(), "dialog\n" + id + c.shown);
    }
    // Both names and passwords of the answers are shown by the event, so what is searched for here
    // is the default "secret", which must not reach the log in any case.
    EXPECT_EQ(console.Text().find("secret"), std::string::npos);
}

TEST_F(Dialogs, AnIdThatNamesNoDialogCompletesNothing)
{
    ASSERT_EQ(Start(DialogGame(Show(Call("get_string_async", {Str("a"), Str("b")})))), "0\n");
    // Request 1: a finished event of another kind, which no dialog answer
    // may touch.
    const DsMapPair pair = {"event_type", 0, "other"};
    // Dialogs and other asynchronous events draw their ids from one counter, so this event gets 1
    // right after dialog 0. An answer must therefore check what kind of request an id belongs to.
    ASSERT_EQ(CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(1, &pair), 75)->m_id, 1);
    Dialog_CompleteRequest(1, 1, "x");
    Dialog_CompleteLogin(1, 1, 1, "x");
    Dialog_CompleteRequest(7, 1, "x");
    // Neither the id of the other event nor the unknown id 7 produces a dialog event, and dialog 0
    // goes on waiting.
    EXPECT_EQ(Frame(), "");
    // Both answers arrive before a frame runs. They do not queue up: the event runs once, with
    // status 0 and the text "second".
    Dialog_CompleteRequest(0, 1, "first");
    Dialog_CompleteRequest(0, 0, "second");  // the last answer counts
    EXPECT_EQ(Frame(), "dialog\n0\n0\nsecond\n0\nundefined\nundefined\n4\n");
}

TEST_F(Dialogs, APendingDialogEndsWithItsGame)
{
    ASSERT_EQ(Start(DialogGame(Show(Call("get_string_async", {Str("a"), Str("b")})))), "0\n");
    // The end of the game must drop the waiting dialog, since the event it would report to is
    // gone.
    machine_game::EndGame();
    EXPECT_EQ(g_Dialogs.pending, nullptr);
    // Answered after its game ended: it goes without an event, and the next
    // game's first dialog is posted at once.
    Dialog_CompleteRequest(0, 1, "late");
    // The list is emptied after the late answer, so the check below sees what the new game posted
    // and nothing older.
    Shell_ClearDialogRequests();
    // The counter goes on from the ended game, so the new dialog is 1 and the late answer to 0
    // cannot be taken for an answer to it.
    ASSERT_EQ(Start(DialogGame(Show(Call("show_message_async", {Str("new")})))), "1\n");
    EXPECT_EQ(Shell_DialogRequests(), std::vector<std::string>{"message My Game|new|1"});
    // Two things must not happen in this frame: an event for the late answer, and one for the new
    // dialog, which nobody has answered.
    EXPECT_EQ(Frame(), "");
}

} // namespace

} // namespace interaction_builtins_test
