// The runtime-control builtins, called by scripts through the real
// interpreter: the registration table, performing events, external
// functions, alarms, variables by name, game speed and debug output.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/timing.h"
#include "runner/objects/builtin_variables.h"
#include "runner/builtins/general/misc_builtins.h"
#include "runner/objects/variable_names.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/object_table.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_room.h"
#include "tests/support/value_helpers.h"
#include "tools/gamedata/assembler.h"

namespace misc_builtins_test {

namespace {

// Type and subtype of each event whose handler called note(), in the order they ran. SetUp empties
// it, and tests clear it between scripts when they count afresh.
std::vector<std::pair<int32_t, int32_t>> g_performed;
// Scripts name these texts by index through txt(), so a test has to fill the list before it runs a
// script that uses them.
std::vector<std::string> g_texts;

// Records the event it runs in.
void F_Note(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The pair comes from the interpreter's current-event globals, so it is meaningful only while
    // a handler is running.
    g_performed.emplace_back(Event_CurrentType, Event_CurrentSubtype);
}

// txt(n): the test's text n, since scripts here have no string constants.
void F_Text(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const auto n = static_cast<size_t>(args[0].val);
    // An index past the end gives an empty string instead of reading outside the list.
    ZVCreateString(&result, n < g_texts.size() ? g_texts[n].c_str() : "");
}

// One expected row of the registration table. The name is a borrowed pointer, so the string behind
// it must outlive the row.
struct Entry {
    const char* name;
    int32_t argumentCount;
    bool flag;
};

// Builds a small world for each test: two global slots, two instance variables, a parent and a
// child object, and one instance of the child in an active room. Handlers are put on the parent,
// so an event performed by the instance reaches them only through inheritance.
class MiscBuiltins : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        GameChangedFlag = false;
        g_GameHeader.version15 = true;
        Variable_InitBuiltIns();
        Variable_InitNameTables(2, 2);
        // The loader gives the global object a slot array sized for the
        // names the game file declares.
        g_pGlobal = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
        // The game's instance variables: instances get a slot for each.
        Variable_RegisterName("hp", -1, 0);
        Variable_RegisterName("mana", -1, 1);
        Object_InitTable();
        // The objects get indices in the order they are added: obj_parent is 0 and obj_child, with
        // parent 0, is 1. Handler() and the scripts use these numbers directly.
        AddTestObject("obj_parent");
        AddTestObject("obj_child", 0);
        Function_Misc_Init();
        // The helpers are registered after the family, and before any script is assembled, because
        // Names() can resolve only what is in the table by then.
        Code_Function_Add("note", F_Note, 0, false);
        Code_Function_Add("txt", F_Text, 1, false);
        CRoom* room = EnterTestRoom();
        // Id 100001 and object index 1 are the two numbers by which scripts find this instance. It
        // is created after hp and mana are registered, so that it has slots for them.
        self = new CInstance(0, 0, 100001, 1, true);
        // Lookup by id and lookup through the room's active list are separate, so the instance is
        // entered in both.
        Instance_AddId(self->m_ID, self);
        room->m_active.InsertSorted(self);
        g_performed.clear();
        g_texts.clear();
    }

    // Maps each registered name to its table index, which is what a call instruction carries. It
    // is rebuilt for each assembly, so it follows the registry as it stands at that moment.
    static gamedata::AssembleOptions Names()
    {
        gamedata::AssembleOptions options;
        for (int32_t i = 0; i < Builtin_Count; ++i) options.function_ids[Builtin_Table[i].Name()] = i;
        return options;
    }

