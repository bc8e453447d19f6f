// The comparison instruction: the runner-wide tolerance applied to every
// numeric difference, NaN false for every relation, the wrapping integer
// differences, text order, and the pairs that are never equal.

#include "runner/interpreter/numeric_compare.h"
#include "tests/interpreter/ops_fixture.h"

namespace ops_compare_test {

namespace {

struct Case {
    const char* operands;  // left, then right, then the set instruction's types
    const char* relations;  // results of < <= == != >= >, as "101010"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.operands; }

const char* const kRelations[] = {"lt", "le", "eq", "ne", "ge", "gt"};

const Case kCases[] = {
    {"push.d 1|push.d 2|set.d.d", "110100"},
    {"push.d 2|push.d 2|set.d.d", "011010"},
    // 0.1 + 0.2 against 0.3: the difference lies within the tolerance.
    {"push.d 0.1|push.d 0.2|add.d.d|push.d 0.3|set.d.d", "011010"},
    {"push.d 1|push.d 1.00000001|set.d.d", "110100"},
    {"push.d nan|push.d 1|set.d.d", "000000"},
    {"push.d 1|push.d nan|set.d.d", "000000"},
    {"push.d nan|push.d nan|set.d.d", "000000"},
    {"push.d inf|push.d inf|set.d.d", "000000"},
    {"val num nan|val i32 1|set.v.v", "000000"},
    {"push.d inf|push.d 1|set.d.d", "000111"},
    // Integers compare by value: a difference that would wrap does not turn
    // the order round.
    {"push.i -2147483648|push.i.e 1|set.i.i", "110100"},
    {"push.i 2147483647|push.i.e -1|set.i.i", "000111"},
    {"push.d -2147483648|push.d 1|set.d.d", "110100"},
    {"push.l -9223372036854775808|push.l 1|set.l.l", "110100"},
    {"push.l 9223372036854775807|push.i.e -1|set.i.l", "000111"},
    {"push.i.e 3|push.l 3|set.l.i", "011010"},
    {"push.i.e 3|push.d 3.00000000001|set.d.i", "011010"},
    {"push.b 1|push.i.e 1|set.i.b", "011010"},
    // number against bool slot: the difference truncated to int32.
    {"push.d 1.5|push.b 1|set.b.d", "011010"},
    {"push.b 1|push.s \"x\"|set.s.b", "011010"},
    {"push.b 1|push.s 99999|set.s.b", "000111"},
    // value kinds: bool values are numbers, arrays compare by reference.
    {"val bool true|val num 1|set.v.v", "011010"},
    {"val i64 5|val i32 4|set.v.v", "000111"},
    {"val undef 0|val undef 0|set.v.v", "011010"},
    {"val undef 0|val num 0|set.v.v", "000100"},
    // texts: unsigned bytes, first difference decides, no tolerance.
    {"push.s \"abc\"|push.s \"abd\"|set.s.s", "110100"},
    {"push.s \"ab\\x80\"|push.s \"ab\\x7f\"|set.s.s", "000111"},
    {"push.s \"ab\"|push.s \"abc\"|set.s.s", "110100"},
    {"val str same|push.s \"same\"|set.s.v", "011010"},
    {"push.s \"\"|push.s 99999|set.s.s", "011010"},
    {"push.s 99999|push.s \"a\"|set.s.s", "000111"},
    {"push.s \"a\"|push.s 99999|set.s.s", "000111"},
    // pairs without an order: only != holds.
    {"push.d 1|push.s \"1\"|set.s.d", "000100"},
    {"push.l 1|push.s \"1\"|set.s.l", "000100"},
    {"push.f 1|push.f 1|set.f.f", "000100"},
};

class Comparisons : public OpsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Comparisons, EveryRelation)
{
    const Case& c = GetParam();
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(kRelations[r]);
        const std::string expected = std::string("bool ") + c.relations[r];
        EXPECT_EQ(Result(std::string(c.operands) + " " + kRelations[r] + "|popz.b"), expected);
        EXPECT_EQ(FirstError(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Comparisons, ::testing::ValuesIn(kCases));

TEST_F(OpsTest, ComparisonToleranceIsSettable)
{
    EXPECT_EQ(NumericCompareEpsilon, 1e-10);
    EXPECT_EQ(Result("push.d 1|push.d 1.4|set.d.d eq|popz.b"), "bool 0");
    NumericCompareEpsilon = 0.5;
    EXPECT_EQ(Result("push.d 1|push.d 1.4|set.d.d eq|popz.b"), "bool 1");
    // The tolerance applies to integer differences too.
    EXPECT_EQ(Result("push.i.e 3|push.i.e 2|set.i.i gt|popz.b"), "bool 1");
    NumericCompareEpsilon = 1.5;
    EXPECT_EQ(Result("push.i.e 3|push.i.e 2|set.i.i gt|popz.b"), "bool 0");
    EXPECT_EQ(Result("push.i.e 3|push.i.e 2|set.i.i eq|popz.b"), "bool 1");
}

// Code 0 names no relation: false for every pair, ordered or not.
TEST_F(OpsTest, CodeZeroHoldsForNoPair)
{
    for (const char* operands : {"push.d 2|push.d 1|set.d.d", "push.d 1|push.d 2|set.d.d", "push.i.e 3|push.i.e 2|set.i.i",
                                 "push.s \"b\"|push.s \"a\"|set.s.s", "push.d 1|push.s \"1\"|set.s.d",
                                 "val undef 0|val undef 0|set.v.v"}) {
        SCOPED_TRACE(operands);
        EXPECT_EQ(Result(std::string(operands) + " 0|popz.b"), "bool 0");
        EXPECT_EQ(FirstError(), "");
    }
}

TEST_F(OpsTest, ComparisonRefusesMalformedValues)
{
    EXPECT_EQ(Result("val num 1|val null 0|set.v.v ne|popz.b"), "bool 1");
    EXPECT_EQ(FirstError(), "DoSet :1: Malformed variable");
    EXPECT_EQ(Result("val unset 0|val num 1|set.v.v eq|popz.b"), "bool 0");
    EXPECT_EQ(FirstError(), "DoSet :2: Malformed variable");
}

TEST_F(OpsTest, ComparisonReleasesItsOperands)
{
    const int64_t before = RefString_LiveTexts();
    EXPECT_EQ(Result("val str abc|val str abc|set.v.v eq|popz.b|push.s \"x\"|push.s \"y\"|set.s.s lt|popz.b"),
              "bool 1, bool 1");
    // Only the two seed texts of the fixture are still alive.
    EXPECT_EQ(RefString_LiveTexts(), before + 2);
}

} // namespace

} // namespace ops_compare_test
