// The interpreter loops: results, script levels, the break instruction's
// index check, the stack bounds, and the debugger-aware loop.

#include <gtest/gtest.h>

#include "runner/interpreter/scripts.h"
#include "runner/probes/debugger_link.h"
#include "tests/interpreter/bytecode_fixture.h"

namespace vm_test {

using namespace bc;

namespace {

// A loop that counts an int32 on the stack from 0 up to `limit`:
//   push.i 0; L: push.i 1; add.i.i; dup.i 0; push.i limit; set.i.i <; bt L; conv.i.v; ret.v
std::vector<uint32_t> CountingLoop(int16_t limit)
{
    return Concat({{PushI(0), PushI(1), Op(OP_ADD, VT_INT, VT_INT), Op(OP_DUP, VT_INT), PushI(limit),
                    Op(OP_SET, VT_INT, VT_INT, 1 << 8), Branch(OP_BT, -5)},
                   ReturnInt()});
}

} // namespace

class VMRun : public BytecodeTest {};

TEST_F(VMRun, ResultIsTheValueLeftOnTop)
{
    RValue result = Run(Concat({{PushI(-1)}, ReturnInt()}));
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, -1.0);
}

TEST_F(VMRun, NothingOnTheStackLeavesTheResultUntouched)
{
    auto code = MakeCode({PushI(3), Op(OP_POPZ, VT_INT), Op(OP_EXIT)});
    RValue result = RValue_Int64(1234);
    VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(result.kind, VALUE_INT64);
    EXPECT_EQ(result.v64, 1234);
}

TEST_F(VMRun, ConstantsOfEveryWidth)
{
    const double d = 2.5;
    uint32_t dw[2];
    memcpy(dw, &d, sizeof d);
    // push.d leaves 8 bytes, then a push.e and popz of both; the int32
    // pushed by push with an operand ends as the result.
    RValue result = Run(Concat({{Op(OP_PUSH, VT_DOUBLE) | kOperandFlag, dw[0], dw[1], Op(OP_PUSH, VT_IMMEDIATE, 0, -2),
                                 Op(OP_POPZ, VT_INT), Op(OP_POPZ, VT_DOUBLE), Op(OP_PUSH, VT_INT) | kOperandFlag, 70000},
                                ReturnInt()}));
    EXPECT_EQ(result.val, 70000.0);
    EXPECT_FALSE(Reported("ERROR"));
}

TEST_F(VMRun, BranchesRunALoop)
{
    RValue result = Run(CountingLoop(1000));
    EXPECT_EQ(result.val, 1000.0);
}

TEST_F(VMRun, BfJumpsOnZeroAndBothPopTheirSlot)
{
    // push.i 0; bf +3 (skips push.i 5, conv/ret); push.i 9; conv; ret
    RValue result = Run({PushI(0), Branch(OP_BF, 4), PushI(5), Op(OP_CONV, VT_INT, VT_VARIABLE),
                         Op(OP_RET, VT_VARIABLE), PushI(2), Branch(OP_BT, -4), PushI(9),
                         Op(OP_CONV, VT_INT, VT_VARIABLE), Op(OP_RET, VT_VARIABLE)});
    // bf jumps to push.i 2; bt takes it back to push.i 5.
    EXPECT_EQ(result.val, 5.0);
}

