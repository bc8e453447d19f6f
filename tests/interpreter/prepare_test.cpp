// Preparation: handler array, offset map, instruction lengths, fast paths,
// and the check that refuses damaged bytecode before it runs.

#include <gtest/gtest.h>

#include <string>

#include "runner/preparation/prepare.h"
#include "tests/interpreter/bytecode_fixture.h"

namespace prepare_test {

using namespace bc;

// Checks what VM_Prepare leaves in a buffer without running it, apart from the two DamagedRun
// cases. MakeCode wraps a list of 32-bit words; preparation turns them into two linked arrays. The
// offset map is indexed by byte offset / 4 and gives an instruction index, and that index selects
// the handler, with a null handler closing the list. When a check fails, VM_Prepare returns false
// and leaves the damage mark and offset instead. The last cases read the two marks that decide
// whether code needs a locals object.
TEST(Prepare, EmptyBufferHasOneNullHandlerAndOneMapEntry)
{
    auto code = MakeCode({});
    ASSERT_TRUE(VM_Prepare(code->i_pVM));
    EXPECT_EQ(code->i_pVM->m_instructionCount, 0);
    EXPECT_EQ(code->i_pVM->m_pHandlers[0], nullptr);
    EXPECT_EQ(code->i_pVM->m_pOffsetMap[0], 0u);
}

TEST(Prepare, InstructionLengthsFollowTheOperandType)
{
    // Each row puts an exit behind the tested instruction, so a wrong length shows as the exit
    // found at the wrong word.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // the instruction, then a closing exit
        int32_t length;
    };
    // Lengths are in bytes and include the instruction word: push.d is 4 + 8 = 12, so its exit
    // lies at word 3. For push.i the type field must not add operand words, whichever type it
    // names.
    const Case cases[] = {
        {"break type 15", {Op(OP_BREAK, VT_IMMEDIATE), Op(OP_EXIT)}, 4},
        {"push.d", {Op(OP_PUSH, VT_DOUBLE), 0, 0, Op(OP_EXIT)}, 12},
        {"push.l", {Op(OP_PUSH, VT_LONG), 0, 0, Op(OP_EXIT)}, 12},
        {"push.i with an int type field", {Op(OP_PUSHI, VT_INT), Op(OP_EXIT)}, 4},
        {"push.i with a double type field", {Op(OP_PUSHI, VT_DOUBLE), Op(OP_EXIT)}, 4},
        {"push.e", {Op(OP_PUSH, VT_IMMEDIATE, 0, 3), Op(OP_EXIT)}, 4},
        {"push of a 32-bit int", {Op(OP_PUSH, VT_INT), 7, Op(OP_EXIT)}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto code = MakeCode(c.words);
        ASSERT_TRUE(VM_Prepare(code->i_pVM));
        // Too short a length would take operand words for instructions and raise this count.
        EXPECT_EQ(code->i_pVM->m_instructionCount, 2);
        // The exit is instruction 1 and lies right after the first one.
        EXPECT_EQ(code->i_pVM->m_pOffsetMap[c.length / 4], 1u);
        EXPECT_EQ(code->i_pVM->m_pHandlers[1], &DoExit);
        EXPECT_EQ(code->i_pVM->m_pHandlers[2], nullptr);
        // Operand words keep 0 in the offset map.
        for (int32_t w = 1; w < c.length / 4; ++w) EXPECT_EQ(code->i_pVM->m_pOffsetMap[w], 0u);
    }
}

TEST(Prepare, CallFastPathsByFunctionId)
{
    // The ids stand on both sides of each boundary: builtins end at 99999, and scripts by id run
    // from 100000 to 499998. 499999 takes the general handler, 500000 is a script by id again, and
    // 500001 upwards is general.
    struct Case {
        uint32_t id;
        VMHandler expected;
    };
    const Case cases[] = {
        {0, &DoCallBuiltin},           {99999, &DoCallBuiltin},    {100000, &DoCallScriptById},
        {499998, &DoCallScriptById},   {499999, &DoCall},          {500000, &DoCallScriptById},
        {500001, &DoCall},             {600000, &DoCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The function id is the call's second word. No exit follows, since preparation accepts
        // code that ends with a call.
        auto code = MakeCode({Op(OP_CALL, VT_INT), c.id});
        ASSERT_TRUE(VM_Prepare(code->i_pVM));
        EXPECT_EQ(code->i_pVM->m_pHandlers[0], c.expected);
    }
}

TEST(Prepare, OtherFastPathsAndTheGeneralTable)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        VMHandler expected;
    };
    // Neighbouring rows differ in one field to show what selects the fast path: scope -7 gets
    // DoPopLocal but -1 the general Pop, and 0x100 in the low bits of conv.i.v turns the fast
    // conversion back into DoConv.
    const Case cases[] = {
        {"pop.v.v to a local", {Op(OP_POP, VT_VARIABLE, VT_VARIABLE, -7), 0x80000000u}, &DoPopLocal},
        {"pop.v.v to self", {Op(OP_POP, VT_VARIABLE, VT_VARIABLE, -1), 0x80000000u}, &Pop},
        {"conv.i.v", {Op(OP_CONV, VT_INT, VT_VARIABLE)}, &DoConvIntToVar},
        {"conv.i.v with a variant", {Op(OP_CONV, VT_INT, VT_VARIABLE, 0x100)}, &DoConv},
        {"b", {Branch(OP_B, 1)}, &DoB},
        {"popz", {Op(OP_POPZ, VT_INT)}, &DoPopNull},
        {"call.v", {Op(OP_CALLV, VT_VARIABLE, 0, 1)}, &DoCallValue},
        {"break", {Op(OP_BREAK, VT_IMMEDIATE)}, &DoPopNull},
        {"an unlisted opcode runs its handler index", {0x2C000000u}, &DoAdd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto code = MakeCode(c.words);
        ASSERT_TRUE(VM_Prepare(code->i_pVM));
        EXPECT_EQ(code->i_pVM->m_pHandlers[0], c.expected);
    }
}

TEST(Prepare, BranchOffsetIsSigned23Bits)
{
    // The target is the branch's own offset plus four times the signed word count: 8 + 4 * -1 = 4.
    EXPECT_EQ(Instr_BranchTarget(Branch(OP_B, -1), 8), 4);
    // Bit 23 lies just above the offset field, so setting it must not change the target.
    EXPECT_EQ(Instr_BranchTarget(Branch(OP_B, -1) | 0x00800000u, 8), 4);
    EXPECT_EQ(Instr_BranchTarget(Branch(OP_B, 3), 8), 20);
    // The largest forward offset: one more would set bit 22, the sign bit, and turn the branch
    // backwards.
    EXPECT_EQ(Instr_BranchTarget(Branch(OP_B, 0x3FFFFF), 0), 4 * 0x3FFFFFll);
}

TEST(Prepare, MnemonicsAndSlotWidths)
{
    EXPECT_STREQ(Instr_Mnemonic(OP_PUSHI), "push.i");
    EXPECT_STREQ(Instr_Mnemonic(OP_CALLV), "call");
    EXPECT_STREQ(Instr_Mnemonic(OP_CALL), "call");
    // An opcode without a name gives a printable text, not null.
    EXPECT_STREQ(Instr_Mnemonic(0x01), "unknown");
    EXPECT_EQ(Instr_SlotSize(VT_VARIABLE), 16);
    EXPECT_EQ(Instr_SlotSize(VT_STRING), 8);
    EXPECT_EQ(Instr_SlotSize(VT_BOOL), 4);
    EXPECT_EQ(Instr_SlotSize(VT_IMMEDIATE), 0);
}

// Damaged bytecode: found once, before the first run, and never run.
TEST(Prepare, DamagedBytecodeIsRefused)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        // Byte offset of the instruction at fault, not of its operand or target.
        int32_t offset;
    };
    // In the first row push.d at offset 4 needs the words at 8 and 12, but the code ends at 12. In
    // the fourth, the branch at 8 goes back one word to 4, which holds the operand 5.
    const Case cases[] = {
        {"operand past the end", {PushI(1), Op(OP_PUSH, VT_DOUBLE), 0}, 4},
        {"branch past the end", {Branch(OP_B, 2)}, 0},
        {"branch before the start", {PushI(1), Branch(OP_BT, -2)}, 4},
        {"branch into an operand", {Op(OP_PUSH, VT_INT), 5, Branch(OP_B, -1)}, 8},
        {"pushenv target outside", {Branch(OP_PUSHENV, 100), Op(OP_EXIT)}, 0},
        {"popenv target outside", {Op(OP_EXIT), Branch(OP_POPENV, -0x400000)}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto code = MakeCode(c.words);
        EXPECT_FALSE(VM_Prepare(code->i_pVM));
        EXPECT_TRUE(code->i_pVM->m_damaged);
        EXPECT_EQ(code->i_pVM->m_damageOffset, c.offset);
        // Refused code keeps no handler array, and asking for one through VM_GetHandlers gives
        // null as well.
        EXPECT_EQ(code->i_pVM->m_pHandlers, nullptr);
        EXPECT_EQ(VM_GetHandlers(code->i_pVM), nullptr);
    }
}

