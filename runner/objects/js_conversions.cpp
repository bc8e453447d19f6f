/*
 * Converts script values between kinds (to primitive, object, string and runner text) and builds
 * the language's comparisons on those conversions. An object becomes a primitive through its own
 * valueOf and toString methods, so converting or loosely comparing one may run script code.
 * Results go to an out parameter, and most routines return a code: success, a type error that
 * these conversions only report, or unwinding after a method call failed. The two comparisons that
 * convert their operands raise the type error themselves through a hook, and pass unwinding on
 * without raising anything.
 */
#include "runner/objects/js_conversions.h"

#include <cmath>
#include <cstring>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/js_number_text.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/unicode_table.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_hooks.h"
#include "runner/objects/script_class_hooks.h"

namespace {

bool IsNumeric(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64;
}

// The number of a value of kind number, int32, int64 or bool.
double NumericValue(const RValue* value)
{
    // Real and bool both keep their number in val, so they share the default. Any other kind would
    // read meaningless bits there, so callers check the kind first. An int64 past 2^53 is rounded
    // to the nearest double.
    switch (RValue_Kind(value)) {
    case VALUE_INT32: return value->v32;
    case VALUE_INT64: return static_cast<double>(value->v64);
    default: return value->val;
    }
}

// Kinds that are primitives of the language.
bool IsPrimitiveKind(uint32_t kind)
{
    switch (kind) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL: return true;
    default: return false;
    }
}

const char* TextOf(const RValue* value)
{
    // Neither a missing string reference nor a missing text yields null, so the result can go
    // straight to strcmp or strlen. The pointer is borrowed from the value and must not be used
    // after the value is released.
    const char* text = value->pRefString != nullptr ? value->pRefString->Text() : nullptr;
    return text != nullptr ? text : "";
}

bool HasClass(const ZVObjectBase* object, const char* name)
{
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, name) == 0;
}

} // namespace

bool JS_IsCallable(const RValue* value)
{
    // An unset value is quietly not callable, while kinds outside this list are reported through
    // ZVError before the answer false.
    switch (RValue_Kind(value)) {
    case VALUE_OBJECT: return value->pObj != nullptr && value->pObj->m_kind == OBJECT_KIND_SCRIPTREF;
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET: return false;
    default: ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(value))); return false;
    }
}

// A primitive is copied whatever the hint; the hint matters only for an object, where it picks the
// method tried first. A type error is only returned, leaving it to the caller to raise one with a
// message that fits.
int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t hint)
{
    const uint32_t kind = RValue_Kind(value);
    if (IsPrimitiveKind(kind)) {
        RValue_Copy(out, value);
        return JS_RESULT_OK;
    }
    if (kind == VALUE_OBJECT) {
        if (value->pObj == nullptr) return JS_RESULT_TYPE_ERROR;
        return JS_Object_DefaultValue(value->pObj, out, hint);
    }
    ZVError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
    return JS_RESULT_TYPE_ERROR;
}

