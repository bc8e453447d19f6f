#pragma once
// The Date class of the script object runtime: constructing dates (now, from
// a time value, from a text, from calendar fields taken as UTC), Date.now,
// Date.UTC, Date.parse and Date.prototype.toISOString, over the day and time
// arithmetic of the proleptic Gregorian calendar. A time value is a double,
// milliseconds since 1970-01-01T00:00:00Z (NaN: invalid). There is no local
// time zone, and the clock has whole seconds. Every other Date.prototype
// method exists but raises ReferenceError "unimplemented function".
// Runner thread only.

class CInstance;
struct RValue;

// Calendar routines (doubles in, doubles out).
double JS_DaysInYear(double year);
double JS_TimeFromYear(double year);
double JS_YearFromTime(double t);
double JS_DayWithinYear(double t);
double JS_MonthFromTime(double t);
double JS_DateFromTime(double t);
double JS_MakeTime(double hour, double minute, double second, double ms);
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
double JS_TimeClip(double t);

void JS_Date_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_now(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_UTC(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_toISOString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The time value of a date text (what Date.parse answers).
double JS_DateParseText(const char* text);

// The shared routine of the listed methods that are not implemented: raises
// ReferenceError "unimplemented function" and leaves the result unset.
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Makes Date.prototype and the Date constructor and defines "Date" on the
// global object (before RegExp, in the runtime's set-up order).
void JS_Date_Init();
