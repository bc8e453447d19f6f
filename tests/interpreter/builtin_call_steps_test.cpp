// Builtin calls as game code makes them, through games made by the builder,
// the real loader and the interpreter's loop: constant arguments converted
// with conv.i.v arrive as reals, a result that the next popz.v drops is
// released by the call's own step (the pop is not run twice, the stack stays
// balanced), a result that stays on the stack is kept, and an unset result
// still goes through the pop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "tests/builtins/general/general_fixture.h"

namespace builtin_call_steps_test {

namespace {

using namespace general;

// The text every tally call gives back, so that the test can count who still
// holds it.
RValue g_answer{};
double g_total = 0;
std::string g_kinds;

// tally(a, text, b): adds a and b up, notes the kinds of a and b, and gives
// the shared text back.
void F_Tally(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_total += Arg_GetReal(args, 0) + Arg_GetReal(args, 2);
    for (int i : {0, 2}) g_kinds += RValue_Kind(&args[i]) == VALUE_REAL ? "r" : "?";
    g_kinds += Arg_GetString(args, 1);
    RValue_Copy(&result, &g_answer);
}

void F_Total(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(g_total); }

void F_Unset(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Unset(); }

class BuiltinCallSteps : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        Code_Function_Add("tally", F_Tally, 3, false);
        Code_Function_Add("tally_total", F_Total, 0, false);
        Code_Function_Add("gives_unset", F_Unset, 0, false);
        g_answer = StringValue("answer");
        g_total = 0;
        g_kinds.clear();
    }
    void TearDown() override
    {
        RValue_Release(&g_answer);
        GeneralBuiltinsTest::TearDown();
    }
};

TEST_F(BuiltinCallSteps, ResultsDroppedByTheNextPopAreReleasedOnce)
{
    // for (i = 0; i < 4; i += 1) tally(i, "x", 2); then the total: each call's
    // arguments are an int32 constant converted, a text and a local.
    const std::string loop = "push.i.e 0\npop.v.i local.i\n"
                             "next:\n" +
                             Do("tally", {Local("i"), Str("x"), "push.i.e 2\nconv.i.v\n"}) +
                             "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
                             "push.l.v local.i\npush.i.e 4\nset.i.v lt\nbt next\n" +
                             Call("tally_total");
    const std::vector<RValue>& v = Eval({
        loop,
        // Three calls for effect in a row, then a value: a pop run twice or
        // not at all would leave a different value on top.
        Do("tally", {Num(1), Str("y"), Num(1)}) + Do("tally", {Num(1), Str("y"), Num(1)}) +
            Do("gives_unset") + Num(7),
        // A result that stays on the stack is the builtin's.
        Call("tally", {"push.i.e 3\nconv.i.v\n", Str("z"), Num(0.5)}),
    });
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(ValueText(v[0]), "14");  // 0+1+2+3 and 2 four times
    EXPECT_EQ(ValueText(v[1]), "7");
    EXPECT_EQ(ValueText(v[2]), "answer");
    EXPECT_EQ(g_kinds, "rrxrrxrrxrrxrryrryrrz");
    // The kept result of the last body and the test's own reference.
    EXPECT_EQ(g_answer.pRefString->m_refCount, 2);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace builtin_call_steps_test