int32_t JS_Object_DefaultValue(ZVObjectBase* object, RValue* out, int32_t hint)
{
    // Hint 0 and the integer hints try valueOf first, hint 1 tries toString first. Only other
    // hints reach the class test, where a Date prefers toString and everything else valueOf.
    bool stringFirst;
    if (hint == 0 || hint == VALUE_INT32 || hint == VALUE_INT64) stringFirst = false;
    else if (hint == 1) stringFirst = true;
    else stringFirst = HasClass(object, "Date");
    const char* const names[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : names) {
        RValue method = RValue_Unset();
        // The method is looked up afresh on each pass, so a valueOf that has just run can still
        // change which toString is found.
        JS_Get(object, &method, name);
        const uint32_t kind = RValue_Kind(&method);
        if (kind == VALUE_ARRAY || kind == VALUE_PTR || kind == VALUE_VEC3 || kind == VALUE_VEC4 ||
            kind == VALUE_VEC44 || kind == VALUE_ACCESSOR || kind == VALUE_ITERATOR)
            ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
        if (kind == VALUE_OBJECT && method.pObj != nullptr && method.pObj->m_kind == OBJECT_KIND_SCRIPTREF) {
            RValue result = RValue_Undefined();
            // The object stays on the context stack while script code runs, since that code may
            // allocate. The pop comes before the answer is looked at, so push and pop stay
            // balanced when the call fails too.
            ContextStack_Push(object);
            const int32_t answer = JS_Call(object, &result, &method, 0, nullptr);
            ContextStack_Pop();
            RValue_Release(&method);
            // A non-zero answer means the method did not finish normally. The other method is not
            // tried, and out is left untouched.
            if (answer != 0) {
                RValue_Release(&result);
                return JS_RESULT_UNWINDING;
            }
            // A primitive result is moved into out with its reference, so it must not be released
            // here. An object result is dropped and the next name tried: a valueOf that returns
            // its own object leads on to toString.
            if (IsPrimitiveKind(RValue_Kind(&result))) {
                *out = result;
                return JS_RESULT_OK;
            }
            RValue_Release(&result);
            continue;
        }
        RValue_Release(&method);
    }
    // Neither method gave a primitive; out has not been written.
    return JS_RESULT_TYPE_ERROR;
}

namespace {

// A wrapper made by its class's constructor (the classes lie above the
// object model: ScriptClassHooks); 1 when the classes' answers are not in
// force.
int32_t WrapperFrom(JS_BuiltinRoutine construct, RValue* out, CInstance* self, CInstance* other, int32_t argc,
                    RValue* value)
{
    *out = RValue_Undefined();
    // Without a registered constructor the caller gets a type error and an undefined out, not a
    // half-made wrapper.
    if (construct == nullptr) return JS_RESULT_TYPE_ERROR;
    construct(*out, self, other, argc, value);
    return JS_RESULT_OK;
}

int32_t StringObjectFrom(RValue* out, const RValue* text)
{
    // The constructor takes its arguments as mutable values, hence the cast. It gets exactly one
    // argument and no self or other, even when the request came through JS_ToObjectForCall.
    return WrapperFrom(g_ScriptClassHooks.stringConstruct, out, nullptr, nullptr, 1, const_cast<RValue*>(text));
}

void ThrowTypeError(const char* message)
{
    // With no hook set nothing is raised, so callers still have to return their error code.
    if (g_ObjectHooks.throwTypeError != nullptr) g_ObjectHooks.throwTypeError(message);
}

} // namespace

void JS_Boolean_NewObject(RValue* out, bool b)
{
    JS_NewPlainObject(out);
    ZVObjectBase* object = out->pObj;
    // The class name is stored as a bare pointer, so it has to be text that outlives the object,
    // as a literal does.
    object->m_className = "Boolean";
    object->m_prototype = g_ScriptObjectRuntime.booleanPrototype;
    object->AddBool("[[PrimitiveValue]]", b);
}

// An object passes through without a new wrapper. Undefined and null have no object form: they
// give a type error and leave out unwritten.
int32_t F_JS_ToObject(RValue* out, const RValue* value)
{
    const uint32_t kind = RValue_Kind(value);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        return WrapperFrom(g_ScriptClassHooks.numberConstruct, out, nullptr, nullptr, 1, const_cast<RValue*>(value));
    case VALUE_STRING: return StringObjectFrom(out, value);
    case VALUE_BOOL: JS_Boolean_NewObject(out, value->val != 0.0); return JS_RESULT_OK;
    case VALUE_OBJECT: RValue_Copy(out, value); return JS_RESULT_OK;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return JS_RESULT_TYPE_ERROR;
    default: ZVError("unhandled type (%d) for F_JS_ToObject", static_cast<int>(kind)); return JS_RESULT_TYPE_ERROR;
    }
}

