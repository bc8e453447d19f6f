// The math builtins through the registry: rounding and selections, the
// single-precision trigonometry and geometry, the errors they report, and
// the comparison epsilon as the interpreter and compiled code see it.

#include "runner/builtins/general/math_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/gamefile/compiled_code.h"
#include "runner/foundation/random.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/vm.h"
#include "tests/builtins/general/registry_builtins_fixture.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tools/gamedata/assembler.h"

namespace math_builtins_test {

using namespace registry_fixture;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Names on the left are what scripts call; SetUp enters each one in the registry. Several names
// share one function: min3 and max3 run F_min and F_max, and both spellings of the normalised dot
// products run the same code, so a case under either name also tests that its entry leads there.
const RegistryNamedBuiltin kMathBuiltins[] = {
    {"abs", F_abs},
    {"round", F_round},
    {"floor", F_floor},
    {"ceil", F_ceil},
    {"sign", F_sign},
    {"frac", F_frac},
    {"sqrt", F_sqrt},
    {"sqr", F_sqr},
    {"exp", F_exp},
    {"ln", F_ln},
    {"log2", F_log2},
    {"log10", F_log10},
    {"logn", F_logn},
    {"power", F_power},
    {"sin", F_sin},
    {"cos", F_cos},
    {"tan", F_tan},
    {"arcsin", F_arcsin},
    {"arccos", F_arccos},
    {"arctan", F_arctan},
    {"arctan2", F_arctan2},
    {"dsin", F_dsin},
    {"dcos", F_dcos},
    {"dtan", F_dtan},
    {"darcsin", F_darcsin},
    {"darccos", F_darccos},
    {"darctan", F_darctan},
    {"darctan2", F_darctan2},
    {"degtorad", F_degtorad},
    {"radtodeg", F_radtodeg},
    {"min", F_min},
    {"max", F_max},
    {"min3", F_min},
    {"max3", F_max},
    {"mean", F_mean},
    {"median", F_median},
    {"choose", F_choose},
    {"clamp", F_clamp},
    {"lerp", F_lerp},
    {"point_distance", F_point_distance},
    {"point_distance_3d", F_point_distance_3d},
    {"dot_product", F_dot_product},
    {"dot_product_3d", F_dot_product_3d},
    {"dot_product_normalised", F_dot_product_normalised},
    {"dot_product_normalized", F_dot_product_normalised},
    {"dot_product_3d_normalised", F_dot_product_3d_normalised},
    {"dot_product_3d_normalized", F_dot_product_3d_normalised},
    {"point_direction", F_point_direction},
    {"lengthdir_x", F_lengthdir_x},
    {"lengthdir_y", F_lengthdir_y},
    {"angle_difference", F_angle_difference},
    {"math_set_epsilon", F_math_set_epsilon},
    {"math_get_epsilon", F_math_get_epsilon},
};

// Same bits, so that a negative zero or a NaN counts.
::testing::AssertionResult SameBits(double actual, double expected)
{
    // Comparing bytes tells 0.0 from -0.0, which == would call equal. Two NaNs may differ in sign
    // or payload bits, so they are matched by isnan instead.
    if (std::memcmp(&actual, &expected, sizeof actual) == 0 || (std::isnan(actual) && std::isnan(expected)))
        return ::testing::AssertionSuccess();
    char text[128];
    // Seventeen significant digits are enough to tell any two doubles apart, so a mismatch in the
    // last bit still shows in the message.
    std::snprintf(text, sizeof text, "gives %.17g, expected %.17g", actual, expected);
    return ::testing::AssertionFailure() << text;
}

// The expected value is matched bit for bit, with no tolerance, so it must be written exactly as
// the builtin yields it, including the sign of a zero and single-precision rounding.
struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
};

