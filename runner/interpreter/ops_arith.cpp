// Arithmetic and logic: the two-operand operators add to shr and the unary
// neg and not. The typed forms work on the slot types that the word names;
// a value slot takes the type of its kind. The script-object variants (the
// word's variant field) live in ops_script.cpp.

#include <cmath>
#include <cstring>

#include "runner/objects/object_base.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/ref_string_join.h"
#include "runner/interpreter/ops_fast.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/ops_script.h"
#include "runner/interpreter/variables.h"
#include "runner/probes/debugger_link.h"

namespace {

// Effective operand types.
enum Eff : uint8_t { E_N, E_F, E_I, E_L, E_B, E_S, E_BAD };

struct Operand {
    Eff type = E_BAD;
    bool isValue = false;
    double d = 0;
    float f = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
    RValue v{};
};

struct Result {
    Eff type = E_BAD;  // E_BAD: no result (unsupported pair)
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
};

// The texts one handler reports. Refused kinds are, in order: array, pointer,
// undefined, any other kind. A null string text means strings are operands.
struct Messages {
    const char* top[4];
    const char* left[4];
    const char* stringTopValue;
    const char* stringLeftValue;
    const char* stringTopSlot;
    const char* stringLeftSlot;
    const char* unsupported;
    const char* zero;
};

#define OPS_KINDS(prefix) \
    {prefix "illegal array use", prefix "illegal pointer use", prefix "undefined value", prefix "Malformed variable"}
#define OPS_STRING(prefix) prefix "Execution Engine - Cannot operate on string type"

const Messages kAdd = {OPS_KINDS("DoAdd :1: "), OPS_KINDS("DoAdd :2: "), nullptr, nullptr, nullptr, nullptr,
                       "DoAdd :: Execution Error", nullptr};
const Messages kSub = {OPS_KINDS("DoSub :1: "),
                       OPS_KINDS("DoSub :2: "),
                       OPS_STRING("DoSub :: "),
                       OPS_STRING("DoSub :: "),
                       OPS_STRING("DoSub :: "),
                       OPS_STRING("DoSub :: "),
                       "DoSub:: Execution Error",
                       nullptr};
const Messages kMul = {{"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"},
                       {"Variable is malformed", "illegal pointer use", "undefined value", "Variable is malformed"},
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       "DoMul :: Execution Error",
                       nullptr};
const Messages kDiv = {OPS_KINDS("DoDiv :1: "),
                       OPS_KINDS("DoDiv :2: "),
                       OPS_STRING("DoDiv :1: "),
                       OPS_STRING("DoDiv :: "),
                       OPS_STRING("DoDiv :: "),
                       OPS_STRING("DoDiv :: "),
                       "DoDiv :: Execution Error",
                       "DoDiv :: Divide by zero"};
const Messages kRem = {OPS_KINDS("DoRem :1: "),
                       OPS_KINDS("DoRem :2: "),
                       OPS_STRING("DoRem :1: "),
                       OPS_STRING("DoRem :: "),
                       OPS_STRING("DoRem :: "),
                       OPS_STRING("DoRem :: "),
                       "DoRem :: Execution Error",
                       "DoRem :: Divide by zero"};
const Messages kMod = {OPS_KINDS("DoMod :1: "),
                       OPS_KINDS("DoMod :2: "),
                       OPS_STRING("DoMod :1: "),
                       OPS_STRING("DoMod :: "),
                       OPS_STRING("DoMod :: "),
                       OPS_STRING("DoMod :: "),
                       "DoMod :: Execution Error",
                       "DoMod :: Divide by zero"};
const Messages kAnd = {OPS_KINDS("DoAnd :1: "),
                       OPS_KINDS("DoAnd :2: "),
                       OPS_STRING("DoAnd :1: "),
                       OPS_STRING("DoAnd :2: "),
                       OPS_STRING("DoAnd :: "),
                       OPS_STRING("DoAnd :: "),
                       "DoAnd :: Execution Error",
                       nullptr};
const Messages kOr = {OPS_KINDS("DoOr :1: "),
                      OPS_KINDS("DoOr :2: "),
                      OPS_STRING("DoOr :1: "),
                      OPS_STRING("DoOr :2: "),
                      OPS_STRING("DoOr :: "),
                      OPS_STRING("DoOr :2: "),
                      "DoOr :: Execution Error",
                      nullptr};
const Messages kXor = {OPS_KINDS("DoXor :1: "),
                       OPS_KINDS("DoXor :2: "),
                       OPS_STRING("DoXor :1: "),
                       OPS_STRING("DoXor :2: "),
                       OPS_STRING("DoXor :1: "),
                       OPS_STRING("DoXor :2: "),
                       "DoXor :: Execution Error",
                       nullptr};
const Messages kShl = {OPS_KINDS("DoShl :: "),
                       OPS_KINDS("DoShl :2: "),
                       OPS_STRING("DoShl :: "),
                       OPS_STRING("DoShl :2: "),
                       OPS_STRING("DoShl :: "),
                       OPS_STRING("DoShl :2: "),
                       "DoShl :: Execution Error",
                       nullptr};
const Messages kShr = {OPS_KINDS("DoShr :1: "),
                       OPS_KINDS("DoShr :2: "),
                       OPS_STRING("DoShr :1: "),
                       OPS_STRING("DoShr :2: "),
                       OPS_STRING("DoShr :1: "),
                       OPS_STRING("DoShr :2: "),
                       "DoShr :: Execution Error",
                       nullptr};

#undef OPS_KINDS
#undef OPS_STRING

// Index into a handler's refused-kind texts, or -1 for a kind with a type.
int RefusedIndex(uint32_t kind)
{
    switch (kind) {
    case VALUE_ARRAY: return 0;
    case VALUE_PTR: return 1;
    case VALUE_UNDEFINED: return 2;
    default: return 3;
    }
}

// Reads an operand and takes its effective type; a refused kind or string is
// reported here and leaves the operand without a type (E_BAD), so that the
// pair is then unsupported as well.
Operand ReadOperand(uint32_t type, const uint8_t* at, bool top, const Messages& m, VMExec* frame)
{
    Operand op;
    switch (type) {
    case VT_DOUBLE: memcpy(&op.d, at, 8); op.type = E_N; break;
    case VT_FLOAT: memcpy(&op.f, at, 4); op.type = E_F; break;
    case VT_INT: memcpy(&op.i, at, 4); op.type = E_I; break;
    case VT_LONG: memcpy(&op.l, at, 8); op.type = E_L; break;
    case VT_BOOL: memcpy(&op.i, at, 4); op.type = E_B; break;
    case VT_STRING: {
        op.s = Ops_LoadString(at);
        const char* refusal = top ? m.stringTopSlot : m.stringLeftSlot;
        if (refusal != nullptr) VMError(frame, "%s", refusal);
        else op.type = E_S;
        break;
    }
    case VT_VARIABLE: {
        op.isValue = true;
        op.v = Slot_Load(at);
        switch (RValue_Kind(&op.v)) {
        case VALUE_REAL:
        case VALUE_BOOL: op.d = op.v.val; op.type = E_N; break;
        case VALUE_INT32: op.i = op.v.v32; op.type = E_I; break;
        case VALUE_INT64: op.l = op.v.v64; op.type = E_L; break;
        case VALUE_STRING: {
            op.s = op.v.pRefString;
            const char* refusal = top ? m.stringTopValue : m.stringLeftValue;
            if (refusal != nullptr) VMError(frame, "%s", refusal);
            else op.type = E_S;
            break;
        }
        default: VMError(frame, "%s", (top ? m.top : m.left)[RefusedIndex(RValue_Kind(&op.v))]); break;
        }
        break;
    }
    default: break;  // types without a slot: an unsupported pair
    }
    return op;
}

// Drops the operand's references once its slot has been consumed.
void ReleaseOperand(Operand& op, uint32_t type, const uint8_t* at)
{
    if (type == VT_STRING) RefString_Release(op.s);
    else if (type == VT_VARIABLE) Ops_ReleaseLoaded(&op.v, at);
}

// Writes the result into the slot that ends at `end`; returns its start.
uint8_t* WriteResult(uint8_t* end, bool asValue, const Result& r)
{
    if (asValue) {
        RValue v = RValue_Undefined();
        switch (r.type) {
        case E_N: v = RValue_Real(r.d); break;
        case E_I: v = RValue_Int32(r.i); break;
        case E_L: v = RValue_Int64(r.l); break;
        case E_B: v = RValue_Bool(r.i != 0); break;
        case E_S:
            v.kind = VALUE_STRING;
            v.pRefString = r.s;
            break;
        default: break;
        }
        Slot_Store(end - sizeof(RValue), v);
        return end - sizeof(RValue);
    }
    switch (r.type) {
    case E_N: memcpy(end - 8, &r.d, 8); return end - 8;
    case E_L: memcpy(end - 8, &r.l, 8); return end - 8;
    case E_S: Ops_StoreString(end - 8, r.s); return end - 8;
    default: memcpy(end - 4, &r.i, 4); return end - 4;  // int32, bool, and no result
    }
}

// The effective pair, left then right.
constexpr uint32_t P(Eff left, Eff right) { return static_cast<uint32_t>(left) << 4 | right; }

inline double AsDouble(const Operand& op)
{
    switch (op.type) {
    case E_I: return op.i;
    case E_L: return static_cast<double>(op.l);
    default: return op.d;
    }
}

inline int64_t AsInt64(const Operand& op)
{
    switch (op.type) {
    case E_I: return op.i;
    case E_L: return op.l;
    default: return Ops_Trunc64(op.d);
    }
}

// The pairs of every numeric operator, by the kind of their result.
enum PairClass { PC_NONE, PC_DOUBLE, PC_INT, PC_LONG };

PairClass NumericPair(const Operand& a, const Operand& b)
{
    switch (P(a.type, b.type)) {
    case P(E_N, E_N):
    case P(E_N, E_I):
    case P(E_I, E_N):
    case P(E_L, E_N):
    case P(E_N, E_L): return PC_DOUBLE;
    case P(E_I, E_I): return PC_INT;
    case P(E_I, E_L):
    case P(E_L, E_I):
    case P(E_L, E_L): return PC_LONG;
    default: return PC_NONE;
    }
}

Result Number(double d)
{
    Result r;
    r.type = E_N;
    r.d = d;
    return r;
}
Result Int(int32_t i)
{
    Result r;
    r.type = E_I;
    r.i = i;
    return r;
}
Result Long(int64_t l)
{
    Result r;
    r.type = E_L;
    r.l = l;
    return r;
}
Result Text(RefString* s)
{
    Result r;
    r.type = E_S;
    r.s = s;
    return r;
}

// Longest text a string record can hold: its length is a 32-bit count.
constexpr int64_t kMaxTextLength = INT32_MAX;

// The text `count` times (none for a count of 0 or less); null when the
// result would not fit a text.
RefString* Repeat(int32_t count, const RefString* what)
{
    const char* a = Ops_Text(what);
    const size_t la = strlen(a);
    // The empty text repeated any number of times is the empty text at once.
    const uint64_t n = count > 0 && la != 0 ? static_cast<uint64_t>(count) : 0;
    if (la != 0 && n > static_cast<uint64_t>(kMaxTextLength) / la) return nullptr;
    RefString* record = RefString::WithLength(static_cast<int32_t>(la * n));
    if (record->m_thing == nullptr) return record;
    auto* text = const_cast<char*>(record->m_thing);
    for (uint64_t k = 0; k < n; ++k) memcpy(text + k * la, a, la);
    return record;
}

enum class Arith { Add, Sub, Mul, Div };

Result ComputeArith(Arith op, const Operand& a, const Operand& b, const Messages& m, VMExec* frame)
{
    switch (NumericPair(a, b)) {
    case PC_DOUBLE: {
        const double x = AsDouble(a), y = AsDouble(b);
        switch (op) {
        case Arith::Add: return Number(Ops_Add(x, y));
        case Arith::Sub: return Number(x - y);
        case Arith::Mul: return Number(Ops_Mul(x, y));
        case Arith::Div: return Number(x / y);
        }
        break;
    }
    case PC_INT:
        switch (op) {
        case Arith::Add: return Int(Ops_Add32(a.i, b.i));
        case Arith::Sub: return Int(Ops_Sub32(a.i, b.i));
        case Arith::Mul: return Int(Ops_Mul32(a.i, b.i));
        case Arith::Div:
            if (b.i == 0) {
                VMError(frame, "%s", m.zero);
                return Int(0);
            }
            return Int(Ops_Div32(a.i, b.i));
        }
        break;
    case PC_LONG: {
        const int64_t x = AsInt64(a), y = AsInt64(b);
        switch (op) {
        case Arith::Add: return Long(Ops_Add64(x, y));
        case Arith::Sub: return Long(Ops_Sub64(x, y));
        case Arith::Mul: return Long(Ops_Mul64(x, y));
        case Arith::Div:
            if (y == 0) {
                VMError(frame, "%s", m.zero);
                return Long(0);
            }
            return Long(Ops_Div64(x, y));
        }
        break;
    }
    case PC_NONE: break;
    }
    // A text too long to make is reported and still leaves a string slot
    // (without a record): the result's width never depends on the values.
    RefString* text = nullptr;
    if (op == Arith::Add && a.type == E_S && b.type == E_S) text = Ops_JoinTexts(a.s, b.s);
    else if (op == Arith::Mul && (a.type == E_N || a.type == E_I) && b.type == E_S)
        text = Repeat(a.type == E_I ? a.i : Ops_Trunc32(a.d), b.s);
    else return Result{};
    if (text == nullptr) VMError(frame, "%s", m.unsupported);
    return Text(text);
}

// A number divisor is zero for the integer quotient when it is below 1 in
// magnitude.
bool ZeroDivisor(const Operand& b, bool forMod)
{
    switch (b.type) {
    case E_I: return b.i == 0;
    case E_L: return b.l == 0;
    default: return forMod ? std::fabs(b.d) < 1e-10 : Ops_Trunc32(std::fabs(b.d)) == 0;
    }
}

Result ComputeRem(const Operand& a, const Operand& b, const Messages& m, VMExec* frame)
{
    const PairClass pc = NumericPair(a, b);
    if (pc == PC_NONE) return Result{};
    const bool zero = ZeroDivisor(b, false);
    if (zero) VMError(frame, "%s", m.zero);
    switch (P(a.type, b.type)) {
    case P(E_I, E_N): return Number(zero ? 0 : Ops_Div32(a.i, Ops_Trunc32(b.d)));
    case P(E_N, E_L): return Long(zero ? 0 : Ops_Div64(Ops_Trunc64(a.d), b.l));
    case P(E_I, E_I): return Int(zero ? 0 : Ops_Div32(a.i, b.i));
    default: break;
    }
    const int64_t q = zero ? 0 : Ops_Div64(AsInt64(a), AsInt64(b));
    return pc == PC_DOUBLE ? Number(static_cast<double>(q)) : Long(q);
}

Result ComputeMod(const Operand& a, const Operand& b, const Messages& m, VMExec* frame)
{
    const PairClass pc = NumericPair(a, b);
    if (pc == PC_NONE) return Result{};
    const bool zero = ZeroDivisor(b, true);
    if (zero) VMError(frame, "%s", m.zero);
    switch (pc) {
    case PC_DOUBLE: return Number(zero ? 0 : std::fmod(AsDouble(a), AsDouble(b)));
    case PC_INT: return Int(zero ? 0 : Ops_Rem32(a.i, b.i));
    default: return Long(zero ? 0 : Ops_Rem64(AsInt64(a), AsInt64(b)));
    }
}

enum class Bits { And, Or, Xor };

template <typename T>
T Combine(Bits op, T x, T y)
{
    switch (op) {
    case Bits::And: return x & y;
    case Bits::Or: return x | y;
    default: return x ^ y;
    }
}

Result ComputeBits(Bits op, const Operand& a, const Operand& b)
{
    switch (NumericPair(a, b)) {
    case PC_DOUBLE: return Number(static_cast<double>(Combine(op, AsInt64(a), AsInt64(b))));
    case PC_INT: return Int(Combine(op, a.i, b.i));
    case PC_LONG: return Long(Combine(op, AsInt64(a), AsInt64(b)));
    case PC_NONE: break;
    }
    if (a.type == E_B && b.type == E_B) {
        const bool x = a.i != 0, y = b.i != 0;
        Result r;
        r.type = E_B;
        r.i = op == Bits::And ? (x && y) : op == Bits::Or ? (x || y) : (x != y);
        return r;
    }
    const bool numberAndBool = (a.type == E_N && b.type == E_B) || (a.type == E_B && b.type == E_N);
    if (numberAndBool && op != Bits::Xor) {
        const Operand& n = a.type == E_N ? a : b;
        const Operand& flag = a.type == E_B ? a : b;
        // In `or` only a bool holding exactly 1 counts as set.
        const int64_t bit = op == Bits::And ? flag.i : (flag.i == 1 ? 1 : 0);
        return Number(static_cast<double>(Combine(op, Ops_Trunc64(n.d), bit)));
    }
    return Result{};
}

Result ComputeShift(bool left, bool clearTop, const Operand& a, const Operand& b)
{
    const PairClass pc = NumericPair(a, b);
    if (pc == PC_NONE) return Result{};
    const int64_t count = AsInt64(b);
    // The two 32-bit forms: int32 by int32, and int32 by number.
    if (a.type == E_I && (b.type == E_I || b.type == E_N)) {
        const int s = static_cast<int>(count & 31);
        uint32_t bits = left ? static_cast<uint32_t>(a.i) << s : static_cast<uint32_t>(a.i >> s);
        if (!left && clearTop) bits &= 0x7FFFFFFFu;
        if (b.type == E_I) return Int(static_cast<int32_t>(bits));
        // shl gives the signed result, shr the unsigned pattern.
        return Number(left ? static_cast<double>(static_cast<int32_t>(bits)) : static_cast<double>(bits));
    }
    const int s = static_cast<int>(count & 63);
    const int64_t x = AsInt64(a);
    uint64_t bits = left ? static_cast<uint64_t>(x) << s : static_cast<uint64_t>(x >> s);
    if (!left && clearTop) bits &= 0x7FFFFFFFFFFFFFFFull;
    if (pc == PC_LONG) return Long(static_cast<int64_t>(bits));
    return Number(left ? static_cast<double>(static_cast<int64_t>(bits)) : static_cast<double>(bits));
}

// The typed two-operand operation: operands are read (top first), the
// computation runs, both slots are consumed and the result takes their place.
template <typename Compute>
uint8_t* Binary(uint32_t word, uint8_t* sp, VMExec* frame, const Messages& m, Compute compute)
{
    const uint32_t t1 = Instr_FirstType(word), t2 = Instr_SecondType(word);
    const int32_t w1 = Instr_SlotSize(t1), w2 = Instr_SlotSize(t2);
    if (Ops_Underflows(sp, w1 + w2, frame)) return Ops_StackUnderflow(frame);
    Operand right = ReadOperand(t1, sp, true, m, frame);
    Operand left = ReadOperand(t2, sp + w1, false, m, frame);
    const Result r = compute(left, right);
    if (r.type == E_BAD) VMError(frame, "%s", m.unsupported);
    ReleaseOperand(right, t1, sp);
    ReleaseOperand(left, t2, sp + w1);
    return WriteResult(sp + w1 + w2, right.isValue || left.isValue, r);
}

inline uint32_t Variant(uint32_t word) { return (word >> 8) & 0xFu; }

// `s = s + t` on a local text: the left operand is a copy of the local that
// the very next word (a plain pop into that local) replaces with the result.
// When the local and the stack hold the text's only two references, no one
// can see the text between this word and that one, so the piece is appended
// to it in place: a text built piece by piece then costs linear time instead
// of a copy per piece. Returns null when the case does not apply; the
// general path then runs with the stack untouched. A debugger's step could
// stop in between and look at the local: while one is armed every
// concatenation copies (a breakpoint on the pop changes the next word).
uint8_t* AppendToLocal(uint8_t* sp, VMExec* frame)
{
    if (Debug_Stepping() || frame->code == nullptr || frame->locals == nullptr) return nullptr;
    RValue right = Slot_Load(sp);
    const RValue left = Slot_Load(sp + sizeof(RValue));
    if (RValue_Kind(&left) != VALUE_STRING || RValue_Kind(&right) != VALUE_STRING) return nullptr;
    RefString* const record = left.pRefString;
    if (record == nullptr || right.pRefString == nullptr || record == right.pRefString || record->m_refCount != 2 ||
        right.pRefString->m_thing == nullptr)
        return nullptr;
    // The next word: pop.v.v into a plain local.
    const int64_t next = frame->pc;
    if (next < 0 || next + 8 > frame->codeLength) return nullptr;
    uint32_t word, ref;
    memcpy(&word, frame->code + next, 4);
    memcpy(&ref, frame->code + next + 4, 4);
    if (Instr_Opcode(word) != OP_POP || !(word & kOperandFlag) || Instr_Low(word) != -7 ||
        Instr_FirstType(word) != VT_VARIABLE || Instr_SecondType(word) != VT_VARIABLE ||
        (ref & (kRefNoIndex | kRefScopeInWord | kRefInstanceScope)) != (kRefNoIndex | kRefScopeInWord))
        return nullptr;
    const int32_t slot = static_cast<int32_t>(ref & kRefIdMask) - kVariableSlotBase;
    const ZVObjectBase* locals = frame->locals;
    if (slot < 0 || locals->m_slots == nullptr || slot >= locals->m_slotCount) return nullptr;
    const RValue& cell = locals->m_slots[slot];
    if (RValue_Kind(&cell) != VALUE_STRING || cell.pRefString != record) return nullptr;
    const char* tail = right.pRefString->m_thing;
    if (!RefString_AppendInPlace(record, tail, strlen(tail))) return nullptr;
    Ops_ReleaseLoaded(&right, sp);
    // The result takes the left slot, as a new text's value would.
    RValue result = RValue_Undefined();
    result.kind = VALUE_STRING;
    result.pRefString = record;
    uint8_t* const at = sp + sizeof(RValue);
    Slot_Store(at, result);
    return at;
}

} // namespace

