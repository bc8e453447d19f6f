#include "runner/interpreter/ops_script.h"

#include <cmath>
#include <cstring>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/instructions.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/js_object.h"

namespace {

// Handler indices of the operators.
enum : uint32_t { H_CONV = 7, H_MUL = 8, H_DIV = 9, H_MOD = 11, H_ADD = 12, H_SUB = 13, H_AND = 14, H_OR = 15,
                  H_XOR = 16, H_NEG = 17, H_NOT = 18, H_SHL = 19, H_SHR = 20 };

inline uint32_t Variant(uint32_t word) { return (word >> 8) & 0xFu; }

// The operand in the slot at `at` of the type as a full value that owns
// what it holds (a string slot's reference, a value slot's payload); unset
// for types that hold no value.
RValue LoadFull(uint32_t type, const uint8_t* at)
{
    switch (type) {
    case VT_DOUBLE: {
        double d;
        memcpy(&d, at, sizeof d);
        return RValue_Real(d);
    }
    case VT_FLOAT: {
        float f;
        memcpy(&f, at, sizeof f);
        return RValue_Real(f);
    }
    case VT_INT: {
        int32_t i;
        memcpy(&i, at, sizeof i);
        return RValue_Real(i);
    }
    case VT_LONG: {
        int64_t l;
        memcpy(&l, at, sizeof l);
        return RValue_Real(static_cast<double>(l));
    }
    case VT_BOOL: {
        int32_t b;
        memcpy(&b, at, sizeof b);
        RValue v = RValue_Bool(false);
        v.val = b;
        return v;
    }
    case VT_STRING: {
        RValue v = RValue_Undefined();
        v.kind = VALUE_STRING;
        v.pRefString = Ops_LoadString(at);
        return v;
    }
    case VT_VARIABLE: {
        RValue v = Slot_Load(at);
        Slot_MoveOwner(&v, at, &v);
        return v;
    }
    case VT_UNDEFINED: return RValue_Undefined();
    default: return RValue_Unset();
    }
}

// A number value, NaN as the runtime's quiet NaN.
RValue Number(double d) { return RValue_Real(std::isnan(d) ? JS_NaN() : d); }

uint8_t* PushValue(uint8_t* base, const RValue& value)
{
    uint8_t* at = base - sizeof(RValue);
    RValue v = value;
    Slot_MoveOwner(&v, &value, at);
    Slot_Store(at, v);
    return at;
}

uint8_t* PushBool(uint8_t* base, bool b)
{
    uint8_t* at = base - 4;
    const int32_t i = b ? 1 : 0;
    memcpy(at, &i, sizeof i);
    return at;
}

struct Texts {
    const char* lhsMissing;
    const char* rhsMissing;
    const char* lhsConvert;
    const char* rhsConvert;
};

// ToNumber of both operands (left first); false after throwing.
bool Numbers(const RValue& left, const RValue& right, double* a, double* b, const Texts& t, int32_t (*convert)(RValue*, const RValue*) = F_JS_ToNumber,
             int32_t (*convertRight)(RValue*, const RValue*) = nullptr)
{
    RValue x = RValue_Real(0.0);
    RValue y = RValue_Real(0.0);
    int32_t code = convert(&x, &left);
    if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("%s", t.lhsConvert);
    if (code != JS_RESULT_OK) return false;
    code = (convertRight != nullptr ? convertRight : convert)(&y, &right);
    if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("%s", t.rhsConvert);
    if (code != JS_RESULT_OK) return false;
    *a = x.val;
    *b = y.val;
    return true;
}

double JSMod(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0.0) return JS_NaN();
    if (std::isinf(b) || a == 0.0) return a;
    return std::fmod(a, b);
}

// The text of two texts joined by `+` in out; false after throwing when the
// join would be longer than a text can be.
bool Joined(const RefString* left, const RefString* right, RValue* out)
{
    RefString* record = Ops_JoinTexts(left, right);
    if (record == nullptr) {
        JS_ThrowRangeError("NoMessage");
        return false;
    }
    *out = RValue_Undefined();
    out->kind = VALUE_STRING;
    out->pRefString = record;
    return true;
}

// A number operand read in place: a double or int32 slot, or a real value.
// Anything else (bools included) takes the conversions.
bool ReadReal(uint32_t type, const uint8_t* at, double* d)
{
    switch (type) {
    case VT_DOUBLE: memcpy(d, at, sizeof *d); return true;
    case VT_INT: {
        int32_t i;
        memcpy(&i, at, sizeof i);
        *d = i;
        return true;
    }
    case VT_VARIABLE:
        if (Ops_KindAt(at) != VALUE_REAL) return false;
        *d = Slot_Load(at).val;
        return true;
    default: return false;
    }
}

