// Variable reads and writes of the bytecode through the real interpreter:
// built-in variables in every scope, argument variables, and the errors.

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/blocking_message.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "tests/support/object_table.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/variables.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/test_room.h"
#include "tests/support/value_helpers.h"
#include "tools/gamedata/assembler.h"

namespace variable_access_test {

namespace {

// Bytecode text is assembled against the live table of built-in variables and executed on two
// placed instances, and the effect is checked in instance fields, in the returned value and in the
// console text. SetUp fills the table before anything is assembled, because the assembler takes
// its variable ids from it. RunAsm executes code directly with no arguments, while CallScript in
// the derived fixture wraps a body in a script and reaches it through a call instruction, so that
// arguments exist. Reports are matched from a mark in the console text, which Forget moves forward
// between checks.
class VariableAccess : public BytecodeTest {
protected:
    // The order matters: object indices follow registration, so obj_parent is 0, obj_child is 1
    // with parent 0, and obj_empty is 2. The room must be entered before the instances are made,
    // since MakeInstance inserts into CurrentRoom. No instance of obj_empty is made, which the
    // test of a failing object lookup relies on.
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Variable_InitBuiltIns();
        Object_InitTable();
        AddTestObject("obj_parent");
        AddTestObject("obj_child", 0);
        AddTestObject("obj_empty");
        EnterTestRoom();
        a = MakeInstance(10, 20, 100001, 0);
        b = MakeInstance(30, 40, 100002, 1);
    }

    // Registers the instance under its id as well as in the room's active list, because bytecode
    // can name it by id, such as 100002.x, or reach it through its object or the all scope.
    static CInstance* MakeInstance(float x, float y, int32_t id, int32_t object)
    {
        auto* instance = new CInstance(x, y, id, object, true);
        Instance_AddId(id, instance);
        CurrentRoom->m_active.InsertSorted(instance);
        return instance;
    }

    // Assembles with built-in names resolved to their ids.
    static std::vector<uint32_t> Asm(const std::string& text)
    {
        gamedata::AssembleOptions options;
        // A variable's id is its position in the table, so the table has to be filled first. With
        // it filled, x assembles to 0 and layer to 85.
        for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) options.variable_ids[g_BuiltinVariables[i].name] = i;
        gamedata::Assembly assembly = gamedata::Assemble(text, options);
        EXPECT_TRUE(assembly.ok()) << assembly.ErrorText();
        return assembly.words;
    }

    // Runs the text for self a and other b; returns the value left on top.
    RValue RunAsm(const std::string& text, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        auto code = MakeCode(Asm(text));
        // Starts out unset, so code that ends with exit.i instead of ret.v still gives the caller
        // a defined value.
        RValue result = RValue_Unset();
        VM::Exec(code.get(), self != nullptr ? self : a, other != nullptr ? other : b, &result, nullptr, 0, nullptr,
                 nullptr);
        return result;
    }

    // Reports since the last Forget, which also clears the error state so
    // that the next error is reported.
    bool Seen(const std::string& text) const { return console.Text().find(text, mark) != std::string::npos; }
    // Moving the mark keeps an older report from satisfying a later Seen. The game state is put
    // back as well, because a fatal error changes it to GAME_STATE_END.
    void Forget()
    {
        mark = console.Text().size();
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }

    CInstance* a = nullptr;
    CInstance* b = nullptr;
    // Offset into the console text where Seen begins its search; 0 covers everything captured so
    // far.
    size_t mark = 0;
};

