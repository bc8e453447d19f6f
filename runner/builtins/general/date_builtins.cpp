/*
 * Works on dates held as a real number of days, with the time of day as the fraction. Reading a
 * field turns the value into Unix seconds and then into calendar fields, and building a date runs
 * the other way, with -1 seconds standing for failure. The shared flag g_DateState.DateTimeZone
 * chooses local time or UTC for creating, reading and formatting, so changing it changes how an
 * existing value reads. Stepping works in UTC regardless, and spans and comparisons use the day
 * numbers directly without any conversion.
 */
#include "runner/builtins/general/date_builtins.h"

#include <clocale>
#include <cmath>
#include <locale.h>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

namespace {

using Args = RValue*;

constexpr double kUnixEpochDate = 25569.0;  // 1 January 1970 as a date value
constexpr double kSecondsPerDay = 86400.0;
constexpr double kYearsPerDay = 0.0027378507871321013;    // 1 / 365.25
constexpr double kMonthsPerDay = 0.03285420944558522;     // 12 / 365.25
constexpr const char* kInvalidTime = "invalid time";
// Reported by Create when the fields give no time inside the conversion range.
constexpr const char* kInvalidConversion = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

// February holds its common-year length; MonthLength adds the leap day.
constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Both ends belong to the range. Since -1 lies outside it, -1 can serve as the failure value of
// the conversions.
bool InRange(int64_t seconds) { return seconds >= 0 && seconds <= kDateLastSecond; }

// Unix seconds to a date value; the half second keeps the value inside its
// second, so that the way back gives the same second.
double ToDate(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kUnixEpochDate; }

// A date value to Unix seconds, truncated; within 0.0001 days of the epoch
// it is the epoch. A value no int64 holds gives -1, which no conversion
// accepts.
int64_t ToSeconds(double date)
{
    // 0.0001 days is 8.64 seconds, so a value 5 seconds either side of the epoch also becomes 0.
    if (std::fabs(date - kUnixEpochDate) < 0.0001) return 0;
    const double seconds = (date - kUnixEpochDate) * kSecondsPerDay;
    // Written as a negated test so that NaN fails it too; the cast below is undefined for a value
    // that int64 cannot hold.
    if (!(seconds > -9.0e18 && seconds < 9.0e18)) return -1;
    // Truncation drops the half second that ToDate added: 86400.5 becomes 86400 again.
    return static_cast<int64_t>(seconds);
}

// Month counts from 1. February gives 29 in 2000 and 28 in 1900.
int32_t MonthLength(int32_t month, int32_t year)
{
    // Keeps the table index within 0 to 11; a length of 0 also means that no day can be valid in
    // such a month.
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

// Calendar fields (year from 1900, month from 0, as the C library counts) to
// Unix seconds, normalising fields out of their ranges, with the daylight
// saving left to the library; -1 outside the conversion range.
int64_t FromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second, bool local)
{
    // The fields arrive as int64 so that callers can add large amounts first; each must fit an int
    // before it is narrowed into std::tm.
    const int64_t values[6] = {year, month, day, hour, minute, second};
    for (int64_t v : values)
        if (v < INT32_MIN || v > INT32_MAX) return -1;
    std::tm fields{};
    fields.tm_year = static_cast<int>(year);
    fields.tm_mon = static_cast<int>(month);
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(hour);
    fields.tm_min = static_cast<int>(minute);
    fields.tm_sec = static_cast<int>(second);
    fields.tm_isdst = -1;
    // Both calls carry excess fields over: month 12 of one year becomes January of the next.
    // mktime reads the fields as local time, timegm as UTC.
    const std::time_t t = local ? std::mktime(&fields) : timegm(&fields);
    // The library's own failure value, -1, fails the range test as well, so both kinds of failure
    // leave here as -1.
    return InRange(t) ? static_cast<int64_t>(t) : -1;
}

// The date argument taken apart by the time-zone choice.
bool TakeApart(Args args, std::tm* fields)
{
    // The fields may be used only after a true return.
    return Date_ToFields(ToSeconds(Arg_GetReal(args, 0)), g_DateState.DateTimeZone, fields);
}

int32_t Year(const std::tm& f) { return f.tm_year + 1900; }

// Seconds from the start of the date's year with the day counted one on, so
// that whole days give the day of the year from 1.
int64_t SecondsOfYearFromDayOne(const std::tm& f)
{
    // Date_SecondsOfYear takes one off the day, so the extra day here makes 1 January at midnight
    // 86400 seconds, which is day 1 after division.
    return Date_SecondsOfYear(Year(f), f.tm_mon + 1, f.tm_mday + 1, f.tm_hour, f.tm_min, f.tm_sec);
}

int64_t SecondsOfYear(const std::tm& f)
{
    // Counts from zero: 1 January at midnight gives 0.
    return Date_SecondsOfYear(Year(f), f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

// A field of the date argument, or the failure value when it cannot be
// taken apart.
template <class Field>
void Get(RValue& result, Args args, double failure, Field field)
{
    // Each caller picks its own failure value: -1 for calendar fields, 0 for counts within the
    // year, 365 for the length of the year.
    std::tm f{};
    SetReal(&result, TakeApart(args, &f) ? static_cast<double>(field(f)) : failure);
}

// Takes the year in full and the month from 1, and shifts both to the C library's counting.
void Create(RValue& result, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    const int64_t t = FromFields(year - 1900, month - 1, day, hour, minute, second, g_DateState.DateTimeZone);
    // If the report returns, -1 still goes through ToDate and gives a value half a second before
    // the epoch.
    if (t == -1) ZVError("%s", kInvalidConversion);
    SetReal(&result, ToDate(t));
}

enum class Step { Year, Month, Day, Hour, Minute, Second };

// The date stepped in UTC fields, whatever the time-zone choice; -1 when
// the date or the stepped date lies outside the conversion range.
void Increment(RValue& result, Args args, Step step, int64_t daysPerAmount = 1)
{
    // Set first, so that both early returns below leave -1 as the answer.
    SetReal(&result, -1.0);
    const double date = Arg_GetReal(args, 0);
    // Held as int64 so that neither the week's factor of 7 nor the addition to a field can
    // overflow; FromFields then refuses what an int cannot hold.
    const int64_t amount = Arg_GetInt32(args, 1);
    std::tm f{};
    if (!Date_ToFields(ToSeconds(date), false, &f)) return;
    int64_t v[6] = {f.tm_year, f.tm_mon, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
    switch (step) {
    case Step::Year: v[0] += amount; break;
    // The day is kept and any excess carries over: 31 January 2023 plus one month is 31 February,
    // which becomes 3 March.
    case Step::Month: v[1] += amount; break;
    case Step::Day: v[2] += amount * daysPerAmount; break;
    case Step::Hour: v[3] += amount; break;
    case Step::Minute: v[4] += amount; break;
    case Step::Second: v[5] += amount; break;
    }
    // Converted back as UTC to match the fields taken apart above; mixing the two would shift the
    // date by the zone's offset.
    const int64_t t = FromFields(v[0], v[1], v[2], v[3], v[4], v[5], false);
    if (t == -1) return;
    SetReal(&result, ToDate(t));
}

// Formats the fields in the user's locale. The locale is this thread's
// alone while it formats, so other threads keep seeing the process's "C"
// locale; a user locale that cannot be loaded formats as "C".
void FormatDate(RValue& result, Args args, const char* format)
{
    std::tm f{};
    if (!TakeApart(args, &f)) {
        ZVCreateString(&result, kInvalidTime);
        return;
    }
    char text[1024];
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    // uselocale returns the locale it replaces, which is kept so that it can be put back.
    const locale_t previous = user != static_cast<locale_t>(nullptr) ? uselocale(user) : static_cast<locale_t>(nullptr);
    const size_t length = std::strftime(text, sizeof text, format, &f);
    if (user != static_cast<locale_t>(nullptr)) {
        // The thread must leave the locale before it is freed, since freeing one still in use is
        // undefined.
        uselocale(previous);
        freelocale(user);
    }
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so ending it at that length yields an empty text.
    text[length < sizeof text ? length : 0] = '\0';
    ZVCreateString(&result, text);
}

// Drops the fraction and keeps the low 32 bits, so 4294967298.5 gives 2. NaN and values outside
// int64 give 0.
int32_t ToInt32(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
    return static_cast<int32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}

// An exact comparison with no tolerance: 1 when a is later, -1 when it is earlier.
double Compare(double a, double b)
{
    if (a == b) return 0.0;
    return a > b ? 1.0 : -1.0;
}

// The distance in days, whichever date comes first; the span builtins scale it to their unit.
double Span(Args args)
{
    const double a = Arg_GetReal(args, 0);
    const double b = Arg_GetReal(args, 1);
    return std::fabs(a - b);
}

// Hour 24 and second 60 are refused, not carried over.
bool ValidTime(int32_t hour, int32_t minute, int32_t second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

} // namespace

// Every fourth year except centuries, unless divisible by 400: 2000 is a leap year, 1900 is not.
bool Date_IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The day comes first and the year last, the reverse of the script arguments. Years before 1970
// are invalid because the conversions begin there.
bool Date_IsValid(int32_t day, int32_t month, int32_t year)
{
    if (year < 0) return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(month, year) && year >= 1970;
}

// Adds up the lengths of the months before the given one: 1 March 2024 at midnight is 31 + 29 = 60
// days, or 5184000 seconds.
int64_t Date_SecondsOfYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int64_t days = static_cast<int64_t>(day) - 1;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += MonthLength(m, year);
    return (days * 24 + hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

void F_date_current_datetime(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The zone flag plays no part, as Unix seconds do not depend on a zone.
    SetReal(&result, ToDate(static_cast<int64_t>(std::time(nullptr))));
}

void F_date_create_datetime(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t year = Arg_GetInt32(args, 0);
    const int32_t month = Arg_GetInt32(args, 1);
    const int32_t day = Arg_GetInt32(args, 2);
    const int32_t hour = Arg_GetInt32(args, 3);
    const int32_t minute = Arg_GetInt32(args, 4);
    const int32_t second = Arg_GetInt32(args, 5);
    // Years before 1900 count as 1900.
    Create(result, year < 1900 ? 1900 : year, month, day, hour, minute, second);
}

void F_date_create_date(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t year = Arg_GetInt32(args, 0);
    const int32_t month = Arg_GetInt32(args, 1);
    const int32_t day = Arg_GetInt32(args, 2);
    // Midnight in the zone the flag selects, and the value still carries the half second, so it is
    // not a whole number.
    Create(result, year, month, day, 0, 0, 0);
}

// The time of day on 31 December 1899 (the date value 1), with the same half
// second as every other built date. That day lies before the conversion
// range, so the value is formed directly and needs no conversion.
void F_date_create_time(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Widened to int64 so that a large hour cannot overflow when multiplied by 3600.
    const int64_t hour = Arg_GetInt32(args, 0);
    const int64_t minute = Arg_GetInt32(args, 1);
    const int64_t second = Arg_GetInt32(args, 2);
    const int64_t seconds = hour * 3600 + minute * 60 + second;
    // Noon is 43200.5 / 86400 after day 1, about 1.500006. Fields are not checked, so hour 24 runs
    // on into day 2.
    SetReal(&result, 1.0 + (static_cast<double>(seconds) + 0.5) / kSecondsPerDay);
}

void F_date_valid_datetime(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t year = Arg_GetInt32(args, 0);
    const int32_t month = Arg_GetInt32(args, 1);
    const int32_t day = Arg_GetInt32(args, 2);
    const int32_t hour = Arg_GetInt32(args, 3);
    const int32_t minute = Arg_GetInt32(args, 4);
    const int32_t second = Arg_GetInt32(args, 5);
    SetReal(&result, Date_IsValid(day, month, year) && ValidTime(hour, minute, second) ? 1.0 : 0.0);
}

void F_date_valid_date(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t year = Arg_GetInt32(args, 0);
    const int32_t month = Arg_GetInt32(args, 1);
    const int32_t day = Arg_GetInt32(args, 2);
    SetReal(&result, Date_IsValid(day, month, year) ? 1.0 : 0.0);
}

void F_date_valid_time(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t hour = Arg_GetInt32(args, 0);
    const int32_t minute = Arg_GetInt32(args, 1);
    const int32_t second = Arg_GetInt32(args, 2);
    SetReal(&result, ValidTime(hour, minute, second) ? 1.0 : 0.0);
}

void F_date_inc_year(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Year); }
void F_date_inc_month(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Month); }
// Steps by days, seven for each week, so an amount of -2 goes back 14 days.
void F_date_inc_week(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Day, 7); }
void F_date_inc_day(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Day); }
void F_date_inc_hour(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Hour); }
void F_date_inc_minute(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Minute); }
void F_date_inc_second(RValue& result, CInstance*, CInstance*, int, Args args) { Increment(result, args, Step::Second); }

