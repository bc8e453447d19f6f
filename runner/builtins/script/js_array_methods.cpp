// Array.prototype's methods. The generic ones (toString, toLocaleString,
// concat, join, pop, push, reverse, shift, slice, splice) work through the
// properties of this, so they also serve objects that are not Arrays; the
// others work on an Array's element store directly and refuse anything else
// with TypeError "NoMessage".
//
// A callback may change the Array it is walking: every access to the store's
// slots goes through the store (never a pointer kept across a call) and is
// checked against its capacity, and values handed to a callback are copies
// that hold their own references.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/builtins/script/js_classes.h"
#include "runner/builtins/script/js_string.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_function.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"


namespace {

// Outcomes of a comparison besides -1, 0 and 1.
constexpr int kCompareUnwinding = -4;
constexpr int kCompareNoText = -5;

ZVObjectBase* This(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }

// The this object of a generic method; null after raising TypeError
// "NoMessage" when the method runs with none (an undefined or null this).
ZVObjectBase* RequireThis(CInstance* self)
{
    if (self == nullptr) JS_ThrowTypeError("NoMessage");
    return This(self);
}

RValue ObjectValue(ZVObjectBase* object)
{
    RValue v;
    v.pObj = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

void SetNumber(RValue& result, double n)
{
    RValue_Release(&result);
    result = RValue_Real(n);
}

void SetThis(RValue& result, ZVObjectBase* object)
{
    RValue_Release(&result);
    result = ObjectValue(object);
}

const char* TextOf(const RValue* s)
{
    return s->pRefString != nullptr && s->pRefString->Text() != nullptr ? s->pRefString->Text() : "";
}

// --- generic access -------------------------------------------------------------

struct IndexName {
    char text[24];
    explicit IndexName(uint64_t k) { snprintf(text, sizeof text, "%" PRIu64, k); }
};

// A property read as the generic methods make it: an accessor's getter is
// called (an absent getter reads undefined); out is owned; a missing
// property is unset.
void GetNamed(ZVObjectBase* object, const char* name, RValue* out)
{
    RValue found = RValue_Unset();
    JS_GetProperty(object, &found, name);
    if (JS_IsAccessorValue(&found)) {
        RValue result = RValue_Undefined();
        JS_Accessor_CallGetter(object, &result, &found);
        *out = result;
        return;
    }
    RValue_Copy(out, &found);
}

void GetElement(ZVObjectBase* object, uint64_t k, RValue* out)
{
    GetNamed(object, IndexName(k).text, out);
}

// "length" as ToUint32 reads it: a missing or undefined length is 0, and a
// value of any kind a script can store there is read, none ends the game.
// 0 when the read raised an exception (its getter's, or a valueOf's), which
// the caller then sees pending.
uint32_t GetLength(ZVObjectBase* object)
{
    RValue length = RValue_Unset();
    GetNamed(object, "length", &length);
    RValue number = RValue_Real(0.0);
    const uint32_t kind = RValue_Kind(&length);
    const bool read = kind != VALUE_UNSET && kind != VALUE_UNDEFINED && !g_ScriptException.pending &&
                      F_JS_ToUint32(&number, &length) == JS_RESULT_OK;
    RValue_Release(&length);
    return read && RValue_Kind(&number) == VALUE_REAL ? static_cast<uint32_t>(number.val) : 0;
}

// A position argument as ToInteger reads it (undefined and null 0, texts
// and objects converted, infinities kept), or `absent` when the argument
// was not given or is undefined.
double Position(int argc, RValue* args, int i, double absent)
{
    if (i >= argc || RValue_Kind(&args[i]) == VALUE_UNDEFINED || RValue_Kind(&args[i]) == VALUE_UNSET) return absent;
    return F_JS_ToInteger(&args[i]);
}

// A relative position (negative counts from the end) clamped into
// 0 .. length, in doubles: no position is cut to 32 bits.
uint32_t Clamp(double relative, uint32_t length)
{
    const double from = relative < 0 ? std::max(static_cast<double>(length) + relative, 0.0)
                                     : std::min(relative, static_cast<double>(length));
    return static_cast<uint32_t>(from);
}

bool Exists(ZVObjectBase* object, uint64_t k)
{
    const IndexName name(k);
    RValue own = RValue_Unset();
    JS_CallGetOwnProperty(object, &own, name.text);
    if (RValue_Kind(&own) != VALUE_UNSET) return true;
    RValue found = RValue_Unset();
    JS_GetProperty(object, &found, name.text);
    return RValue_Kind(&found) != VALUE_UNSET;
}

void PutElement(ZVObjectBase* object, uint64_t k, const RValue* value)
{
    JS_Put(object, value, IndexName(k).text, false);
}

// False when the delete raised its TypeError (an element of a sealed or
// frozen Array): the method then ends, leaving what it did so far.
bool DeleteElement(ZVObjectBase* object, uint64_t k)
{
    RValue answer = RValue_Bool(false);
    JS_DeleteProperty(object, &answer, IndexName(k).text, true);
    return !g_ScriptException.pending;
}

void SetLength(ZVObjectBase* object, double n)
{
    const RValue length = RValue_Real(n);
    JS_Put(object, &length, "length", false);
}

// Moves element `from` to `to`, deleting `to` when `from` does not exist;
// false as DeleteElement answers.
bool MoveElement(ZVObjectBase* object, uint64_t from, uint64_t to)
{
    if (!Exists(object, from)) return DeleteElement(object, to);
    RValue value = RValue_Unset();
    GetElement(object, from, &value);
    PutElement(object, to, &value);
    RValue_Release(&value);
    return true;
}

// --- element stores ----------------------------------------------------------------

// The element store of this when it is an Array; else TypeError "NoMessage"
// and null. Never a slot 1 that holds something else.
ZVObjectBase* RequireStore(CInstance* self)
{
    ZVObjectBase* object = This(self);
    ZVObjectBase* store = JS_IsArrayObject(object) ? JS_Array_Store(object) : nullptr;
    if (store == nullptr) JS_ThrowTypeError("NoMessage");
    return store;
}

// A copy (with its own reference) of slot i, or unset past the capacity.
RValue SlotCopy(ZVObjectBase* store, uint32_t i)
{
    RValue v = RValue_Unset();
    if (i < static_cast<uint32_t>(store->m_capacity)) RValue_Copy(&v, &store->m_slots[i]);
    return v;
}

// A new empty Array in out, held on the context stack by the caller.
bool NewResult(RValue* out)
{
    *out = RValue_Undefined();
    return JS_NewArray(out, 0);
}

// Extends a store by a hole at index i (its count becomes i + 1).
void AppendHole(ZVObjectBase* store, uint32_t i)
{
    const RValue unset = RValue_Unset();
    if (!JS_ArrayStore_SetElement(store, i, &unset)) return;
    store->m_slots[i] = RValue_Unset();
}

// The callback of an iteration method, or null after raising its TypeError.
const RValue* RequireCallback(int argc, RValue* args, const char* method)
{
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError("Could not call comparison function from Array.prototype.%s", method);
        return nullptr;
    }
    return &args[0];
}

// --- toString, toLocaleString, join, concat ---------------------------------------------

void ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    RValue join = RValue_Unset();
    GetNamed(object, "join", &join);
    if (JS_IsCallable(&join)) JS_Call(object, &result, &join, 0, nullptr);
    else JS_Object_prototype_toString(result, self, other, argc, args);
    RValue_Release(&join);
}

