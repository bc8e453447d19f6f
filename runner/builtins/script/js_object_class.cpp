// The Object class: Object.prototype with its methods, and the Object
// constructor with its functions for prototypes, descriptors, property
// lists, sealing and freezing.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/ref_string.h"
#include "runner/builtins/script/js_classes.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_function.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_values.h"


namespace {

// These bits leave out the enumerable one, so a walk filtered on RVALUE_ATTR_ENUMERABLE, such as
// the one behind Object.keys, passes over the methods, while scripts may still replace or delete
// them.
constexpr uint32_t kMethodAttributes = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

// Sets the fields directly and calls nothing on the object. The flags matter only where the value
// is about to be stored as a property and has to carry its attribute bits.
RValue ObjectValue(ZVObjectBase* object, uint32_t flags = 0)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}

// A null this stays null through the cast, so the caller has to test the result before using it.
ZVObjectBase* This(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }

// An argument, or the undefined value for one not given.
constexpr RValue kUndefined = {{0.0}, 0, VALUE_UNDEFINED};
// The returned pointer is borrowed: it is either the caller's argument or the shared constant, so
// it must not be released or written through.
const RValue* Arg(int argc, RValue* args, int i)
{
    return i < argc ? &args[i] : &kUndefined;
}

// The object an argument holds, or null.
ZVObjectBase* ObjectArg(int argc, RValue* args, int i)
{
    // The kind is tested before pObj is read because the pointer shares its storage with the
    // number and string payloads. A VALUE_OBJECT whose pointer is null also comes out as null.
    const RValue* v = Arg(argc, args, i);
    return RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr;
}

// The old value is released before it is overwritten; a plain assignment would drop whatever it
// held without giving it back.
void SetObject(RValue& result, ZVObjectBase* object)
{
    RValue_Release(&result);
    result = ObjectValue(object);
}

// The text of a property-name argument, in holder (which the caller
// releases); the code of the conversion.
int NameArg(const RValue* value, RValue* holder, const char** name)
{
    *holder = RValue_Undefined();
    // The holder is made undefined first, so releasing it is valid whatever the conversion
    // returns. On success the name points into the holder's string and is good only until the
    // holder is released.
    const int code = F_JS_ToString(holder, value);
    *name = code == JS_RESULT_OK && holder->pRefString != nullptr ? holder->pRefString->Text() : "";
    return code;
}

void AddMethod(ZVObjectBase* on, const char* name, JS_BuiltinRoutine routine, int32_t length)
{
    // The same bits go into the function value's flags and into the AddValue call, so the two
    // never disagree.
    const RValue function = ObjectValue(JS_NewBuiltinFunction(routine, length), kMethodAttributes);
    on->AddValue(name, &function, kMethodAttributes);
}

// --- Object called and constructed --------------------------------------------------

void ObjectCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // argc is tested before args[0] is touched, so Object() is treated like Object(undefined):
    // both skip the conversion and end in a new plain object, as does Object(null).
    const uint32_t kind = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
    RValue_Release(&result);
    if (kind != VALUE_UNDEFINED && kind != VALUE_NULL) {
        if (F_JS_ToObject(&result, &args[0]) != JS_RESULT_OK) {
            // The result is made a valid undefined value before the error is raised, so nothing
            // left by a failed conversion reaches the caller.
            RValue_SetUndefined(&result);
            JS_ThrowTypeError("NoMessage");
        }
        return;
    }
    JS_NewPlainObject(&result);
}

// Runs for `new Object(v)`. Numbers, strings and bools are converted to objects, and an object
// argument is handed back without a wrapper around it.
void ObjectConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t kind = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
    RValue_Release(&result);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        if (F_JS_ToObject(&result, &args[0]) != JS_RESULT_OK) {
            RValue_SetUndefined(&result);
            JS_ThrowTypeError("Could not convert argument to new Object");
        }
        return;
    case VALUE_OBJECT:
        // An object value with a null pointer is not handed back; it leaves the switch and gets a
        // new plain object, as undefined does.
        if (args[0].pObj != nullptr) {
            RValue_Copy(&result, &args[0]);
            return;
        }
        break;
    // Kinds not listed above end in a plain object here, where ObjectCall sends everything except
    // undefined and null to the conversion.
    default: break;
    }
    JS_NewPlainObject(&result);
}

