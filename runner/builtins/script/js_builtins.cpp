/*
 * Registers the native routines that compiled script calls for operators and statements such as
 * typeof, new, delete, throw, instanceof and for-in, plus print and failure helpers. It holds only
 * a table of name, routine and argument count, which is passed on in one call; the routines live
 * elsewhere.
 */
#include "runner/builtins/script/js_builtins.h"

#include "runner/foundation/builtin_registry.h"
#include "runner/interpreter/js_functions.h"
#include "runner/builtins/script/js_global.h"
#include "runner/interpreter/js_for_in.h"
#include "runner/interpreter/script_exception.h"
#include "runner/builtins/script/js_classes.h"
#include "runner/objects/js_object.h"

// Because ids follow row order, a row inserted or removed in the middle shifts the id of every row
// after it. Four names, "$FAIL", "$ERROR", "ERROR" and "testFailed", share F_JS_Fail yet take a
// row each.
void InitJSFunctions()
{
    // Compiled script code finds these by name; their order gives them
    // their function ids.
    static const BuiltinRow kRows[] = {
        {"$PRINT", F_JS_Print, 1},
        {"$FAIL", F_JS_Fail, 1},
        {"$ERROR", F_JS_Fail, 1},
        {"ERROR", F_JS_Fail, 1},
        {"testFailed", F_JS_Fail, 1},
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
        {"@@This@@", F_JS_This, 0},
        {"@@Null@@", F_JS_Null, 0},
        {"@@Other@@", F_JS_Other, 0},
        {"@@GlobalScope@@", F_JS_GlobalScope, 0},
        {"@@NewTESLArray@@", F_JS_NewTESLArray, 0},
        {"@@NewArray@@", F_JS_NewArray, 0},
        {"@@NewObject@@", F_JS_NewObject, 0},
        {"@@NewProperty@@", F_JS_NewProperty, 0},
        // Registered with no count: each reads the one argument it got.
        {"@@ForInIterator@@", F_JS_ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", F_JS_ForInIteratorGetNext, 0},
        {"@@ForInIteratorDelete@@", F_JS_ForInIteratorDelete, 0},
    };
    Code_Function_AddRows(kRows);
}