// Appends the text of each element, the separator between them, a hole
// taking one separator with it. Elements that are undefined or null append
// nothing. False when the method ended (an error raised or an exception
// unwinding).
template <typename ElementText>
bool JoinElements(ZVObjectBase* object, const char* separator, std::string* text, ElementText elementText)
{
    const uint32_t length = GetLength(object);
    if (g_ScriptException.pending) return false;
    bool afterHole = false;
    for (uint32_t k = 0; k < length; ++k) {
        if (k > 0 && !afterHole) *text += separator;
        RValue element = RValue_Unset();
        GetElement(object, k, &element);
        const uint32_t kind = RValue_Kind(&element);
        afterHole = kind == VALUE_UNSET;
        if (kind != VALUE_UNSET && kind != VALUE_UNDEFINED && kind != VALUE_NULL) {
            const bool ok = elementText(&element, text);
            RValue_Release(&element);
            if (!ok) return false;
        }
    }
    return true;
}

void Join(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RequireThis(self) == nullptr) return;
    RValue separator = RValue_Undefined();
    if (argc == 0) {
        ZVCreateString(&separator, ",");
    } else if (const int code = F_JS_ToString(&separator, &args[0]); code != JS_RESULT_OK) {
        if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        return;
    }
    std::string text;
    const bool done = JoinElements(This(self), TextOf(&separator), &text, [](const RValue* element, std::string* out) {
        RValue s = RValue_Undefined();
        const int code = F_JS_ToString(&s, element);
        if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("Array.join : toString on element caused exception");
        if (code != JS_RESULT_OK) return false;
        *out += TextOf(&s);
        RValue_Release(&s);
        return true;
    });
    RValue_Release(&separator);
    if (!done) return;
    RValue_Release(&result);
    ZVCreateString(&result, text.c_str());
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (RequireThis(self) == nullptr) return;
    std::string text;
    const bool done = JoinElements(This(self), ",", &text, [](const RValue* element, std::string* out) {
        RValue object = RValue_Undefined();
        if (F_JS_ToObject(&object, element) != JS_RESULT_OK) {
            JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return false;
        }
        RValue method = RValue_Unset();
        JS_Get(object.pObj, &method, "toLocaleString");
        bool ok = true;
        if (JS_IsCallable(&method)) {
            RValue answer = RValue_Undefined();
            ContextStack_Push(object.pObj);
            ok = JS_Call(object.pObj, &answer, &method, 0, nullptr) != JS_RESULT_UNWINDING;
            ContextStack_Pop();
            if (ok) {
                // Any answer a script gives is read (undefined as
                // "undefined"), none ends the game.
                RValue holder = RValue_Unset();
                *out += JS_RunnerText(&answer, &holder);
                RValue_Release(&holder);
            }
            RValue_Release(&answer);
        }
        RValue_Release(&method);
        RValue_Release(&object);
        return ok;
    });
    if (!done) return;
    RValue_Release(&result);
    ZVCreateString(&result, text.c_str());
}

void Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RequireThis(self) == nullptr) return;
    RValue array;
    if (!NewResult(&array)) return;
    ContextStack_Push(array.pObj);
    ZVObjectBase* out = JS_Array_Store(array.pObj);
    uint32_t n = 0;
    const RValue thisValue = ObjectValue(This(self));
    for (int item = -1; item < argc; ++item) {
        const RValue* value = item < 0 ? &thisValue : &args[item];
        if (JS_IsArrayValue(value)) {
            if (ZVObjectBase* store = JS_Array_Store(value->pObj)) {
                for (uint32_t k = 0; k < static_cast<uint32_t>(store->m_slotCount); ++k) {
                    RValue element = SlotCopy(store, k);
                    if (RValue_Kind(&element) != VALUE_UNSET) JS_ArrayStore_SetElement(out, n++, &element);
                    RValue_Release(&element);
                }
            }
            continue;
        }
        RValue text = RValue_Undefined();
        const int code = F_JS_ToString(&text, value);
        if (code == JS_RESULT_UNWINDING) {
            ContextStack_Pop();
            return;
        }
        if (code != JS_RESULT_OK) {
            JS_ThrowTypeError("Array.concat : toString on element caused exception");
            break;
        }
        JS_ArrayStore_SetElement(out, n++, &text);
        RValue_Release(&text);
    }
    ContextStack_Pop();
    RValue_Release(&result);
    result = array;
}

// --- pop, push, reverse, shift, unshift ------------------------------------------------------

void Pop(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    const uint32_t length = GetLength(object);
    if (g_ScriptException.pending) return;
    RValue_Release(&result);
    if (length == 0) return;
    GetElement(object, length - 1, &result);
    if (!DeleteElement(object, length - 1)) return;
    SetLength(object, length - 1);
}

} // namespace

