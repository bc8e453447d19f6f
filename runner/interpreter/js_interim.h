#pragma once
// interim: the least of the script object runtime's conversions, calls and
// throwers that the Object and Array classes call, under the names they
// will have. Replaced by the conversions (`F_JS_ToString`, `F_JS_ToObject`,
// `JS_ToBoolean`, `JS_IsCallable`, `JS_StrictEquals`), the throwers
// (`JS_ThrowRangeError`) and the function objects' call
// (`JS_CallFunctionObject`); the classes then drop `js_interim::`.

#include <cstdint>

class ZVObjectBase;
struct RValue;

namespace js_interim {

// Result codes as the runtime's own: 0 success, 1 not convertible, 2 a
// script exception is unwinding.
// out (owning nothing) becomes the value's text: strings as they are,
// numbers as number text, the other primitives by their names, an unset
// value "[[unknown]]", an object through its "toString" (1 when it has none
// that is callable or that answers a primitive).
int F_JS_ToString(RValue* out, const RValue* value);
// out (owning nothing) becomes an object value: an object as it is; a
// number, string or bool a new Object of class "Number", "String" or
// "Boolean" holding it; 1 for undefined, null and the other kinds.
int F_JS_ToObject(RValue* out, const RValue* value);
bool JS_ToBoolean(const RValue* value);
// An object value whose object is a function object; the kinds that can
// never be one are plainly not callable, the others are reported first.
bool JS_IsCallable(const RValue* value);
bool JS_StrictEquals(const RValue* x, const RValue* y);
void JS_ThrowRangeError(const char* message);
// Calls a function object with this object (null: the global object) and
// the arguments (left to the caller), its result in out (released first).
// 0 when called, 1 when not callable, 2 when an exception is unwinding.
int JS_CallFunctionObject(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args);

} // namespace js_interim
