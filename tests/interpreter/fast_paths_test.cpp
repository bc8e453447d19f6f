// The typed fast paths and fused sequences that preparation puts in place of
// the general handlers: games made by the builder, loaded by the real loader,
// whose Create code updates and tests local and self variables in the shapes
// the fused sequences take, with operands they take (plain numbers) and ones
// they hand back to the general handlers (int64 values, texts, unset
// variables), and a jump into the middle of a sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/gamefile/code_entries.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/breakpoints.h"
#include "runner/interpreter/code.h"
#include "runner/probes/debugger_link.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/interpreter/create_code_game.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace fast_paths_test {

namespace {

// Assembly that shows the value of a local or self variable.
std::string Show(const std::string& variable)
{
    const bool local = variable.rfind("local.", 0) == 0;
    return (local ? "push.l.v " : "push.v ") + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}

// Runs code of one argument, in the normal loop or (debuggerAware) in the
// loop that watches for the debugger link; the caller releases the result.
RValue RunWithArgument(CCode* code, double argument, bool debuggerAware)
{
    g_pDebugLink = debuggerAware ? &g_pDebugLink : nullptr;
    RValue in = RValue_Real(argument);
    RValue result = RValue_Unset();
    VM::Exec(code, nullptr, nullptr, &result, nullptr, 1, &in, nullptr);
    g_pDebugLink = nullptr;
    return result;
}

class FastPaths : public BytecodeTest {
protected:

