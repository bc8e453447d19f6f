// The Number class and the Math object as games see them: games made by the
// game-data builder with the object system on, played through the loader and
// the run loop, calling the real methods through function values.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/foundation/random.h"
#include "runner/builtins/general/random_builtins.h"
#include "runner/builtins/script/js_math.h"
#include "runner/builtins/script/js_number.h"
#include "runner/builtins/script/js_number_support.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "tests/support/script_values_game.h"

namespace js_number_math_game_test {

namespace {

using namespace script_values;

// NaN compares unequal to itself, so tables that expect it are checked with SameNumber and not
// with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The global's object (Number, Math, Date) after a game was played.
ZVObjectBase* GlobalObject(const char* name)
{
    // Null comes back when there is no global object, when the name is missing, or when it holds
    // something other than an object, so a caller can stop on ASSERT_NE before it reads a member.
    // The pointer is borrowed from the global's cell and the tests do not release it.
    const RValue* cell = g_pGlobal != nullptr ? g_pGlobal->FindVar(name) : nullptr;
    return cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT ? cell->pObj : nullptr;
}

// An own property's value as the get-own-property hook gives it.
TEST(JsNumberMathGame, ConstructorPrototypeAndMathCarryTheirNamesLengthsAndAttributes)
{
    // A game with no expressions is still played, because playing it is what puts Number and Math
    // on the global object that GlobalObject searches.
    PlayValues({});
    ZVObjectBase* number = GlobalObject("Number");
    ZVObjectBase* math = GlobalObject("Math");
    ASSERT_NE(number, nullptr);
    ASSERT_NE(math, nullptr);
    // This has to be an ASSERT: the static_cast to CScriptRef a few lines below is valid only for
    // an object of this kind.
    ASSERT_EQ(number->m_kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_STREQ(math->m_className, "Math");
    EXPECT_EQ(g_pGlobal->FindVar("Number")->flags, 0u);
    EXPECT_EQ(g_pGlobal->FindVar("Math")->flags, 0u);
    EXPECT_EQ(number->m_prototype, g_ScriptObjectRuntime.objectPrototype) << "not Function.prototype";
    EXPECT_NE(static_cast<CScriptRef*>(number)->m_constructHook, nullptr);
    // FunctionLength takes a value and not an object, so the constructor is wrapped by hand in an
    // object value with no flags.
    EXPECT_EQ(FunctionLength(RValue{.pObj = number, .flags = 0, .kind = VALUE_OBJECT}), 0);

    RValue prototypeValue = Own(number, "prototype");
    ASSERT_EQ(RValue_Kind(&prototypeValue), VALUE_OBJECT);
    EXPECT_EQ(prototypeValue.flags, 6u);
    ZVObjectBase* prototype = prototypeValue.pObj;
    EXPECT_EQ(prototype, g_ScriptObjectRuntime.numberPrototype);
    EXPECT_STREQ(prototype->m_className, "Number");
    EXPECT_EQ(prototype->m_prototype, g_ScriptObjectRuntime.objectPrototype);
    // Number.prototype is itself a Number object that holds 0. MethodsCalledOnTheirPrototype
    // depends on this when it calls the methods on the prototype and expects the texts and value
    // of zero.
    const RValue primitive = Own(prototype, "[[PrimitiveValue]]");
    EXPECT_TRUE(SameNumber(primitive.val, 0.0));
    EXPECT_EQ(primitive.flags, 0u);
    const RValue constructor = Own(prototype, "constructor");
    EXPECT_EQ(constructor.pObj, number);
    EXPECT_EQ(constructor.flags, 0u);

    const struct {
        const char* name;
        double length;
    } methods[] = {{"toString", 0}, {"toLocaleString", 0}, {"valueOf", 0},
                   {"toFixed", 1},  {"toExponential", 1},  {"toPrecision", 1}};
    // The methods carry flags 6, as the prototype property does, while constructor and the numeric
    // constants carry 0. A change to how members are added has to keep the two groups apart.
    for (const auto& m : methods) {
        SCOPED_TRACE(m.name);
        const RValue method = Own(prototype, m.name);
        EXPECT_EQ(method.flags, 6u);
        EXPECT_EQ(FunctionLength(method), m.length);
    }
    // The constants are compared as bit patterns. A comparison of doubles could not match NaN, and
    // would not show that this NaN has every bit below the sign set: 0x7FFFFFFFFFFFFFFF.
    const struct {
        const char* name;
        uint64_t bits;
    } constants[] = {{"MAX_VALUE", 0x7FEFFFFFFFFFFFFF},
                     {"MIN_VALUE", 0x0000000000000001},
                     {"NaN", 0x7FFFFFFFFFFFFFFF},
                     {"NEGATIVE_INFINITY", 0xFFF0000000000000},
                     {"POSITIVE_INFINITY", 0x7FF0000000000000}};
    for (const auto& c : constants) {
        SCOPED_TRACE(c.name);
        const RValue value = Own(number, c.name);
        // The value's val member is read as a double just below, so a constant of another kind has
        // to end the test here.
        ASSERT_EQ(RValue_Kind(&value), VALUE_REAL);
        EXPECT_EQ(std::bit_cast<uint64_t>(value.val), c.bits);
        EXPECT_EQ(value.flags, 0u);
    }

    const struct {
        const char* name;
        double value;
    } mathConstants[] = {{"E", 2.718281828459045},       {"LN10", 2.302585092994046},
                         {"LN2", 0.6931471805599453},    {"LOG2E", 1.4426950408889634},
                         {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
                         {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951}};
    // The comparison is exact. Each literal has enough digits to name one double, so a constant
    // that is off in its last bit fails.
    for (const auto& c : mathConstants) {
        SCOPED_TRACE(c.name);
        const RValue value = Own(math, c.name);
        EXPECT_EQ(value.val, c.value);
        EXPECT_EQ(value.flags, 0u);
    }
    for (const char* name : {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max",
                             "min", "pow", "random", "round", "sin", "sqrt", "tan"}) {
        SCOPED_TRACE(name);
        // Math's functions have flags 0, unlike the methods of Number.prototype, which have 6.
        const RValue function = Own(math, name);
        EXPECT_EQ(function.flags, 0u);
        EXPECT_EQ(FunctionLength(function), 0) << "every Math function has length 0";
    }
}

// Reads two constants back out of a played game, to show that they survive being loaded and stored
// by game code and are not only right in the object that C++ inspects.
TEST(JsNumberMathGame, LeastSubnormalAndNaN)
{
    // Each expression leaves one value to be stored, and the tests read it back by its position in
    // the list. The second pushes NaN twice and compares the two in the game, then conv.b.v turns
    // the boolean into a variant so that it can be stored.
    PlayValues({
        Prop("Number", "MIN_VALUE"),
        Prop("Number", "NaN") + Prop("Number", "NaN") + "set.v.v eq\nconv.b.v\n",
    });
    double v;
    ASSERT_TRUE(StoredNumber(0, &v));
    EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
    RValue same = Stored(1);
    // The comparison's result is read as a number, 0 for false and 1 for true.
    EXPECT_EQ(REAL_RValue_Ex(&same), 0) << "NaN is not equal to itself";
    RValue_Release(&same);
}

// Calling Number without new gives a plain number and not an object. No argument gives 0, spaces
// around the digits are ignored, "0x1A" is read as hexadecimal (16 + 10 = 26), and trailing
// letters make the whole text NaN.
TEST(JsNumberMathGame, NumberCalledAsAFunctionConverts)
{
    // CallValue takes the this value first and the function second. Here Number serves as both,
    // since the conversion depends only on the argument.
    const std::string number = Global("Number");
    PlayValues({CallValue(number, number, {}), CallValue(number, number, {Str(" 12 ")}),
                CallValue(number, number, {Str("0x1A")}), CallValue(number, number, {Str("12abc")})});
    const double expected[] = {0, 12, 26, kNaN};
    for (size_t i = 0; i < std::size(expected); ++i) {
        double v;
        // v has no initial value, so the ASSERT must stop the test before the comparison reads it.
        ASSERT_TRUE(StoredNumber(i, &v)) << i;
        EXPECT_TRUE(SameNumber(v, expected[i])) << i << ": " << v;
    }
}

// The formatting methods through a game: the method is Number.prototype's,
// called on an object that holds the value.
TEST(JsNumberMathGame, FixedExponentAndPrecisionForms)
{
    // The arguments are pieces of game code and not values. This lets a row tell an absent
    // argument, {}, from one that is passed as undefined, {Undefined()}.
    struct Case {
        double value;
        const char* method;
        std::vector<std::string> args;
        const char* text;
    };
    // toFixed changes to the exponent form at 1e21. Exponents have at least two digits, as in
    // "e+02". toPrecision uses the exponent form when the precision cannot cover the integer
    // digits: 123.456 at 2 gives "1.2e+02", while 12.5 at 4 stays "12.5". With precision 3, 1
    // gives "1.00" but -1 gives "-1.0", one digit fewer.
    const Case cases[] = {
        {1.005, "toFixed", {Num(2)}, "1.00"},  // the double lies below 1.005
        {2.5, "toFixed", {}, "2"},             // no digits: round half to even
        {3.5, "toFixed", {Num(0)}, "4"},
        {1e21, "toFixed", {Num(2)}, "1e+21"},
        {-1e21, "toFixed", {Num(2)}, "-1e+21"},
        {-1.5, "toFixed", {Num(20)}, "-1.50000000000000000000"},
        {kNaN, "toFixed", {Num(2)}, "NaN"},
        {123.456, "toExponential", {}, "1.23456e+02"},
        {123.456, "toExponential", {Undefined()}, "1.23456e+02"},
        {0, "toExponential", {Num(2)}, "0.00e+00"},
        {-0.00015, "toExponential", {Num(1)}, "-1.5e-04"},
        {kNaN, "toExponential", {Num(3)}, "NaN"},
        {123.456, "toPrecision", {Num(2)}, "1.2e+02"},
        {1, "toPrecision", {Num(3)}, "1.00"},
        {-1, "toPrecision", {Num(3)}, "-1.0"},
        {12.5, "toPrecision", {Num(4)}, "12.5"},
        {10, "toPrecision", {Num(4)}, "10.00"},
        {5, "toPrecision", {}, "5"},
        {0.1, "toPrecision", {Undefined()}, "0.1"},
        {1, "toPrecision", {Num(1)}, "1"},
        {kNaN, "toPrecision", {Num(2)}, "NaN"},
    };
    std::vector<std::string> expressions;
    // The receiver is a Holder and not a Number object. The three formatting methods accept any
    // object that holds a number, whereas toString and valueOf refuse the same receiver, as
    // NumberMethodErrors shows.
    for (const Case& c : cases)
        expressions.push_back(CallValue(Holder(Num(c.value)), Prop2("Number", "prototype", c.method), c.args));
    PlayValues(expressions);
    // Expressions were added in table order, so the stored result i belongs to case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(StoredText(i), cases[i].text) << cases[i].value << "." << cases[i].method;
}

// Here this is Number.prototype itself. It holds 0, so toString(2) gives "0", valueOf gives 0 and
// toFixed(1) gives "0.0", with no error about the receiver.
TEST(JsNumberMathGame, MethodsCalledOnTheirPrototype)
{
    const std::string prototype = Prop("Number", "prototype");
    PlayValues({CallValue(prototype, Prop2("Number", "prototype", "toString"), {Num(2)}),
                CallValue(prototype, Prop2("Number", "prototype", "valueOf"), {}),
                CallValue(prototype, Prop2("Number", "prototype", "toLocaleString"), {}),
                CallValue(prototype, Prop2("Number", "prototype", "toFixed"), {Num(1)})});
    EXPECT_EQ(StoredText(0), "0");
    double v;
    ASSERT_TRUE(StoredNumber(1, &v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(StoredText(2), "0");
    EXPECT_EQ(StoredText(3), "0.0");
}

// Radix texts of Number objects, by the routine the prototype holds.
TEST(JsNumberMathGame, ToStringInAnyRadix)
{
    // The empty game sets up the object runtime. JS_NewNumberObject needs the Number prototype,
    // and the loop below compares against it.
    PlayValues({});
    struct Case {
        double value;
        std::vector<RValue> args;
        const char* text;
    };
    // 255 is 15 * 16 + 15, hence "ff", and 7 * 36 + 3, hence "73" in base 36. The fraction of 3.75
    // is 0.75 * 16 = 12, the digit c. 2^60 equals 32^12, so base 32 writes a 1 and twelve zeros.
    // Negative zero loses its sign. The radix counts only when it is the sole argument, so a
    // second argument brings back decimal text.
    const Case cases[] = {
        {255, {RValue_Real(16)}, "ff"},
        {255, {RValue_Real(2)}, "11111111"},
        {-255, {RValue_Real(36)}, "-73"},
        {0.5, {RValue_Real(2)}, "0.1"},
        {-0.5, {RValue_Real(2)}, "-0.1"},
        {-0.0, {RValue_Real(2)}, "0"},
        {3.75, {RValue_Real(16)}, "3.c"},
        {255, {RValue_Real(16), RValue_Real(2)}, "255"},  // two arguments: decimal
        {255, {RValue_Undefined()}, "255"},
        {255, {}, "255"},
        {255, {RValue_Real(10)}, "255"},
        {255, {RValue_Real(16.9)}, "ff"},  // the radix is truncated
        {0.1, {RValue_Real(10)}, "0.1"},
        {kNaN, {RValue_Real(16)}, "NaN"},
        {kInf, {RValue_Real(2)}, "Infinity"},
        {-kInf, {RValue_Real(2)}, "-Infinity"},
        {35, {RValue_Real(36)}, "z"},
        {std::ldexp(1.0, 60), {RValue_Real(32)}, "1000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZVObjectBase* object = JS_NewNumberObject(c.value);
        EXPECT_STREQ(object->m_className, "Number");
        EXPECT_EQ(object->m_prototype, g_ScriptObjectRuntime.numberPrototype);
        RValue result = RValue_Undefined();
        // The table is const while the routine takes a pointer to arguments it may change, so each
        // case works on its own copy.
        std::vector<RValue> args = c.args;
        JS_Number_toString(result, reinterpret_cast<CInstance*>(object), nullptr, static_cast<int>(args.size()),
                           args.data());
        // pRefString is meaningful only for a string value, so the kind is checked before the text
        // is read.
        ASSERT_EQ(RValue_Kind(&result), VALUE_STRING);
        EXPECT_EQ(std::string(result.pRefString->Text()), c.text);
        // The result owns a reference to its string. It is released only after the text has been
        // copied and compared.
        RValue_Release(&result);
    }
}

// A radix that is not a power of two: the fraction loop stops after the
// significant digits of that radix, inside the text buffer; powers of two
// give every digit, down to the least subnormal.
TEST(JsNumberMathGame, RadixFractionsEndAndFitTheBuffer)
{
    PlayValues({});
    // Formats one number in one radix by calling the native routine directly. The text is copied
    // before the result is released, and a result that is not a string becomes an empty text,
    // which the length checks below then reject.
    auto text = [](double value, double radix) {
        ZVObjectBase* object = JS_NewNumberObject(value);
        RValue result = RValue_Undefined();
        RValue arg = RValue_Real(radix);
        JS_Number_toString(result, reinterpret_cast<CInstance*>(object), nullptr, 1, &arg);
        std::string t = RValue_Kind(&result) == VALUE_STRING ? result.pRefString->Text() : "";
        RValue_Release(&result);
        return t;
    };
    // The 53 significant bits of a double need about 33.4 digits in base 3 and about 10.3 in base
    // 36, so limits of 35 and 12 digits are enough to hold them.
    EXPECT_EQ(JS_RadixSignificantDigits(3), 35);
    EXPECT_EQ(JS_RadixSignificantDigits(36), 12);
    // One half has no finite form in base 3: it is 0.1111 and so on without end. The text must
    // therefore stop at the limit, which gives two characters for "0." and 35 digits.
    const std::string third = text(0.5, 3);
    EXPECT_EQ(third.size(), 2u + 35u) << third;
    EXPECT_EQ(third.substr(0, 8), "0.111111");
    // With an integer part, the fraction gets what the integer digits left.
    const std::string mixed = text(100.5, 3);
    // 100 is 81 + 2 * 9 + 1, so base 3 writes 10201. Those five digits count towards the limit of
    // 35 and leave 30 for the fraction. The size minus one leaves out the point.
    EXPECT_EQ(mixed.substr(0, 6), "10201.");
    EXPECT_EQ(mixed.size() - 1, 35u) << mixed;
    // Tiny fractions keep their leading zeros before the significant digits.
    const std::string tiny = text(std::numeric_limits<double>::denorm_min(), 3);
    // 2^-1074 has more than 670 zeros after the point in base 3 before its first significant
    // digit. The text must stay below the capacity, and the next check shows that the loop did not
    // stop while it was still writing zeros.
    EXPECT_LT(tiny.size(), static_cast<size_t>(kRadixTextCapacity));
    EXPECT_NE(tiny.find_first_not_of("0.", 0), std::string::npos);
    // In base 2 the least subnormal is exact: "0." and then 1074 digits, of which the last is the
    // only 1.
    const std::string least = text(std::numeric_limits<double>::denorm_min(), 2);
    EXPECT_EQ(least.size(), 2u + 1074u);
    EXPECT_EQ(least.back(), '1');
    // The largest double is 53 one bits followed by 971 zero bits, 1024 digits in all. The
    // expected text starts as 1024 ones and has everything from position 53 on replaced by zeros.
    const std::string large = text(-std::numeric_limits<double>::max(), 2);
    EXPECT_EQ(large, "-" + std::string(1024, '1').replace(53, 971, std::string(971, '0')));
    // Tries every radix that toString accepts. In base 2 the first value takes a sign, 27 integer
    // digits, a point and at most 26 fraction digits, 55 characters, well under the bound of 80.
    // The second is 1 - 2^-53, whose binary fraction is 53 ones.
    for (int radix = 2; radix <= 36; ++radix) {
        SCOPED_TRACE(radix);
        EXPECT_LT(text(-1.0 / 3.0 - 123456789.0, radix).size(), 80u);
        EXPECT_LT(text(std::nextafter(1.0, 0.0), radix).size(), 1100u);
    }
}

// Checks the kind of error and its exact text, since a game can catch and show both. The values
// sit just outside the accepted ranges: 1 and 37 for a radix, -1 and 21 for toFixed, 0 and 21 for
// toPrecision.
TEST(JsNumberMathGame, NumberMethodErrors)
{
    const std::string toString = Prop2("Number", "prototype", "toString");
    const std::string prototype = Prop("Number", "prototype");
    const char* radix = "Number.prototype.toString radix must be between 2 and 36 inclusive.";
    ExpectError(CallValue(prototype, toString, {Num(1)}), "RangeError", radix);
    ExpectError(CallValue(prototype, toString, {Num(37)}), "RangeError", radix);
    ExpectError(CallValue(prototype, toString, {Prop("Number", "NaN")}), "RangeError", radix);
    ExpectError(CallValue(Global("Math"), toString, {Num(2)}), "TypeError",
                "Cannot use Number.prototype.toString on an object which is not of type Number.");
    // The Holder does hold the number 1, yet toString refuses it: what counts for toString is that
    // the receiver is a Number object, not that it holds a number. valueOf refuses it too, but
    // with the text "NoMessage".
    ExpectError(CallValue(Holder(Num(1)), toString, {}), "TypeError",
                "Cannot use Number.prototype.toString on an object which is not of type Number.");
    ExpectError(CallValue(Holder(Num(1)), Prop2("Number", "prototype", "valueOf"), {}), "TypeError", "NoMessage");
    ExpectError(CallValue(Holder(Num(1)), Prop2("Number", "prototype", "toFixed"), {Num(21)}), "RangeError",
                "Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    ExpectError(CallValue(Holder(Num(1)), Prop2("Number", "prototype", "toFixed"), {Num(-1)}), "RangeError",
                "Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    ExpectError(CallValue(Holder(Num(1)), Prop2("Number", "prototype", "toExponential"), {Num(21)}), "RangeError",
                "Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
    ExpectError(CallValue(Holder(Num(1)), Prop2("Number", "prototype", "toPrecision"), {Num(0)}), "RangeError",
                "Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
    ExpectError(CallValue(Holder(Num(1)), Prop2("Number", "prototype", "toPrecision"), {Num(21)}), "RangeError",
                "Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
    // The formatting methods on an object that holds no number.
    ExpectError(CallValue(Global("Math"), Prop2("Number", "prototype", "toFixed"), {Num(2)}), "TypeError",
                "NoMessage");
    // Held text is not converted. "12" would parse as a number, but the formatting methods raise a
    // TypeError for it.
    ExpectError(CallValue(Holder(Str("12")), Prop2("Number", "prototype", "toPrecision"), {Num(2)}), "TypeError",
                "NoMessage");
}

// Calls each function through the Math object with game values, so argument conversion and missing
// arguments are covered together with the arithmetic. Math.random has a test of its own, because
// its result depends on the generator's state.
TEST(JsNumberMathGame, MathFunctions)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double result;
    };
    // A missing argument counts as NaN, so pow(2) and atan2(1) are NaN, while max() and min()
    // start from -Infinity and Infinity. One NaN among the arguments decides the result of max and
    // min. When zeros of both signs meet, the expected result is the first argument. pow follows
    // the script language and not the C library: pow(1, Infinity) is NaN, where C's pow gives 1.
    const Case cases[] = {
        {"round", {Num(2.5)}, 2},
        {"round", {Num(3.5)}, 4},
        {"round", {Num(-2.5)}, -2},
        {"round", {Num(0.5)}, 0},
        {"round", {Num(-0.4)}, 0.0},  // an integer converted back: +0
        {"round", {Num(kNaN)}, kNaN},
        {"round", {Num(-kInf)}, -kInf},
        {"round", {Num(1e10 + 0.5)}, 1e10},  // beyond 32 bits: ties to even still
        {"round", {Num(-3e9 - 1.5)}, -3e9 - 2},
        {"round", {}, kNaN},
        {"max", {}, -kInf},
        {"min", {}, kInf},
        {"max", {Num(1), Num(kNaN), Num(3)}, kNaN},
        {"min", {Num(kNaN), Num(-1)}, kNaN},
        {"max", {Num(-0.0), Num(0.0)}, -0.0},
        {"min", {Num(0.0), Num(-0.0)}, 0.0},
        {"max", {Num(1), Num(5), Num(3)}, 5},
        {"min", {Num(1), Num(5), Num(-3)}, -3},
        {"max", {Str("7"), Num(2)}, 7},
        {"pow", {Num(kNaN), Num(0)}, 1},
        {"pow", {Num(-8), Num(1.0 / 3.0)}, kNaN},
        {"pow", {Num(-2), Num(3)}, -8},
        {"pow", {Num(-0.0), Num(-3)}, -kInf},
        {"pow", {Num(-0.0), Num(3)}, -0.0},
        {"pow", {Num(-0.0), Num(-2)}, kInf},
        {"pow", {Num(1), Num(kInf)}, kNaN},
        {"pow", {Num(0.5), Num(-kInf)}, kInf},
        {"pow", {Num(-kInf), Num(3)}, -kInf},
        {"pow", {Num(-kInf), Num(-3)}, -0.0},
        {"pow", {Num(-kInf), Num(2)}, kInf},
        {"pow", {Num(0.0), Num(-1)}, kInf},
        {"pow", {Num(2)}, kNaN},
        {"pow", {Num(2), Num(10)}, 1024},
        {"abs", {}, kNaN},
        {"abs", {Num(-0.0)}, 0.0},
        {"abs", {Num(-3.5)}, 3.5},
        {"sin", {}, kNaN},
        {"sin", {Num(0)}, 0},
        {"cos", {Num(0)}, 1},
        {"sqrt", {Num(-1)}, kNaN},
        {"floor", {Num(-1.5)}, -2},
        {"ceil", {Num(-1.5)}, -1.0},
        {"atan2", {Num(1)}, kNaN},
        {"atan2", {Num(1), Num(1)}, std::atan2(1.0, 1.0)},
        {"exp", {Num(0)}, 1},
        {"log", {Num(1)}, 0},
        {"tan", {Num(0)}, 0},
        {"acos", {Num(1)}, 0},
        {"asin", {Num(2)}, kNaN},
        {"atan", {Num(kInf)}, std::atan(kInf)},
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases) expressions.push_back(Method("Math", c.name, c.args));
    PlayValues(expressions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        double v = 0;
        ASSERT_TRUE(StoredNumber(i, &v)) << i;
        EXPECT_TRUE(SameNumber(v, cases[i].result)) << "Math." << cases[i].name << " case " << i << ": " << v;
    }
    // Doubles that compare equal can still differ in the sign of zero, so the bits are compared:
    // -0.4 has to round to +0, with the sign bit clear.
    EXPECT_EQ(std::bit_cast<uint64_t>(JS_MathRound(-0.4)), 0u);
}

// An argument that is an object goes through its conversion methods first. If neither yields a
// primitive the call raises a TypeError, and this holds for a later argument just as for the
// first.
TEST(JsNumberMathGame, MathArgumentThatDoesNotConvert)
{
    // Its own valueOf and toString are no functions: it has no default value.
    const std::string unconvertible =
        Num(1) + Str("valueOf") + Num(1) + Str("toString") + "call.i @@NewObject@@, 4\n";
    // The object is built from four arguments, each value pushed before its name, so valueOf and
    // toString are both the number 1. As own properties they hide the working ones of
    // Object.prototype.
    ExpectError(Method("Math", "sin", {unconvertible}), "TypeError", "NoMessage");
    ExpectError(Method("Math", "max", {Num(1), unconvertible}), "TypeError", "NoMessage");
    ExpectError(Method("Math", "pow", {Num(1), unconvertible}), "TypeError", "NoMessage");
    // An object with Object.prototype's conversions is NaN, not an error.
    PlayValues({Method("Math", "sin", {Global("Math")})});
    double value = 0.0;
    ASSERT_TRUE(StoredNumber(0, &value));
    // Object.prototype's valueOf gives back the object and its toString a text that is not
    // numeric, so the conversion succeeds and yields NaN.
    EXPECT_TRUE(std::isnan(value));
}

// A number's properties are read on its Number object, which the Number
// class makes: (255).toString(16) finds Number.prototype's method, and that
// method sees a Number. new Number(5), Object(5) and new Object(5) make the
// same kind of object, which arithmetic reads through its valueOf.
TEST(JsNumberMathGame, NumbersAndNumberObjectsReachNumberPrototype)
{
    // The value's code appears twice: once as the this of the call and once to read the method
    // from it by name. A snippet such as newNumber therefore creates two separate Number objects,
    // which is harmless here because both hold the same number.
    auto method = [](const std::string& value, const std::string& name, const std::vector<std::string>& args) {
        return CallValue(value, value + "push.i.e -9\npush.v stack." + name + "\n", args);
    };
    // The snippet holds no 5 of its own. It calls new with two arguments, the constructor and one
    // value, which the code before it must push in the order value, constructor. Num(8) and
    // Global("Object") in front of it make new Object(8).
    const std::string five = "call.i @@new@@, 2\n";
    const std::string newNumber = Num(5) + Global("Number") + five;
    PlayValues({
        method(Num(255), "toString", {Num(16)}),
        method("push.i 255\nconv.i.v\n", "toString", {Num(2)}),  // an int32 too
        method(Num(1.005), "toFixed", {Num(2)}),
        method(Num(-255), "toString", {Num(36)}),
        newNumber,
        method(newNumber, "valueOf", {}),
        newNumber + Num(1) + "add.v.v variant 1\n",  // the wrapper's valueOf: 6
        newNumber + "push.i.e -9\npush.v stack.constructor\n" + Global("Number") + "set.v.v eq\nconv.b.v\n",
        CallValue(Global("Object"), Global("Object"), {Num(7)}),
        Num(8) + Global("Object") + five,
        method(Num(12.5), "toPrecision", {Num(4)}),
        Str("n=") + newNumber + "add.v.v variant 1\n",  // no hint: valueOf first
    });
    EXPECT_EQ(StoredText(0), "ff");
    EXPECT_EQ(StoredText(1), "11111111");
    EXPECT_EQ(StoredText(2), "1.00");
    EXPECT_EQ(StoredText(3), "-73");
    // Stored hands back a value that the test has to release, so its members are read first and
    // RValue_Release comes last.
    RValue made = Stored(4);
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    EXPECT_STREQ(made.pObj->m_className, "Number");
    EXPECT_EQ(made.pObj->m_prototype, g_ScriptObjectRuntime.numberPrototype);
    double v = 0;
    // JS_PrimitiveNumber reports whether the object holds a number and writes that number to v.
    EXPECT_TRUE(JS_PrimitiveNumber(made.pObj, &v));
    EXPECT_EQ(v, 5);
    RValue_Release(&made);
    ASSERT_TRUE(StoredNumber(5, &v));
    EXPECT_EQ(v, 5);
    ASSERT_TRUE(StoredNumber(6, &v));
    EXPECT_EQ(v, 6);
    RValue same = Stored(7);
    EXPECT_EQ(REAL_RValue_Ex(&same), 1) << "new Number(5).constructor is Number";
    RValue_Release(&same);
    // Result 8 is Object(7), a plain call, and result 9 is new Object(8). Both must give a Number
    // object and not an empty plain object.
    for (size_t i : {8u, 9u}) {
        RValue wrapper = Stored(i);
        ASSERT_EQ(RValue_Kind(&wrapper), VALUE_OBJECT) << i;
        EXPECT_STREQ(wrapper.pObj->m_className, "Number") << i;
        EXPECT_EQ(wrapper.pObj->m_prototype, g_ScriptObjectRuntime.numberPrototype) << i;
        EXPECT_TRUE(JS_PrimitiveNumber(wrapper.pObj, &v));
        EXPECT_EQ(v, i == 8 ? 7 : 8);
        RValue_Release(&wrapper);
    }
    EXPECT_EQ(StoredText(10), "12.5");
    EXPECT_EQ(StoredText(11), "n=5");
}

// A named read on a number finds what its Number object's chain holds:
// names the script adds to Number.prototype, undefined for a name nothing
// holds, and a getter there runs with the Number object as this (here
// Number.prototype.valueOf, which answers the receiver's value, where the
// prototype itself would answer 0), from numbers of each kind.
TEST(JsNumberMathGame, NamedReadsOnNumbersFollowTheNumberObjectsChain)
{
    // Reads a property from whatever value the preceding code left on the stack. The property's
    // name has to be appended directly after it.
    const std::string read = "push.i.e -9\npush.v stack.";
    // Builds a property descriptor with one entry, get, whose function is
    // Number.prototype.valueOf. Value and name make the two arguments.
    const std::string getter = Prop2("Number", "prototype", "valueOf") + Str("get") + "call.i @@NewObject@@, 2\n";
    // The order matters, since all expressions run in one game. The first defines the getter me,
    // drops what defineProperty returned with popz.v so that only the read is stored, and the next
    // two reads rely on that getter. The fourth writes tag = 3 on the prototype and then reads it
    // from the number 8, so it answers 3 and not 8.
    PlayValues({
        Method("Object", "defineProperty", {Prop("Number", "prototype"), Str("me"), getter}) + "popz.v\n" + Num(5) +
            read + "me\n",
        "push.i 6\nconv.i.v\n" + read + "me\n",
        "push.l 7\nconv.l.v\n" + read + "me\n",
        Num(3) + Prop("Number", "prototype") + "push.i.e -9\npop.v.v stack.tag\n" + Num(8) + read + "tag\n",
        Num(9) + read + "never_defined\n",
        "push.l 255\nconv.l.v\n" + read + "toString\n" + Prop2("Number", "prototype", "toString") +
            "set.v.v eq\nconv.b.v\n",
    });
    double v = 0;
    // The receivers are a real 5, an int32 6 and an int64 7, so result i must be 5 + i.
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(StoredNumber(i, &v)) << i;
        EXPECT_EQ(v, 5.0 + static_cast<double>(i));
    }
    ASSERT_TRUE(StoredNumber(3, &v));
    EXPECT_EQ(v, 3);
    RValue missing = Stored(4);
    EXPECT_EQ(RValue_Kind(&missing), VALUE_UNDEFINED);
    RValue same = Stored(5);
    EXPECT_EQ(REAL_RValue_Ex(&same), 1) << "an int64's toString is Number.prototype's";
    RValue_Release(&same);
}

// A Number.prototype method called on a number answers what it answers on
// the Number object of that number, for a real, an int32 and an int64 alike,
// and raises the same errors.
TEST(JsNumberMathGame, MethodsCalledOnNumbersOfEachKindAnswerAsOnTheirNumberObject)
{
    // The same 255 as a real, an int32, an int64 and a Number object. The last one is the
    // reference that the other three must agree with.
    const std::vector<std::string> receivers = {Num(255), "push.i 255\nconv.i.v\n", "push.l 255\nconv.l.v\n",
                                                Num(255) + Global("Number") + "call.i @@new@@, 2\n"};
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* text;  // null: a number, 255
    } rows[] = {
        {"toString", {Num(16)}, "ff"},    {"toString", {Num(2)}, "11111111"}, {"toString", {Num(36)}, "73"},
        {"toString", {}, "255"},          {"toString", {Undefined()}, "255"}, {"toString", {Num(10)}, "255"},
        {"toLocaleString", {}, "255"},    {"valueOf", {}, nullptr},           {"toFixed", {Num(2)}, "255.00"},
        {"toExponential", {Num(3)}, "2.550e+02"}, {"toPrecision", {Num(2)}, "2.6e+02"},
        {"toPrecision", {Num(5)}, "255.00"},
    };
    std::vector<std::string> expressions;
    // Rows are the outer loop and receivers the inner one, and the index used for reading back
    // depends on this order. Row 3 on receiver 2 is stored at 3 * 4 + 2 = 14.
    for (const auto& row : rows)
        for (const std::string& receiver : receivers)
            expressions.push_back(CallValue(receiver, Prop2("Number", "prototype", row.name), row.args));
    PlayValues(expressions);
    for (size_t i = 0; i < std::size(rows); ++i) {
        for (size_t k = 0; k < receivers.size(); ++k) {
            SCOPED_TRACE(std::string(rows[i].name) + " on receiver " + std::to_string(k));
            const size_t at = i * receivers.size() + k;
            if (rows[i].text != nullptr) {
                EXPECT_EQ(StoredText(at), rows[i].text);
                continue;
            }
            // Only valueOf has no expected text. It must answer a number, whatever kind of number
            // it was called on.
            double v = 0;
            ASSERT_TRUE(StoredNumber(at, &v));
            EXPECT_EQ(v, 255);
        }
    }

    const std::string toString = Prop2("Number", "prototype", "toString");
    const char* radix = "Number.prototype.toString radix must be between 2 and 36 inclusive.";
    // The range checks must also work when the receiver is a bare number, so the errors are raised
    // from a real, an int32 and an int64 in turn.
    ExpectError(CallValue(Num(255), toString, {Num(37)}), "RangeError", radix);
    ExpectError(CallValue("push.i 255\nconv.i.v\n", toString, {Num(1)}), "RangeError", radix);
    ExpectError(CallValue("push.l 255\nconv.l.v\n", toString, {Num(0)}), "RangeError", radix);
    ExpectError(CallValue(Num(1), Prop2("Number", "prototype", "toFixed"), {Num(21)}), "RangeError",
                "Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    ExpectError(CallValue("push.i 1\nconv.i.v\n", Prop2("Number", "prototype", "toPrecision"), {Num(0)}),
                "RangeError", "Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
}

// What sees the this of a call on a number still gets a Number object: a
// script function added to Number.prototype, and a native method of another
// class that answers its this (Object.prototype.valueOf). A Number method
// run with no this object at all after a call on a number still refuses it.
TEST(JsNumberMathGame, WhatSeesTheThisOfACallOnANumberGetsANumberObject)
{
    // A script that does nothing but return its own this, which lets the test inspect the receiver
    // that a script function was given.
    const std::string scripts = "script self_of self_code\ncode self_code\ncall.i @@This@@, 0\nret.v\nend\n";
    const std::string selfOf = "push.i 100000\nconv.i.v\ncall.i @@script_ref@@, 1\n";
    // Puts two functions on Number.prototype: the script as selfOf, and Object.prototype.valueOf
    // as me. Each assignment pushes the function first and the target object second.
    const std::string setUp = selfOf + Prop("Number", "prototype") + "push.i.e -9\npop.v.v stack.selfOf\n" +
                              Prop2("Object", "prototype", "valueOf") + Prop("Number", "prototype") +
                              "push.i.e -9\npop.v.v stack.me\n";
    auto onNumber = [](const std::string& value, const std::string& name) {
        return CallValue(value, value + "push.i.e -9\npush.v stack." + name + "\n", {});
    };
    const std::vector<std::string> numbers = {Num(5), "push.i 6\nconv.i.v\n", "push.l 7\nconv.l.v\n"};
    // The set-up code has to come first, because every call after it finds its function on
    // Number.prototype. The counter names the fields self.r0, self.r1 and so on, which Stored
    // reads back by number.
    std::string create = setUp;
    size_t stored = 0;
    for (const char* name : {"selfOf", "me"})
        for (const std::string& number : numbers)
            create += onNumber(number, name) + "pop.v.v self.r" + std::to_string(stored++) + "\n";
    // A Number method called in the same game after the prototype was extended. It is stored last,
    // as result 6.
    create += CallValue(Num(255), Prop2("Number", "prototype", "toString"), {Num(16)}) + "pop.v.v self.r" +
              std::to_string(stored++) + "\n";
    // This game needs a script besides its create code, so it is put together here and not by
    // PlayValues.
    FreshRunner();
    PlayDescribedGame(Game(create) + scripts);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        RValue self = Stored(i);
        ASSERT_EQ(RValue_Kind(&self), VALUE_OBJECT);
        EXPECT_STREQ(self.pObj->m_className, "Number");
        EXPECT_EQ(self.pObj->m_prototype, g_ScriptObjectRuntime.numberPrototype);
        double v = 0;
        EXPECT_TRUE(JS_PrimitiveNumber(self.pObj, &v));
        // Results 0 to 2 come from selfOf and 3 to 5 from me, each over the numbers 5, 6 and 7, so
        // the remainder by 3 gives the number that was used.
        EXPECT_EQ(v, 5.0 + static_cast<double>(i % 3));
        RValue_Release(&self);
    }
    EXPECT_EQ(StoredText(6), "ff");

    const std::string valueOf = Prop2("Number", "prototype", "valueOf");
    // The first call succeeds and its result is dropped. valueOf.call(undefined) then has no
    // receiver and must raise a TypeError: the number 1 from the earlier call must not be left
    // where valueOf could take it for its own.
    ExpectError(CallValue(Num(1), Prop2("Number", "prototype", "toFixed"), {Num(1)}) + "popz.v\n" +
                    CallValue(valueOf, valueOf + "push.i.e -9\npush.v stack.call\n", {Undefined()}),
                "TypeError", "NoMessage");
}

// Math.random is one output of the game's generator times 2^-32, so it
// moves the game's next random result by one draw.
TEST(JsNumberMathGame, RandomDrawsFromTheGamesGenerator)
{
    const std::string seed = "push.i 12345\nconv.i.v\ncall.i random_set_seed, 1\npopz.v\n";
    const std::string irandom = "push.i 1000000\nconv.i.v\ncall.i irandom, 1\n";
    // The order of the four is the point of the test. After seeding, two calls of Math.random draw
    // twice and irandom draws after them. The last expression seeds again and calls irandom at
    // once, which gives the result without the two draws.
    PlayValues({seed + Method("Math", "random", {}), Method("Math", "random", {}), irandom, seed + irandom});
    double first, second, afterDraws, withoutDraws;
    ASSERT_TRUE(StoredNumber(0, &first));
    ASSERT_TRUE(StoredNumber(1, &second));
    ASSERT_TRUE(StoredNumber(2, &afterDraws));
    ASSERT_TRUE(StoredNumber(3, &withoutDraws));
    // Seeding the same generator from C++ replays the game's sequence, so the calls below have to
    // draw in the same order as the game did.
    Random_SetSeed(12345);
    // The product is exact, as multiplying by a power of two changes only the exponent, so plain
    // equality is enough.
    EXPECT_EQ(first, Random_Next() * 0x1p-32);
    EXPECT_EQ(second, Random_Next() * 0x1p-32);
    RValue result = RValue_Undefined();
    RValue bound = RValue_Real(1000000);
    // Takes its draw from where the two Random_Next calls left the generator, which matches the
    // place of irandom in the game.
    F_irandom(result, nullptr, nullptr, 1, &bound);
    EXPECT_EQ(afterDraws, result.val) << "irandom drew after the two draws of Math.random";
    // If Math.random used a generator of its own, both irandom results would be the first draw
    // after the same seed and would be equal.
    EXPECT_NE(afterDraws, withoutDraws);
    // Zero is a possible result but 1 is not: the largest 32-bit output, 4294967295, times 2^-32
    // is still below 1.
    for (double r : {first, second}) {
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
}

} // namespace

} // namespace js_number_math_game_test
