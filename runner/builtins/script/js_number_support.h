#pragma once
// What the Number, Math and Date classes share: the number a wrapper object
// holds, results as numbers and texts, and the conversions they call.

#include <cmath>
#include <cstdint>

#include "runner/foundation/rvalue.h"
#include "runner/objects/js_to_number.h"

class ZVObjectBase;

// The instance slot id of "[[PrimitiveValue]]", -1 while no object has had
// one.
int32_t JS_PrimitiveValueSlot();
// The own "[[PrimitiveValue]]" cell of an object, read without making one;
// null when the object has none.
const RValue* JS_PrimitiveValueCell(ZVObjectBase* object);
// The number an own "[[PrimitiveValue]]" holds (a real or an integer kind);
// false when the object has no such property or it is no number.
bool JS_PrimitiveNumber(ZVObjectBase* object, double* out);

// result := the number / the text (the old value released first).
void JS_SetNumberResult(RValue& result, double value);
void JS_SetTextResult(RValue& result, const char* text);

// result := the shortest decimal text that reads back as the number, as
// ToString writes it ("0" for both zeros).
void JS_SetNumberTextResult(RValue& result, double value);

// A double as a 32-bit integer the way ToInt32 wraps it (NaN and the
// infinities 0), never converting a value outside the int32 range directly.
int32_t JS_WrapToInt32(double value);
