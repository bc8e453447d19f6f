// The date builtins through the registry: building, checking, stepping and
// taking apart dates in UTC and in a local zone with daylight saving, the
// conversion range and its failure results, spans and comparisons, the
// locale texts, and the current_* variables that follow the zone choice.

#include "runner/builtins/general/date_builtins.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <optional>
#include <string>

#include "runner/run/runner_reset.h"
#include "runner/builtins/general/random_builtins.h"
#include "runner/objects/builtin_variables.h"
#include "tests/builtins/general/registry_builtins_fixture.h"
#include "tests/support/value_helpers.h"

namespace date_builtins_test {

using namespace registry_fixture;

namespace {

// Sets an environment variable for the life of the object; the zone is
// read again on both sides.
class ScopedEnv {
public:
    // Keeps the pointer to the name and not a copy, so the name must outlive the object; the
    // callers pass literals. The tzset call makes the C library take up a changed TZ at once.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, which may overwrite or free the text getenv
        // points to.
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value, 1);
        tzset();
    }
    ~ScopedEnv()
    {
        // A variable that was not set before is removed again and not left empty: an empty TZ
        // means UTC, while an absent one means the system's zone.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
        tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// New York's rules, written out so that no zone database is needed:
// daylight saving from the second Sunday of March to the first of November.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr double kTimezoneLocal = 0;
constexpr double kTimezoneUtc = 1;
constexpr double kSecond = 1.0 / 86400;

class DateBuiltins : public RegistryBuiltinsTest {
protected:
    void SetUp() override
    {
        RegistryBuiltinsTest::SetUp();
        // Tests reach a builtin by the name registered here. date_current_date shares its function
        // with date_current_datetime; the other names have a function each.
        Register({{"date_current_datetime", F_date_current_datetime},
                  {"date_current_date", F_date_current_datetime},
                  {"date_create_datetime", F_date_create_datetime},
                  {"date_create_date", F_date_create_date},
                  {"date_create_time", F_date_create_time},
                  {"date_valid_datetime", F_date_valid_datetime},
                  {"date_valid_date", F_date_valid_date},
                  {"date_valid_time", F_date_valid_time},
                  {"date_inc_year", F_date_inc_year},
                  {"date_inc_month", F_date_inc_month},
                  {"date_inc_week", F_date_inc_week},
                  {"date_inc_day", F_date_inc_day},
                  {"date_inc_hour", F_date_inc_hour},
                  {"date_inc_minute", F_date_inc_minute},
                  {"date_inc_second", F_date_inc_second},
                  {"date_get_year", F_date_get_year},
                  {"date_get_month", F_date_get_month},
                  {"date_get_week", F_date_get_week},
                  {"date_get_day", F_date_get_day},
                  {"date_get_hour", F_date_get_hour},
                  {"date_get_minute", F_date_get_minute},
                  {"date_get_second", F_date_get_second},
                  {"date_get_weekday", F_date_get_weekday},
                  {"date_get_day_of_year", F_date_get_day_of_year},
                  {"date_get_hour_of_year", F_date_get_hour_of_year},
                  {"date_get_minute_of_year", F_date_get_minute_of_year},
                  {"date_get_second_of_year", F_date_get_second_of_year},
                  {"date_year_span", F_date_year_span},
                  {"date_month_span", F_date_month_span},
                  {"date_week_span", F_date_week_span},
                  {"date_day_span", F_date_day_span},
                  {"date_hour_span", F_date_hour_span},
                  {"date_minute_span", F_date_minute_span},
                  {"date_second_span", F_date_second_span},
                  {"date_compare_datetime", F_date_compare_datetime},
                  {"date_compare_date", F_date_compare_date},
                  {"date_compare_time", F_date_compare_time},
                  {"date_date_of", F_date_date_of},
                  {"date_time_of", F_date_time_of},
                  {"date_datetime_string", F_date_datetime_string},
                  {"date_date_string", F_date_date_string},
                  {"date_time_string", F_date_time_string},
                  {"date_days_in_month", F_date_days_in_month},
                  {"date_days_in_year", F_date_days_in_year},
                  {"date_leap_year", F_date_leap_year},
                  {"date_is_today", F_date_is_today},
                  {"date_set_timezone", F_date_set_timezone},
                  {"date_get_timezone", F_date_get_timezone}});
    }

    void UseUtc() { Call("date_set_timezone", {Num(kTimezoneUtc)}); }
    void UseLocal() { Call("date_set_timezone", {Num(kTimezoneLocal)}); }

    // Builds the date in the zone chosen at the time of the call, through the builtin itself. A
    // date outside the range ends in a fatal report and not in a failure value, so tests use this
    // for dates that convert.
    double DateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return Number("date_create_datetime", {Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)});
    }
    double Get(const char* name, double date) { return Number(name, {Num(date)}); }
    // Answers with a marker when the builtin gives something other than a string, because
    // pRefString has meaning only for that kind. The text is copied before the release.
    std::string Text(const char* name, double date)
    {
        RValue r = Call(name, {Num(date)});
        std::string text = RValue_Kind(&r) == VALUE_STRING ? r.pRefString->Text() : "<not a string>";
        RValue_Release(&r);
        return text;
    }
    // year-month-day hour:minute:second of a date, as the getters give it.
    std::string Fields(double date)
    {
        // %g prints whole numbers without a decimal point or leading zeros, as in 2016-2-29 0:0:0.
        // The six getters read the date in the zone chosen now, so the same date can give
        // different fields after UseUtc and UseLocal.
        char text[96];
        std::snprintf(text, sizeof text, "%g-%g-%g %g:%g:%g", Get("date_get_year", date), Get("date_get_month", date),
                      Get("date_get_day", date), Get("date_get_hour", date), Get("date_get_minute", date),
                      Get("date_get_second", date));
        return text;
    }
    double Inc(const char* name, double date, double amount) { return Number(name, {Num(date), Num(amount)}); }
};