// --- Object.prototype ------------------------------------------------------------------

// The this object of a method; null after raising TypeError "NoMessage"
// when the method runs with none (an undefined or null this).
ZVObjectBase* RequireThis(CInstance* self)
{
    // Raising the error does not leave the C++ function: control comes back here, so each caller
    // must test for null and return by itself.
    if (self == nullptr) JS_ThrowTypeError("NoMessage");
    return This(self);
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = This(self);
    RValue function = RValue_Unset();
    // The method is looked up on each call, so a toString that a script has put on the object is
    // the one that runs. With no this object the function stays unset and falls into the same
    // TypeError as a value that cannot be called.
    if (object != nullptr) JS_GetProperty(object, &function, "toString");
    if (!JS_IsCallable(&function)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const RValue held = function;
    JS_Call(object, &result, &held, 0, nullptr);
}

// The default valueOf answers with the this object itself, not with a primitive.
void ValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (RequireThis(self) == nullptr) return;
    SetObject(result, This(self));
}

void HasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue holder;
    const char* name;
    // The name is converted before the this object is checked. When the conversion is already
    // unwinding, the second test is skipped, so no second error is raised on top of the first.
    if (NameArg(Arg(argc, args, 0), &holder, &name) == JS_RESULT_UNWINDING || RequireThis(self) == nullptr) {
        RValue_Release(&holder);
        return;
    }
    // The value starts as unset and is still unset after the lookup when the property does not
    // exist. Testing for unset rather than undefined lets a property that holds undefined count as
    // present.
    RValue own = RValue_Unset();
    if (This(self) != nullptr) JS_CallGetOwnProperty(This(self), &own, name);
    RValue_Release(&result);
    result = RValue_Bool(RValue_Kind(&own) != VALUE_UNSET);
    RValue_Release(&holder);
}

void IsPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    bool found = false;
    // An argument that is not an object answers false before the this object is looked at, so that
    // case raises no error even with an undefined this.
    if (ZVObjectBase* v = ObjectArg(argc, args, 0)) {
        if (RequireThis(self) == nullptr) return;
        // The walk starts at the argument's prototype, so an object is not its own prototype. With
        // c inheriting from b and b from a, a.isPrototypeOf(c) compares b, then a, and stops there
        // with true.
        for (ZVObjectBase* p = v->m_prototype; p != nullptr && !found; p = p->m_prototype) found = p == This(self);
    }
    RValue_Release(&result);
    result = RValue_Bool(found);
}

void PropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue holder;
    const char* name;
    if (NameArg(Arg(argc, args, 0), &holder, &name) == JS_RESULT_UNWINDING || RequireThis(self) == nullptr) {
        RValue_Release(&holder);
        return;
    }
    RValue own = RValue_Unset();
    if (This(self) != nullptr) JS_CallGetOwnProperty(This(self), &own, name);
    const uint32_t kind = RValue_Kind(&own);
    // The attribute bits come back in the flags of the value that the lookup filled in, so no
    // separate descriptor is needed to read them.
    const bool enumerable =
        kind != VALUE_UNSET && kind != VALUE_UNDEFINED && (own.flags & RVALUE_ATTR_ENUMERABLE) != 0;
    RValue_Release(&result);
    result = RValue_Real(enumerable ? 1.0 : 0.0);
    RValue_Release(&holder);
}

// --- Object's functions ------------------------------------------------------------------

// The object of argument 0; null after raising TypeError "NoMessage".
ZVObjectBase* RequireObject(int argc, RValue* args)
{
    // A primitive is refused rather than wrapped: Object.keys(5) ends in the TypeError. As with
    // RequireThis, the caller must return when it gets null.
    ZVObjectBase* object = ObjectArg(argc, args, 0);
    if (object == nullptr) JS_ThrowTypeError("NoMessage");
    return object;
}

void GetPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    RValue_Release(&result);
    // The end of a chain reads as null in the script. Object.prototype itself is such a case,
    // since JS_Object_Init gives it no prototype.
    if (object->m_prototype != nullptr) result = ObjectValue(object->m_prototype);
    else result.kind = VALUE_NULL;
}

void GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    RValue holder;
    const char* name;
    const int code = NameArg(Arg(argc, args, 1), &holder, &name);
    // Unwinding means an error is already on its way, so raising another would replace it. The
    // other failures have raised nothing yet and get their TypeError below.
    if (code == JS_RESULT_UNWINDING) return;
    if (code != JS_RESULT_OK) {
        JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    // A missing property leaves this value unset, and it is passed on in that state for the
    // descriptor conversion to tell it from a property holding undefined.
    RValue own = RValue_Unset();
    JS_CallGetOwnProperty(object, &own, name);
    RValue_Release(&result);
    JS_FromPropertyDescriptor(&result, &own);
    RValue_Release(&holder);
}

// Object.keys (filter 1) and Object.getOwnPropertyNames (filter 0).
void PropertyNames(RValue& result, int argc, RValue* args, uint32_t filter)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    // Names are gathered in two walks with the same filter: the first only counts, so that the
    // array can be made with its full number of slots, and the second stores.
    uint32_t count = 0;
    RValue name = RValue_Undefined();
    {
        // The braces end the first iterator before the array is made and the second walk begins.
        CPropertyIterator it(object, filter, false);
        while (it.Next(&name)) ++count;
    }
    RValue array = RValue_Undefined();
    if (!JS_NewArray(&array, count)) {
        RValue_Release(&name);
        return;
    }
    // The new array is not yet in the result, so it sits on the context stack while the second
    // walk runs. An exit added between here and the pop would have to pop it too.
    ContextStack_Push(array.pObj);
    ZVObjectBase* store = JS_Array_Store(array.pObj);
    uint32_t n = 0;
    CPropertyIterator it(object, filter, false);
    // The count is tested before a name is fetched, so the store is never written past the slots
    // it was made with. With 3 names counted, a second walk that now finds 5 stops after 3, and
    // one that finds 2 leaves a length of 2.
    while (n < count && it.Next(&name)) {
        RValue_Assign(&store->m_slots[n], &name);
        // The flags are written after the assignment, so the element ends up with these bits
        // whatever flags came with the name.
        store->m_slots[n++].flags = JS_ATTRIBUTES;
    }
    // The walk gave as many names as it counted, unless a getter changed
    // the object in between: the length is what was stored.
    JS_ArrayStore_SetLength(store, n);
    RValue_Release(&name);
    ContextStack_Pop();
    // The old result is released only now that the array is complete, and the array's value then
    // moves into the result without being released here.
    RValue_Release(&result);
    result = array;
}

void GetOwnPropertyNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PropertyNames(result, argc, args, 0);
}

void Keys(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PropertyNames(result, argc, args, RVALUE_ATTR_ENUMERABLE);
}