RefString* Ops_JoinBytes(const char* left, size_t leftLength, const char* right, size_t rightLength)
{
    constexpr auto kMax = static_cast<uint64_t>(kMaxTextLength);
    if (leftLength > kMax || rightLength > kMax - leftLength) return nullptr;
    RefString* record = RefString::WithLength(static_cast<int32_t>(leftLength + rightLength));
    if (record->m_thing == nullptr) return record;
    auto* text = const_cast<char*>(record->m_thing);
    memcpy(text, left, leftLength);
    memcpy(text + leftLength, right, rightLength);
    return record;
}

RefString* Ops_JoinTexts(const RefString* left, const RefString* right)
{
    const char* a = Ops_Text(left);
    const char* b = Ops_Text(right);
    return Ops_JoinBytes(a, strlen(a), b, strlen(b));
}

uint8_t* DoAdd(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1 || Variant(word) == 2) return Script_Binary(word, sp, frame);
    if (Instr_FirstType(word) == VT_VARIABLE && Instr_SecondType(word) == VT_VARIABLE && !Ops_Underflows(sp, 32, frame))
        if (uint8_t* at = AppendToLocal(sp, frame)) return at;
    return Binary(word, sp, frame, kAdd,
                  [&](const Operand& a, const Operand& b) { return ComputeArith(Arith::Add, a, b, kAdd, frame); });
}

