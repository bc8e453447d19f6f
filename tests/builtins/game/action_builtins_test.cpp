// The action builtins: the registration table, and the actions called
// through the real interpreter from event handlers (the relative flag), or
// directly through the builtin table with script values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/builtins/game/action_builtins.h"
#include "runner/world/events.h"
#include "runner/world/instance_commands.h"
#include "runner/session/saved_game.h"
#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/world/score_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/ds_compare.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/random.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/variable_names.h"
#include "platform/d3d11/recording/recording_device.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "tests/objects/instance_fixture.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"
#include "tools/gamedata/assembler.h"

namespace action_builtins_test {

namespace {

// Tests share one room with a single actor instance and use it in two ways: Script attaches
// assembled bytecode that runs when an event is performed, while Call invokes a builtin straight
// from the table. The inherited Handle attaches a handler whose runs are recorded in g_EventCalls,
// which is how tests see which events an action performed and in what order.
class ActionBuiltins : public RoomFixture {
protected:
    void SetUp() override
    {
        RoomFixture::SetUp();
        // Reports are logged, not shown, and interpreter errors do not end
        // the process.
        HeadlessFlag = true;
        GameChangedFlag = true;
        // Must run before Call or Script is used, since both resolve action names through the
        // table this fills.
        InitActionFunctions();
        object = AddObject("obj_actor");
        // The position (5, 7) is part of many expected values: a relative action given (10, 0) has
        // to end at (15, 7). Changing it here breaks the relative cases below.
        self = Make(object, 5, 7);
    }

    // Calls the builtin by name with self as self and other; the arguments
    // are released afterwards.
    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        int32_t id = -1;
        // EXPECT does not leave the function, so the check of id below is what keeps a failed
        // lookup from being used as a table index.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Starting from an unset value lets a test tell a builtin that wrote no result from one
        // that returned 0; the script test below relies on this.
        RValue result = RValue_Unset();
        if (id >= 0) Builtin_Call(id, result, self, self, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }

    // Gives the object a handler for (type, subtype) whose bytecode is the
    // assembly text.
    void Script(int32_t type, int32_t subtype, const std::string& text)
    {
        gamedata::AssembleOptions options;
        // The assembler turns a name after call.i into the number given here, so each name is
        // mapped to its index in the current table. Text assembled before the table is refilled in
        // another order would call the wrong builtin.
        for (int32_t i = 0; i < Builtin_Count; ++i) options.function_ids[Builtin_Table[i].Name()] = i;
        gamedata::Assembly a = gamedata::Assemble(text, options);
        // A fatal assertion returns from Script only, not from the calling test, so after an
        // assembly error the test goes on without the handler and fails there as well.
        ASSERT_TRUE(a.ok()) << a.ErrorText();
        // codes owns the code object, while the event below gets a bare pointer to it. The entry
        // has to stay in codes for as long as the event can be performed.
        codes.push_back(MakeCode(a.words, "tesl_Object_obj_actor_event"));
        CEvent* event = Object_Lookup(object)->MakeEvent(type, subtype);
        event->m_pName = "tesl_Object_obj_actor_event";
        event->m_pCode = codes.back().get();
    }

    // Scripts pass numbers as reals, including indexes, choices and flags, so the tests wrap them
    // all this way.
    static RValue R(double d) { return RValue_Real(d); }

    int32_t object = -1;
    // Call passes this as both self and other. A test may point it at another instance to change
    // the caller, as the inherited-event test does.
    CInstance* self = nullptr;
};

// Pushes an integer as a value argument (arguments go last first).
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }

// One expected row of the builtin table. The position of a row in the list is the index it must
// have in the table.
struct Entry {
    const char* name;
    int32_t argumentCount;
    bool flag;
};

} // namespace