TEST(Prepare, BranchToTheEndOfTheCodeIsValid)
{
    // The two words end at byte 8 and the branch goes to 0 + 4 * 2 = 8. The end itself is a valid
    // target; only a target beyond it is refused.
    auto code = MakeCode({Branch(OP_B, 2), Op(OP_EXIT)});
    EXPECT_TRUE(VM_Prepare(code->i_pVM));
}

class DamagedRun : public BytecodeTest {};

// The branch at offset 12 aims at 12 + 200 = 212, outside the 16 bytes. The return at offset 8
// comes before it, yet the whole code is refused: damage counts even where execution would not get
// to it.
TEST_F(DamagedRun, ReportsInsteadOfRunning)
{
    // The push before the bad branch would leave 7 if anything ran.
    RValue result = Run({PushI(7), Op(OP_CONV, VT_INT, VT_VARIABLE), Op(OP_RET, VT_VARIABLE), Branch(OP_B, 50)});
    EXPECT_EQ(result.kind, VALUE_UNSET);
    EXPECT_TRUE(Reported("damaged bytecode in tesl_Script_test at offset 12: branch target outside the code"));
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
}

TEST_F(DamagedRun, StartOffsetInsideAnOperandIsRefused)
{
    auto code = MakeCode({Op(OP_PUSH, VT_INT), 7, Op(OP_EXIT)});
    // Byte 4 is the operand 7. The code itself is sound, so only the start offset can be refused.
    // Operand words and instruction 0 both have 0 in the offset map, so the map's value alone
    // cannot tell them apart.
    code->i_offset = 4;
    RValue result = RValue_Unset();
    VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(result.kind, VALUE_UNSET);
    EXPECT_TRUE(Reported("start offset outside the code"));
}