class MathBuiltins : public RegistryBuiltinsTest {
protected:
    void SetUp() override
    {
        RegistryBuiltinsTest::SetUp();
        for (const RegistryNamedBuiltin& b : kMathBuiltins) Code_Function_Add(b.name, b.function, -1, false);
    }

    // Calls every case by its registry name with real arguments. Only cases that report no error
    // belong here; calls that do report one are tested apart, with Error_Reset before each.
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            std::vector<RValue> args;
            for (double d : c.args) args.push_back(Num(d));
            std::string call = std::string(c.name) + "(";
            for (size_t i = 0; i < c.args.size(); ++i) call += (i ? ", " : "") + std::to_string(c.args[i]);
            EXPECT_TRUE(SameBits(Number(c.name, args), c.expected)) << call << ")";
        }
        // Looked at once after the whole list, so a report from any case fails here; the message
        // text, not the case, tells which builtin it was.
        EXPECT_EQ(ErrorLast, nullptr) << ReportedMessage();
    }

    // The text of a string result, or "number N" for a number.
    std::string Picked(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::string text;
        // The kind goes into the text so that a chosen argument that changed type is noticed: the
        // string 1 gives "text 1", the real 1 gives "number 1.000000" and the int64 1 gives "int64
        // 1".
        if (RValue_Kind(&r) == VALUE_STRING) text = std::string("text ") + r.pRefString->Text();
        else if (RValue_Kind(&r) == VALUE_REAL) text = "number " + std::to_string(r.val);
        else if (RValue_Kind(&r) == VALUE_INT64) text = "int64 " + std::to_string(r.v64);
        else text = "kind " + std::to_string(RValue_Kind(&r));
        // The string's characters were copied into text above, so the result can be given up
        // before returning.
        RValue_Release(&r);
        return text;
    }
};

TEST_F(MathBuiltins, RoundingSignAndPowers)
{
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, 0.5 gives 0. 4503599627370497
    // is 2^52 + 1, where doubles are 1 apart: rounding by adding 0.5 and flooring would land on
    // ...498. The NaN results of ln and power must come without an error report, since Check
    // allows none. logn takes the base first, so 2, 8 gives 3.
    Check({
        {"round", {2.5}, 2},
        {"round", {3.5}, 4},
        {"round", {-2.5}, -2},
        {"round", {-0.5}, 0.0},  // a positive zero: the value passes through an integer
        {"round", {0.5}, 0},
        {"round", {1.5}, 2},
        {"round", {-7.6}, -8},
        {"round", {4503599627370497.0}, 4503599627370497.0},
        // Beyond the int64 range every double is whole: given back as it is.
        {"round", {1e19}, 1e19},
        {"round", {-1e300}, -1e300},
        {"round", {kInf}, kInf},
        {"round", {kNaN}, kNaN},
        {"floor", {-1.5}, -2},
        {"ceil", {-1.5}, -1},
        {"abs", {-0.0}, 0.0},
        {"abs", {-3.25}, 3.25},
        {"sign", {-0.0}, 0},
        {"sign", {-3}, -1},
        {"sign", {0.001}, 1},
        {"frac", {-1.25}, -0.25},
        {"frac", {5}, 0},
        {"frac", {2.75}, 0.75},
        {"sqrt", {16}, 4},
        {"sqr", {-3}, 9},
        {"exp", {0}, 1},
        {"ln", {0}, -kInf},
        {"ln", {-1}, kNaN},
        {"log2", {8}, 3},
        {"log10", {1000}, 3},
        {"logn", {2, 8}, 3},
        {"power", {2, 10}, 1024},
        {"power", {-8, 1.0 / 3}, kNaN},
        {"clamp", {5, 10, 0}, 0},  // lo above hi: hi wins
        {"clamp", {5, 0, 10}, 5},
        {"clamp", {-1, 0, 10}, 0},
        {"lerp", {10, 20, 0.25}, 12.5},
        {"degtorad", {180}, 3.1415927410125732},
        {"radtodeg", {3.1415927410125732}, 180},
    });
    EXPECT_EQ(ZVTESL_sign(-2), -1.0);
    // The factor is pi rounded to single precision and widened. Multiplying before dividing
    // matters, as the comparison is exact and another order could round differently.
    EXPECT_EQ(ZVTESL_degtorad(90), 3.1415927410125732 * 90 / 180);
}

