#pragma once
// What the object model's conversions and the interpreter's calls ask of the
// script object runtime's classes, which lie above them (builtins/script/):
// the Number and String wrappers ToObject makes, the String.prototype and
// Number.prototype methods a call on a text or a number runs without making
// its wrapper, and
// Array.prototype.push's entry (the loop appends a value itself where it
// can). ScriptClasses_InstallHooks (builtins/script/install_hooks.h) puts the
// answers in force with the runner's other hooks; until it has, ToObject
// makes no Number or String wrapper (a TypeError), no method runs on a text
// or a number without its wrapper and no push is taken for Array.prototype's own.

#include <cstdint>

#include "runner/objects/js_object.h"

// The answers while the classes' own are not in force: no routine reads its
// text or number, and nothing runs.
bool ScriptClass_NoTextMethod(const void* routine);
void ScriptClass_RunNothing(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                            RValue* args);
void ScriptClass_RunNothingOnNumber(const void* routine, RValue& result, double value, CInstance* other, int argc,
                                    RValue* args);

struct ScriptClassHooks {
    // The Number and String constructors called with `new` (the wrappers of
    // a number and of a text).
    JS_BuiltinRoutine numberConstruct = nullptr;
    JS_BuiltinRoutine stringConstruct = nullptr;
    // Whether the native routine is a String.prototype method that reads the
    // text it is called on as the String object a call would make for it.
    bool (*stringReadsText)(const void* routine) = ScriptClass_NoTextMethod;
    // Calls such a routine with the text (a string value, held by the caller
    // for the call) as its receiver and no this object.
    void (*stringCallOnText)(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                             RValue* args) = ScriptClass_RunNothing;
    // Whether the native routine is a Number.prototype method, which reads
    // nothing of the Number object a call on a number would make but its
    // number.
    bool (*numberReadsValue)(const void* routine) = ScriptClass_NoTextMethod;
    // Calls such a routine with the number as its receiver and no this
    // object.
    void (*numberCallOnValue)(const void* routine, RValue& result, double value, CInstance* other, int argc,
                              RValue* args) = ScriptClass_RunNothingOnNumber;
    // Array.prototype.push's native entry; until it is known, the record's
    // own address, which no routine has.
    const void* arrayPushEntry = this;
    // Whether the native routine is a method of String.prototype,
    // Array.prototype or Object.prototype: called with an undefined or null
    // this, it runs with no this object and refuses it (a TypeError;
    // Object.prototype.toString names it instead). Null: no routine is.
    bool (*checksThis)(const void* routine) = nullptr;
};
extern ScriptClassHooks g_ScriptClassHooks;

// The two String.prototype entries as the loop's calls take them. Out of
// line, so that a call site stays as small as the direct call it replaces.
bool ScriptClass_StringReadsText(const void* routine);
void ScriptClass_StringCallOnText(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                                  RValue* args);

// The same for the Number.prototype entries.
bool ScriptClass_NumberReadsValue(const void* routine);
void ScriptClass_NumberCallOnValue(const void* routine, RValue& result, double value, CInstance* other, int argc,
                                   RValue* args);