TEST_F(ActionBuiltins, RegistersTheFamilyInItsOrder)
{
    const std::vector<Entry> expected = {
        {"action_path_old", 3, false}, {"action_set_sprite", 2, false}, {"action_draw_font", 1, false},
        {"action_draw_font_old", 6, false}, {"action_fill_color", 1, false}, {"action_fill_colour", 1, false},
        {"action_line_color", 1, false}, {"action_line_colour", 1, false}, {"action_highscore", 0, false},
        {"action_set_relative", 1, false}, {"action_move", 2, false}, {"action_set_motion", 2, false},
        {"action_set_hspeed", 1, false}, {"action_set_vspeed", 1, false}, {"action_set_gravity", 2, false},
        {"action_set_friction", 1, false}, {"action_move_point", 3, false}, {"action_move_to", 2, false},
        {"action_move_start", 0, false}, {"action_move_random", 2, false}, {"action_snap", 2, false},
        {"action_wrap", 1, false}, {"action_reverse_xdir", 0, false}, {"action_reverse_ydir", 0, false},
        {"action_move_contact", 3, false}, {"action_bounce", 2, false}, {"action_path", 4, false},
        {"action_path_end", 0, false}, {"action_path_position", 1, false}, {"action_path_speed", 1, false},
        {"action_linear_step", 4, false}, {"action_potential_step", 4, false}, {"action_kill_object", 0, false},
        {"action_create_object", 3, false}, {"action_create_object_motion", 5, false},
        {"action_create_object_random", 6, false}, {"action_change_object", 2, false},
        {"action_kill_position", 2, false}, {"action_sprite_set", 3, false}, {"action_sprite_transform", 4, true},
        {"action_sprite_color", 2, true}, {"action_sprite_colour", 2, true}, {"action_sound", 2, false},
        {"action_end_sound", 1, false}, {"action_if_sound", 1, false}, {"action_another_room", 1, false},
        {"action_current_room", 0, false}, {"action_previous_room", 0, false}, {"action_next_room", 0, false},
        {"action_if_previous_room", 0, false}, {"action_if_next_room", 0, false}, {"action_set_alarm", 2, false},
        {"action_sleep", 2, false}, {"action_set_timeline", 2, false}, {"action_set_timeline_position", 1, false},
        {"action_set_timeline_speed", 1, false}, {"action_timeline_set", 4, false},
        {"action_timeline_start", 0, false}, {"action_timeline_pause", 0, false}, {"action_timeline_stop", 0, false},
        {"action_message", 1, false}, {"action_show_info", 0, false}, {"action_show_video", 3, true},
        {"action_end_game", 0, false}, {"action_restart_game", 0, false}, {"action_save_game", 1, false},
        {"action_load_game", 1, false}, {"action_replace_sprite", 3, true}, {"action_replace_sound", 2, true},
        {"action_replace_background", 2, true}, {"action_if_empty", 3, false}, {"action_if_collision", 3, false},
        {"action_if", 1, false}, {"action_if_number", 3, false}, {"action_if_object", 3, false},
        {"action_if_question", 1, false}, {"action_if_dice", 1, false}, {"action_if_mouse", 1, false},
        {"action_if_aligned", 2, false}, {"action_execute_script", 6, false}, {"action_inherited", 0, false},
        {"action_if_variable", 3, false}, {"action_draw_variable", 3, false}, {"action_set_score", 1, false},
        {"action_if_score", 2, false}, {"action_draw_score", 3, false}, {"action_highscore_show", 11, false},
        {"action_highscore_clear", 0, false}, {"action_set_life", 1, false}, {"action_if_life", 2, false},
        {"action_draw_life", 3, false}, {"action_draw_life_images", 3, false}, {"action_set_health", 1, false},
        {"action_if_health", 2, false}, {"action_draw_health", 6, false}, {"action_set_caption", 6, false},
        {"action_partsyst_create", 1, true}, {"action_partsyst_destroy", 0, true},
        {"action_partsyst_clear", 0, true}, {"action_parttype_create_old", 6, true},
        {"action_parttype_create", 6, true}, {"action_parttype_color", 6, true},
        {"action_parttype_colour", 6, true}, {"action_parttype_life", 3, true}, {"action_parttype_speed", 6, true},
        {"action_parttype_gravity", 3, true}, {"action_parttype_secondary", 5, true},
        {"action_partemit_create", 6, true}, {"action_partemit_destroy", 1, true},
        {"action_partemit_burst", 3, true}, {"action_partemit_stream", 3, true}, {"action_cd_play", 2, true},
        {"action_cd_stop", 0, true}, {"action_cd_pause", 0, true}, {"action_cd_resume", 0, true},
        {"action_cd_present", 0, true}, {"action_cd_playing", 0, true}, {"action_set_cursor", 2, true},
        {"action_webpage", 1, true}, {"action_draw_sprite", 4, false}, {"action_draw_background", 4, false},
        {"action_draw_text", 3, false}, {"action_draw_text_transformed", 6, true},
        {"action_draw_rectangle", 5, false}, {"action_draw_gradient_hor", 6, true},
        {"action_draw_gradient_vert", 6, true}, {"action_draw_ellipse", 5, false},
        {"action_draw_ellipse_gradient", 6, true}, {"action_draw_line", 4, false}, {"action_draw_arrow", 5, false},
        {"action_color", 1, false}, {"action_colour", 1, false}, {"action_font", 2, false},
        {"action_fullscreen", 1, false}, {"action_snapshot", 1, true}, {"action_effect", 6, true}};
    // Checks the list itself first, so a row lost from it shows up here and not as a long run of
    // shifted names.
    ASSERT_EQ(expected.size(), 136u);

    // SetUp has already registered the family once. Emptying the table and filling it again makes
    // the count below cover these builtins alone and puts the first of them at index 0.
    Code_Function_FreeAll();
    InitActionFunctions();
    // Fatal because the loop indexes the table with the positions of the expected list; a shorter
    // table would be read past its last entry.
    ASSERT_EQ(Builtin_Count, 136);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(Builtin_Table[i].Name(), expected[i].name);
        EXPECT_EQ(Builtin_Table[i].argumentCount, expected[i].argumentCount);
        EXPECT_EQ(Builtin_Table[i].flag, expected[i].flag);
    }
    // The paired spellings share one body.
    auto body = [](const char* name) {
        // Compares the function pointers behind two names, so a pair that merely behaves alike but
        // has two bodies would fail.
        int32_t id = -1;
        Code_Function_Find(name, &id);
        return Builtin_Table[id].function;
    };
    EXPECT_EQ(body("action_sprite_color"), body("action_sprite_colour"));
    EXPECT_EQ(body("action_parttype_color"), body("action_parttype_colour"));
    EXPECT_EQ(body("action_color"), body("action_colour"));
}

TEST_F(ActionBuiltins, RelativeMoveToMovesFromTheInstanceAndTheNextEventStartsAbsolute)
{
    // Step: relative on, move to (10, 0): 10 pixels right of (5, 7).
    Script(EVENT_STEP, 0,
           Int(1) + "call.i action_set_relative, 1\npopz.v\n" + Int(0) + Int(10) +
               "call.i action_move_to, 2\npopz.v\nexit.i");
    // Alarm 0: the same move without setting the flag again.
    Script(EVENT_ALARM, 0, Int(0) + Int(10) + "call.i action_move_to, 2\npopz.v\nexit.i");

    // Arguments are pushed last first, so the handler's 0 is y and its 10 is x. With the flag on,
    // the move adds them to (5, 7) and ends at (15, 7).
    PerformEvent(self, self, object, EVENT_STEP, 0);
    EXPECT_EQ(self->m_X, 15.0f);
    EXPECT_EQ(self->m_Y, 7.0f);
    EXPECT_FALSE(Action_Relative);  // restored after the handler

    // The alarm handler never touches the flag. Had the step handler's setting leaked into it, the
    // instance would go from (15, 7) to (25, 7) and not to the absolute (10, 0).
    PerformEvent(self, self, object, EVENT_ALARM, 0);
    EXPECT_EQ(self->m_X, 10.0f);
    EXPECT_EQ(self->m_Y, 0.0f);
}