    // Plays a game whose one instance runs the assembly as its Create code;
    // returns the lines it showed.
    std::vector<std::string> Play(const std::string& text)
    {
        gamedata::GameDataBuilder b;
        create_code_game::Add(b, text + "exit.i\n");
        return create_code_game::Play(b, console);
    }
};

// i = 0; s = 0; do { s += 0.5; i += 1 } while (i REL 4): the update and test
// sequences over locals, for each relation of the test.
TEST_F(FastPaths, LoopOverLocalsCountsAsTheRelationSays)
{
    struct Case {
        const char* relation;
        const char* turns;  // i after the loop
        const char* sum;
    };
    const Case cases[] = {
        {"lt", "4\n", "2\n"}, {"le", "5\n", "2.50\n"}, {"eq", "1\n", "0.50\n"},
        {"ne", "4\n", "2\n"}, {"ge", "1\n", "0.50\n"}, {"gt", "1\n", "0.50\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relation);
        const std::string text = std::string("push.d 0\npop.v.d local.s\npush.i.e 0\npop.v.i local.i\n"
                                             "next:\n"
                                             "push.l.v local.s\npush.d 0.5\nadd.d.v\npop.v.v local.s\n"
                                             "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
                                             "push.l.v local.i\npush.i 4\nset.i.v ") +
                                 c.relation + "\nbt next\n" + Show("local.i") + Show("local.s");
        EXPECT_EQ(Play(text), (std::vector<std::string>{c.turns, c.sum}));
        Runner_ResetAll();
        SetUp();
    }
}

// The same shapes over variables of self, with bf, sub and mul.
TEST_F(FastPaths, SelfVariablesUpdateAndTest)
{
    const std::string text = "push.d 10\npop.v.d self.a\n"
                             "next:\n"
                             "push.v self.a\npush.i.e 1\nsub.i.v\npop.v.v self.a\n"
                             "push.v self.a\npush.d 2\nmul.d.v\npop.v.v self.b\n"
                             "push.v self.a\npush.i.e 7\nset.i.v le\nbf next\n" +
                             Show("self.a") + Show("self.b");
    EXPECT_EQ(Play(text), (std::vector<std::string>{"7\n", "14\n"}));
}

// Operands a fused sequence does not take go through the general handlers:
// an int64 stays an int64 (its quotient by 4 is whole), a text destination
// is released when a number replaces it, a text operand is refused as the
// general handler refuses it.
TEST_F(FastPaths, OtherOperandsTakeTheGeneralHandlers)
{
    EXPECT_EQ(Play("push.l 5\npop.v.l local.x\n"
                   "push.l.v local.x\npush.i.e 1\nadd.i.v\npop.v.v local.x\n"
                   "push.l.v local.x\npush.i.e 4\ndiv.i.v\npop.v.v local.x\n" +
                   Show("local.x")),
              (std::vector<std::string>{"1\n"}));
    Runner_ResetAll();
    SetUp();

    EXPECT_EQ(Play("push.d 2.5\npop.v.d local.s\npush.s \"text\"\nconv.s.v\npop.v.v local.t\n"
                   "push.l.v local.s\npush.i.e 1\nadd.i.v\npop.v.v local.t\n" +
                   Show("local.t")),
              (std::vector<std::string>{"3.50\n"}));
    Runner_ResetAll();
    SetUp();

    Play("push.s \"text\"\nconv.s.v\npop.v.v local.t\n"
         "push.l.v local.t\npush.i.e 1\nsub.i.v\npop.v.v local.t\n");
    EXPECT_TRUE(Reported("DoSub :: Execution Engine - Cannot operate on string type"));
}

// Reading an unset local in the first word of a sequence reports as the
// general handler does and stops there.
TEST_F(FastPaths, UnsetLocalIsReportedByTheFirstWord)
{
    const std::vector<std::string> shown =
        Play("push.l.v local.u\npush.i.e 1\nadd.i.v\npop.v.v local.u\n" + Show("local.u"));
    // The builder names the code's locals, as a game's code carries them.
    EXPECT_TRUE(Reported("local variable u(100000, -2147483648) not set before reading it."));
    // The error stopped the code before the show.
    for (const std::string& line : shown) EXPECT_NE(line, "1\n");
}

// A jump to the second word of a sequence runs the words from there one by
// one, with the value it brought on the stack.
TEST_F(FastPaths, JumpIntoTheMiddleOfASequence)
{
    EXPECT_EQ(Play("push.d 7\npop.v.d local.s\n"
                   "push.d 1\nconv.d.v\nb mid\n"
                   "push.l.v local.s\n"
                   "mid:\npush.i.e 2\nadd.i.v\npop.v.v local.s\n" +
                   Show("local.s")),
              (std::vector<std::string>{"3\n"}));
}

// The first three words of an update whose result stays on the stack: an
// argument computed from a local and from self, the result used by a longer
// expression, and operands the general handlers take (an int64, a text).
TEST_F(FastPaths, ResultThatStaysOnTheStack)
{
    EXPECT_EQ(Play("push.d 2.5\npop.v.d local.x\npush.d 4\npop.v.d self.y\n"
                   "push.l.v local.x\npush.i.e 1\nadd.i.v\ncall.i show_debug_message, 1\npopz.v\n"
                   "push.v self.y\npush.d 0.5\nmul.d.v\npush.l.v local.x\nadd.v.v\npop.v.v local.z\n"
                   "push.v self.y\npush.i 3\nsub.i.v\npop.v.v global.g\n" +
                   Show("local.z") + Show("local.x") + "push.v global.g\ncall.i show_debug_message, 1\npopz.v\n"),
              (std::vector<std::string>{"3.50\n", "4.50\n", "2.50\n", "1\n"}));
    Runner_ResetAll();
    SetUp();

    const std::vector<std::string> shown =
        Play("push.l 5\npop.v.l local.x\npush.s \"ab\"\nconv.s.v\npop.v.v local.t\n"
             "push.l.v local.x\npush.i.e 2\nmul.i.v\npush.i.e 4\nconv.i.v\ndiv.v.v\n"
             "call.i show_debug_message, 1\npopz.v\n"
             "push.l.v local.t\npush.i.e 1\nadd.i.v\ncall.i show_debug_message, 1\npopz.v\n");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "2.50\n");
    EXPECT_NE(shown[1].find("DoAdd :: Execution Error"), std::string::npos) << shown[1];
}

class FastPathArguments : public BytecodeTest {};

// The loop test over an argument of the running call: numbers take the fused
// sequence, other kinds and a missing argument compare as the general
// handlers compare them.
TEST_F(FastPathArguments, TestOverAnArgument)
{
    const gamedata::Assembly a = gamedata::Assemble("push.v -13.0\npush.i.e 2\nset.i.v lt\nbt small\n"
                                                    "push.i.e 10\nconv.i.v\nret.v\n"
                                                    "small:\npush.i.e 20\nconv.i.v\nret.v\n");
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    auto code = MakeCode(a.words);
    struct Case {
        const char* what;
        RValue argument;
        int32_t argc;
        int32_t result;
    };
    RValue text = RValue_Unset();
    ZVSetString(&text, "a");
    const Case cases[] = {
        {"number below", RValue_Real(1), 1, 20},  {"number above", RValue_Real(3), 1, 10},
        {"bool below", RValue_Bool(true), 1, 20}, {"int32 below", RValue_Int32(1), 1, 20},
        {"text", text, 1, 10},                    {"no argument", RValue_Real(1), 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RValue argument = c.argument;
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, c.argc, &argument, nullptr);
        EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(result.val, c.result);
        RValue_Release(&result);
    }
    RValue_Release(&text);
}

// Converting argument 0 to an int32 slot and to a bool: reals and bools take
// the typed path, every other kind the general conversion, with the same
// results.
TEST_F(FastPathArguments, ConversionOfAValueToIntAndBool)
{
    const gamedata::Assembly toInt = gamedata::Assemble("push.v -13.0\nconv.v.i\nconv.i.v\nret.v\n");
    const gamedata::Assembly toBool = gamedata::Assemble("push.v -13.0\nconv.v.b\nbt yes\n"
                                                         "push.i.e 0\nconv.i.v\nret.v\n"
                                                         "yes:\npush.i.e 1\nconv.i.v\nret.v\n");
    ASSERT_TRUE(toInt.ok()) << toInt.ErrorText();
    ASSERT_TRUE(toBool.ok()) << toBool.ErrorText();
    auto intCode = MakeCode(toInt.words);
    auto boolCode = MakeCode(toBool.words);
    RValue twelve = RValue_Unset();
    ZVSetString(&twelve, "12");
    RValue yes = RValue_Unset();
    ZVSetString(&yes, "true");
    struct Case {
        const char* what;
        RValue argument;
        double asInt;
        double asBool;
    };
    const Case cases[] = {
        {"real", RValue_Real(2.7), 2, 1},
        {"negative real", RValue_Real(-2.7), -2, 0},
        {"half", RValue_Real(0.5), 0, 0},
        {"just above half", RValue_Real(0.51), 0, 1},
        {"too large", RValue_Real(3e10), -2147483648.0, 1},
        {"not a number", RValue_Real(std::numeric_limits<double>::quiet_NaN()), -2147483648.0, 0},
        {"bool", RValue_Bool(true), 1, 1},
        {"int32", RValue_Int32(5), 5, 1},
        {"int64", RValue_Int64(-3), -3, 0},
        {"text", twelve, 12, 0},
        {"true text", yes, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CCode* code : {intCode.get(), boolCode.get()}) {
            RValue argument = c.argument;
            RValue result = RValue_Unset();
            VM::Exec(code, nullptr, nullptr, &result, nullptr, 1, &argument, nullptr);
            EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
            EXPECT_EQ(result.val, code == intCode.get() ? c.asInt : c.asBool);
            RValue_Release(&result);
        }
    }
    RValue_Release(&twelve);
    RValue_Release(&yes);
}

// A loop test over an argument or a local against a constant, for each
// relation and either branch: the normal loop runs it as one step of its
// relation, the debugger-aware loop word by word through the handlers. Both
// take the same way for values below, at, within the tolerance of and above
// the constant, infinities and NaNs.
TEST_F(FastPathArguments, ATestTakesTheHandlersWayForEveryRelation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {1.0, 2.0, 2.0 + 1e-11, 2.0 - 1e-11, 3.0, -inf, inf, nan, -0.0};
    const char* const relations[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    const int32_t savedLocals = g_VariableLocalsCount;
    g_VariableLocalsCount = 1;
    for (const bool local : {false, true}) {
        for (int r = 0; r < 6; ++r) {
            for (const char* branch : {"bt", "bf"}) {
                const std::string load = local ? "push.v -13.0\npop.v.v local.x\npush.l.v local.x\n" : "push.v -13.0\n";
                gamedata::AssembleOptions options;
                options.variable_ids = {{"x", 100000}};
                const gamedata::Assembly a = gamedata::Assemble(
                    load + "push.d 2\nset.d.v " + relations[r] + "\n" + branch +
                        " taken\npush.i.e 0\nconv.i.v\nret.v\ntaken:\npush.i.e 1\nconv.i.v\nret.v\n",
                    options);
                ASSERT_TRUE(a.ok()) << a.ErrorText();
                auto code = MakeCode(a.words);
                for (const double argument : values) {
                    SCOPED_TRACE(std::string(local ? "local " : "argument ") + relations[r] + " " + branch + " " +
                                 std::to_string(argument));
                    double taken[2];
                    for (int run = 0; run < 2; ++run) {
                        RValue result = RunWithArgument(code.get(), argument, run == 1);
                        taken[run] = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
                        RValue_Release(&result);
                    }
                    EXPECT_EQ(taken[0], taken[1]);
                }
                // The normal loop ran the test as one step of its relation.
                const auto* ops = static_cast<const VMOp*>(code->i_pVM->m_pOps);
                EXPECT_EQ(ops[local ? 2 : 0].kind, VMK_TestRelation + (local ? 0 : 2) * 6 + r);
            }
        }
    }
    g_VariableLocalsCount = savedLocals;
}

// An argument plus, minus or times a constant, its result left on the stack:
// the normal loop's fused update adds the negated constant for a subtraction,
// the debugger-aware loop runs each word through its handler. Both give the
// same bits for every pair of special values: signed zeros, infinities, NaNs
// of either sign and of different payloads (two NaNs give the left one's, on
// both paths: a NaN constant keeps its subtraction), the largest and the
// smallest numbers.
TEST_F(FastPathArguments, AnUpdateGivesTheGeneralHandlersBitsForEverySpecialValue)
{
    auto bitsOf = [](uint64_t bits) {
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1.5, -2.25, inf, -inf, nan, -nan,
                             bitsOf(0x7FF8000000001234u), bitsOf(0xFFF800000000ABCDu),
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min()};
    for (const char* op : {"sub.d.v", "add.d.v", "mul.d.v"}) {
        const gamedata::Assembly a = gamedata::Assemble(std::string("push.v -13.0\npush.d 1.5\n") + op + "\nret.v\n");
        ASSERT_TRUE(a.ok()) << a.ErrorText();
        for (const double constant : values) {
            std::vector<uint32_t> words = a.words;
            memcpy(&words[3], &constant, sizeof constant);  // the push.d operand
            auto code = MakeCode(words);
            for (const double argument : values) {
                uint64_t bits[2];
                uint8_t whole[2][sizeof(RValue)];
                for (int run = 0; run < 2; ++run) {
                    RValue result = RunWithArgument(code.get(), argument, run == 1);
                    ASSERT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
                    memcpy(&bits[run], &result.val, sizeof bits[run]);
                    memcpy(whole[run], &result, sizeof result);
                }
                EXPECT_EQ(bits[0], bits[1]) << op << " " << argument << " " << constant;
                // The flags and the kind word too: the fused update stores the
                // whole value in one move.
                EXPECT_EQ(memcmp(whole[0], whole[1], sizeof(RValue)), 0) << op << " " << argument << " " << constant;
                if (std::isnan(argument)) {
                    uint64_t left;
                    memcpy(&left, &argument, sizeof left);
                    EXPECT_EQ(bits[0], left | 0x0008000000000000u) << op << ": the left NaN, quieted";
                }
            }
            // The normal loop ran the three words as one.
            EXPECT_EQ(static_cast<const VMOp*>(code->i_pVM->m_pOps)[0].kind, VMK_UpdateArgument);
        }
    }
}

// Words written over prepared code (the debugger's breakpoints and their
// restoring) take effect at once: the fused sequences and the words the loop
// runs itself were decided at preparation and are not compared while they
// run, so a write must drop what was decided about its word.
class FastPathWrites : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        savedLocals = g_VariableLocalsCount;
        g_VariableLocalsCount = 2;
    }
    void TearDown() override
    {
        g_VariableLocalsCount = savedLocals;
        for (DebugBreakpoint& slot : g_DebugBreakpoints) slot = DebugBreakpoint{};
        g_pDebugLink = nullptr;
        g_ProfilerSuspended = false;
    }