// Object.defineProperties on an object; false after raising TypeError.
bool DefineProperties(ZVObjectBase* object, const RValue* properties)
{
    // Works in two phases: it first reads and converts all the descriptors, then defines the
    // properties. If the second of three descriptors does not convert, the object has not been
    // changed at all.
    if (RValue_Kind(properties) != VALUE_OBJECT || properties->pObj == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    struct Pair {
        RValue name;
        RValue value;  // owned: the descriptor borrows from it
        RValue descriptor;
    };
    std::vector<Pair> pairs;
    // Releases the name and the value but not the descriptor, which only borrows from the value.
    // For the same reason this must run after the last definition.
    const auto release = [&pairs] {
        for (Pair& p : pairs) {
            RValue_Release(&p.name);
            RValue_Release(&p.value);
        }
    };
    ZVObjectBase* from = properties->pObj;
    // Property reads and definitions can run script code, so both objects are on the context stack
    // throughout. The loops leave by break instead of return so that the two pops are reached.
    ContextStack_Push(from);
    ContextStack_Push(object);
    bool ok = true;
    {
        CPropertyIterator it(from, RVALUE_ATTR_ENUMERABLE, false);
        RValue name = RValue_Undefined();
        while (it.Next(&name)) {
            Pair p{name, RValue_Unset(), RValue_Undefined()};
            // The pair has taken over the text, so the iterator's variable is reset; otherwise the
            // next step or the final release would act on a string that the pair owns.
            name = RValue_Undefined();
            JS_Get(from, &p.value, p.name.pRefString->Text());
            // This name never enters the list, so its text has to be released here; the shared
            // release covers only pairs that were added.
            if (RValue_Kind(&p.value) == VALUE_UNSET) {
                RValue_Release(&p.name);
                continue;
            }
            // The pair is added before its descriptor is converted, so that a failed conversion
            // still leaves its name and value where the release finds them.
            pairs.push_back(p);
            if (JS_ToPropertyDescriptor(&pairs.back().descriptor, &pairs.back().value) != JS_RESULT_OK) {
                ok = false;
                break;
            }
        }
        RValue_Release(&name);
    }
    if (ok) {
        // Definitions made before a rejected one stay in place: this phase stops at the first
        // rejection and undoes nothing.
        for (Pair& p : pairs) {
            if (JS_CallDefineOwnProperty(object, p.name.pRefString->Text(), &p.descriptor, true) ==
                JS_DEFINE_REJECTED_THROW) {
                ok = false;
                break;
            }
        }
    }
    release();
    ContextStack_Pop();
    ContextStack_Pop();
    // The error is raised once everything is released and the context stack is back to its former
    // depth.
    if (!ok) JS_ThrowTypeError("NoMessage");
    return ok;
}

void Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue* proto = Arg(argc, args, 0);
    const uint32_t kind = RValue_Kind(proto);
    // Null is a valid prototype and gives an object that inherits nothing. Undefined, primitives
    // and an object value with a null pointer are refused.
    if (!(kind == VALUE_NULL || (kind == VALUE_OBJECT && proto->pObj != nullptr))) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue object = RValue_Undefined();
    JS_NewPlainObject(&object);
    // The plain object arrives with its default prototype, which is replaced before properties are
    // defined, so the definitions already see the final chain.
    object.pObj->m_prototype = kind == VALUE_NULL ? nullptr : proto->pObj;
    ContextStack_Push(object.pObj);
    if (argc >= 2) DefineProperties(object.pObj, &args[1]);
    ContextStack_Pop();
    RValue_Release(&result);
    result = object;
}

void DefineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    RValue holder;
    const char* name;
    const int code = NameArg(Arg(argc, args, 1), &holder, &name);
    if (code == JS_RESULT_UNWINDING) return;
    RValue descriptor = RValue_Undefined();
    // The descriptor is converted only when the name was, so a bad name does not run the getters
    // of the descriptor object.
    bool ok = code == JS_RESULT_OK && JS_ToPropertyDescriptor(&descriptor, Arg(argc, args, 2)) == JS_RESULT_OK;
    if (ok) {
        ContextStack_Push(object);
        ok = JS_CallDefineOwnProperty(object, name, &descriptor, true) != JS_DEFINE_REJECTED_THROW;
        ContextStack_Pop();
    }
    // The name points into the holder, so the holder is released only after the definition has
    // used it.
    RValue_Release(&holder);
    if (!ok) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The answer is the same object that was passed in, not a copy, so a script can go on using it
    // in the same expression.
    SetObject(result, object);
}

void DefinePropertiesFunction(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    if (DefineProperties(object, Arg(argc, args, 1))) SetObject(result, object);
}