TEST_F(ActionBuiltins, MoveChoosesAMarkedDirectionAndTheFifthCharacterStops)
{
    self->m_Speed = 3.0f;
    self->m_Direction = 90.0f;
    // Speed and direction were written directly, so the horizontal and vertical parts must be
    // brought in line; otherwise they would not reflect the motion that the stop has to cancel.
    self->UpdateHVSpeed();
    // Only the fifth character is marked, which means stop: the speed argument 4 is ignored, and
    // speed, both parts and direction all become 0.
    Call("action_move", {StringValue("000010000"), R(4)});
    EXPECT_EQ(self->m_Direction, 0.0f);
    EXPECT_EQ(self->m_Speed, 0.0f);
    EXPECT_EQ(self->m_HSpeed, 0.0f);
    EXPECT_EQ(self->m_VSpeed, 0.0f);

    // Only '1' positions are chosen: position 1 is 270 degrees.
    Call("action_move", {StringValue("010000000"), R(2)});
    // Direction 270 points down the screen, where y grows, so a speed of 2 gives a vertical speed
    // of +2.
    EXPECT_EQ(self->m_Direction, 270.0f);
    EXPECT_EQ(self->m_Speed, 2.0f);
    EXPECT_FLOAT_EQ(self->m_VSpeed, 2.0f);

    // Nine marks: any of the nine choices, drawn from the game's generator.
    const std::vector<float> choices = {225, 270, 315, 180, 0, 135, 90, 45};
    // The list holds eight values for nine marks because stopping leaves direction 0, the same as
    // moving right. The loop checks only that each draw is one of them, not how often each
    // appears, so it does not depend on the generator's seed.
    for (int i = 0; i < 20; ++i) {
        Call("action_move", {StringValue("111111111"), R(2)});
        EXPECT_NE(std::find(choices.begin(), choices.end(), self->m_Direction), choices.end());
    }
}

TEST_F(ActionBuiltins, MoveRejectsADirectionsTextOfAnotherLength)
{
    self->m_Speed = 3.0f;
    // Three ways to be wrong: four characters, ten characters, and a number in place of a text.
    // The capture is made anew in each round, so each bad argument has to produce its own report.
    for (RValue directions : {StringValue("1111"), StringValue("0000100000"), R(5)}) {
        ConsoleCapture console;
        Call("action_move", {directions, R(4)});
        EXPECT_NE(console.Text().find("Wrong argument to action_move()."), std::string::npos);
    }
    // The rejected calls asked for speed 4; the old 3 shows that they returned before changing the
    // motion.
    EXPECT_EQ(self->m_Speed, 3.0f);
    // No mark at all: nothing happens and nothing is reported.
    ConsoleCapture console;
    Call("action_move", {StringValue("000000000"), R(4)});
    EXPECT_EQ(self->m_Speed, 3.0f);
    EXPECT_EQ(console.Text().find("ERROR"), std::string::npos);
}

TEST_F(ActionBuiltins, SetAlarmAddsWhenRelativeAndIgnoresAlarmTwelve)
{
    struct Case {
        bool relative;
        int32_t before;
        int32_t steps;
        int32_t alarm;
        int32_t after;
    };
    // A relative call adds only to an alarm that is counting: 10 + 30 gives 40, but an idle alarm
    // at -1 gets 30 and not 29. Alarm 11 is the last valid one (5 + 3 = 8); 12 and -1 must leave
    // the alarms as they were.
    const Case cases[] = {
        {true, 10, 30, 0, 40}, {true, -1, 30, 0, 30}, {false, 10, 30, 0, 30},
        {true, 5, 3, 11, 8},   {true, 10, 30, 12, 10}, {false, 10, 30, -1, 10},
    };
    for (const Case& c : cases) {
        // For an alarm number out of range there is no slot to look at, so alarm 0 is watched in
        // its place and must keep its starting value.
        const int32_t slot = c.alarm >= 0 && c.alarm < 12 ? c.alarm : 0;
        for (int32_t& a : self->m_Alarms) a = -1;
        self->m_Alarms[slot] = c.before;
        // Set directly and not through action_set_relative, so that each row picks its own mode
        // whatever the row before it left.
        Action_Relative = c.relative;
        Call("action_set_alarm", {R(c.steps), R(c.alarm)});
        EXPECT_EQ(self->m_Alarms[slot], c.after) << c.before << " " << c.steps << " alarm " << c.alarm;
    }
}

TEST_F(ActionBuiltins, SetLifePerformsNoMoreLivesOnceOnTheFallBelowOne)
{
    Handle(object, EVENT_OTHER, 6);
    // The event belongs to the step from above 0 to 0 or less. Going from 1 to 0 performs it; the
    // later call from 0 to -1 does not, so the recorded calls stay at one.
    Run_ScoreState.lives = 1;
    Call("action_set_life", {R(0)});
    EXPECT_EQ(Run_ScoreState.lives, 0);
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_OTHER, 6, self->m_ID, self->m_ID}}));

    Call("action_set_life", {R(-1)});
    EXPECT_EQ(Run_ScoreState.lives, -1);
    EXPECT_EQ(g_EventCalls.size(), 1u);

    // Relative: lives from 3 down by 2 stays above 0.
    Run_ScoreState.lives = 3;
    Action_Relative = true;
    Call("action_set_life", {R(-2)});
    // 3 + (-2) = 1, still above 0, so no further event is recorded.
    EXPECT_EQ(Run_ScoreState.lives, 1);
    EXPECT_EQ(g_EventCalls.size(), 1u);
}