TEST_F(DateBuiltins, BuildAndTakeApartInUtc)
{
    EXPECT_EQ(Number("date_get_timezone"), 0.0) << "local time at start";
    UseUtc();
    EXPECT_EQ(Number("date_get_timezone"), 1.0);
    const double epoch = DateTime(1970, 1, 1, 0, 0, 0);
    // 25569 is the day number of 1 January 1970 when 31 December 1899 is day 1. A built date
    // carries half a second more, which keeps it clear of the edge between two seconds when it is
    // converted back.
    EXPECT_EQ(epoch, 25569 + 0.5 / 86400);
    EXPECT_EQ(Get("date_get_year", epoch), 1970);
    // Weekdays count from Sunday as 0, so Thursday is 4 and the leap day below, a Monday, is 1.
    EXPECT_EQ(Get("date_get_weekday", epoch), 4) << "a Thursday";
    EXPECT_EQ(Fields(25569), "1970-1-1 0:0:0") << "the epoch itself";
    EXPECT_EQ(Fields(25569 - 0.00005), "1970-1-1 0:0:0") << "within 0.0001 days of the epoch";

    const double leapDay = Number("date_create_date", {Num(2016), Num(2), Num(29)});
    EXPECT_EQ(Fields(leapDay), "2016-2-29 0:0:0");
    // Month 13 of 2015 is January 2016, hour 25 moves to 2 January at 1:00, and minute 61 moves
    // that to 2:01.
    EXPECT_EQ(Fields(DateTime(2015, 13, 1, 25, 61, 59)), "2016-1-2 2:1:59") << "fields beyond their ranges carry";
    EXPECT_EQ(Fields(DateTime(3000, 12, 31, 23, 59, 59)), "3000-12-31 23:59:59") << "the last second converts";

    struct Case {
        const char* getter;
        double date;
        double expected;
    };
    // 5:30:15 on the first day makes 5 * 60 + 30 = 330 minutes and 330 * 60 + 15 = 19815 seconds.
    // Hours, minutes and seconds of the year count from 0, while the day of the year counts from
    // 1.
    const double jan1 = DateTime(2016, 1, 1, 5, 30, 15);
    // The week is the day of the year divided by 7 without the rest: 7 January gives 1 and 6
    // January 0. 1 March 2015 is day 31 + 28 + 1 = 60; in 2016 sixty full days lie before 1 March,
    // 1440 hours. 2100 has 365 days and 2000 has 366, by the rule for century years.
    const Case cases[] = {
        {"date_get_day_of_year", jan1, 1},
        {"date_get_hour_of_year", jan1, 5},
        {"date_get_minute_of_year", jan1, 330},
        {"date_get_second_of_year", jan1, 19815},
        {"date_get_week", DateTime(2016, 1, 7), 1},
        {"date_get_week", DateTime(2016, 1, 6, 23, 59, 59), 0},
        {"date_get_day_of_year", DateTime(2016, 12, 31), 366},
        {"date_get_day_of_year", DateTime(2015, 3, 1), 60},
        {"date_get_hour_of_year", DateTime(2016, 3, 1), 60 * 24},
        {"date_days_in_month", leapDay, 29},
        {"date_days_in_month", DateTime(2015, 2, 3), 28},
        {"date_days_in_month", DateTime(2015, 4, 3), 30},
        {"date_days_in_year", leapDay, 366},
        {"date_days_in_year", DateTime(2100, 6, 1), 365},
        {"date_days_in_year", DateTime(2000, 6, 1), 366},
        {"date_leap_year", leapDay, 1},
        {"date_leap_year", DateTime(2015, 1, 1), 0},
        {"date_get_weekday", leapDay, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.getter, c.date), c.expected) << c.getter << " " << Fields(c.date);
    EXPECT_EQ(ErrorLast, nullptr) << ReportedMessage();
}

