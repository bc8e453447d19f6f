/*
 * Makes and reads script Date objects, whose whole state is a double of milliseconds kept in the
 * hidden property "[[PrimitiveValue]]". Calendar fields from the constructor, Date.UTC or a parsed
 * text pass through JS_MakeDay and JS_MakeTime, which accept out-of-range fields and carry them
 * over; JS_Date_toISOString goes the other way, from the time value back to fields. NaN stands for
 * an invalid time, and the making routines hand it on instead of raising. JS_Date_Init has to run
 * before a date is constructed, because new dates take their prototype from the shared runtime
 * record it fills in.
 */
#include "runner/builtins/script/js_date.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/utf8.h"
#include "runner/objects/js_conversions.h"
#include "runner/builtins/script/js_number_support.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"

namespace {

constexpr double kMsPerDay = 86400000.0;
// One hundred million days of kMsPerDay on either side of 1970. The checks use "greater than", so
// a time exactly at the limit is still valid.
constexpr double kMaxTime = 8.64e15;

// The day number of 1 January of year y, counted from 1970; y must be a whole number. The three
// floors count the leap days in between. For 2000: 365 * 30 = 10950, plus 7, minus 0, plus 0,
// gives 10957.
double DayFromYear(double y)
{
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

// NaN answers false: its year is NaN too, and JS_DaysInYear gives 365 for that.
bool InLeapYear(double t)
{
    return JS_DaysInYear(JS_YearFromTime(t)) == 366;
}

// The first day of each month within a common year.
constexpr double kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The clock: whole seconds since 1970, as the game's date builtins read it.
double NowMilliseconds()
{
    return static_cast<double>(std::time(nullptr)) * 1000.0;
}

// A date argument as a number: numbers, bools, texts and objects as the
// runner reads a number; undefined NaN and null 0, as ToNumber gives them;
// any other value NaN (no value a script passes ends the game).
double DateNumber(RValue* args, int i)
{
    switch (RValue_Kind(&args[i])) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_STRING:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64: return Arg_GetReal(args, i);
    case VALUE_NULL: return 0.0;
    default: return JS_NaN();
    }
}

// The fallback stands in for an argument that was not passed. One passed as undefined becomes NaN
// instead, which makes the whole date invalid.
double ArgOr(RValue* args, int argc, int i, double fallback)
{
    return i < argc ? DateNumber(args, i) : fallback;
}

// Years 0 to 99 (before any rounding) name the twentieth century.
double CenturyRule(double year)
{
    // 99 becomes 1999, but 99.5 fails the test and is later floored to the year 99.
    return !std::isnan(year) && year >= 0 && year <= 99 ? year + 1900 : year;
}

// A positive remainder.
double Modulo(double a, double b)
{
    // fmod takes the sign of a, so the divisor is added back when the remainder is negative:
    // Modulo(-1, 12) is 11. b has to be positive.
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

// Hands the new object over to result: made is copied across as it stands and must not be released
// here.
void SetDateResult(RValue& result, double t)
{
    RValue made = RValue_Undefined();
    JS_NewPlainObject(&made);
    ZVObjectBase* date = made.pObj;
    date->m_className = "Date";
    date->m_prototype = g_ScriptObjectRuntime.datePrototype;
    date->AddReal("[[PrimitiveValue]]", t);
    RValue_Release(&result);
    result = made;
}

} // namespace

// Multiples of 4 are leap years, except multiples of 100 that are not multiples of 400: 1900 has
// 365 days, 2000 has 366. Negative years work too, since only a zero remainder is tested for.
double JS_DaysInYear(double y)
{
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) != 0) return 366;
    if (std::fmod(y, 400) != 0) return 365;
    return 366;
}

// The first millisecond of the year; a fractional year is floored first, as DayFromYear needs a
// whole one.
double JS_TimeFromYear(double y)
{
    return kMsPerDay * DayFromYear(std::floor(y));
}

double JS_YearFromTime(double t)
{
    if (!std::isfinite(t)) return JS_NaN();
    // An estimate from the mean Gregorian year, then a step or two either
    // way; far out, where doubles no longer tell neighbouring years apart,
    // the steps are bounded.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    // Steps back while the year begins after t, then forward while the next year has already
    // begun. For 1 January 1971 (365 days) the estimate is 365 / 365.2425, floored to 0, so 1970;
    // the second loop moves it to 1971.
    for (int i = 0; i < 4 && JS_TimeFromYear(y) > t; ++i) y -= 1;
    for (int i = 0; i < 4 && JS_TimeFromYear(y + 1) <= t; ++i) y += 1;
    return y;
}

