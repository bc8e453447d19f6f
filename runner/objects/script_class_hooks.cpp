/*
 * Sends calls on a text or a number through g_ScriptClassHooks; the do-nothing functions are that
 * record's initial answers, so its four call pointers start out non-null and the forwarders call
 * them unchecked.
 */
#include "runner/objects/script_class_hooks.h"

ScriptClassHooks g_ScriptClassHooks;

bool ScriptClass_NoTextMethod(const void*) { return false; }

// Leaves result untouched; a caller that asks ScriptClass_NoTextMethod first gets false and does
// not come here.
void ScriptClass_RunNothing(const void*, RValue&, const RValue*, CInstance*, int, RValue*) {}

void ScriptClass_RunNothingOnNumber(const void*, RValue&, double, CInstance*, int, RValue*) {}

bool ScriptClass_StringReadsText(const void* routine) { return g_ScriptClassHooks.stringReadsText(routine); }

void ScriptClass_StringCallOnText(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                                  RValue* args)
{
    g_ScriptClassHooks.stringCallOnText(routine, result, text, other, argc, args);
}

bool ScriptClass_NumberReadsValue(const void* routine) { return g_ScriptClassHooks.numberReadsValue(routine); }

// The number is passed by value, so unlike a text the receiver needs no holding by the caller.
void ScriptClass_NumberCallOnValue(const void* routine, RValue& result, double value, CInstance* other, int argc,
                                   RValue* args)
{
    g_ScriptClassHooks.numberCallOnValue(routine, result, value, other, argc, args);
}