TEST_F(VMRun, BreakChecksAnArrayIndex)
{
    struct Case {
        int16_t index;
        const char* message;  // null: passes
    };
    const Case cases[] = {
        {31999, nullptr}, {0, nullptr}, {32000, "Array index must be < 32000"}, {-1, "Array index must be positive"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Error_Reset();
        ConsoleCapture caseConsole;
        std::vector<uint32_t> words = {Op(OP_PUSH, VT_INT) | kOperandFlag, static_cast<uint32_t>(int32_t{c.index}),
                                       Op(OP_BREAK, VT_IMMEDIATE, 0, -1)};
        words = Concat({words, ReturnInt()});
        RValue result = Run(words);
        if (c.message == nullptr) {
            EXPECT_EQ(caseConsole.Text().find("ERROR"), std::string::npos);
            EXPECT_EQ(result.val, c.index);  // the index stays on the stack
        } else {
            EXPECT_NE(caseConsole.Text().find(c.message), std::string::npos);
        }
    }
}

TEST_F(VMRun, LiteralBreakpointWordWithoutSavedInstructionDoesNotLoop)
{
    RValue result = Run(Concat({{PushI(4), Op(OP_BREAK, VT_IMMEDIATE, 0, 0)}, ReturnInt()}));
    EXPECT_EQ(result.val, 4.0);
}

TEST_F(VMRun, StackOverflowIsReportedNotWritten)
{
    // push.i 1; b -1: pushes forever.
    Run({PushI(1), Branch(OP_B, -1)});
    EXPECT_TRUE(Reported("stack overflow in tesl_Script_test"));
}

TEST_F(VMRun, StackUnderflowIsReported)
{
    // Found before the code runs: the popz has nothing to take.
    Run({Op(OP_POPZ, VT_VARIABLE), Op(OP_POPZ, VT_VARIABLE), Op(OP_EXIT)});
    EXPECT_TRUE(Reported("damaged bytecode in tesl_Script_test at offset 0: the stack holds fewer slots"));
}

TEST_F(VMRun, ArgumentsAreVisibleAndRestoredAfterwards)
{
    RValue args[2] = {RValue_Real(1), RValue_Real(2)};
    auto code = MakeCode({Op(OP_EXIT)});
    const int32_t countBefore = g_ArgumentCount;
    RValue* const pointerBefore = g_Arguments;
    VM::Exec(code.get(), nullptr, nullptr, nullptr, nullptr, 2, args, nullptr);
    EXPECT_EQ(g_ArgumentCount, countBefore);
    EXPECT_EQ(g_Arguments, pointerBefore);
    EXPECT_EQ(VM_CurrentFrame, nullptr);
}

// Script levels run inside the caller's frame.
class ScriptLevels : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        CScript* scripts[3] = {new CScript(), new CScript(), new CScript()};
        const char* const names[3] = {"callee", "callee", "callee"};
        Script_SetTable(scripts, names, 3);
    }
    // The table owns the script, which owns its code.
    static void SetScript(int index, const std::vector<uint32_t>& words)
    {
        CScript* script = Script_Data(index);
        delete script->m_pCode;
        script->m_pCode = MakeCode(words, "tesl_Script_callee").release();
    }
    static uint32_t CallWord(int argc) { return Op(OP_CALL, VT_INT, 0, argc); }
};

TEST_F(ScriptLevels, LevelWithoutRetGivesZero)
{
    SetScript(0, {PushI(5), Op(OP_POPZ, VT_INT)});
    // push.i 8 stays below the call's result; the result comes back as 0.
    RValue result = Run({PushI(8), CallWord(0), 100000, Op(OP_RET, VT_VARIABLE)});
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);
}

TEST_F(ScriptLevels, ExitGivesZeroAndRetGivesTheValue)
{
    SetScript(0, {Op(OP_EXIT)});
    SetScript(1, Concat({{PushI(42)}, ReturnInt()}));
    EXPECT_EQ(Run({CallWord(0), 100000, Op(OP_RET, VT_VARIABLE)}).val, 0.0);
    EXPECT_EQ(Run({CallWord(0), 100001, Op(OP_RET, VT_VARIABLE)}).val, 42.0);
}

TEST_F(ScriptLevels, RetOfTypeFifteenGivesUndefined)
{
    SetScript(0, {Op(OP_RET, VT_IMMEDIATE)});
    EXPECT_EQ(Run({CallWord(0), 100000, Op(OP_RET, VT_VARIABLE)}).kind, VALUE_UNDEFINED);
}

