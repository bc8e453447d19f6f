#include "runner/builtins/general/js_builtins.h"

#include "runner/foundation/builtin_registry.h"
#include "runner/interpreter/js_classes.h"
#include "runner/objects/js_object.h"

void InitJSFunctions()
{
    // interim: the rows of the other support builtins ($PRINT to
    // @@GlobalScope@@ before these, the for-in iterators after them) join
    // this table in their order with the global object, the conversions and
    // the function objects.
    static const BuiltinRow kRows[] = {
        {"@@NewTESLArray@@", F_JS_NewTESLArray, 0},
        {"@@NewArray@@", F_JS_NewArray, 0},
        {"@@NewObject@@", F_JS_NewObject, 0},
        {"@@NewProperty@@", F_JS_NewProperty, 0},
    };
    Code_Function_AddRows(kRows);
}
