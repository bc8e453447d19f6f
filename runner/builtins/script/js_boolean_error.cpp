/*
 * Sets up the script Boolean class and the error classes and supplies the native routines behind
 * them. The two Init functions build prototypes, record them in g_ScriptObjectRuntime, tie each
 * one to its constructor and publish the constructors on the global object if there is one. Error
 * constructors look their prototype up in that shared state when called, so JS_Error_Init has to
 * run before script creates errors. The prototype methods check the class of the object they were
 * called on before reading its values.
 */
#include "runner/builtins/script/js_boolean_error.h"

#include <cstdio>
#include <cstring>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

constexpr uint32_t kHidden = 0;
// Used where script may overwrite or remove the property; kHidden sets no attribute bits at all.
constexpr uint32_t kWritableConfigurable = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

ZVObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }

// Compares the text of the class name, not the pointer, and gives false for a null object or one
// with no class name, so methods can call it before any other check on their receiver.
bool HasClass(const ZVObjectBase* object, const char* name)
{
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, name) == 0;
}

// A new plain object (Object.prototype, default hooks), held by the caller.
ZVObjectBase* NewPlain()
{
    RValue value = RValue_Undefined();
    JS_NewPlainObject(&value);
    return value.pObj;
}

// The constructor's prototype property (slot 0).
void SetPrototypeProperty(CScriptRef* constructor, ZVObjectBase* prototype, uint32_t flags)
{
    RValue* slot = constructor->GetVarSlot(0);
    RValue_Release(slot);
    slot->pObj = prototype;
    slot->flags = flags;
    slot->kind = VALUE_OBJECT;
}

// Folds a missing property and an unset one into null, so callers have one case to test. The
// pointer refers to the value FindVar found; nothing is copied.
const RValue* PrimitiveValue(ZVObjectBase* object)
{
    const RValue* value = object->FindVar("[[PrimitiveValue]]");
    return value != nullptr && RValue_Kind(value) != VALUE_UNSET ? value : nullptr;
}

} // namespace

// --- Boolean --------------------------------------------------------------------------

void JS_Boolean_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(&result);
    result = RValue_Bool(argc > 0 && JS_ToBoolean(&args[0]));
}

void JS_Boolean_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool b = argc > 0 && JS_ToBoolean(&args[0]);
    RValue_Release(&result);
    JS_Boolean_NewObject(&result, b);
}

void JS_Boolean_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = AsObject(self);
    if (!HasClass(object, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    const RValue* value = PrimitiveValue(object);
    // A wrapper without a stored value prints as "unknown-bool" rather than throwing.
    ZVCreateString(&result, value == nullptr ? "unknown-bool" : REAL_RValue_Ex(value) != 0.0 ? "true" : "false");
}

void JS_Boolean_valueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = AsObject(self);
    if (!HasClass(object, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    const RValue* value = PrimitiveValue(object);
    // With no stored value, result is left exactly as the caller passed it.
    if (value == nullptr) return;
    RValue_Release(&result);
    result = RValue_Bool(value->v64 != 0);
}

void JS_Boolean_Init()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    ZVObjectBase* prototype = NewPlain();
    // The prototype stays on the context stack while the functions below are created and attached;
    // the pop at the end must match this push.
    ContextStack_Push(prototype);
    r.booleanPrototype = prototype;
    prototype->m_className = "Boolean";
    // Together with the class name, this makes the prototype a Boolean holding false, so it passes
    // the class check in both of its own methods.
    prototype->AddBool("[[PrimitiveValue]]", false);
    prototype->AddObject("toString", JS_NewBuiltinFunction(JS_Boolean_toString, 0), kHidden);
    prototype->AddObject("valueOf", JS_NewBuiltinFunction(JS_Boolean_valueOf, 0), kHidden);
    CScriptRef* constructor = JS_NewBuiltinFunction(JS_Boolean_Call, 0);
    constructor->m_constructHook = JS_Boolean_Construct;
    SetPrototypeProperty(constructor, prototype, kWritableConfigurable);
    prototype->AddObject("constructor", constructor, kHidden);
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("Boolean", constructor, kHidden);
    ContextStack_Pop();
}

// --- Error ----------------------------------------------------------------------------

namespace {

// Bakes the error kind into a separate function for each K, because a JS_BuiltinRoutine has no
// parameter to carry it. The prototype is read at call time, not when the table is built.
template <JSErrorKind K>
void ConstructKind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    JS_Error_Create(JS_ErrorKindName(K), g_ScriptObjectRuntime.errorPrototypes[K], result, self, other, argc, args);
}

// Indexed by JSErrorKind, so the entries must keep the order of the enum; a swapped pair would
// make one constructor create the other's errors.
constexpr JS_BuiltinRoutine kConstructors[JS_ERROR_KIND_COUNT] = {
    ConstructKind<JS_ERROR>,           ConstructKind<JS_EVAL_ERROR>,   ConstructKind<JS_RANGE_ERROR>,
    ConstructKind<JS_REFERENCE_ERROR>, ConstructKind<JS_SYNTAX_ERROR>, ConstructKind<JS_TYPE_ERROR>,
    ConstructKind<JS_URI_ERROR>};

// Builds one error class and returns its constructor, leaving the global object to the caller. The
// prototype is also stored through prototypeOut, where ConstructKind and later MakeClass calls
// find it.
CScriptRef* MakeClass(const char* name, JS_BuiltinRoutine routine, ZVObjectBase** prototypeOut, ZVObjectBase* parent)
{
    ZVObjectBase* prototype = NewPlain();
    *prototypeOut = prototype;
    ContextStack_Push(prototype);
    prototype->m_className = "[[Error]]";
    prototype->m_prototype = parent;
    prototype->AddString("name", name, kWritableConfigurable);
    prototype->AddString("message", "", kWritableConfigurable);
    prototype->AddObject("toString", JS_NewBuiltinFunction(JS_Error_toString, 0), kWritableConfigurable);
    CScriptRef* constructor = JS_NewBuiltinFunction(routine, 0);
    // The same routine serves both paths, so Error("x") and new Error("x") both end in
    // JS_Error_Create.
    constructor->m_constructHook = routine;
    prototype->AddObject("constructor", constructor, kHidden);
    SetPrototypeProperty(constructor, prototype, kWritableConfigurable);
    ContextStack_Pop();
    return constructor;
}

} // namespace

