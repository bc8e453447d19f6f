// Games with the object system on, made by the game-data builder, whose
// create event updates local variables with the script-object operators as
// script code writes them (a = a + 1: the constant pushed and made a value,
// then the operator's variant 1), and joins texts held in locals. These
// words run as one fused step, and the joined texts are records that hold
// their text in their own block: the results must be the operators' own.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "runner/foundation/ref_string.h"
#include "tests/support/script_values_game.h"

namespace script_add_locals_game_test {

namespace {

using script_values::FreshRunner;
using script_values::Num;
using script_values::Str;

std::string Local(const std::string& name) { return "push.l.v local." + name + "\n"; }
std::string SetLocal(const std::string& name, const std::string& value) { return value + "pop.v.v local." + name + "\n"; }
// name = name <op> constant, in the script-object form.
std::string Update(const std::string& name, const std::string& op, const std::string& constant)
{
    return Local(name) + constant + op + ".v.v variant 1\npop.v.v local." + name + "\n";
}
std::string Keep(size_t i, const std::string& value) { return value + "pop.v.v self.r" + std::to_string(i) + "\n"; }

void PlayWithLocals(const std::string& create)
{
    FreshRunner();
    PlayDescribedGame("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                      "roomorder 0\ncode create locals 3\n" +
                      create + "exit.i\nend\n");
}

TEST(ScriptAddOfLocals, UpdatesByAConstantGiveTheOperatorsResults)
{
    const std::string intConstant = "push.i 3\nconv.i.v\n";
    const std::string boolTrue = "push.i 1\nconv.i.b\nconv.b.v\n";
    const std::string create =
        // Three adds of 1.5.
        SetLocal("a", Num(0)) + Update("a", "add", Num(1.5)) + Update("a", "add", Num(1.5)) +
        Update("a", "add", Num(1.5)) + Keep(0, Local("a")) +
        // An int32 constant made a value, then a subtraction.
        SetLocal("a", Num(2)) + Update("a", "mul", intConstant) + Update("a", "sub", Num(0.5)) + Keep(1, Local("a")) +
        // Infinity times 0: the runtime's NaN, not the processor's.
        SetLocal("a", Num(1e308)) + Update("a", "mul", Num(10)) + Update("a", "mul", Num(0)) + Keep(2, Local("a")) +
        // A bool converts to its payload; the result is a number.
        SetLocal("a", boolTrue) + Update("a", "add", Num(1)) + Keep(3, Local("a")) +
        // A text joins the constant's text.
        SetLocal("a", Str("x")) + Update("a", "add", Num(1)) + Keep(4, Local("a")) +
        // The sum left on the stack, stored elsewhere.
        SetLocal("a", Num(5)) + Keep(5, Local("a") + Num(0.25) + "add.v.v variant 1\n") +
        Keep(6, Num(1e308) + Num(10) + "mul.v.v variant 1\n" + Num(0) + "mul.v.v variant 1\n") +
        // Infinities of both signs added as two values.
        Keep(7, Num(1e308) + Num(10) + "mul.v.v variant 1\n" + Num(-1e308) + Num(10) + "mul.v.v variant 1\n" +
                    "add.v.v variant 1\n");
    PlayWithLocals(create);
    double d = 0;
    ASSERT_TRUE(script_values::StoredNumber(0, &d));
    EXPECT_EQ(d, 4.5);
    ASSERT_TRUE(script_values::StoredNumber(1, &d));
    EXPECT_EQ(d, 5.5);
    ASSERT_TRUE(script_values::StoredNumber(2, &d));
    EXPECT_EQ(std::bit_cast<uint64_t>(d), 0x7FFFFFFFFFFFFFFFull);
    ASSERT_TRUE(script_values::StoredNumber(3, &d)) << "true + 1 is a number";
    EXPECT_EQ(d, 2);
    EXPECT_EQ(script_values::StoredText(4), "x1");
    ASSERT_TRUE(script_values::StoredNumber(5, &d));
    EXPECT_EQ(d, 5.25);
    for (size_t i : {6, 7}) {
        ASSERT_TRUE(script_values::StoredNumber(i, &d));
        EXPECT_EQ(std::bit_cast<uint64_t>(d), 0x7FFFFFFFFFFFFFFFull) << i;
    }
}

// A joined text is a value: a copy of it in another local keeps its text
// when the first local is appended to (the typed add, which appends in place
// where it may) or joined onto again, and the locals' texts are all released
// with the game.
TEST(ScriptAddOfLocals, JoinedTextsStayValuesWhenCopiedAppendedToAndFreed)
{
    FreshRunner();
    const int64_t textsBefore = RefString_LiveTexts();
    const std::string typedAppend = Local("t") + Str("!") + "add.v.v\npop.v.v local.t\n";
    const std::string create =
        SetLocal("a", Str("ab")) + SetLocal("t", Local("a") + Str("cd") + "add.v.v variant 1\n") +
        SetLocal("u", Local("t")) + typedAppend + typedAppend + Keep(0, Local("t")) + Keep(1, Local("u")) +
        Keep(2, Local("a")) +
        // Joined onto again, the joined text on either side.
        SetLocal("t", Local("u") + Local("u") + "add.v.v variant 1\n") + Keep(3, Local("t")) +
        SetLocal("u", Str("") + Local("u") + "add.v.v variant 1\n") + Keep(4, Local("u")) +
        // A local overwritten by a number drops its joined text.
        SetLocal("t", Num(1)) + Keep(5, Local("t"));
    PlayWithLocals(create);
    EXPECT_EQ(script_values::StoredText(0), "abcd!!");
    EXPECT_EQ(script_values::StoredText(1), "abcd") << "the copy keeps the joined text";
    EXPECT_EQ(script_values::StoredText(2), "ab");
    EXPECT_EQ(script_values::StoredText(3), "abcdabcd");
    EXPECT_EQ(script_values::StoredText(4), "abcd");
    double d = 0;
    ASSERT_TRUE(script_values::StoredNumber(5, &d));
    EXPECT_EQ(d, 1);
    FreshRunner();
    EXPECT_EQ(RefString_LiveTexts(), textsBefore) << "every joined text is freed";
}

} // namespace

} // namespace script_add_locals_game_test
