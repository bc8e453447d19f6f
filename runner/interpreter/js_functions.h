#pragma once
// The interpreter's part of function objects: running a script function's
// code, Function.prototype with toString, apply, call and bind, the Function
// constructor, script function references (@@script_ref@@) and their
// construct hook, and the support builtins for typeof, new, delete and
// instanceof.

#include <cstdint>

struct RValue;
class CInstance;
struct CScript;

// Puts the interpreter's answers in FunctionCallHooks (js_function.h).
void JS_InstallFunctionCallHooks();

// Builds Function.prototype and the Function constructor, and defines
// "Function" on the global object.
void JS_Function_Init();

// The most elements `apply` takes from an array-like's "length".
constexpr int64_t kApplyMaxArguments = 65536;

// True for the native entry of Function.prototype's `call` (the interpreter
// enters a script function called through it as a plain call).
bool JS_IsFunctionCallEntry(const void* entry);

void JS_ScriptFunction_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Support builtins of compiled code.
void F_JS_TypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The typeof answer for a value into out (released first): with the object
// system on, one shared text per answer that the runtime keeps, at these
// places of its typeofTexts among others.
void JS_TypeOfText(const RValue* value, RValue* out);
constexpr int32_t kTypeofUndefined = 0;
constexpr int32_t kTypeofNumber = 1;
constexpr int32_t kTypeofString = 2;
void F_JS_New(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_InstanceOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ScriptRef(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A script's function object as the script-reference builtin makes it
// (class "Function", Function.prototype, "length" the script's parameter
// count, its own prototype object); with `capture` it closes over the
// running level's locals.
void JS_NewScriptFunction(RValue* out, CScript* script, bool capture);