TEST_F(MathBuiltins, SelectionsKeepTheChosenArgument)
{
    // Strings are compared by their numeric value: 9 is less than 10, whereas comparing as text
    // would put "10" first.
    EXPECT_EQ(Picked("min", {Text("10"), Num(9)}), "number 9.000000");
    EXPECT_EQ(Picked("min", {Text("1"), Num(2)}), "text 1");
    EXPECT_EQ(Picked("max", {Num(1), Text("5")}), "text 5");
    EXPECT_EQ(Picked("min", {}), "number 0.000000");
    EXPECT_EQ(Picked("max", {}), "number 0.000000");
    EXPECT_EQ(Picked("min", {Num(3)}), "number 3.000000");
    EXPECT_EQ(Picked("max", {RValue_Int64(7), Num(7), Num(2)}), "int64 7") << "ties keep the earlier argument";
    EXPECT_EQ(Picked("min3", {Num(4), Num(-1), Num(2)}), "number -1.000000");
    EXPECT_EQ(Picked("max3", {Num(4), Num(-1), Num(2)}), "number 4.000000");
    // A comparison with NaN is false, so 5 stays when NaN is met and is then replaced by 1.
    EXPECT_EQ(Picked("min", {Num(5), Num(kNaN), Num(1)}), "number 1.000000") << "a NaN never replaces";
    EXPECT_TRUE(std::isnan(Number("max", {Num(kNaN), Num(5)}))) << "a NaN first argument is never replaced";

    // With an even count the median is the upper of the two middle values, not their mean: 1, 2,
    // 3, 4 gives the element at index 4 / 2 = 2, which is 3. An empty argument list gives 0 for
    // both builtins.
    Check({
        {"mean", {1, 2}, 1.5},
        {"mean", {}, 0},
        {"median", {1, 2, 3, 4}, 3},
        {"median", {5}, 5},
        {"median", {}, 0},
        {"median", {9, -1, 4}, 4},
    });

    // The direct form takes a count and an array of pointers. The same result variable first
    // receives the string "2" as the minimum of 3 and "2", then the real 3 as the maximum.
    RValue result = RValue_Real(0);
    RValue a = Num(3), b = Text("2");
    RValue* values[] = {&a, &b};
    ZVTESL_min(&result, 2, values);
    EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_STRING));
    ZVTESL_max(&result, 2, values);
    EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 3.0);
    RValue_Release(&b);
}

// NaN sorts after every number: a plain less-than is no order once NaN
// takes part, and sorting by it leaves the values unsorted (or worse).
TEST_F(MathBuiltins, MedianOrdersNaNLast)
{
    // Sorted with NaN last, the first list is 1, 2, 3, NaN, NaN and index 5 / 2 = 2 holds 3. The
    // second is 1, 2, NaN, where index 1 holds 2.
    Check({
        {"median", {3, kNaN, 1, kNaN, 2}, 3},
        {"median", {kNaN, 1, 2}, 2},
        {"median", {kNaN, kNaN, kNaN}, kNaN},
    });
    // Enough values that the sort partitions; every other one NaN.
    std::vector<RValue> args;
    // 37 and 101 share no factor, so the odd i give 50 different numbers in scattered order: 37,
    // 10, 84 and so on.
    for (int i = 0; i < 101; ++i) args.push_back(Num(i % 2 == 0 ? kNaN : (i * 37) % 101));
    // 50 numbers, then 51 NaNs: index 50 is the first NaN.
    EXPECT_TRUE(std::isnan(Number("median", args)));
    args.clear();
    for (int i = 0; i < 200; ++i) args.push_back(Num(i % 4 == 0 ? kNaN : 1000 - i));
    // 150 numbers sorted: index 100 is the 101st smallest of 801..999 without
    // multiples of 4 below 1000 - i.
    std::vector<double> numbers;
    // Builds the expected order from the numbers alone, leaving out the same i that became NaN
    // above. Each run of three numbers skips one, so index 100 is the second of the group starting
    // at 933, which is 934.
    for (int i = 0; i < 200; ++i)
        if (i % 4 != 0) numbers.push_back(1000 - i);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(Number("median", args), numbers[100]);
}

