/*
 * Implements function objects for the script runtime: running their script code, the methods of
 * Function.prototype, and the support calls behind typeof, new, instanceof and function
 * references. F_JS_ScriptRef makes a function through JS_NewScriptFunction, which may capture the
 * running locals, and F_JS_New constructs from it through its construct hook. RunScript, installed
 * by JS_InstallFunctionCallHooks, executes the code with its locals and arguments objects. Slot 0
 * of a function object holds its prototype property, and the code here reads and writes it by that
 * index. Errors are thrown as script exceptions followed by a plain return, so a return alone does
 * not mean success.
 */
#include "runner/interpreter/js_functions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/code_entries.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/extensions.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/interpreter/vm_levels.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_arguments.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/script_class_hooks.h"

namespace {

// Code flags: the code reads an arguments object; closures capture its
// locals object.
constexpr int32_t kCodeUsesArguments = 1;
constexpr int32_t kCodeLocalsCaptured = 2;
// Code with this flag runs without a locals object, even when it has not been prepared yet.
constexpr int32_t kCodeNoLocals = 4;
// A native entry can be a function id in pointer form, counted from this base: 500003 stands for
// extension function 3.
constexpr uint32_t kExtensionIdBase = 500000;

ZVObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }

bool IsFunctionObject(const ZVObjectBase* object) { return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF; }

// passed is the argument count given to the arguments object, while argc goes to the code itself;
// the two may differ.
void RunScript(CScriptRef* function, ZVObjectBase* self, RValue* out, int argc, RValue* args, int passed)
{
    auto* script = static_cast<CScript*>(function->m_scriptCode);
    CCode* code = script->m_pCode;
    if (code == nullptr) return;
    // Code prepared before gets a locals object only when it can reach it,
    // and then in its prepared form; code not run yet gets one to be safe.
    const VMBuffer* const prepared =
        code->i_pVM != nullptr && VM_EntryChecked(code->i_pVM, code->i_offset) ? code->i_pVM : nullptr;
    ZVObjectBase* locals = nullptr;
    // With the no-locals flag clear, one of three reasons is enough: the code is not prepared yet,
    // it reads an arguments object, or its prepared level needs locals.
    if (!(code->i_flags & kCodeNoLocals) && (prepared == nullptr || (code->i_flags & kCodeUsesArguments) ||
                                             VM_LevelNeedsLocals(code, prepared))) {
        locals = Locals_NewFor(code->i_locals, prepared);
        // Ties this run's locals to the locals that were live when the function was made, so the
        // code can reach the outer variables.
        if (RValue_Kind(&function->m_capturedScope) == VALUE_OBJECT)
            locals->m_scopeLink = function->m_capturedScope.pObj;
    }
    ZVObjectBase* arguments = nullptr;
    if ((code->i_flags & kCodeUsesArguments) != 0) {
        RValue made = RValue_Undefined();
        // The locals are on the context stack while the arguments object is made, then popped and
        // pushed again for the run. Each push has its own pop under the same null test.
        if (locals != nullptr) ContextStack_Push(locals);
        JS_CreateArgumentsObject(&made, function, passed, args);
        if (locals != nullptr) ContextStack_Pop();
        arguments = made.pObj;
    }
    if (g_ProfilerOn) Profiler_Begin(1, code->i_CodeIndex);
    if (locals != nullptr) ContextStack_Push(locals);
    auto* instance = reinterpret_cast<CInstance*>(self);
    VM::Exec(code, instance, instance, out, locals, argc, args, arguments);
    if (locals != nullptr) ContextStack_Pop();
    if (g_ProfilerOn) Profiler_End();
    // Frees the locals at once, but only if neither code flag is set, no function made during the
    // run marked them captured, they still have a table slot and no exception is pending.
    // Otherwise they are left alone, since a closure or an arguments object may still refer to
    // them.
    if (locals != nullptr && !(code->i_flags & (kCodeUsesArguments | kCodeLocalsCaptured)) &&
        (locals->m_flags & OBJECT_FLAG_CAPTURED) == 0 && locals->m_tableSlot >= 0 && !g_ScriptException.pending)
        ZVObjectBase::Free(locals);
}

