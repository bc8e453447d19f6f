#pragma once
// interim: replaced by the script object runtime's conversions
// (`F_JS_ToPrimitive`); only the number conversion that the argument getters
// use.

struct RValue;

// Converts a value to a number value in out: numbers, bools, int32 and int64
// by value; strings as decimal or "0x" hexadecimal text, "Infinity" forms
// allowed and surrounding white space ignored (NaN when unparsable). Returns
// 0 on success, 1 when the value cannot be converted (objects, until the
// runtime's primitive conversion exists, and the other kinds).
int F_JS_ToNumber(RValue* out, const RValue* value);
