#pragma once
// What the Number, Math and Date classes share: the number a wrapper object
// holds, results as numbers and texts, and the conversions they call.

#include <cmath>
#include <cstdint>

#include "runner/foundation/rvalue.h"

class ZVObjectBase;

// The NaN of the script object runtime (all bits below the sign set).
double JS_NaN();

// The own "[[PrimitiveValue]]" cell of an object, read without making one;
// null when the object has none.
const RValue* JS_PrimitiveValueCell(ZVObjectBase* object);
// The number an own "[[PrimitiveValue]]" holds (a real or an integer kind);
// false when the object has no such property or it is no number.
bool JS_PrimitiveNumber(ZVObjectBase* object, double* out);

// result := the number / the text (the old value released first).
void JS_SetNumberResult(RValue& result, double value);
void JS_SetTextResult(RValue& result, const char* text);

// interim: the runtime's conversions replace these (`F_JS_ToInteger`,
// `F_JS_ToString`): the integer of a value (0 for NaN and for what does not
// convert, truncated toward zero) and the decimal text of a number.
double JS_ToIntegerOf(const RValue* value);
void JS_SetNumberTextResult(RValue& result, double value);

// A double as a 32-bit integer the way ToInt32 wraps it (NaN and the
// infinities 0), never converting a value outside the int32 range directly.
int32_t JS_WrapToInt32(double value);
