// Script calls inside one frame and entries into code from outside, in games
// made by the game-data builder and run through the loader and the real
// interpreter: values of every kind going in and coming back, the callers'
// state after deep calls moved the stack, and frames that follow each other,
// nest and grow.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/builtins/game/action_builtins.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/builtin_variables.h"
#include "runner/builtins/general/misc_builtins.h"
#include "runner/interpreter/scripts.h"
#include "runner/probes/debugger_link.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace script_call_levels_test {

namespace {

const std::string kShow = "call.i show_debug_message, 1\npopz.v\n";

// action_execute_script(0, n, 0, 0, 0, 0): runs script 0 with the argument
// n on a frame of its own.
std::string ExecuteScriptZero(int n)
{
    std::string text;
    for (int i = 0; i < 4; ++i) text += "push.i.e 0\nconv.i.v\n";
    text += "push.i " + std::to_string(n) + "\nconv.i.v\npush.i.e 0\nconv.i.v\n";
    return text + "call.i action_execute_script, 6\npopz.v\n";
}

class ScriptCallLevels : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Variable_InitBuiltIns();
        Function_Misc_Init();
        InitActionFunctions();
    }
    void TearDown() override { ExpectNoTextLeft(); }

    // With the game unloaded and every record reset (a reported error keeps
    // its text until then), no text of the test's code is left: each case
    // checks that its texts are counted right.
    static void ExpectNoTextLeft()
    {
        Runner_ResetAll();
        EXPECT_EQ(RefString_LiveTexts(), 0) << "a text was kept, or freed too often";
    }

    // Loads the game of the description and binds its scripts; the code
    // entries are numbered in the order the description gives them.
    void Load(const std::string& description)
    {
        Script_FreeAll();
        Code_FreeTable();
        Runner_FreeGameFile();
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        ASSERT_TRUE(LoadGameBytes(bytes));
        Script_Prepare();
    }
    // Loads the game and runs its code entry n once in the normal loop and
    // once in the debugger-aware one (every call through its handler);
    // returns what each printed.
    std::array<std::string, 2> RunInBothLoops(const std::string& description, int32_t n)
    {
        std::array<std::string, 2> printed;
        for (int run = 0; run < 2; ++run) {
            Load(description);
            g_pDebugLink = run == 1 ? &g_pDebugLink : nullptr;
            printed[run] = RunEntry(n);
            g_pDebugLink = nullptr;
            Runner_ResetAll();
            SetUp();
        }
        return printed;
    }
    // Runs code entry n as event code does; returns what it printed.
    std::string RunEntry(int32_t n)
    {
        const size_t from = console.Text().size();
        const int32_t slot = Code_AddCode(n);
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
        RValue_Release(&result);
        return console.Text().substr(from);
    }
};

// Pushes one value of each kind; the array is built in a local first.
const char* const kValues[] = {
    "push.d 2.5\nconv.d.v\n",
    "push.i 7\nconv.i.v\n",
    "push.l 123456789012\nconv.l.v\n",
    "push.b true\nconv.b.v\n",
    "push.s \"text\"\nconv.s.v\n",
    "push.s \"\"\nconv.s.v\n",
    "push.s \"held\"\nconv.s.v\npush.i.e 2\npop.v.v local.a[]\npush.v local.a\n",
    "push.i.e 7\nconv.i.v\npush.i.e 1\npop.v.v local.a[]\npush.v local.a\n",
};

TEST_F(ScriptCallLevels, EveryKindOfValueGoesInAndComesBackAsThroughAnEntry)
{
    // s_id gives back its first argument; s_pass hands its second on to
    // s_id and gives back what that gave; s_keep calls s_id with its own
    // argument and gives back the argument, which stayed its own.
    const std::string scripts =
        "script s_id s_id_code\ncode s_id_code\npush.v -13.0\nret.v\nend\n"
        "script s_pass s_pass_code\ncode s_pass_code\npush.v -13.1\ncall.i s_id, 1\nret.v\nend\n"
        "script s_keep s_keep_code\ncode s_keep_code\npush.v -13.0\ncall.i s_id, 1\npopz.v\npush.v -13.0\n"
        "ret.v\nend\n";
    for (const char* value : kValues) {
        SCOPED_TRACE(value);
        const std::string v = value;
        const std::string two = "push.d 1\nconv.d.v\n" + v + "push.d 3\nconv.d.v\ncall.i s_pass, 3\n";
        Load(scripts + "code c\n" + v + kShow +                                  // as it is
             v + "call.i s_id, 1\n" + kShow +                                    // through one level
             two + kShow +                                                       // through two
             v + "call.i s_keep, 1\n" + kShow +                                  // kept by the callee
             v + "dup.v 0\ncall.i s_id, 1\npopz.v\n" + kShow + "exit.i\nend\n");  // kept by the caller
        const std::string printed = RunEntry(3);
        const std::string direct = printed.substr(0, printed.find('\n') + 1);
        ASSERT_FALSE(direct.empty()) << printed;
        EXPECT_EQ(printed, direct + direct + direct + direct + direct);
        EXPECT_FALSE(Reported("ERROR")) << console.Text();
    }
}