bool CallExtension(const void* entry, RValue* out, int argc, RValue* args)
{
    const auto id = reinterpret_cast<uintptr_t>(entry);
    // false means the entry is not an extension id and nothing was called.
    if (id < kExtensionIdBase || id - kExtensionIdBase > static_cast<uintptr_t>(g_ExtensionFunctionCount)) return false;
    Extension_CallFunction(static_cast<int32_t>(id - kExtensionIdBase), argc, args, out);
    return true;
}

// A native caller of script code returns at once while an exception unwinds,
// and also when a fatal error (an uncaught exception's report among them)
// stopped the running code: nothing it would go on to make has a place to go.
bool Unwinding() { return g_ScriptException.pending || g_VMRunState.stopping; }

// The this of apply, call and bind: primitives through ToObject, undefined
// and null (and kinds without objects) the global scope object.
ZVObjectBase* ThisFor(const RValue* value, RValue* holder)
{
    // The returned object may be a wrapper that holder refers to, so holder must stay in place
    // while the result is used.
    switch (RValue_Kind(value)) {
    case VALUE_OBJECT: return value->pObj != nullptr ? value->pObj : g_pGlobal;
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        // A value that ToObject does not turn into an object falls back to the global object,
        // whatever the reason.
        if (F_JS_ToObject(holder, value) == JS_RESULT_OK && RValue_Kind(holder) == VALUE_OBJECT) return holder->pObj;
        return g_pGlobal;
    default: return g_pGlobal;
    }
}

// Calls the function with the this that apply and call give it: a method
// of the script classes that refuses an undefined or null this runs with no
// this object (and sees which of the two it was); every other function gets
// the this of ThisFor.
void CallWithThis(CScriptRef* target, const RValue* thisArg, RValue* result, int32_t argc, RValue* args)
{
    const uint32_t kind = RValue_Kind(thisArg);
    // This path needs a native target, no bound this, and a hook that knows the entry as one that
    // checks its this. A bound function is left out because it runs with its bound this, so a
    // missing one here does not matter.
    if ((kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET) && target->m_scriptCode == nullptr &&
        RValue_Kind(&target->m_boundThis) != VALUE_OBJECT && g_ScriptClassHooks.checksThis != nullptr &&
        g_ScriptClassHooks.checksThis(target->m_nativeEntry)) {
        ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
        // The old value is put back after the call, so a nested call of this kind does not disturb
        // the outer one. An unset this is reported as undefined.
        const uint32_t saved = r.nullishThis;
        r.nullishThis = kind == VALUE_NULL ? VALUE_NULL : VALUE_UNDEFINED;
        JS_CallFunctionObject(nullptr, result, target, argc, args);
        r.nullishThis = saved;
        return;
    }
    RValue holder = RValue_Undefined();
    ZVObjectBase* thisObject = ThisFor(thisArg, &holder);
    JS_CallFunctionObject(thisObject, result, target, argc, args);
}

void Function_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = AsObject(self);
    // The class name is checked as well as the kind, so Function.prototype itself, whose class
    // name is "[[Function]]", is refused.
    if (object == nullptr || object->m_className == nullptr || std::strcmp(object->m_className, "Function") != 0 ||
        !IsFunctionObject(object)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    auto* function = static_cast<CScriptRef*>(object);
    // snprintf cuts the text at 1023 characters, so a very long script name is shortened instead
    // of overrunning the buffer.
    char text[1024];
    if (function->m_scriptCode != nullptr)
        std::snprintf(text, sizeof text, "function %s() {}", static_cast<CScript*>(function->m_scriptCode)->m_pName);
    else
        std::snprintf(text, sizeof text, "function %p() {}", function->m_nativeEntry);
    ZVCreateString(&result, text);
}

