// The stack check before code runs, through the real loader and code
// objects: hostile programs are refused with the damaged-bytecode report
// before any of them runs; the shapes that games and the assembler make
// still run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/interpreter/code.h"
#include "runner/probes/debugger_link.h"
#include "runner/preparation/prepare.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"

namespace stack_check_test {

namespace {

struct Hostile {
    const char* what;
    const char* program;
    int32_t offset;
    const char* reason;
};

constexpr const char* kNotString = "a slot read as a string was not pushed as one";
constexpr const char* kNotValue = "a slot read as a value was not pushed as one";
constexpr const char* kNotNumber = "a slot read as a number is not a number of that width";
constexpr const char* kUnderflow = "the stack holds fewer slots than the instruction takes";
constexpr const char* kBranch = "branch target outside the code";
constexpr const char* kPiles = "a loop leaves a string or value on the stack each turn";

class StackCheck : public BytecodeTest {
protected:
    // Builds a game of one code entry per program, loads it and makes their
    // code objects as the loader's users do.
    void Load(const std::vector<std::string>& programs)
    {
        gamedata::GameDataBuilder builder;
        for (size_t i = 0; i < programs.size(); ++i)
            builder.AddCode(gamedata::AssembleCode("prog_" + std::to_string(i), programs[i]));
        ASSERT_TRUE(LoadGame(builder));
        for (size_t i = 0; i < programs.size(); ++i) m_codes.push_back(std::make_unique<CCode>(static_cast<int32_t>(i)));
    }

    RValue Execute(size_t i)
    {
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, m_codes[i].get(), &result);
        return result;
    }

    void ExpectRefused(const std::vector<Hostile>& cases)
    {
        std::vector<std::string> programs;
        for (const Hostile& c : cases) programs.push_back(c.program);
        Load(programs);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            Error_Reset();
            const RValue result = Execute(i);
            // Nothing ran: the result is untouched.
            EXPECT_EQ(result.kind, VALUE_UNSET);
            EXPECT_TRUE(m_codes[i]->i_pVM->m_damaged);
            const std::string expected = "VM::Exec :: damaged bytecode in prog_" + std::to_string(i) + " at offset " +
                                         std::to_string(cases[i].offset) + ": " + cases[i].reason;
            EXPECT_TRUE(Reported(expected)) << expected << "\n" << console.Text();
        }
    }

    std::vector<std::unique_ptr<CCode>> m_codes;
};

TEST_F(StackCheck, ForgedSlotsAreRefusedBeforeTheCodeRuns)
{
    ExpectRefused({
        {"an int64 converted as a string", "push.l 0x4141414141\nconv.s.v\nret.v", 12, kNotString},
        {"an int64 dropped as a string", "push.l 0x41414141\npopz.s\nexit.i", 12, kNotString},
        {"a double dropped as a value", "push.d 1.5\npopz.v\nexit.i", 12, kNotValue},
        {"two int32 read as one double", "push.i.e 1\npush.i.e 2\npopz.d\nexit.i", 8, kNotNumber},
        {"a value copied as int32s", "push.i.e 0\nconv.i.v\ndup.i 3\nexit.i", 8, kNotNumber},
        {"an int64 passed as an argument", "push.l 5\ncall.i 0, 1\npopz.v\nexit.i", 12, kNotValue},
        {"scope -9 over an int64", "push.l 1\npush.i.e -9\npush.v stack.100000\nret.v", 16, kNotValue},
        {"a string slot and an int64 meet", "push.i.e 1\nbf a\npush.s \"x\"\nb j\na: push.l 7\nj: popz.s\nexit.i", 32,
         kNotString},
        {"nothing to take", "popz.v\nexit.i", 0, kUnderflow},
        {"a loop that pushes a string each turn", "push.i.e 0\ntop: push.s \"x\"\nb top", 4, kPiles},
        {"a loop that pushes a value each turn", "push.s \"kept\"\ntop: push.i.e 1\nconv.i.v\nb top", 8, kPiles},
        {"a string one path of a loop leaves each turn",
         "push.i.e 0\ntop: push.i.e 1\nbf j\npush.s \"x\"\nj: b top", 20, kPiles},
        {"a with-block's state read as a number",
         "push.i.e -1\npushenv end\nbody: popz.d\nend: popenv body\nexit.i", 8,
         "the state of a with-block read as data"},
        {"popenv over a number", "push.l 0\npopenv leave\nexit.i", 12,
         "popenv without the state of its with-block on top"},
        {"a return of an int32", "push.i.e 1\nret.i", 4, "a return whose result is not a value"},
        {"push.l without its operand", ".word 0x81050000\nexit.i", 0, "an operand the instruction reads is missing"},
    });
}

