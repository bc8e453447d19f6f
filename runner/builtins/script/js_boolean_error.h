#pragma once
// The Boolean constructor, Boolean objects (the wrappers ToObject makes for
// bools) and Boolean.prototype; the seven error classes (Error, EvalError,
// RangeError, ReferenceError, SyntaxError, TypeError, URIError) whose
// objects the runtime throws for its own errors.

#include <cstdint>

#include "runner/interpreter/js_errors.h"
#include "runner/objects/js_conversions.h"

struct RValue;
class CInstance;
class ZVObjectBase;

// Builds Boolean and Boolean.prototype; defines "Boolean" on the global
// object.
void JS_Boolean_Init();
// Builds the seven error classes and defines their constructors on the
// global object.
void JS_Error_Init();

void JS_Boolean_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_valueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// JS_Boolean_NewObject (the wrapper ToObject makes) is the object model's
// (js_conversions.h); the error kinds and the errors the runtime throws are
// the interpreter's (js_errors.h).
void JS_Error_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
