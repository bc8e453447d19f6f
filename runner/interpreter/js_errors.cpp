/*
 * Builds the error objects the runtime throws. JS_Error_CreateOfKind wraps a C string as a
 * one-element argument list, looks up the name and prototype of the kind, and hands over to
 * JS_Error_Create, which fills in a plain object. The prototypes are read from
 * g_ScriptObjectRuntime at the time of the call.
 */
#include "runner/interpreter/js_errors.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/js_conversions.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

constexpr uint32_t kHidden = 0;

constexpr const char* kErrorNames[JS_ERROR_KIND_COUNT] = {"Error",          "EvalError",   "RangeError",
                                                          "ReferenceError", "SyntaxError", "TypeError",
                                                          "URIError"};

} // namespace

const char* JS_ErrorKindName(JSErrorKind kind)
{
    // A kind outside the table reads as plain Error, so the result is never null.
    return kind >= 0 && kind < JS_ERROR_KIND_COUNT ? kErrorNames[kind] : "Error";
}

namespace {

// The text of a message argument: undefined (and no argument) is the empty
// text; any other value reads as the runner's text of it (42 is "42", 1.5
// is "1.50"), or its ToString ("null").
const char* MessageText(int argc, RValue* args, RValue* holder)
{
    if (argc <= 0 || RValue_Kind(&args[0]) == VALUE_UNDEFINED || RValue_Kind(&args[0]) == VALUE_UNSET) return "";
    return JS_RunnerText(&args[0], holder);
}

} // namespace

void JS_Error_Create(const char* name, ZVObjectBase* prototype, RValue& result, CInstance*, CInstance*, int argc,
                     RValue* args)
{
    // holder may own the text that message points into, so it is released only after the
    // properties are added.
    RValue holder = RValue_Unset();
    const char* message = MessageText(argc, args, &holder);
    RValue_Release(&result);
    JS_NewPlainObject(&result);
    ZVObjectBase* object = result.pObj;
    object->m_prototype = prototype;
    object->m_className = "Error";
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->AddString("message", message != nullptr ? message : "", kHidden);
    object->AddString("name", name, kHidden);
    object->AddString("callstack", "", kHidden);
    RValue_Release(&holder);
}

void JS_Error_CreateOfKind(JSErrorKind kind, const char* message, RValue* result)
{
    // result is overwritten below without a release, so the caller must pass a slot that owns
    // nothing.
    RValue text = RValue_Undefined();
    ZVCreateString(&text, message);
    *result = RValue_Undefined();
    JS_Error_Create(JS_ErrorKindName(kind), g_ScriptObjectRuntime.errorPrototypes[kind], *result, nullptr, nullptr,
                    1, &text);
    RValue_Release(&text);
}