// Code that provably never reaches its locals object runs without one; every
// access that might reach it keeps it.
TEST(Prepare, CodeThatMayReachItsLocalsIsMarked)
{
    // The flags occupy bits above the id and are combined with it by or: inWord below is
    // 0xA00186A0.
    constexpr uint32_t kNoIndex = 0x80000000u;
    constexpr uint32_t kScopeInWord = 0x20000000u;
    constexpr uint32_t kInstanceScope = 0x40000000u;
    constexpr uint32_t kId = 100000;
    auto pushVar = [](int32_t scope, uint32_t ref) {
        return std::vector<uint32_t>{Op(OP_PUSHV, VT_VARIABLE, 0, scope) | kOperandFlag, ref, Op(OP_EXIT)};
    };
    // The constant is converted first because pop.v.v takes a value, not an int.
    auto popVar = [](int32_t scope, uint32_t ref) {
        return std::vector<uint32_t>{PushI(1), Op(OP_CONV, VT_INT, VT_VARIABLE),
                                     Op(OP_POP, VT_VARIABLE, VT_VARIABLE, scope) | kOperandFlag, ref, Op(OP_EXIT)};
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool reaches;
    };
    const uint32_t inWord = kNoIndex | kScopeInWord | kId;
    // A row may say false only where the words themselves rule the locals out. Argument reference
    // 257 is 0x101, so its second byte is 1, while 0 leaves that byte 0. With the scope taken from
    // the stack, the -7 is known only at run time, so preparation has to assume the locals are
    // reached.
    const Case cases[] = {
        {"numbers only", Concat({{PushI(2), PushI(3), Op(OP_ADD, VT_INT, VT_INT)}, ReturnInt()}), false},
        {"a self variable", pushVar(-1, inWord), false},
        {"an other variable", pushVar(-2, inWord), false},
        {"a global variable", pushVar(-5, inWord), false},
        {"an argument", pushVar(-13, kNoIndex | kScopeInWord | 0), false},
        // Depth 1 in the id's second byte: read from the locals' scope link.
        {"an enclosing call's argument", pushVar(-13, kNoIndex | kScopeInWord | 257), true},
        {"an object's variable", pushVar(3, inWord), false},
        {"an instance's variable", pushVar(5, inWord | kInstanceScope), false},
        {"a write to self", popVar(-1, inWord), false},
        {"a local variable", pushVar(-7, inWord), true},
        {"push.l", {Op(OP_PUSHL, VT_VARIABLE, 0, -7) | kOperandFlag, inWord, Op(OP_EXIT)}, true},
        {"a local or self variable", pushVar(-8, inWord), true},
        {"the locals chain", pushVar(-12, inWord), true},
        {"the scope chain", pushVar(-11, inWord), true},
        {"an object value", pushVar(-9, inWord), true},
        {"a container", pushVar(-10, inWord), true},
        {"a scope from the stack", {PushI(-7), Op(OP_PUSHV, VT_VARIABLE, 0, 0) | kOperandFlag, kNoIndex | kId,
                                    Op(OP_EXIT)}, true},
        {"a write to a local", popVar(-7, inWord), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto code = MakeCode(c.words);
        ASSERT_TRUE(VM_Prepare(code->i_pVM));
        // Compared exactly: a missing mark would take away an object the code uses, and a needless
        // one would lose the saving.
        EXPECT_EQ(code->i_pVM->m_readsLocals, c.reaches);
    }
}

// A call that runs native code may hand the level's locals object on (a
// function made there keeps it as its scope); a script called by id gets a
// level of its own. Code with neither mark runs without a locals object.
TEST(Prepare, CodeThatMayHandItsLocalsOnIsMarked)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool hands;
    };
    // The id ranges matter here too: 99999 is still native code and 100000 is a script. 499999
    // also counts as a script call although it runs through the general handler, so the mark
    // cannot be derived from the handler chosen.
    const Case cases[] = {
        {"numbers only", Concat({{PushI(2), PushI(3), Op(OP_ADD, VT_INT, VT_INT)}, ReturnInt()}), false},
        {"a builtin", {Op(OP_CALL, VT_INT), 0, Op(OP_EXIT)}, true},
        {"the last builtin id", {Op(OP_CALL, VT_INT), 99999, Op(OP_EXIT)}, true},
        {"a script by id", {Op(OP_CALL, VT_INT), 100000, Op(OP_EXIT)}, false},
        {"a script from the stack", {PushI(0), Op(OP_CALL, VT_INT) | 1, 499999, Op(OP_EXIT)}, false},
        {"an extension function", {Op(OP_CALL, VT_INT), 500001, Op(OP_EXIT)}, true},
        {"a function value", {PushI(0), PushI(0), Op(OP_CALLV, VT_VARIABLE), Op(OP_EXIT)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto code = MakeCode(c.words);
        ASSERT_TRUE(VM_Prepare(code->i_pVM));
        EXPECT_EQ(code->i_pVM->m_capturesLocals, c.hands);
        // The two marks are independent: a call alone does not count as reading the locals, even
        // when it may hand them on.
        EXPECT_FALSE(code->i_pVM->m_readsLocals);
    }
}

} // namespace prepare_test
