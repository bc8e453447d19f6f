#include "runner/foundation/rvalue.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "runner/foundation/error.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"

// --- release and assignment -------------------------------------------------

void RValue_ReleaseShared(RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_STRING:
        value->pRefString = RefString_Release(value->pRefString);
        break;
    case VALUE_ARRAY: {
        RValueArray* array = value->pArray;
        value->pArray = nullptr;
        if (array != nullptr) Array_Release(array, value);
        break;
    }
    case VALUE_PTR:
        if ((value->flags & RVALUE_FLAG_OWNED) != 0 && value->pOwned != nullptr) {
            COwnedObject* owned = value->pOwned;
            value->pOwned = nullptr;
            delete owned;
        }
        break;
    default:
        break;
    }
}

void RValue_AssignShared(RValue* dest, const RValue* src)
{
    if (dest == src) return;
    // src may live inside what dest releases (an element of dest's own
    // array): hold its payload by a reference of our own meanwhile.
    RValue pin = *src;
    uint32_t kind = pin.kind & KIND_MASK;
    if (kind == VALUE_STRING && pin.pRefString != nullptr) pin.pRefString->IncRef();
    if (kind == VALUE_ARRAY && pin.pArray != nullptr) ++pin.pArray->m_refCount;

    RValue_Release(dest);
    RValue_Copy(dest, &pin);

    // dest now holds a reference of its own, so neither drop can free.
    if (kind == VALUE_STRING && pin.pRefString != nullptr) pin.pRefString->DecRef();
    if (kind == VALUE_ARRAY && pin.pArray != nullptr) --pin.pArray->m_refCount;
}

// --- kind names -------------------------------------------------------------

const char* RValue_KindName(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_VEC3: return "vec3";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT:
        if (value->pObj != nullptr && Game_Hooks().IsMethod(value->pObj)) return "method";
        return "object";
    case VALUE_INT32: return "int32";
    case VALUE_VEC4: return "vec4";
    case VALUE_VEC44: return "vec44";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    default: return "unknown";
    }
}

// --- conversions --------------------------------------------------------------

namespace {

// An array converts its element [0][0], which may itself be an array. A value
// that holds itself there would clone and descend for ever: past this depth
// the conversion gives 0.
constexpr int kMaxConversionNesting = 256;
int g_conversionNesting = 0;

template <typename T, T (*Convert)(const RValue*)>
T ConvertFirstElement(const RValue* value)
{
    if (g_conversionNesting >= kMaxConversionNesting) return T{};
    ++g_conversionNesting;
    // The conversion reads through the element it makes: the value gains a
    // first row and element when it has none.
    RValue* element = ARRAY_LVAL_RValue(const_cast<RValue*>(value), 0);
    T result = element != nullptr ? Convert(element) : T{};
    --g_conversionNesting;
    return result;
}

bool HasText(const RValue* value)
{
    return value->pRefString != nullptr && value->pRefString->m_thing != nullptr;
}

// A double truncated toward zero into an int64; outside the range (and NaN)
// gives the smallest int64, as the processor's conversion does.
int64_t TruncateToInt64(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

int32_t TruncateToInt32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

}  // namespace

double REAL_RValue_Ex(const RValue* value)
{
    uint32_t kind = value->kind & KIND_MASK;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: return value->val;
    case VALUE_STRING: return HasText(value) ? std::atof(value->pRefString->m_thing) : 0.0;
    case VALUE_ARRAY: return ConvertFirstElement<double, REAL_RValue_Ex>(value);
    case VALUE_UNDEFINED: return 0.0;
    case VALUE_INT32: return value->v32;
    case VALUE_INT64: return static_cast<double>(value->v64);
    case VALUE_UNSET: ZVError("REAL argument is unset"); return 0.0;
    default: ZVError("REAL argument incorrect type %d", static_cast<int>(kind)); return 0.0;
    }
}