uint8_t* DoSub(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kSub,
                  [&](const Operand& a, const Operand& b) { return ComputeArith(Arith::Sub, a, b, kSub, frame); });
}

uint8_t* DoMul(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kMul,
                  [&](const Operand& a, const Operand& b) { return ComputeArith(Arith::Mul, a, b, kMul, frame); });
}

uint8_t* DoDiv(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kDiv,
                  [&](const Operand& a, const Operand& b) { return ComputeArith(Arith::Div, a, b, kDiv, frame); });
}

uint8_t* DoRem(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    return Binary(word, sp, frame, kRem,
                  [&](const Operand& a, const Operand& b) { return ComputeRem(a, b, kRem, frame); });
}

uint8_t* DoMod(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kMod,
                  [&](const Operand& a, const Operand& b) { return ComputeMod(a, b, kMod, frame); });
}

uint8_t* DoAnd(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) != 0) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kAnd, [](const Operand& a, const Operand& b) { return ComputeBits(Bits::And, a, b); });
}

uint8_t* DoOr(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) != 0) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kOr, [](const Operand& a, const Operand& b) { return ComputeBits(Bits::Or, a, b); });
}

uint8_t* DoXor(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) != 0) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kXor, [](const Operand& a, const Operand& b) { return ComputeBits(Bits::Xor, a, b); });
}