    // s += 0.5 while i (counting by 1) is below 4: an update of each local and
    // the loop test, all three fused; returns s.
    static std::vector<uint32_t> Words()
    {
        gamedata::AssembleOptions options;
        options.variable_ids = {{"s", 100000}, {"i", 100001}};
        const gamedata::Assembly a = gamedata::Assemble("push.d 0\npop.v.d local.s\npush.i.e 0\npop.v.i local.i\n"
                                                        "next:\n"
                                                        "push.l.v local.s\npush.d 0.5\nadd.d.v\npop.v.v local.s\n"
                                                        "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
                                                        "push.l.v local.i\npush.i 4\nset.i.v lt\nbt next\n"
                                                        "push.l.v local.s\nret.v\n",
                                                        options);
        EXPECT_TRUE(a.ok()) << a.ErrorText();
        return a.words;
    }

    // The word index where instruction n starts.
    static size_t WordOf(const std::vector<uint32_t>& words, int32_t n)
    {
        size_t at = 0;
        for (int32_t k = 0; k < n; ++k) at += static_cast<size_t>(Instr_Length(words[at])) / 4;
        return at;
    }

    static double RunOnce(CCode* code)
    {
        RValue result = RValue_Unset();
        VM::Exec(code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
        RValue_Release(&result);
        return value;
    }

    // One word of the code written over after a first run (which gives
    // `before`): what the code then gives, with and without a debugger,
    // is what code prepared with that word from scratch gives, `expected`.
    struct Write {
        const char* what;
        int32_t instruction;  // the instruction written over
        int32_t operandWord;  // 0: the instruction word, 1: its operand
        uint32_t word;
        double expected;
    };
    void ExpectRunsAsPreparedFromScratch(const std::vector<uint32_t>& words, const Write& w, double before)
    {
        SCOPED_TRACE(w.what);
        auto code = MakeCode(words);
        EXPECT_EQ(RunOnce(code.get()), before);
        uint8_t* const at = code->i_pVM->m_pBuffer + 4 * (WordOf(words, w.instruction) + w.operandWord);
        VM_WriteCodeWord(reinterpret_cast<uint32_t*>(at), w.word);

        std::vector<uint32_t> changed = words;
        changed[WordOf(words, w.instruction) + w.operandWord] = w.word;
        auto fresh = MakeCode(changed);
        const double plain = RunOnce(fresh.get());
        EXPECT_EQ(plain, w.expected);
        EXPECT_EQ(RunOnce(code.get()), plain);
        for (bool debugger : {false, true}) {
            g_pDebugLink = debugger ? &g_pDebugLink : nullptr;
            EXPECT_EQ(RunOnce(code.get()), plain) << "debugger " << debugger;
            g_pDebugLink = nullptr;
        }
        // The word as it was brings back what the code gave.
        VM_WriteCodeWord(reinterpret_cast<uint32_t*>(at), words[WordOf(words, w.instruction) + w.operandWord]);
        EXPECT_EQ(RunOnce(code.get()), before);
    }

    int32_t savedLocals = 0;
};

// A word written over each part of a fused sequence after the code ran once
// (a constant, a relation, an operand word): the next run gives what code
// prepared with that word gives.
TEST_F(FastPathWrites, AWordWrittenOverPreparedCodeRunsAsPreparedFromScratch)
{
    const std::vector<uint32_t> words = Words();
    auto word = [&words](int32_t instruction, int32_t operandWord) { return words[WordOf(words, instruction) + operandWord]; };
    const Write cases[] = {
        {"the step of i", 9, 0, (word(9, 0) & 0xFFFF0000u) | 2u, 1.0},
        {"the constant of s's update (its high word)", 5, 2, 0x3FD00000u, 1.0},  // 0.25
        {"the relation of the test (ge)", 14, 0, (word(14, 0) & ~0xF00u) | 5u << 8, 0.5},
        {"the bound of the test (an operand)", 13, 1, 6, 3.0},
        {"the variable s's update loads (an operand)", 4, 1, word(8, 1), 3.5},
    };
    for (const Write& c : cases) ExpectRunsAsPreparedFromScratch(words, c, 2.0);
}

// A word that makes its instruction another one (the update of s made a
// subtraction, a product, a division): the written instruction runs through
// the handler of the word now there, not the one prepared for the word before.
TEST_F(FastPathWrites, AWordThatMakesAnotherInstructionRunsAsWritten)
{
    const std::vector<uint32_t> words = Words();
    const uint32_t add = words[WordOf(words, 6)];
    auto as = [add](uint32_t opcode) { return (add & 0x00FFFFFFu) | opcode << 24; };
    const Write cases[] = {
        {"sub", 6, 0, as(OP_SUB), -2.0},
        {"mul", 6, 0, as(OP_MUL), 0.0},
        {"div", 6, 0, as(OP_DIV), 0.0},
    };
    for (const Write& c : cases) ExpectRunsAsPreparedFromScratch(words, c, 2.0);
}

// Two code objects over one piece of bytecode (a script and a function inside
// it, each with a buffer prepared on its own): a word written over the code
// takes effect in both, whichever was prepared first.
TEST_F(FastPathWrites, AWordWrittenOverSharedCodeTakesEffectForEveryCodeObject)
{
    // Seven from the start; the loop of Words() from its fifth word on.
    const std::vector<uint32_t> loop = Words();
    std::vector<uint32_t> words = {bc::PushI(7), bc::ReturnInt()[0], bc::ReturnInt()[1]};
    words.insert(words.end(), loop.begin(), loop.end());
    constexpr uint32_t kLoopEntry = 12;
    for (const bool functionFirst : {true, false}) {
        SCOPED_TRACE(functionFirst ? "the function prepared first" : "the script prepared first");
        auto script = MakeCode(words);
        auto function = std::make_unique<CCode>(-1);
        function->i_pName = "tesl_Script_test_inner";
        function->i_pVM = new VMBuffer();
        function->i_pVM->m_size = script->i_pVM->m_size;
        function->i_pVM->m_pBuffer = script->i_pVM->m_pBuffer;
        function->i_offset = kLoopEntry;
        for (CCode* code : functionFirst ? std::vector<CCode*>{function.get(), script.get()}
                                         : std::vector<CCode*>{script.get(), function.get()})
            EXPECT_EQ(RunOnce(code), code == script.get() ? 7.0 : 2.0);

        auto* const add = reinterpret_cast<uint32_t*>(script->i_pVM->m_pBuffer + kLoopEntry) + WordOf(loop, 6);
        const uint32_t sub = (*add & 0x00FFFFFFu) | static_cast<uint32_t>(OP_SUB) << 24;
        VM_WriteCodeWord(add, sub);
        EXPECT_EQ(RunOnce(function.get()), -2.0);
        EXPECT_EQ(RunOnce(script.get()), 7.0);

        // The bytes belong to the script's buffer alone.
        function->i_pVM->m_pBuffer = nullptr;
        function->i_pVM->m_size = 0;
    }
}

// A breakpoint armed over the middle of a fused sequence after the code ran
// (the counter's step, and the loop test that runs as one with it): both
// loops stop at it, run the instruction it stands for (the result is
// unchanged) and arm it again; restoring the word brings the code back.
TEST_F(FastPathWrites, ABreakpointArmedOverAFusedSequenceTakesEffect)
{
    const std::vector<uint32_t> words = Words();
    constexpr uint32_t kBreakpoint = 0xFFFF0000u;
    for (const auto& [debugger, instruction] : {std::pair{true, 9}, {false, 9}, {true, 14}, {false, 14}}) {
        SCOPED_TRACE(std::string(debugger ? "debugger-aware loop" : "normal loop") + ", instruction " +
                     std::to_string(instruction));
        auto code = MakeCode(words);
        EXPECT_EQ(RunOnce(code.get()), 2.0);
        auto* const address =
            reinterpret_cast<uint32_t*>(code->i_pVM->m_pBuffer + 4 * WordOf(words, instruction));
        g_DebugBreakpoints[0] = {address, *address, 0, nullptr};
        VM_WriteCodeWord(address, kBreakpoint);

        g_ProfilerSuspended = false;
        g_pDebugLink = debugger ? &g_pDebugLink : nullptr;
        EXPECT_EQ(RunOnce(code.get()), 2.0);
        g_pDebugLink = nullptr;
        EXPECT_TRUE(g_ProfilerSuspended);  // the breakpoint stopped the game
        EXPECT_EQ(*address, kBreakpoint);   // and is armed again

        Debug_RestoreBreakpointWords();
        g_DebugBreakpoints[0] = DebugBreakpoint{};
        g_ProfilerSuspended = false;
        EXPECT_EQ(RunOnce(code.get()), 2.0);
        EXPECT_FALSE(g_ProfilerSuspended);
    }
}

// s = s + a[i] over i = 0, 1, 2 with a = [1, 2, 4]: a local combined with an
// element, run as one. A word written over it after the code ran (the local
// loaded, the array read, the local stored to) gives what code prepared with
// that word gives.
TEST_F(FastPathWrites, AWordWrittenOverALocalCombinedWithAnElement)
{
    g_VariableLocalsCount = 4;
    gamedata::AssembleOptions options;
    options.variable_ids = {{"s", 100000}, {"i", 100001}, {"a", 100002}, {"b", 100003}};
    const gamedata::Assembly a = gamedata::Assemble(
        "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.a[]\npush.i.e 2\nconv.i.v\npush.i.e 1\npop.v.v local.a[]\n"
        "push.i.e 4\nconv.i.v\npush.i.e 2\npop.v.v local.a[]\n"
        "push.i.e 8\nconv.i.v\npush.i.e 0\npop.v.v local.b[]\npush.i.e 8\nconv.i.v\npush.i.e 1\npop.v.v local.b[]\n"
        "push.i.e 8\nconv.i.v\npush.i.e 2\npop.v.v local.b[]\n"
        "push.d 0\npop.v.d local.s\npush.i.e 0\npop.v.i local.i\n"
        "next:\n"
        "push.l.v local.s\npush.l.v local.i\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n"  // 28..33
        "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
        "push.l.v local.i\npush.i.e 3\nset.i.v lt\nbt next\n"
        "push.l.v local.s\nret.v\n",
        options);
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    const std::vector<uint32_t>& words = a.words;
    auto word = [&words](int32_t instruction, int32_t operandWord) { return words[WordOf(words, instruction) + operandWord]; };
    const Write cases[] = {
        {"the local loaded (i)", 28, 1, word(29, 1), 6.0},
        {"the array read (b)", 31, 1, word(31, 1) + 1, 24.0},
        {"the local stored to (i)", 33, 1, word(37, 1), 0.0},
    };
    for (const Write& c : cases) ExpectRunsAsPreparedFromScratch(words, c, 7.0);
}

// A small constant pushed and made a value at once (a builtin's constant
// argument, as compiled code passes it): a game shows what the builtin was
// given, and a word written over either word of the pair, or the constant
// of another pair, gives what code prepared with that word gives.
TEST_F(FastPaths, ConstantPushedAsAValue)
{
    EXPECT_EQ(Play("push.i.e -7\nconv.i.v\ncall.i show_debug_message, 1\npopz.v\n"
                   "push.i.e 32767\nconv.i.v\ncall.i show_debug_message, 1\npopz.v\n"),
              (std::vector<std::string>{"-7\n", "32767\n"}));
}

TEST_F(FastPathWrites, AWordWrittenOverAConstantPushedAsAValue)
{
    const gamedata::Assembly a =
        gamedata::Assemble("push.i.e 3\nconv.i.v\npush.i.e -20\nconv.i.v\nadd.v.v\nret.v\n");
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    const std::vector<uint32_t>& words = a.words;
    auto word = [&words](int32_t instruction) { return words[WordOf(words, instruction)]; };
    const Write cases[] = {
        {"the first constant", 0, 0, (word(0) & 0xFFFF0000u) | 5u, -15.0},
        {"the first conversion (as itself)", 1, 0, word(1), -17.0},
        {"the second constant", 2, 0, (word(2) & 0xFFFF0000u) | 100u, 103.0},
    };
    for (const Write& c : cases) ExpectRunsAsPreparedFromScratch(words, c, -17.0);
}

void F_Negated(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-Arg_GetReal(args, 0));
}