TEST_F(VariableAccess, RegistrationOrderFixesTheIds)
{
    EXPECT_EQ(Variable_BuiltinFind("x"), 0);
    EXPECT_EQ(Variable_BuiltinFind("layer"), 85);
    EXPECT_EQ(g_FirstGlobalBuiltin, 86);
    EXPECT_EQ(Variable_BuiltinFind("argument_relative"), g_FirstGlobalBuiltin);
    EXPECT_EQ(Variable_BuiltinFind("argument"), g_FirstGlobalBuiltin + 1);
    // argument is id 87, which leaves 88 to 103 for argument0 to argument15: 86 + 17 = 103.
    EXPECT_EQ(Variable_BuiltinFind("argument15"), g_FirstGlobalBuiltin + 17);
    EXPECT_EQ(Variable_BuiltinFind("argument_count"), g_FirstGlobalBuiltin + 18);
    EXPECT_EQ(Variable_BuiltinFind("debug_mode"), g_FirstGlobalBuiltin + 19);
    // Counted from the end of the table, so this check holds however many variables are registered
    // in between.
    EXPECT_EQ(Variable_BuiltinFind("os_type"), g_BuiltinVariableCount - 6);
    EXPECT_EQ(Variable_BuiltinFind("browser_height"), g_BuiltinVariableCount - 1);
    // The second spellings have their own ids and the first's functions.
    const int32_t colour = Variable_BuiltinFind("background_colour");
    EXPECT_GT(colour, Variable_BuiltinFind("background_color"));
    EXPECT_EQ(g_BuiltinVariables[colour].getter, g_BuiltinVariables[Variable_BuiltinFind("background_color")].getter);
    EXPECT_TRUE(Variable_IsGlobalBuiltinName("room"));
    EXPECT_TRUE(Variable_IsGlobalBuiltinName("delta_time"));
    EXPECT_FALSE(Variable_IsGlobalBuiltinName("game_guid"));
    EXPECT_FALSE(Variable_IsGlobalBuiltinName("x"));
}

// Placeholder getter for table entries that are registered but never read.
bool NoGet(ZVObjectBase*, int32_t, RValue*) { return false; }

// Fills the table to its limit with entries that share one name, which works because registration
// accepts duplicates. One more must leave the count unchanged, stay out of name lookup and raise a
// blocking message.
TEST_F(VariableAccess, TheFiveHundredFirstRegistrationIsRefused)
{
    Shell_ClearBlockingMessages();
    while (g_BuiltinVariableCount < kBuiltinVariableMax) Variable_AddBuiltIn("filler", NoGet, nullptr);
    Variable_AddBuiltIn("one_too_many", NoGet, nullptr);
    EXPECT_EQ(g_BuiltinVariableCount, kBuiltinVariableMax);
    EXPECT_EQ(Variable_BuiltinFind("one_too_many"), -1);
    const auto messages = Shell_BlockingMessages();
    // Has to be an ASSERT, since back() on an empty list is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "INTERNAL ERROR: Adding too many variables");
    Shell_ClearBlockingMessages();
}

// After freeing, the count, the flag pointer and the first entry are all cleared, so a lookup of
// x, which had id 0, gives -1 rather than a stale match.
TEST_F(VariableAccess, FreeingEmptiesTheTableAndTheDeclarationFlags)
{
    Variable_InitGlobalDeclared();
    EXPECT_EQ(g_GlobalDeclaredCount, 10000);
    Variable_FreeBuiltIns();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(g_GlobalDeclared, nullptr);
    EXPECT_EQ(g_BuiltinVariables[0].name, nullptr);
    EXPECT_EQ(Variable_BuiltinFind("x"), -1);
}

// Each case writes x (or an alarm element) through one scope and reads it
// back through the same scope.
struct ScopeCase {
    const char* label;
    const char* write;     // stores the value 7 pushed before it
    const char* read;      // pushes the variable
    bool onOther;          // the instance written is other (b), else self (a)
};

TEST_F(VariableAccess, EveryInstanceScopeReadsAndWrites)
{
    // In the stacked form the scope is pushed above the value: 7 goes first, then -2 for other, so
    // the write lands on b. Object index 1 also means b, the one instance of obj_child. Scopes -6
    // and -8 fall through to self here because x is neither a declared global nor a local.
    const ScopeCase cases[] = {
        {"self", "pop.v.i self.x", "push.v self.x", false},
        {"other", "pop.v.i other.x", "push.v other.x", true},
        {"object index of the child", "pop.v.i 1.x", "push.v 1.x", true},
        {"instance id", "pop.v.i 100002.x", "push.v 100002.x", true},
        {"scope on the stack", "push.i.e -2\npop.v.i stack.x", "push.i.e -2\npush.v stack.x", true},
        {"self or global (not declared)", "pop.v.i -6.x", "push.v -6.x", false},
        {"local or self", "pop.v.i -8.x", "push.v -8.x", false},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this reset, the 7 left by an earlier case could make a failed write look
        // successful.
        a->m_X = b->m_X = 0;
        const RValue result = RunAsm(std::string("push.i.e 7\n") + c.write + "\n" + c.read + "\nret.v");
        EXPECT_EQ(ValueText(result), "7");
        EXPECT_EQ((c.onOther ? b : a)->m_X, 7.0f);
        EXPECT_FALSE(Seen("ERROR")) << console.Text();
    }
}

