#pragma once
// The error kinds of the script object runtime and the error objects it
// throws for its own errors (script_exception.cpp); the classes themselves,
// their constructors and Error.prototype.toString, are built by
// builtins/script/ (js_boolean_error.h) into the prototypes the runtime holds.

#include <cstdint>

struct RValue;
class CInstance;
class ZVObjectBase;

// The error kinds in the order they are made; their names.
enum JSErrorKind : int32_t {
    JS_ERROR = 0,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_KIND_COUNT
};
const char* JS_ErrorKindName(JSErrorKind kind);

// Makes an error object into result: prototype the given one, class
// "Error", own "message" (argument 0 as text, "" without one), "name" and
// "callstack" "" (all attributes 0).
void JS_Error_Create(const char* name, ZVObjectBase* prototype, RValue& result, CInstance* self, CInstance* other,
                     int argc, RValue* args);
// An error of the kind with the message, in result (the kind's current
// prototype; none before the classes are built).
void JS_Error_CreateOfKind(JSErrorKind kind, const char* message, RValue* result);