void F_date_get_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, -1, [](const std::tm& f) { return Year(f); });
}
void F_date_get_month(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, -1, [](const std::tm& f) { return f.tm_mon + 1; });
}
void F_date_get_week(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Divides the day of the year by 7 in whole numbers: 1 to 6 January are week 0, 7 January
    // starts week 1, and day 365 falls in week 52.
    Get(result, args, -1, [](const std::tm& f) { return SecondsOfYearFromDayOne(f) / 86400 / 7; });
}
void F_date_get_day(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, -1, [](const std::tm& f) { return f.tm_mday; });
}
void F_date_get_hour(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, -1, [](const std::tm& f) { return f.tm_hour; });
}
void F_date_get_minute(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, -1, [](const std::tm& f) { return f.tm_min; });
}
void F_date_get_second(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, -1, [](const std::tm& f) { return f.tm_sec; });
}
void F_date_get_weekday(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Sunday is 0 and Saturday is 6.
    Get(result, args, -1, [](const std::tm& f) { return f.tm_wday; });
}
void F_date_get_day_of_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Days count from 1, so the failure value 0 cannot be mistaken for a real day.
    Get(result, args, 0, [](const std::tm& f) { return SecondsOfYearFromDayOne(f) / 86400; });
}
void F_date_get_hour_of_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Whole hours since the year began: 2 January at 05:00 gives 29. The first hour gives 0, the
    // same as a failure.
    Get(result, args, 0, [](const std::tm& f) { return SecondsOfYear(f) / 3600; });
}
void F_date_get_minute_of_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, 0, [](const std::tm& f) { return SecondsOfYear(f) / 60; });
}
void F_date_get_second_of_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, 0, [](const std::tm& f) { return SecondsOfYear(f); });
}

