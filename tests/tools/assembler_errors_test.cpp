// Bad assembler input gives an error naming its line, never a crash.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>
#include <string>

#include "tools/gamedata/assembler.h"

namespace assembler_errors_test {

namespace {

// One row of the table: a source text holding exactly one mistake, the line that must be blamed,
// counted from 1, and the wording expected for it.
struct ErrorCase {
    const char* text;
    int line;
    // Compared whole with the error's message, so it has no "line N: " in front; that prefix
    // appears only in the output of Text and ErrorText.
    const char* message;
};

// Test names show the case's text, with anything but letters, digits and
// dots made '_'.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    // The cast matters because isalnum is undefined for a negative char other than EOF. As an
    // example, "push.i.e 1\n\nbogus" prints as push.i.e_1__bogus.
    for (const char* p = c.text; *p; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' ? *p : '_');
}

class AssemblerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AssemblerErrors, ReportsTheLineAndTheCause)
{
    const ErrorCase& c = GetParam();
    gamedata::Assembly a = gamedata::Assemble(c.text);
    // Asserting exactly one error also checks that a single mistake sets off no follow-up errors,
    // and it stops the test before errors[0] is read from an empty list.
    ASSERT_EQ(a.errors.size(), 1u) << c.text << "\n" << a.ErrorText();
    EXPECT_EQ(a.errors[0].line, c.line) << c.text;
    EXPECT_EQ(a.errors[0].message, c.message) << c.text;
}

const ErrorCase kCases[] = {
    {"foo.i", 1, "unknown mnemonic \"foo.i\""},
    {"push.i.e 1\n\nbogus", 3, "unknown mnemonic \"bogus\""},
    {"add.i", 1, "\"add\" takes 2 type suffixes, not 1"},
    {"ret", 1, "\"ret\" takes 1 type suffix, not 0"},
    {"push.l.v.v self.x", 1, "\"push.l\" takes 1 type suffix, not 2"},
    {"add.i.x", 1, "unknown type suffix \".x\""},
    {"b nowhere", 1, "undefined label \"nowhere\""},
    {"ret.v\nbt missing\nret.v", 2, "undefined label \"missing\""},
    {"x:\nret.v\nx:", 3, "label \"x\" is defined twice"},
    {"leave: ret.v", 1, "\"leave\" is a reserved word and cannot name a label"},
    {"push.i.e 40000", 1, "immediate 40000 out of range (-32768 to 32767)"},
    {"push.i.e -32769", 1, "immediate -32769 out of range (-32768 to 32767)"},
    {"push.i 2147483648", 1, "int32 2147483648 out of range (-2147483648 to 2147483647)"},
    {"push.l 0x10000000000000000", 1, "int64 0x10000000000000000 out of range (-9223372036854775808 to 9223372036854775807)"},
    {"call.v 65536", 1, "argument count 65536 out of range (0 to 65535)"},
    {"call.i f, -1", 1, "argument count -1 out of range (0 to 65535)"},
    {"dup.v 256", 1, "count 256 out of range (0 to 255)"},
    {"set.d.d 16", 1, "relation 16 out of range (0 to 15)"},
    {"add.v.v variant 16", 1, "variant 16 out of range (0 to 15)"},
    {"b 4194304", 1, "branch offset 4194304 out of range (-4194304 to 4194303)"},
    {"b 0x800000", 1, "branch offset 0x800000 out of range (-4194304 to 4194303)"},
    {"popv.v.v 40000", 1, "scope 40000 out of range (-32768 to 32767)"},
    {"push.v 200000.x", 1, "scope 200000 out of range (-32768 to 32767, or 67232 to 132767)"},
    {"push.v self.0x10000000", 1, "variable id 0x10000000 out of range (0 to 268435455)"},
    {"pop.e.v 128, 0", 1, "exchange distance 128 out of range (-128 to 127)"},
    {"push.v self", 1, "expected a variable reference such as self.x, not \"self\""},
    {"push.v somewhere.x", 1, "unknown scope \"somewhere\""},
    {"push.v self.x, readonly", 1, "unexpected operand \"readonly\""},
    {"push.l.d self.x", 1, "\"push.l\" takes the type .v"},
    {"pop.d.v self.x", 1, "\"pop\" with the first type .d has no variable operand; write the words with .word"},
    {"push.d 1.5.3", 1, "expected a double, not \"1.5.3\""},
    {"push.f 1e99", 1, "expected a float, not \"1e99\""},
    {"push.i twelve", 1, "expected a number for the int32, not \"twelve\""},
    {"push.s \"abc", 1, "malformed string literal \"abc"},
    {"push.s \"a\\qb\"", 1, "malformed string literal \"a\\qb\""},
    {"ret.v 1", 1, "\"ret\" takes 0 operands, not 1"},
    {"call.i f", 1, "\"call\" takes 2 operands, not 1"},
    {"push.i.e 1,", 1, "empty operand"},
    {"shl.i.i unsigned", 1, "unexpected operand \"unsigned\""},
    {"pushenv end, objet\nend:", 1, "unexpected operand \"objet\""},
    {".byte 1", 1, "unknown directive \".byte\""},
    {".word", 1, ".word needs at least one value"},
    {".word 0x100000000", 1, "word 0x100000000 out of range (-2147483648 to 2147483647)"},
    {".line", 1, ".line needs one line number"},
    {"ret.v\n.line 0", 2, "line numbers start at 1"},
    {".line x", 1, "expected a number for the line number, not \"x\""},
};

// Each row becomes a test of its own, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Table, AssemblerErrors, ::testing::ValuesIn(kCases));

TEST(AssemblerErrorList, ListsEveryBadLineInLineOrder)
{
    gamedata::Assembly a = gamedata::Assemble(
        "b later_missing\n"
        "push.i.e 1\n"
        "frob.v\n"
        "push.i.e 99999\n"
        "ret.v\n");
    ASSERT_EQ(a.errors.size(), 3u) << a.ErrorText();
    EXPECT_EQ(a.errors[0].line, 1);
    EXPECT_EQ(a.errors[1].line, 3);
    EXPECT_EQ(a.errors[2].line, 4);
    EXPECT_EQ(a.ErrorText(),
              "line 1: undefined label \"later_missing\"\n"
              "line 3: unknown mnemonic \"frob.v\"\n"
              "line 4: immediate 99999 out of range (-32768 to 32767)\n");
}

TEST(AssemblerErrorList, BranchBeyondTheOffsetRangeIsRefused)
{
    // The branch is word 0 and the zeros start at word 1. The first zero and the loop's 4194303
    // more make 4194304 words, so "far" lands on word 4194305, past the largest forward offset of
    // 4194303.
    std::string text = "b far\n.word " + std::string("0");
    for (int i = 1; i < (1 << 22); ++i) text += ",0";
    text += "\nfar:\n";
    gamedata::Assembly a = gamedata::Assemble(text);
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].Text(), "line 1: branch to \"far\" out of range");
}

// Garbage made of the assembler's own pieces must never crash it.
TEST(AssemblerErrorList, SurvivesScrambledInput)
{
    // The pieces are joined with no separator, so "push", "." and "v" can form a real mnemonic,
    // while a lone quote, a lone backslash or "0x" without digits leaves a token unfinished.
    const char* pieces[] = {"push", ".", "v", "i", "e", "self", "stack", ":", "[", "]", "\"", "\\", ",", " ",
                            "0x",   "-", "9", "L",  "\n", ";",    "call",  "b", "x", "leave", "pop", "break"};
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distribution's mapping may differ in another.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int n = std::uniform_int_distribution<int>(1, 40)(rng);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        gamedata::Assembly a = gamedata::Assemble(text);
        // No error is demanded, since a scramble can be valid, such as one of newlines alone.
        // Those reported must still point at a real line, counted from 1.
        for (const auto& e : a.errors) EXPECT_GE(e.line, 1);
    }
}

}  // namespace

} // namespace assembler_errors_test
