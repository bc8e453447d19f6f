// The Date class as games see them: games made by the game-data builder with
// the object system on, played through the loader and the run loop.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/builtins/script/js_date.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "tests/support/script_values_game.h"
#include "tests/support/value_helpers.h"

namespace js_date_game_test {

namespace {

using namespace script_values;

// Tests the script Date class from two sides: native routines called straight from C++, and script
// expressions assembled as instruction text, played in a small game and read back from numbered
// slots. Direct calls come after a played game, because they use the global object and prototypes
// that the run leaves behind. Expected times are milliseconds from 1970 in UTC. The tests fix
// which Date members work, which raise, and how odd input is rounded, clipped or rejected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 24 * 60 * 60 * 1000 milliseconds, so -kDay is midnight on 31 December 1969.
constexpr double kDay = 86400000.0;

// The time value of a Date made by the constructor's routine from numbers.
double Constructed(std::vector<RValue> args)
{
    // Starts as undefined, so a constructor that stores nothing fails the kind check below instead
    // of passing on leftover data.
    RValue result = RValue_Undefined();
    JS_Date_Construct(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    EXPECT_EQ(RValue_Kind(&result), VALUE_OBJECT);
    // EXPECT_EQ records a failure but carries on, and the ASSERT macros cannot be used in a
    // function that returns a value. This return therefore keeps the pObj reads below from
    // touching something that is not an object.
    if (RValue_Kind(&result) != VALUE_OBJECT) return kNaN;
    EXPECT_STREQ(result.pObj->m_className, "Date");
    EXPECT_EQ(result.pObj->m_prototype, g_ScriptObjectRuntime.datePrototype);
    const RValue t = Own(result.pObj, "[[PrimitiveValue]]");
    EXPECT_EQ(t.flags, 0u);
    return t.val;
}

// Instruction text that fetches the function, not the function itself. CallValue places it in a
// larger expression, and each played game looks it up afresh.
const std::string kIso = Prop2("Date", "prototype", "toISOString");

// Reads the objects directly in C++ and not through a script, since attribute flags, native
// entries and internal prototype links are what is being checked.
TEST(JsDateGame, PrototypeAndConstructorCarryTheirNamesLengthsAndAttributes)
{
    // An empty list stores no values. The run is wanted for its side effect: the lookups in
    // g_pGlobal and g_ScriptObjectRuntime below need the Date class set up.
    PlayValues({});
    const RValue* cell = g_pGlobal->FindVar("Date");
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(RValue_Kind(cell), VALUE_OBJECT);
    EXPECT_EQ(cell->flags, 0u);
    ZVObjectBase* date = cell->pObj;
    EXPECT_EQ(FunctionLength(*cell), 7);
    EXPECT_NE(static_cast<CScriptRef*>(date)->m_constructHook, nullptr);
    for (const auto& [name, length] : {std::pair{"now", 0}, std::pair{"UTC", 7}, std::pair{"parse", 0}}) {
        SCOPED_TRACE(name);
        const RValue function = Own(date, name);
        EXPECT_EQ(function.flags, 0u);
        EXPECT_EQ(FunctionLength(function), length);
    }
    const RValue prototypeValue = Own(date, "prototype");
    // Fatal on purpose, because the checks that follow dereference pObj.
    ASSERT_EQ(RValue_Kind(&prototypeValue), VALUE_OBJECT);
    EXPECT_EQ(prototypeValue.flags, 6u);
    ZVObjectBase* prototype = prototypeValue.pObj;
    EXPECT_EQ(prototype, g_ScriptObjectRuntime.datePrototype);
    EXPECT_STREQ(prototype->m_className, "Date");
    EXPECT_EQ(prototype->m_prototype, g_ScriptObjectRuntime.objectPrototype);
    EXPECT_NE(prototype->m_flags & OBJECT_FLAG_EXTENSIBLE, 0u);
    const RValue constructor = Own(prototype, "constructor");
    EXPECT_EQ(constructor.pObj, date);
    EXPECT_EQ(constructor.flags, 0u);

    const std::vector<std::string> methods = {
        "toString",        "toDateString",       "toTimeString",       "toLocaleString",  "toLocaleDateString",
        "toLocaleTimeString", "valueOf",         "getTime",            "getFullYear",     "getUTCFullYear",
        "getMonth",        "getUTCMonth",        "getDate",            "getUTCDate",      "getDay",
        "getUTCDay",       "getHours",           "getUTCHours",        "getMinutes",      "getUTCMinutes",
        "getSeconds",      "getUTCSeconds",      "getMilliseconds",    "getUTCMilliseconds", "getTimezoneOffset",
        "setTime",         "setMilliseconds",    "setUTCMilliseconds", "setSeconds",      "setUTCSeconds",
        "setMinutes",      "setUTCMinutes",      "setHours",           "setUTCHours",     "setDate",
        "setUTCDate",      "setMonth",           "setUTCMonth",        "setFullYear",     "setUTCFullYear",
        "toUTCString",     "toISOString",        "toJSON"};
    // Guards the list itself: a name dropped while editing would otherwise just go unchecked.
    ASSERT_EQ(methods.size(), 43u);
    for (const std::string& name : methods) {
        SCOPED_TRACE(name);
        const RValue method = Own(prototype, name.c_str());
        EXPECT_EQ(method.flags, 6u);
        EXPECT_EQ(FunctionLength(method), 0);
        // The unfinished methods share one native routine, so comparing entry pointers tells them
        // apart without calling them. Implementing another method means changing the expectation
        // below, which lets only toISOString differ.
        const bool unimplemented =
            static_cast<CScriptRef*>(method.pObj)->m_nativeEntry == reinterpret_cast<void*>(JS_Unimplemented);
        EXPECT_EQ(unimplemented, name != "toISOString");
    }
}

// Covers two paths: two or more numbers are calendar fields, while a single argument is either a
// time value or a text to parse.
TEST(JsDateGame, ConstructionFromCalendarFieldsAndValues)
{
    PlayValues({});
    struct Case {
        std::vector<RValue> args;
        double t;
    };
    // Fields are read as UTC and months count from 0. Fractions round down, not towards zero: day
    // 1.9 becomes 1 and hour -0.5 becomes -1, giving one hour before 1 January 2000. The sum
    // 3723004 is 1 h (3600000) + 2 min (120000) + 3 s (3000) + 4 ms. Clipping applies to fields
    // only, so the single number 9e15 passes through although it exceeds 8.64e15.
    const Case cases[] = {
        {{RValue_Real(2000), RValue_Real(0), RValue_Real(1)}, 946684800000},
        {{RValue_Real(2000), RValue_Real(2), RValue_Real(1)}, 951868800000},  // the leap day counted
        {{RValue_Real(2001), RValue_Real(10), RValue_Real(1)}, 1004572800000},
        {{RValue_Real(99), RValue_Real(0)}, 915148800000},                     // 1 January 1999
        {{RValue_Real(100), RValue_Real(0)}, -59011459200000},                 // 1 January of the year 100
        {{RValue_Real(1969), RValue_Real(11), RValue_Real(31)}, -kDay},
        {{RValue_Real(2000), RValue_Real(12), RValue_Real(1)}, 978307200000},  // month 12 is next January
        {{RValue_Real(2000), RValue_Real(-1), RValue_Real(1)}, 944006400000},  // month -1 is last December
        {{RValue_Real(2000), RValue_Real(0), RValue_Real(1), RValue_Real(1), RValue_Real(2), RValue_Real(3),
          RValue_Real(4)},
         946684800000 + 3723004},
        {{RValue_Real(2000), RValue_Real(0), RValue_Real(1.9), RValue_Real(-0.5)}, 946684800000 - 3600000},
        {{RValue_Real(kNaN), RValue_Real(0)}, kNaN},
        {{RValue_Real(275761), RValue_Real(0)}, kNaN},  // beyond 8.64e15: clipped to NaN
        {{RValue_Real(0)}, 0},
        {{RValue_Real(1.5)}, 1.5},  // one number: kept as it is
        {{RValue_Real(9e15)}, 9e15},
        {{RValue_Real(-1.5)}, -1.5},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // SameNumber is needed for the NaN rows, as NaN never equals itself under EXPECT_EQ. The
        // second Constructed call runs only when the check fails, to print the value.
        EXPECT_TRUE(SameNumber(Constructed(cases[i].args), cases[i].t)) << Constructed(cases[i].args);
    }
    // The string is made here, so it is released here, once Constructed has finished with it.
    RValue text = StringValue("2012-03-04");
    EXPECT_EQ(Constructed({text}), 1330819200000) << "one text is parsed";
    RValue_Release(&text);
}

TEST(JsDateGame, TheClockHasWholeSeconds)
{
    PlayValues({});
    // std::time counts whole seconds, so both bounds are multiples of 1000. A Date carrying
    // milliseconds could land above the upper bound when read within the same second. The first
    // bound must be taken before both readings and the last after both.
    const double before = static_cast<double>(std::time(nullptr)) * 1000;
    const double made = Constructed({});
    PlayValues({Method("Date", "now", {})});
    const double after = static_cast<double>(std::time(nullptr)) * 1000;
    double now;
    ASSERT_TRUE(StoredNumber(0, &now));
    for (double t : {made, now}) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
        EXPECT_EQ(std::fmod(t, 1000), 0);
    }
}

TEST(JsDateGame, UtcAndParse)
{
    struct Case {
        std::string code;
        double t;
    };
    // A missing or unreadable month or day falls back to the first: "2012-1x" is 1 January and
    // "2012-03-0" is 1 March. Text without a four-digit year gives 0, not NaN. Date.UTC drops the
    // fraction of 250.7, and a year or month too large for a time value gives NaN.
    const Case cases[] = {
        {Method("Date", "UTC", {}), -2208988800000},  // 1900-01-01T00:00:00Z
        {Method("Date", "UTC", {Num(2000)}), 946684800000},
        {Method("Date", "UTC", {Num(2000), Num(1), Num(29), Num(12), Num(30), Num(15), Num(250.7)}),
         951827415250},
        {Method("Date", "UTC", {Num(1e9)}), kNaN},
        {Method("Date", "UTC", {Num(2000), Num(kInf)}), kNaN},
        {Method("Date", "parse", {Str("2012-03-04T05:06:07:089+01:30")}), 1330837567089 + 90 * 60000},
        {Method("Date", "parse", {Str("2012-03-04T05:06:07:089-01:30")}), 1330837567089 - 90 * 60000},
        {Method("Date", "parse", {Str("2012-03-04T05:06:07.089Z")}), 1330837567000},
        {Method("Date", "parse", {Str("2012-1x")}), 1325376000000},
        {Method("Date", "parse", {Str("2012-03-0")}), 1330560000000},
        {Method("Date", "parse", {Str("2012")}), 1325376000000},
        {Method("Date", "parse", {Str("hello")}), 0},
        {Method("Date", "parse", {Str("201")}), 0},
        {Method("Date", "parse", {Str("")}), 0},
        {Method("Date", "parse", {Str("2012-03-04T05:06:07:089+01")}), 1330837567089 + 3600000},
        {Method("Date", "parse", {Str("2012-03-04T05:06:07:089+0")}), 1330837567089},
        {Method("Date", "parse", {Str("1969-12-31T23:59:59")}), -1000},
        {Method("Date", "parse", {Str("2012\u00e9")}), 1325376000000},
    };
    std::vector<std::string> expressions;
    // All expressions run in one game, and the result of case i is stored at index i, so the order
    // must match the table.
    for (const Case& c : cases) expressions.push_back(c.code);
    PlayValues(expressions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        double t = 0;
        ASSERT_TRUE(StoredNumber(i, &t)) << i;
        EXPECT_TRUE(SameNumber(t, cases[i].t)) << "case " << i << ": " << t;
    }
}

TEST(JsDateGame, IsoTexts)
{
    struct Case {
        double t;
        const char* text;
    };
    // Fractions of a millisecond are dropped, so 1.5 shows .001, and negative times count back
    // from 1970, so -1 shows .999 of the previous day. The year 0 and year 9999 rows are the first
    // and last milliseconds that have a text; the next test steps one past each.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-kDay, "1969-12-31T00:00:00.000Z"},
        {1.5, "1970-01-01T00:00:00.001Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951827415250, "2000-02-29T12:30:15.250Z"},
        {1330837567089, "2012-03-04T05:06:07.089Z"},
        {-59011459200000, "0100-01-01T00:00:00.000Z"},
        {-62167219200000, "0000-01-01T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        {4107542400000, "2100-03-01T00:00:00.000Z"},  // 2100 has no leap day
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases) expressions.push_back(CallValue(Holder(Num(c.t)), kIso, {}));
    // Date.prototype holds no time value: it reads as 0.
    expressions.push_back(CallValue(Prop("Date", "prototype"), kIso, {}));
    PlayValues(expressions);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(StoredText(i), cases[i].text) << cases[i].t;
    // The prototype's expression was appended after the table, so its index equals the table's
    // size.
    EXPECT_EQ(StoredText(std::size(cases)), "1970-01-01T00:00:00.000Z");
}

// A time value outside the years 0 to 9999, or no number at all, has no ISO
// text.
TEST(JsDateGame, IsoTextOutOfRange)
{
    // 253402300800000 is one millisecond after the last valid time and -62167219200001 one before
    // the first. The others are not finite or lie far outside.
    for (double t : {kNaN, kInf, -kInf, 8.64e15 + 1, 253402300800000.0, -62167219200001.0, -8.64e15, 1e300})
        ExpectError(CallValue(Holder(Num(t)), kIso, {}), "RangeError", "NoMessage");
    // A stored string is not converted: "0" raises even though the number 0 has a text.
    ExpectError(CallValue(Holder(Str("0")), kIso, {}), "RangeError", "NoMessage");
}

TEST(JsDateGame, UnimplementedMethodsRaise)
{
    // A sample of getters, setters and converters, called to show that the shared routine raises.
    // The first test already ties the full list to that routine by pointer.
    for (const char* method : {"getTime", "getFullYear", "valueOf", "toString", "setTime", "setUTCFullYear", "toJSON"})
        ExpectError(CallValue(Holder(Num(0)), Prop2("Date", "prototype", method), {}), "ReferenceError",
                    "unimplemented function");
    // Date(...) called as a function converts a new Date to text.
    ExpectError(CallValue(Global("Date"), Global("Date"), {Num(2000), Num(1)}), "ReferenceError",
                "unimplemented function");
}

// A Date converts through its own "toString" and "valueOf", both
// Date.prototype's unimplemented routine: arithmetic, concatenation and
// Date(...) called as a function raise its ReferenceError, which a script
// can catch. A script that gives Date.prototype a working toString gets its
// text from Date(...) and from concatenation.
TEST(JsDateGame, DatesInArithmeticAndTextConvertThroughTheirMethods)
{
    // Arguments are pushed before the constructor, and the count 2 covers both: the number 0 and
    // Date itself.
    const std::string newDate = Num(0) + Global("Date") + "call.i @@new@@, 2\n";
    ExpectError(newDate + Num(1) + "sub.v.v variant 1\n", "ReferenceError", "unimplemented function");
    ExpectError(Str("at ") + newDate + "add.v.v variant 1\n", "ReferenceError", "unimplemented function");
    ExpectError(newDate + Num(1) + "set.v.v 7\nconv.b.v\n", "ReferenceError", "unimplemented function");
    ExpectError(CallValue(Global("Date"), Global("Date"), {}), "ReferenceError", "unimplemented function");

    // Pushes the toISOString function, then the prototype object, and stores the one as the
    // other's toString. toISOString serves because it is the one method on the prototype that
    // works.
    const std::string replace = Prop2("Date", "prototype", "toISOString") + Prop("Date", "prototype") +
                                "push.i.e -9\npop.v.v stack.toString\n";
    // Order matters: the first expression carries the replacement and the second relies on it.
    // valueOf still raises here, so the second text can appear only if concatenation asks a Date
    // for toString first. Month 1 is February, hence 29 February 2000.
    PlayValues({
        replace + CallValue(Global("Date"), Global("Date"), {Num(2000), Num(1), Num(29)}),
        Str("at ") + Num(86400000) + Global("Date") + "call.i @@new@@, 2\nadd.v.v variant 1\n",
    });
    EXPECT_EQ(StoredText(0), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(StoredText(1), "at 1970-01-02T00:00:00.000Z");
}

// Before any object has had a "[[PrimitiveValue]]" there is no slot to read.
TEST(JsDateGame, IsoTextBeforeAnyTimeValueNameExists)
{
    // Variable names registered by earlier games in the same process would already include
    // "[[PrimitiveValue]]", so this test needs a new runner.
    FreshRunner();
    // One bare object in one room, with no code that makes a Date, so nothing registers the name.
    PlayDescribedGame("object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
    // Checks the precondition: a negative slot means the name is unknown. Without this the test
    // could pass through the ordinary missing-value path.
    ASSERT_LT(Variable_FindInstanceSlot("[[PrimitiveValue]]"), 0);
    // Must exist before the call below, since the error is checked through the console text it
    // collects.
    ConsoleCapture console;
    RValue result = RValue_Undefined();
    RValue object = RValue_Undefined();
    JS_NewPlainObject(&object);
    // toISOString takes the object it works on as its CInstance argument, hence the cast of a
    // plain object. The call is made directly, with no script running around it.
    JS_Date_toISOString(result, reinterpret_cast<CInstance*>(object.pObj), nullptr, 0, nullptr);
    EXPECT_NE(console.Text().find("RangeError: NoMessage"), std::string::npos) << console.Text();
    EXPECT_NE(RValue_Kind(&result), VALUE_STRING);
}

} // namespace

} // namespace js_date_game_test