TEST_F(ActionBuiltins, CreateObjectOfAMissingObjectReportsAndCreatesNothing)
{
    ConsoleCapture console;
    // No object with index 42 is added in this test. Comparing the id count before and after shows
    // that the refusal comes before an instance id is used up.
    const int before = Instance_IdCount();
    Call("action_create_object", {R(42), R(0), R(0)});
    EXPECT_EQ(Instance_IdCount(), before);
    EXPECT_NE(console.Text().find("Creating instance for non-existing object: 42"), std::string::npos);
}

TEST_F(ActionBuiltins, CreateObjectRunsItsEventsAtTheRelativePlace)
{
    const int32_t made = AddObject("obj_made");
    Handle(made, EVENT_PRECREATE, 0);
    Handle(made, EVENT_CREATE, 0);
    Action_Relative = true;
    Call("action_create_object_motion", {R(made), R(10), R(1), R(4), R(-90)});
    // Fatal, because the lines below read both recorded calls by index.
    ASSERT_EQ(g_EventCalls.size(), 2u);
    // The new instance is found through the self id in the first recorded event.
    CInstance* instance = Instance_FindById(g_EventCalls[0].self);
    ASSERT_NE(instance, nullptr);
    // (5, 7) of the caller plus (10, 1) gives (15, 8). The relative flag moves only the place:
    // speed 4 and direction -90 are taken as given, the direction being brought into range as 270.
    EXPECT_EQ(instance->m_X, 15.0f);
    EXPECT_EQ(instance->m_Y, 8.0f);
    EXPECT_EQ(instance->m_Direction, 270.0f);
    EXPECT_FLOAT_EQ(instance->m_VSpeed, 4.0f);
    // The order matters: the pre-create handler has to run before the create handler.
    EXPECT_EQ(g_EventCalls[0].type, EVENT_PRECREATE);
    EXPECT_EQ(g_EventCalls[1].type, EVENT_CREATE);
    EXPECT_TRUE(instance->m_bCreated);

    // A pending room change: a plain instance in a plain room gets no events.
    g_EventCalls.clear();
    GameStateCode = 3;
    Call("action_create_object", {R(made), R(0), R(0)});
    EXPECT_TRUE(g_EventCalls.empty());
}

TEST_F(ActionBuiltins, IfVariableComparesThroughTheValueComparison)
{
    struct Case {
        RValue a, b;
        // The operation codes, as the rows show them: 0 equal, 1 less, 2 greater, 3 less or equal,
        // 4 greater or equal. Code 9 is none of these, and with 3 and 3.001 the answer is 0.
        int32_t operation;
        double expected;
    };
    const Case cases[] = {
        {R(2), R(3), 3, 1},  {R(3), R(3), 3, 1},  {R(4), R(3), 3, 0}, {R(2), R(3), 1, 1},
        {R(3), R(2), 2, 1},  {R(3), R(3), 4, 1},  {R(3), R(3), 0, 1}, {R(3), R(3 + 1e-9), 0, 1},
        {R(3), R(3.001), 9, 0},
    };
    for (const Case& c : cases) {
        RValue r = Call("action_if_variable", {c.a, c.b, R(c.operation)});
        // The message prints the numbers and the operation, since a failing row in a loop could
        // not be told apart otherwise.
        EXPECT_EQ(r.val, c.expected) << c.a.val << " op " << c.operation << " " << c.b.val;
    }
    // Texts compare by their bytes; a number orders before a text.
    EXPECT_EQ(Call("action_if_variable", {StringValue("abc"), StringValue("abd"), R(3)}).val, 1.0);
    // The first differing byte decides, not the length: "b" comes after "abd" although it is
    // shorter.
    EXPECT_EQ(Call("action_if_variable", {StringValue("b"), StringValue("abd"), R(3)}).val, 0.0);
    EXPECT_EQ(Call("action_if_variable", {StringValue("abc"), StringValue("abc"), R(0)}).val, 1.0);
    // No conversion takes place between a number and a text. 5 against "5" is less in this order,
    // greater in the reverse order on the next line, and never equal, as the last line checks.
    EXPECT_EQ(Call("action_if_variable", {R(5), StringValue("5"), R(3)}).val, 1.0);
    EXPECT_EQ(Call("action_if_variable", {StringValue("5"), R(5), R(3)}).val, 0.0);
    EXPECT_EQ(Call("action_if_variable", {StringValue("5"), R(5), R(0)}).val, 0.0);
}

