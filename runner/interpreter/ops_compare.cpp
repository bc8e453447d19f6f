// The comparison instruction set. The typed relations compare the difference
// of the operands against the runner-wide tolerance, strings byte by byte;
// relation codes 7 to 15 are the script object runtime's.

#include <cmath>
#include <cstring>

#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/ops_script.h"

namespace {

// Effective types of the comparison; arrays, pointers and objects compare by
// the low 32 bits of their reference.
enum Eff : uint8_t { E_N, E_I, E_L, E_B, E_S, E_U, E_OTHER };

struct Operand {
    Eff type = E_OTHER;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
    RValue v{};
};

Operand ReadOperand(uint32_t type, const uint8_t* at, const char* malformed, VMExec* frame)
{
    Operand op;
    switch (type) {
    case VT_DOUBLE: memcpy(&op.d, at, 8); op.type = E_N; break;
    case VT_INT: memcpy(&op.i, at, 4); op.type = E_I; break;
    case VT_LONG: memcpy(&op.l, at, 8); op.type = E_L; break;
    case VT_BOOL: memcpy(&op.i, at, 4); op.type = E_B; break;
    case VT_STRING: op.s = Ops_LoadString(at); op.type = E_S; break;
    case VT_VARIABLE:
        op.v = Slot_Load(at);
        switch (RValue_Kind(&op.v)) {
        case VALUE_REAL:
        case VALUE_BOOL: op.d = op.v.val; op.type = E_N; break;
        case VALUE_STRING: op.s = op.v.pRefString; op.type = E_S; break;
        case VALUE_INT32:
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT: op.i = static_cast<int32_t>(op.v.v64); op.type = E_I; break;
        case VALUE_INT64: op.l = op.v.v64; op.type = E_L; break;
        case VALUE_UNDEFINED: op.type = E_U; break;
        default: VMError(frame, "%s", malformed); break;
        }
        break;
    default: break;  // float slots and types without a slot compare unequal
    }
    return op;
}

void ReleaseOperand(Operand& op, uint32_t type, const uint8_t* at)
{
    if (type == VT_STRING) RefString_Release(op.s);
    else if (type == VT_VARIABLE) Ops_ReleaseLoaded(&op.v, at);
}

constexpr uint32_t P(Eff left, Eff right) { return static_cast<uint32_t>(left) << 4 | right; }

double AsDouble(const Operand& op)
{
    switch (op.type) {
    case E_I:
    case E_B: return op.i;
    case E_L: return static_cast<double>(op.l);
    default: return op.d;
    }
}

// A bool against a string: the string counts as 1 when it has a record.
int32_t AsInt(const Operand& op)
{
    return op.type == E_S ? (op.s != nullptr ? 1 : 0) : op.i;
}

// Byte-wise text order; a missing text is empty, but against a non-empty
// text it orders after it, whichever side it is on.
int CompareTexts(const RefString* a, const RefString* b)
{
    const char* x = a != nullptr ? a->m_thing : nullptr;
    const char* y = b != nullptr ? b->m_thing : nullptr;
    const bool xEmpty = x == nullptr || *x == '\0';
    const bool yEmpty = y == nullptr || *y == '\0';
    if (xEmpty && yEmpty) return 0;
    if (x == nullptr || y == nullptr) return 1;
    const int c = strcmp(x, y);  // compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}


// The difference of two integers as a number, without wrapping: its sign is
// always the order of the values, so -2147483648 stays below 1.
double IntegerDifference(int64_t x, int64_t y)
{
    int64_t d;
    if (!__builtin_sub_overflow(x, y, &d)) return static_cast<double>(d);
    return static_cast<double>(x) - static_cast<double>(y);
}

bool Compare(uint32_t code, const Operand& a, const Operand& b)
{
    const double e = NumericCompareEpsilon;
    switch (P(a.type, b.type)) {
    case P(E_N, E_N):
    case P(E_N, E_I):
    case P(E_N, E_L):
    case P(E_I, E_N):
    case P(E_L, E_N): return Compare_Holds(code, AsDouble(a) - AsDouble(b), e);  // NaN: every relation false
    case P(E_I, E_I):
    case P(E_I, E_B):
    case P(E_B, E_I):
    case P(E_B, E_B):
    case P(E_B, E_S):
    case P(E_S, E_B): return Compare_Holds(code, IntegerDifference(AsInt(a), AsInt(b)), e);
    case P(E_I, E_L):
    case P(E_L, E_I):
    case P(E_L, E_L): {
        const int64_t x = a.type == E_I ? a.i : a.l;
        const int64_t y = b.type == E_I ? b.i : b.l;
        return Compare_Holds(code, IntegerDifference(x, y), e);
    }
    case P(E_N, E_B):
    case P(E_B, E_N): return Compare_Holds(code, Ops_Trunc32(AsDouble(a) - AsDouble(b)), e);
    case P(E_S, E_S): return Compare_Holds(code, CompareTexts(a.s, b.s), 0);
    case P(E_U, E_U): return Compare_Holds(code, 0, 0);
    default: return code == 4;
    }
}

} // namespace

uint8_t* DoSet(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    const uint32_t code = (word >> 8) & 0xFu;
    if (code >= 7) return Script_Set(word, sp, frame);
    const uint32_t t1 = Instr_FirstType(word), t2 = Instr_SecondType(word);
    const int32_t w1 = Instr_SlotSize(t1), w2 = Instr_SlotSize(t2);
    if (Ops_Underflows(sp, w1 + w2, frame)) return Ops_StackUnderflow(frame);
    Operand right = ReadOperand(t1, sp, "DoSet :1: Malformed variable", frame);
    Operand left = ReadOperand(t2, sp + w1, "DoSet :2: Malformed variable", frame);
    // Code 0 names no relation: false.
    const int32_t result = code != 0 && Compare(code, left, right) ? 1 : 0;
    ReleaseOperand(right, t1, sp);
    ReleaseOperand(left, t2, sp + w1);
    uint8_t* const at = sp + w1 + w2 - 4;
    memcpy(at, &result, 4);
    return at;
}
