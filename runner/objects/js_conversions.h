#pragma once
// The conversions and comparisons of the script object runtime besides the
// number conversions (js_to_number.h): ToBoolean, ToPrimitive with the
// objects' default value, ToObject, ToString, the relational comparison and
// the strict and abstract equality. int32, int64 and bool values take part
// as numbers; strings compare by Unicode code points of their UTF-8 text.
//
// Result codes (js_object.h): 0 success, 1 not convertible (the caller
// raises a TypeError with its own message), 2 a script exception is
// unwinding (the caller releases what it holds and answers 2 itself).

#include <cstdint>

#include "runner/objects/js_to_number.h"
#include "runner/objects/js_object.h"

struct RValue;
class ZVObjectBase;
class CInstance;

// JS_ToBoolean is the object model's (js_object.h).
// True for an object value whose object is a function object.
bool JS_IsCallable(const RValue* value);

// ToPrimitive hints: kind numbers. 0 (also 7, 10) Number, 1 String, any other
// none (String for Date objects, Number for the rest).
constexpr int32_t JS_HINT_NUMBER = 0;
constexpr int32_t JS_HINT_STRING = 1;
constexpr int32_t JS_HINT_NONE = 5;

// out := a copy of a primitive value; an object's default value.
int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t hint);
// Calls "valueOf" and "toString" (in the hint's order) until one gives a
// primitive: 0 with it in out, 1 when neither does, 2 when a call threw.
int32_t JS_Object_DefaultValue(ZVObjectBase* object, RValue* out, int32_t hint);

// out := the object of a value: wrappers for numbers, texts and bools, the
// object itself; 1 for undefined and null.
int32_t F_JS_ToObject(RValue* out, const RValue* value);
// The Object function's conversion: by the whole kind word, wrappers made by
// the classes' construct routines with the count and the value.
int32_t JS_ToObjectForCall(RValue* out, CInstance* self, CInstance* other, int32_t argc, RValue* value);
// An object copied into out; every other kind 1 (no wrappers).
int32_t JS_ToObjectNoWrap(RValue* out, const RValue* value);

// out := the text of a value (unset first). Numbers in the shortest form
// that reads back ("NaN", "Infinity", "0" for -0), objects through
// ToPrimitive with the String hint, other kinds "[[unknown]]".
int32_t F_JS_ToString(RValue* out, const RValue* value);

// The text of a value as the runner's argument getters read one (texts,
// numbers in the runner's form: 1.5 is "1.50", bools and objects); a value
// of any other kind (undefined, null) as ToString gives it, never an error.
// `holder` keeps a text made here alive (the caller releases it); "" when
// no text comes.
const char* JS_RunnerText(const RValue* value, RValue* holder);

// x < y: out the number 1 or 0, or undefined when either side is NaN.
// Converts x first when leftFirst is set.
int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
bool JS_StrictEquals(const RValue* x, const RValue* y);
// out's payload := the number 1 or 0.
int32_t JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y);

// out := a new Boolean object holding b (the wrapper ToObject makes for
// bools; Boolean.prototype as the runtime holds it).
void JS_Boolean_NewObject(RValue* out, bool b);

// The wrapper objects that ToObject makes for numbers and texts are the
// Number and String classes' own (JS_Number_Construct, JS_String_Construct),
// reached through ScriptClassHooks (script_class_hooks.h).
