// The conversion builtins called by game code, their fatal reports, and the
// typed entry that gives compiled code a value's text.

#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/builtins/general/conversion_builtins.h"
#include "tests/builtins/general/general_fixture.h"

namespace conversion_builtins_test {

namespace {

using namespace general;

using Conversions = GeneralBuiltinsTest;

TEST_F(Conversions, EachKindConverts)
{
    struct Case {
        std::string body;
        uint32_t kind;
        std::string text;
    };
    // One array given to three builtins: real goes into its first element and reads the string as
    // 2.5, string writes out the rows, and bool gives 1.
    const std::string array = Call("array_create", {Num(1), Str("2.5")});
    // Strings are read up to the first character that does not fit, so "12.5abc" is 12.5 and "abc"
    // is 0. bool needs more than 0.5: 0.5 gives 0 and 0.51 gives 1. int64 drops the fraction
    // toward zero, -2.9 to -2, and ptr reads a string as hexadecimal, "ff" to 255.
    const Case cases[] = {
        {Call("real", {Str("12.5abc")}), VALUE_REAL, "12.50"},
        {Call("real", {Str("abc")}), VALUE_REAL, "0"},
        {Call("real", {Str(" -3e2")}), VALUE_REAL, "-300"},
        {Call("real", {Bool(true)}), VALUE_REAL, "1"},
        {Call("real", {Int64(7)}), VALUE_REAL, "7"},
        {Call("real", {array}), VALUE_REAL, "2.50"},
        {Call("real", {Call("array_create", {Num(0)})}), VALUE_REAL, "0"},
        {Call("real", {Call("array_get", {Num(0), Num(0)})}), VALUE_REAL, "0"},  // undefined
        {Call("real", {Num(-0.25)}), VALUE_REAL, "-0.25"},
        {Call("bool", {Num(0.5)}), VALUE_BOOL, "0"},
        {Call("bool", {Num(0.51)}), VALUE_BOOL, "1"},
        {Call("bool", {Str("0.6")}), VALUE_BOOL, "1"},
        {Call("bool", {Str("0.4")}), VALUE_BOOL, "0"},
        {Call("bool", {Call("array_get", {Num(0), Num(0)})}), VALUE_BOOL, "0"},
        {Call("bool", {Int64(1)}), VALUE_BOOL, "1"},
        {Call("bool", {array}), VALUE_BOOL, "1"},
        {Call("int64", {Num(-2.9)}), VALUE_INT64, "-2"},
        {Call("int64", {Str("42x")}), VALUE_INT64, "42"},
        {Call("int64", {Str("x")}), VALUE_INT64, "0"},
        {Call("int64", {Bool(true)}), VALUE_INT64, "1"},
        {Call("int64", {Call("ptr", {Str("ff")})}), VALUE_INT64, "255"},
        {Call("ptr", {Str("ff")}), VALUE_PTR, "0xff"},
        {Call("ptr", {Num(16)}), VALUE_PTR, "0x10"},
        {Call("string", {Num(5)}), VALUE_STRING, "5"},
        {Call("string", {Num(5.5)}), VALUE_STRING, "5.50"},
        {Call("string", {Str("t")}), VALUE_STRING, "t"},
        {Call("string", {Bool(false)}), VALUE_STRING, "0"},
        {Call("string", {Int64(-9)}), VALUE_STRING, "-9"},
        {Call("string", {array}), VALUE_STRING, "{ { 2.5 },  }"},
        {Call("string", {Call("array_get", {Num(0), Num(0)})}), VALUE_STRING, "undefined"},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    const std::vector<RValue>& values = Eval(bodies);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        // The kind is checked beside the text because a real, a bool, an int64 and a string can
        // print alike, for example as 0.
        EXPECT_EQ(values[i].kind, cases[i].kind);
        EXPECT_EQ(ValueText(values[i]), cases[i].text);
    }
    // Index 21, counted from 0, is ptr("ff"); a case put in above it moves the index.
    EXPECT_EQ(values[21].v64, 0xFF);
}

TEST_F(Conversions, PointerHasNoNumber)
{
    // Game-change mode: the fatal report ends the game.
    EvalOne(Call("real", {Call("ptr", {Num(1)})}));
    // int64 accepts a pointer, as the table above shows, while real reports it. The number at the
    // end of the message goes with the argument's kind: 3 here, other numbers for the kinds in the
    // next test.
    EXPECT_TRUE(Reported("REAL argument incorrect type 3")) << console.Text();
    EXPECT_EQ(GameStateCode, -100);
}

// Unset values and kinds game code cannot pass here are given to the
// builtins directly; each report ends the process.
TEST(ConversionReportsDeathTest, UnsetAndUnconvertibleValuesEndTheProcess)
{
    struct Case {
        TRoutine function;
        uint32_t kind;
        const char* message;
    };
    const Case cases[] = {
        {F_real, VALUE_UNSET, "REAL argument is unset"},
        {F_bool, VALUE_UNSET, "bool argument is unset"},
        {F_int64, VALUE_UNSET, "I64 argument is unset"},
        {F_ptr, VALUE_UNSET, "PTR argument is unset"},
        {F_string, VALUE_UNSET, "STRING argument is unset"},
        {F_real, VALUE_VEC3, "REAL argument incorrect type 4"},
        {F_bool, VALUE_NULL, "bool argument incorrect type 12"},
        {F_int64, VALUE_OBJECT, "I64 argument incorrect type 6"},
        {F_ptr, VALUE_ITERATOR, "PTR argument incorrect type 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case runs in its own child process, which must leave with code 1. Only the kind of
        // arg is set, since the builtin has to report before it uses the payload.
        EXPECT_EXIT(
            {
                EchoConsoleToStderr();
                RValue arg = RValue_Undefined();
                arg.kind = c.kind;
                RValue result = RValue_Real(0);
                c.function(result, nullptr, nullptr, 1, &arg);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

TEST(ConversionReports, PtrTakesAnObjectsBits)
{
    RValue arg = RValue_Undefined();
    arg.kind = VALUE_OBJECT;
    // These bits are no real object, so ptr must copy them without following the pointer, and arg
    // is left without a release for the same reason.
    arg.v64 = 0x1234;
    RValue result = RValue_Real(0);
    F_ptr(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(result.v64, 0x1234);
}

TEST(ConversionExports, StringOfAValue)
{
    struct Case {
        RValue value;
        const char* text;
    };
    const Case cases[] = {{RValue_Real(5), "5"}, {RValue_Real(5.5), "5.50"}, {RValue_Bool(true), "1"},
                          {RValue_Int64(-3), "-3"}, {RValue_Undefined(), "undefined"}};
    for (const Case& c : cases) {
        // The caller owns the returned buffer, hence the ZVFree after the comparison. ASSERT_NE
        // stops the test on null before the text is read.
        char* text = ZVTESL_string(c.value);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        ZVFree(text);
    }
    RValue big = StringValue(std::string(1000, 'q').c_str());  // past the first 256 bytes
    // The buffer is separate from the string that big holds, so there are two things to give back:
    // the text with ZVFree and the value with RValue_Release.
    char* text = ZVTESL_string(big);
    EXPECT_EQ(std::string(text), std::string(1000, 'q'));
    ZVFree(text);
    RValue_Release(&big);
}

} // namespace

} // namespace conversion_builtins_test