// Unlike F_JS_ToObject, this hands self, other and the whole argument list to the number
// constructor. The first argument alone decides the conversion.
int32_t JS_ToObjectForCall(RValue* out, CInstance* self, CInstance* other, int32_t argc, RValue* value)
{
    switch (value->kind) {
    case VALUE_REAL:
    case VALUE_INT32:
        return WrapperFrom(g_ScriptClassHooks.numberConstruct, out, self, other, argc, value);
    case VALUE_STRING: return StringObjectFrom(out, value);
    case VALUE_BOOL: JS_Boolean_NewObject(out, value->val != 0.0); return JS_RESULT_OK;
    case VALUE_OBJECT: RValue_Copy(out, value); return JS_RESULT_OK;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return JS_RESULT_TYPE_ERROR;
    default: ZVError("Calling ToObject on an unhandled type %d", static_cast<int>(value->kind)); return JS_RESULT_OK;
    }
}

// Only an object succeeds. Numbers and strings are refused with a console line, undefined and null
// silently, and remaining kinds, bool among them, through ZVError.
int32_t JS_ToObjectNoWrap(RValue* out, const RValue* value)
{
    switch (RValue_Kind(value)) {
    case VALUE_OBJECT: RValue_Copy(out, value); return JS_RESULT_OK;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet\n");
        return JS_RESULT_TYPE_ERROR;
    case VALUE_STRING:
        DebugConsole->Output("should be converting this to a String but they don't exist yet\n");
        return JS_RESULT_TYPE_ERROR;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return JS_RESULT_TYPE_ERROR;
    default: ZVError("unhandled type for F_JS_ToObject"); return JS_RESULT_TYPE_ERROR;
    }
}

// Out is overwritten before value is read and without a release, so it must own nothing and must
// not be the same RValue as value. If an object cannot be converted, out stays unset.
int32_t F_JS_ToString(RValue* out, const RValue* value)
{
    *out = RValue_Unset();
    const uint32_t kind = RValue_Kind(value);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        // NaN, the infinities and zero are settled before the general formatter is called.
        // Negative zero compares equal to 0.0 and so also reads "0".
        const double x = NumericValue(value);
        if (std::isnan(x)) ZVCreateString(out, "NaN");
        else if (std::isinf(x)) ZVCreateString(out, x > 0 ? "Infinity" : "-Infinity");
        else if (x == 0.0) ZVCreateString(out, "0");
        else {
            char buffer[kNumberTextCapacity];
            JS_NumberToString(buffer, &x);
            ZVCreateString(out, buffer);
        }
        return JS_RESULT_OK;
    }
    case VALUE_STRING: RValue_Copy(out, value); return JS_RESULT_OK;
    case VALUE_UNDEFINED: ZVCreateString(out, "undefined"); return JS_RESULT_OK;
    case VALUE_NULL: ZVCreateString(out, "null"); return JS_RESULT_OK;
    case VALUE_BOOL: ZVCreateString(out, value->val != 0.0 ? "true" : "false"); return JS_RESULT_OK;
    case VALUE_OBJECT: {
        RValue primitive = RValue_Unset();
        // The recursion goes one level deep, because a successful F_JS_ToPrimitive never yields an
        // object. The temporary is released on success and failure alike.
        int32_t code = F_JS_ToPrimitive(&primitive, value, JS_HINT_STRING);
        if (code == JS_RESULT_OK) code = F_JS_ToString(out, &primitive);
        RValue_Release(&primitive);
        return code;
    }
    // Other kinds, such as the unset value of an Array hole, give this placeholder text and count
    // as success.
    default: ZVCreateString(out, "[[unknown]]"); return JS_RESULT_OK;
    }
}

namespace {

// x < y on two texts by code points: 1 or 0.
bool TextLess(const char* x, const char* y)
{
    const size_t xn = std::strlen(x);
    const size_t yn = std::strlen(y);
    // Equal texts end here too, since each is a prefix of the other, and so are not less.
    if (yn <= xn && std::memcmp(x, y, yn) == 0) return false;  // y a prefix of x
    if (xn < yn && std::memcmp(x, y, xn) == 0) return true;    // x a prefix of y
    // Neither text is a prefix of the other by now, so the first differing code point decides. For
    // "10" and "9" that is 49 against 57, which makes "10" the lesser.
    for (;;) {
        const uint32_t a = UTF8_NextCodePoint(&x);
        const uint32_t b = UTF8_NextCodePoint(&y);
        if (a != b) return a < b;
        if (a == 0) return false;
    }
}

} // namespace