void JS_Array_prototype_push(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    const bool array = argc > 0 && JS_IsArrayObject(object);
    if (array && (object->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) [[unlikely]] {
        // Every value would be a new element, which an Array that takes no
        // new properties (frozen, sealed, preventExtensions) refuses: the
        // Array stays as it is, and its length is the answer.
        SetNumber(result, GetLength(object));
        return;
    }
    if (array && argc == 1) {
        if (ZVObjectBase* store = JS_Array_Store(object)) {
            if (!JS_ArrayStore_Append(store, &args[0])) return;
            SetNumber(result, static_cast<uint32_t>(store->m_slotCount));
            return;
        }
    }
    const double n = GetLength(object);
    if (g_ScriptException.pending) return;
    for (int j = 0; j < argc; ++j) PutElement(object, static_cast<uint64_t>(n) + j, &args[j]);
    SetNumber(result, n + argc);
    SetLength(object, n + argc);
}

namespace {

void Reverse(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    const uint32_t length = GetLength(object);
    if (g_ScriptException.pending) return;
    for (uint32_t lower = 0; lower < length / 2; ++lower) {
        const uint32_t upper = length - lower - 1;
        RValue lowerValue = RValue_Unset(), upperValue = RValue_Unset();
        GetElement(object, lower, &lowerValue);
        GetElement(object, upper, &upperValue);
        const bool lowerExists = Exists(object, lower);
        const bool upperExists = Exists(object, upper);
        if (lowerExists && upperExists) {
            PutElement(object, upper, &lowerValue);
            PutElement(object, lower, &upperValue);
        }
        // A delete that raised its TypeError (a sealed Array) ends the method.
        bool going = true;
        if (lowerExists && !upperExists) {
            PutElement(object, upper, &lowerValue);
            going = DeleteElement(object, lower);
        } else if (upperExists && !lowerExists) {
            PutElement(object, lower, &upperValue);
            going = DeleteElement(object, upper);
        }
        RValue_Release(&lowerValue);
        RValue_Release(&upperValue);
        if (!going) return;
    }
    SetThis(result, object);
}

void Shift(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    const uint32_t length = GetLength(object);
    if (g_ScriptException.pending) return;
    RValue_Release(&result);
    if (length == 0) {
        SetLength(object, 0);
        return;
    }
    GetElement(object, 0, &result);
    for (uint32_t k = 1; k < length; ++k)
        if (!MoveElement(object, k, k - 1)) return;
    if (!DeleteElement(object, length - 1)) return;
    SetLength(object, length - 1);
}

void Unshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* store = RequireStore(self);
    if (store == nullptr) return;
    const auto n = static_cast<uint32_t>(store->m_slotCount);
    auto m = static_cast<uint32_t>(argc);
    // The values would move every element up into a new one: an Array that
    // takes no new properties stays as it is, as with push.
    if ((This(self)->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) m = 0;
    if (m > 0) {
        if (static_cast<uint64_t>(n) + m > kJSArrayMaxLength) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        // Exactly n + m slots: the old elements move up by m unchanged.
        ContextStack_Push(store);
        if (!JS_ArrayStore_SetLength(store, n)) {
            ContextStack_Pop();
            return;
        }
        auto* slots = static_cast<RValue*>(
            MemoryManager::ReAlloc(store->m_slots, sizeof(RValue) * (static_cast<uint64_t>(n) + m), false));
        if (slots == nullptr) {
            ContextStack_Pop();
            JS_ThrowRangeError("NoMessage");
            return;
        }
        std::memmove(slots + m, slots, sizeof(RValue) * n);
        // The new elements are ordinary ones (attributes 7): an argument's
        // own bits (none, as the stack gives it) would leave them read-only
        // to every later generic write.
        for (uint32_t i = 0; i < m; ++i) {
            RValue_Copy(&slots[i], &args[i]);
            slots[i].flags = JS_ATTRIBUTES;
        }
        store->m_slots = slots;
        store->m_capacity = static_cast<int32_t>(n + m);
        store->m_slotCount = static_cast<int32_t>(n + m);
        ContextStack_Pop();
    }
    SetNumber(result, static_cast<double>(n) + m);
}

// --- slice, splice ----------------------------------------------------------------------------

// Writes element k of object into the new Array under name n (attribute
// bits or-ed with 7) when it exists.
void CopyIfExists(ZVObjectBase* object, uint32_t k, ZVObjectBase* array, uint32_t n)
{
    if (!Exists(object, k)) return;
    RValue value = RValue_Unset();
    GetElement(object, k, &value);
    value.flags |= JS_ATTRIBUTES;
    JS_CallDefineOwnProperty(array, IndexName(n).text, &value, false);
    RValue_Release(&value);
}

void Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    const uint32_t length = GetLength(object);
    if (g_ScriptException.pending) return;
    const uint32_t start = Clamp(Position(argc, args, 0, 0.0), length);
    const uint32_t final = Clamp(Position(argc, args, 1, static_cast<double>(length)), length);
    if (g_ScriptException.pending) return;
    // The new Array has its length from the start, all holes: an element
    // written behind a hole leaves the hole in its place.
    RValue array = RValue_Undefined();
    if (!JS_NewArray(&array, final > start ? final - start : 0)) return;
    ContextStack_Push(array.pObj);
    uint32_t n = 0;
    for (uint32_t k = start; k < final; ++k, ++n) CopyIfExists(object, k, array.pObj, n);
    ContextStack_Pop();
    RValue_Release(&result);
    result = array;
}

void Splice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* object = RequireThis(self);
    if (object == nullptr) return;
    const uint32_t length = GetLength(object);
    if (g_ScriptException.pending) return;
    const uint32_t start = Clamp(Position(argc, args, 0, 0.0), length);
    // A count not given (or undefined) removes nothing.
    const double wanted = Position(argc, args, 1, 0.0);
    if (g_ScriptException.pending) return;
    const auto deleteCount = static_cast<uint32_t>(std::min(std::max(wanted, 0.0), static_cast<double>(length - start)));
    RValue array;
    if (!NewResult(&array)) return;
    ContextStack_Push(array.pObj);
    const uint32_t itemCount = argc >= 2 ? static_cast<uint32_t>(argc - 2) : 0;
    if (JS_IsArrayObject(object) &&
        ((itemCount > deleteCount && (object->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) ||
         (itemCount > 0 && !JS_Array_LengthWritable(object)))) {
        // The items would need new elements, which an Array that takes no
        // new properties refuses, or writes, which a frozen one refuses: the
        // moves and writes done before the refusal would lose elements, so
        // the Array stays as it is and nothing is removed.
        ContextStack_Pop();
        RValue_Release(&result);
        result = array;
        return;
    }
    for (uint32_t k = 0; k < deleteCount; ++k) CopyIfExists(object, start + k, array.pObj, k);
    // A delete that raised its TypeError (a sealed or frozen Array) ends
    // the method with what it did so far.
    bool going = true;
    if (itemCount < deleteCount) {
        for (uint32_t k = start; going && k < length - deleteCount; ++k)
            going = MoveElement(object, k + deleteCount, k + itemCount);
        for (uint64_t k = length; going && k > static_cast<uint64_t>(length) - deleteCount + itemCount; --k)
            going = DeleteElement(object, k - 1);
    } else if (itemCount > deleteCount) {
        for (uint64_t k = static_cast<uint64_t>(length) - deleteCount; going && k > start; --k)
            going = MoveElement(object, k + deleteCount - 1, k + itemCount - 1);
    }
    if (!going) {
        ContextStack_Pop();
        return;
    }
    for (uint32_t i = 0; i < itemCount; ++i) PutElement(object, static_cast<uint64_t>(start) + i, &args[2 + i]);
    SetLength(object, static_cast<double>(length) - deleteCount + itemCount);
    ContextStack_Pop();
    RValue_Release(&result);
    result = array;
}

// --- sort ---------------------------------------------------------------------------------------

// The sign of the comparison function's answer, truncated toward zero (so
// 0.5 is 0). An answer that is neither a number nor a bool counts as 0.
int CompareWithFunction(const RValue* function, const RValue* x, const RValue* y)
{
    RValue args[2];
    RValue_Copy(&args[0], x);
    RValue_Copy(&args[1], y);
    RValue answer = RValue_Undefined();
    const int code = JS_Call(nullptr, &answer, function, 2, args);
    RValue_Release(&args[0]);
    RValue_Release(&args[1]);
    if (code == JS_RESULT_UNWINDING) {
        RValue_Release(&answer);
        return kCompareUnwinding;
    }
    double d = 0.0;
    switch (RValue_Kind(&answer)) {
    case VALUE_REAL:
    case VALUE_BOOL: d = answer.val; break;
    case VALUE_INT32: d = answer.v32; break;
    case VALUE_INT64: d = static_cast<double>(answer.v64); break;
    default: break;
    }
    RValue_Release(&answer);
    const double t = std::trunc(d);
    return t < 0 ? -1 : t > 0 ? 1 : 0;
}

// A stable merge sort of the positions in `order` by compare(a, b) (< 0: a
// before b), bottom-up, so that every input takes at most n log n
// comparisons (equal values included). Runs that are already in order cost
// one comparison. Answers 0, or the comparison's outcome that ended it
// (an exception unwinding, a value without a text).
template <typename Compare>
int MergeSort(std::vector<uint32_t>& order, Compare compare)
{
    const size_t n = order.size();
    std::vector<uint32_t> merged(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            const auto copyRun = [&] {
                std::copy(order.begin() + static_cast<ptrdiff_t>(lo), order.begin() + static_cast<ptrdiff_t>(hi),
                          merged.begin() + static_cast<ptrdiff_t>(lo));
            };
            if (mid >= hi) {
                copyRun();
                continue;
            }
            // The right run's first value sorts after the left's last: the
            // two runs are in order already.
            const int first = compare(order[mid], order[mid - 1]);
            if (first == kCompareNoText || first == kCompareUnwinding) return first;
            if (first >= 0) {
                copyRun();
                continue;
            }
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // The right value goes first only when it sorts strictly
                // before: equal values keep their order.
                const int r = compare(order[j], order[i]);
                if (r == kCompareNoText || r == kCompareUnwinding) return r;
                merged[k++] = r < 0 ? order[j++] : order[i++];
            }
            while (i < mid) merged[k++] = order[i++];
            while (j < hi) merged[k++] = order[j++];
        }
        order.swap(merged);
    }
    return 0;
}