// A builtin's result that the next popz.v drops leaves in the call's own step
// of the loop; a word written over the pop after the code ran (an add that
// keeps the result, the pop itself again) runs as written.
TEST_F(FastPathWrites, AWordWrittenOverThePopAfterABuiltinCall)
{
    Code_Function_Add("test_negated", F_Negated, 1, false);
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("test_negated", &id));
    const gamedata::Assembly a = gamedata::Assemble("push.d 9\nconv.d.v\npush.i.e 4\nconv.i.v\ncall.i " +
                                                    std::to_string(id) + ", 1\npopz.v\nret.v\n");
    const gamedata::Assembly add = gamedata::Assemble("add.v.v\n");
    ASSERT_TRUE(a.ok() && add.ok()) << a.ErrorText() << add.ErrorText();
    const std::vector<uint32_t>& words = a.words;
    {
        auto code = MakeCode(words);
        EXPECT_EQ(RunOnce(code.get()), 9.0);
        EXPECT_EQ(static_cast<const VMOp*>(code->i_pVM->m_pOps)[4].kind, VMK_CallBuiltin);
    }
    const Write cases[] = {
        {"the pop made an add", 5, 0, add.words[0], 5.0},
        {"the pop as itself", 5, 0, words[WordOf(words, 5)], 9.0},
    };
    for (const Write& c : cases) ExpectRunsAsPreparedFromScratch(words, c, 9.0);
}

} // namespace

} // namespace fast_paths_test