TEST(ValueComparison, KindsAndTolerance)
{
    RValue i32 = RValue_Int32(3), i64 = RValue_Int64(3), real = RValue_Real(3.0), yes = RValue_Bool(true);
    // The lowest 32-bit integer is written as -2147483647 - 1 because the literal 2147483648 does
    // not fit an int. Comparing it with the highest one catches a comparison by 32-bit
    // subtraction, where the difference of -4294967295 would wrap to 1 and reverse the order.
    RValue one = RValue_Real(1.0), big = RValue_Int32(2147483647), low = RValue_Int32(-2147483647 - 1);
    // Numbers of different kinds compare by value: 3 is the same as a 32-bit integer, a 64-bit
    // integer or a real, and true equals 1.
    EXPECT_EQ(ZVCompareVal(&i32, &real, DS_Precision), 0);
    EXPECT_EQ(ZVCompareVal(&i64, &real, DS_Precision), 0);
    EXPECT_EQ(ZVCompareVal(&real, &i64, DS_Precision), 0);
    EXPECT_EQ(ZVCompareVal(&yes, &one, DS_Precision), 0);
    EXPECT_EQ(ZVCompareVal(&i32, &i64, DS_Precision), 0);
    // Integers at the ends of their range keep their order.
    EXPECT_EQ(ZVCompareVal(&low, &big, DS_Precision), -1);
    EXPECT_EQ(ZVCompareVal(&big, &low, DS_Precision), 1);
    RValue undefinedA = RValue_Undefined(), undefinedB = RValue_Undefined();
    EXPECT_EQ(ZVCompareVal(&undefinedA, &undefinedB, DS_Precision), 0);
    // Undefined equals undefined but is ordered after a number, whichever side it is on, so
    // sorting mixed values stays consistent.
    EXPECT_EQ(ZVCompareVal(&real, &undefinedA, DS_Precision), -1);
    EXPECT_EQ(ZVCompareVal(&undefinedA, &real, DS_Precision), 1);
    // The precision is the tolerance of numbers.
    RValue near = RValue_Real(3.0 + 5e-9), far = RValue_Real(3.0 + 5e-8);
    // A difference of 5e-9 counts as equal and one of 5e-8 as greater, so the precision has to lie
    // between the two.
    EXPECT_EQ(ZVCompareVal(&near, &real, DS_Precision), 0);
    EXPECT_EQ(ZVCompareVal(&far, &real, DS_Precision), 1);
}

TEST_F(ActionBuiltins, ScoreAndHealthSettersAndQuestions)
{
    Handle(object, EVENT_OTHER, 9);
    Call("action_set_score", {R(50)});
    Action_Relative = true;
    Call("action_set_score", {R(25)});
    // The first call is absolute and sets 50; the second runs with the flag on and adds 25.
    EXPECT_EQ(Run_ScoreState.score, 75);
    EXPECT_EQ(Call("action_if_score", {R(100), R(1)}).val, 1.0);  // score < 100
    // The score stands on the left of the comparison: operation 2 asks whether 75 is greater than
    // 100.
    EXPECT_EQ(Call("action_if_score", {R(100), R(2)}).val, 0.0);
    EXPECT_EQ(Call("action_if_score", {R(75), R(0)}).val, 1.0);

    Run_ScoreState.health = 10;
    // The flag is still on from the score calls, so -10 is added to 10. The health reaches 0 and
    // performs the event once, with the instance as both self and other.
    Call("action_set_health", {R(-10)});
    EXPECT_EQ(Run_ScoreState.health, 0.0);
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_OTHER, 9, self->m_ID, self->m_ID}}));
    EXPECT_EQ(Call("action_if_health", {R(0), R(0)}).val, 1.0);
}

TEST_F(ActionBuiltins, SetCaptionSetsTheShowFlagsAndTexts)
{
    // The arguments come in pairs of show flag and text, in the order score, lives, health.
    Call("action_set_caption",
         {R(0), StringValue("Points: "), R(1), StringValue("Ships: "), R(1), StringValue("Shield: ")});
    EXPECT_FALSE(Run_ScoreState.showScore);
    EXPECT_TRUE(Run_ScoreState.showLives);
    EXPECT_TRUE(Run_ScoreState.showHealth);
    EXPECT_TRUE(Run_ScoreState.captionSet);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(Run_ScoreState.captionLives, nullptr);
    EXPECT_STREQ(Run_ScoreState.captionLives->m_thing, "Ships: ");
    // A second call has to replace the texts already stored, not only fill empty ones.
    Call("action_set_caption", {R(1), StringValue("S"), R(1), StringValue("L"), R(1), StringValue("H")});
    EXPECT_STREQ(Run_ScoreState.captionScore->m_thing, "S");
}

TEST_F(ActionBuiltins, MotionSettersHonourTheRelativeFlag)
{
    Call("action_set_hspeed", {R(3)});
    EXPECT_EQ(self->m_HSpeed, 3.0f);
    // Setting one part recomputes speed and direction: (3, 0) has length 3.
    EXPECT_EQ(self->m_Speed, 3.0f);
    Action_Relative = true;
    Call("action_set_hspeed", {R(2)});
    Call("action_set_vspeed", {R(-5)});
    EXPECT_EQ(self->m_HSpeed, 5.0f);
    EXPECT_EQ(self->m_VSpeed, -5.0f);
    // After 3 + 2 and 0 - 5 the parts are (5, -5). Negative y is up the screen, so the direction
    // is 45 degrees; reversing x gives (-5, -5) and 135.
    EXPECT_FLOAT_EQ(self->m_Direction, 45.0f);
    Call("action_reverse_xdir");
    EXPECT_EQ(self->m_HSpeed, -5.0f);
    EXPECT_FLOAT_EQ(self->m_Direction, 135.0f);

    Call("action_set_gravity", {R(10), R(0.5)});
    // Relative also applies to the direction of gravity: the instance starts at 270, and 10 is
    // added to it. The strength goes from 0 to 0.5.
    EXPECT_EQ(self->m_GravityDirection, 280.0f);
    EXPECT_EQ(self->m_Gravity, 0.5f);
    // Called twice on purpose: 0.25 + 0.25 shows that friction adds up while the flag is on.
    Call("action_set_friction", {R(0.25)});
    Call("action_set_friction", {R(0.25)});
    EXPECT_EQ(self->m_Friction, 0.5f);

    Action_Relative = false;
    Call("action_set_motion", {R(-90), R(4)});
    // Absolute again, so -90 replaces the direction and is brought into range as 270, which is
    // straight down with a vertical speed of +4.
    EXPECT_EQ(self->m_Direction, 270.0f);
    EXPECT_FLOAT_EQ(self->m_VSpeed, 4.0f);
}