TEST_F(ScriptLevels, ArgumentsAreTheCalleesAndComeBackAfterTheCall)
{
    // The callee returns nothing; the caller's two arguments are consumed
    // and the result replaces them.
    SetScript(0, {Op(OP_EXIT)});
    RValue result = Run({PushI(1), Op(OP_CONV, VT_INT, VT_VARIABLE), PushI(2), Op(OP_CONV, VT_INT, VT_VARIABLE),
                         CallWord(2), 100000, Op(OP_RET, VT_VARIABLE)});
    EXPECT_EQ(result.val, 0.0);
    EXPECT_EQ(g_ArgumentCount, 0);
    EXPECT_FALSE(Reported("ERROR"));
}

TEST_F(ScriptLevels, ScriptIndexOnTheStack)
{
    SetScript(2, Concat({{PushI(77)}, ReturnInt()}));
    RValue result =
        Run({PushI(2), Op(OP_CONV, VT_INT, VT_VARIABLE), CallWord(1), 499999, Op(OP_RET, VT_VARIABLE)});
    EXPECT_EQ(result.val, 77.0);
}

TEST_F(ScriptLevels, MissingScriptIsReported)
{
    Run({CallWord(0), 100005, Op(OP_RET, VT_VARIABLE)});
    EXPECT_TRUE(Reported("call to non-existent script"));
}

TEST_F(ScriptLevels, CallNearTheChunkBottomGrowsTheStack)
{
    // Script 0 leaves 6,901 int32 slots on its stack (one more per turn of
    // its loop), then calls script 1; the call moves the stack into a larger
    // block, and the slots are still there afterwards.
    SetScript(0, Concat({{PushI(0), PushI(1), Op(OP_ADD, VT_INT, VT_INT), Op(OP_DUP, VT_INT), Op(OP_DUP, VT_INT),
                          PushI(6900), Op(OP_SET, VT_INT, VT_INT, 1 << 8), Branch(OP_BT, -6), CallWord(0), 100001,
                          Op(OP_POPZ, VT_VARIABLE)},
                         ReturnInt()}));
    SetScript(1, Concat({{PushI(42)}, ReturnInt()}));
    RValue result = Run({CallWord(0), 100000, Op(OP_RET, VT_VARIABLE)});
    EXPECT_FALSE(Reported("ERROR"));
    EXPECT_EQ(result.val, 6900.0);
}

class DebugLoop : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        g_pDebugLink = &g_pDebugLink;
    }
};

TEST_F(DebugLoop, RunsTheSameCodeToTheSameResult)
{
    EXPECT_EQ(Run(CountingLoop(500)).val, 500.0);
}

TEST_F(DebugLoop, DamagedBytecodeIsRefusedHereToo)
{
    RValue result = Run({PushI(1), Op(OP_PUSH, VT_LONG), 0});
    EXPECT_EQ(result.kind, VALUE_UNSET);
    EXPECT_TRUE(Reported("operand past the end of the code"));
}

TEST_F(DebugLoop, BreakpointRunsTheInstructionItReplaced)
{
    // The code's second instruction is a breakpoint standing for push.i 6.
    auto code = MakeCode(Concat({{PushI(1), 0xFFFF0000u, Op(OP_SET, VT_INT, VT_INT, 3 << 8)}, ReturnInt()}));
    auto* slotWord = reinterpret_cast<uint32_t*>(code->i_pVM->m_pBuffer + 4);
    g_DebugBreakpoints[0] = {slotWord, PushI(6), 0, nullptr};
    RValue result = RValue_Unset();
    VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    g_DebugBreakpoints[0] = {};
    EXPECT_EQ(result.val, 0.0);  // 1 == 6 is false: push.i 6 ran
    EXPECT_EQ(*slotWord, 0xFFFF0000u);  // the breakpoint is armed again
}

} // namespace vm_test