TEST_F(MathBuiltins, ChooseTakesOneOutput)
{
    EXPECT_EQ(Picked("choose", {}), "number 0.000000");
    // Saves the generator after the empty call above, so that whatever that call does to it has no
    // bearing on the replay below.
    uint32_t state[16];
    std::memcpy(state, Random_State, sizeof state);
    const uint32_t index = Random_Index;
    std::vector<std::string> picked;
    for (int i = 0; i < 30; ++i) picked.push_back(Picked("choose", {Text("a"), Num(1), Text("c")}));
    // Puts the generator back to where the thirty picks began, so the loop below draws the same
    // numbers again and can work out what each pick had to be.
    std::memcpy(Random_State, state, sizeof state);
    Random_Index = index;
    const std::string expected[3] = {"text a", "number 1.000000", "text c"};
    // Each pick must use exactly one draw, taken modulo the argument count. A pick using none or
    // two would shift all later ones, so the loop stops at the first mismatch.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(picked[static_cast<size_t>(i)], expected[Random_Next() % 3]) << i;

    // The result starts as a string to show that choosing from nothing overwrites it with the real
    // 0 rather than leaving the old value.
    RValue result = Text("old");
    ZVTESL_choose(&result, 0, nullptr);
    EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 0.0);
    RValue only = Num(8);
    RValue* values[] = {&only};
    EXPECT_EQ(ZVTESL_choose(&result, 1, values)->val, 8.0);
}

TEST_F(MathBuiltins, TrigonometryInSinglePrecision)
{
    // This is single-precision pi widened to double, slightly above true pi. Its sine is about
    // -8.7e-8, yet exactly positive 0.0 is expected, because results that close to zero snap to
    // it. The expected values with an f suffix are computed in float and then widened, to match
    // the builtins' rounding.
    const double pi = 3.1415927410125732;
    Check({
        {"cos", {1}, 0.5403022766113281},
        {"sin", {pi}, 0.0},
        {"sin", {0.5}, static_cast<double>(std::sin(0.5f))},
        {"tan", {0}, 0.0},
        {"dcos", {90}, 0.0},
        {"dsin", {30}, 0.5},
        {"dsin", {180}, 0.0},
        {"dtan", {45}, static_cast<double>(std::tan(45.0f * 3.14159265f / 180.0f))},
        {"arcsin", {1}, static_cast<double>(std::asin(1.0f))},
        {"arccos", {1}, 0.0},
        {"arctan", {0.000001}, 0.0},  // below the snap
        {"arctan2", {1, 1}, static_cast<double>(std::atan2(1.0f, 1.0f))},
        {"darcsin", {0.5}, static_cast<double>(std::asin(0.5f) * 180.0f / 3.14159265f)},
        {"darccos", {0}, 90.0},
        {"darctan", {1}, 45.0},
        {"darctan2", {-1, 0}, -90.0},
    });
    // Compiled code's cosine is a double one.
    EXPECT_EQ(ZVTESL_cos(1), 0.5403023058681398);
    // The plain double cosine here is about -4.4e-8, so this form snaps to zero as well.
    EXPECT_EQ(ZVTESL_cos(pi / 2), 0.0);
}