TEST_F(DateBuiltins, Validity)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // A valid date must exist in the calendar and not lie before 1970. 2000 is a leap year, but
    // 4100, written 1900 + 2200, is a century year that 400 does not divide. Unlike
    // date_create_datetime, these builtins do not carry: hour 24 and minute 60 are invalid.
    const Case cases[] = {
        {"date_valid_date", {2016, 2, 29}, 1},
        {"date_valid_date", {2015, 2, 29}, 0},
        {"date_valid_date", {1969, 12, 31}, 0},
        {"date_valid_date", {1970, 1, 1}, 1},
        {"date_valid_date", {2000, 2, 29}, 1},
        {"date_valid_date", {1900 + 2200, 2, 29}, 0},
        {"date_valid_date", {2016, 4, 31}, 0},
        {"date_valid_date", {2016, 13, 1}, 0},
        {"date_valid_date", {2016, 0, 1}, 0},
        {"date_valid_date", {2016, 1, 0}, 0},
        {"date_valid_date", {-4, 1, 1}, 0},
        {"date_valid_time", {24, 0, 0}, 0},
        {"date_valid_time", {23, 59, 59}, 1},
        {"date_valid_time", {0, 60, 0}, 0},
        {"date_valid_time", {0, 0, -1}, 0},
        {"date_valid_datetime", {2016, 2, 29, 23, 59, 59}, 1},
        {"date_valid_datetime", {2016, 2, 29, 24, 0, 0}, 0},
        {"date_valid_datetime", {2015, 2, 29, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        // The failure text reads args[0] to args[2], so a case needs at least three arguments.
        EXPECT_EQ(Number(c.name, args), c.expected) << c.name << " " << c.args[0] << "-" << c.args[1] << "-" << c.args[2];
    }
}

TEST_F(DateBuiltins, SteppingCarriesInUtcFields)
{
    UseUtc();
    // The month is stepped first and the day carried after: 31 February 2015 is three days past
    // the 28th, so 3 March. In the same way 29 February 2017 becomes 1 March.
    EXPECT_EQ(Fields(Inc("date_inc_month", DateTime(2015, 1, 31), 1)), "2015-3-3 0:0:0");
    EXPECT_EQ(Fields(Inc("date_inc_day", DateTime(2016, 3, 1), -1)), "2016-2-29 0:0:0");
    EXPECT_EQ(Fields(Inc("date_inc_year", DateTime(2016, 2, 29), 1)), "2017-3-1 0:0:0");
    EXPECT_EQ(Fields(Inc("date_inc_week", DateTime(2016, 12, 28), 1)), "2017-1-4 0:0:0");
    EXPECT_EQ(Fields(Inc("date_inc_hour", DateTime(2016, 12, 31, 23), 2)), "2017-1-1 1:0:0");
    EXPECT_EQ(Fields(Inc("date_inc_minute", DateTime(2016, 1, 1), -1)), "2015-12-31 23:59:0");
    EXPECT_EQ(Fields(Inc("date_inc_second", DateTime(2016, 1, 1, 0, 0, 59), 1)), "2016-1-1 0:1:0");

    // A stepped date is built the same way as a created one.
    EXPECT_EQ(Inc("date_inc_day", DateTime(2016, 3, 1), 1), DateTime(2016, 3, 2));

    // In local time the step still counts UTC fields: a day over the start
    // of daylight saving is 24 hours, not a calendar day of 23.
    ScopedEnv zone("TZ", kNewYork);
    UseLocal();
    // Daylight saving starts on 13 March 2016. Noon the day before is 17:00 UTC; a day later 17:00
    // UTC is 13:00 local time.
    const double beforeChange = DateTime(2016, 3, 12, 12, 0, 0);
    const double stepped = Inc("date_inc_day", beforeChange, 1);
    // Both dates are rounded doubles, so their difference is checked to a tenth of a second.
    EXPECT_NEAR(stepped - beforeChange, 1.0, kSecond / 10);
    EXPECT_EQ(Fields(stepped), "2016-3-13 13:0:0") << "13:00 local time, daylight saving";
}

// A date or a stepped date outside 1970 to 3000 gives -1, without a message:
// a step past the year 3000 does not come back as a date in 1969.
TEST_F(DateBuiltins, SteppingOutOfTheRangeGivesMinusOne)
{
    UseUtc();
    const double last = DateTime(3000, 12, 31, 23, 59, 59);
    const double first = DateTime(1970, 1, 1);
    struct Case {
        const char* name;
        double date;
        double amount;
    };
    // 2990 + 11 years and January 2999 + 24 months both land in 3001. The last two start outside
    // the range: 25568.5 + 10 days would lie in 1970, but the date to be stepped is refused
    // already.
    const Case cases[] = {
        {"date_inc_second", last, 1},
        {"date_inc_day", last, 1},
        {"date_inc_year", DateTime(2990, 1, 1), 11},
        {"date_inc_month", DateTime(2999, 1, 1), 24},
        {"date_inc_week", last, 1},
        {"date_inc_hour", last, 1},
        {"date_inc_minute", last, 1},
        {"date_inc_year", DateTime(2016, 1, 1), INT_MAX},
        {"date_inc_second", first, -1},
        {"date_inc_day", first, -1},
        {"date_inc_day", 25568.5, 10},  // before 1970 to begin with
        {"date_inc_day", -10, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Inc(c.name, c.date, c.amount), -1.0) << c.name << " " << c.amount;
    EXPECT_EQ(Fields(Inc("date_inc_second", last, -1)), "3000-12-31 23:59:58");
    // Within 0.0001 days (8.64 seconds) of the epoch a date reads as the
    // epoch itself.
    EXPECT_EQ(Fields(Inc("date_inc_second", first, 1)), "1970-1-1 0:0:0");
    // first already holds half a second, so one second more is 1.5 and still within 8.64, while
    // ten more is 10.5 and reads as second 10.
    EXPECT_EQ(Fields(Inc("date_inc_second", first, 10)), "1970-1-1 0:0:10");
    EXPECT_EQ(ErrorLast, nullptr) << ReportedMessage();
}

TEST_F(DateBuiltins, DatesOutsideTheRangeGiveTheFailureResults)
{
    UseUtc();
    const double after = DateTime(3000, 12, 31, 23, 59, 59) + kSecond;
    struct Case {
        const char* getter;
        double failure;
    };
    // The failure result depends on the builtin: -1 for single fields and the week, 0 for the
    // counts within the year, the days in a month and the yes-or-no answers, and 365 for the days
    // in a year, the length of a common year.
    const Case cases[] = {
        {"date_get_year", -1},           {"date_get_month", -1},         {"date_get_day", -1},
        {"date_get_hour", -1},           {"date_get_minute", -1},        {"date_get_second", -1},
        {"date_get_weekday", -1},        {"date_get_week", -1},          {"date_get_day_of_year", 0},
        {"date_get_hour_of_year", 0},    {"date_get_minute_of_year", 0}, {"date_get_second_of_year", 0},
        {"date_days_in_month", 0},       {"date_leap_year", 0},          {"date_days_in_year", 365},
        {"date_is_today", 0},
    };
    // 25568.9 lies a tenth of a day before the epoch, well beyond the 0.0001 days that still read
    // as the epoch. 1e300 fits no standard integer type, so the range has to be checked before a
    // conversion to whole seconds.
    for (double date : {after, -10.0, 25568.9, 1e300}) {
        for (const Case& c : cases) EXPECT_EQ(Get(c.getter, date), c.failure) << c.getter << " of " << date;
        for (const char* name : {"date_datetime_string", "date_date_string", "date_time_string"})
            EXPECT_EQ(Text(name, date), "invalid time") << name << " of " << date;
    }
    UseLocal();
    EXPECT_EQ(Get("date_get_year", -10), -1) << "in local time too";
    EXPECT_EQ(ErrorLast, nullptr) << ReportedMessage();
}

// The time of day on 31 December 1899, the date value 1, with the half
// second of every built date; that day lies before the conversion range,
// which used to end the game on every call.
TEST_F(DateBuiltins, CreateTimeGivesTheTimeOnTheDayBeforeDayOne)
{
    for (bool utc : {true, false}) {
        if (utc) UseUtc();
        else UseLocal();
        // 12:30 is 45000 seconds, and the half second makes 45000.5. The same value is expected
        // under both zone choices, so the time of day is not shifted by the zone. Hour 25 gives
        // 90000 seconds, which runs into the next day's number.
        EXPECT_EQ(Number("date_create_time", {Num(12), Num(30), Num(0)}), 1 + 45000.5 / 86400);
        EXPECT_EQ(Number("date_create_time", {Num(0), Num(0), Num(0)}), 1 + 0.5 / 86400);
        EXPECT_EQ(Number("date_create_time", {Num(25), Num(0), Num(0)}), 1 + 90000.5 / 86400) << "an hour past the day";
    }
    EXPECT_EQ(ErrorLast, nullptr) << ReportedMessage();
    EXPECT_EQ(GameStateCode, -1);
}

TEST_F(DateBuiltins, CreatingADateOutsideTheRangeIsFatal)
{
    UseUtc();
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    const Case cases[] = {
        {"date_create_date", {1969, 12, 31}},
        {"date_create_date", {3001, 1, 1}},
        {"date_create_datetime", {1969, 12, 31, 23, 59, 59}},
        {"date_create_datetime", {1850, 6, 1, 0, 0, 0}},  // counts as 1900
        {"date_create_datetime", {INT_MAX, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The case before left a report and a code of -100 behind; both are cleared so that the
        // checks below see this case's own report.
        Error_Reset();
        GameStateCode = -1;
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        Number(c.name, args);
        // The same message is expected for a date past the year 3000, such as 1 January 3001.
        EXPECT_EQ(ReportedMessage(), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect")
            << c.name << " " << c.args[0];
        EXPECT_TRUE(ReportedFatal());
        EXPECT_EQ(GameStateCode, -100) << "a game started by a game change ends";
    }
}

// Suites named ...DeathTest run first, while the process is still small.
using DateBuiltinsDeathTest = DateBuiltins;

TEST_F(DateBuiltinsDeathTest, CreatingADateBefore1970EndsTheProcess)
{
    // Cleared in the test process before the child is made, so the child takes it over; with the
    // flag set, the report would only move GameStateCode to -100, as in the test above.
    GameChangedFlag = false;
    UseUtc();
    // The outer parentheses keep the comma from splitting the statement into two macro arguments,
    // and the comma makes the echo start before the report is written.
    EXPECT_EXIT((EchoConsoleToStderr(), Number("date_create_date", {Num(1969), Num(12), Num(31)})),
                ::testing::ExitedWithCode(1), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

TEST_F(DateBuiltins, SpansAndComparisons)
{
    struct Case {
        const char* name;
        double a, b;
        double expected;
    };
    // Quarters and halves of a day are exact in a double, so sums such as a + 3.5 carry no
    // rounding and the spans can be compared for equality.
    const double a = 42000.25;
    const double w = 42000;  // a whole day
    // Spans are the absolute difference, whichever date comes first. A year is 365.25 days: the
    // factors are 1/365.25 for years and 12/365.25 for months. date_compare_date goes by whole
    // days and date_compare_time by fractions, so 42000.5 and 100.5 are the same time.
    const Case cases[] = {
        {"date_day_span", a, a + 3.5, 3.5},
        {"date_day_span", a + 3.5, a, 3.5},
        {"date_year_span", a, a + 365.25, 365.25 * 0.0027378507871321013},
        {"date_month_span", a + 365.25, a, 365.25 * 0.03285420944558522},
        {"date_week_span", a, a - 14, 2},
        {"date_hour_span", a, a + 0.5, 12},
        {"date_minute_span", a, a + 0.5, 720},
        {"date_second_span", a, a + 0.5, 43200},
        {"date_compare_datetime", w, w, 0},
        {"date_compare_datetime", w + 0.1, w, 1},
        {"date_compare_datetime", w, w + 0.1, -1},
        {"date_compare_date", w + 0.1, w + 0.9, 0},
        {"date_compare_date", w + 1.1, w + 0.9, 1},
        {"date_compare_date", 1e300, 1, -1},  // no int32 holds the whole part: read as 0
        {"date_compare_time", w + 0.5, 100.5, 0},
        {"date_compare_time", w + 0.25, 100.5, -1},
        {"date_compare_time", w + 0.75, 100.5, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Number(c.name, {Num(c.a), Num(c.b)}), c.expected) << c.name;
    EXPECT_NEAR(Number("date_year_span", {Num(a), Num(a + 365.25)}), 1.0, 1e-15);
    // The date part is cut toward zero, so -1.25 splits into -1 and -0.25 and the two parts add up
    // to the value.
    EXPECT_EQ(Get("date_date_of", -1.25), -1);
    EXPECT_EQ(Get("date_date_of", 42000.75), 42000);
    EXPECT_EQ(Get("date_time_of", -1.25), -0.25);
    EXPECT_EQ(Get("date_time_of", 42000.75), 0.75);
}

TEST_F(DateBuiltins, TimezoneChoice)
{
    for (double zone : {5.0, 1.0, -1.0}) {
        Call("date_set_timezone", {Num(zone)});
        EXPECT_EQ(Number("date_get_timezone"), 1.0) << zone;
        // The flag runs the other way from the builtin's number: true is local time, where
        // date_get_timezone gives 0. Both 5 and -1 count as UTC and read back as 1.
        EXPECT_FALSE(g_DateState.DateTimeZone);
    }
    Call("date_set_timezone", {Num(0)});
    EXPECT_EQ(Number("date_get_timezone"), 0.0);
    EXPECT_TRUE(g_DateState.DateTimeZone);
}

TEST_F(DateBuiltins, LocalTimeFollowsTheZoneRules)
{
    ScopedEnv zone("TZ", kNewYork);
    UseLocal();
    const double summer = DateTime(2016, 7, 1, 12, 0, 0);
    const double winter = DateTime(2016, 1, 15, 12, 0, 0);
    EXPECT_EQ(Fields(summer), "2016-7-1 12:0:0");
    EXPECT_EQ(Fields(winter), "2016-1-15 12:0:0");
    UseUtc();
    EXPECT_EQ(Fields(summer), "2016-7-1 16:0:0") << "four hours behind with daylight saving";
    EXPECT_EQ(Fields(winter), "2016-1-15 17:0:0") << "five without";
    // A date value names a moment in UTC, so noon in New York and 16:00 UTC on that day are the
    // same number. The zone choice matters when fields are put in or read out.
    EXPECT_EQ(DateTime(2016, 7, 1, 16, 0, 0), summer);
    // Midnight UTC of New Year is still the old year in New York.
    const double newYear = DateTime(2016, 1, 1, 2, 0, 0);
    UseLocal();
    // 2:00 UTC less five hours is 21:00 on the last day of 2015, which is day 365 of a year
    // without a leap day.
    EXPECT_EQ(Fields(newYear), "2015-12-31 21:0:0");
    EXPECT_EQ(Get("date_get_day_of_year", newYear), 365);
    // The epoch lies in 1969 local time, but converts: the range is in UTC.
    EXPECT_EQ(Get("date_get_year", 25569), 1969);
}

// The texts come from the user's locale, chosen by the environment; the
// process's own locale stays "C" meanwhile and the thread's is given back.
TEST_F(DateBuiltins, TextsInTheUsersLocale)
{
    ScopedEnv zone("TZ", "UTC0");
    UseUtc();
    const double date = DateTime(2016, 2, 29, 13, 5, 9);
    // The last name stands for a locale that cannot be found; the texts must then come out as in
    // "C".
    for (const char* locale : {"C", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        ScopedEnv user("LC_ALL", locale);
        EXPECT_EQ(Text("date_datetime_string", date), "Mon Feb 29 13:05:09 2016") << locale;
        EXPECT_EQ(Text("date_date_string", date), "02/29/16") << locale;
        EXPECT_EQ(Text("date_time_string", date), "13:05:09") << locale;
        // A null argument to setlocale or uselocale only asks. LC_GLOBAL_LOCALE from the second
        // means that the thread has no locale of its own left in place.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
        EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
    }
}

TEST_F(DateBuiltins, TheCurrentDate)
{
    const double now = Number("date_current_datetime");
    const double seconds = (now - 25569) * 86400;
    const double t = static_cast<double>(std::time(nullptr));
    // t is in whole seconds and is read after the date, so the date may pass it by a fraction of a
    // second; the lower bound leaves a minute for a slow run.
    EXPECT_LE(seconds, t + 1);
    EXPECT_GE(seconds, t - 60);
    EXPECT_EQ(Get("date_is_today", now), 1);
    EXPECT_EQ(Get("date_is_today", now - 2), 0);
    EXPECT_EQ(Get("date_is_today", now + 366), 0) << "the same day of another year";
}

// current_year to current_second break the system time down as the date
// builtins' zone choice says.
TEST_F(DateBuiltins, CurrentVariablesFollowTheZoneChoice)
{
    ScopedEnv zone("TZ", "ABC-12");  // twelve hours ahead of UTC, no daylight saving
    Variable_InitBuiltIns();
    const BuiltinGetter hour = g_BuiltinVariables[Variable_BuiltinFind("current_hour")].getter;
    // Sets the flag directly, where true is local time, and leaves it at the last choice read. out
    // starts at -1, which is no hour, so a getter that writes nothing fails the comparison below.
    const auto read = [&](bool local) {
        g_DateState.DateTimeZone = local;
        RValue out = RValue_Real(-1);
        hour(nullptr, 0, &out);
        return static_cast<int>(out.val);
    };
    // Read UTC on both sides of the local reading; if the hour turned in
    // between, read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int before = read(false);
        const int local = read(true);
        const int after = read(false);
        if (before != after) continue;
        // At 15:00 UTC the local hour is 27 % 24 = 3. before equals after here, so the local
        // reading between them belongs to the same hour.
        EXPECT_EQ(local, (before + 12) % 24);
        break;
    }
    Variable_FreeBuiltIns();
}

} // namespace

namespace {

// A game restart or change keeps the zone choice and the generator's seed;
// only the runner's whole reset (a fresh process) starts them over.
TEST(GeneralBuiltinsState, RunnerResetStartsTheZoneChoiceAndTheSeedOver)
{
    // Both are moved off the values checked below, so the test fails if Runner_ResetAll leaves
    // either alone.
    g_DateState.DateTimeZone = false;
    Random_SetSeed(99);
    Runner_ResetAll();
    EXPECT_TRUE(g_DateState.DateTimeZone);
    EXPECT_EQ(g_RandomSeed.seed, 0u);
}

} // namespace

} // namespace date_builtins_test