TEST_F(VariableAccess, AllReadsTheFirstActiveInstanceAndAnObjectReachesItsDescendants)
{
    // b keeps the y of 40 it was made with, so reading 5 through all shows that the value came
    // from a.
    a->m_Y = 5;
    EXPECT_EQ(ValueText(RunAsm("push.v all.y\nret.v")), "5");
    // Writing through the parent object writes the child's instance too.
    RunAsm("push.i.e 9\npop.v.i 0.y\nexit.i");
    EXPECT_EQ(a->m_Y, 9.0f);
    EXPECT_EQ(b->m_Y, 9.0f);
}

TEST_F(VariableAccess, ArrayIndexSelectsTheAlarmInEveryForm)
{
    // self, through the general path with the index on the stack.
    RunAsm("push.i.e 4\npush.i.e 3\npop.v.i self.alarm[]\nexit.i");
    // The index lies on top of the value: 4 is pushed first and 3 second, so alarm 3 receives 4.
    EXPECT_EQ(a->m_Alarms[3], 4);
    // an instance id with the index, read back.
    const RValue r = RunAsm("push.i.e 6\npush.i.e 11\npop.v.i 100002.alarm[]\npush.i.e 11\npush.v 100002.alarm[]\nret.v");
    EXPECT_EQ(b->m_Alarms[11], 6);
    EXPECT_EQ(ValueText(r), "6");
    // an index outside the 12 alarms names alarm 0.
    RunAsm("push.i.e 2\npush.i.e 12\npop.v.i self.alarm[]\nexit.i");
    // Valid alarm indices run from 0 to 11, so 12 is the first one outside and the value 2 ends up
    // in alarm 0.
    EXPECT_EQ(a->m_Alarms[0], 2);
}

TEST_F(VariableAccess, ReadOnlyBuiltinWriteIsReported)
{
    RunAsm("push.i.e 1\npop.v.i self.object_index\nexit.i");
    EXPECT_TRUE(Seen("Pop :: Execution Error - Variable set failed object_index - read only variable?"))
        << console.Text();
}

TEST_F(VariableAccess, WritesThroughAllNooneAndTheUnsetScopeAreRefused)
{
    for (int scope : {-3, -4, -14}) {
        SCOPED_TRACE(scope);
        // Needed in every round, because a further error is reported only once the error state has
        // been cleared.
        Forget();
        RunAsm("push.i.e 1\npop.v.i " + std::to_string(scope) + ".x\nexit.i");
        EXPECT_TRUE(Seen("Pop :: Execution Error - Variable references invalid object (" + std::to_string(scope) +
                             ").x"))
            << console.Text();
    }
}

TEST_F(VariableAccess, ReadingThroughAnObjectWithoutInstancesIsReported)
{
    RunAsm("push.v 2.x\nret.v");
    EXPECT_TRUE(Seen("Unable to find any instance for object index '2' name 'obj_empty'")) << console.Text();
}

TEST_F(VariableAccess, PushBuiltinOutOfRangeIsReported)
{
    // The number 499 is written directly instead of a name, giving an id past the registered
    // entries. The expected text takes its maximum from the live count, so registering more
    // variables does not break the match.
    RunAsm("push.b.v self.499\nret.v");
    EXPECT_TRUE(Seen("DoPushBuiltin :: variable index is out of range 499 max is " +
                         std::to_string(g_BuiltinVariableCount)))
        << console.Text();
}

// --- arguments ----------------------------------------------------------------

class ArgumentVariables : public VariableAccess {
protected:
    // Calls a script whose body is `body` with the given argument pushes.
    RValue CallScript(const std::string& body, const std::string& pushes, int argc)
    {
        // Installs a table with this single script, which the call reaches as 100000. The script
        // keeps a plain pointer to its code, hence the release(). The outer ret.v passes the
        // callee's result on to the test.
        CScript* script = new CScript();
        script->m_pCode = MakeCode(Asm(body), "tesl_Script_callee").release();
        const char* const names[1] = {"callee"};
        Script_SetTable(&script, names, 1);
        return RunAsm(pushes + "call.i 100000, " + std::to_string(argc) + "\nret.v");
    }
};

