#include "runner/builtins/general/js_builtins.h"

#include "runner/foundation/builtin_registry.h"
#include "runner/interpreter/js_functions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/js_classes.h"
#include "runner/objects/js_object.h"

void InitJSFunctions()
{
    // interim: the rows of the other support builtins ($PRINT and the four
    // error reporters before @@typeof@@, @@This@@ to @@GlobalScope@@ before
    // @@NewTESLArray@@, the for-in iterators after @@NewProperty@@) join
    // this table in their order with the global object.
    static const BuiltinRow kRows[] = {
        {"@@typeof@@", F_JS_TypeOf, 1},
        {"@@new@@", F_JS_New, 1},
        {"@@delete@@", F_JS_Delete, 1},
        {"@@try_hook@@", F_JS_TryHook, 2},
        {"@@try_unhook@@", F_JS_TryUnhook, 0},
        {"@@throw@@", F_JS_ThrowBuiltin, 1},
        {"@@finish_catch@@", F_JS_FinishCatch, 0},
        {"@@finish_finally@@", F_JS_FinishFinally, 0},
        {"@@script_ref@@", F_JS_ScriptRef, 0},
        {"@@instanceof@@", F_JS_InstanceOf, 2},
        {"@@NewTESLArray@@", F_JS_NewTESLArray, 0},
        {"@@NewArray@@", F_JS_NewArray, 0},
        {"@@NewObject@@", F_JS_NewObject, 0},
        {"@@NewProperty@@", F_JS_NewProperty, 0},
    };
    Code_Function_AddRows(kRows);
}
