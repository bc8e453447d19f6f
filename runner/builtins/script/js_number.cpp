/*
 * Builds the Number constructor and its prototype, and turns numbers into text in base ten, in
 * other radixes and in the fixed, exponential and precision forms. A method finds its number in
 * one of two places: the primitive value stored in a Number object, or the receiver number that
 * JS_Number_CallOnValue leaves in g_ScriptObjectRuntime, which spares making an object for a plain
 * number. JS_Number_Init must run before number objects are made, because they take their
 * prototype from the shared runtime state it fills.
 */
#include "runner/builtins/script/js_number.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/builtins/script/js_number_support.h"
#include "runner/objects/js_to_number.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

constexpr const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr const char* kPrimitiveValue = "[[PrimitiveValue]]";

// Builtins receive their this object through the CInstance parameter; the methods here read it as
// the common object base.
ZVObjectBase* This(CInstance* self)
{
    return reinterpret_cast<ZVObjectBase*>(self);
}

// The test is by class name, so the prototype made in JS_Number_Init, which is also named
// "Number", passes it.
bool IsNumberObject(ZVObjectBase* object)
{
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, "Number") == 0;
}

// The number handed to the running method in place of a Number object,
// taken so that nothing the method calls sees it; false when there is none
// (a method run with no this object at all).
bool TakeReceiverNumber(CInstance* self, double* value)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    // A real this object takes precedence: the pending number counts only when self is null, which
    // is how JS_Number_CallOnValue calls.
    if (self != nullptr || !r.hasReceiverNumber) return false;
    r.hasReceiverNumber = false;
    *value = r.receiverNumber;
    return true;
}

// The number of a Number method's this object. The formatting methods read
// it whatever the object's class; an object holding no number raises a
// TypeError, as the class check of the other methods does.
bool ThisNumber(CInstance* self, double* value)
{
    if (TakeReceiverNumber(self, value) || JS_PrimitiveNumber(This(self), value)) return true;
    JS_ThrowTypeError("NoMessage");
    return false;
}

// The same for the methods that accept a Number object only: false, with
// nothing raised, for any other this.
bool ThisNumberObject(CInstance* self, double* value)
{
    if (TakeReceiverNumber(self, value)) return true;
    if (!IsNumberObject(This(self))) return false;
    // The return value is not checked; the three callers start *value at 0.0.
    JS_PrimitiveNumber(This(self), value);
    return true;
}

bool IsUndefined(const RValue* value)
{
    return RValue_Kind(value) == VALUE_UNDEFINED;
}

// The C forms write -0 with its sign; the number methods write a sign only
// for a value below zero, so -0 is written as 0.
double UnsignedZero(double value) { return value == 0 ? 0.0 : value; }

} // namespace

// Digits that 53 significant bits need in this radix, rounded up, plus one spare. Radix 3 gives 53
// / 1.585 = 33.4, so 34 + 1 = 35; radix 36 gives 11 + 1 = 12. The radix must be at least 2, since
// log2(1) is zero.
int32_t JS_RadixSignificantDigits(int32_t radix)
{
    return static_cast<int32_t>(std::ceil(53.0 / std::log2(static_cast<double>(radix)))) + 1;
}

// Writes the digits of x, lowest first, then reverses them: 26 in radix 16 yields 'a', then '1',
// and ends as "1a". x must be finite, whole and not negative, the radix 2 to 36, and capacity at
// least 1, as it counts the terminating NUL. Returns the length without the NUL.
int32_t JS_IntegerToRadix(double x, char* out, int32_t radix, int32_t capacity)
{
    int32_t n = 0;
    if (x < 9007199254740992.0) {
        // Below 2^53 every step is exact in integers: the same digits as the
        // floating loop, without its remainders.
        auto v = static_cast<uint64_t>(x);
        const auto r = static_cast<uint64_t>(radix);
        // The body runs before the test, so zero still yields the digit "0".
        do {
            // Keeps one place for the NUL. Stopping here leaves out the highest digits, as the
            // lowest are produced first.
            if (n + 1 >= capacity) break;
            out[n++] = kDigits[v % r];
            v /= r;
        } while (v > 0);
    } else {
        do {
            if (n + 1 >= capacity) break;
            out[n++] = kDigits[static_cast<int>(std::fmod(x, radix))];
            x = std::floor(x / radix);
        } while (x > 0);
    }
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(out[i], out[j]);
    out[n] = '\0';
    return n;
}