// Uses an average year of 365.25 days, so a span of 365 days gives about 0.9993, not 1.
void F_date_year_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args) * kYearsPerDay); }
// An average month is 30.4375 days, so a span of 31 days gives about 1.018.
void F_date_month_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args) * kMonthsPerDay); }
void F_date_week_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args) / 7.0); }
void F_date_day_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args)); }
void F_date_hour_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args) * 24.0); }
void F_date_minute_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args) * 1440.0); }
void F_date_second_span(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Span(args) * kSecondsPerDay); }

void F_date_compare_datetime(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double a = Arg_GetReal(args, 0);
    const double b = Arg_GetReal(args, 1);
    SetReal(&result, Compare(a, b));
}

void F_date_compare_date(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double a = Arg_GetReal(args, 0);
    const double b = Arg_GetReal(args, 1);
    // Whole days alone are compared: 45000.2 and 45000.9 are equal. The day changes where the
    // number does, not at local midnight.
    SetReal(&result, Compare(ToInt32(a), ToInt32(b)));
}

void F_date_compare_time(RValue& result, CInstance*, CInstance*, int, Args args)
{
    double whole = 0.0;
    // modf leaves the time of day as the fraction and the discarded day in whole, so 10.25 counts
    // as earlier than 20.0 plus 0.5.
    const double a = std::modf(Arg_GetReal(args, 0), &whole);
    const double b = std::modf(Arg_GetReal(args, 1), &whole);
    SetReal(&result, Compare(a, b));
}