// Counts from 0 for 1 January. Flooring keeps this right before 1970: t = -1 is day -1, 1969
// starts at day -365, so the result is 364, 31 December.
double JS_DayWithinYear(double t)
{
    return std::floor(t / kMsPerDay) - DayFromYear(JS_YearFromTime(t));
}

// Months run from 0 to 11; -1 means no month was found, as for NaN, which fails every comparison.
double JS_MonthFromTime(double t)
{
    const double d = JS_DayWithinYear(t);
    const double leap = InLeapYear(t) ? 1 : 0;
    if (d < 31) return 0;
    // The day after the end of each month from February on, in a common year; a leap year moves
    // them all by one. Day 59 is thus 1 March in a common year (59 < 90), but 29 February in a
    // leap year (59 < 60).
    const double limits[11] = {59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    for (int m = 0; m < 11; ++m)
        if (d < limits[m] + leap) return m + 1;
    return -1;
}

// The day of the month, from 1. January and February lie before any leap day, so they need no
// correction; from March on the leap day is taken off. In a leap year 1 March is day 60: 60 - (59
// - 1) - 1 = 1.
double JS_DateFromTime(double t)
{
    const double d = JS_DayWithinYear(t);
    const double leap = InLeapYear(t) ? 1 : 0;
    const double m = JS_MonthFromTime(t);
    if (m == 0) return d + 1;
    if (m == 1) return d - 30;
    // Has to come before the table lookup, which -1 would index out of bounds.
    if (m < 0) return JS_NaN();
    return d - (kMonthStart[static_cast<int>(m)] - 1) - leap;
}

// Fields are floored but not limited to their usual range, so 25 hours gives 90000000 ms, more
// than a day, and the excess moves the date on once the day is added.
double JS_MakeTime(double hour, double minute, double second, double ms)
{
    if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second) || !std::isfinite(ms))
        return JS_NaN();
    return std::floor(hour) * 3600000.0 + std::floor(minute) * 60000.0 + std::floor(second) * 1000.0 + std::floor(ms);
}

// month counts from 0 and may lie outside 0 to 11: whole years are moved into the year first. Year
// 2024 with month 14 becomes March 2025 (ym 2025, mn 2), and month -1 becomes December 2023. date
// is added without a range check, so 0 names the last day of the month before.
double JS_MakeDay(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return JS_NaN();
    const double m = std::floor(month);
    const double ym = std::floor(year) + std::floor(m / 12);
    const double mn = Modulo(m, 12);
    double start = kMonthStart[static_cast<int>(mn)];
    // Tests ym, the year after the carry, since that is the year whose February counts.
    if (mn >= 2 && JS_DaysInYear(ym) == 366) start += 1;
    return std::floor((JS_TimeFromYear(ym) + start * kMsPerDay) / kMsPerDay) + std::floor(date) - 1;
}

// Finite inputs can still overflow to infinity here; JS_TimeClip turns that into NaN.
double JS_MakeDate(double day, double time)
{
    if (!std::isfinite(day) || !std::isfinite(time)) return JS_NaN();
    return day * kMsPerDay + time;
}

double JS_TimeClip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime) return JS_NaN();
    return std::floor(t);
}

// Picks the form by the number of arguments: none is the clock, one is a text or a time value, two
// or more are calendar fields with the month counted from 0.
void JS_Date_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double t;
    if (argc == 0) {
        t = NowMilliseconds();
    } else if (argc == 1) {
        // A single number is kept as it is, without clipping.
        if (args[0].kind == VALUE_STRING) {
            const char* text = Arg_GetString(args, 0);
            t = text != nullptr ? JS_DateParseText(text) : 0.0;
        } else {
            t = DateNumber(args, 0);
        }
    } else {
        // Each argument is converted in a statement of its own, which fixes the order of the
        // conversions to that of the arguments.
        const double year = CenturyRule(DateNumber(args, 0));
        const double month = DateNumber(args, 1);
        const double date = ArgOr(args, argc, 2, 1);
        const double hours = ArgOr(args, argc, 3, 0);
        const double minutes = ArgOr(args, argc, 4, 0);
        const double seconds = ArgOr(args, argc, 5, 0);
        const double ms = ArgOr(args, argc, 6, 0);
        t = JS_TimeClip(JS_MakeDate(JS_MakeDay(year, month, date), JS_MakeTime(hours, minutes, seconds, ms)));
        // With a script exception pending, the object is still made, but with time 0 instead of
        // what the fields gave.
        if (g_ScriptException.pending) t = 0;
    }
    SetDateResult(result, t);
}