// Each multiplication by the radix moves the next digit in front of the point, where modf takes it
// off: 0.625 in radix 2 gives 1.25, 0.5 and 1.0, so "101". f must lie in [0, 1). At maxDigits or
// the end of the buffer the rest is cut off, not rounded. A zero fraction gives an empty text and
// returns 0.
int32_t JS_FractionToRadix(double f, char* out, int32_t radix, int32_t maxDigits, int32_t capacity)
{
    int32_t n = 0;
    while (f > 0 && n < maxDigits && n + 1 < capacity) {
        double whole;
        f = std::modf(radix * f, &whole);
        out[n++] = kDigits[static_cast<int>(whole)];
    }
    out[n] = '\0';
    return n;
}

ZVObjectBase* JS_NewNumberObject(double value)
{
    RValue made = RValue_Undefined();
    JS_NewPlainObject(&made);
    ZVObjectBase* object = made.pObj;
    object->m_className = "Number";
    object->m_prototype = g_ScriptObjectRuntime.numberPrototype;
    // A new object is extensible: once the name has a slot the cell is
    // written by it, as AddReal would after looking the name up.
    const int32_t slot = JS_PrimitiveValueSlot();
    RValue* cell = slot >= 0 ? object->VarRef(slot) : nullptr;
    // Without a slot for the name, or without a cell, the value goes in by name instead.
    if (cell == nullptr) {
        object->AddReal(kPrimitiveValue, value);
        return object;
    }
    // The assignment that follows overwrites the cell without releasing it, so whatever it held
    // must be released first.
    RValue_Release(cell);
    *cell = RValue_Real(value);
    return object;
}

// Recognises, by address, the methods that can run on a plain number through
// JS_Number_CallOnValue. These are the ones that get their number from ThisNumber or
// ThisNumberObject; a new method that does so has to be added to the list to be recognised.
bool JS_Number_ReadsValue(const void* routine)
{
    static constexpr JS_BuiltinRoutine kReadValue[] = {JS_Number_toString, JS_Number_toLocaleString,
                                                       JS_Number_valueOf,  JS_Number_toFixed,
                                                       JS_Number_toExponential, JS_Number_toPrecision};
    for (JS_BuiltinRoutine m : kReadValue)
        if (reinterpret_cast<const void*>(m) == routine) return true;
    return false;
}

// Runs a method with value as its this, without making a Number object. The routine must have the
// JS_BuiltinRoutine signature, because the pointer is cast back to it unchecked.
void JS_Number_CallOnValue(const void* routine, RValue& result, double value, CInstance* other, int argc,
                           RValue* args)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    // Saved and put back so that calls can nest: if a method running on 5 leads to another running
    // on 7, the outer state returns when the inner call ends. The restore also removes a number
    // that the routine never took.
    const double savedNumber = r.receiverNumber;
    const bool saved = r.hasReceiverNumber;
    r.receiverNumber = value;
    r.hasReceiverNumber = true;
    reinterpret_cast<JS_BuiltinRoutine>(const_cast<void*>(routine))(result, nullptr, other, argc, args);
    r.receiverNumber = savedNumber;
    r.hasReceiverNumber = saved;
}

// Number used as a plain function: it returns a primitive number, while JS_Number_Construct, set
// as the construct hook, returns an object. No argument means 0, which differs from passing
// undefined, as that goes through the conversion.
void JS_Number_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetNumberResult(result, 0.0);
        return;
    }
    RValue number = RValue_Real(0.0);
    if (F_JS_ToNumber(&number, &args[0]) != 0) {
        JS_ThrowTypeError("Could not convert to a number");
        return;
    }
    JS_SetNumberResult(result, REAL_RValue_Ex(&number));
}