int32_t INT32_RValue(const RValue* value)
{
    uint32_t kind = value->kind & KIND_MASK;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncateToInt32(value->val);
    case VALUE_STRING: {
        if (!HasText(value)) return 0;
        // Read as a 32-bit long would be: out-of-range texts saturate.
        long long n = std::strtoll(value->pRefString->m_thing, nullptr, 10);
        if (n > INT32_MAX) return INT32_MAX;
        if (n < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(n);
    }
    case VALUE_ARRAY: return ConvertFirstElement<int32_t, INT32_RValue>(value);
    case VALUE_PTR:
    case VALUE_INT32:
    case VALUE_INT64: return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    case VALUE_UNDEFINED: return 0;
    case VALUE_UNSET: ZVError("I32 argument is unset"); return 0;
    default: ZVError("I32 argument incorrect type %d", static_cast<int>(kind)); return 0;
    }
}

int64_t INT64_RValue(const RValue* value)
{
    uint32_t kind = value->kind & KIND_MASK;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncateToInt64(value->val);
    case VALUE_STRING: return HasText(value) ? std::strtoll(value->pRefString->m_thing, nullptr, 10) : 0;
    case VALUE_ARRAY: return ConvertFirstElement<int64_t, INT64_RValue>(value);
    case VALUE_PTR:
    case VALUE_INT64: return value->v64;
    case VALUE_INT32: return value->v32;
    case VALUE_UNDEFINED: return 0;
    case VALUE_UNSET: ZVError("I64 argument is unset"); return 0;
    default: ZVError("I64 argument incorrect type %d", static_cast<int>(kind)); return 0;
    }
}

void* PTR_RValue(const RValue* value)
{
    uint32_t kind = value->kind & KIND_MASK;
    int64_t bits = 0;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: bits = TruncateToInt64(value->val); break;
    case VALUE_STRING: bits = HasText(value) ? std::strtoll(value->pRefString->m_thing, nullptr, 16) : 0; break;
    case VALUE_ARRAY: return ConvertFirstElement<void*, PTR_RValue>(value);
    case VALUE_PTR:
    case VALUE_OBJECT:
    case VALUE_INT64: return value->ptr;
    case VALUE_INT32: bits = value->v32; break;
    case VALUE_UNDEFINED: return nullptr;
    case VALUE_UNSET: ZVError("PTR argument is unset"); return nullptr;
    default: ZVError("PTR argument incorrect type %d", static_cast<int>(kind)); return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(bits));
}

bool BOOL_RValue(const RValue* value)
{
    uint32_t kind = value->kind & KIND_MASK;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: return value->val > 0.5;
    case VALUE_STRING: return HasText(value) && std::atof(value->pRefString->m_thing) > 0.5;
    case VALUE_ARRAY: return ConvertFirstElement<bool, BOOL_RValue>(value);
    case VALUE_PTR:
    case VALUE_INT32: return static_cast<int32_t>(static_cast<uint32_t>(value->v64)) > 0;
    case VALUE_INT64: return value->v64 > 0;
    case VALUE_UNDEFINED: return false;
    case VALUE_UNSET: ZVError("bool argument is unset"); return false;
    default: ZVError("bool argument incorrect type %d", static_cast<int>(kind)); return false;
    }
}

// --- small exports ------------------------------------------------------------

double zvfdiv(int64_t a, int64_t b)
{
    // Division by zero gives the floating quotient (an infinity, or NaN for
    // 0 / 0); the one overflowing quotient is exact as a double.
    if (b == 0) return static_cast<double>(a) / 0.0;
    if (a == INT64_MIN && b == -1) return -static_cast<double>(INT64_MIN);
    return static_cast<double>(a / b);
}

double zvfabs(double x) { return std::fabs(x); }
double ZVTESL_abs(double x) { return std::fabs(x); }

// Compiled game code may call these; nothing happens on this platform.
void Runtime_Nop() {}
void LOCK_RVALUE_MUTEX() {}
void UNLOCK_RVALUE_MUTEX() {}
void DeterminePotentialRoot(ZVObjectBase*, ZVObjectBase*) {}
void ZVTESL_sprite_set_cache_size(int, int) {}