// An exit or the end of the code may leave anything on top (a with-block's
// state, say); where that is not surely a value, the outermost level takes
// no result from the stack instead of reading those bytes as a value.
TEST_F(StackCheck, ExitsOverOtherSlotsTakeNoResult)
{
    Load({"push.i.e 3\nexit.i", "push.i.e 3", "push.i.e -1\npushenv end\nbody: exit.i\nend: popenv body\nexit.i",
          "push.i.e 3\nconv.i.v\nexit.i"});
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Execute(i).kind, VALUE_UNSET);
        EXPECT_FALSE(m_codes[i]->i_pVM->m_damaged);
    }
    EXPECT_EQ(Execute(3).val, 3.0);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// Opcodes outside the set run the handler of their handler index; their
// jumps are checked as that handler's.
TEST_F(StackCheck, JumpsOfOpcodesOutsideTheSetAreChecked)
{
    ExpectRefused({
        {"0x16 (b) far ahead", ".word 0x16000064\nexit.i", 0, kBranch},
        {"0xF6 (b, with an operand) far ahead", ".word 0xF6000064, 0, 0\nexit.i", 0, kBranch},
        {"0x37 (bt) behind the start", "push.i.e 1\n.word 0x377FFFF0\nexit.i", 4, kBranch},
        {"0xDA (pushenv) far ahead", "push.i.e -1\n.word 0xDA000064, 0, 0\nexit.i", 4, kBranch},
        {"0x3B (popenv) far behind", "exit.i\n.word 0x3B7FFF00", 4, kBranch},
        {"0xF6 into its own operand", ".word 0xF6000000, 0, 0\nexit.i", 0, kBranch},
    });
}

TEST_F(StackCheck, JumpOfAnOpcodeOutsideTheSetLandsWhereItsHandlerJumps)
{
    // The jump counts from the word after the operand, less 4: here the
    // push of 9.
    Load({".word 0xF6000004, 0, 0\npush.i.e 7\nconv.i.v\nret.v\npush.i.e 9\nconv.i.v\nret.v"});
    const RValue result = Execute(0);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 9.0);
}