TEST_F(MathBuiltins, PlaneAndSpaceGeometry)
{
    // Screen y grows downwards, so the target (10, -10) lies up and right at 45 degrees.
    // angle_difference is the first angle minus the second, wrapped into -180 up to but not
    // including 180: 10 - 350 = -340 becomes 20, 720 - 45 = 675 becomes -45, and 180 becomes -180.
    Check({
        {"point_direction", {0, 0, 10, -10}, 45},
        {"point_direction", {0, 0, 10, 10}, 315},
        {"point_direction", {0, 0, 0, 0}, 0},
        {"point_direction", {0, 0, 10, 0}, -0.0},  // the negated angle 0
        {"point_direction", {0, 0, 0, -10}, 90},
        {"point_direction", {0, 0, -10, 0}, 180},
        {"point_direction", {0, 0, 0, 10}, 270},
        {"lengthdir_x", {10, 90}, -0.0},  // the whole part of a tiny negative cosine
        {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_y", {10, 270}, 10},
        {"lengthdir_x", {10, 180}, -10},
        {"angle_difference", {0, 180}, -180},
        {"angle_difference", {180, 0}, -180},
        {"angle_difference", {10, 350}, 20},
        {"angle_difference", {350, 10}, -20},
        {"angle_difference", {720, 45}, -45},
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance_3d", {1, 1, 1, 3, 4, 7}, 7},
        {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {1, 0, 0, 1}, 0},
        {"dot_product_normalized", {3, 0, 5, 0}, 1},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -3}, -1},
        {"dot_product_normalised", {0, 0, 1, 0}, kNaN},  // a zero vector divides by zero
    });
    // Only values just beyond a whole number in magnitude snap to it.
    EXPECT_EQ(ZVTESL_lengthdir_x(3.00003f, 0), 3.0f);
    EXPECT_EQ(ZVTESL_lengthdir_x(-3.00003f, 0), -3.0f);
    // At direction 0 the cosine is 1, so the length itself reaches the snap. Rounding to the
    // nearest whole number would turn this into 3; it must stay as it is.
    EXPECT_EQ(ZVTESL_lengthdir_x(2.99997f, 0), 2.99997f);
    EXPECT_EQ(ZVTESL_point_direction(0, 0, -5, -5), 135.0f);
}

TEST_F(MathBuiltins, DomainErrorsAreReportedAndTheGameGoesOn)
{
    struct ErrorCase {
        const char* name;
        double arg;
        const char* message;
    };
    // The degree forms report under the radian names, so darcsin's message says arcsin(). For
    // sqrt, NaN counts as negative.
    const ErrorCase cases[] = {
        {"sqrt", -1, "Cannot apply sqrt to negative number."},
        {"sqrt", kNaN, "Cannot apply sqrt to negative number."},
        {"arcsin", 2, "Error in function arcsin()."},
        {"darcsin", -1.5, "Error in function arcsin()."},
        {"arccos", 2, "Error in function arccos()."},
        {"darccos", -2, "Error in function arccos()."},
    };
    for (const ErrorCase& c : cases) {
        // Clears the previous case's report, so that the message read below can only come from
        // this call.
        Error_Reset();
        EXPECT_EQ(Number(c.name, {Num(c.arg)}), 0.0) << c.name;
        EXPECT_EQ(ReportedMessage(), c.message) << c.name;
        EXPECT_FALSE(ReportedFatal()) << c.name;
        EXPECT_EQ(GameStateCode, -1) << c.name << ": the game goes on";
    }
}

TEST_F(MathBuiltins, AStringForAFloatArgumentIsTheGettersFatalError)
{
    Number("sin", {Text("1")});
    EXPECT_EQ(ReportedMessage(), "sin argument 1 incorrect type (string) expecting a Number (ZVKF)");
    EXPECT_TRUE(ReportedFatal());
    EXPECT_EQ(GameStateCode, -100) << "a game started by a game change ends";
    // A double argument takes the text's number.
    Error_Reset();
    // The fatal error above left -100 here; the state returns to its running value before the next
    // call.
    GameStateCode = -1;
    EXPECT_EQ(Number("sqrt", {Text("9")}), 3.0);
    EXPECT_EQ(ErrorLast, nullptr);
}

