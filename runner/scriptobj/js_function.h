#pragma once
// Function objects as the object model makes and calls them: builtin
// methods, the native halves of accessor pairs, and the calls of an
// accessor's getter and setter.
//
// interim: the least that the object model needs; replaced by the function
// objects' calls (`JS_CallFunctionObject`, `JS_Function_Init`), which also run
// script functions, give function objects their construct and has-instance
// hooks and make Function.prototype.

#include <cstdint>

#include "runner/scriptobj/js_object.h"

// A function object around a builtin-signature routine (result, self, other,
// argument count, arguments): prototype the current Function.prototype,
// class "Function", the default hooks, "length" = length.
CScriptRef* JS_NewBuiltinFunction(JS_BuiltinRoutine routine, int32_t length);
// A function object around a built-in-variable routine (object, index,
// value), held in its "[[Call_Cpp_Builtin]]" property; "length" = length; no
// prototype, class or hooks. These are the halves of native accessor pairs.
CScriptRef* JS_NewCppBuiltinFunction(JS_VariableRoutine routine, int32_t length);

// Calls the getter of an accessor property value with the object as this,
// its result into out (undefined for an empty getter). Nothing for a value
// that is not an accessor.
void JS_Accessor_CallGetter(ZVObjectBase* object, RValue* out, const RValue* accessor);
// Calls the setter with the object as this and the value as the argument;
// nothing for an empty setter.
void JS_Accessor_CallSetter(ZVObjectBase* object, RValue* value, const RValue* accessor);

// Calls a function value (an object of object kind 3) with the given this
// object and arguments, leaving its result in out. Returns 0 when called, 1
// when the value is not callable.
int JS_Call(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args);