void Function_apply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* target = AsObject(self);
    if (!IsFunctionObject(target)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    // Missing arguments read as undefined, so apply() behaves like apply(undefined, undefined).
    RValue undefined = RValue_Undefined();
    const RValue* thisArg = argc > 0 ? &args[0] : &undefined;
    const RValue* list = argc > 1 ? &args[1] : &undefined;
    const uint32_t kind = RValue_Kind(list);
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) {
        CallWithThis(static_cast<CScriptRef*>(target), thisArg, &result, 0, nullptr);
        return;
    }
    if (kind != VALUE_OBJECT || list->pObj == nullptr) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    ZVObjectBase* arrayLike = list->pObj;
    RValue lengthValue = RValue_Unset();
    JS_Get(arrayLike, &lengthValue, "length");
    // The range test below is a negated comparison, so a NaN would be refused along with negative
    // lengths.
    const double length = F_JS_ToInteger(&lengthValue);
    RValue_Release(&lengthValue);
    // The argument array is sized by the array-like's own word: a negative
    // or huge length is refused instead of allocated.
    if (!(length >= 0.0) || length > static_cast<double>(kApplyMaxArguments)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    const auto n = static_cast<int32_t>(length);
    // One element is allocated even for length 0, so there is a real block to free at the end.
    auto* values = static_cast<RValue*>(
        MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(n > 0 ? n : 1), true));
    ContextStack_Push(arrayLike);
    for (int32_t i = 0; i < n; ++i) {
        // Elements are read by property name, so index 12 is looked up as "12". Sixteen bytes are
        // enough for the decimal text of a non-negative int32 and its terminator.
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        values[i] = RValue_Unset();
        JS_Get(arrayLike, &values[i], name);
        // A hole is passed as undefined: with length 2 and only element 0 set, the target still
        // receives two arguments.
        if (RValue_Kind(&values[i]) == VALUE_UNSET) values[i] = RValue_Undefined();
    }
    CallWithThis(static_cast<CScriptRef*>(target), thisArg, &result, n, values);
    ContextStack_Pop();
    // The array holds the argument values for the whole call, so they are released, and the block
    // freed, only after it returns.
    for (int32_t i = 0; i < n; ++i) RValue_Release(&values[i]);
    MemoryManager::Free(values);
}

