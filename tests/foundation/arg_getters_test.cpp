/*
 * Checks what the argument getters give for the kinds of value they accept and what they report
 * for a kind they refuse. Call keeps a test's lambda in g_body and runs the builtin that SetUp
 * registers; RunBody then hands the arguments to that lambda, so the getters run inside a builtin
 * call. Refusals show in the shared error report and game state, which the table of wrong kinds
 * resets before each case. The last tests cover who owns the texts a getter returns and how long
 * they live.
 */
#include "runner/foundation/arg_getters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace arg_getters_test {

namespace {

// Getters run inside a registered builtin, called the way the interpreter
// calls it, so that their messages name it.
std::function<void(RValue*)> g_body;

void RunBody(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The copy keeps the running lambda and its captures alive; assigning g_body would otherwise
    // destroy the function object still being executed.
    const auto body = g_body;  // a nested call replaces g_body
    body(args);
}

// The value holds a string that must be released; Call does that for its argument.
RValue String(const char* text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text);
    return v;
}

// The address is carried only as a number: the case that uses this passes 0x1234 and expects
// 0x1234 back, so nothing may read through it.
RValue Pointer(void* p)
{
    RValue v;
    v.ptr = p;
    v.flags = 0;
    v.kind = VALUE_PTR;
    return v;
}

class ArgGettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Add("draw_sprite_ext", &RunBody, -1, false);
        // A fatal error then ends only the game, so the test goes on to read
        // the report; no dialog.
        GameChangedFlag = true;
        HeadlessFlag = true;
    }

    // Runs body on argument 1 of a call whose argument 0 is a number.
    void Call(RValue value, const std::function<void(RValue*)>& body)
    {
        // Getters take a zero-based index, so the value at index 1 is "argument 2" in the
        // messages.
        RValue args[2] = {RValue_Real(0.0), value};
        RValue result = RValue_Undefined();
        g_body = body;
        // Builtin 0 has to be the one SetUp registers, as the expected messages carry its name.
        Builtin_Call(0, result, nullptr, nullptr, 2, args);
        // Call takes over the value it is given, so a test must not release it again. The other
        // argument is a plain number and RunBody leaves result alone, so neither needs a release.
        RValue_Release(&args[1]);
    }

    static std::string ReportedMessage()
    {
        if (ErrorLast == nullptr) return "";
        const std::string report = ErrorLast->Text();
        // The message is the line after the first two blank lines. In "ab\n\n\nmsg\nrest" start is
        // 2 and end is 8, so 3 characters from index 5 give "msg". Without the marker start + 3
        // wraps round to 2, which is harmless because the result is then empty whatever end is.
        const size_t start = report.find("\n\n\n");
        const size_t end = report.find('\n', start + 3);
        return start == std::string::npos ? "" : report.substr(start + 3, end - start - 3);
    }
};

