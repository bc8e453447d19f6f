#include "runner/interpreter/js_errors.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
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
    return kind >= 0 && kind < JS_ERROR_KIND_COUNT ? kErrorNames[kind] : "Error";
}

void JS_Error_Create(const char* name, ZVObjectBase* prototype, RValue& result, CInstance*, CInstance*, int argc,
                     RValue* args)
{
    const char* message = argc > 0 ? Arg_GetString(args, 0) : "";
    RValue_Release(&result);
    JS_NewPlainObject(&result);
    ZVObjectBase* object = result.pObj;
    object->m_prototype = prototype;
    object->m_className = "Error";
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->AddString("message", message != nullptr ? message : "", kHidden);
    object->AddString("name", name, kHidden);
    object->AddString("callstack", "", kHidden);
}

void JS_Error_CreateOfKind(JSErrorKind kind, const char* message, RValue* result)
{
    RValue text = RValue_Undefined();
    ZVCreateString(&text, message);
    *result = RValue_Undefined();
    JS_Error_Create(JS_ErrorKindName(kind), g_ScriptObjectRuntime.errorPrototypes[kind], *result, nullptr, nullptr,
                    1, &text);
    RValue_Release(&text);
}