    // Runs the script text with self as self and other; returns what it left.
    RValue Script(const std::string& text)
    {
        gamedata::Assembly a = gamedata::Assemble(text, Names());
        EXPECT_TRUE(a.ok()) << a.ErrorText();
        // The code object lives only until this call returns, which is enough because it is
        // executed right here; handler code has to be kept longer.
        auto code = MakeCode(a.words);
        // A script that ends in exit.i returns nothing, so the result starts as unset rather than
        // as an undefined value.
        RValue result = RValue_Unset();
        VM::Exec(code.get(), self, self, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }

    // A handler of obj_parent for (type, subtype) whose code calls note().
    void Handler(int32_t type, int32_t subtype)
    {
        gamedata::Assembly a = gamedata::Assemble("call.i note, 0\npopz.v\nexit.i", Names());
        ASSERT_TRUE(a.ok()) << a.ErrorText();
        // The event below keeps only a raw pointer, so the fixture owns the code for the rest of
        // the test. Growing the vector moves the owning pointers but not the code objects, so
        // earlier handlers stay valid.
        codes.push_back(MakeCode(a.words, "tesl_Object_obj_parent_event"));
        CEvent* event = Object_Lookup(0)->MakeEvent(type, subtype);
        event->m_pName = "tesl_Object_obj_parent_event";
        event->m_pCode = codes.back().get();
    }

    CInstance* self = nullptr;
    std::vector<std::unique_ptr<CCode>> codes;
};

// Pushes an integer as a value argument.
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
// std::to_string writes six decimals, so 2.5 becomes 2.500000; values that need finer digits would
// be rounded here.
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Text(int n) { return Int(n) + "call.i txt, 1\n"; }

// Compares the whole table row by row, then registers again with external functions switched off
// to see that only their block disappears.
TEST_F(MiscBuiltins, RegistersTheFamilyInItsOrder)
{
    std::vector<Entry> expected = {{"event_inherited", 0, false}, {"event_perform", 2, false},
                                   {"event_user", 1, false},      {"event_perform_object", 3, false},
                                   {"external_define", -1, true}, {"external_call", -1, true},
                                   {"external_free", 1, true}};
    // Indexed by the digit in external_defineN: the count is N + 3 up to 4, as in 7 for
    // external_define4, and falls back to 3 for 5 to 8.
    const int defineCounts[] = {3, 4, 5, 6, 7, 3, 3, 3, 3};
    for (int n = 0; n <= 8; ++n) {
        // The rows in expected keep pointers into these strings, so the array is static and of
        // fixed size: nine digits times two names. Strings local to the loop body would leave the
        // pointers dangling.
        static std::string names[18];
        names[2 * n] = "external_define" + std::to_string(n);
        names[2 * n + 1] = "external_call" + std::to_string(n);
        expected.push_back({names[2 * n].c_str(), defineCounts[n], true});
        // external_callN takes the function id before its N arguments, hence n + 1.
        expected.push_back({names[2 * n + 1].c_str(), n + 1, true});
    }
    const std::vector<Entry> rest = {
        {"window_handle", 0, false}, {"window_device", 0, false}, {"show_debug_message", 1, false},
        {"show_debug_overlay", 1, false}, {"debug_event", 1, false}, {"debug_get_callstack", 0, false},
        {"set_program_priority", 1, false}, {"set_application_title", 1, false}, {"alarm_set", 2, false},
        {"alarm_get", 1, false}, {"variable_global_exists", 1, false}, {"variable_global_get", 1, false},
        {"variable_global_set", 2, false}, {"variable_instance_exists", 2, false},
        {"variable_instance_get", 2, false}, {"variable_instance_set", 3, false},
        {"variable_instance_get_names", 1, false}, {"clipboard_has_text", 0, false},
        {"clipboard_set_text", 1, false}, {"clipboard_get_text", 0, false},
        {"date_current_datetime", 0, false}, {"date_current_date", 0, false}, {"date_current_time", 0, false},
        {"date_create_datetime", 6, false}, {"date_create_date", 3, false}, {"date_create_time", 3, false},
        {"date_valid_datetime", 6, false}, {"date_valid_date", 3, false}, {"date_valid_time", 3, false},
        {"date_inc_year", 2, false}, {"date_inc_month", 2, false}, {"date_inc_week", 2, false},
        {"date_inc_day", 2, false}, {"date_inc_hour", 2, false}, {"date_inc_minute", 2, false},
        {"date_inc_second", 2, false}, {"date_get_year", 1, false}, {"date_get_month", 1, false},
        {"date_get_week", 1, false}, {"date_get_day", 1, false}, {"date_get_hour", 1, false},
        {"date_get_minute", 1, false}, {"date_get_second", 1, false}, {"date_get_weekday", 1, false},
        {"date_get_day_of_year", 1, false}, {"date_get_hour_of_year", 1, false},
        {"date_get_minute_of_year", 1, false}, {"date_get_second_of_year", 1, false},
        {"date_year_span", 2, false}, {"date_month_span", 2, false}, {"date_week_span", 2, false},
        {"date_day_span", 2, false}, {"date_hour_span", 2, false}, {"date_minute_span", 2, false},
        {"date_second_span", 2, false}, {"date_compare_datetime", 2, false}, {"date_compare_date", 2, false},
        {"date_compare_time", 2, false}, {"date_date_of", 1, false}, {"date_time_of", 1, false},
        {"date_datetime_string", 1, false}, {"date_date_string", 1, false}, {"date_time_string", 1, false},
        {"date_days_in_month", 1, false}, {"date_days_in_year", 1, false}, {"date_leap_year", 1, false},
        {"date_is_today", 1, false}, {"date_set_timezone", 1, false}, {"date_get_timezone", 0, false},
        {"game_set_speed", 2, true}, {"game_get_speed", 1, true}};
    expected.insert(expected.end(), rest.begin(), rest.end());

    // SetUp has already registered the family plus note and txt, so the table is emptied to let
    // the family start at index 0 and the total match.
    Code_Function_FreeAll();
    Function_Misc_Init();
    // A fatal check, because the loop below indexes the table by the expected size.
    ASSERT_EQ(Builtin_Count, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(Builtin_Table[i].Name(), expected[i].name);
        EXPECT_EQ(Builtin_Table[i].argumentCount, expected[i].argumentCount);
        EXPECT_EQ(Builtin_Table[i].flag, expected[i].flag);
    }

    // Without external functions the block of 21 names is left out.
    Code_Function_FreeAll();
    // The 21 are external_define, external_call and external_free plus the 18 numbered names. The
    // four event names stay in front, so window_handle moves up to index 4.
    g_GameHeader.externalFunctionsOff = true;
    Function_Misc_Init();
    EXPECT_EQ(Builtin_Count, static_cast<int32_t>(expected.size()) - 21);
    EXPECT_STREQ(Builtin_Table[4].Name(), "window_handle");
}

TEST_F(MiscBuiltins, EventUserPerformsTheOtherEventTenHigher)
{
    // Subtype 13 is the user event number 3 plus 10. The script passes only the 3, so the recorded
    // pair shows both the added offset and the chosen event type.
    Handler(EVENT_OTHER, 13);
    Script(Int(3) + "call.i event_user, 1\npopz.v\nexit.i");
    ASSERT_EQ(g_performed.size(), 1u);
    EXPECT_EQ(g_performed[0], std::make_pair(EVENT_OTHER, 13));
}

TEST_F(MiscBuiltins, PendingRoomChangeLetsOnlyKeptEventsReachPersistentInstances)
{
    Handler(1, 0);  // destroy
    Handler(3, 0);  // step
    // Arguments are pushed last to first, so this reads event_perform(1, 0): the subtype goes on
    // the stack before the type. All scripts in these tests follow that order.
    const std::string destroy = Int(0) + Int(1) + "call.i event_perform, 2\npopz.v\n";
    const std::string step = Int(0) + Int(3) + "call.i event_perform, 2\npopz.v\n";
    // Puts the game in the state in which events are filtered; it stays so until the running state
    // is restored for the last part.
    GameStateCode = 2;
    Script(destroy + step + "exit.i");
    EXPECT_TRUE(g_performed.empty()) << "neither the instance nor the room is persistent";
    self->m_bPersistent = true;
    Script(destroy + step + "exit.i");
    // Both events are performed again but one record is expected, so persistence lets destroy
    // through without opening the way for step.
    ASSERT_EQ(g_performed.size(), 1u);
    EXPECT_EQ(g_performed[0].first, 1) << "destroy runs, step does not";
    g_performed.clear();
    self->m_bPersistent = false;
    // The instance is no longer persistent here, so this shows that a persistent room is enough by
    // itself.
    Run_RoomPersistent = true;
    Script(destroy + "exit.i");
    EXPECT_EQ(g_performed.size(), 1u);
    // The object form runs the named object's handler on the caller.
    g_performed.clear();
    // Step is one of the events held back above, so the running state must return before it can
    // show anything about event_perform_object.
    GameStateCode = GAME_STATE_RUNNING;
    Script(Int(0) + Int(3) + Int(0) + "call.i event_perform_object, 3\npopz.v\nexit.i");
    EXPECT_EQ(g_performed.size(), 1u);
}

TEST_F(MiscBuiltins, ExternalDefineChecksItsArgumentsAndCallRefusesNegativeIds)
{
    StorageSandbox sandbox;
    // The library is copied into the sandbox's bundle under the plain name that the scripts pass
    // to external_define.
    std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Bundle() + "/mylib.so");
    g_texts = {"mylib.so", "sum16"};
    // external_define(dll, name, call type, result type, 2, type) has one
    // type too few for its count.
    RValue r = Script(Int(0) + Int(2) + Int(0) + Int(0) + Text(1) + Text(0) +
                      "call.i external_define, 6\nret.v");
    // A count of 2 needs 5 + 2 = 7 arguments and the script passes 6. The message is checked too,
    // since -1 is also the answer to other failed definitions.
    EXPECT_EQ(ValueText(r), "-1");
    EXPECT_TRUE(Reported("Wrong number of arguments to external_define()"));

