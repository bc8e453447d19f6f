#pragma once
// The Number class of the script object runtime: the Number constructor and
// its constants, Number objects (the wrappers that numbers become when a
// script reads their properties), and Number.prototype's methods, which
// format numbers in any radix from 2 to 36 and in fixed, exponent and
// precision forms.
//
// Every routine has the builtin signature; `self` is the this object.
// Runner thread only.

#include <cstdint>

class CInstance;
class ZVObjectBase;
struct RValue;

// The text buffer of toString in another radix, and the most fraction digits
// written in a radix that is not a power of two (where the digit loop may
// never reach a zero fraction, as 0.5 does in radix 3): digits stop once the
// text holds this many significant digits of that radix (53 bits' worth plus
// one), so that no two doubles whose texts differ are cut to the same text.
constexpr int kRadixTextCapacity = 1280;
int32_t JS_RadixSignificantDigits(int32_t radix);

// The digits of the whole number x >= 0 in radix r, most significant first,
// NUL-terminated, into out (capacity bytes; the digits of any double fit in
// 1,025). Returns the number of characters written.
int32_t JS_IntegerToRadix(double x, char* out, int32_t radix, int32_t capacity);
// The digits of the fraction 0 <= f < 1 in radix r, NUL-terminated, at most
// maxDigits of them and never past capacity bytes. Returns the count.
int32_t JS_FractionToRadix(double f, char* out, int32_t radix, int32_t maxDigits, int32_t capacity);

void JS_Number_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toLocaleString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_valueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toFixed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toExponential(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toPrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A Number.prototype method reads nothing of its this object but the number
// it holds, and neither keeps nor hands out the object: called on a number,
// the call path saves the Number object a call would make for it.
// Whether the native routine is one of those methods.
bool JS_Number_ReadsValue(const void* routine);
// Calls such a routine with the number as its receiver and no this object.
void JS_Number_CallOnValue(const void* routine, RValue& result, double value, CInstance* other, int argc,
                           RValue* args);

// A new Number object holding value (the wrapper of a number).
ZVObjectBase* JS_NewNumberObject(double value);

// Makes Number.prototype and the Number constructor and defines "Number" on
// the global object (after Error, in the runtime's set-up order).
void JS_Number_Init();