// Clears attribute bits of every own property (seal: configurable; freeze:
// configurable and writable), then the extensible bit.
void SealOrFreeze(RValue& result, int argc, RValue* args, uint32_t clear)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    ContextStack_Push(object);
    // The names are copied out before a property is touched, because the loop below redefines
    // properties and must not do so under a running iterator. Filter 0 brings in the properties
    // that are not enumerable as well.
    std::vector<std::string> names;
    {
        CPropertyIterator it(object, 0, false);
        RValue name = RValue_Undefined();
        while (it.Next(&name)) names.emplace_back(name.pRefString->Text());
        RValue_Release(&name);
    }
    // Null for an object that is not an Array, so that a property named "0" on a plain object
    // takes the ordinary path below instead of the element path.
    ZVObjectBase* store = JS_IsArrayObject(object) ? JS_Array_Store(object) : nullptr;
    for (const std::string& name : names) {
        const int64_t index = JS_IndexName(name.c_str());
        if (store != nullptr && index >= 0) {
            // An element keeps its bits in the store; defining it again
            // would write an element, not change its bits.
            if (index < store->m_slotCount) store->m_slots[index].flags &= ~clear;
            continue;
        }
        // An Array's "length" is its count behind an accessor inside (read
        // as a data property): sealing and freezing leave their bits on that
        // cell, which the setter and the methods that resize the Array obey.
        if (store != nullptr && name == "length") {
            if (RValue* cell = object->FindVar(name.c_str())) cell->flags &= ~clear;
            continue;
        }
        RValue own = RValue_Unset();
        JS_CallGetOwnProperty(object, &own, name.c_str());
        // A listed name that no longer has a property is passed over; defining it from an unset
        // value would make a new one.
        if (RValue_Kind(&own) == VALUE_UNSET) continue;
        if (JS_IsAccessorValue(&own)) {
            // An accessor keeps its pair: only its bits change (an accessor
            // has no writable bit to clear).
            if (RValue* cell = object->FindVar(name.c_str())) cell->flags &= ~(clear & RVALUE_ATTR_CONFIGURABLE);
            continue;
        }
        // The copy keeps the value and the remaining bits. Freezing a property that is
        // configurable, writable and enumerable leaves it enumerable only; sealing it leaves it
        // writable and enumerable.
        RValue descriptor = own;
        descriptor.flags &= ~clear;
        if (JS_DefineOwnProperty(object, name.c_str(), &descriptor, true) == JS_DEFINE_REJECTED_THROW) {
            ContextStack_Pop();
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    // Reached only when no property was rejected, so after a rejection the object stays
    // extensible, though the properties handled before it keep their cleared bits.
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    ContextStack_Pop();
    SetObject(result, object);
}

void Seal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SealOrFreeze(result, argc, args, RVALUE_ATTR_CONFIGURABLE);
}

void Freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SealOrFreeze(result, argc, args, RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
}

// Clears only the extensible bit. The existing properties keep their attribute bits, so they can
// still be changed or deleted, unlike after Seal or Freeze.
void PreventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    SetObject(result, object);
}

// isSealed and isFrozen: the enumerable own properties only.
void SealedOrFrozen(RValue& result, int argc, RValue* args, bool frozen)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    // An extensible object is neither sealed nor frozen, so the answer is settled here and the
    // loop below does not run. A non-extensible object with nothing to walk answers true to both
    // questions.
    bool answer = (object->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0;
    CPropertyIterator it(object, RVALUE_ATTR_ENUMERABLE, false);
    RValue name = RValue_Undefined();
    while (answer && it.Next(&name)) {
        RValue own = RValue_Unset();
        JS_CallGetOwnProperty(object, &own, name.pRefString->Text());
        if ((own.flags & RVALUE_ATTR_CONFIGURABLE) != 0) answer = false;
        // Accessors are left out of this test because they have no writable bit; for them the
        // configurable bit alone decides.
        if (frozen && !JS_IsAccessorValue(&own) && (own.flags & RVALUE_ATTR_WRITABLE) != 0) answer = false;
    }
    RValue_Release(&name);
    RValue_Release(&result);
    result = RValue_Bool(answer);
}

void IsSealed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SealedOrFrozen(result, argc, args, false);
}

void IsFrozen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SealedOrFrozen(result, argc, args, true);
}

void IsExtensible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireObject(argc, args);
    if (object == nullptr) return;
    RValue_Release(&result);
    result = RValue_Bool((object->m_flags & OBJECT_FLAG_EXTENSIBLE) != 0);
}

} // namespace

// Builds "[object X]" from the class name, so a RegExp object reads "[object RegExp]". With no
// this object, the runtime's nullishThis tells whether the call was made on null or on undefined.
void JS_Object_prototype_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const ZVObjectBase* object = This(self);
    const char* className = object != nullptr && object->m_className != nullptr ? object->m_className : "Object";
    if (object == nullptr) className = g_ScriptObjectRuntime.nullishThis == VALUE_NULL ? "Null" : "Undefined";
    // snprintf keeps the text within the buffer: 8 characters before the name, 1 after it and the
    // final NUL leave room for a class name of 246 characters.
    char text[256];
    snprintf(text, sizeof text, "%s%s%s", "[object ", className, "]");
    RValue_Release(&result);
    ZVCreateString(&result, text);
}

