#pragma once
// The number conversions of the script object runtime: ToNumber (texts,
// numbers of every kind, objects through their primitive value), ToInt32,
// ToUint32 and ToInteger. Result codes are those of js_object.h: 0 success,
// 1 not convertible (the caller raises its TypeError), 2 a script exception
// is unwinding (the caller stops).

#include <cstdint>

struct RValue;

// The quiet NaN that the runtime's conversions give (all 63 low bits set).
double JS_NaN();

// out := the number of value. Numbers and bools by payload, int32 and int64
// by value, null 0, undefined NaN, strings as text (below), objects through
// F_JS_ToPrimitive with the Number hint. Arrays, pointers, vectors,
// accessors, iterators and unset leave out as the caller set it (code 0).
//
// Texts: empty or blank 0; leading and trailing blanks skipped (ASCII
// blanks, U+00A0, U+2028 and the characters of categories Mc, Zs, Zl, Zp,
// Cc, Cf, Cs and Co); "0x"/"0X" then hexadecimal digits accumulated in 32
// bits, read as signed; "Infinity" with an optional sign; otherwise the
// longest decimal prefix strtod takes. Anything else left: NaN.
int32_t F_JS_ToNumber(RValue* out, const RValue* value);
// The number of a text by the rules above.
double JS_StringToNumber(const char* text);
// True for a code point that ToNumber skips as a blank.
bool JS_IsNumberBlank(uint32_t cp);

// ToNumber, then the integer modulo 2^32: out a number in 0 .. 2^32 - 1
// (ToUint32) or -2^31 .. 2^31 - 1 (ToInt32). NaN, infinities and zeros 0.
int32_t F_JS_ToUint32(RValue* out, const RValue* value);
int32_t F_JS_ToInt32(RValue* out, const RValue* value);
// ToNumber (its code not looked at), NaN 0, otherwise truncated toward
// zero; infinities and zeros as they are.
double F_JS_ToInteger(const RValue* value);

// The integer steps alone, on a number.
double JS_NumberToUint32(double x);
double JS_NumberToInt32(double x);