bool IsText(uint32_t type, const uint8_t* at)
{
    return type == VT_STRING || (type == VT_VARIABLE && Ops_KindAt(at) == VALUE_STRING);
}

// Computes a two-operand operator into out; false after a throw.
bool ComputeBinary(uint32_t word, const RValue& left, const RValue& right, RValue* out)
{
    const uint32_t h = Instr_HandlerIndex(word);
    double a = 0.0;
    double b = 0.0;
    switch (h) {
    case H_ADD:
        if (Variant(word) == 1) {
            RValue pl = RValue_Unset();
            RValue pr = RValue_Unset();
            int32_t code = F_JS_ToPrimitive(&pl, &left, JS_HINT_NONE);
            if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("Could not convert left-hand-side of add operator to a primitive");
            if (code == JS_RESULT_OK) {
                code = F_JS_ToPrimitive(&pr, &right, JS_HINT_NONE);
                if (code == JS_RESULT_TYPE_ERROR)
                    JS_ThrowTypeError("Could not convert right-hand-side of add operator to a primitive");
            }
            bool ok = code == JS_RESULT_OK;
            if (ok && (RValue_Kind(&pl) == VALUE_STRING || RValue_Kind(&pr) == VALUE_STRING)) {
                RValue sl = RValue_Unset();
                RValue sr = RValue_Unset();
                ok = F_JS_ToString(&sl, &pl) == JS_RESULT_OK && F_JS_ToString(&sr, &pr) == JS_RESULT_OK;
                if (ok) ok = Joined(sl.pRefString, sr.pRefString, out);
                RValue_Release(&sl);
                RValue_Release(&sr);
            } else if (ok) {
                ok = Numbers(pl, pr, &a, &b,
                             {"", "", "Could not convert left-hand-side of add operator to a number",
                              "Could not convert right-hand-side of add operator to a number"});
                if (ok) *out = Number(a + b);
            }
            RValue_Release(&pl);
            RValue_Release(&pr);
            return ok;
        }
        if (!Numbers(left, right, &a, &b,
                     {"", "", "Could not convert left-hand-side of add operator to a number # 2",
                      "Could not convert right-hand-side of add operator to a number # 2"}))
            return false;
        *out = Number(a + b);
        return true;
    case H_SUB:
        if (!Numbers(left, right, &a, &b,
                     {"", "", "Could not convert left-hand-side of subtraction operator to a number",
                      "Could not convert right-hand-side of subtraction operator to a number"}))
            return false;
        *out = Number(a - b);
        return true;
    case H_MUL:
    case H_DIV:
        if (!Numbers(left, right, &a, &b,
                     {"", "", "Could not convert left-hand-side of '*' operator to a number",
                      "Could not convert right-hand-side of '*' operator to a number"}))
            return false;
        *out = Number(h == H_MUL ? a * b : a / b);
        return true;
    case H_MOD:
        if (!Numbers(left, right, &a, &b,
                     {"", "", "Could not convert left-hand-side of '%' operator to a number",
                      "Could not convert right-hand-side of '%' operator to a number"}))
            return false;
        *out = Number(JSMod(a, b));
        return true;
    case H_AND:
    case H_OR:
    case H_XOR:
    case H_SHL: {
        static const Texts kAnd{"", "", "DoAdd - could not convert lhs expr to a number",
                                "DoAdd - could not convert rhs expr to a number"};
        static const Texts kOr{"", "", "DoOr - could not convert lhs expr to a number",
                               "DoOr - could not convert rhs expr to a number"};
        static const Texts kXor{"", "", "DoXor - could not convert lhs expr to a number",
                                "DoXor - could not convert rhs expr to a number"};
        if (!Numbers(left, right, &a, &b, h == H_AND ? kAnd : h == H_XOR ? kXor : kOr, F_JS_ToInt32)) return false;
        const auto x = static_cast<int32_t>(a);
        const auto y = static_cast<int32_t>(b);
        int32_t r = 0;
        switch (h) {
        case H_AND: r = x & y; break;
        case H_OR: r = x | y; break;
        case H_XOR: r = x ^ y; break;
        default: r = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
        }
        *out = RValue_Real(r);
        return true;
    }
    case H_SHR:
        if (word & 0x8000u) {
            if (!Numbers(left, right, &a, &b,
                         {"", "", "DoOr - could not convert lhs expr to a number #1",
                          "DoOr - could not convert rhs expr to a number #1"},
                         F_JS_ToUint32))
                return false;
            *out = RValue_Real(static_cast<uint32_t>(a) >> (static_cast<uint32_t>(b) & 31));
            return true;
        }
        if (!Numbers(left, right, &a, &b,
                     {"", "", "DoOr - could not convert lhs expr to a number #2",
                      "DoOr - could not convert rhs expr to a number #2"},
                     F_JS_ToInt32, F_JS_ToUint32))
            return false;
        *out = RValue_Real(static_cast<int32_t>(a) >> (static_cast<uint32_t>(b) & 31));
        return true;
    default: return false;
    }
}