void JS_Number_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double value = 0.0;
    if (argc >= 1) {
        RValue number = RValue_Real(0.0);
        F_JS_ToNumber(&number, &args[0]);
        value = REAL_RValue_Ex(&number);
    }
    ZVObjectBase* object = JS_NewNumberObject(value);
    // The old content is released before the fields are overwritten. The argument has been
    // converted by then, so the order also holds if result and the argument share storage.
    RValue_Release(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

void JS_Number_toString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double value = 0.0;
    if (!ThisNumberObject(self, &value)) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    if (argc != 1 || IsUndefined(&args[0])) {
        JS_SetNumberTextResult(result, value);
        return;
    }
    const int32_t radix = JS_WrapToInt32(F_JS_ToInteger(&args[0]));
    if (radix == 10) {
        JS_SetNumberTextResult(result, value);
        return;
    }
    if (radix < 2 || radix > 36) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // NaN and the infinities have to leave before the digit loops: a remainder taken from them is
    // NaN, and casting that to a digit index is undefined.
    if (std::isnan(value)) {
        JS_SetTextResult(result, "NaN");
        return;
    }
    if (std::isinf(value)) {
        JS_SetNumberTextResult(result, value);
        return;
    }
    char text[kRadixTextCapacity];
    int32_t n = 0;
    // The sign is written here because the helpers take only magnitudes. -0 is not below zero, so
    // it gets no sign.
    if (value < 0) text[n++] = '-';
    double whole;
    const double fraction = std::modf(std::fabs(value), &whole);
    n += JS_IntegerToRadix(whole, text + n, radix, kRadixTextCapacity - n);
    if (fraction != 0) {
        // A radix that is a power of two ends the fraction exactly (a double
        // has at most 1,074 binary fraction digits, which fit); any other
        // stops after the significant digits that tell doubles apart.
        int32_t maxDigits = kRadixTextCapacity;
        // A power of two has a single bit set, so 16 & 15 is 0, while 12 & 11 is 8.
        if ((radix & (radix - 1)) != 0) {
            const int32_t significant = JS_RadixSignificantDigits(radix);
            if (whole != 0) {
                // Digits before the point use up part of the significant digits, and the minus
                // sign must not count as one. 10.5 in radix 3 has the whole part "101", so 35 - 3
                // = 32 fraction digits remain.
                const int32_t integerDigits = n - (value < 0 ? 1 : 0);
                maxDigits = significant > integerDigits ? significant - integerDigits : 0;
            } else {
                // Leading zeros of the fraction come before its significant
                // digits.
                const double zeros = std::floor(-std::log(fraction) / std::log(static_cast<double>(radix)));
                maxDigits = static_cast<int32_t>(std::min(zeros, 1100.0)) + significant;
            }
        }
        // The text already ends with a NUL after the whole part, so skipping this block leaves a
        // finished integer. The capacity test leaves room for the point, one digit and the NUL.
        if (maxDigits > 0 && n + 2 < kRadixTextCapacity) {
            text[n] = '.';
            const int32_t digits = JS_FractionToRadix(fraction, text + n + 1, radix, maxDigits, kRadixTextCapacity - n - 1);
            if (digits == 0) text[n] = '\0';
        }
    }
    JS_SetTextResult(result, text);
}

void JS_Number_toLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    double value = 0.0;
    if (!ThisNumberObject(self, &value)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The same base-ten text as toString without a radix; arguments are ignored.
    JS_SetNumberTextResult(result, value);
}

void JS_Number_valueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    double value = 0.0;
    if (!ThisNumberObject(self, &value)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_SetNumberResult(result, value);
}

void JS_Number_toFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double value;
    if (!ThisNumber(self, &value)) return;
    value = UnsignedZero(value);
    const double digits = argc >= 1 ? F_JS_ToInteger(&args[0]) : 0.0;
    // The range is tested while the count is still a double, so the later cast to int cannot
    // overflow.
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    if (std::isnan(value)) {
        JS_SetTextResult(result, "NaN");
        return;
    }
    // Large values, the infinities included, get the ordinary number text. Below this limit the
    // text has at most 21 digits before the point and 20 after it, well within the buffer.
    if (std::fabs(value) >= 1e21) {
        JS_SetNumberTextResult(result, value);
        return;
    }
    char text[256] = {};
    // Rounding works on the stored binary value: 1.005 with 2 digits gives "1.00", because the
    // nearest double lies slightly below 1.005.
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(digits), value);
    JS_SetTextResult(result, text);
}