void Function_call(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* target = AsObject(self);
    if (!IsFunctionObject(target)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    RValue undefined = RValue_Undefined();
    // The first argument is the this and the others move down by one: call(t, 1, 2) arrives with
    // argc 3 and passes two arguments. With nothing after the this, the count is 0 and the pointer
    // null.
    CallWithThis(static_cast<CScriptRef*>(target), argc > 0 ? &args[0] : &undefined, &result, argc > 1 ? argc - 1 : 0,
                 argc > 1 ? args + 1 : nullptr);
}

// A new Array of the values (the bound arguments of a bound function).
void NewArrayFrom(RValue* out, int32_t n, const RValue* values)
{
    if (!JS_NewArray(out, static_cast<uint32_t>(n))) return;
    ContextStack_Push(out->pObj);
    // The elements go into the array's store, not onto the array object itself; without a store
    // the loop does not run.
    ZVObjectBase* store = JS_Array_Store(out->pObj);
    for (int32_t i = 0; i < n && store != nullptr; ++i) JS_ArrayStore_SetElement(store, static_cast<uint64_t>(i), &values[i]);
    ContextStack_Pop();
}

// Serves as both getter and setter of caller and arguments on bound functions, so reading or
// writing either one throws a TypeError.
void ThrowNoMessage(RValue&, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("NoMessage"); }

// Makes a second function object that shares the target's code or native entry, instead of a
// wrapper that calls the target. The bound this goes into m_boundThis and the bound arguments into
// an array property.
void Function_bind(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* target = AsObject(self);
    if (!IsFunctionObject(target)) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    auto* source = static_cast<CScriptRef*>(target);
    auto* bound = new CScriptRef();
    ContextStack_Push(bound);
    // The target's variables are copied first, so that the caller, arguments and length set
    // further down are not overwritten by the copy.
    bound->CopyVars(source);
    bound->m_prototype = source->m_prototype;
    bound->m_className = source->m_className;
    // No call or property site remembers the new function yet.
    bound->m_flags = source->m_flags & ~OBJECT_FLAG_SITE_CACHED;
    bound->m_getOwnProperty = source->m_getOwnProperty;
    bound->m_deleteProperty = source->m_deleteProperty;
    bound->m_defineOwnProperty = source->m_defineOwnProperty;
    // A bound function runs its target: the target's code or native entry,
    // with the bound this and the bound arguments first.
    bound->m_scriptCode = source->m_scriptCode;
    bound->m_nativeEntry = source->m_nativeEntry;
    // Script code run through the bound function needs the same outer scope as the target, or its
    // outer variables would not be found.
    RValue_Copy(&bound->m_capturedScope, &source->m_capturedScope);
    bound->AddObject("caller", JS_NewBuiltinAccessor(ThrowNoMessage, ThrowNoMessage), 0);
    bound->AddObject("arguments", JS_NewBuiltinAccessor(ThrowNoMessage, ThrowNoMessage), 0);
    const RValue* length = source->FindVar("length");
    const int32_t targetLength = length != nullptr ? INT32_RValue(length) : 0;
    // argc counts the this argument, hence the + 1: length 3 bound with a this and one argument
    // gives 3 + 1 - 2 = 2. The 64-bit sum does not overflow at the largest int32 length, and a
    // negative result becomes 0 below.
    const int64_t remaining = static_cast<int64_t>(targetLength) + 1 - argc;
    bound->AddInt("length", remaining > 0 ? static_cast<int>(remaining) : 0, 0);
    RValue holder = RValue_Undefined();
    RValue undefined = RValue_Undefined();
    ZVObjectBase* thisObject = ThisFor(argc > 0 ? &args[0] : &undefined, &holder);
    // Binding a bound function again keeps what the first binding fixed:
    // its this, and its arguments ahead of the new ones (the new this is
    // never seen, as a call of the first bound function would ignore it).
    const ZVObjectBase* earlier = JS_BoundArguments(source);
    if (RValue_Kind(&source->m_boundThis) == VALUE_OBJECT && source->m_boundThis.pObj != nullptr)
        thisObject = source->m_boundThis.pObj;
    const int32_t earlierCount = earlier != nullptr ? earlier->m_slotCount : 0;
    const int32_t added = argc > 1 ? argc - 1 : 0;
    std::vector<RValue> values;
    values.reserve(static_cast<size_t>(earlierCount + added));
    // An unset slot is stored as undefined, so the arguments after it keep their positions.
    for (int32_t i = 0; i < earlierCount; ++i)
        values.push_back(RValue_Kind(&earlier->m_slots[i]) != VALUE_UNSET ? earlier->m_slots[i] : RValue_Undefined());
    // New arguments follow the earlier ones: f.bind(t, 1).bind(u, 2) runs f with this t and the
    // arguments 1, 2.
    for (int32_t i = 0; i < added; ++i) values.push_back(args[1 + i]);
    // The kind is set to object even when no this was given, because ThisFor then supplies the
    // global object. CallWithThis and a later bind both test for this kind to recognise a bound
    // function.
    bound->m_boundThis.pObj = thisObject;
    bound->m_boundThis.flags = 0;
    bound->m_boundThis.kind = VALUE_OBJECT;
    RValue list = RValue_Undefined();
    NewArrayFrom(&list, static_cast<int32_t>(values.size()), values.data());
    // The property keeps the array once the local list is released, and it is where a later bind
    // of this function finds the earlier arguments.
    bound->AddValue("[[BoundArgs]]", &list, 0);
    RValue_Release(&list);
    ContextStack_Pop();
    // result is replaced last, after the target and the arguments have been read.
    RValue_Release(&result);
    result.pObj = bound;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

// Calling Function.prototype itself runs no code and just clears the result.
void Function_Prototype_Call(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_Release(&result); }

// Function(...) and new Function(...): no code is made from a text, and the
// answer is undefined (not the number a call's result starts as).
void Function_Constructor(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(&result);
    result = RValue_Undefined();
}

} // namespace

// Function_call is local to this file, so code elsewhere can recognise it only by asking for this
// address comparison.
bool JS_IsFunctionCallEntry(const void* entry) { return entry == reinterpret_cast<const void*>(Function_call); }

// Publishes three file-local functions through the hook table, so it has to run before a call
// relies on those hooks.
void JS_InstallFunctionCallHooks()
{
    g_FunctionCallHooks.runScript = RunScript;
    g_FunctionCallHooks.callExtension = CallExtension;
    g_FunctionCallHooks.unwinding = Unwinding;
}

void JS_Function_Init()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    auto* prototype = new CScriptRef();
    // The function prototype the runtime held until now becomes the parent of the new one, so it
    // must be read before the assignment below replaces it.
    prototype->m_prototype = r.functionPrototype;
    JS_InstallDefaultHooks(prototype);
    // Replaced before the first builtin is made, so code that reads the runtime's function
    // prototype from here on gets the new object.
    r.functionPrototype = prototype;
    prototype->m_className = "[[Function]]";
    prototype->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    // Enumerable is left out, so for-in loops, which ask for enumerable names, skip these methods.
    constexpr uint32_t kMethod = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
    prototype->AddObject("toString", JS_NewBuiltinFunction(Function_toString, 0), kMethod);
    prototype->AddObject("apply", JS_NewBuiltinFunction(Function_apply, 1), kMethod);
    prototype->AddObject("call", JS_NewBuiltinFunction(Function_call, 1), kMethod);
    prototype->AddObject("bind", JS_NewBuiltinFunction(Function_bind, 1), kMethod);
    // The prototype is a function object too, so it gets an entry of its own and a length.
    prototype->m_nativeEntry = reinterpret_cast<void*>(Function_Prototype_Call);
    prototype->AddInt("length", 0, 0);
    CScriptRef* constructor = JS_NewBuiltinFunction(Function_Constructor, 0);
    constructor->m_constructHook = Function_Constructor;
    prototype->AddObject("constructor", constructor, 0);
    // Slot 0 is the prototype property. It is written in place, releasing the old value first, so
    // that value and attributes are set together.
    RValue* slot = constructor->GetVarSlot(0);
    RValue_Release(slot);
    slot->pObj = prototype;
    slot->flags = kMethod;
    slot->kind = VALUE_OBJECT;
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("Function", constructor, 0);
}