// The hook is a plain function pointer and can't capture test state, so what it receives is kept
// in globals. A which of -1 means that it has not been called.
int32_t g_setVarWhich = -1;
double g_setVarValue = 0;
void RecordSetVar(int32_t which, void* value)
{
    g_setVarWhich = which;
    g_setVarValue = static_cast<RValue*>(value)->val;
}

TEST_F(MathBuiltins, EpsilonKeepsToItsRange)
{
    EXPECT_EQ(Number("math_get_epsilon"), 1e-10);
    EXPECT_EQ(Number("math_set_epsilon", {Num(0)}), 0.0);
    EXPECT_EQ(Number("math_get_epsilon"), 1e-11) << "0 becomes the smallest epsilon";
    // The upper bound is exclusive: 1.0 is refused, like negatives and NaN, and the epsilon set
    // before stays in force.
    for (double ignored : {1.0, -0.5, kNaN, 7.0}) {
        Call("math_set_epsilon", {Num(ignored)});
        EXPECT_EQ(Number("math_get_epsilon"), 1e-11) << ignored;
    }
    g_setVarWhich = -1;
    CompiledCode_SetModule(nullptr, &RecordSetVar);
    Call("math_set_epsilon", {Num(0.25)});
    EXPECT_EQ(Number("math_get_epsilon"), 0.25);
    EXPECT_EQ(g_setVarWhich, 1) << "compiled code hears of the new epsilon";
    EXPECT_EQ(g_setVarValue, 0.25);
    // Cleared again, because the accepted 0.25 left 1 here and would hide whether the next call
    // reached the hook.
    g_setVarWhich = -1;
    Call("math_set_epsilon", {Num(2)});
    EXPECT_EQ(g_setVarWhich, -1) << "an ignored value is not handed on";
}

// The script sets the epsilon and then compares: the comparison instruction
// reads the value the builtin set.
TEST_F(MathBuiltins, InterpreterComparisonsUseTheEpsilon)
{
    gamedata::AssembleOptions names;
    // The assembler turns the name in call.i into a registry index, so the map is filled from the
    // registry as it stands after SetUp has added the math builtins.
    for (int32_t i = 0; i < Builtin_Count; ++i) names.function_ids[Builtin_Table[i].Name()] = i;
    // Sets the epsilon, drops that call's result, then returns whether 1 equals 1.4. The epsilon
    // outlives each run, so the order of the checks below counts: the run with 1 relies on the 0.5
    // set before it.
    const auto run = [&](const char* epsilon) {
        const std::string text = std::string("push.d ") + epsilon +
                                 "\nconv.d.v\ncall.i math_set_epsilon, 1\npopz.v\n"
                                 "push.d 1\npush.d 1.4\nset.d.d eq\nconv.b.v\nret.v\n";
        gamedata::Assembly a = gamedata::Assemble(text, names);
        EXPECT_TRUE(a.ok()) << a.ErrorText();
        auto code = MakeCode(a.words);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        const bool equal = RValue_Kind(&result) == VALUE_BOOL && result.val != 0;
        RValue_Release(&result);
        return equal;
    };
    // 0 becomes 1e-11, far below the difference of 0.4, so the two numbers differ.
    EXPECT_FALSE(run("0"));
    EXPECT_TRUE(run("0.5")) << "1 and 1.4 lie within 0.5";
    EXPECT_TRUE(run("1")) << "an epsilon of 1 is ignored: 0.5 stays";
    // A smaller epsilon replaces the 0.5, and 0.4 lies outside it again.
    EXPECT_FALSE(run("0.1"));
}

} // namespace

} // namespace math_builtins_test
