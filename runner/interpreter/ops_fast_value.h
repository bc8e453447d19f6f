#pragma once
// Small value and operand helpers that the dispatch loop and the typed fast
// handlers share: the kinds that copy bitwise, reading a number operand in
// each of its three stack forms, and the slot a variable reference names.
// All are inline so that the fast paths compile to the same code as before.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/foundation/rvalue.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/variables.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// The sum and the product of two numbers, the left operand pushed first. Of
// two NaNs the left one comes out, quieted, on every path: addition and
// multiplication commute, so the compiler would otherwise be free to put
// either operand first, and the handler and a fast path compiled apart could
// give NaNs of different sign or payload for the same words.
// OP is the scalar instruction's stem (add, mul) and EXPR the portable form.
#if defined(__x86_64__) && defined(__AVX__)
#define RUNNER_ORDERED_OP(NAME, OP, EXPR)                                                                             \
    [[gnu::always_inline]] inline double NAME(double left, double right)                                              \
    {                                                                                                                 \
        double r;                                                                                                     \
        asm("v" #OP "sd %2, %1, %0" : "=x"(r) : "x"(left), "xm"(right));                                              \
        return r;                                                                                                     \
    }
#elif defined(__x86_64__)
#define RUNNER_ORDERED_OP(NAME, OP, EXPR)                                                                             \
    [[gnu::always_inline]] inline double NAME(double left, double right)                                              \
    {                                                                                                                 \
        asm(#OP "sd %1, %0" : "+x"(left) : "xm"(right));                                                              \
        return left;                                                                                                  \
    }
#else
#define RUNNER_ORDERED_OP(NAME, OP, EXPR)                                                                             \
    [[gnu::always_inline]] inline double NAME(double left, double right)                                              \
    {                                                                                                                 \
        return left != left ? left + 0.0 : (EXPR);                                                                    \
    }
#endif
RUNNER_ORDERED_OP(Ops_Add, add, left + right)
RUNNER_ORDERED_OP(Ops_Mul, mul, left * right)
#undef RUNNER_ORDERED_OP

// A real number stored as a whole value (kind real, no flags) by one 16-byte
// move: a later load of the whole value (a push, a copy, a return) takes its
// bytes from that one store, where from two 8-byte stores it would wait for
// both to reach the cache.
[[gnu::always_inline]] inline void Ops_StoreReal(void* at, double d)
{
    static_assert(VALUE_REAL == 0 && sizeof(RValue) == 16 && offsetof(RValue, flags) == 8 &&
                  offsetof(RValue, kind) == 12);
#if defined(__x86_64__)
    _mm_storeu_pd(static_cast<double*>(at), _mm_set_sd(d));
#else
    const RValue v = RValue_Real(d);
    memcpy(at, &v, sizeof v);
#endif
}

// The parts of a variable reference operand.
constexpr uint32_t kRefIdMask = 0x0FFFFFFFu;
constexpr uint32_t kRefScopeInWord = 0x20000000u;
constexpr uint32_t kRefInstanceScope = 0x40000000u;
constexpr uint32_t kRefNoIndex = 0x80000000u;

// Kinds whose copy is the value's 16 bytes as they are and that own nothing:
// the value copy rule moves them bitwise.
constexpr uint32_t kBitwiseKinds =
    (1u << VALUE_REAL) | (1u << VALUE_OBJECT) | (1u << VALUE_INT64) | (1u << VALUE_BOOL) | (1u << VALUE_ITERATOR);

// Whether a value of this kind word (flag bits allowed) copies bitwise.
[[gnu::always_inline]] inline bool Ops_Bitwise(uint32_t kindWord)
{
    const uint32_t kind = kindWord & KIND_MASK;
    return kind < 32 && ((1u << kind) & kBitwiseKinds) != 0;
}

[[gnu::always_inline]] inline bool Ops_Bitwise(const RValue* v)
{
    return Ops_Bitwise(v->kind);
}

// The kind of the value stored at `value`, which may be unaligned stack bytes.
[[gnu::always_inline]] inline uint32_t Ops_KindAt(const void* value)
{
    uint32_t kind;
    memcpy(&kind, static_cast<const uint8_t*>(value) + offsetof(RValue, kind), 4);
    return kind & KIND_MASK;
}

[[gnu::always_inline]] inline bool Ops_IsNumber(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_BOOL;
}

// A number operand of the typed operators: a real or bool value, a double
// slot or an int32 slot.
template <uint32_t T>
[[gnu::always_inline]] inline bool Ops_ReadNumber(const uint8_t* at, double* out)
{
    if constexpr (T == VT_DOUBLE) {
        memcpy(out, at, 8);
        return true;
    } else if constexpr (T == VT_INT) {
        int32_t i;
        memcpy(&i, at, 4);
        *out = i;
        return true;
    } else {
        if (!Ops_IsNumber(Ops_KindAt(at))) return false;
        memcpy(out, at, 8);
        return true;
    }
}

// The bytes an operand of type T takes on the stack.
template <uint32_t T>
constexpr int32_t Ops_Width()
{
    return T == VT_VARIABLE ? 16 : T == VT_DOUBLE ? 8 : 4;
}

// The slot a variable reference names.
[[gnu::always_inline]] inline int32_t Ops_SlotOf(const uint8_t* operand)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    return static_cast<int32_t>(ref & kRefIdMask) - kVariableSlotBase;
}

// Kinds that a local variable's push and pop move by their 16 bytes, a
// string taking or giving up one reference of its record on the way: the
// kinds that copy bitwise, and strings.
constexpr uint32_t kLocalMoveKinds = kBitwiseKinds | (1u << VALUE_STRING);

[[gnu::always_inline]] inline bool Ops_MovesToLocal(uint32_t kindWord)
{
    const uint32_t kind = kindWord & KIND_MASK;
    return kind < 32 && ((1u << kind) & kLocalMoveKinds) != 0;
}

// The value's own reference for a copy of it pushed: a string's record
// gains one; the other kinds of kLocalMoveKinds own nothing.
[[gnu::always_inline]] inline void Ops_ShareForCopy(const RValue* v)
{
    if ((v->kind & KIND_MASK) == VALUE_STRING && v->pRefString != nullptr) v->pRefString->IncRef();
}

// Stores the value at `value` (a kLocalMoveKinds kind, whose reference the
// cell takes over) into a local's cell that owns nothing or holds a string;
// the string it held loses the cell's reference. False, with nothing done,
// for any other pair: the general store serves them.
[[gnu::always_inline]] inline bool Ops_StoreToLocal(RValue* cell, const uint8_t* value)
{
    if (cell == nullptr || !Ops_MovesToLocal(Ops_KindAt(value))) return false;
    const uint32_t old = cell->kind & KIND_MASK;
    RefString* dropped = nullptr;
    if (old == VALUE_STRING) dropped = cell->pRefString;
    else if (RValue_OwnsPayload(cell)) return false;
    memcpy(cell, value, sizeof(RValue));
    if (dropped != nullptr) {
        if (dropped->m_refCount > 1) --dropped->m_refCount;
        else dropped->DecRef();
    }
    return true;
}

// The NaN that the script-object operators leave for every NaN result (the
// runtime's quiet NaN, JS_NaN's bits).
[[gnu::always_inline]] inline double Ops_ScriptNaN()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}