void JS_Date_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The text of a new Date, through its "toString": Date.prototype's raises
    // ReferenceError "unimplemented function" unless a script replaced it.
    RValue date = RValue_Undefined();
    JS_Date_Construct(date, self, other, argc, args);
    RValue text = RValue_Unset();
    // The date stays on the context stack just for the conversion, and is popped before the result
    // code is looked at, so both outcomes leave the stack balanced.
    ContextStack_Push(date.pObj);
    const int32_t code = F_JS_ToString(&text, &date);
    ContextStack_Pop();
    RValue_Release(&date);
    // On failure result keeps what it held.
    if (code != JS_RESULT_OK) {
        RValue_Release(&text);
        return;
    }
    RValue_Release(&result);
    result = text;
}

void JS_Date_now(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    JS_SetNumberResult(result, NowMilliseconds());
}

// Fields that are missing take defaults, even the year: its 0 goes through CenturyRule, so
// Date.UTC() means 1 January 1900, day -25567, which is -2208988800000.
void JS_Date_UTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const double year = CenturyRule(ArgOr(args, argc, 0, 0));
    const double month = ArgOr(args, argc, 1, 0);
    const double date = ArgOr(args, argc, 2, 1);
    const double hours = ArgOr(args, argc, 3, 0);
    const double minutes = ArgOr(args, argc, 4, 0);
    const double seconds = ArgOr(args, argc, 5, 0);
    const double ms = ArgOr(args, argc, 6, 0);
    const double day = JS_MakeDay(year, month, date);
    const double time = JS_MakeTime(hours, minutes, seconds, ms);
    double t = std::isfinite(day) && std::isfinite(time) ? day * kMsPerDay + time : JS_NaN();
    t = !std::isfinite(t) || std::fabs(t) > kMaxTime ? JS_NaN() : std::floor(t);
    JS_SetNumberResult(result, t);
}

// Reads the text strictly forwards; text must not be null. A text that does not start with four
// digits gives 0, the start of 1970, not NaN. "2024-03" leaves the day at 1: day 19723 for the
// year plus 60 is 19783, or 1709251200000 ms. Fields are not range-checked, so month 13 runs on
// into the next year.
double JS_DateParseText(const char* text)
{
    const char* cursor = text;
    auto isDigit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    // Reads n digits into *value; false (value untouched) unless all are.
    auto digits = [&](int n, double* value) {
        double v = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t c = UTF8_NextChar(&cursor);
            // The cursor has already passed the character that failed and is not moved back, so
            // nothing further can be read reliably after a false.
            if (!isDigit(c)) return false;
            v = v * 10 + (c - '0');
        }
        *value = v;
        return true;
    };
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double sign = 1, offsetHours = 0, offsetMinutes = 0;
    if (digits(4, &year)) {
        // Each field is read only when the one before it was; a separator
        // that is missing ends the text, one followed by other than digits
        // leaves its field at the default and ends it too.
        struct Step {
            char separator;
            int count;
            double* field;
        };
        const Step steps[] = {{'-', 2, &month},   {'-', 2, &day},     {'T', 2, &hours},
                              {':', 2, &minutes}, {':', 2, &seconds}, {':', 3, &ms}};
        bool going = true;
        for (const Step& s : steps) {
            if (UTF8_NextChar(&cursor) != static_cast<uint32_t>(s.separator) || !digits(s.count, s.field)) {
                going = false;
                break;
            }
        }
        // An offset is looked for only when all six steps matched, milliseconds included; a text
        // that ends sooner gets none.
        if (going) {
            const uint32_t c = UTF8_NextChar(&cursor);
            if ((c == '+' || c == '-') && digits(2, &offsetHours)) {
                // The sign covers hours and minutes together: "-02:30" changes the time by -(2 *
                // 3600000 + 30 * 60000) = -9000000 ms.
                sign = c == '-' ? -1 : 1;
                if (UTF8_NextChar(&cursor) == ':') digits(2, &offsetMinutes);
            }
        }
    } else {
        year = 1970;
    }
    // Texts count months from 1, JS_MakeDay from 0.
    const double dayNumber = JS_MakeDay(year, month - 1, day);
    const double time = JS_MakeTime(hours, minutes, seconds, ms);
    const double t = std::isfinite(dayNumber) && std::isfinite(time) ? dayNumber * kMsPerDay + time : JS_NaN();
    // The offset is added, not subtracted: stored texts and scripts read
    // the times this gives.
    return t + sign * JS_MakeTime(offsetHours, offsetMinutes, 0, 0);
}