// self is the function being constructed, not the new object; F_JS_New passes the constructor
// there.
void JS_ScriptFunction_Construct(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue_Release(&result);
    JS_NewPlainObject(&result);
    ZVObjectBase* function = AsObject(self);
    if (!IsFunctionObject(function)) return;
    ZVObjectBase* object = result.pObj;
    // A prototype property that holds no object gives the new object the
    // standard Object.prototype (which the plain Object set-up gave it).
    const RValue* prototype = function->VarRef(0);
    if (prototype != nullptr && RValue_Kind(prototype) == VALUE_OBJECT && prototype->pObj != nullptr)
        object->m_prototype = prototype->pObj;
    auto* ref = static_cast<CScriptRef*>(function);
    // A function without script code has no body to run here, so the object is returned as set up
    // so far.
    if (ref->m_scriptCode == nullptr) return;
    // The body's return value goes to scratch and is dropped, so the new object is the result even
    // if the body returns another one.
    RValue scratch = RValue_Undefined();
    ContextStack_Push(object);
    JS_CallFunctionObject(object, &scratch, ref, argc, args);
    ContextStack_Pop();
    RValue_Release(&scratch);
}

// --- support builtins ------------------------------------------------------------------

void JS_TypeOfText(const RValue* value, RValue* out)
{
    // The order must match the kTypeof constants and the literals 3 to 6 below, since which
    // indexes both this table and the runtime's shared texts.
    static constexpr const char* kNames[ScriptObjectRuntimeState::kTypeofTexts] = {
        "undefined", "number", "string", "function", "object", "boolean", "[[unknown]]"};
    int32_t which = kTypeofUndefined;
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: which = kTypeofNumber; break;
    case VALUE_STRING: which = kTypeofString; break;
    case VALUE_UNDEFINED:
    case VALUE_UNSET: which = kTypeofUndefined; break;
    // An object value with a null pointer is no function and answers "object".
    case VALUE_OBJECT: which = IsFunctionObject(value->pObj) ? 3 : 4; break;
    // null answers "object", as JavaScript defines it.
    case VALUE_NULL: which = 4; break;
    case VALUE_BOOL: which = 5; break;
    default: which = 6; break;
    }
    // Without script objects the runtime's shared texts are left unused and a new string is made
    // for the call.
    if (!g_ScriptObjectsEnabled) {
        ZVCreateString(out, kNames[which]);
        return;
    }
    // typeof runs in loops (for-in bodies, argument checks): each answer is
    // one shared text, kept by the runtime until the game ends.
    RValue* text = &g_ScriptObjectRuntime.typeofTexts[which];
    // The text is made on first use, and made again if the slot no longer holds a string.
    if (RValue_Kind(text) != VALUE_STRING || text->pRefString == nullptr) ZVCreateString(text, kNames[which]);
    // value is not read after the switch, so out may be the same slot.
    RValue_Release(out);
    RValue_Copy(out, text);
}

void F_JS_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue undefined = RValue_Undefined();
    JS_TypeOfText(argc > 0 ? &args[0] : &undefined, &result);
}

