#pragma once
// Function objects: builtin methods, the native halves of accessor pairs,
// script functions; the one call of a function object with a this value and
// arguments, the calls of an accessor's getter and setter, and the default
// construct and has-instance hooks.
//
// A function object (CScriptRef, object kind 3) runs, in this order of
// precedence: its script (the script record in m_scriptCode), else its
// native entry (a builtin's table entry, an extension function's id, or a
// routine with the builtin signature), else the routine in its
// "[[Call_Cpp_Builtin]]" property (accessor halves). A bound this (an object
// value) replaces the caller's this, and a bound function's "[[BoundArgs]]"
// array (its elements in the store in slot 1) goes before the arguments.
// Script code and extension functions are run by the interpreter, which
// installs FunctionCallHooks.

#include <cstdint>

#include "runner/objects/js_object.h"

// What the calls need of the interpreter.
// Function objects called one inside another from native code (a join of
// an Array that holds itself calls its toString, which joins it again) run
// on the runner thread's own stack, which no interpreter level guards: past
// this many, a call raises a RangeError the script can catch instead of
// running. The interpreter bounds its own levels apart (kVMMaxNesting).
constexpr int32_t kJSMaxCallDepth = 1000;

struct FunctionCallHooks {
    // Runs a script function's code with this = self into out: a locals
    // object linked to the captured scope, the arguments object when the code
    // reads one (of the first `passed` arguments: the rest pad the call up
    // to the function's length), the locals freed afterwards unless the code
    // captures them.
    void (*runScript)(CScriptRef* function, ZVObjectBase* self, RValue* out, int argc, RValue* args,
                      int passed) = nullptr;
    // Calls the extension function whose id entry holds; false when entry is
    // no extension id.
    bool (*callExtension)(const void* entry, RValue* out, int argc, RValue* args) = nullptr;
    // True while a script exception is being unwound to its handler.
    bool (*unwinding)() = nullptr;
};
extern FunctionCallHooks g_FunctionCallHooks;

// A function object around a builtin-signature routine (result, self, other,
// argument count, arguments): prototype the current Function.prototype,
// class "Function", extensible, the default hooks, the default has-instance
// hook, "length" = length; no construct hook.
CScriptRef* JS_NewBuiltinFunction(JS_BuiltinRoutine routine, int32_t length);
// A function object around a built-in-variable routine (object, index,
// value), held in its "[[Call_Cpp_Builtin]]" property; "length" = length;
// the default has-instance and construct hooks; no prototype or class.
CScriptRef* JS_NewCppBuiltinFunction(JS_VariableRoutine routine, int32_t length);
// out := a new empty function object (Function.prototype, class
// "Function", extensible, the default hooks).
void JS_NewFunctionObject(RValue* out);

// Calls a function object: 2 when a script exception is unwinding after the
// call, else 0. Out keeps what the caller put there when nothing runs.
int32_t JS_CallFunctionObject(ZVObjectBase* self, RValue* out, CScriptRef* function, int argc, RValue* args);
// 1 when the value is no function object, else as JS_CallFunctionObject.
int JS_Call(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args);

// Calls the getter of an accessor property value with the object as this,
// its result into out (undefined for an empty getter). Nothing for a value
// that is not an accessor.
void JS_Accessor_CallGetter(ZVObjectBase* object, RValue* out, const RValue* accessor);
// Calls the setter with the object as this and the value as the argument;
// nothing for an empty setter.
void JS_Accessor_CallSetter(ZVObjectBase* object, RValue* value, const RValue* accessor);

// The default hooks of function objects.
void JS_DefaultConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
int32_t JS_DefaultHasInstance(CScriptRef* function, const RValue* value);

// The arguments a bound function puts first: its "[[BoundArgs]]" array's
// element store, or null.
ZVObjectBase* JS_BoundArguments(const CScriptRef* function);