void JS_Date_parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A value the runner reads no text from (undefined, null) is read as
    // its ToString, which no date text matches.
    RValue holder = RValue_Unset();
    const char* text = argc >= 1 ? JS_RunnerText(&args[0], &holder) : "";
    JS_SetNumberResult(result, text != nullptr ? JS_DateParseText(text) : 0.0);
    // Released only after the parse, since text may point into holder.
    RValue_Release(&holder);
}

void JS_Date_toISOString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // Without a slot for the hidden name there is no time value to find, so this is settled before
    // self is used.
    if (Variable_FindInstanceSlot("[[PrimitiveValue]]") < 0) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    double t = 0;
    const RValue* cell = JS_PrimitiveValueCell(reinterpret_cast<ZVObjectBase*>(self));
    // A cell that is missing or unset is no error: t stays 0 and the text is that of the start of
    // 1970. A cell that is set but yields no number raises.
    if (cell != nullptr && RValue_Kind(cell) != VALUE_UNSET && !JS_PrimitiveNumber(reinterpret_cast<ZVObjectBase*>(self), &t)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    // Only the years 0 to 9999 have the four-digit form; outside them (and
    // for NaN and the infinities) no field is worked out.
    if (!(t >= JS_TimeFromYear(0) && t < JS_TimeFromYear(10000))) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    // Modulo and floor together keep the fields positive before 1970: t = -1 gives 999 ms and
    // floor(-0.001) = -1, so 59 seconds, and in the end 1969-12-31T23:59:59.999Z.
    const int ms = static_cast<int>(Modulo(t, 1000));
    const int seconds = static_cast<int>(Modulo(std::floor(t / 1000), 60));
    const int minutes = static_cast<int>(Modulo(std::floor(t / 60000), 60));
    const int hours = static_cast<int>(Modulo(std::floor(t / 3600000), 24));
    const int day = static_cast<int>(JS_DateFromTime(t));
    const int month = static_cast<int>(JS_MonthFromTime(t)) + 1;
    const int year = static_cast<int>(JS_YearFromTime(t));
    char text[1024];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hours, minutes, seconds,
                  ms);
    JS_SetTextResult(result, text);
}

// Shared by all methods that exist in name only; the URI functions on the global object are bound
// to it as well.
void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowReferenceError("unimplemented function");
}

void JS_Date_Init()
{
    RValue made = RValue_Undefined();
    JS_NewPlainObject(&made);
    ZVObjectBase* prototype = made.pObj;
    prototype->m_className = "Date";
    // From here on SetDateResult can give new dates their prototype.
    g_ScriptObjectRuntime.datePrototype = prototype;
    static constexpr const char* kMethods[] = {
        "toString",        "toDateString",       "toTimeString",       "toLocaleString",  "toLocaleDateString",
        "toLocaleTimeString", "valueOf",         "getTime",            "getFullYear",     "getUTCFullYear",
        "getMonth",        "getUTCMonth",        "getDate",            "getUTCDate",      "getDay",
        "getUTCDay",       "getHours",           "getUTCHours",        "getMinutes",      "getUTCMinutes",
        "getSeconds",      "getUTCSeconds",      "getMilliseconds",    "getUTCMilliseconds", "getTimezoneOffset",
        "setTime",         "setMilliseconds",    "setUTCMilliseconds", "setSeconds",      "setUTCSeconds",
        "setMinutes",      "setUTCMinutes",      "setHours",           "setUTCHours",     "setDate",
        "setUTCDate",      "setMonth",           "setUTCMonth",        "setFullYear",     "setUTCFullYear",
        "toUTCString",     "toISOString",        "toJSON",
    };
    for (const char* name : kMethods) {
        const bool iso = name[0] == 't' && std::string_view(name) == "toISOString";
        prototype->AddObject(name, JS_NewBuiltinFunction(iso ? JS_Date_toISOString : JS_Unimplemented, 0),
                             RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    }
    CScriptRef* constructor = JS_NewBuiltinFunction(JS_Date_Call, 7);
    // This hook is what sets construction apart: it yields a Date object, while a plain call goes
    // to JS_Date_Call and yields a text.
    constructor->m_constructHook = JS_Date_Construct;
    constructor->AddObject("now", JS_NewBuiltinFunction(JS_Date_now, 0), 0);
    constructor->AddObject("UTC", JS_NewBuiltinFunction(JS_Date_UTC, 7), 0);
    constructor->AddObject("parse", JS_NewBuiltinFunction(JS_Date_parse, 0), 0);
    // Prototype and constructor refer to each other, so both must exist before either link is
    // made.
    prototype->AddObject("constructor", constructor, 0);
    constructor->AddObject("prototype", prototype, RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    // Without a global object the class is still built and dates can be made; just the name is not
    // published.
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("Date", constructor, 0);
}