TEST_F(ScriptCallLevels, EveryWayOutOfALevelLeavesTheCallersStackAsItWas)
{
    // A value, an exit and running off the end; the caller's value below
    // the call's arguments must come out unchanged after each.
    Load("script s_v s_v_code\ncode s_v_code\npush.v -13.1\nret.v\nend\n"
         "script s_x s_x_code\ncode s_x_code\nexit.i\nend\n"
         "script s_e s_e_code\ncode s_e_code\npush.d 1\npopz.d\nend\n"
         "code c\npush.s \"below\"\nconv.s.v\n"
         "push.s \"second\"\nconv.s.v\npush.s \"first\"\nconv.s.v\ncall.i s_v, 2\n" + kShow +
         "push.s \"arg\"\nconv.s.v\ncall.i s_x, 1\n" + kShow +
         "push.s \"arg\"\nconv.s.v\ncall.i s_e, 1\n" + kShow +
         "call.i s_v, 0\n" + kShow + kShow + "exit.i\nend\n");
    const std::string printed = RunEntry(3);
    EXPECT_EQ(printed.substr(0, printed.find("undefined")), "second\n0\n0\n") << printed;
    EXPECT_NE(printed.find("\nbelow\n"), std::string::npos) << printed;
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(ScriptCallLevels, CallersReadTheirArgumentsAfterDeepCallsMovedTheStack)
{
    // sum(n, s): 0 at n = 0, else sum(n - 1, s) + n, its own n read after
    // the call returned; text(n, s): gives back its own s, read the same
    // way. Depths up to thousands make the stack grow several times on
    // the way down, moving every level's record and arguments.
    const std::string scripts = R"(script sum sum_code
code sum_code
    push.v -13.0
    push.i.e 0
    set.i.v le
    bf deeper
    push.i.e 0
    conv.i.v
    ret.v
deeper:
    push.v -13.1
    push.v -13.0
    push.i.e 1
    sub.i.v
    call.i sum, 2
    push.v -13.0
    add.v.v
    ret.v
end
script text text_code
code text_code
    push.v -13.0
    push.i.e 0
    set.i.v le
    bf deeper
    push.v -13.1
    ret.v
deeper:
    push.v -13.1
    push.v -13.0
    push.i.e 1
    sub.i.v
    call.i text, 2
    popz.v
    push.v -13.1
    ret.v
end
)";
    for (const int depth : {1, 100, 6000}) {
        SCOPED_TRACE(depth);
        const std::string n = "push.i " + std::to_string(depth) + "\nconv.i.v\n";
        Load(scripts + "code c\npush.s \"kept\"\nconv.s.v\n" + n + "call.i sum, 2\n" + kShow +
             "push.s \"kept\"\nconv.s.v\n" + n + "call.i text, 2\n" + kShow + "exit.i\nend\n");
        EXPECT_EQ(RunEntry(2), std::to_string(static_cast<int64_t>(depth) * (depth + 1) / 2) + "\nkept\n");
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// Code that runs off its end (no exit or return as its last word, which only
// hand-made or damaged code does) with texts left on its operand stack gives
// them back: a called script's level, which gives its caller 0, and the
// outermost level, whose top value is its result. Each case is played by
// both loops.
TEST_F(ScriptCallLevels, CodeThatRunsOffItsEndGivesBackTheTextsItsStackHolds)
{
    struct Case {
        const char* what;
        const char* body;  // s's code, or the outermost code before its show
        bool called;       // s is called from the outermost code
    };
    const Case cases[] = {
        {"a text value", "push.s \"left\"\nconv.s.v\n", true},
        {"a string slot", "push.s \"left\"\n", true},
        {"a text under a number and a string slot",
         "push.s \"deep\"\nconv.s.v\npush.i.e 1\npush.s \"top\"\npush.d 2\n", true},
        {"the result over a text", "push.s \"below\"\nconv.s.v\npush.s \"result\"\nconv.s.v\n", false},
        {"a number over a text (no result)", "push.s \"below\"\nconv.s.v\npush.i.e 3\n", false},
    };
    for (const Case& c : cases) {
        for (const bool debugger : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (debugger ? ", debugger-aware loop" : ", normal loop"));
            const std::string shown = "push.s \"ran\"\nconv.s.v\n" + kShow;
            if (c.called)
                Load(std::string("script s s_code\ncode s_code\n") + c.body + "end\ncode c\ncall.i s, 0\n" + kShow +
                     "exit.i\nend\n");
            else
                Load(std::string("code c\n") + shown + c.body + "end\n");
            g_pDebugLink = debugger ? &g_pDebugLink : nullptr;
            const std::string printed = RunEntry(c.called ? 1 : 0);
            g_pDebugLink = nullptr;
            EXPECT_EQ(printed, c.called ? "0\n" : "ran\n");
            EXPECT_FALSE(Reported("ERROR")) << console.Text();
            Runner_ResetAll();
            EXPECT_EQ(RefString_LiveTexts(), 0) << "a text left on the stack was kept";
            SetUp();
        }
    }
}

// A level stopped by an error gives back the texts its stack holds beneath
// the failing instruction's operands, also where a loop grows the stack
// above them (the paths into the loop then meet with stacks of different
// depths), in both loops. A stack that overflows holds what the instruction
// that overflowed left, texts above the grown part too; the budget cuts a
// level before the instruction at its counter runs, so that instruction's
// operands are given back too.
TEST_F(ScriptCallLevels, ALevelStoppedShortGivesBackTheTextsItsStackHolds)
{
    struct Case {
        const char* what;
        const char* body;
        const char* error;  // what stops it, or null for the budget
        int64_t budget;     // instructions the budget lets run; 0: no budget
    };
    const char* const kDivide = "Divide by zero";
    const char* const kOverflow = "stack overflow";
    const Case cases[] = {
        {"an error in a loop that grows the stack over a text",
         "push.s \"kept\"\ntop: push.i.e 1\npush.i.e 0\ndiv.i.i\nb top\n", kDivide, 0},
        {"an error in a loop that grows the stack over a text value",
         "push.s \"kept\"\nconv.s.v\npush.i.e 0\ntop: push.i.e 1\nadd.i.i\ndup.i 0\npush.i.e 0\ndiv.i.i\n"
         "b top\n",
         kDivide, 0},
        {"an overflow of a loop that grows the stack over a text",
         "push.s \"kept\"\nconv.s.v\ntop: push.i.e 1\nb top\n", kOverflow, 0},
        // The loop grows 4 bytes a turn and the text's push reaches 8 bytes
        // deeper: the stack overflows there, the text on top.
        {"an overflow with a text on top", "top: push.i.e 1\npush.s \"top\"\npopz.s\nb top\n", kOverflow, 0},
        {"the budget spent before the drop of a text", "push.s \"kept\"\npush.s \"taken\"\npopz.s\n", nullptr, 2},
        {"the budget spent before a join of texts", "push.s \"kept\"\npush.s \"a\"\npush.s \"b\"\nadd.s.s\n", nullptr,
         3},
    };
    for (const Case& c : cases) {
        for (const bool debugger : {false, true}) {
            // The budget counts the normal loop's instructions (and only the
            // fuzz and sanitizer builds have one).
            if (c.budget > 0 && debugger) continue;
#ifdef RUNNER_INSTRUCTION_BUDGET
            g_InstructionBudget.left = c.budget > 0 ? c.budget : INT64_MAX;
#else
            if (c.budget > 0) continue;
#endif
            SCOPED_TRACE(std::string(c.what) + (debugger ? ", debugger-aware loop" : ", normal loop"));
            Load(std::string("code c\n") + c.body + "push.s \"ran\"\nconv.s.v\n" + kShow + "exit.i\nend\n");
            g_pDebugLink = debugger ? &g_pDebugLink : nullptr;
            const std::string printed = RunEntry(0);
            g_pDebugLink = nullptr;
#ifdef RUNNER_INSTRUCTION_BUDGET
            g_InstructionBudget.Reset();
#endif
            EXPECT_EQ(printed.find("ran"), std::string::npos) << printed;
            if (c.error != nullptr) {
                EXPECT_TRUE(Reported(c.error)) << console.Text();
            }
            Runner_ResetAll();
            EXPECT_EQ(RefString_LiveTexts(), 0) << "a text the stopped level held was kept";
            SetUp();
        }
    }
}

TEST_F(ScriptCallLevels, FramesThatFollowNestAndGrowEachWorkOnAStackOfTheirOwn)
{
    // Script 0 counts down through thousands of its own levels (its frame's
    // stack grows) and is run on a frame of its own by the action, from
    // code whose frame holds values across it.
    Load(R"(script deep deep_code
code deep_code
    push.v -13.0
    push.i.e 0
    set.i.v le
    bf deeper
    push.i.e 0
    conv.i.v
    ret.v
deeper:
    push.v -13.0
    push.i.e 1
    sub.i.v
    call.i deep, 1
    push.i.e 1
    add.i.v
    ret.v
end
code c
    push.s "outer"
    conv.s.v
    push.d 2
)" + ExecuteScriptZero(3000) + "popz.d\n" + kShow + "push.i 2500\nconv.i.v\ncall.i deep, 1\n" + kShow +
         "exit.i\nend\n");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(RunEntry(1), "outer\n2500\n");
    }
    // A reset gives the kept stack back; the next frame takes another.
    g_VMRunState.Reset();
    EXPECT_EQ(RunEntry(1), "outer\n2500\n");
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// An event's frame writes only what its bottom record is read for: the same
// game prints the same lines on a stack chunk full of leftovers, and with the
// profiler on (its entries run out of line): calls that return a value, run
// off their end or exit, and a frame of its own.
TEST_F(ScriptCallLevels, AnEntryRunsTheSameOnAChunkFullOfLeftoversAndUnderTheProfiler)
{
    Load(R"(script s_v s_v_code
code s_v_code
    push.v -13.0
    push.i.e 1
    add.i.v
    ret.v
end
script s_e s_e_code
code s_e_code
    push.d 1
    popz.d
end
script s_x s_x_code
code s_x_code
    exit.i
end
code c
    push.s "kept"
    conv.s.v
    push.i 4
    conv.i.v
    call.i s_v, 1
)" + kShow + "call.i s_e, 0\n" + kShow + "call.i s_x, 0\n" + kShow + ExecuteScriptZero(6) + kShow +
         "exit.i\nend\n");
    const std::string plain = RunEntry(3);
    ASSERT_EQ(plain, "5\n0\n0\nkept\n");
    struct Case {
        const char* name;
        bool leftovers;
        bool profiler;
    };
    for (const Case& c : {Case{"leftovers", true, false}, Case{"profiler", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            if (c.leftovers) {
                ASSERT_NE(g_VMRunState.spareChunk, nullptr);
                memset(g_VMRunState.spareChunk, 0xA5, kVMStackChunkSize);
            }
            g_ProfilerOn = c.profiler;
            const std::string printed = RunEntry(3);
            g_ProfilerOn = false;
            EXPECT_EQ(printed, plain);
        }
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(ScriptCallLevels, FaultsAtACallAreReportedAsBefore)
{
    Load("script s s_code\ncode s_code\npush.v -13.0\nret.v\nend\n"
         "code missing\npush.s \"held\"\nconv.s.v\ncall.i 100005, 1\npopz.v\nexit.i\nend\n");
    RunEntry(1);
    EXPECT_TRUE(Reported("call to non-existent script\n\nat missing")) << console.Text();
}

// An entry that passed its check is remembered with its buffer, so that later
// runs skip the check; damage found at another entry of the same code stops
// the remembered one too, as it stops every entry of damaged code.
TEST_F(ScriptCallLevels, ARememberedEntryStopsOnceItsCodeIsFoundDamaged)
{
    using namespace bc;
    auto code = MakeCode(Concat({{PushI(7)}, ReturnInt(), {Op(OP_ADD, VT_INT, VT_INT), Op(OP_EXIT)}}));
    auto run = [&](uint32_t offset) {
        code->i_offset = offset;
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        return result;
    };
    for (int round = 0; round < 2; ++round) {
        const RValue result = run(0);
        EXPECT_EQ(result.kind, VALUE_REAL);
        EXPECT_EQ(result.val, 7.0);
    }
    // The add at offset 12 finds nothing on the stack.
    EXPECT_EQ(run(12).kind, VALUE_UNSET);
    EXPECT_TRUE(Reported("damaged bytecode in tesl_Script_test at offset 12"));
    EXPECT_EQ(run(0).kind, VALUE_UNSET);
}

// Two entries of one code, taken in turn: each run starts at its own entry
// (the buffer remembers the last one with its instruction index, which a
// frame takes whole), whether an event enters it or a builtin's run.
TEST_F(ScriptCallLevels, EntriesOfOneCodeTakenInTurnEachStartAtTheirOwn)
{
    using namespace bc;
    auto code = MakeCode(Concat({{PushI(7)}, ReturnInt(), {PushI(9)}, ReturnInt()}));
    auto run = [&](uint32_t offset, bool asEvent) {
        code->i_offset = offset;
        RValue result = RValue_Unset();
        if (asEvent)
            Code_Execute(nullptr, nullptr, code.get(), &result);
        else
            VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        return result;
    };
    for (const bool asEvent : {false, true}) {
        SCOPED_TRACE(asEvent ? "event" : "run");
        for (int round = 0; round < 2; ++round) {
            for (const auto& [offset, value] : {std::pair<uint32_t, double>{0, 7.0}, {12, 9.0}, {12, 9.0}, {0, 7.0}}) {
                const RValue result = run(offset, asEvent);
                EXPECT_EQ(result.kind, VALUE_REAL) << offset;
                EXPECT_EQ(result.val, value) << offset;
            }
        }
    }
    EXPECT_FALSE(Reported("damaged bytecode")) << console.Text();
}

// The normal loop enters and leaves the common script levels itself; the
// debugger-aware loop runs every call and return through their handlers. The
// same game prints the same lines and reports the same errors in both: values
// of every kind in and out, a recursion whose levels keep locals of their
// own, a level that runs off its end or exits, a level whose last word is a
// call, and an error two levels down (its report names the levels).
TEST_F(ScriptCallLevels, TheNormalLoopsCallsAndReturnsMatchTheHandlers)
{
    const std::string scripts =
        "script s_id s_id_code\ncode s_id_code\npush.v -13.0\nret.v\nend\n"
        "script s_pass s_pass_code\ncode s_pass_code\npush.v -13.1\ncall.i s_id, 1\nret.v\nend\n"
        // s_sum(n): n + s_sum(n - 1), its argument kept in a local.
        "script s_sum s_sum_code\ncode s_sum_code\npush.v -13.0\npop.v.v local.n\n"
        "push.l.v local.n\npush.i.e 1\nset.i.v lt\nbf more\npush.i.e 0\nconv.i.v\nret.v\n"
        "more:\npush.l.v local.n\npush.i.e 1\nsub.i.v\ncall.i s_sum, 1\npush.l.v local.n\nadd.v.v\nret.v\nend\n"
        "script s_off s_off_code\ncode s_off_code\npush.d 1\npopz.d\nend\n"
        "script s_exit s_exit_code\ncode s_exit_code\nexit.i\nend\n"
        "script s_bad s_bad_code\ncode s_bad_code\npush.l.v local.never\nret.v\nend\n"
        "script s_outer s_outer_code\ncode s_outer_code\npush.v -13.0\ncall.i s_bad, 1\nret.v\nend\n"
        // s_last: a call is its last word, so the level resumes at its end.
        "script s_last s_last_code\ncode s_last_code\npush.v -13.0\ncall.i s_id, 1\nend\n";
    std::vector<std::string> bodies;
    for (const char* value : kValues) {
        const std::string v = value;
        bodies.push_back(v + "call.i s_id, 1\n" + kShow + "push.d 1\nconv.d.v\n" + v + "call.i s_pass, 2\n" + kShow);
    }
    bodies.push_back("push.i.e 20\nconv.i.v\ncall.i s_sum, 1\n" + kShow);
    bodies.push_back("push.s \"a\"\nconv.s.v\ncall.i s_off, 1\n" + kShow + "call.i s_exit, 0\n" + kShow);
    bodies.push_back("push.s \"arg\"\nconv.s.v\ncall.i s_outer, 1\n" + kShow);
    bodies.push_back("push.d 2.5\nconv.d.v\ncall.i s_last, 1\n" + kShow + "push.i.e 3\nconv.i.v\ncall.i s_last, 1\n" +
                     kShow);
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const std::array<std::string, 2> printed = RunInBothLoops(scripts + "code c\n" + body + "exit.i\nend\n", 8);
        EXPECT_EQ(printed[0], printed[1]);
        EXPECT_FALSE(printed[0].empty());
    }
}

// The normal loop enters and leaves levels without writing the frame's code
// fields; a word it leaves to its handler (argument tests and updates with
// an argument they cannot read as a number, an exit) must find the frame at
// the level it runs in, right after a call and right after a return. Both
// loops print the same lines.
TEST_F(ScriptCallLevels, HandlersRightAfterTheNormalLoopsCallsAndReturnsRunInTheirOwnLevel)
{
    const std::string scripts =
        // s_low(n): 1 when n < 2, else 2; its first words test the argument.
        "script s_low s_low_code\ncode s_low_code\npush.v -13.0\npush.i.e 2\nset.i.v lt\nbf big\n"
        "push.i.e 1\nconv.i.v\nret.v\nbig:\npush.i.e 2\nconv.i.v\nret.v\nend\n"
        // s_mid(n): s_low(n) * 10 + (n - 1), the update right after the return.
        "script s_mid s_mid_code\ncode s_mid_code\npush.v -13.0\ncall.i s_low, 1\npush.i.e 10\nmul.i.v\n"
        "push.v -13.0\npush.i.e 1\nsub.i.v\nadd.v.v\nret.v\nend\n"
        // s_end(n): s_low(n), then an exit (its handler ends the level at
        // its code's end).
        "script s_end s_end_code\ncode s_end_code\npush.v -13.0\ncall.i s_low, 1\npopz.v\nexit.i\nend\n";
    const char* const arguments[] = {
        "push.d 1.5\nconv.d.v\n", "push.d 7\nconv.d.v\n", "push.b true\nconv.b.v\n",
        "push.i 1\nconv.i.v\n",   "push.i 9\nconv.i.v\n",  "push.l 123456789012\nconv.l.v\n",
    };
    for (const char* argument : arguments) {
        const std::string a = argument;
        const std::string body =
            a + "call.i s_low, 1\n" + kShow + a + "call.i s_mid, 1\n" + kShow + a + "call.i s_end, 1\n" + kShow;
        SCOPED_TRACE(body);
        const std::array<std::string, 2> printed = RunInBothLoops(scripts + "code c\n" + body + "exit.i\nend\n", 3);
        EXPECT_EQ(printed[0], printed[1]);
        EXPECT_EQ(std::count(printed[0].begin(), printed[0].end(), '\n'), 3) << printed[0];
    }
}

// A call site keeps the callee it resolved until the script table changes
// under it: another game loaded, a script's code replaced, the callee's code
// found damaged. The next call sees each change, and the normal loop (which
// runs the call through its site) gives what the debugger-aware loop (every
// call through its handler) gives.
TEST_F(ScriptCallLevels, ACallSiteSeesEveryChangeOfItsCalleeBeforeItsNextCall)
{
    using namespace bc;
    const std::string game = "script s s_code\ncode s_code\npush.v -13.0\npush.i.e 1\nadd.i.v\nret.v\nend\n";
    const std::string other = "script s s_code\ncode s_code\npush.v -13.0\npush.i.e 2\nmul.i.v\nret.v\nend\n";
    // s(5), returned; the caller's code outlives every change.
    auto caller = MakeCode({PushI(5), Op(OP_CONV, VT_INT, VT_VARIABLE), Op(OP_CALL, VT_INT, 0, 1), 100000,
                            Op(OP_RET, VT_VARIABLE)});
    // Two runs at each step: the first resolves the site, the second runs
    // the call through it.
    auto runTwice = [&](std::vector<std::string>* seen) {
        for (int i = 0; i < 2; ++i) {
            RValue result = RValue_Unset();
            VM::Exec(caller.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
            seen->push_back(result.kind == VALUE_REAL ? std::to_string(static_cast<int>(result.val)) : "none");
            RValue_Release(&result);
        }
    };
    std::vector<std::string> seen[2];
    for (int run = 0; run < 2; ++run) {
        g_pDebugLink = run == 1 ? &g_pDebugLink : nullptr;
        Load(game);
        runTwice(&seen[run]);
        Load(other);
        runTwice(&seen[run]);
        // The script's code replaced in place: 7 whatever the argument.
        CScript* const script = Script_Data(0);
        delete script->m_pCode;
        script->m_pCode = MakeCode(Concat({{PushI(7)}, ReturnInt(), {Op(OP_ADD, VT_INT, VT_INT), Op(OP_EXIT)}}),
                                   "tesl_Script_replaced")
                              .release();
        runTwice(&seen[run]);
        // Damage found at another entry of the same code (the add at offset
        // 12 finds nothing on the stack) stops the entry the site holds.
        script->m_pCode->i_offset = 12;
        RValue result = RValue_Unset();
        VM::Exec(script->m_pCode, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        EXPECT_TRUE(Reported("damaged bytecode in tesl_Script_replaced at offset 12"));
        script->m_pCode->i_offset = 0;
        runTwice(&seen[run]);
        g_pDebugLink = nullptr;
        Runner_ResetAll();
        SetUp();
    }
    const std::vector<std::string> expected = {"6", "6", "10", "10", "7", "7", "none", "none"};
    EXPECT_EQ(seen[0], expected);
    EXPECT_EQ(seen[1], expected);
}

// Tracing turned on while code runs reaches the call sites that resolved
// their callee before: every call after it is traced, as the debugger-aware
// loop (every call through its handler) traces it.
TEST_F(ScriptCallLevels, TracingTurnedOnReachesCallSitesResolvedBefore)
{
    const std::string scripts = "script s s_code\ncode s_code\npush.v -13.0\nret.v\nend\n"
                                "script t t_code\ncode t_code\npush.v -13.0\ncall.i s, 1\nret.v\nend\n";
    // t's call of s resolves at the second call of t; tracing goes on before
    // the third.
    const std::string callT = "push.i.e 4\nconv.i.v\ncall.i t, 1\n" + kShow;
    const std::string body = callT + callT + "push.s \"VMTraceOn\"\nconv.s.v\ncall.i debug_event, 1\npopz.v\n" + callT;
    const std::array<std::string, 2> printed = RunInBothLoops(scripts + "code c\n" + body + "exit.i\nend\n", 2);
    EXPECT_EQ(printed[0], printed[1]);
    EXPECT_NE(printed[0].find("script call = t\nscript call = s\n4\n"), std::string::npos) << printed[0];
}

// An update of the argument passed straight to a call by id (fib(n - 1), run
// as one step with the call): both loops give the same lines for arguments
// the update reads as numbers and ones it leaves to its handler, and a word
// written over the pair after it ran (the call's callee, the update's
// constant) runs as written in both loops.
TEST_F(ScriptCallLevels, AnArgumentsUpdatePassedToACallRunsAsItsWords)
{
    // s_fib(n): n when n < 2, else s_fib(n - 1) + s_fib(n - 2); s_id(n): n.
    const std::string scripts =
        "script s_fib s_fib_code\ncode s_fib_code\npush.v -13.0\npush.i.e 2\nset.i.v lt\nbf recurse\n"
        "push.v -13.0\nret.v\nrecurse:\npush.v -13.0\npush.i.e 1\nsub.i.v\ncall.i s_fib, 1\n"
        "push.v -13.0\npush.i.e 2\nsub.i.v\ncall.i s_fib, 1\nadd.v.v\nret.v\nend\n"
        "script s_id s_id_code\ncode s_id_code\npush.v -13.0\nret.v\nend\n";
    const char* const arguments[] = {
        "push.i.e 10\nconv.i.v\n", "push.d 6.5\nconv.d.v\n",       "push.l 7\nconv.l.v\n",
        "push.b true\nconv.b.v\n", "push.s \"x\"\nconv.s.v\n",
    };
    for (const char* argument : arguments) {
        const std::string body = std::string(argument) + "call.i s_fib, 1\n" + kShow;
        SCOPED_TRACE(body);
        const std::array<std::string, 2> printed = RunInBothLoops(scripts + "code c\n" + body + "exit.i\nend\n", 2);
        EXPECT_EQ(printed[0], printed[1]);
        EXPECT_FALSE(printed[0].empty());
    }

    // The first call's words start at byte 32: push.v -13.0 (8 bytes),
    // push.i.e 1, sub.i.v, call.i (8 bytes, its callee in the second word).
    const gamedata::Assembly one = gamedata::Assemble("push.i.e 2\n");
    ASSERT_TRUE(one.ok()) << one.ErrorText();
    struct Write {
        const char* what;
        int32_t offset;
        uint32_t word;
        const char* shown;
    };
    const Write cases[] = {
        // n - 1 + s_fib(n - 2): 25 for 10.
        {"the call's callee", 52, 100001u, "25\n"},
        // s_fib(n - 2) + s_fib(n - 2): 0 for 10, which only ever reaches s_fib(0).
        {"the update's constant", 40, one.words[0], "0\n"},
    };
    for (const Write& w : cases) {
        SCOPED_TRACE(w.what);
        for (bool debugger : {false, true}) {
            Load(scripts + "code c\npush.i.e 10\nconv.i.v\ncall.i s_fib, 1\n" + kShow + "exit.i\nend\n");
            EXPECT_EQ(RunEntry(2), "55\n");
            const VMBuffer* const buffer = Script_Data(0)->m_pCode->i_pVM;
            // The update (instruction 6) runs as one step with its call.
            EXPECT_EQ(static_cast<const VMOp*>(buffer->m_pOps)[6].kind, VMK_ArgumentCall);
            auto* const word = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + w.offset);
            const uint32_t before = *word;
            VM_WriteCodeWord(word, w.word);
            g_pDebugLink = debugger ? &g_pDebugLink : nullptr;
            EXPECT_EQ(RunEntry(2), w.shown) << "debugger " << debugger;
            g_pDebugLink = nullptr;
            VM_WriteCodeWord(word, before);
            EXPECT_EQ(RunEntry(2), "55\n");
            Runner_ResetAll();
            SetUp();
        }
    }
}

// An argument returned at once (push.v -13.n; ret.v, run as one step): a
// word written over either word after it ran runs, in both loops, as a game
// made with that word from the start runs.
TEST_F(ScriptCallLevels, AnArgumentReturnedAtOnceRunsAsItsWords)
{
    const std::string caller =
        "code c\npush.i.e 4\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i s_second, 2\n" + kShow + "exit.i\nend\n";
    auto game = [&caller](const std::string& body) {
        return "script s_second s_second_code\ncode s_second_code\n" + body + "end\n" + caller;
    };
    const std::string prepared = "push.v -13.1\nret.v\n";
    struct Write {
        const char* what;
        int32_t offset;
        const char* body;  // the script with the word written
    };
    const Write cases[] = {
        {"the argument pushed", 4, "push.v -13.0\nret.v\n"},
        {"the return made a pop", 8, "push.v -13.1\npopz.v\n"},
    };
    for (const Write& w : cases) {
        SCOPED_TRACE(w.what);
        Load(game(w.body));
        const std::string expected = RunEntry(1);
        Runner_ResetAll();
        SetUp();
        const gamedata::Assembly written = gamedata::Assemble(w.body);
        ASSERT_TRUE(written.ok()) << written.ErrorText();
        for (bool debugger : {false, true}) {
            Load(game(prepared));
            EXPECT_EQ(RunEntry(1), "4\n");
            const VMBuffer* const buffer = Script_Data(0)->m_pCode->i_pVM;
            EXPECT_EQ(static_cast<const VMOp*>(buffer->m_pOps)[0].kind, VMK_ReturnArgument);
            auto* const word = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + w.offset);
            const uint32_t before = *word;
            VM_WriteCodeWord(word, written.words[static_cast<size_t>(w.offset / 4)]);
            g_pDebugLink = debugger ? &g_pDebugLink : nullptr;
            EXPECT_EQ(RunEntry(1), expected) << "debugger " << debugger;
            g_pDebugLink = nullptr;
            VM_WriteCodeWord(word, before);
            EXPECT_EQ(RunEntry(1), "4\n");
            Runner_ResetAll();
            SetUp();
        }
    }
}

} // namespace

} // namespace script_call_levels_test