TEST_F(ArgGettersTest, EveryGetterReportsAWrongKindWithItsOwnText)
{
    struct Case {
        const char* getter;
        RValue (*make)();
        std::function<bool(RValue*)> readsErrorResult;
        const char* message;
    };
    const auto undefined = [] { return RValue_Undefined(); };
    // The text looks like a number on purpose: the bool, float and pointer-or-number getters
    // refuse even that, while the int32 and real getters convert such a string in the next test.
    const auto text = [] { return String("7"); };
    const auto boolean = [] { return RValue_Bool(true); };
    const Case cases[] = {
        {"Arg_GetPtrOrNumber", +boolean, [](RValue* a) { return Arg_GetPtrOrNumber(a, 1) == -1; },
         "draw_sprite_ext argument 2 incorrect type (bool) expecting a Number or Pointer"},
        {"Arg_GetPtrOrNumber", +text, [](RValue* a) { return Arg_GetPtrOrNumber(a, 1) == -1; },
         "draw_sprite_ext argument 2 incorrect type (string) expecting a Number or Pointer"},
        {"Arg_GetBool", +text, [](RValue* a) { return !Arg_GetBool(a, 1); },
         "draw_sprite_ext argument 2 incorrect type (string) expecting a Number (ZVKB)"},
        {"Arg_GetInt32", +undefined, [](RValue* a) { return Arg_GetInt32(a, 1) == 0; },
         "draw_sprite_ext argument 2 incorrect type (undefined) expecting a Number (ZVKI32)"},
        {"Arg_GetUInt32", +undefined, [](RValue* a) { return Arg_GetUInt32(a, 1) == 0; },
         "draw_sprite_ext argument 2 incorrect type (undefined) expecting a Number (ZVKU32)"},
        {"Arg_GetInt64", +undefined, [](RValue* a) { return Arg_GetInt64(a, 1) == 0; },
         "draw_sprite_ext argument 2 incorrect type (undefined) expecting a Number"},
        {"Arg_GetReal", +undefined, [](RValue* a) { return Arg_GetReal(a, 1) == 0.0; },
         "draw_sprite_ext argument 2 incorrect type (undefined) expecting a Number (ZVKR)"},
        {"Arg_GetFloat", +text, [](RValue* a) { return Arg_GetFloat(a, 1) == 0.0f; },
         "draw_sprite_ext argument 2 incorrect type (string) expecting a Number (ZVKF)"},
        {"Arg_GetString", +undefined, [](RValue* a) { return Arg_GetString(a, 1) == nullptr; },
         "draw_sprite_ext argument 2 incorrect type (undefined) expecting a String (ZVKS)"},
    };
    for (const Case& c : cases) {
        // The case before leaves its report and GAME_STATE_END behind, which would let a getter
        // that reports nothing seem to pass the state check.
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
        bool errorResult = false;
        Call(c.make(), [&](RValue* args) { errorResult = c.readsErrorResult(args); });
        EXPECT_TRUE(errorResult) << c.getter;
        EXPECT_EQ(ReportedMessage(), c.message) << c.getter;
        // rfind limited to position 0 can match only at the start, so this tests for a prefix: the
        // line of 92 # signs, then FATAL.
        EXPECT_EQ(std::string(ErrorLast != nullptr ? ErrorLast->Text() : "").rfind(std::string(92, '#') + "\nFATAL ", 0),
                  0u)
            << c.getter << ": reported as fatal";
        EXPECT_EQ(GameStateCode, GAME_STATE_END) << c.getter;
    }
}

