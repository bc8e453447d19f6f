// The arithmetic and logic instructions: results for the slot types and value
// kinds of both operands, the error texts of each handler, and the text
// length limit of concatenation and repetition.

#include "tests/interpreter/ops_fixture.h"

namespace ops_arith_test {

namespace {

// One row of either table. Both parameterised suites run a row the same way: execute the program,
// compare the captured slot, then compare the first message.
struct Case {
    // Instructions are separated by '|' and run left to right. The operand pushed first is the
    // left one, while the first type suffix names the operand pushed last, the top of the stack:
    // "push.d 7|push.l 2|rem.l.d" has the int64 2 on top and computes 7 over 2. The type on the
    // closing popz must match the slot the instruction leaves, so a new row needs both suffix
    // orders right.
    const char* program;  // operands, the instruction, and the capture of its result
    // The slot type comes first, then the content. A value slot also names the kind it holds,
    // which depends on the operands: i32 7 plus i64 -9 gives "value int64 -2", and bool true plus
    // num 2 gives "value number 3".
    const char* result;   // the captured result slot
    const char* error;    // the first reported message, "" for none
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as Case. Without it a failing row would be shown as raw bytes rather than as its
// program.
void PrintTo(const Case& c, std::ostream* os) { *os << c.program; }

// Integer results wrap at the width of their slot: 65536 * 65536 is 2^32, which leaves 0 in an
// int32. The lowest int32 divided by -1 must give itself back, and its remainder 0, because the
// plain C++ expression overflows and can trap. In rem both operands lose their fraction before the
// division: 7 over 2.5 becomes 7 / 2 = 3. In mod on doubles the fraction counts, so 7.5 by 2
// leaves 1.5. A repeat count is truncated as well, 2.9 giving two copies, and a negative count
// gives the empty text.
const Case kResults[] = {
    // add, sub, mul, div
    {"push.i 2147483647|push.i.e 1|add.i.i|popz.i", "int32 -2147483648", ""},
    {"val num 1.5|val i64 2|add.v.v|popz.v", "value number 3.5", ""},
    {"val i32 7|val i64 -9|add.v.v|popz.v", "value int64 -2", ""},
    {"push.l 0x7FFFFFFFFFFFFFFF|push.i.e 1|add.i.l|popz.l", "int64 -9223372036854775808", ""},
    {"push.d 2.5|push.i.e 2|add.i.d|popz.d", "double 4.5", ""},
    {"val bool true|val num 2|add.v.v|popz.v", "value number 3", ""},
    {"push.i.e 1|val i32 3|sub.v.i|popz.v", "value int32 -2", ""},
    {"push.i -2147483648|push.i.e 1|sub.i.i|popz.i", "int32 2147483647", ""},
    {"push.i 65536|push.i 65536|mul.i.i|popz.i", "int32 0", ""},
    {"push.i.e 7|push.i.e 2|div.i.i|popz.i", "int32 3", ""},
    {"push.d 7|push.d 2|div.d.d|popz.d", "double 3.5", ""},
    {"push.d 1|push.d 0|div.d.d|popz.d", "double inf", ""},
    {"push.i -2147483648|push.i.e -1|div.i.i|popz.i", "int32 -2147483648", ""},
    {"push.l -7|push.i.e 2|div.i.l|popz.l", "int64 -3", ""},
    // strings
    {"push.s \"ab\"|push.s \"cd\"|add.s.s|popz.s", "string \"abcd\"", ""},
    {"val str ab|push.s 99999|add.s.v|popz.v", "value string \"ab\"", ""},
    {"push.i.e 3|push.s \"ab\"|mul.s.i|popz.s", "string \"ababab\"", ""},
    {"push.i.e 0|push.s \"ab\"|mul.s.i|popz.s", "string \"\"", ""},
    {"push.i.e -2|push.s \"ab\"|mul.s.i|popz.s", "string \"\"", ""},
    {"val num 2.9|val str xy|mul.v.v|popz.v", "value string \"xyxy\"", ""},
    // rem (integer quotient) and mod (remainder)
    {"push.d 7.9|push.d 2|rem.d.d|popz.d", "double 3", ""},
    {"push.d -7|push.d 2|rem.d.d|popz.d", "double -3", ""},
    {"push.d 7|push.l 2|rem.l.d|popz.l", "int64 3", ""},
    {"push.i.e 7|push.d 2.5|rem.d.i|popz.d", "double 3", ""},
    {"push.i -2147483648|push.i.e -1|rem.i.i|popz.i", "int32 -2147483648", ""},
    {"push.d -7|push.d 3|mod.d.d|popz.d", "double -1", ""},
    {"push.d 7.5|push.d 2|mod.d.d|popz.d", "double 1.5", ""},
    {"push.i.e -7|push.i.e 3|mod.i.i|popz.i", "int32 -1", ""},
    {"push.l -7|push.i.e 3|mod.i.l|popz.l", "int64 -1", ""},
    {"push.i -2147483648|push.i.e -1|mod.i.i|popz.i", "int32 0", ""},
    // bitwise
    {"push.d 5.7|push.d 3|and.d.d|popz.d", "double 1", ""},
    {"push.d 4|push.b 1|or.b.d|popz.d", "double 5", ""},
    {"push.d 4|push.b 2|or.b.d|popz.d", "double 4", ""},
    {"push.b 6|push.d 7|and.d.b|popz.d", "double 6", ""},
    {"push.b 2|push.b 1|and.b.b|popz.b", "bool 1", ""},
    {"push.b 2|push.b 0|or.b.b|popz.b", "bool 1", ""},
    {"push.b 2|push.b 1|xor.b.b|popz.b", "bool 0", ""},
    {"val num -1|push.i.e 12|xor.i.v|popz.v", "value number -13", ""},
    {"push.i.e 12|push.i.e 10|and.i.i|popz.i", "int32 8", ""},
    {"push.l 12|push.i.e 3|or.i.l|popz.l", "int64 15", ""},
    // shifts
    {"push.i.e 1|push.i.e 33|shl.i.i|popz.i", "int32 2", ""},
    {"push.d 1|push.d 64|shl.d.d|popz.d", "double 1", ""},
    {"push.i 1073741824|push.d 1|shl.d.i|popz.d", "double -2147483648", ""},
    {"push.l 1|push.i.e 40|shl.i.l|popz.l", "int64 1099511627776", ""},
    {"push.d -8|push.d 1|shr.d.d|popz.d", "double 1.8446744073709552e+19", ""},
    {"push.d -8|push.d 1|shr.d.d unsigned|popz.d", "double 9.2233720368547758e+18", ""},
    {"push.i.e -8|push.i.e 1|shr.i.i|popz.i", "int32 -4", ""},
    {"push.i.e -8|push.i.e 1|shr.i.i unsigned|popz.i", "int32 2147483644", ""},
    {"push.i.e -8|push.d 1|shr.d.i|popz.d", "double 4294967292", ""},
    {"push.l -8|push.i.e 1|shr.i.l unsigned|popz.l", "int64 9223372036854775804", ""},
    // neg and not
    {"push.d 0|neg.d|popz.d", "double -0", ""},
    {"push.d 1.5|not.d|popz.d", "double -2", ""},
    {"push.b 5|not.b|popz.b", "bool 0", ""},
    {"push.b 0|not.b|popz.b", "bool 1", ""},
    {"push.b 5|neg.b|popz.b", "bool -5", ""},
    {"push.f 2.75|neg.f|popz.f", "float -2.75", ""},
    {"push.f 2.75|not.f|popz.f", "float -3", ""},
    {"push.i -2147483648|neg.i|popz.i", "int32 -2147483648", ""},
    {"push.l 5|not.l|popz.l", "int64 -6", ""},
    {"val bool true|neg.v|popz.v", "value bool -1", ""},
    {"val i32 5|not.v|popz.v", "value int32 -6", ""},
    {"val i64 -3|neg.v|popz.v", "value int64 3", ""},
};

// The parameter interface is mixed in beside OpsTest because the plain TEST_F cases further down
// use that same fixture without a parameter.
class ArithResults : public OpsTest, public ::testing::WithParamInterface<Case> {};

// Two bool slots combine as truth values, not bits: 2 and 1 gives 1, where a bitwise and would
// give 0. Paired with a double, the slot order matters: a bool 2 on top adds nothing to 4 in
// or.b.d, yet a bool 6 below the top keeps its bits in and.d.b and gives 6.
TEST_P(ArithResults, GiveTheResultInTheRightSlot)
{
    const Case& c = GetParam();
    // For shifts, the operand being shifted sets the width and so the count's mask: an int32
    // shifted left by 33 moves by 33 & 31 = 1, a double shifted by 64 moves by 64 & 63 = 0. With a
    // double in the pair the shr result is read as unsigned before it is stored: int32 -8 shifted
    // right by 1 is -4, stored as 4294967292. The "unsigned" form shifts in zeros instead of the
    // sign, so -8 in int32 becomes 2147483644.
    EXPECT_EQ(Result(c.program), c.result);
    // Also checked for successful rows, where "" requires that the handler reported nothing; a
    // correct result alone would not show that.
    EXPECT_EQ(FirstError(), c.error);
}

// Instances are numbered by their position in the table, so inserting a row in the middle
// renumbers the test names after it.
INSTANTIATE_TEST_SUITE_P(Table, ArithResults, ::testing::ValuesIn(kResults));

// Each handler's own texts, byte for byte: refused kinds on either side,
// strings where the handler takes none, unsupported pairs and zero divisors.
const Case kErrors[] = {
    {"val num 1|val arr 0|add.v.v|popz.v", "value undefined", "DoAdd :1: illegal array use"},
    {"val ptr 0|val num 1|add.v.v|popz.v", "value undefined", "DoAdd :2: illegal pointer use"},
    {"val num 1|val undef 0|add.v.v|popz.v", "value undefined", "DoAdd :1: undefined value"},
    {"val null 0|val num 1|add.v.v|popz.v", "value undefined", "DoAdd :2: Malformed variable"},
    {"val str a|val num 1|add.v.v|popz.v", "value undefined", "DoAdd :: Execution Error"},
    {"push.f 1|push.f 1|add.f.f|popz.i", "int32 0", "DoAdd :: Execution Error"},
    {"val num 1|val str a|sub.v.v|popz.v", "value undefined", "DoSub :: Execution Engine - Cannot operate on string type"},
    {"push.s \"a\"|push.d 1|sub.d.s|popz.i", "int32 0", "DoSub :: Execution Engine - Cannot operate on string type"},
    {"val num 1|val obj 0|sub.v.v|popz.v", "value undefined", "DoSub :1: Malformed variable"},
    {"push.f 1|push.d 1|sub.d.f|popz.i", "int32 0", "DoSub:: Execution Error"},
    {"val num 1|val arr 0|mul.v.v|popz.v", "value undefined", "illegal array use"},
    {"val arr 0|val num 1|mul.v.v|popz.v", "value undefined", "Variable is malformed"},
    {"val undef 0|val num 1|mul.v.v|popz.v", "value undefined", "undefined value"},
    {"val num 1|val unset 0|mul.v.v|popz.v", "value undefined", "Variable is malformed"},
    {"push.s \"ab\"|push.i.e 3|mul.i.s|popz.i", "int32 0", "DoMul :: Execution Error"},
    {"push.l 3|push.s \"ab\"|mul.s.l|popz.i", "int32 0", "DoMul :: Execution Error"},
    {"push.i.e 1|push.i.e 0|div.i.i|popz.i", "int32 0", "DoDiv :: Divide by zero"},
    {"push.l 1|push.l 0|div.l.l|popz.l", "int64 0", "DoDiv :: Divide by zero"},
    {"val num 1|val str a|div.v.v|popz.v", "value undefined", "DoDiv :1: Execution Engine - Cannot operate on string type"},
    {"val str a|val num 1|div.v.v|popz.v", "value undefined", "DoDiv :: Execution Engine - Cannot operate on string type"},
    {"val num 1|val ptr 0|div.v.v|popz.v", "value undefined", "DoDiv :1: illegal pointer use"},
    {"push.d 1|push.d 0.5|rem.d.d|popz.d", "double 0", "DoRem :: Divide by zero"},
    {"push.l 1|push.i.e 0|rem.i.l|popz.l", "int64 0", "DoRem :: Divide by zero"},
    {"val num 1|val str a|rem.v.v|popz.v", "value undefined", "DoRem :1: Execution Engine - Cannot operate on string type"},
    {"val arr 0|val num 1|rem.v.v|popz.v", "value undefined", "DoRem :2: illegal array use"},
    {"push.d 1|push.d 1e-11|mod.d.d|popz.d", "double 0", "DoMod :: Divide by zero"},
    {"push.i.e 1|push.i.e 0|mod.i.i|popz.i", "int32 0", "DoMod :: Divide by zero"},
    {"push.l 1|push.l 0|mod.l.l|popz.l", "int64 0", "DoMod :: Divide by zero"},
    {"push.s \"a\"|push.d 1|mod.d.s|popz.i", "int32 0", "DoMod :: Execution Engine - Cannot operate on string type"},
    {"val num 1|val undef 0|mod.v.v|popz.v", "value undefined", "DoMod :1: undefined value"},
    {"val str a|val num 1|and.v.v|popz.v", "value undefined", "DoAnd :2: Execution Engine - Cannot operate on string type"},
    {"push.d 1|push.s \"a\"|and.s.d|popz.i", "int32 0", "DoAnd :: Execution Engine - Cannot operate on string type"},
    {"push.d 1|push.b 1|xor.b.d|popz.i", "int32 0", "DoXor :: Execution Error"},
    {"push.s \"a\"|push.d 1|or.d.s|popz.i", "int32 0", "DoOr :2: Execution Engine - Cannot operate on string type"},
    {"push.d 1|push.s \"a\"|or.s.d|popz.i", "int32 0", "DoOr :: Execution Engine - Cannot operate on string type"},
    {"val undef 0|val num 1|or.v.v|popz.v", "value undefined", "DoOr :2: undefined value"},
    {"push.d 1|push.s \"a\"|xor.s.d|popz.i", "int32 0", "DoXor :1: Execution Engine - Cannot operate on string type"},
    {"val num 1|val arr 0|shl.v.v|popz.v", "value undefined", "DoShl :: illegal array use"},
    {"val arr 0|val num 1|shl.v.v|popz.v", "value undefined", "DoShl :2: illegal array use"},
    {"push.d 1|push.s \"a\"|shl.s.d|popz.i", "int32 0", "DoShl :: Execution Engine - Cannot operate on string type"},
    {"push.b 1|push.b 1|shl.b.b|popz.i", "int32 0", "DoShl :: Execution Error"},
    {"val num 1|val null 0|shr.v.v|popz.v", "value undefined", "DoShr :1: Malformed variable"},
    {"push.s \"a\"|push.d 1|shr.d.s|popz.i", "int32 0", "DoShr :2: Execution Engine - Cannot operate on string type"},
    {"val arr 0|neg.v|popz.v", "value array", "DoNeg :1: illegal array use"},
    {"val undef 0|neg.v|popz.v", "value undefined", "DoNeg :1: undefined value"},
    {"val str a|neg.v|popz.v", "value string \"a\"", "DoNeg :1: Execution Engine - Cannot operate on string type"},
    {"push.s \"a\"|neg.s|popz.s", "string \"a\"", "DoNeg :: Execution Engine - Cannot operate on string type"},
    {"val arr 0|not.v|popz.v", "value array", "DoNot :: illegal array use"},
    {"val ptr 0|not.v|popz.v", "value kind 3", "DoNot :: Malformed variable"},
    {"val undef 0|not.v|popz.v", "value undefined", "DoNot :: Malformed variable"},
    {"val str a|not.v|popz.v", "value string \"a\"", "DoNot :: Execution Engine - Cannot operate on string type"},
};

// A separate class from ArithResults because an instantiation feeds every test of its suite;
// sharing one class would run both tables through both tests.
class ArithErrors : public OpsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ArithErrors, ReportTheHandlersOwnText)
{
    const Case& c = GetParam();
    // A refused instruction still leaves a slot for popz. Binary operations on values leave
    // undefined, and a zero divisor leaves 0 in the normal result type. Unsupported typed pairs
    // here leave an int32 0, which is why rows such as sub.d.s end in popz.i. neg and not leave
    // their operand as it was, so a refused string is still "a".
    EXPECT_EQ(Result(c.program), c.result);
    EXPECT_EQ(FirstError(), c.error);
}

// The zero-divisor rows depend on rem truncating first: 0.5 becomes 0 and is refused, while mod
// refuses 1e-11 without it being exactly zero. A double div by 0 is absent here because it yields
// inf in the results table.
INSTANTIATE_TEST_SUITE_P(Table, ArithErrors, ::testing::ValuesIn(kErrors));

// A text's length is a 32-bit count: a repetition whose result would be
// longer is refused with the unsupported-operation text, before anything is
// allocated or written.
TEST_F(OpsTest, RepetitionBeyondTheTextLengthIsRefused)
{
    // The result is still a string slot (without a record): its width never
    // depends on the operands' values.
    EXPECT_EQ(Result("push.i 1073741824|push.s \"ab\"|mul.s.i|popz.s"), "string <no record>");
    // 1073741824 copies of two characters make 2147483648, one more than a signed 32-bit count can
    // hold.
    EXPECT_EQ(FirstError(), "DoMul :: Execution Error");
    // The true length is 2147483647 * 3 = 6442450941, which wraps to 2147483645 in 32 bits. That
    // is positive again, so a check for a negative 32-bit product would miss it; the length has to
    // be compared before it is narrowed.
    EXPECT_EQ(Result("push.i 2147483647|push.s \"abc\"|mul.s.i|popz.s"), "string <no record>");
    EXPECT_EQ(FirstError(), "DoMul :: Execution Error");
    // The empty text any number of times is still empty.
    EXPECT_EQ(Result("push.i 2147483647|push.s \"\"|mul.s.i|popz.s"), "string \"\"");
    // The limit applies to the resulting length, 2147483647 * 0 = 0, not to the count. The empty
    // message also shows that the errors of the two earlier runs do not carry over into this one.
    EXPECT_EQ(FirstError(), "");
}

// Operands the stack does not hold are refused before the code runs, not a
// read of the call record.
TEST_F(OpsTest, OperandsBeyondTheStackAreAnUnderflow)
{
    // Run is used instead of Result because the program ends without a popz, so there is no
    // captured slot to compare.
    Run("add.v.v");
    // Below the program lies only the fixture's int32.
    EXPECT_EQ(FirstError(),
              "VM::Exec :: damaged bytecode in tesl_Script_test at offset 4: a slot read as a value was not pushed as one");
}

} // namespace

} // namespace ops_arith_test