    // 16 number types with a count of 16: 21 arguments.
    std::string define;
    // Sixteen argument types, all 0 for number. With the five leading arguments that makes the 21
    // in the call below.
    for (int i = 0; i < 16; ++i) define += Int(0);
    define += Int(16) + Int(0) + Int(0) + Text(1) + Text(0) + "call.i external_define, 21\n";
    r = Script(define + "ret.v");
    // The id is used in the next script, so the test stops here if none came back.
    ASSERT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_GE(r.val, 0);

    std::string call;
    // Pushing 16 down to 1 makes 1 the first argument of the native function. The id goes on the
    // stack last, as argument zero, which brings the call to 17 arguments.
    for (int i = 16; i >= 1; --i) call += Int(i);
    r = Script(call + Int(static_cast<int>(r.val)) + "call.i external_call, 17\nret.v");
    // 1 + 2 + ... + 16 = 136, so a lost or repeated argument would change the sum.
    EXPECT_EQ(ValueText(r), "136");
    r = Script(Int(5) + Int(-1) + "call.i external_call, 2\nret.v");
    EXPECT_EQ(ValueText(r), "-1");

    // A string type among more than four arguments.
    r = Script(Int(0) + Int(0) + Int(0) + Int(0) + Int(1) + Int(5) + Int(0) + Int(0) + Text(1) + Text(0) +
               "call.i external_define, 10\nret.v");
    // The type pushed last before the count of 5 is the first argument's, so the function is
    // declared with one string followed by four numbers. The argument total, 5 + 5 = 10, is right,
    // which leaves the string type as the reason for refusal.
    EXPECT_EQ(ValueText(r), "-1");
    EXPECT_TRUE(Reported("DLL functions with more than 4 arguments cannot have string arguments"));
}