TEST_F(ActionBuiltins, AlignedAndSnap)
{
    // y is 0.0005 off the grid line at 64 and must still count as aligned, so the check works with
    // a tolerance.
    self->SetPosition(32, 64.0005f);
    EXPECT_EQ(Call("action_if_aligned", {R(32), R(32)}).val, 1.0);
    self->SetPosition(33, 64);
    EXPECT_EQ(Call("action_if_aligned", {R(32), R(32)}).val, 0.0);
    // A step of 0 leaves that axis out of the question: x is 33 and off the grid, but only y = 64
    // is tested.
    EXPECT_EQ(Call("action_if_aligned", {R(0), R(32)}).val, 1.0);
    Call("action_snap", {R(32), R(32)});
    EXPECT_EQ(Call("action_if_aligned", {R(32), R(32)}).val, 1.0);
}

TEST_F(ActionBuiltins, TimelineActions)
{
    // The arguments are timeline, position, start choice and loop. No timeline with index 2 is
    // added here; the test looks only at the fields stored in the instance.
    Call("action_timeline_set", {R(2), R(5), R(0), R(1)});
    EXPECT_EQ(self->m_TimelineIndex, 2);
    EXPECT_EQ(self->m_TimelinePosition, 5.0f);
    EXPECT_TRUE(self->m_bTimelineRunning);  // start choice 0 starts it
    EXPECT_TRUE(self->m_bTimelineLoop);
    Action_Relative = true;
    Call("action_set_timeline_position", {R(3)});
    // 5 + 3 with the flag on. The flag does not affect stopping, which puts the position back to 0
    // below.
    EXPECT_EQ(self->m_TimelinePosition, 8.0f);
    Call("action_timeline_pause");
    EXPECT_FALSE(self->m_bTimelineRunning);
    Call("action_timeline_stop");
    EXPECT_EQ(self->m_TimelinePosition, 0.0f);
}

TEST_F(ActionBuiltins, GameActionsSetTheGameStateCode)
{
    Call("action_end_game");
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    // Puts the state back to running between the two actions, so the second check starts from a
    // state without a pending request.
    GameStateCode = GAME_STATE_RUNNING;
    Call("action_restart_game");
    EXPECT_EQ(GameStateCode, GAME_STATE_RESTART);
}

TEST_F(ActionBuiltins, SaveGameWritesTheFileAndLoadGameQueuesIt)
{
    // Redirects file storage for the length of the test, so the saved file does not land among
    // real saves.
    StorageSandbox sandbox;
    // The fixture does not set up variables, so the test builds the builtin variables, name tables
    // and global object itself. These are process-wide, and the end of the test undoes them so
    // that later tests do not inherit them.
    Variable_InitBuiltIns();
    Variable_InitGlobalDeclared();
    Variable_InitNameTables(1, 1);
    g_pGlobal = ZVObjectBase::Allocate(1, VALUE_UNSET, false);

    Call("action_save_game", {StringValue("slot1.sav")});
    EXPECT_TRUE(LoadSave_SaveFileExists("slot1.sav"));
    // -1 means that no load is queued; saving must not queue one.
    EXPECT_EQ(LoadGame_FileBuffer, -1);
    Call("action_load_game", {StringValue("slot1.sav")});
    EXPECT_GE(LoadGame_FileBuffer, 0);  // applied at the start of the next frame step
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);       // a load is no game-state code

    // Clears the queued load before freeing the buffers, because the queue refers to a buffer by
    // its number.
    LoadGame_ClearQueue();
    Buffer_FreeAll();
    ZVObjectBase::Free(g_pGlobal);
    // The pointer is global and outlives the test, so it must not be left pointing at the freed
    // object.
    g_pGlobal = nullptr;
    Variable_InitNameTables(0, 0);
    Variable_FreeBuiltIns();
}

TEST_F(ActionBuiltins, KillObjectPerformsDestroyAndCleanUpOnce)
{
    Handle(object, EVENT_DESTROY, 0);
    Handle(object, EVENT_CLEANUP, 0);
    // The second call finds the instance already marked and must not perform the events again; the
    // list below holds one destroy followed by one clean-up.
    Call("action_kill_object");
    Call("action_kill_object");
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_DESTROY, 0, self->m_ID, self->m_ID},
                                                    {EVENT_CLEANUP, 0, self->m_ID, self->m_ID}}));
    // The instance is only marked at this point and still exists, which is why its fields can be
    // read after the kill.
    EXPECT_TRUE(self->m_bMarked);
}

TEST_F(ActionBuiltins, InheritedPerformsTheParentsHandler)
{
    const int32_t parent = AddObject("obj_parent");
    const int32_t child = AddObject("obj_child", parent);
    Handle(parent, EVENT_ALARM, 3);
    CInstance* kid = Make(child, 0, 0);
    // Makes the child's instance the caller, since Call takes self from this field.
    self = kid;
    // The action takes no arguments: it reads the object and event being performed from these
    // globals. They are set by hand here because no event is actually running.
    Event_CurrentObject = child;
    Event_CurrentType = EVENT_ALARM;
    Event_CurrentSubtype = 3;
    Call("action_inherited");
    // The handler belongs to the parent object, but it runs with the child's instance as self and
    // other.
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_ALARM, 3, kid->m_ID, kid->m_ID}}));
    // An object without a parent does nothing.
    g_EventCalls.clear();
    Event_CurrentObject = parent;
    Call("action_inherited");
    EXPECT_TRUE(g_EventCalls.empty());
}