TEST_F(ArgGettersTest, NumericGettersConvertEachKindByTheirRule)
{
    struct Case {
        const char* what;
        RValue (*make)();
        std::function<void(RValue*)> check;
    };
    // Integers wrap rather than clamp: 3e9 is 3000000000 - 4294967296 = -1294967296 as an int32,
    // and 0x100000005 keeps its low half, 5. Fractions are cut toward zero, and a number counts as
    // true only above 0.5, so 0.5 itself is false.
    const Case cases[] = {
        {"int32 of 3e9 keeps the low 32 bits", [] { return RValue_Real(3e9); },
         [](RValue* a) { EXPECT_EQ(Arg_GetInt32(a, 1), static_cast<int32_t>(3000000000u)); }},
        {"int32 of the string 12", [] { return String("12"); }, [](RValue* a) { EXPECT_EQ(Arg_GetInt32(a, 1), 12); }},
        {"int32 of the string 0x10", [] { return String("0x10"); }, [](RValue* a) { EXPECT_EQ(Arg_GetInt32(a, 1), 16); }},
        {"int32 of -2.7 truncates", [] { return RValue_Real(-2.7); }, [](RValue* a) { EXPECT_EQ(Arg_GetInt32(a, 1), -2); }},
        {"int32 of an int64", [] { return RValue_Int64(0x100000005LL); },
         [](RValue* a) { EXPECT_EQ(Arg_GetInt32(a, 1), 5); }},
        {"int32 of NaN does not trap", [] { return RValue_Real(std::numeric_limits<double>::quiet_NaN()); },
         [](RValue* a) { EXPECT_EQ(Arg_GetInt32(a, 1), 0); }},
        {"uint32 of -1", [] { return RValue_Real(-1.0); }, [](RValue* a) { EXPECT_EQ(Arg_GetUInt32(a, 1), 0xFFFFFFFFu); }},
        {"int64 sign-extends an int32", [] { return RValue_Int32(-5); },
         [](RValue* a) { EXPECT_EQ(Arg_GetInt64(a, 1), -5); }},
        {"int64 of a padded string", [] { return String(" 42\t"); }, [](RValue* a) { EXPECT_EQ(Arg_GetInt64(a, 1), 42); }},
        {"real of a string converts it", [] { return String("7"); }, [](RValue* a) { EXPECT_EQ(Arg_GetReal(a, 1), 7.0); }},
        {"real of -Infinity", [] { return String("-Infinity"); },
         [](RValue* a) { EXPECT_EQ(Arg_GetReal(a, 1), -std::numeric_limits<double>::infinity()); }},
        {"real of an unparsable string is NaN", [] { return String("12abc"); },
         [](RValue* a) { EXPECT_TRUE(std::isnan(Arg_GetReal(a, 1))); }},
        {"real of an int64", [] { return RValue_Int64(1LL << 40); },
         [](RValue* a) { EXPECT_EQ(Arg_GetReal(a, 1), 1099511627776.0); }},
        {"float of a number", [] { return RValue_Real(1.5); }, [](RValue* a) { EXPECT_EQ(Arg_GetFloat(a, 1), 1.5f); }},
        {"bool of 0.6", [] { return RValue_Real(0.6); }, [](RValue* a) { EXPECT_TRUE(Arg_GetBool(a, 1)); }},
        {"bool of 0.5", [] { return RValue_Real(0.5); }, [](RValue* a) { EXPECT_FALSE(Arg_GetBool(a, 1)); }},
        {"bool of an int32 0", [] { return RValue_Int32(0); }, [](RValue* a) { EXPECT_FALSE(Arg_GetBool(a, 1)); }},
        {"ptr-or-number of a pointer", [] { return Pointer(reinterpret_cast<void*>(0x1234)); },
         [](RValue* a) { EXPECT_EQ(Arg_GetPtrOrNumber(a, 1), 0x1234); }},
        {"ptr-or-number of 3.9", [] { return RValue_Real(3.9); },
         [](RValue* a) { EXPECT_EQ(Arg_GetPtrOrNumber(a, 1), 3); }},
        {"ptr-or-number sign-extends an int32", [] { return RValue_Int32(-1); },
         [](RValue* a) { EXPECT_EQ(Arg_GetPtrOrNumber(a, 1), -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call(c.make(), c.check);
        // This holds for the unparsable "12abc" as well: it becomes NaN without a report.
        EXPECT_EQ(ErrorLast, nullptr) << "no error reported";
    }
}

// Comparisons such as > and <= are false for NaN, so a getter that tested val > 0.5 would give
// false here, while !(val <= 0.5) gives true. Replacing only val keeps the kind bool.
TEST_F(ArgGettersTest, BoolWithANaNPayloadCountsAsTrue)
{
    RValue value = RValue_Bool(false);
    value.val = std::numeric_limits<double>::quiet_NaN();
    Call(value, [](RValue* a) { EXPECT_TRUE(Arg_GetBool(a, 1)); });
}

TEST_F(ArgGettersTest, StringGetterPrintsNonStringsAndLendsAStringsOwnText)
{
    Call(RValue_Real(3.0), [](RValue* a) { EXPECT_STREQ(Arg_GetString(a, 1), "3"); });
    Call(RValue_Bool(true), [](RValue* a) { EXPECT_STREQ(Arg_GetString(a, 1), "1"); });
    Call(RValue_Int64(-12), [](RValue* a) { EXPECT_STREQ(Arg_GetString(a, 1), "-12"); });
    // EXPECT_EQ compares the addresses, not the characters: the getter must return the string's
    // own buffer, which the caller may use only while the argument still holds the string.
    Call(String("hello"), [](RValue* a) { EXPECT_EQ(Arg_GetString(a, 1), a[1].pRefString->Text()); });
    EXPECT_EQ(ErrorLast, nullptr);
}

TEST_F(ArgGettersTest, TextsMadeForACallAreFreedAfterItButNotDuringNestedCalls)
{
    // Counts the temporary texts in use. The outer getter adds one; the nested call must give back
    // only its own, leaving before + 1 and the outer "1" intact, and the end of the outer call
    // brings the count back to before.
    const int32_t before = Arg_TempMark();
    Call(RValue_Real(1.0), [&](RValue* a) {
        const char* outer = Arg_GetString(a, 1);
        // A builtin that runs game code calls builtins in turn.
        Call(RValue_Real(2.0), [](RValue* inner) { EXPECT_STREQ(Arg_GetString(inner, 1), "2"); });
        EXPECT_STREQ(outer, "1");
        EXPECT_EQ(Arg_TempMark(), before + 1);
    });
    EXPECT_EQ(Arg_TempMark(), before);
}

} // namespace

} // namespace arg_getters_test