TEST_F(MiscBuiltins, AlarmsOutsideTwelveAreLeftAlone)
{
    // Reads as alarm_set(12, 5), alarm_set(3, 7) and alarm_get(12). Valid indices are 0 to 11, so
    // 12 is the first one outside.
    RValue r = Script(Int(5) + Int(12) + "call.i alarm_set, 2\npopz.v\n" + Int(7) + Int(3) +
                      "call.i alarm_set, 2\npopz.v\n" + Int(12) + "call.i alarm_get, 1\nret.v");
    EXPECT_EQ(ValueText(r), "-1");
    EXPECT_EQ(self->m_Alarms[3], 7);
    // The other eleven alarms must still hold -1, which shows that the write to index 12 did not
    // land in a neighbour.
    for (int i = 0; i < 12; ++i)
        if (i != 3) {
            EXPECT_EQ(self->m_Alarms[i], -1);
        }
    r = Script(Int(3) + "call.i alarm_get, 1\nret.v");
    EXPECT_EQ(ValueText(r), "7");
}

TEST_F(MiscBuiltins, VariablesByName)
{
    // The scripts below refer to these by position: 0 coins, 1 x, 2 mana, 3 hp.
    g_texts = {"coins", "x", "mana", "hp"};
    RValue r = Script(Text(0) + "call.i variable_global_exists, 1\nret.v");
    EXPECT_EQ(ValueText(r), "0");
    // Setting an unknown global creates it: coins does not exist before this script and does after
    // it.
    r = Script(Int(9) + Text(0) + "call.i variable_global_set, 2\npopz.v\n" + Text(0) +
               "call.i variable_global_exists, 1\nret.v");
    EXPECT_EQ(ValueText(r), "1");
    r = Script(Text(0) + "call.i variable_global_get, 1\nret.v");
    EXPECT_EQ(ValueText(r), "9");
    // An instance built-in is no global.
    r = Script(Text(1) + "call.i variable_global_exists, 1\nret.v");
    EXPECT_EQ(ValueText(r), "0");
    r = Script(Text(1) + "call.i variable_global_get, 1\nret.v");
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);

    // Instances are found by id only: -1 is no instance id.
    r = Script(Text(1) + Int(-1) + "call.i variable_instance_get, 2\nret.v");
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
    r = Script(Int(4) + Text(3) + Int(100001) + "call.i variable_instance_set, 3\npopz.v\n" + Text(3) +
               Int(100001) + "call.i variable_instance_get, 2\nret.v");
    EXPECT_EQ(ValueText(r), "4");
    // Writing the built-in x by name has to reach the instance's own field, not a separate
    // variable of the same name. The existence check then passes -1 and finds the caller, although
    // variable_instance_get refuses the same -1 above.
    r = Script(Int(25) + Text(1) + Int(100001) + "call.i variable_instance_set, 3\npopz.v\n" + Text(1) +
               Int(-1) + "call.i variable_instance_exists, 2\nret.v");
    EXPECT_EQ(ValueText(r), "1");
    EXPECT_FLOAT_EQ(self->m_X, 25.0f);
    r = Script(Text(3) + Int(1) + "call.i variable_instance_exists, 2\nret.v");
    EXPECT_EQ(ValueText(r), "1") << "object 1 names the instance too";
    // Only the flag changes and the instance stays in the room's list, so it is the lookup that
    // has to skip it. The flag is reset below for the remaining check.
    self->m_bDeactivated = true;
    r = Script(Text(3) + Int(1) + "call.i variable_instance_exists, 2\nret.v");
    EXPECT_EQ(ValueText(r), "0") << "deactivated instances are skipped";
    self->m_bDeactivated = false;
    r = Script(Int(100001) + "call.i variable_instance_get_names, 1\nret.v");
    ASSERT_EQ(RValue_Kind(&r), VALUE_ARRAY);
    ASSERT_EQ(r.pArray->m_rowCount, 1);
    // hp was set by name above. mana has a slot but no value, and x is a built-in, so neither is
    // listed.
    ASSERT_EQ(r.pArray->m_rows[0].m_length, 1) << "only the variable that was set";
    EXPECT_EQ(ValueText(r.pArray->m_rows[0].m_values[0]), "hp");
    // The script's result is handed to the caller, so the array it holds is released here.
    RValue_Release(&r);
}