void JS_Error_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = AsObject(self);
    if (!HasClass(object, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue raw = RValue_Unset();
    RValue nameText = RValue_Unset();
    RValue messageText = RValue_Unset();
    JS_Get(object, &raw, "name");
    F_JS_ToString(&nameText, &raw);
    RValue_Release(&raw);
    raw = RValue_Unset();
    JS_Get(object, &raw, "message");
    F_JS_ToString(&messageText, &raw);
    RValue_Release(&raw);
    // Gives null for anything that is not a string with text. The pointer is borrowed from the
    // RValue, so nameText and messageText are released only after result has been built.
    auto text = [](const RValue& v) -> const char* {
        if (RValue_Kind(&v) != VALUE_STRING || v.pRefString == nullptr) return nullptr;
        return v.pRefString->Text();
    };
    const char* name = text(nameText);
    const char* message = text(messageText);
    // An empty or absent name leaves just the message, and an empty or absent message leaves just
    // the name; the separator appears only when both have text.
    if (name == nullptr || name[0] == '\0') {
        ZVCreateString(&result, message != nullptr ? message : "");
    } else if (message != nullptr && message[0] != '\0') {
        // The 3 covers the colon, the space and the terminator: "TypeError" and "bad" need 9 + 3 +
        // 3 = 15 bytes for "TypeError: bad".
        const size_t n = std::strlen(name) + std::strlen(message) + 3;
        char* joined = new char[n];
        std::snprintf(joined, n, "%s: %s", name, message);
        ZVCreateString(&result, joined);
        delete[] joined;
    } else {
        ZVCreateString(&result, name);
    }
    RValue_Release(&nameText);
    RValue_Release(&messageText);
}

void JS_Error_Init()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    CScriptRef* constructors[JS_ERROR_KIND_COUNT] = {};
    // Error comes first because its prototype is the parent of the other kinds, which the loop
    // reads back from errorPrototypes. Its own parent is objectPrototype, which must already be
    // set.
    constructors[JS_ERROR] = MakeClass(JS_ErrorKindName(JS_ERROR), kConstructors[JS_ERROR],
                                       &r.errorPrototypes[JS_ERROR],
                                       r.objectPrototype);
    for (int32_t k = JS_EVAL_ERROR; k < JS_ERROR_KIND_COUNT; ++k)
        constructors[k] = MakeClass(JS_ErrorKindName(static_cast<JSErrorKind>(k)), kConstructors[k],
                                    &r.errorPrototypes[k], r.errorPrototypes[JS_ERROR]);
    // Without a global object the prototypes are still in place, but no constructor can be found
    // by name.
    if (g_pGlobal == nullptr) return;
    for (int32_t k = 0; k < JS_ERROR_KIND_COUNT; ++k)
        g_pGlobal->AddObject(JS_ErrorKindName(static_cast<JSErrorKind>(k)), constructors[k], kHidden);
}