TEST_F(ActionBuiltins, QuestionsOnInstances)
{
    const int32_t wall = AddObject("obj_wall");
    CInstance* w = Make(wall, 100, 100);
    w->m_bSolid = true;
    // One wall exists. The operation compares the count with the number given: 0 asks for equal, 1
    // for count less than number, 2 for count greater than number.
    EXPECT_EQ(Call("action_if_number", {R(wall), R(1), R(0)}).val, 1.0);
    EXPECT_EQ(Call("action_if_number", {R(wall), R(2), R(1)}).val, 1.0);  // 2 > count
    EXPECT_EQ(Call("action_if_number", {R(wall), R(0), R(2)}).val, 1.0);  // 0 < count
    // This question and the next one are asked at the same place and must give opposite answers.
    EXPECT_EQ(Call("action_if_empty", {R(100), R(100), R(1)}).val, 0.0);
    EXPECT_EQ(Call("action_if_collision", {R(100), R(100), R(1)}).val, 1.0);
    EXPECT_EQ(Call("action_if_empty", {R(300), R(300), R(0)}).val, 1.0);
    EXPECT_EQ(Call("action_if_object", {R(wall), R(95), R(95)}).val, 1.0);
    Action_Relative = true;  // (5, 7) + (90, 90)
    EXPECT_EQ(Call("action_if_object", {R(wall), R(90), R(90)}).val, 1.0);
    // With the flag on, (0, 0) means the caller's own place at (5, 7), far from the wall at (100,
    // 100).
    EXPECT_EQ(Call("action_if_object", {R(wall), R(0), R(0)}).val, 0.0);
}

TEST_F(ActionBuiltins, ParticleEmittersMustBeCreatedFirstAndSlotsStayInRange)
{
    ConsoleCapture console;
    Call("action_partsyst_create", {R(0)});
    // The system exists but emitter slot 0 has not been created, so the burst is reported and not
    // carried out.
    Call("action_partemit_burst", {R(0), R(0), R(10)});
    EXPECT_NE(console.Text().find("The particle emitter must first be created."), std::string::npos);
    Call("action_partemit_create", {R(0), R(0), R(0), R(10), R(0), R(10)});
    // A slot holds the id of what was created in it, so 0 or more means that it is in use.
    EXPECT_GE(Action_ParticleEmitters[0], 0);
    Call("action_parttype_create", {R(3), R(0), R(-1), R(1), R(2), R(0)});
    EXPECT_GE(Action_ParticleTypes[3], 0);
    // Slots outside 0..15 are ignored.
    Call("action_parttype_create", {R(16), R(0), R(-1), R(1), R(2), R(0)});
    Call("action_partemit_create", {R(-1), R(0), R(0), R(10), R(0), R(10)});
    Call("action_partemit_burst", {R(99), R(0), R(10)});
    Call("action_partsyst_destroy");
    // Destroying the system resets the global id to -1, so it does not name a system that is gone.
    EXPECT_EQ(Action_ParticleSystem, -1);
}

TEST_F(ActionBuiltins, ExecuteScriptOfNoScriptLeavesTheResultAlone)
{
    RValue r = Call("action_execute_script", {R(7), R(1), R(2), R(3), R(4), R(5)});
    // No script 7 exists, so the result keeps the unset kind that Call gave it.
    EXPECT_EQ(r.kind, VALUE_UNSET);
    // The value is handed back as it is: 2 stays 2 and is not reduced to 1 for true.
    EXPECT_EQ(Call("action_if", {R(2)}).val, 2.0);
    EXPECT_EQ(Call("action_cd_present").val, 1.0);
    EXPECT_EQ(Call("action_cd_playing").val, 0.0);
}