void JS_Number_toExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double value;
    if (!ThisNumber(self, &value)) return;
    value = UnsignedZero(value);
    // A missing or undefined count means 5 digits after the point, so 12345.678 becomes
    // "1.23457e+04".
    const double digits = argc < 1 || IsUndefined(&args[0]) ? 5.0 : F_JS_ToInteger(&args[0]);
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    // NaN and the infinities read as ToString gives them, not as the C
    // library's "inf".
    if (std::isnan(value) || std::isinf(value)) {
        JS_SetNumberTextResult(result, value);
        return;
    }
    char text[256] = {};
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(digits), value);
    JS_SetTextResult(result, text);
}

void JS_Number_toPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double value;
    if (!ThisNumber(self, &value)) return;
    value = UnsignedZero(value);
    // Without a precision this gives the ordinary number text, with no rounding to a digit count.
    if (argc < 1 || IsUndefined(&args[0])) {
        if (std::isnan(value)) JS_SetTextResult(result, "NaN");
        else JS_SetNumberTextResult(result, value);
        return;
    }
    const double precision = F_JS_ToInteger(&args[0]);
    if (precision < 1 || precision > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (std::isnan(value) || std::isinf(value)) {
        JS_SetNumberTextResult(result, value);
        return;
    }
    const int p = static_cast<int>(precision);
    char text[256] = {};
    std::snprintf(text, sizeof text, "%.*g", p, value);
    const int length = static_cast<int>(std::strlen(text));
    // The %g form drops trailing zeros, so a short whole number is written again with decimals to
    // fill the precision: 5 with precision 3 first gives "5", then "%.2f" gives "5.00".
    if (p > length && std::strchr(text, '.') == nullptr)
        std::snprintf(text, sizeof text, "%.*f", p - length, value);
    JS_SetTextResult(result, text);
}

// Builds the prototype first, then the constructor, and links them to each other. The runtime's
// objectPrototype is read on the way, so it has to be set before this runs.
void JS_Number_Init()
{
    RValue made = RValue_Undefined();
    JS_NewPlainObject(&made);
    ZVObjectBase* prototype = made.pObj;
    prototype->m_className = "Number";
    g_ScriptObjectRuntime.numberPrototype = prototype;
    struct Method {
        const char* name;
        int32_t length;
        JS_BuiltinRoutine routine;
    };
    static constexpr Method kMethods[] = {
        {"toString", 0, JS_Number_toString},     {"toLocaleString", 0, JS_Number_toLocaleString},
        {"valueOf", 0, JS_Number_valueOf},       {"toFixed", 1, JS_Number_toFixed},
        {"toExponential", 1, JS_Number_toExponential}, {"toPrecision", 1, JS_Number_toPrecision},
    };
    for (const Method& m : kMethods)
        prototype->AddObject(m.name, JS_NewBuiltinFunction(m.routine, m.length), RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    // Gives the prototype a number of its own, so the methods also work when called on the
    // prototype itself, as 0.
    prototype->AddReal(kPrimitiveValue, 0.0);

    CScriptRef* constructor = JS_NewBuiltinFunction(JS_Number_Call, 0);
    // Separates the two uses of Number: the function body serves plain calls, this hook serves
    // construction.
    constructor->m_constructHook = JS_Number_Construct;
    prototype->AddObject("constructor", constructor, 0);
    // Held as IEEE 754 bit patterns, which give the exact doubles. MIN_VALUE is the smallest
    // subnormal, about 4.9e-324, not the smallest normal double.
    constexpr struct {
        const char* name;
        uint64_t bits;
    } kConstants[] = {
        {"MAX_VALUE", 0x7FEFFFFFFFFFFFFF},         {"MIN_VALUE", 0x0000000000000001},
        {"NaN", 0x7FFFFFFFFFFFFFFF},               {"NEGATIVE_INFINITY", 0xFFF0000000000000},
        {"POSITIVE_INFINITY", 0x7FF0000000000000},
    };
    for (const auto& c : kConstants) constructor->AddReal(c.name, std::bit_cast<double>(c.bits));
    constructor->m_prototype = g_ScriptObjectRuntime.objectPrototype;
    constructor->AddObject("prototype", prototype, RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE);
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("Number", constructor, 0);
}