int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst)
{
    *out = RValue_Real(0.0);
    RValue px = RValue_Unset();
    RValue py = RValue_Unset();
    // Conversion may run script methods with side effects, so leftFirst fixes which operand goes
    // first. A caller that works out a > b as b < a can pass false and still convert a before b.
    int32_t code = leftFirst ? F_JS_ToPrimitive(&px, x, 0) : F_JS_ToPrimitive(&py, y, 0);
    if (code == JS_RESULT_OK) code = leftFirst ? F_JS_ToPrimitive(&py, y, 0) : F_JS_ToPrimitive(&px, x, 0);
    // Only a type error is raised here. An unwinding code comes from a method call that already
    // failed, so a second error would be out of place.
    if (code == JS_RESULT_TYPE_ERROR) ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    if (code != JS_RESULT_OK) {
        RValue_Release(&px);
        RValue_Release(&py);
        return code;
    }
    // Texts are compared only when both sides are strings: "10" < "9" is true, but "10" < 9
    // compares 10 with 9 and is false.
    if (RValue_Kind(&px) == VALUE_STRING && RValue_Kind(&py) == VALUE_STRING) {
        out->val = TextLess(TextOf(&px), TextOf(&py)) ? 1.0 : 0.0;
        RValue_Release(&px);
        RValue_Release(&py);
        return JS_RESULT_OK;
    }
    RValue nx = RValue_Real(0.0);
    RValue ny = RValue_Real(0.0);
    code = F_JS_ToNumber(&nx, &px);
    if (code == JS_RESULT_OK) code = F_JS_ToNumber(&ny, &py);
    RValue_Release(&px);
    RValue_Release(&py);
    if (code != JS_RESULT_OK) return code;
    const double a = nx.val;
    const double b = ny.val;
    // NaN makes the answer undefined, neither true nor false. Callers must check the kind of out
    // before reading val, above all when they negate the result to get <= or >=.
    if (std::isnan(a) || std::isnan(b)) {
        *out = RValue_Undefined();
        return JS_RESULT_OK;
    }
    out->val = a < b ? 1.0 : 0.0;
    return JS_RESULT_OK;
}

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    const uint32_t kx = RValue_Kind(x);
    const uint32_t ky = RValue_Kind(y);
    // Bool is grouped with the numbers, so true and 1 are strictly equal here, as are an int32 and
    // a real of the same value. A number never equals a non-number, and NaN does not equal itself.
    const bool nx = IsNumeric(kx) || kx == VALUE_BOOL;
    const bool ny = IsNumeric(ky) || ky == VALUE_BOOL;
    if (nx || ny) return nx && ny && NumericValue(x) == NumericValue(y);
    if (kx != ky) return false;
    switch (kx) {
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_STRING: return std::strcmp(TextOf(x), TextOf(y)) == 0;
    case VALUE_OBJECT: return x->pObj == y->pObj;
    // Any other kind is unequal even to itself, so two unset values do not match.
    default: return false;
    }
}