// The presence messages: left (or either), right.
void PresenceTexts(uint32_t word, const char** left, const char** right)
{
    switch (Instr_HandlerIndex(word)) {
    case H_ADD:
        if (Variant(word) == 1) {
            *left = "could not find variable before '+' operator";
            *right = "could not find variable after '+' operator";
        } else {
            *left = "could not find variable before '+'";
            *right = "could not find variable after '+'";
        }
        return;
    case H_SUB: *left = "could not find variable before '-'"; *right = "could not find variable after '-'"; return;
    case H_MUL: *left = *right = "could not find lhs variable on multiply"; return;
    case H_DIV: *left = *right = "could not find lhs variable on div"; return;
    case H_MOD: *left = *right = "could not find lhs variable on mod"; return;
    case H_AND: *left = "could not find variable before '&'"; *right = "could not find variable after '&'"; return;
    case H_OR: *left = "could not find variable before '|'"; *right = "could not find variable after '|'"; return;
    case H_XOR: *left = "could not find variable before '^'"; *right = "could not find variable after '^'"; return;
    case H_SHL: *left = "could not find variable before '<<'"; *right = "could not find variable after '<<'"; return;
    default: *left = "could not find variable before '>>'"; *right = "could not find variable after '>>'"; return;
    }
}

} // namespace

uint8_t* Script_Binary(uint32_t word, uint8_t* sp, VMExec* frame)
{
    const uint32_t t1 = Instr_FirstType(word), t2 = Instr_SecondType(word);
    const int32_t w1 = Instr_SlotSize(t1), w2 = Instr_SlotSize(t2);
    if (Ops_Underflows(sp, w1 + w2, frame)) return Ops_StackUnderflow(frame);
    uint8_t* const base = sp + w1 + w2;
    // Two numbers need no conversion, and two texts joined by `+` need none
    // either: each converts to itself, and nothing a script defines runs.
    const uint32_t h = Instr_HandlerIndex(word);
    if (h == H_ADD || h == H_SUB || h == H_MUL || h == H_DIV || h == H_MOD) {
        double a = 0.0;
        double b = 0.0;
        if (ReadReal(t2, sp + w1, &a) && ReadReal(t1, sp, &b)) {
            const double r = h == H_ADD ? a + b : h == H_SUB ? a - b : h == H_MUL ? a * b : h == H_DIV ? a / b : JSMod(a, b);
            return PushValue(base, Number(r));
        }
        if (h == H_ADD && Variant(word) == 1 && IsText(t1, sp) && IsText(t2, sp + w1)) {
            RValue right = LoadFull(t1, sp);
            RValue left = LoadFull(t2, sp + w1);
            RValue joined = RValue_Unset();
            const bool ok = Joined(left.pRefString, right.pRefString, &joined);
            RValue_Release(&left);
            RValue_Release(&right);
            // After a throw the operands are consumed; the catching level
            // drops its stack.
            return ok ? PushValue(base, joined) : base;
        }
    }
    RValue right = LoadFull(t1, sp);
    RValue left = LoadFull(t2, sp + w1);
    RValue result = RValue_Unset();
    const char* leftMissing;
    const char* rightMissing;
    PresenceTexts(word, &leftMissing, &rightMissing);
    bool ok = false;
    if (RValue_Kind(&left) == VALUE_UNSET) JS_ThrowReferenceError("%s", leftMissing);
    else if (RValue_Kind(&right) == VALUE_UNSET) JS_ThrowReferenceError("%s", rightMissing);
    else ok = ComputeBinary(word, left, right, &result);
    RValue_Release(&left);
    RValue_Release(&right);
    if (!ok) {
        RValue_Release(&result);
        // The operands are consumed; the catching level drops its stack.
        return base;
    }
    return PushValue(base, result);
}

uint8_t* Script_Unary(uint32_t word, uint8_t* sp, VMExec* frame)
{
    const uint32_t t1 = Instr_FirstType(word);
    const int32_t w1 = Instr_SlotSize(t1);
    if (Ops_Underflows(sp, w1, frame)) return Ops_StackUnderflow(frame);
    RValue value = LoadFull(t1, sp);
    uint8_t* const base = sp + w1;
    const bool neg = Instr_HandlerIndex(word) == H_NEG;
    const uint32_t variant = Variant(word);
    uint8_t* top = base;
    if (RValue_Kind(&value) == VALUE_UNSET) {
        JS_ThrowReferenceError("%s", neg ? (variant == 1 ? "could not find lhs variable in unary-"
                                                         : "could not find lhs variable in unary - #2")
                                         : (variant == 1 ? "could not find lhs variable in logical not"
                                                         : "could not find lhs variable in binary not"));
    } else if (!neg && variant == 1) {
        top = PushBool(base, !JS_ToBoolean(&value));
    } else {
        RValue number = RValue_Real(0.0);
        const int32_t code = neg ? F_JS_ToNumber(&number, &value) : F_JS_ToInt32(&number, &value);
        if (code == JS_RESULT_TYPE_ERROR)
            JS_ThrowTypeError("%s", neg ? "Unary - could not convert expr to a number"
                                        : "Unary ~ could not convert expr to a number");
        if (code == JS_RESULT_OK) {
            double d = number.val;
            if (neg) d = variant == 1 ? (std::isnan(d) ? d : -d) : d;
            else d = static_cast<double>(~static_cast<int32_t>(d));
            top = PushValue(base, Number(d));
        }
    }
    RValue_Release(&value);
    return top;
}