// Sorts the Array's elements: the values that are neither undefined nor
// holes by the comparison, then the undefined ones, then the holes (the
// comparison sees neither). The default comparison compares the values'
// texts, each made once.
void Sort(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* store = RequireStore(self);
    if (store == nullptr) return;
    if (argc >= 1 && !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        return;
    }
    // A frozen Array's elements take no write: it stays as it is.
    if (!JS_Array_LengthWritable(This(self))) {
        SetThis(result, This(self));
        return;
    }
    ContextStack_Push(This(self));
    ContextStack_Push(store);
    // Copies with their own references: a comparison may change the Array
    // under the sort, which then no longer holds these values.
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    std::vector<RValue> values;
    std::vector<RValue> undefinedValues;
    for (uint32_t i = 0; i < count; ++i) {
        const RValue* slot = &store->m_slots[i];
        if (RValue_Kind(slot) == VALUE_UNSET) continue;
        RValue copy;
        RValue_Copy(&copy, slot);
        (RValue_Kind(slot) == VALUE_UNDEFINED ? undefinedValues : values).push_back(copy);
    }
    std::vector<uint32_t> order(values.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    int outcome = 0;
    if (argc >= 1) {
        const RValue* function = &args[0];
        outcome = MergeSort(order, [&](uint32_t a, uint32_t b) { return CompareWithFunction(function, &values[a], &values[b]); });
    } else {
        std::vector<RValue> texts(values.size(), RValue_Undefined());
        for (size_t i = 0; i < values.size() && outcome == 0; ++i) {
            const int code = F_JS_ToString(&texts[i], &values[i]);
            if (code == JS_RESULT_TYPE_ERROR) outcome = kCompareNoText;
            else if (code != JS_RESULT_OK) outcome = kCompareUnwinding;
        }
        if (outcome == 0) {
            outcome = MergeSort(order, [&](uint32_t a, uint32_t b) {
                const int c = std::strcmp(TextOf(&texts[a]), TextOf(&texts[b]));
                return c < 0 ? -1 : c > 0 ? 1 : 0;
            });
        }
        for (RValue& text : texts) RValue_Release(&text);
    }
    // The sorted values go back in place of what the Array holds now (a
    // comparison that shortened it keeps only what still fits).
    const auto now = static_cast<uint32_t>(store->m_slotCount);
    uint32_t at = 0;
    auto put = [&](RValue* value) {
        if (outcome == 0 && at < now) {
            RValue_Release(&store->m_slots[at]);
            store->m_slots[at] = *value;
        } else {
            RValue_Release(value);
        }
        ++at;
    };
    for (uint32_t i : order) put(&values[i]);
    for (RValue& value : undefinedValues) put(&value);
    for (; outcome == 0 && at < count && at < now; ++at) {
        RValue_Release(&store->m_slots[at]);
        store->m_slots[at] = RValue_Unset();
    }
    ContextStack_Pop();
    ContextStack_Pop();
    if (outcome == kCompareUnwinding) return;
    if (outcome == kCompareNoText) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    SetThis(result, This(self));
}

// --- the iteration methods ------------------------------------------------------------------------

enum class Walk { kEvery, kSome, kForEach, kMap, kFilter };

void Iterate(RValue& result, CInstance* self, int argc, RValue* args, Walk walk, const char* method)
{
    ZVObjectBase* store = RequireStore(self);
    if (store == nullptr) return;
    const RValue* callback = RequireCallback(argc, args, method);
    if (callback == nullptr) return;
    ZVObjectBase* array = This(self);
    ZVObjectBase* thisArg = argc >= 2 && RValue_Kind(&args[1]) == VALUE_OBJECT ? args[1].pObj : nullptr;
    RValue made = RValue_Undefined();
    if ((walk == Walk::kMap || walk == Walk::kFilter) && !NewResult(&made)) return;
    ZVObjectBase* out = made.pObj != nullptr && RValue_Kind(&made) == VALUE_OBJECT ? JS_Array_Store(made.pObj) : nullptr;
    ContextStack_Push(array);
    ContextStack_Push(store);
    if (out != nullptr) ContextStack_Push(made.pObj);
    bool answer = walk == Walk::kEvery;
    bool ended = false;
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    for (uint32_t i = 0; i < count && !ended; ++i) {
        RValue call[3];
        call[0] = SlotCopy(store, i);
        if (RValue_Kind(&call[0]) == VALUE_UNSET) {
            if (walk == Walk::kMap) AppendHole(out, i);
            continue;
        }
        call[1] = RValue_Real(i);
        call[2] = ObjectValue(array);
        RValue value = RValue_Undefined();
        const int code = JS_Call(thisArg, &value, callback, 3, call);
        RValue_Release(&call[0]);
        if (code == JS_RESULT_UNWINDING) {
            RValue_Release(&value);
            ended = true;
            break;
        }
        switch (walk) {
        case Walk::kEvery:
            if (!JS_ToBoolean(&value)) answer = false, ended = true;
            break;
        case Walk::kSome:
            if (JS_ToBoolean(&value)) answer = true, ended = true;
            break;
        case Walk::kForEach: break;
        case Walk::kMap: JS_ArrayStore_SetElement(out, i, &value); break;
        case Walk::kFilter:
            if (JS_ToBoolean(&value)) {
                RValue now = SlotCopy(store, i);
                if (RValue_Kind(&now) == VALUE_UNSET) RValue_SetUndefined(&now);
                JS_ArrayStore_SetElement(out, static_cast<uint32_t>(out->m_slotCount), &now);
                RValue_Release(&now);
            }
            break;
        }
        RValue_Release(&value);
    }
    if (out != nullptr) ContextStack_Pop();
    ContextStack_Pop();
    ContextStack_Pop();
    if (g_ScriptException.pending) return;
    RValue_Release(&result);
    switch (walk) {
    case Walk::kEvery:
    case Walk::kSome: result = RValue_Bool(answer); break;
    case Walk::kForEach: break;
    case Walk::kMap:
    case Walk::kFilter: result = made; break;
    }
}

void Every(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(r, self, argc, args, Walk::kEvery, "every"); }
void Some(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(r, self, argc, args, Walk::kSome, "some"); }
void ForEach(RValue& r, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(r, self, argc, args, Walk::kForEach, "forEach");
}
void Map(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(r, self, argc, args, Walk::kMap, "map"); }
void Filter(RValue& r, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(r, self, argc, args, Walk::kFilter, "filter");
}

// reduce (from the bottom) and reduceRight (from the top).
void Reduce(RValue& result, CInstance* self, int argc, RValue* args, bool right)
{
    ZVObjectBase* store = RequireStore(self);
    if (store == nullptr) return;
    if (RequireCallback(argc, args, right ? "reduceRight" : "reduce") == nullptr) return;
    ZVObjectBase* array = This(self);
    const auto count = static_cast<int64_t>(store->m_slotCount);
    RValue accumulator = RValue_Unset();
    int64_t i;
    if (argc >= 2) {
        RValue_Copy(&accumulator, &args[1]);
        i = right ? count - 1 : 0;
    } else {
        // Without an initial value the first element that is no hole is the
        // accumulator; an Array of holes only, or an empty one, gives the
        // absent value.
        i = right ? count - 1 : 0;
        while ((right ? i >= 0 : i < count) && RValue_Kind(&store->m_slots[i]) == VALUE_UNSET) i += right ? -1 : 1;
        if (right ? i >= 0 : i < count) {
            accumulator = SlotCopy(store, static_cast<uint32_t>(i));
            i += right ? -1 : 1;
        }
    }
    ContextStack_Push(array);
    ContextStack_Push(store);
    for (; right ? i >= 0 : i < count; i += right ? -1 : 1) {
        RValue call[4];
        call[1] = SlotCopy(store, static_cast<uint32_t>(i));
        if (RValue_Kind(&call[1]) == VALUE_UNSET) continue;
        call[0] = accumulator;
        call[2] = RValue_Real(static_cast<double>(i));
        call[3] = ObjectValue(array);
        RValue value = RValue_Undefined();
        const int code = JS_Call(nullptr, &value, &args[0], 4, call);
        RValue_Release(&call[0]);
        RValue_Release(&call[1]);
        accumulator = value;
        if (code == JS_RESULT_UNWINDING) break;
    }
    ContextStack_Pop();
    ContextStack_Pop();
    RValue_Release(&result);
    result = accumulator;
}

void ReduceLeft(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { Reduce(r, self, argc, args, false); }
void ReduceRight(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { Reduce(r, self, argc, args, true); }

// --- indexOf, lastIndexOf ----------------------------------------------------------------------------

void IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* store = RequireStore(self);
    if (store == nullptr) return;
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    double found = -1.0;
    if (count > 0) {
        const RValue undefined = RValue_Undefined();
        const RValue* search = argc >= 1 ? &args[0] : &undefined;
        // A negative start finds nothing; one at or past the count neither.
        const double from = Position(argc, args, 1, 0.0);
        if (g_ScriptException.pending) return;
        const uint32_t start = from >= 0 && from < count ? static_cast<uint32_t>(from) : count;
        for (uint32_t i = start; i < static_cast<uint32_t>(store->m_slotCount); ++i) {
            if (JS_StrictEquals(&store->m_slots[i], search)) {
                found = i;
                break;
            }
        }
    }
    SetNumber(result, found);
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* store = RequireStore(self);
    if (store == nullptr) return;
    const auto count = static_cast<int64_t>(store->m_slotCount);
    double found = -1.0;
    if (count > 0) {
        const RValue undefined = RValue_Undefined();
        const RValue* search = argc >= 1 ? &args[0] : &undefined;
        // Given, the start is ToInteger of it (undefined and null 0); a
        // negative one finds nothing.
        const double from = argc >= 2 ? F_JS_ToInteger(&args[1]) : static_cast<double>(count - 1);
        if (g_ScriptException.pending) return;
        const int64_t start = from < 0 ? -1 : from >= static_cast<double>(count) ? count - 1 : static_cast<int64_t>(from);
        for (int64_t i = std::min<int64_t>(start, store->m_slotCount - 1); i >= 0; --i) {
            if (JS_StrictEquals(&store->m_slots[i], search)) {
                found = static_cast<double>(i);
                break;
            }
        }
    }
    SetNumber(result, found);
}

} // namespace

const JSMethodRow kArrayPrototypeMethods[kArrayPrototypeMethodCount] = {
    {"toString", ToString, 0},     {"toLocaleString", ToLocaleString, 0}, {"concat", Concat, 1},
    {"join", Join, 0},             {"pop", Pop, 0},                       {"push", JS_Array_prototype_push, 1},
    {"reverse", Reverse, 0},       {"shift", Shift, 0},                   {"slice", Slice, 2},
    {"sort", Sort, 1},             {"splice", Splice, 2},                 {"unshift", Unshift, 1},
    {"indexOf", IndexOf, 1},       {"lastIndexOf", LastIndexOf, 1},       {"every", Every, 1},
    {"some", Some, 1},             {"forEach", ForEach, 1},               {"map", Map, 1},
    {"filter", Filter, 1},         {"reduce", ReduceLeft, 1},             {"reduceRight", ReduceRight, 1},
};

bool JS_MethodChecksThis(const void* routine)
{
    if (routine == nullptr) return false;
    for (const JSMethodRow& m : kArrayPrototypeMethods)
        if (reinterpret_cast<const void*>(m.routine) == routine) return true;
    return JS_Object_IsPrototypeMethod(routine) || JS_String_ReadsText(routine);
}