uint8_t* DoShl(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) != 0) return Script_Binary(word, sp, frame);
    return Binary(word, sp, frame, kShl,
                  [](const Operand& a, const Operand& b) { return ComputeShift(true, false, a, b); });
}

uint8_t* DoShr(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) != 0) return Script_Binary(word, sp, frame);
    const bool clearTop = (word & 0x8000u) != 0;
    return Binary(word, sp, frame, kShr,
                  [clearTop](const Operand& a, const Operand& b) { return ComputeShift(false, clearTop, a, b); });
}

// --- unary --------------------------------------------------------------------

namespace {

const char* const kNegRefused[4] = {"DoNeg :1: illegal array use", "DoNeg :1: illegal pointer use",
                                    "DoNeg :1: undefined value", "DoNeg :1: Malformed variable"};

enum class Unary { Neg, Not };

double UnaryDouble(Unary op, double d)
{
    if (op == Unary::Neg) return -d;  // flips the sign bit: 0 becomes -0
    return static_cast<double>(~Ops_Trunc64(d));
}

// The operand neg or not refused stays in place as the instruction's result;
// the error stops the level, whose end gives it back if the stack still
// holds it.
[[gnu::noinline, gnu::cold]] void LeaveRefused(VMExec* frame, uint8_t* sp, bool isValue)
{
    frame->refusedSlot = sp;
    frame->refusedSlotIsValue = isValue;
}

uint8_t* TypedUnary(Unary op, uint32_t word, uint8_t* sp, VMExec* frame)
{
    const uint32_t type = Instr_FirstType(word);
    if (Ops_Underflows(sp, Instr_SlotSize(type), frame)) return Ops_StackUnderflow(frame);
    const bool neg = op == Unary::Neg;
    switch (type) {
    case VT_DOUBLE: {
        double d;
        memcpy(&d, sp, 8);
        d = UnaryDouble(op, d);
        memcpy(sp, &d, 8);
        break;
    }
    case VT_FLOAT: {
        float f;
        memcpy(&f, sp, 4);
        f = neg ? -f : static_cast<float>(~Ops_Trunc32(f));
        memcpy(sp, &f, 4);
        break;
    }
    case VT_INT: {
        int32_t i;
        memcpy(&i, sp, 4);
        i = neg ? Ops_Sub32(0, i) : ~i;
        memcpy(sp, &i, 4);
        break;
    }
    case VT_LONG: {
        int64_t l;
        memcpy(&l, sp, 8);
        l = neg ? Ops_Sub64(0, l) : ~l;
        memcpy(sp, &l, 8);
        break;
    }
    case VT_BOOL: {
        int32_t b;
        memcpy(&b, sp, 4);
        b = neg ? Ops_Sub32(0, b) : (b == 0 ? 1 : 0);
        memcpy(sp, &b, 4);
        break;
    }
    case VT_STRING:
        VMError(frame, neg ? "DoNeg :: Execution Engine - Cannot operate on string type"
                           : "DoNot :: Execution Engine - Cannot operate on string type");
        LeaveRefused(frame, sp, false);
        break;
    case VT_VARIABLE: {
        RValue v = Slot_Load(sp);
        const uint32_t kind = RValue_Kind(&v);
        if (kind == VALUE_REAL || kind == VALUE_BOOL) {
            v.val = UnaryDouble(op, v.val);  // the kind stays
        } else if (kind == VALUE_INT32) {
            v.v64 = static_cast<uint32_t>(neg ? Ops_Sub32(0, v.v32) : ~v.v32);
        } else if (kind == VALUE_INT64) {
            v.v64 = neg ? Ops_Sub64(0, v.v64) : ~v.v64;
        } else {
            if (kind == VALUE_STRING) {
                VMError(frame, neg ? "DoNeg :1: Execution Engine - Cannot operate on string type"
                                   : "DoNot :: Execution Engine - Cannot operate on string type");
            } else if (neg) {
                VMError(frame, "%s", kNegRefused[RefusedIndex(kind)]);
            } else {
                VMError(frame, kind == VALUE_ARRAY ? "DoNot :: illegal array use" : "DoNot :: Malformed variable");
            }
            LeaveRefused(frame, sp, true);
        }
        Slot_Store(sp, v);
        break;
    }
    default: break;  // types without a slot: nothing
    }
    return sp;
}

} // namespace

