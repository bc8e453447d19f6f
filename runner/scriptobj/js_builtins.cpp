#include "runner/scriptobj/js_builtins.h"

#include "runner/foundation/builtin_registry.h"
#include "runner/scriptobj/js_object.h"

void InitJSFunctions()
{
    // interim: the rows of the other support builtins ($PRINT to
    // @@NewArray@@ before these, the for-in iterators after them) join this
    // table in their order with the global object, the conversions, the
    // function objects and the arrays.
    static const BuiltinRow kRows[] = {
        {"@@NewObject@@", F_JS_NewObject, 0},
        {"@@NewProperty@@", F_JS_NewProperty, 0},
    };
    Code_Function_AddRows(kRows);
}
