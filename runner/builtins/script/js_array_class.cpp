// The Array constructor with Array.isArray, Array.prototype, and the support
// builtins that build array literals (script Arrays and runner arrays).
#include <cmath>

#include "runner/foundation/rvalue_array.h"
#include "runner/builtins/script/js_classes.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_function.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_values.h"

namespace {

constexpr uint32_t kMethodAttributes = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

RValue ObjectValue(ZVObjectBase* object, uint32_t flags = 0)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}

// A new Array in result holding copies of the values with the given
// attribute bits; its store keeps at least `capacity` slots.
void ArrayOf(RValue& result, const RValue* values, int n, uint32_t capacity, uint32_t attributes)
{
    // The array is built in a local and result is replaced only at the end, so a failed allocation
    // leaves result untouched.
    RValue array = RValue_Undefined();
    if (!JS_NewArray(&array, capacity > static_cast<uint32_t>(n) ? capacity : static_cast<uint32_t>(n))) return;
    ZVObjectBase* store = JS_Array_Store(array.pObj);
    // JS_NewArray made the array as long as the capacity asked for, so the count is cut back: 3
    // values with capacity 8 give length 3 and five spare slots.
    store->m_slotCount = n;
    for (int i = 0; i < n; ++i) {
        RValue_Copy(&store->m_slots[i], &values[i]);
        // The copy brings the argument's own bits along; without this overwrite, bits of 0 would
        // leave the element read-only to generic writes.
        store->m_slots[i].flags = attributes;
    }
    RValue_Release(&result);
    result = array;
}

void IsArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool answer = argc >= 1 && JS_IsArrayValue(&args[0]);
    RValue_Release(&result);
    result = RValue_Bool(answer);
}

} // namespace

void JS_Array_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    constexpr uint32_t kConstructed = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
    if (argc == 1) {
        const RValue* a = &args[0];
        switch (RValue_Kind(a)) {
        case VALUE_REAL: {
            const double d = a->val;
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. 2.5 fails the trunc test; 4294967295 is the largest length accepted.
            if (!(d >= 0.0 && d <= 4294967295.0) || std::trunc(d) != d) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            RValue array = RValue_Undefined();
            // A lone number is a length, not an element: Array(3) gives three holes.
            if (!JS_NewArray(&array, static_cast<uint32_t>(d))) return;
            RValue_Release(&result);
            result = array;
            return;
        }
        case VALUE_INT32:
        case VALUE_INT64: {
            // Sign extension turns -1 into 0xFFFFFFFFFFFFFFFF, so the single upper-bound check
            // below also refuses negative lengths.
            const uint64_t n = RValue_Kind(a) == VALUE_INT32 ? static_cast<uint64_t>(static_cast<int64_t>(a->v32))
                                                             : static_cast<uint64_t>(a->v64);
            if (n > 0xFFFFFFFFull) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            RValue array = RValue_Undefined();
            if (!JS_NewArray(&array, static_cast<uint32_t>(n))) return;
            RValue_Release(&result);
            result = array;
            return;
        }
        // A single argument of another kind, such as a text, becomes the only element.
        default: break;
        }
    }
    ArrayOf(result, args, argc, 0, kConstructed);
}

void F_JS_NewArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Room for 8 elements is reserved even for an empty literal, and elements get JS_ATTRIBUTES
    // instead of the constructor's two bits.
    ArrayOf(result, args, argc, 8, JS_ATTRIBUTES);
}

void F_JS_NewTESLArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(&result);
    Array_Create(&result);
    // Arguments land at indices 0 to argc - 1 of a runner array, not a script Array.
    for (int i = 0; i < argc; ++i) Array_SetElement(&result, &args[i], i);
}

void JS_Array_Init()
{
    ScriptObjectRuntimeState& rt = g_ScriptObjectRuntime;
    RValue value = RValue_Undefined();
    JS_NewPlainObject(&value);
    ZVObjectBase* proto = value.pObj;
    proto->m_className = "[[Array]]";
    rt.arrayPrototype = proto;
    rt.arrayLength = JS_NewBuiltinAccessor(JS_Array_GetLength, JS_Array_SetLength);

    // The rows come from the table in js_array_methods.cpp, so a method added there is published
    // here without further change.
    for (const JSMethodRow& row : kArrayPrototypeMethods) {
        const RValue function = ObjectValue(JS_NewBuiltinFunction(row.routine, row.length), kMethodAttributes);
        proto->AddValue(row.name, &function, kMethodAttributes);
    }

    CScriptRef* constructor = JS_NewBuiltinFunction(JS_Array_Construct, 0);
    // The same routine serves plain calls and construction, so both read their arguments alike.
    constructor->m_constructHook = JS_Array_Construct;
    rt.arrayConstructor = constructor;
    const RValue isArray = ObjectValue(JS_NewBuiltinFunction(IsArray, 0));
    constructor->AddValue("isArray", &isArray, 0);
    const RValue constructorValue = ObjectValue(constructor);
    // The link runs both ways: slot 0 of the constructor receives the prototype next.
    proto->AddValue("constructor", &constructorValue, 0);
    *constructor->GetVarSlot(0) = ObjectValue(proto, 0);
    // Without a global object the name is not published, but the constructor stays reachable
    // through rt.arrayConstructor.
    if (g_pGlobal != nullptr) g_pGlobal->AddValue("Array", &constructorValue, 0);
}