int32_t JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y)
{
    // Only val is written and the kind of out is left alone, so the caller must pass in a real.
    // Out must not be one of the operands either, as this write comes before they are read.
    out->val = 0.0;
    uint32_t kx = RValue_Kind(x);
    uint32_t ky = RValue_Kind(y);
    // int32 and int64 are numbers of the same value.
    if (IsNumeric(kx)) kx = VALUE_REAL;
    if (IsNumeric(ky)) ky = VALUE_REAL;
    if (kx == ky) {
        bool equal = false;
        switch (kx) {
        case VALUE_REAL: equal = NumericValue(x) == NumericValue(y); break;
        case VALUE_STRING: equal = std::strcmp(TextOf(x), TextOf(y)) == 0; break;
        case VALUE_UNDEFINED:
        case VALUE_NULL: equal = true; break;
        case VALUE_OBJECT: equal = x->pObj == y->pObj; break;
        case VALUE_BOOL: equal = x->val == y->val; break;
        default: break;
        }
        out->val = equal ? 1.0 : 0.0;
        return JS_RESULT_OK;
    }
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        out->val = 1.0;
        return JS_RESULT_OK;
    }
    // One side converted, then compared again.
    RValue converted = RValue_Unset();
    const RValue* left = x;
    const RValue* right = y;
    int32_t code = JS_RESULT_OK;
    const char* message = nullptr;
    // Each branch converts one side and compares again. For true == "1", the bool becomes 1, then
    // the text becomes 1, and the third call finds two equal numbers. Bool is tested before
    // object, so with an object and a bool the bool is converted first.
    if (kx == VALUE_REAL && ky == VALUE_STRING) {
        code = F_JS_ToNumber(&converted, y);
        right = &converted;
        message = "Failed to convert right-hand-side of == to a number.";
    } else if (kx == VALUE_STRING && ky == VALUE_REAL) {
        code = F_JS_ToNumber(&converted, x);
        left = &converted;
        message = "Failed to convert left-hand-side of == to a number.";
    } else if (kx == VALUE_BOOL) {
        code = F_JS_ToNumber(&converted, x);
        left = &converted;
        message = "Failed to convert left-hand-side of == to a number.";
    } else if (ky == VALUE_BOOL) {
        code = F_JS_ToNumber(&converted, y);
        right = &converted;
        message = "Failed to convert right-hand-side of == to a number.";
    } else if ((kx == VALUE_REAL || kx == VALUE_STRING) && ky == VALUE_OBJECT) {
        code = F_JS_ToPrimitive(&converted, y, 0);
        right = &converted;
        message = "Failed to convert right-hand-side of == to a primitive.";
    } else if (kx == VALUE_OBJECT && (ky == VALUE_REAL || ky == VALUE_STRING)) {
        code = F_JS_ToPrimitive(&converted, x, 0);
        left = &converted;
        message = "Failed to convert left-hand-side of == to a primitive.";
    } else {
        // Pairs with no conversion, such as null and 0, are unequal: val is still 0 from the
        // start. The temporary has not been filled, so there is nothing to release.
        return JS_RESULT_OK;
    }
    if (code == JS_RESULT_TYPE_ERROR) ThrowTypeError(message);
    // The recursion ends because each round turns a string or bool into a number, or an object
    // into a primitive. Left or right points at the temporary, so it is released only after this
    // call.
    if (code == JS_RESULT_OK) code = JS_AbstractEquals(out, left, right);
    RValue_Release(&converted);
    return code;
}

// Never returns null. For kinds handled by the default branch the text belongs to holder, so the
// caller must keep holder until done with the text and then release it. Holder must own nothing on
// entry, because F_JS_ToString overwrites it; for the listed kinds it is not touched.
const char* JS_RunnerText(const RValue* value, RValue* holder)
{
    switch (RValue_Kind(value)) {
    case VALUE_STRING:
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_OBJECT: {
        // The single value is passed as an argument list of one, hence index 0.
        const char* text = Arg_GetString(const_cast<RValue*>(value), 0);
        return text != nullptr ? text : "";
    }
    default:
        // Undefined and null arrive here and read "undefined" and "null". A failed conversion
        // gives empty text and its code is dropped, so the caller cannot tell it from a value
        // whose text is empty.
        if (F_JS_ToString(holder, value) != JS_RESULT_OK || RValue_Kind(holder) != VALUE_STRING ||
            holder->pRefString == nullptr || holder->pRefString->Text() == nullptr)
            return "";
        return holder->pRefString->Text();
    }
}
