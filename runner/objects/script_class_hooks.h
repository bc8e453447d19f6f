#pragma once
// What the object model's conversions and the interpreter's calls ask of the
// script object runtime's classes, which lie above them (builtins/script/):
// the Number and String wrappers ToObject makes, the String.prototype
// methods a call on a text runs without making its wrapper, and
// Array.prototype.push's entry (the loop appends a value itself where it
// can). ScriptClasses_InstallHooks (builtins/script/install_hooks.h) puts the
// answers in force with the runner's other hooks; until it has, ToObject
// makes no Number or String wrapper (a TypeError), no method runs on a text
// without its wrapper and no push is taken for Array.prototype's own.

#include <cstdint>

#include "runner/objects/js_object.h"

struct ScriptClassHooks {
    // The Number and String constructors called with `new` (the wrappers of
    // a number and of a text).
    JS_BuiltinRoutine numberConstruct = nullptr;
    JS_BuiltinRoutine stringConstruct = nullptr;
    // Whether the native routine is a String.prototype method that reads the
    // text it is called on as the String object a call would make for it.
    bool (*stringReadsText)(const void* routine) = nullptr;
    // Calls such a routine with the text (a string value, held by the caller
    // for the call) as its receiver and no this object.
    void (*stringCallOnText)(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                             RValue* args) = nullptr;
    // Array.prototype.push's native entry.
    const void* arrayPushEntry = nullptr;
};
extern ScriptClassHooks g_ScriptClassHooks;

// A call on a text that runs String.prototype's method with the text as
// its receiver (ScriptClassHooks::stringReadsText).
inline bool ScriptClass_StringReadsText(const void* routine)
{
    return g_ScriptClassHooks.stringReadsText != nullptr && g_ScriptClassHooks.stringReadsText(routine);
}
