// A builtin that gives a number releases what the result held before: the
// caller prepares the result, and a native caller may hand one that still
// holds a string.

#include <gtest/gtest.h>

#include "runner/builtins/game/action_builtins.h"
#include "runner/builtins/general/math_family.h"
#include "runner/builtins/general/resource_family.h"
#include "runner/builtins/general/misc_builtins.h"
#include "tests/builtins/general/registry_builtins_fixture.h"
#include "tests/support/value_helpers.h"

namespace number_results_test {

using namespace registry_fixture;

namespace {

using NumberResults = RegistryBuiltinsTest;

TEST_F(NumberResults, ResultHoldingAStringIsReleased)
{
    InitMathFunctions();
    InitActionFunctions();
    InitResourceFunctions();
    Function_Misc_Init();
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // One builtin of each family file; no game is loaded.
    const Case cases[] = {
        {"abs", {-2}, 2},
        {"action_if_dice", {1}, 1},
        {"date_valid_date", {2000, 1, 1}, 1},
        {"background_exists", {0}, 0},
        {"path_exists", {0}, 0},
        {"room_exists", {0}, 0},
        {"script_exists", {0}, 0},
        {"font_exists", {0}, 0},
    };
    RValue kept = StringValue("kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(RValue_Real(a));
        RValue result = RValue_Undefined();
        RValue_Copy(&result, &kept);
        ASSERT_TRUE(Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data()));
        ASSERT_EQ(RValue_Kind(&result), VALUE_REAL);
        EXPECT_EQ(result.val, c.expected);
        EXPECT_EQ(kept.pRefString->m_refCount, 1);
    }
    RValue_Release(&kept);
}

} // namespace

} // namespace number_results_test
