#pragma once
// The Boolean constructor, Boolean objects (the wrappers ToObject makes for
// bools) and Boolean.prototype; the seven error classes (Error, EvalError,
// RangeError, ReferenceError, SyntaxError, TypeError, URIError) whose
// objects the runtime throws for its own errors.

#include <cstdint>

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
// out := a new Boolean object holding b.
void JS_Boolean_NewObject(RValue* out, bool b);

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
void JS_Error_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