// The global object's slot array holds the names the game declared; names
// set by name later must be kept too.
TEST_F(MiscBuiltins, GlobalsSetByNameBeyondTheDeclaredSlotsAreKept)
{
    // Five names against the two slots allocated in SetUp, so at least three need room that was
    // not there at the start.
    g_texts = {"g0", "g1", "g2", "g3", "g4"};
    std::string set;
    for (int i = 0; i < 5; ++i) set += Int(10 + i) + Text(i) + "call.i variable_global_set, 2\npopz.v\n";
    // All five are set before any is read, so a value lost while the storage grows for a later
    // name would show up below.
    Script(set + "exit.i");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(g_texts[static_cast<size_t>(i)]);
        RValue r = Script(Text(i) + "call.i variable_global_get, 1\nret.v");
        EXPECT_EQ(ValueText(r), std::to_string(10 + i));
        RValue_Release(&r);
        r = Script(Text(i) + "call.i variable_global_exists, 1\nret.v");
        EXPECT_EQ(ValueText(r), "1");
    }
}

TEST_F(MiscBuiltins, GameSpeedInFramesOrMicroseconds)
{
    // Reads as game_set_speed(60, 0) followed by game_get_speed(1), where 0 means frames per
    // second and 1 means microseconds per frame: 1000000 / 60 is about 16666.67.
    RValue r = Script(Int(0) + Real(60) + "call.i game_set_speed, 2\npopz.v\n" + Int(1) +
                      "call.i game_get_speed, 1\nret.v");
    ASSERT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_NEAR(r.val, 16666.666666, 1e-5);
    // The way back: 20000 microseconds per frame is 1000000 / 20000 = 50 frames per second.
    r = Script(Int(1) + Real(20000) + "call.i game_set_speed, 2\npopz.v\n" + Int(0) +
               "call.i game_get_speed, 1\nret.v");
    EXPECT_NEAR(r.val, 50.0, 1e-9);
    r = Script(Int(0) + Real(-5) + "call.i game_set_speed, 2\npopz.v\n" + Int(0) +
               "call.i game_get_speed, 1\nret.v");
    EXPECT_NEAR(r.val, 50.0, 1e-9) << "a negative speed keeps the old one";
    EXPECT_TRUE(Reported("game_set_speed() - game time can't run backwards"));
    // Zero microseconds per frame has no finite frame rate, and the expected answer is 0 instead
    // of the result of a division by zero.
    r = Script(Int(1) + Real(0) + "call.i game_set_speed, 2\npopz.v\n" + Int(0) +
               "call.i game_get_speed, 1\nret.v");
    EXPECT_EQ(ValueText(r), "0");
}