TEST_F(ArgumentVariables, CountAndNumberedArgumentsObeyTheCount)
{
    // Arguments are pushed last to first: 22 goes first and becomes argument1, 11 goes second and
    // becomes argument0. conv.i.v turns each integer into the value form that a call takes.
    const char* pushes = "push.i.e 22\nconv.i.v\npush.i.e 11\nconv.i.v\n";
    EXPECT_EQ(ValueText(CallScript("push.v self.argument_count\nret.v", pushes, 2)), "2");
    EXPECT_EQ(ValueText(CallScript("push.v self.argument1\nret.v", pushes, 2)), "22");
    // With two arguments the valid numbers are 0 and 1, so argument2 is the first one past the
    // count; reading it gives undefined without an error.
    EXPECT_EQ(ValueText(CallScript("push.v self.argument2\nret.v", pushes, 2)), "undefined");
    EXPECT_EQ(ValueText(CallScript("push.i.e 1\npush.v self.argument[]\nret.v", pushes, 2)), "22");
    // The argument scope reads argument n of the running call.
    EXPECT_EQ(ValueText(CallScript("push.v -13.1\nret.v", pushes, 2)), "22");
    EXPECT_FALSE(Seen("ERROR")) << console.Text();
}

TEST_F(ArgumentVariables, WritesStayInsideThePassedArguments)
{
    const char* pushes = "push.i.e 22\nconv.i.v\npush.i.e 11\nconv.i.v\n";
    // A passed argument takes the write.
    EXPECT_EQ(ValueText(CallScript("push.i.e 5\npop.v.i self.argument0\npush.v self.argument0\nret.v", pushes, 2)),
              "5");
    EXPECT_FALSE(Seen("ERROR"));
    Forget();
    // One beyond the count is refused rather than landing on the caller's
    // values.
    CallScript("push.i.e 5\npop.v.i self.argument3\nexit.i", pushes, 2);
    EXPECT_TRUE(Seen("Variable set failed argument3 - read only variable?")) << console.Text();
    Forget();
    // Here 5 is the value and 9, on top, is the index, so the write aims at argument 9 of a call
    // that has two.
    CallScript("push.i.e 5\npush.i.e 9\npop.v.i self.argument[]\nexit.i", pushes, 2);
    EXPECT_TRUE(Seen("Variable set failed argument - read only variable?")) << console.Text();
}

// 16 is the lowest number refused. 255 is the highest that still means the running call, since the
// scope packs a call depth above the low eight bits: 257 is depth 1, slot 1.
TEST_F(ArgumentVariables, ArgumentScopeRefusesNumbersFromSixteenOn)
{
    CallScript("push.i.e 5\npop.v.i -13.16\nexit.i", "push.i.e 1\nconv.i.v\n", 1);
    EXPECT_TRUE(Seen("Variable set failed")) << console.Text();
    Forget();
    CallScript("push.v -13.255\nret.v", "push.i.e 1\nconv.i.v\n", 1);
    EXPECT_TRUE(Seen("not set before reading it.")) << console.Text();
}

// The indexed form is stricter than the numbered one: index 5 with one argument passed ends the
// game, whereas a numbered argument past the count reads as undefined.
TEST_F(ArgumentVariables, IndexedArgumentBeyondTheCountIsFatal)
{
    CallScript("push.i.e 5\npush.v self.argument[]\nret.v", "push.i.e 1\nconv.i.v\n", 1);
    EXPECT_TRUE(Seen("illegal access of argument, argument is not provided to script")) << console.Text();
    // The fixture's game was started by a game change: it ends, the process
    // goes on.
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
}

// RunAsm passes a count of 0 and a null argument array, so reads must give defaults and the write
// must be refused before the array is touched.
TEST_F(ArgumentVariables, EventCodeHasNoArguments)
{
    EXPECT_EQ(ValueText(RunAsm("push.v self.argument_count\nret.v")), "0");
    EXPECT_EQ(ValueText(RunAsm("push.v self.argument15\nret.v")), "undefined");
    RunAsm("push.i.e 1\npop.v.i self.argument0\nexit.i");
    EXPECT_TRUE(Seen("Variable set failed argument0")) << console.Text();
}

} // namespace

} // namespace variable_access_test