TEST_F(StackCheck, TheShapesGamesUseStillRun)
{
    struct Case {
        const char* what;
        const char* program;
        double result;
    };
    const Case cases[] = {
        {"an int32 and a float meet", "push.i.e 1\nbf a\npush.i.e 5\nb j\na: push.f 2.5\nj: conv.i.v\nret.v", 5},
        {"a double and an int64 meet", "push.i.e 0\nbf a\npush.d 1.5\nb j\na: push.l 3\nj: conv.l.i\nconv.i.v\nret.v", 3},
        {"a loop that grows the stack",
         "push.i.e 0\ntop: push.i.e 1\nadd.i.i\ndup.i 0\ndup.i 0\npush.i.e 3\nset.i.i lt\nbt top\nconv.i.v\nret.v", 3},
        {"a with-block left early",
         "push.i.e -1\npushenv end\nbody: popenv leave\nb out\nend: popenv body\nout: push.i.e 4\nconv.i.v\nret.v", 4},
        {"a switch on a value",
         "push.i.e 2\nconv.i.v\ndup.v 0\npush.i.e 2\nconv.i.v\nset.v.v eq\nbt hit\npopz.v\npush.i.e 0\nconv.i.v\n"
         "ret.v\nhit: popz.v\npush.i.e 1\nconv.i.v\nret.v",
         1},
        {"values change places by dup", "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\ndup.v 0x11, 1\npopz.v\nret.v", 2},
        {"values change places by pop.e", "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\npop.e.v 4, 0\npopz.v\nret.v", 2},
        {"an exit with the result on top", "push.i.e 6\nconv.i.v\nexit.i", 6},
        {"a string left on one path only, not in a loop",
         "push.i.e 0\nbf j\npush.s \"x\"\nj: push.i.e 2\nconv.i.v\nret.v", 2},
        {"a string left on one path only, before a loop that grows the stack",
         "push.i.e 0\nbf j\npush.s \"x\"\nj: push.i.e 0\ntop: push.i.e 1\nadd.i.i\ndup.i 0\ndup.i 0\npush.i.e 3\n"
         "set.i.i lt\nbt top\nconv.i.v\nret.v",
         3},
        {"a repeat counter", "push.i.e 3\ntop: push.i.e 1\nsub.i.i\ndup.i 0\nconv.i.b\nbt top\nconv.i.v\nret.v", 0},
    };
    std::vector<std::string> programs;
    for (const Case& c : cases) programs.push_back(c.program);
    Load(programs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const RValue result = Execute(i);
        EXPECT_FALSE(m_codes[i]->i_pVM->m_damaged);
        EXPECT_EQ(result.val, cases[i].result);
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(StackCheck, VariableAccessesThroughAScopeOnTheStack)
{
    Load({
        // The compiler's access to a value's variable: the value, then -9.
        "push.i.e 0\nconv.i.v\npush.i.e -9\npush.v stack.100000\npopz.v\nexit.i",
        // A scope computed at run time.
        "push.i.e -1\nconv.i.v\nconv.v.i\npush.v stack.100000\npopz.v\nexit.i",
        "push.i.e -1\nconv.i.v\nconv.v.i\npush.i.e 1\nconv.i.v\npop.i.v stack.100000\nexit.i",
    });
    for (size_t i = 0; i < m_codes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(VM_PrepareEntry(m_codes[i]->i_pVM, m_codes[i]->i_offset));
    }
    // A scope known here runs with the handler preparation chose (the push
    // of a property of an object value); one that is not gets the checking
    // handler.
    EXPECT_NE(m_codes[0]->i_pVM->m_pHandlers[3], &VM_CheckedScopeAccess);
    EXPECT_NE(m_codes[0]->i_pVM->m_pHandlers[3], nullptr);
    EXPECT_EQ(m_codes[1]->i_pVM->m_pHandlers[3], &VM_CheckedScopeAccess);
    EXPECT_EQ(m_codes[2]->i_pVM->m_pHandlers[5], &VM_CheckedScopeAccess);
}

// A scope computed as -9 would take a value off the stack that the code did
// not push: refused when it runs, and the access then reads nothing.
TEST_F(StackCheck, AComputedScopeThatTakesValuesIsRefusedWhenItRuns)
{
    Load({"push.i.e -9\nconv.i.v\nconv.v.i\npush.v stack.100000\npopz.v\npush.i.e 5\nconv.i.v\nret.v",
          "push.i.e -10\nconv.i.v\nconv.v.i\npush.i.e 1\nconv.i.v\npop.i.v stack.100000\npush.i.e 5\nconv.i.v\nret.v"});
    for (size_t i = 0; i < m_codes.size(); ++i) {
        SCOPED_TRACE(i);
        Error_Reset();
        Execute(i);
        EXPECT_TRUE(Reported("damaged bytecode in prog_" + std::to_string(i) + " at offset " + (i == 0 ? "12" : "20") +
                             ": a scope from the stack that takes values the code did not push"))
            << console.Text();
    }
}

// The same check holds in the debugger-aware loop, which runs the prepared
// handlers for the code's own words.
TEST_F(StackCheck, TheDebuggerLoopRunsTheCheckingHandler)
{
    Load({"push.i.e -9\nconv.i.v\nconv.v.i\npush.v stack.100000\npopz.v\npush.i.e 5\nconv.i.v\nret.v"});
    g_pDebugLink = &g_pDebugLink;
    Execute(0);
    g_pDebugLink = nullptr;
    EXPECT_TRUE(Reported("a scope from the stack that takes values the code did not push")) << console.Text();
}

} // namespace

} // namespace stack_check_test
