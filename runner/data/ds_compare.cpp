#include "runner/data/ds_compare.h"

#include <cmath>
#include <cstring>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

double DS_Precision = 1e-08;

namespace {

// The sign of x - y without the overflow of the subtraction.
int32_t Order(int64_t x, int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Within the precision is equal; a NaN difference orders after.
int32_t WithinEpsilon(double d, double epsilon)
{
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

bool IsRealOrBool(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }

int32_t CompareText(const RValue* a, const RValue* b)
{
    const RefString* x = a->pRefString;
    const RefString* y = b->pRefString;
    if (x == nullptr || y == nullptr) return 1;
    const char* s = x->m_thing;
    const char* t = y->m_thing;
    if (s == nullptr || t == nullptr) {
        const char* present = s != nullptr ? s : t;
        return present == nullptr || *present == '\0' ? 0 : 1;
    }
    return Order(std::strcmp(s, t), 0);  // strcmp compares as unsigned bytes
}

} // namespace

int32_t ZVCompareVal(const RValue* a, const RValue* b, double epsilon)
{
    const uint32_t ka = a->kind & KIND_MASK;
    const uint32_t kb = b->kind & KIND_MASK;
    if (IsRealOrBool(ka) && IsRealOrBool(kb)) return WithinEpsilon(a->val - b->val, epsilon);
    if (ka == VALUE_REAL && kb == VALUE_INT32)
        return WithinEpsilon(static_cast<float>(a->val) - static_cast<float>(b->v32), epsilon);
    if (ka == VALUE_INT32 && kb == VALUE_REAL)
        return WithinEpsilon(static_cast<float>(a->v32) - static_cast<float>(b->val), epsilon);
    if (IsRealOrBool(ka) && kb == VALUE_INT64) {
        const double t = std::trunc(a->val);
        if (!(std::fabs(t) < 9.2e18)) return t < 0 ? -1 : 1;
        return Order(static_cast<int64_t>(t), b->v64);
    }
    if (ka == VALUE_INT64 && IsRealOrBool(kb)) {
        const double t = std::trunc(b->val);
        if (!(std::fabs(t) < 9.2e18)) return t < 0 ? 1 : -1;
        return Order(a->v64, static_cast<int64_t>(t));
    }
    // Integers order by value: a difference that would wrap in 32 bits does
    // not turn the order round.
    auto trunc32 = [](double d) {
        const double t = std::trunc(d);
        return std::fabs(t) < 2147483648.0 ? static_cast<int32_t>(t) : 0;
    };
    if (ka == VALUE_BOOL && kb == VALUE_INT32) return Order(trunc32(a->val), b->v32);
    if (ka == VALUE_INT32 && kb == VALUE_BOOL) return Order(a->v32, trunc32(b->val));
    if (ka == VALUE_INT32 && kb == VALUE_INT32) return Order(a->v32, b->v32);
    if (ka == VALUE_INT32 && kb == VALUE_INT64) return Order(a->v32, b->v64);
    if (ka == VALUE_INT64 && kb == VALUE_INT32) return Order(a->v64, b->v32);
    if (ka == VALUE_INT64 && kb == VALUE_INT64) return Order(a->v64, b->v64);
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    if (ka == VALUE_STRING && kb == VALUE_STRING) return CompareText(a, b);
    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return a->pArray == b->pArray ? 0 : 1;
    if (ka == VALUE_PTR && kb == VALUE_PTR) {
        const auto x = reinterpret_cast<uintptr_t>(a->ptr), y = reinterpret_cast<uintptr_t>(b->ptr);
        return x == y ? 0 : (x < y ? 1 : -1);
    }
    return ka == VALUE_REAL ? -1 : 1;
}