// Answers by comparing addresses with the methods that JS_Object_Init puts on Object.prototype. A
// method added there has to be added to this list as well. Most of them have internal linkage, so
// other source files cannot name them to make the comparison.
bool JS_Object_IsPrototypeMethod(const void* routine)
{
    const void* const methods[] = {
        reinterpret_cast<const void*>(&JS_Object_prototype_toString), reinterpret_cast<const void*>(&ToLocaleString),
        reinterpret_cast<const void*>(&ValueOf), reinterpret_cast<const void*>(&HasOwnProperty),
        reinterpret_cast<const void*>(&IsPrototypeOf), reinterpret_cast<const void*>(&PropertyIsEnumerable)};
    for (const void* method : methods)
        if (method == routine) return true;
    return false;
}

void JS_Object_Init()
{
    ScriptObjectRuntimeState& rt = g_ScriptObjectRuntime;
    RValue value = RValue_Undefined();
    // The prototype is built by hand because it is the root that plain objects inherit from: its
    // own prototype is null, and its hooks and extensible bit are set here.
    ZVSetInstance(&value);
    ZVObjectBase* proto = value.pObj;
    proto->m_prototype = nullptr;
    proto->m_className = "[[Object]]";
    proto->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    JS_InstallDefaultHooks(proto);
    rt.objectPrototype = proto;
    // Function.prototype may exist before this runs; if so it is linked now, so that functions
    // also inherit the methods of Object.prototype.
    if (rt.functionPrototype != nullptr) rt.functionPrototype->m_prototype = proto;

    CScriptRef* constructor = JS_NewBuiltinFunction(ObjectCall, 1);
    // One function object serves both uses: the routine it was made with runs for Object(v), and
    // this hook runs for new Object(v).
    constructor->m_constructHook = ObjectConstruct;
    *constructor->GetVarSlot(0) = ObjectValue(proto, kMethodAttributes);
    rt.objectConstructor = constructor;

    // One value serves both the prototype's constructor property and the global name, so
    // Object.prototype.constructor and Object are the same function.
    const RValue constructorValue = ObjectValue(constructor);
    proto->AddValue("constructor", &constructorValue, kMethodAttributes);
    AddMethod(proto, "toString", JS_Object_prototype_toString, 0);
    AddMethod(proto, "toLocaleString", ToLocaleString, 0);
    AddMethod(proto, "valueOf", ValueOf, 0);
    AddMethod(proto, "hasOwnProperty", HasOwnProperty, 0);
    AddMethod(proto, "isPrototypeOf", IsPrototypeOf, 0);
    AddMethod(proto, "propertyIsEnumerable", PropertyIsEnumerable, 0);

    AddMethod(constructor, "getPrototypeOf", GetPrototypeOf, 1);
    AddMethod(constructor, "getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2);
    AddMethod(constructor, "getOwnPropertyNames", GetOwnPropertyNames, 1);
    AddMethod(constructor, "create", Create, 2);
    AddMethod(constructor, "defineProperty", DefineProperty, 3);
    AddMethod(constructor, "defineProperties", DefinePropertiesFunction, 2);
    AddMethod(constructor, "seal", Seal, 1);
    AddMethod(constructor, "freeze", Freeze, 1);
    AddMethod(constructor, "preventExtensions", PreventExtensions, 1);
    AddMethod(constructor, "isSealed", IsSealed, 1);
    AddMethod(constructor, "isFrozen", IsFrozen, 1);
    AddMethod(constructor, "isExtensible", IsExtensible, 1);
    AddMethod(constructor, "keys", Keys, 1);

    // The global name is added last, when the constructor already has its functions. It gets no
    // attribute bits, unlike the methods.
    if (g_pGlobal != nullptr) g_pGlobal->AddValue("Object", &constructorValue, 0);
}
