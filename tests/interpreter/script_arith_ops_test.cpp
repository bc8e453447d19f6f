// The script-object forms (variant 1) of add, sub, mul and div run by the
// handlers that preparation chooses, against the general handlers: random
// operands of every value kind and slot type (numbers near the limits, -0,
// NaN, infinities, bools, int32 and int64 values, undefined and null), so
// that the number pairs the prepared handlers take and every pair they hand
// on both run. Both runs must leave the same bytes and report the same first
// error. And the join of two texts refuses a result longer than a text can
// count, in script code as in the interpreter's own add.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runner/interpreter/ops_fast.h"
#include "runner/interpreter/ops_script.h"
#include "runner/preparation/prepare.h"
#include "tests/interpreter/ops_fixture.h"

namespace script_arith_ops_test {

namespace {

class ScriptArithOps : public OpsTest {
protected:
    std::mt19937_64 random{20261217};

    double Number()
    {
        const double sign = (random() & 1) ? -1.0 : 1.0;
        switch (random() % 6) {
        case 0: return static_cast<double>(static_cast<int64_t>(random() % 2001) - 1000);
        case 1: return sign * std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 80) - 40);
        case 2: return sign * static_cast<double>(random() % 100) / 64.0;
        default: break;
        }
        const double specials[] = {0.0, -0.0, 1.0, -1.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                   1e308, -1e308, 5e-324, 2147483647.0, -2147483648.0, 9007199254740993.0};
        return specials[random() % (sizeof specials / sizeof specials[0])];
    }

    Pushed Operand()
    {
        const double d = Number();
        switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: return {"val num " + Format(d), 'v'};
        case 4: return {std::string("val bool ") + ((random() & 1) ? "true" : "false"), 'v'};
        case 5: return {"val i32 " + std::to_string(static_cast<int32_t>(random() % 41) - 20), 'v'};
        case 6: return {"val i64 " + std::to_string(static_cast<int64_t>(random() % 41) - 20), 'v'};
        case 7: return {(random() & 1) ? "val undef" : "val null", 'v'};
        case 8: return {"push.d " + Format(d), 'd'};
        default: return {"push.i " + std::to_string(static_cast<int32_t>(random() % 4001) - 2000), 'i'};
        }
    }
};

TEST_F(ScriptArithOps, PreparedHandlersGiveTheGeneralHandlersResults)
{
    const char* ops[] = {"add", "sub", "mul", "div"};
    int numberPairs = 0;
    for (int round = 0; round < 3000; ++round) {
        const Pushed left = Operand(), right = Operand();
        // The script forms take at least one value (two constants are the
        // compiler's to fold).
        if (left.type != 'v' && right.type != 'v') continue;
        const std::string program = left.line + "|" + right.line + "|" + ops[random() % 4] + "." + right.type + "." +
                                    left.type + " variant 1|popz.v";
        ExpectAsGeneral(program);
        if (left.line.rfind("val num", 0) == 0 || right.line.rfind("val num", 0) == 0) ++numberPairs;
    }
    EXPECT_GT(numberPairs, 1000);
}

// Preparation chooses a handler of its own for the script forms of the four
// operators on every pair with a value, and none for mod's script form.
TEST_F(ScriptArithOps, PreparationChoosesTheFastHandlersForValuePairs)
{
    for (const char* op : {"add", "sub", "mul", "div"}) {
        for (const char* types : {".v.v", ".i.v", ".d.v", ".v.i", ".v.d"}) {
            const gamedata::Assembly a = gamedata::Assemble(std::string(op) + types + " variant 1\n");
            ASSERT_TRUE(a.ok()) << a.ErrorText();
            const VMHandler chosen = VM_ChooseFastHandler(a.words[0], nullptr);
            EXPECT_NE(chosen, nullptr) << op << types;
            EXPECT_NE(chosen, g_HandlerTable[Instr_HandlerIndex(a.words[0])]) << op << types;
        }
    }
    const gamedata::Assembly mod = gamedata::Assemble("mod.v.v variant 1\n");
    ASSERT_TRUE(mod.ok()) << mod.ErrorText();
    EXPECT_EQ(VM_ChooseFastHandler(mod.words[0], nullptr), nullptr);
}

// The join both adds use: the texts one after the other, and nothing (no
// record, the bytes never read) when the result would pass 2^31 - 1 bytes.
TEST(TextJoin, JoinsAndRefusesTextsLongerThanARecordCounts)
{
    RefString* joined = Ops_JoinBytes("ab", 2, "cde", 3);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined->Text(), "abcde");
    EXPECT_EQ(joined->m_size, 5);
    joined->DecRef();

    RefString* empty = Ops_JoinBytes("", 0, "", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->Text(), "");
    empty->DecRef();

    const char one[] = "x";
    EXPECT_EQ(Ops_JoinBytes(one, 2147483647u, one, 1), nullptr);
    EXPECT_EQ(Ops_JoinBytes(one, 1, one, 2147483647u), nullptr);
    EXPECT_EQ(Ops_JoinBytes(one, 1u << 31, one, 1u << 31), nullptr);
    EXPECT_EQ(Ops_JoinBytes(one, SIZE_MAX, one, 2), nullptr);
}

} // namespace

} // namespace script_arith_ops_test