uint8_t* DoNeg(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1 || Variant(word) == 2) return Script_Unary(word, sp, frame);
    return TypedUnary(Unary::Neg, word, sp, frame);
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (Variant(word) == 1 || Variant(word) == 2) return Script_Unary(word, sp, frame);
    return TypedUnary(Unary::Not, word, sp, frame);
}

// A text converts to itself, so the result is the left text followed by the
// right one (each read up to its first NUL, a missing text empty), made as
// one block with its record. Where the join would be too long the general
// handler throws its RangeError.
uint8_t* VM_JoinTextValues(uint8_t* sp)
{
    if (Ops_KindAt(sp) != VALUE_STRING || Ops_KindAt(sp + sizeof(RValue)) != VALUE_STRING) return nullptr;
    RefString* const right = Slot_Load(sp).pRefString;
    RefString* const left = Slot_Load(sp + sizeof(RValue)).pRefString;
    const char* const a = Ops_Text(left);
    const char* const b = Ops_Text(right);
    RefString* const joined = RefString_JoinInline(a, strlen(a), b, strlen(b));
    if (joined == nullptr) return nullptr;
    if (right != nullptr) Ops_DropText(right);
    if (left != nullptr) Ops_DropText(left);
    RValue result = RValue_Undefined();
    result.kind = VALUE_STRING;
    result.pRefString = joined;
    uint8_t* const at = sp + sizeof(RValue);
    Slot_Store(at, result);
    return at;
}