uint8_t* Script_Set(uint32_t word, uint8_t* sp, VMExec* frame)
{
    const uint32_t t1 = Instr_FirstType(word), t2 = Instr_SecondType(word);
    const int32_t w1 = Instr_SlotSize(t1), w2 = Instr_SlotSize(t2);
    if (Ops_Underflows(sp, w1 + w2, frame)) return Ops_StackUnderflow(frame);
    RValue right = LoadFull(t1, sp);
    RValue left = LoadFull(t2, sp + w1);
    uint8_t* const base = sp + w1 + w2;
    const uint32_t code = Variant(word);
    const char* leftMissing = "could not find lhs variable on assignment";
    const char* rightMissing = leftMissing;
    if (code == 11) {
        leftMissing = "could not find variable before 'in'";
        rightMissing = "could not find variable after 'in'";
    } else if (code == 12 || code == 13) {
        leftMissing = "could not find variable before comparison";
        rightMissing = "could not find variable after comparison";
    } else if (code >= 14) {
        leftMissing = "could not find variable before '==='/'!=='";
        rightMissing = "could not find variable after '==='/'!=='";
    }
    bool ok = false;
    bool answer = false;
    if (RValue_Kind(&left) == VALUE_UNSET) {
        JS_ThrowReferenceError("%s", leftMissing);
    } else if (RValue_Kind(&right) == VALUE_UNSET) {
        JS_ThrowReferenceError("%s", rightMissing);
    } else if (code >= 7 && code <= 10) {
        RValue r = RValue_Undefined();
        int32_t c;
        if (code == 7 || code == 10) c = JS_RelationalCompare(&r, &left, &right, true);
        else c = JS_RelationalCompare(&r, &right, &left, false);
        ok = c == JS_RESULT_OK;
        const bool defined = RValue_Kind(&r) == VALUE_REAL;
        if (code == 7 || code == 8) answer = defined && r.val != 0.0;
        else answer = defined && r.val == 0.0;
    } else if (code == 11) {
        if (RValue_Kind(&right) != VALUE_OBJECT || right.pObj == nullptr) {
            JS_ThrowTypeError("right-hand side of in operator must be an object");
        } else {
            RValue name = RValue_Unset();
            const int32_t c = F_JS_ToString(&name, &left);
            if (c == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
            if (c == JS_RESULT_OK) {
                RValue found = RValue_Unset();
                answer = JS_GetProperty(right.pObj, &found, Ops_Text(name.pRefString)) != VALUE_UNSET;
                ok = true;
            }
            RValue_Release(&name);
        }
    } else if (code == 12 || code == 13) {
        RValue r = RValue_Real(0.0);
        ok = JS_AbstractEquals(&r, &left, &right) == JS_RESULT_OK;
        answer = (r.val != 0.0) == (code == 12);
    } else {
        answer = JS_StrictEquals(&left, &right) == (code == 14);
        ok = true;
    }
    RValue_Release(&left);
    RValue_Release(&right);
    return ok ? PushBool(base, answer) : base;
}

uint8_t* Script_Conv(uint32_t word, uint8_t* sp, VMExec* frame)
{
    const uint32_t t1 = Instr_FirstType(word);
    const int32_t w1 = Instr_SlotSize(t1);
    if (Ops_Underflows(sp, w1, frame)) return Ops_StackUnderflow(frame);
    RValue value = LoadFull(t1, sp);
    uint8_t* const base = sp + w1;
    uint8_t* top = base;
    if (RValue_Kind(&value) == VALUE_UNSET) {
        JS_ThrowReferenceError("could not find lhs variable on conv");
    } else if (word & 0x0100u) {
        top = PushBool(base, JS_ToBoolean(&value));
    } else {
        RValue number = RValue_Real(0.0);
        const int32_t code = F_JS_ToNumber(&number, &value);
        if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("DoConv - could not convert expr to a number");
        if (code == JS_RESULT_OK) top = PushValue(base, Number(number.val));
    }
    RValue_Release(&value);
    return top;
}
