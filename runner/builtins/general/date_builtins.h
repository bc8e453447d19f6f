/*
 * Declares the date builtins and three calendar helpers that work on plain year, month and day
 * numbers instead of date values. The builtins pass dates as one number in days, so adding,
 * measuring and comparing are arithmetic on that number, while reading or building calendar fields
 * goes through a conversion. On that scale Unix seconds are (date - 25569) * 86400: 25570.25 gives
 * 108000, which is 2 January 1970 06:00:00 UTC. The end of the year 3000 lies just below 402134.
 */
#pragma once
// The date builtins. A date value is a number of days since 30 December 1899
// 00:00:00 UTC, its fraction the time of day; 25569 is 1 January 1970. Dates
// are taken apart and built in local time or in UTC, as the game chooses.
// Conversions keep to 1 January 1970 00:00:00 UTC up to the end of the year
// 3000; dates outside cannot be converted.

#include <cstdint>
#include <ctime>

#include "runner/foundation/dates.h"

// Forward declarations are enough, since both types appear below only behind references and
// pointers.
struct RValue;
class CInstance;

// Takes a calendar year, not a date value. The two helpers after it order their arguments
// differently, day first in one and year first in the other; all are int32_t, so the compiler
// accepts a swapped call.
bool Date_IsLeapYear(int32_t year);
// A valid calendar date from 1970 on.
bool Date_IsValid(int32_t day, int32_t month, int32_t year);
// Seconds from 1 January 00:00:00 of the year; 0 for a negative year.
int64_t Date_SecondsOfYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// One signature for all the builtins, so that their addresses fit the same table of rows: the
// answer goes out through result, and args points to argc argument values.
void F_date_current_datetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_create_datetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_create_date(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_create_time(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_valid_datetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_valid_date(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_valid_time(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Weeks, days, hours, minutes and seconds are fixed amounts of the day unit (7, 1, 1/24, 1/1440
// and 1/86400). Years and months have no fixed length in days.
void F_date_inc_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_inc_month(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_inc_week(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_inc_day(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_inc_hour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_inc_minute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_inc_second(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_month(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_week(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_day(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_hour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_minute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_second(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_weekday(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_day_of_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_hour_of_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_minute_of_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_second_of_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The difference of two date values is in days: 0.5 is 12 hours, 720 minutes or 43200 seconds.
void F_date_year_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_month_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_week_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_day_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_hour_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_minute_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_second_span(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Most times of day have no exact binary fraction, and a double near 25569 has steps of about
// 3.6e-12 days. The same moment reached by different sums can therefore differ in its last bits.
void F_date_compare_datetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The whole part of a value turns at midnight UTC, not at local midnight: two hours east of UTC,
// 25569.95 (22:48 UTC) already falls on the next day, at 00:48.
void F_date_compare_date(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_compare_time(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_date_of(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_time_of(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_datetime_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_date_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_time_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_days_in_month(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_days_in_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_leap_year(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_is_today(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The choice of local time or UTC changes how a number is read, not the moment it stands for.
void F_date_set_timezone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_date_get_timezone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
