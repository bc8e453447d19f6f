// Conversion between slot types, duplication (copy and swap forms) and the
// branches.

#include "runner/foundation/error.h"
#include "tests/interpreter/ops_fixture.h"
#include "tests/support/value_helpers.h"

namespace ops_conv_dup_branch_test {

namespace {

// One row of the conversion table: a program in the fixture's '|' notation and what has to come
// out of it.
struct Case {
    const char* program;
    // Compared with the text from Result, which lists the popz captures in pop order, top slot
    // first, and has already checked and removed the sentinel.
    const char* result;
    // First error line of the run, matched exactly; "" demands that none was reported.
    const char* error;
};

// GoogleTest finds this overload through the namespace of Case, so a failing row shows its program
// instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.program; }

// The rows pin edge values. Numbers become true above 0.5, so 0.5 and -3 give 0 while 0.51 gives
// 1. An int64 going to int32 keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1. A double
// out of range gives the smallest integer instead, as 3e9 does.
const Case kConversions[] = {
    // double source
    {"push.d 3.14159265|conv.d.s|popz.s", "string \"3.14159\"", ""},
    {"push.d 1234567|conv.d.s|popz.s", "string \"1.23457e+06\"", ""},
    {"push.d 0.5|conv.d.b|popz.b", "bool 0", ""},
    {"push.d 0.51|conv.d.b|popz.b", "bool 1", ""},
    {"push.d -2.9|conv.d.i|popz.i", "int32 -2", ""},
    {"push.d 3e9|conv.d.i|popz.i", "int32 -2147483648", ""},
    {"push.d nan|conv.d.l|popz.l", "int64 -9223372036854775808", ""},
    {"push.d 0.1|conv.d.f|popz.f", "float 0.10000000149011612", ""},
    {"push.d 2.5|conv.d.v|popz.v", "value number 2.5", ""},
    // float source
    {"push.f 2.75|conv.f.d|popz.d", "double 2.75", ""},
    {"push.f 2.75|conv.f.s|popz.s", "string \"2.75\"", ""},
    {"push.f 0.75|conv.f.b|popz.b", "bool 1", ""},
    // int32 source
    {"push.i.e -3|conv.i.b|popz.b", "bool 0", ""},
    {"push.i.e -3|conv.i.l|popz.l", "int64 -3", ""},
    {"push.i.e 7|conv.i.v|popz.v", "value number 7", ""},
    {"push.i.e -42|conv.i.s|popz.s", "string \"-42\"", ""},
    {"push.i.e 7|conv.i.f|popz.f", "float 7", ""},
    // int64 source
    {"push.l 4294967297|conv.l.i|popz.i", "int32 1", ""},
    {"push.l -1|conv.l.b|popz.b", "bool 0", ""},
    {"push.l 9007199254740993|conv.l.d|popz.d", "double 9007199254740992", ""},
    {"push.l 4294967297|conv.l.v|popz.v", "value int64 4294967297", ""},
    {"push.l -5000000000|conv.l.s|popz.s", "string \"-5000000000\"", ""},
    // bool source
    {"push.b 2|conv.b.d|popz.d", "double 1", ""},
    {"push.b 2|conv.b.i|popz.i", "int32 1", ""},
    {"push.b 2|conv.b.v|popz.v", "value bool 1", ""},
    {"push.b 2|conv.b.s|popz.s", "string \"true\"", ""},
    {"push.b 0|conv.b.s|popz.s", "string \"false\"", ""},
    // string source
    {"val str true|conv.v.b|popz.b", "bool 1", ""},
    {"val str TRUE|conv.v.b|popz.b", "bool 0", ""},
    {"val str 1|conv.v.b|popz.b", "bool 0", ""},
    {"push.s \" 42abc\"|conv.s.d|popz.d", "double 42", ""},
    {"push.s \"abc\"|conv.s.d|popz.d", "double 0", ""},
    {"push.s \"2.5e2x\"|conv.s.d|popz.d", "double 250", ""},
    {"push.s \"-17.9\"|conv.s.i|popz.i", "int32 -17", ""},
    {"push.s \"8589934592\"|conv.s.l|popz.l", "int64 8589934592", ""},
    {"push.s 99999|conv.s.i|popz.i", "int32 0", ""},
    {"push.s \"x\"|conv.s.v|popz.v", "value string \"x\"", ""},
    {"val str y|conv.v.s|popz.s", "string \"y\"", ""},
    // value source by kind
    {"val bool true|conv.v.v|popz.v", "value number 1", ""},
    {"val undef 0|conv.v.v|popz.v", "value bool 0", ""},
    {"val null 0|conv.v.i|popz.i", "int32 0", ""},
    {"val i32 -9|conv.v.v|popz.v", "value number -9", ""},
    {"val i64 12|conv.v.d|popz.d", "double 12", ""},
    {"val num 2.5|conv.v.s|popz.s", "string \"2.5\"", ""},
    // refused kinds: reported, then filled by the argument getters' rules
    {"val arr 0|conv.v.d|popz.d", "double 0", "DoConv :1: illegal array use"},
    {"val ptr 0|conv.v.b|popz.b", "bool 0", "DoConv :1: illegal pointer use"},
    {"val unset 0|conv.v.i|popz.i", "int32 0", "DoConv :1: Could not find variable"},
    {"val obj 0|conv.v.s|popz.s", "string \"null\"", "DoConv :1: Malformed variable"},
    {"val arr 0|conv.v.v|popz.v", "value array", "DoConv :1: illegal array use"},
    {"push.f 1|.word 0x071F0000|popz.f", "float 1", "DoConv :: Execution Error"},
};

class Conversions : public OpsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Conversions, ReplaceTheTopSlot)
{
    const Case& c = GetParam();
    // Result has to come first, since FirstError reads the console of the latest run. In rows that
    // expect an error the result is still present, because the fixture captures the pops directly
    // following the failing instruction.
    EXPECT_EQ(Result(c.program), c.result);
    EXPECT_EQ(FirstError(), c.error);
}

// Each row becomes a test numbered by its position, so a row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Table, Conversions, ::testing::ValuesIn(kConversions));

TEST_F(OpsTest, DupCopiesSlotsOfEveryType)
{
    // The operand is one less than the number of slots copied: 1 copies two, and the pair keeps
    // its order, so the pops read 2, 1, 2, 1.
    EXPECT_EQ(Result("push.i.e 1|push.i.e 2|dup.i 1|popz.i|popz.i|popz.i|popz.i"),
              "int32 2, int32 1, int32 2, int32 1");
    EXPECT_EQ(Result("push.d 1.5|dup.d 0|popz.d|popz.d"), "double 1.5, double 1.5");
    // Values gain a reference each; string slots get a record of their own.
    const int64_t texts = RefString_LiveTexts();
    EXPECT_EQ(Result("val str a|val num 2|dup.v 1|popz.v|popz.v|popz.v|popz.v"),
              "value number 2, value string \"a\", value number 2, value string \"a\"");
    // One more text although "a" was captured twice: the seed and both captured values share a
    // single record, and the captures hold their references until the next run clears them.
    EXPECT_EQ(RefString_LiveTexts(), texts + 1);
    EXPECT_EQ(Result("push.s \"t\"|dup.s 0|popz.s|popz.s"), "string \"t\", string \"t\"");
    // Two strings and the sentinel. The assertion ends the test before the copies below could
    // index past the captures.
    ASSERT_EQ(Captured().size(), 3u);
    RefString* first;
    RefString* second;
    memcpy(&first, Captured()[0].bytes, 8);
    memcpy(&second, Captured()[1].bytes, 8);
    EXPECT_NE(first, second);
    // A count of 1 shows that the duplicate owns its record alone, so releasing one slot cannot
    // affect the other.
    EXPECT_EQ(first->m_refCount, 1);
    // A type byte of 7 or more does nothing.
    EXPECT_EQ(Result("push.i.e 4|.word 0x86070000|popz.i"), "int32 4");
}

TEST_F(OpsTest, DupOfAnArrayAddsAReference)
{
    Result("val arr 0|dup.v 0|popz.v|popz.v");
    ASSERT_EQ(Captured().size(), 3u);
    RValue v;
    // A borrowed view: the fixture releases the captured slot later, so releasing v here as well
    // would drop a reference twice.
    memcpy(&v, Captured()[0].bytes, 16);
    // Checked before pArray is read, since that pointer means something only for an array value.
    ASSERT_EQ(RValue_Kind(&v), VALUE_ARRAY);
    EXPECT_EQ(v.pArray->m_refCount, 3);  // the seed and both copies
}

TEST_F(OpsTest, DupSwapMovesGroupsKeepingTheirOrder)
{
    EXPECT_EQ(Result("val num 1|val num 2|dup.v 0x11, 1|popz.v|popz.v"), "value number 1, value number 2");
    // The top two values go beneath the next one.
    EXPECT_EQ(Result("val num 1|val num 2|val num 3|dup.v 0x21, 1|popz.v|popz.v|popz.v"),
              "value number 1, value number 3, value number 2");
    // Starting from 3 on top of 2 on top of 1, only the 3 goes beneath the other two, which stay
    // in order: the pops give 2, 1, 3.
    EXPECT_EQ(Result("val num 1|val num 2|val num 3|dup.v 0x12, 1|popz.v|popz.v|popz.v"),
              "value number 2, value number 1, value number 3");
}

TEST_F(OpsTest, DupSwapOfTypedSlotsIsFatal)
{
    // The refused swap leaves both slots as they were, so 2 is still popped before 1.
    EXPECT_EQ(Result("push.i.e 1|push.i.e 2|dup.i 0x11, 1|popz.i|popz.i"), "int32 2, int32 1");
    EXPECT_EQ(FirstError(), "Argument type 2 currently unhandled by DoDup swap mode");
}

TEST_F(OpsTest, DupBeyondTheStackIsAnUnderflow)
{
    // Asks for four values where none was pushed. Run is used because Result would also insist on
    // an intact sentinel. Offset 4 is the word right after the sentinel's push.
    Run("dup.v 3");
    // Below the program lies only the fixture's int32.
    EXPECT_EQ(FirstError(),
              "VM::Exec :: damaged bytecode in tesl_Script_test at offset 4: a slot read as a value was not pushed as one");
}

// A bool left behind by bt or bf would be popped in place of the sentinel, so Result's check
// catches it. In the loop, dup.i 0 keeps the counter alive because the comparison consumes both
// operands: 1 and 2 are below 3 and jump back, 3 falls through and is popped.
TEST_F(OpsTest, BranchesForwardAndBackward)
{
    // b forward over a push; bt and bf pop their bool whether or not they jump.
    EXPECT_EQ(Result("b skip|push.i.e 1|popz.i|skip: push.i.e 2|popz.i"), "int32 2");
    EXPECT_EQ(Result("push.b 2|bt yes|push.i.e 1|popz.i|yes: push.i.e 3|popz.i"), "int32 3");
    // Not taken: execution falls through the first push and runs on into the target, so both
    // numbers appear.
    EXPECT_EQ(Result("push.b 0|bt yes|push.i.e 1|popz.i|yes: push.i.e 3|popz.i"), "int32 1, int32 3");
    EXPECT_EQ(Result("push.b 0|bf no|push.i.e 1|popz.i|no: push.i.e 4|popz.i"), "int32 4");
    // Any nonzero bool counts as true, here 7, so bf does not jump.
    EXPECT_EQ(Result("push.b 7|bf no|push.i.e 1|popz.i|no: push.i.e 4|popz.i"), "int32 1, int32 4");
    // Backward: a loop that counts to 3 with dup, set and bt.
    EXPECT_EQ(Result("push.i.e 0|top: push.i.e 1|add.i.i|dup.i 0|push.i.e 3|set.i.i lt|bt top|popz.i"), "int32 3");
}

// The offset counts words from the branch itself; counted from the following word, -1 would make
// the branch jump to itself forever. A 1 in the result would mean that the backward jump was not
// taken.
TEST_F(OpsTest, BranchOffsetMinusOneTargetsThePreviousWord)
{
    // The b -1 runs the b before it, which jumps over the push of 1.
    EXPECT_EQ(Result("b over|b done|over: b -1|push.i.e 1|popz.i|done: push.i.e 6|popz.i"), "int32 6");
}

} // namespace

} // namespace ops_conv_dup_branch_test