// Truncates towards zero, so this part and the one from F_date_time_of add up to the original
// value.
void F_date_date_of(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::trunc(Arg_GetReal(args, 0))); }

void F_date_time_of(RValue& result, CInstance*, CInstance*, int, Args args)
{
    double whole = 0.0;
    SetReal(&result, std::modf(Arg_GetReal(args, 0), &whole));
}

// The strftime codes %c, %x and %X stand for the locale's own date with time, date alone and time
// alone.
void F_date_datetime_string(RValue& result, CInstance*, CInstance*, int, Args args) { FormatDate(result, args, "%c"); }
void F_date_date_string(RValue& result, CInstance*, CInstance*, int, Args args) { FormatDate(result, args, "%x"); }
void F_date_time_string(RValue& result, CInstance*, CInstance*, int, Args args) { FormatDate(result, args, "%X"); }

void F_date_days_in_month(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, 0, [](const std::tm& f) { return MonthLength(f.tm_mon + 1, Year(f)); });
}
void F_date_days_in_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, 365, [](const std::tm& f) { return Date_IsLeapYear(Year(f)) ? 366 : 365; });
}
void F_date_leap_year(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Get(result, args, 0, [](const std::tm& f) { return Date_IsLeapYear(Year(f)) ? 1 : 0; });
}

void F_date_is_today(RValue& result, CInstance*, CInstance*, int, Args args)
{
    std::tm date{};
    std::tm today{};
    if (!TakeApart(args, &date)) return;
    if (!Date_ToFields(static_cast<int64_t>(std::time(nullptr)), g_DateState.DateTimeZone, &today)) return;
    // Both sides were taken apart with the same flag, so they agree on where midnight falls; the
    // time of day is not compared.
    const bool same = date.tm_year == today.tm_year && date.tm_mon == today.tm_mon && date.tm_yday == today.tm_yday;
    SetReal(&result, same ? 1.0 : 0.0);
}

void F_date_set_timezone(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Script value 0 selects local time and any other value UTC. Stored dates do not change, but
    // later calls read them in the new zone.
    g_DateState.DateTimeZone = Arg_GetInt32(args, 0) == 0;
}

void F_date_get_timezone(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The inverse of the setter's mapping: local time reads as 0 and UTC as 1, whatever nonzero
    // number was set.
    SetReal(&result, g_DateState.DateTimeZone ? 0.0 : 1.0);
}
