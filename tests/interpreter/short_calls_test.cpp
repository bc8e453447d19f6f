// Builtin calls with fewer arguments than the builtin is registered with,
// through games made by the builder, the real loader and the interpreter:
// the builtin gets the count the call pushed and undefined values behind the
// arguments up to its registered count; a builtin that reads past its
// registered count refuses a call short of what it reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "tests/builtins/general/general_fixture.h"

namespace short_calls_test {

namespace {

using namespace general;

// A string value the probe copies into its padding, which the call must
// release again.
RValue g_kept{};

// Registered with three arguments: gives the count it was handed and the
// kinds of its three arguments, and leaves a string in the padding.
void F_Probe(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string seen = std::to_string(argc) + ":";
    for (int i = 0; i < 3; ++i) {
        const uint32_t kind = RValue_Kind(&args[i]);
        seen += kind == VALUE_REAL ? "real" : kind == VALUE_UNDEFINED ? "undefined" : "other";
        seen += i < 2 ? "," : "";
    }
    for (int i = argc; i < 3; ++i) RValue_Copy(&args[i], &g_kept);
    ZVCreateString(&result, seen.c_str());
}

// Registered with two arguments, reads none: its correct call passes none.
void F_ReadsNone(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(42);
}

class ShortCalls : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        Code_Function_Add("probe", F_Probe, 3, false);
        Code_Function_Add("reads_none", F_ReadsNone, 2, false);
        g_kept = StringValue("kept");
    }
    void TearDown() override
    {
        RValue_Release(&g_kept);
        GeneralBuiltinsTest::TearDown();
    }
};

// A new array of three numbers in local a.
const std::string kArray = Call("array_create", {Num(3)}) + SetLocal("a");

TEST_F(ShortCalls, BuiltinGetsUndefinedBehindTheArgumentsAndTheRealCount)
{
    struct Case {
        const char* what;
        std::string body;
        const char* value;
    };
    const Case cases[] = {
        {"a fixed-count builtin called short", Call("is_undefined"), "1"},
        {"the same builtin called fully", Call("is_undefined", {Num(1)}), "0"},
        {"a text of the padding", Call("typeof"), "undefined"},
        {"the count the call pushed", Call("probe", {Num(7)}), "1:real,undefined,undefined"},
        {"no arguments at all", Call("probe"), "0:undefined,undefined,undefined"},
        {"more than registered", Call("probe", {Num(1), Num(2), Num(3), Num(4)}), "4:real,real,real"},
        {"registered above what it reads", Call("reads_none"), "42"},
        {"a short call in an expression", Num(100) + Call("is_undefined") + "add.v.v\n", "101"},
        {"a builtin that reads past its count, called fully",
         Num(100) + Call("angle_difference", {Num(10), Num(350)}) + "add.v.v\n", "120"},
        {"a count test that lets a short call pass", kArray + Call("array_get_2D", {Local("a")}), "0"},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    const std::vector<RValue>& v = Eval(bodies);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ValueText(v[i]), cases[i].value) << cases[i].what;
    EXPECT_EQ(g_kept.pRefString->m_refCount, 1) << "what a builtin leaves in the padding is released";
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// Each report is fatal in a game started by a game change: the game ends.
TEST_F(ShortCalls, ShortCallsThatCannotGoOnEndTheGameWithAClearError)
{
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        // The padding reaches the getters, which name the builtin.
        {Call("point_distance", {Num(3), Num(4)}),
         "point_distance argument 3 incorrect type (undefined) expecting a Number (ZVKF)"},
        // The builtin tests its own count and reports the real one.
        {kArray + Call("array_set_2D", {Local("a"), Num(0)}), "array_set_2d :: takes 4 arguments"},
        // Registered with one argument, reads two: the caller's pending value
        // is never taken as its second.
        {Num(100) + Call("angle_difference", {Num(10)}) + "add.v.v\n",
         "DoCall :: Execution Error - angle_difference takes 2 argument(s) but was called with 1"},
        {Call("angle_difference"),
         "DoCall :: Execution Error - angle_difference takes 2 argument(s) but was called with 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GameStateCode = -1;
        Error_Reset();  // each report is shown: the one before ended its game
        const size_t before = Occurrences(c.message);
        EvalOne(c.body);
        EXPECT_EQ(Occurrences(c.message), before + 1) << console.Text();
        EXPECT_EQ(GameStateCode, -100);
    }
}

// A global never assigned reads as the function of its name; calling that
// reference calls the builtin through the table, padded as any call is. The
// reference is also its own receiver.
TEST_F(ShortCalls, BuiltinCalledThroughItsReferenceIsPadded)
{
    const std::string reference = "push.v global.probe\n";
    const std::vector<RValue>& v = Eval({
        Num(5) + reference + reference + "call.v 1\n",
        Num(2) + Num(1) + "push.v global.is_undefined\npush.v global.is_undefined\ncall.v 2\n",
        "push.v global.is_undefined\npush.v global.is_undefined\ncall.v 0\n",
    });
    EXPECT_EQ(ValueText(v[0]), "1:real,undefined,undefined");
    EXPECT_EQ(ValueText(v[1]), "0");
    EXPECT_EQ(ValueText(v[2]), "1");
    EXPECT_EQ(g_kept.pRefString->m_refCount, 1);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace short_calls_test
