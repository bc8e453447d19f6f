#include "runner/objects/script_class_hooks.h"

ScriptClassHooks g_ScriptClassHooks;

bool ScriptClass_NoTextMethod(const void*) { return false; }

void ScriptClass_RunNothing(const void*, RValue&, const RValue*, CInstance*, int, RValue*) {}

bool ScriptClass_StringReadsText(const void* routine) { return g_ScriptClassHooks.stringReadsText(routine); }

void ScriptClass_StringCallOnText(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                                  RValue* args)
{
    g_ScriptClassHooks.stringCallOnText(routine, result, text, other, argc, args);
}
