// mod and div (the integer quotient) of numbers run by the handlers that
// preparation chooses, against the general handlers: random operands of every
// slot type and value kind, whole and fractional, near the limits where the
// integer shortcuts stop (2^31 and 2^53), zero and tiny divisors, -0, NaN
// and infinities. Both runs must leave the same bytes (kind, flags and the
// bits of -0 and NaN included) and report the same first error.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runner/interpreter/ops_fast.h"
#include "runner/preparation/prepare.h"
#include "tests/interpreter/ops_fixture.h"

namespace whole_number_ops_test {

namespace {

class WholeNumberOps : public OpsTest {
protected:
    std::mt19937_64 random{20261216};

    double Number()
    {
        const double limit31 = 2147483648.0, limit53 = 9007199254740992.0;
        const double sign = (random() & 1) ? -1.0 : 1.0;
        const int64_t small = static_cast<int64_t>(random() % 2001) - 1000;
        switch (random() % 12) {
        case 0: return static_cast<double>(small);
        case 1: return static_cast<double>(small % 10);
        case 2: return sign * (limit31 + static_cast<double>(small % 4));
        case 3: return sign * (limit53 + 2.0 * static_cast<double>(small % 4));
        case 4: return static_cast<double>(small) + 0.5 * sign;
        case 5: return sign * std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 60));
        case 6: return sign * static_cast<double>(random() % 100) / 64.0;
        default: break;
        }
        const double specials[] = {0.0, -0.0, 1e-11, -1e-11, 1.0, -1.0, 0.999, -1.0000001,
                                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), 1e300, -4503599627370497.0,
                                   9007199254740991.0, -2147483648.0, 2147483647.0};
        return specials[random() % (sizeof specials / sizeof specials[0])];
    }

    // An operand: a number value, a bool, an int32 or int64 value, a double
    // slot or an int32 slot.
    Pushed Operand()
    {
        const double d = Number();
        switch (random() % 7) {
        case 0:
        case 1: return {"val num " + Format(d), 'v'};
        case 2: return {std::string("val bool ") + ((random() & 1) ? "true" : "false"), 'v'};
        case 3: return {"val i32 " + std::to_string(static_cast<int32_t>(random() % 41) - 20), 'v'};
        case 4: return {"val i64 " + std::to_string(static_cast<int64_t>(random() % 41) - 20), 'v'};
        case 5: return {"push.d " + Format(d), 'd'};
        default: return {"push.i " + std::to_string(static_cast<int32_t>(random() % 4001) - 2000), 'i'};
        }
    }
};

TEST_F(WholeNumberOps, PreparedHandlersGiveTheGeneralHandlersResults)
{
    int fastPairs = 0;
    for (int round = 0; round < 3000; ++round) {
        const Pushed left = Operand(), right = Operand();
        const char* op = (random() & 1) ? "mod" : "rem";
        const bool value = left.type == 'v' || right.type == 'v';
        const char result = value ? 'v' : left.type == 'i' && right.type == 'i' ? 'i' : 'd';
        const std::string program = left.line + "|" + right.line + "|" + op + "." + right.type + "." + left.type +
                                    "|popz." + result;
        ExpectAsGeneral(program);
        // The pairs the fast handlers take.
        if (value || (left.type == 'd' && right.type == 'd')) ++fastPairs;
    }
    EXPECT_GT(fastPairs, 1000);
}

// The handlers that preparation puts in place of the general ones for the
// number pairs (so the comparison above runs them), and none for two int32
// slots or the script-object variants.
TEST_F(WholeNumberOps, PreparationChoosesTheFastHandlersForNumberPairs)
{
    for (const char* op : {"mod", "rem"}) {
        for (const char* types : {".v.v", ".i.v", ".d.v", ".v.i", ".v.d", ".d.d"}) {
            const gamedata::Assembly a = gamedata::Assemble(std::string(op) + types + "\n");
            ASSERT_TRUE(a.ok()) << a.ErrorText();
            const VMHandler chosen = VM_ChooseFastHandler(a.words[0], nullptr);
            EXPECT_NE(chosen, nullptr) << op << types;
            EXPECT_NE(chosen, g_HandlerTable[Instr_HandlerIndex(a.words[0])]) << op << types;
        }
        const gamedata::Assembly ints = gamedata::Assemble(std::string(op) + ".i.i\n");
        ASSERT_TRUE(ints.ok()) << ints.ErrorText();
        EXPECT_EQ(VM_ChooseFastHandler(ints.words[0], nullptr), nullptr) << op;
    }
}

} // namespace

} // namespace whole_number_ops_test