namespace {

// The pending batch's 24-byte vertices: (x, y, colour).
struct BatchVertex {
    // The fields are in the order that is handy for tests, not in the order of the bytes in the
    // batch, so a vertex must be copied field by field.
    float x, y;
    uint32_t colour;
};
// Decodes what is waiting in the global batch. It must be called before a flush or another draw
// changes the batch, and it returns an empty list when nothing is pending or the vertices are not
// 24 bytes long.
std::vector<BatchVertex> PendingVertices()
{
    std::vector<BatchVertex> out;
    const GR_D3D_BatchRecord& b = g_D3DBatch;
    for (int32_t i = 0; b.kind != -1 && b.stride == 24 && i < b.count; ++i) {
        const uint8_t* at = b.memory.data() + size_t(i) * 24;
        BatchVertex v;
        // In a batch vertex the colour is at byte 8, x at 12 and y at 16. Copying the bytes avoids
        // reading floats through a pointer to raw memory that may not be aligned for them.
        std::memcpy(&v.colour, at + 8, 4);
        std::memcpy(&v.x, at + 12, 4);
        std::memcpy(&v.y, at + 16, 4);
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST_F(ActionBuiltins, DrawingActionsDrawRelativeToTheCallerAndKeepTheDrawAlpha)
{
    // 0.5 * 255 is 127.5, cut down to 127 or 0x7F. That byte must stay on top of the colour when
    // the action sets a new one.
    ZVTESL_draw_set_alpha(0.5f);
    Call("action_color", {R(0x00FF00)});
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0x7F00FF00u);

    // The caller stands at (5, 7).
    Action_Relative = true;
    Call("action_draw_rectangle", {R(1), R(2), R(3), R(4), R(0)});
    // Switched off again so that the shapes below can use absolute coordinates.
    Action_Relative = false;
    std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    ASSERT_EQ(v.size(), 6u);
    // (1, 2) plus (5, 7) gives the corner (6, 9). The far corner (3, 4) becomes (8, 11), and the
    // filled shape reaches one further, to (9, 12), so that the last pixel is covered.
    EXPECT_EQ(v[0].x, 6.0f);
    EXPECT_EQ(v[0].y, 9.0f);
    EXPECT_EQ(v[2].x, 9.0f);
    EXPECT_EQ(v[2].y, 12.0f);
    EXPECT_EQ(v[0].colour, 0x7F00FF00u);
    // Any fifth argument above 0 outlines.
    Call("action_draw_rectangle", {R(1), R(2), R(3), R(4), R(2)});
    EXPECT_EQ(g_D3DBatch.kind, kPrimPointList);

    struct Case {
        const char* name;
        // The expected colour of the first four fan vertices, going round the box from the top
        // left. Left to right gives 1, 2, 2, 1; top to bottom gives 1, 1, 2, 2.
        uint32_t corners[4];
    };
    for (const Case& c : {Case{"action_draw_gradient_hor", {1, 2, 2, 1}}, Case{"action_draw_gradient_vert", {1, 1, 2, 2}}}) {
        SCOPED_TRACE(c.name);
        Call(c.name, {R(0), R(0), R(9), R(9), R(1), R(2)});
        v = PendingVertices();
        ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleFan);
        ASSERT_EQ(v.size(), 5u);
        // The gradient colours carry no alpha of their own, so the 0x7F on top again comes from
        // the draw alpha set at the start.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[size_t(i)].colour, 0x7F000000u | c.corners[i]) << i;
    }
    Call("action_draw_ellipse_gradient", {R(0), R(0), R(9), R(9), R(1), R(2)});
    EXPECT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    // The ellipse is built from one triangle per step of the circle precision, with three vertices
    // each.
    EXPECT_EQ(g_D3DBatch.count, 3 * g_GraphicsDraw.circlePrecision);
    Call("action_draw_ellipse", {R(0), R(0), R(9), R(9), R(1)});
    EXPECT_EQ(g_D3DBatch.kind, kPrimLineStrip);
    Call("action_draw_line", {R(0), R(0), R(9), R(9)});
    EXPECT_EQ(g_D3DBatch.kind, kPrimLineList);
    Call("action_draw_arrow", {R(0), R(0), R(9), R(9), R(4)});
    EXPECT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    // Only the last shape is pending: the three vertices are the arrow's head.
    EXPECT_EQ(g_D3DBatch.count, 3);
    // Leaves no vertices in the global batch for the next test to find.
    GR_D3D_FlushBatch();
}

TEST_F(ActionBuiltins, DrawHealthShowsTheCurrentHealthInTheChosenColours)
{
    d3d11::RecordingDevice device;
    // The device lives in this test only: forget it on every way out.
    struct Forget {
        // This object is declared after the device, so it is destroyed first, and the resets run
        // while the device still exists.
        ~Forget()
        {
            GR_D3D_ResetAll();
            g_D3DHost.Reset();
        }
    } forget;
    GR_D3D_SetDevice(&device, &device);
    GR_D3D_RecreateResources();
    Graphics_FlushRenderStates();
    // Setting up may already have drawn something; the counts below must start from zero.
    device.draws.clear();
    struct Case {
        const char* what;
        double health;
        int32_t back, bar;
        // The number adds up from two parts: 2 draws for a background choice other than 0, and 2
        // for the bar when health is above 0. With both that makes 4, with neither 0.
        size_t draws;
    };
    // Back choice 0: no background; the border is always drawn.
    const Case cases[] = {{"no background", 50, 0, 0, 2}, {"background", 50, 2, 0, 4}, {"empty", 0, 2, 0, 2},
                          {"empty without background", 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run_ScoreState.health = c.health;
        Call("action_draw_health", {R(0), R(0), R(99), R(9), R(c.back), R(c.bar)});
        // Shapes wait in the batch, and the device records them only once it is flushed, so the
        // count is read after this.
        GR_D3D_FlushBatch();
        EXPECT_EQ(device.draws.size(), c.draws);
        device.draws.clear();
    }
    // Half health in choice 0 is the middle colour, yellow, over the left
    // half of the box.
    Run_ScoreState.health = 50;
    Call("action_draw_health", {R(0), R(0), R(99), R(9), R(0), R(0)});
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 2u);
    const auto& draw = device.draws[0];
    const std::vector<uint8_t>& bytes = device.bufferBytes[static_cast<uint32_t>(draw.binding.vertexBuffer)];
    // Finds the first vertex of the draw inside the recorded buffer: the bound offset plus the
    // start vertex times the stride.
    const size_t at = draw.binding.offset + size_t(draw.startVertex) * draw.binding.stride;
    // Makes sure that three whole vertices of 24 bytes can be read before the copies below.
    ASSERT_LE(at + 3 * 24, bytes.size());
    uint32_t colour;
    float right;
    std::memcpy(&colour, bytes.data() + at + 8, 4);
    // The x of the third vertex: two vertices of 24 bytes further on, at byte 12 within it.
    std::memcpy(&right, bytes.data() + at + 2 * 24 + 12, 4);
    // The bytes from the top are alpha, blue, green and red, so full green and red with no blue is
    // yellow.
    EXPECT_EQ(colour, 0xFF00FFFFu);
    EXPECT_FLOAT_EQ(right, 50.5f);  // 49.5 + 1, not whole
}

} // namespace action_builtins_test
