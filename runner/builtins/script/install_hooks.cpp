/*
 * Fills the global hook table with the Number, String and Array routines that lower layers call
 * through pointers, then has the JSON classes install theirs.
 */
#include "runner/builtins/script/install_hooks.h"

#include "runner/builtins/script/js_classes.h"
#include "runner/builtins/script/js_json.h"
#include "runner/builtins/script/js_number.h"
#include "runner/builtins/script/js_string.h"
#include "runner/objects/script_class_hooks.h"

void ScriptClasses_InstallHooks()
{
    ScriptClassHooks& hooks = g_ScriptClassHooks;
    hooks.numberConstruct = JS_Number_Construct;
    hooks.stringConstruct = JS_String_Construct;
    hooks.stringReadsText = JS_String_ReadsText;
    hooks.stringCallOnText = JS_String_CallOnText;
    hooks.numberReadsValue = JS_Number_ReadsValue;
    hooks.numberCallOnValue = JS_Number_CallOnValue;
    // Stored as a bare address, the same form in which JS_MethodChecksThis compares routines.
    hooks.arrayPushEntry = reinterpret_cast<const void*>(&JS_Array_prototype_push);
    hooks.checksThis = JS_MethodChecksThis;
    JS_JSON_InstallHooks();
}