TEST_F(MiscBuiltins, LongDebugMessagesGoOutInPieces)
{
    std::string text;
    // 1023 is not a multiple of 26, so each piece starts at a different letter, the second one at
    // j. A repeated or shifted piece would therefore not compare equal.
    for (int i = 0; i < 2500; ++i) text += static_cast<char>('a' + i % 26);
    g_texts = {text, "short"};
    std::vector<std::string> pieces;
    // The lambda captures nothing so that it can be passed as a plain function pointer; the vector
    // travels through the context argument. Each line is copied into a string as it arrives.
    Console_SetSink([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                    &pieces);
    Script(Text(0) + "call.i show_debug_message, 1\npopz.v\n" + Text(1) + "call.i show_debug_message, 1\npopz.v\n" +
           Real(2.5) + "call.i show_debug_message, 1\npopz.v\nexit.i");
    // The sink points at a local vector, so it is removed before the fatal check below can leave
    // the function.
    Console_SetSink(nullptr, nullptr);
    // Three pieces for the long text and one for each of the two short messages.
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], text.substr(0, 1023));
    EXPECT_EQ(pieces[1], text.substr(1023, 1023));
    // 2500 - 2 * 1023 = 454 characters remain, and the newline makes 455. Only this last piece
    // carries a newline, so the pieces join up as one line on the console.
    EXPECT_EQ(pieces[2], text.substr(2046) + "\n");
    EXPECT_EQ(pieces[2].size(), 455u);
    EXPECT_EQ(pieces[3], "short\n");
    // A number is turned into text with two decimals before it is written.
    EXPECT_EQ(pieces[4], "2.50\n");
}

} // namespace

} // namespace misc_builtins_test