void F_JS_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) {
        // A missing or unset constructor is a ReferenceError, as for an unknown name; a value of
        // the wrong kind is a TypeError.
        if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNSET)
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        else
            JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    ZVObjectBase* constructor = args[0].pObj;
    if (!IsFunctionObject(constructor)) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    ConstructHook hook = static_cast<CScriptRef*>(constructor)->m_constructHook;
    if (hook == nullptr) {
        JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        return;
    }
    ContextStack_Push(constructor);
    // The hook gets the constructor as its self and the arguments without args[0]: new F(1, 2)
    // arrives here with argc 3 and passes two.
    hook(result, reinterpret_cast<CInstance*>(constructor), other, argc - 1, args + 1);
    ContextStack_Pop();
}

// Releases the value in the argument slot itself and clears the result; no property is looked up
// here.
void F_JS_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) RValue_Release(&args[0]);
    RValue_Release(&result);
}

void F_JS_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue unset = RValue_Unset();
    // The constructor comes first and the value second, the reverse of how value instanceof
    // constructor is written.
    const RValue* constructor = argc > 0 ? &args[0] : &unset;
    const RValue* value = argc > 1 ? &args[1] : &unset;
    if (RValue_Kind(value) == VALUE_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (RValue_Kind(constructor) == VALUE_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    RValue_Release(&result);
    // false is stored before the remaining checks, so a later exit leaves false unless the hook
    // answers 1.
    result = RValue_Bool(false);
    if (RValue_Kind(constructor) != VALUE_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (constructor->pObj == nullptr) return;
    if (!IsFunctionObject(constructor->pObj)) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* function = static_cast<CScriptRef*>(constructor->pObj);
    if (function->m_hasInstanceHook == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers 1 for an instance and 2 for a left side that is not an object; other
    // answers keep the false stored above.
    switch (function->m_hasInstanceHook(function, value)) {
    case 1: result = RValue_Bool(true); break;
    case 2: JS_ThrowTypeError("Left-hand side of instanceof is not an object"); break;
    default: break;
    }
}

void F_JS_ScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Script references are numbered from kScriptFunctionBase, so base + 4 is script 4. A number
    // outside the table, or one without a script, leaves result untouched.
    const int32_t index = Arg_GetInt32(args, 0) - kScriptFunctionBase;
    if (index < 0 || index >= Script_Count() || Script_Data(index) == nullptr) return;
    RValue_Release(&result);
    JS_NewScriptFunction(&result, Script_Data(index), true);
}

void JS_NewScriptFunction(RValue* out, CScript* script, bool capture)
{
    JS_NewFunctionObject(out);
    auto* function = static_cast<CScriptRef*>(out->pObj);
    ContextStack_Push(function);
    function->m_hasInstanceHook = JS_DefaultHasInstance;
    // Capturing needs a running frame that has a locals object; otherwise no scope is recorded
    // here.
    if (VMExec* frame = VM_CurrentFrame; capture && frame != nullptr && frame->locals != nullptr) {
        function->m_capturedScope.pObj = frame->locals;
        function->m_capturedScope.flags = 0;
        function->m_capturedScope.kind = VALUE_OBJECT;
        // The running level keeps its locals object past its return: the
        // function object's captured scope holds it, and the collector frees
        // it when neither does.
        frame->localsSupplied = 1;
        // RunScript tests this flag after the run and then does not free the locals.
        frame->locals->m_flags |= OBJECT_FLAG_CAPTURED;
    }
    function->m_scriptCode = script;
    // length is the argument count recorded in the code, or 0 for a script without code.
    function->AddInt("length", script->m_pCode != nullptr ? script->m_pCode->i_args : 0, 0);
    function->m_constructHook = JS_ScriptFunction_Construct;
    RValue prototypeValue = RValue_Undefined();
    JS_NewPlainObject(&prototypeValue);
    ZVObjectBase* prototype = prototypeValue.pObj;
    prototype->m_getOwnProperty = nullptr;
    prototype->m_deleteProperty = nullptr;
    prototype->m_defineOwnProperty = nullptr;
    prototype->m_className = "FunctionPrototype";
    // Function and prototype refer to each other, so that f.prototype.constructor is f.
    prototype->AddObject("constructor", function, RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    // Slot 0 is the prototype property, which JS_ScriptFunction_Construct reads back by the same
    // index to set the parent of new objects.
    RValue* slot = function->GetVarSlot(0);
    RValue_Release(slot);
    slot->pObj = prototype;
    slot->flags = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
    slot->kind = VALUE_OBJECT;
    ContextStack_Pop();
}
