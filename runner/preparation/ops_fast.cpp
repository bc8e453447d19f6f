// Typed fast paths that preparation chooses for the commonest words: constant
// pushes, number arithmetic and comparison, and the reads and writes of local
// and self variables. Each does exactly what its general handler does for the
// operands it takes (plain numbers, values that own nothing) and hands every
// other case to that handler, which then sees the stack untouched.

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/shell/stop_request.h"
#include "runner/objects/instance.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_data.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string_join.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/argument_variables.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/own_cell.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/js_functions.h"
#include "runner/interpreter/js_for_in.h"
#include "runner/objects/js_to_number.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/ops_fast.h"
#include "runner/interpreter/ops_fast_array.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/self_cell.h"
#include "runner/interpreter/variables.h"
#include "runner/preparation/prepare.h"
#include "runner/interpreter/ops_property.h"
#include "runner/probes/debugger_link.h"

namespace {

constexpr int32_t kSelf = -1;
constexpr int32_t kLocal = -7;
constexpr int32_t kArgumentScope = -13;

enum class Op { Add, Sub, Mul, Div };

// The general handler of the word's operation: every pair that a fast form
// leaves.
template <Op O>
uint8_t* GeneralArith(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    switch (O) {
    case Op::Add: return DoAdd(word, sp, operand, frame);
    case Op::Sub: return DoSub(word, sp, operand, frame);
    case Op::Mul: return DoMul(word, sp, operand, frame);
    default: return DoDiv(word, sp, operand, frame);
    }
}

// The operation on two numbers; add and mul keep the left operand's NaN, as
// the general path's do.
template <Op O>
[[gnu::always_inline]] inline double Arith(double left, double right)
{
    switch (O) {
    case Op::Add: return Ops_Add(left, right);
    case Op::Sub: return left - right;
    case Op::Mul: return Ops_Mul(left, right);
    default: return left / right;
    }
}

// The arithmetic words with at least one value operand and the double pair:
// the result is a real value (or a double slot for two double slots).
template <Op O, uint32_t T1, uint32_t T2>
uint8_t* FastArith(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    double right, left;
    if (Ops_Underflows(sp, w1 + w2, frame) || !Ops_ReadNumber<T1>(sp, &right) || !Ops_ReadNumber<T2>(sp + w1, &left))
        [[unlikely]]
        return GeneralArith<O>(word, sp, operand, frame);
    const double r = Arith<O>(left, right);
    uint8_t* const end = sp + w1 + w2;
    if constexpr (T1 == VT_VARIABLE || T2 == VT_VARIABLE) {
        Slot_Store(end - sizeof(RValue), RValue_Real(r));
        return end - sizeof(RValue);
    } else {
        memcpy(end - 8, &r, 8);
        return end - 8;
    }
}

// The script-object form (variant 1) of add, sub, mul and div on two
// numbers: a real value, an int32 or a double constant each. Two numbers
// convert to themselves, so this is Script_Binary's own number path: the
// result is always a value and a NaN is the runtime's quiet NaN. Every other
// pair (texts, bools, objects, missing values) goes to the general handler.
template <uint32_t T>
[[gnu::always_inline]] inline bool ReadScriptNumber(const uint8_t* at, double* out)
{
    if constexpr (T == VT_VARIABLE) {
        if (Ops_KindAt(at) != VALUE_REAL) return false;
        memcpy(out, at, 8);
        return true;
    } else {
        return Ops_ReadNumber<T>(at, out);
    }
}

} // namespace

namespace {

template <Op O, uint32_t T1, uint32_t T2>
uint8_t* ScriptArith(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    double right, left;
    if (Ops_Underflows(sp, w1 + w2, frame)) [[unlikely]]
        return GeneralArith<O>(word, sp, operand, frame);
    if (!ReadScriptNumber<T1>(sp, &right) || !ReadScriptNumber<T2>(sp + w1, &left)) [[unlikely]] {
        if constexpr (O == Op::Add && T1 == VT_VARIABLE && T2 == VT_VARIABLE)
            if (uint8_t* const at = VM_JoinTextValues(sp)) return at;
        return GeneralArith<O>(word, sp, operand, frame);
    }
    double r = Arith<O>(left, right);
    if (std::isnan(r)) [[unlikely]]
        r = JS_NaN();
    uint8_t* const at = sp + w1 + w2 - sizeof(RValue);
    Slot_Store(at, RValue_Real(r));
    return at;
}

// The relations 1 to 6 over two text values that both have a text, in the
// byte order of the general comparison (the same record is the same text);
// null when the general comparison must run.
uint8_t* SetTexts(uint32_t word, uint8_t* sp, VMExec* frame)
{
    constexpr int32_t kTwo = static_cast<int32_t>(2 * sizeof(RValue));
    if (Ops_Underflows(sp, kTwo, frame) || Ops_KindAt(sp) != VALUE_STRING || Ops_KindAt(sp + sizeof(RValue)) != VALUE_STRING)
        return nullptr;
    const RValue right = Slot_Load(sp);
    const RValue left = Slot_Load(sp + sizeof(RValue));
    RefString* const a = left.pRefString;
    RefString* const b = right.pRefString;
    if (a == nullptr || b == nullptr || a->m_thing == nullptr || b->m_thing == nullptr) return nullptr;
    const int c = a == b ? 0 : strcmp(a->m_thing, b->m_thing);
    const int32_t result = Compare_Holds((word >> 8) & 0xFu, c < 0 ? -1 : (c > 0 ? 1 : 0), 0) ? 1 : 0;
    Ops_DropText(b);
    Ops_DropText(a);
    uint8_t* const at = sp + kTwo - 4;
    memcpy(at, &result, 4);
    return at;
}

// mod and div (the integer quotient) of two numbers, the pairs FastArith
// takes, worked out with integer division where that gives the general
// handler's result to the bit: whole numbers below 2^53 in magnitude for mod
// (fmod is exact there, and its result is the integer remainder with the
// left operand's sign, -0 included), numbers below 2^31 in magnitude for div
// (truncated to int64 they divide as the general handler divides them).
// A divisor below 1 in magnitude, anything larger, NaN, infinity and every
// other kind go to the general handler, which also reports a zero divisor.
enum class Whole { Mod, Rem };

template <Whole O, uint32_t T1, uint32_t T2>
uint8_t* FastWhole(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    constexpr double kLimit = O == Whole::Mod ? 9007199254740992.0 : 2147483648.0;
    double right, left;
    if (Ops_Underflows(sp, w1 + w2, frame) || !Ops_ReadNumber<T1>(sp, &right) || !Ops_ReadNumber<T2>(sp + w1, &left) ||
        !(std::fabs(left) < kLimit && std::fabs(right) >= 1 && std::fabs(right) < kLimit)) [[unlikely]]
        return O == Whole::Mod ? DoMod(word, sp, operand, frame) : DoRem(word, sp, operand, frame);
    const auto a = static_cast<int64_t>(left), b = static_cast<int64_t>(right);
    double r;
    if constexpr (O == Whole::Mod) {
        if (static_cast<double>(a) != left || static_cast<double>(b) != right) [[unlikely]]
            return DoMod(word, sp, operand, frame);
        r = std::copysign(static_cast<double>(a % b), left);
    } else {
        r = static_cast<double>(a / b);
    }
    uint8_t* const end = sp + w1 + w2;
    if constexpr (T1 == VT_VARIABLE || T2 == VT_VARIABLE) {
        Slot_Store(end - sizeof(RValue), RValue_Real(r));
        return end - sizeof(RValue);
    } else {
        memcpy(end - 8, &r, 8);
        return end - 8;
    }
}

// The relations 1 to 6 over two numbers, as the typed comparison tests the
// difference against the tolerance.
template <uint32_t T1, uint32_t T2>
uint8_t* FastSet(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    double right, left;
    if (Ops_Underflows(sp, w1 + w2, frame) || !Ops_ReadNumber<T1>(sp, &right) || !Ops_ReadNumber<T2>(sp + w1, &left))
        [[unlikely]] {
        if constexpr (T1 == VT_VARIABLE && T2 == VT_VARIABLE) {
            if (uint8_t* const at = SetTexts(word, sp, frame)) return at;
        }
        return DoSet(word, sp, operand, frame);
    }
    const int32_t result = Compare_Holds((word >> 8) & 0xFu, left - right, NumericCompareEpsilon) ? 1 : 0;
    uint8_t* const at = sp + w1 + w2 - 4;
    memcpy(at, &result, 4);
    return at;
}

uint8_t* PushConst8(uint32_t, uint8_t* sp, uint8_t* operand, VMExec*)
{
    sp -= 8;
    memcpy(sp, operand, 8);
    return sp;
}

uint8_t* PushConst4(uint32_t, uint8_t* sp, uint8_t* operand, VMExec*)
{
    sp -= 4;
    memcpy(sp, operand, 4);
    return sp;
}

// The cell of a local (or of any object the caller names): the slot array
// inline, anything else out of line. Variables of self go through
// SelfCell_Find, which also answers the common slot-map case inline.
inline RValue* Cell(ZVObjectBase* object, int32_t slot)
{
    if (object == nullptr || object->m_slotCount <= 0 || slot < 0) return nullptr;
    if (object->m_slots != nullptr) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    return SelfCell_FindSlow(object, slot);
}

uint8_t* PushLocalFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    const RValue* cell = Cell(frame->locals, Ops_SlotOf(operand));
    if (cell == nullptr || !Ops_MovesToLocal(cell->kind)) [[unlikely]]
        return DoPushLocal(word, sp, operand, frame);
    Ops_ShareForCopy(cell);
    sp -= sizeof(RValue);
    memcpy(sp, cell, sizeof(RValue));
    return sp;
}

// A value that owns nothing stored over a cell that owns nothing: the
// assignment is a copy of the 16 bytes.
inline bool StoreBitwise(RValue* cell, const uint8_t* value)
{
    if (cell == nullptr || RValue_OwnsPayload(cell)) return false;
    RValue v = Slot_Load(value);
    if (!Ops_Bitwise(&v)) return false;
    memcpy(cell, &v, sizeof v);
    return true;
}

uint8_t* PopLocalFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if (!Ops_StoreToLocal(Cell(frame->locals, Ops_SlotOf(operand)), sp)) [[unlikely]]
        return DoPopLocal(word, sp, operand, frame);
    return sp + sizeof(RValue);
}

uint8_t* PushSelfFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    const RValue* cell = SelfCell_Find(frame->self, Ops_SlotOf(operand));
    if (cell == nullptr || !Ops_Bitwise(cell)) [[unlikely]]
        return Push(word, sp, operand, frame);
    g_VariableNotFound = false;
    sp -= sizeof(RValue);
    memcpy(sp, cell, sizeof(RValue));
    return sp;
}

// An argument of the running call (the argument scope at depth 0).
uint8_t* PushArgumentFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    const int32_t n = static_cast<int32_t>(ref & 0xFFu);
    if (g_Arguments == nullptr || n >= g_ArgumentCount) [[unlikely]]
        return Push(word, sp, operand, frame);
    // Argument slots lie on 4-byte boundaries: moved as bytes.
    const RValue argument = Slot_Load(reinterpret_cast<const uint8_t*>(g_Arguments) + sizeof(RValue) * n);
    if (!Ops_Bitwise(&argument)) [[unlikely]]
        return Push(word, sp, operand, frame);
    g_VariableNotFound = false;
    sp -= sizeof(RValue);
    Slot_Store(sp, argument);
    return sp;
}

uint8_t* PopSelfFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if (!StoreBitwise(SelfCell_Find(frame->self, Ops_SlotOf(operand)), sp)) [[unlikely]]
        return Pop(word, sp, operand, frame);
    g_ArrayIndexError.outOfRange = false;
    return sp + sizeof(RValue);
}

// A reference whose scope lies on the stack, with no index and no instance
// offset, and no scope of its own in the word: the form of a property of an
// object value (scope -9). A word that names a scope keeps the handler the
// general table gives it.
bool StackScopeReference(uint32_t word, const uint8_t* operand)
{
    if (!(word & kOperandFlag) || Instr_Low(word) != 0) return false;
    uint32_t ref;
    memcpy(&ref, operand, 4);
    return (ref & (kRefNoIndex | kRefScopeInWord | kRefInstanceScope)) == kRefNoIndex;
}

// push.v stack.name on an object: the first cell up its prototype chain
// that holds the name (Ops_InheritedCell). A value that owns nothing and is
// no accessor is the result; the new stack top, or null when the general
// read must run.
uint8_t* ReadInherited(uint8_t* sp, int32_t slot, VMExec* frame)
{
    if (Ops_Underflows(sp, static_cast<int32_t>(4 + sizeof(RValue)), frame)) return nullptr;
    int32_t scope;
    memcpy(&scope, sp, 4);
    if (scope != kOpsObjectValueScope) return nullptr;
    const RValue* cell = Ops_InheritedCell(sp + 4, slot);
    if (cell == nullptr || !Ops_Bitwise(cell) || JS_IsAccessorValue(cell)) return nullptr;
    memcpy(sp + 4, cell, sizeof(RValue));
    return sp + 4;
}

// push.v stack.name on a text: a method String.prototype holds itself as
// a data property (an object value), which the general read finds on the
// String object's chain. That object's own names are "length" and hidden
// values, none of them an object on String.prototype, so the prototype's
// cell is what it reads, and the object need not be made. The new stack
// top, or null when the general read must run.
uint8_t* ReadTextMethod(uint8_t* sp, int32_t slot, VMExec* frame)
{
    if (Ops_Underflows(sp, static_cast<int32_t>(4 + sizeof(RValue)), frame)) return nullptr;
    int32_t scope;
    memcpy(&scope, sp, 4);
    const ZVObjectBase* prototype = g_ScriptObjectRuntime.stringPrototype;
    if (scope != kOpsObjectValueScope || slot < 0 || prototype == nullptr || Ops_KindAt(sp + 4) != VALUE_STRING)
        return nullptr;
    const RValue* cell = Object_OwnCell(prototype, slot);
    if (cell == nullptr || RValue_Kind(cell) != VALUE_OBJECT || cell->pObj == nullptr || JS_IsAccessorValue(cell))
        return nullptr;
    // The scope and the text go (the text's reference with it), the method
    // takes the text's place.
    sp += 4;
    RValue text = Slot_Load(sp);
    RValue_Release(&text);
    memcpy(sp, cell, sizeof(RValue));
    return sp;
}

// push.v stack.name: with scope -9, a value that the object or one of its
// prototypes holds, as the general read's walk finds it first; with scope
// -10, a script Array's element; on a text, String.prototype's method.
uint8_t* PushPropertyFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    const int32_t slot = Ops_SlotOf(operand);
    uint8_t* top = ReadInherited(sp, slot, frame);
    if (top == nullptr) [[unlikely]] {
        top = VM_ReadScriptElement(sp, frame);
        if (top == nullptr) top = ReadTextMethod(sp, slot, frame);
        if (top == nullptr) return Push(word, sp, operand, frame);
    }
    g_VariableNotFound = false;
    return top;
}

// push.s: the constant's record, as the general push leaves it; a record
// the runtime already shares for this game is taken in place.
uint8_t* PushTextFast(uint32_t, uint8_t* sp, uint8_t* operand, VMExec*)
{
    int32_t index;
    memcpy(&index, operand, 4);
    const ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    RefString* record = nullptr;
    if (g_ScriptObjectsEnabled && index >= 0 && static_cast<size_t>(index) < r.literalTexts.size() &&
        r.literalImage == g_GameFile.image.get())
        record = r.literalTexts[static_cast<size_t>(index)];
    if (record != nullptr) record->IncRef();
    else record = VM_LiteralText(index);
    sp -= sizeof record;
    memcpy(sp, &record, sizeof record);
    return sp;
}

// conv.d.v: the double slot becomes a real value.
uint8_t* ConvDoubleToValueFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t kDoubleSlot = 8;
    if (Ops_Underflows(sp, kDoubleSlot, frame)) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    double d;
    memcpy(&d, sp, kDoubleSlot);
    uint8_t* const at = sp + kDoubleSlot - sizeof(RValue);
    Slot_Store(at, RValue_Real(d));
    return at;
}

// conv.s.v: the text slot's reference moves into a text value.
uint8_t* ConvTextToValueFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t kTextSlot = 8;
    if (Ops_Underflows(sp, kTextSlot, frame)) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    RValue value = RValue_Undefined();
    memcpy(&value.pRefString, sp, kTextSlot);
    value.kind = VALUE_STRING;
    uint8_t* const at = sp + kTextSlot - sizeof(RValue);
    Slot_Store(at, value);
    return at;
}

// Whether builtin id is still the routine a fast call handler stands for.
bool BuiltinIs(uint32_t id, TRoutine routine)
{
    return id < static_cast<uint32_t>(Builtin_Count) && Builtin_Table[id].function == routine;
}

// call.i @@typeof@@, 1: the answer takes the value's place, as the builtin
// gives it through the general call, which still runs while the profiler
// measures builtins or when the id names another routine.
uint8_t* TypeOfFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t id;
    memcpy(&id, operand, 4);
    if (g_ProfilerOn || Ops_Underflows(sp, static_cast<int32_t>(sizeof(RValue)), frame) || !BuiltinIs(id, F_JS_TypeOf))
        [[unlikely]]
        return DoCallBuiltin(word, sp, operand, frame);
    const RValue value = Slot_Load(sp);
    const uint32_t kind = RValue_Kind(&value);
    // The answers a loop meets most (a text, undefined, a number), once the
    // runtime has made them, are taken here; any other goes the long way.
    const int32_t which = kind == VALUE_STRING                               ? kTypeofString
                          : kind == VALUE_UNDEFINED || kind == VALUE_UNSET ? kTypeofUndefined
                          : kind == VALUE_REAL                             ? kTypeofNumber
                                                                           : -1;
    RValue answer = RValue_Undefined();
    const RValue* shared = which >= 0 && g_ScriptObjectsEnabled ? &g_ScriptObjectRuntime.typeofTexts[which] : nullptr;
    if (shared != nullptr && RValue_Kind(shared) == VALUE_STRING && shared->pRefString != nullptr) {
        shared->pRefString->IncRef();
        answer.pRefString = shared->pRefString;
        answer.kind = VALUE_STRING;
    } else {
        JS_TypeOfText(&value, &answer);
    }
    if (kind == VALUE_STRING && value.pRefString != nullptr) Ops_DropText(value.pRefString);
    else Slot_Release(sp);
    Slot_Store(sp, answer);
    return sp;
}

// call.i @@ForInIteratorGetNext@@, 1 on an iterator: the next name (or
// undefined) takes the iterator's place, as through the general call. The
// step runs no script and raises nothing for an iterator value.
uint8_t* ForInNextFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t id;
    memcpy(&id, operand, 4);
    if (g_ProfilerOn || Ops_Underflows(sp, static_cast<int32_t>(sizeof(RValue)), frame) ||
        !BuiltinIs(id, F_JS_ForInIteratorGetNext) || Ops_KindAt(sp) != VALUE_ITERATOR) [[unlikely]]
        return DoCallBuiltin(word, sp, operand, frame);
    RValue iterator = Slot_Load(sp);
    RValue name = RValue_Real(0.0);
    F_JS_ForInIteratorGetNext(name, Self_Of(frame->self), Self_Of(frame->other), 1, &iterator);
    Slot_Release(sp);
    Slot_Store(sp, name);
    return sp;
}

// Whether a call word calls the builtin of that name, bound to that
// routine, with one argument.
bool CallsBuiltin(uint32_t word, const uint8_t* operand, const char* name, TRoutine routine)
{
    if (Instr_FirstType(word) != VT_INT || !(word & kOperandFlag) || (word & 0xFFFFu) != 1) return false;
    uint32_t id;
    memcpy(&id, operand, 4);
    int32_t found = -1;
    return Code_Function_Find(name, &found) && found >= 0 && id == static_cast<uint32_t>(found) && BuiltinIs(id, routine);
}

// pop.v.v stack.name: with scope -9, a writable data property of the
// object's own takes the value.
uint8_t* PopPropertyFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint8_t* top = Ops_WriteProperty(sp, Ops_SlotOf(operand));
    if (top == nullptr) [[unlikely]] {
        top = VM_WriteScriptElement(sp, frame);
        if (top == nullptr) return Pop(word, sp, operand, frame);
    }
    g_ArrayIndexError.outOfRange = false;
    return top;
}

// A value slot holding a real or bool converted to an int32 or bool slot;
// DoConv serves every other source, and every conversion with the
// script-object flags.
template <uint32_t To>
uint8_t* ConvNumberFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if (Ops_Underflows(sp, sizeof(RValue), frame)) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    uint32_t kind;
    memcpy(&kind, sp + offsetof(RValue, kind), 4);
    kind &= KIND_MASK;
    if (kind != VALUE_REAL && kind != VALUE_BOOL) [[unlikely]]
        return DoConv(word, sp, operand, frame);
    double d;
    memcpy(&d, sp, 8);
    const int32_t result = To == VT_INT ? Ops_Trunc32(d) : (d > 0.5 ? 1 : 0);
    uint8_t* const at = sp + sizeof(RValue) - 4;
    memcpy(at, &result, 4);
    return at;
}

template <Op O>
VMHandler ArithFor(uint32_t t1, uint32_t t2)
{
    if (t1 == VT_VARIABLE && t2 == VT_VARIABLE) return FastArith<O, VT_VARIABLE, VT_VARIABLE>;
    if (t1 == VT_INT && t2 == VT_VARIABLE) return FastArith<O, VT_INT, VT_VARIABLE>;
    if (t1 == VT_DOUBLE && t2 == VT_VARIABLE) return FastArith<O, VT_DOUBLE, VT_VARIABLE>;
    if (t1 == VT_VARIABLE && t2 == VT_INT) return FastArith<O, VT_VARIABLE, VT_INT>;
    if (t1 == VT_VARIABLE && t2 == VT_DOUBLE) return FastArith<O, VT_VARIABLE, VT_DOUBLE>;
    if (t1 == VT_DOUBLE && t2 == VT_DOUBLE) return FastArith<O, VT_DOUBLE, VT_DOUBLE>;
    return nullptr;
}

template <Op O>
VMHandler ScriptArithFor(uint32_t t1, uint32_t t2)
{
    if (t1 == VT_VARIABLE && t2 == VT_VARIABLE) return ScriptArith<O, VT_VARIABLE, VT_VARIABLE>;
    if (t1 == VT_INT && t2 == VT_VARIABLE) return ScriptArith<O, VT_INT, VT_VARIABLE>;
    if (t1 == VT_DOUBLE && t2 == VT_VARIABLE) return ScriptArith<O, VT_DOUBLE, VT_VARIABLE>;
    if (t1 == VT_VARIABLE && t2 == VT_INT) return ScriptArith<O, VT_VARIABLE, VT_INT>;
    if (t1 == VT_VARIABLE && t2 == VT_DOUBLE) return ScriptArith<O, VT_VARIABLE, VT_DOUBLE>;
    return nullptr;
}

template <Whole O>
VMHandler WholeFor(uint32_t t1, uint32_t t2)
{
    if (t1 == VT_VARIABLE && t2 == VT_VARIABLE) return FastWhole<O, VT_VARIABLE, VT_VARIABLE>;
    if (t1 == VT_INT && t2 == VT_VARIABLE) return FastWhole<O, VT_INT, VT_VARIABLE>;
    if (t1 == VT_DOUBLE && t2 == VT_VARIABLE) return FastWhole<O, VT_DOUBLE, VT_VARIABLE>;
    if (t1 == VT_VARIABLE && t2 == VT_INT) return FastWhole<O, VT_VARIABLE, VT_INT>;
    if (t1 == VT_VARIABLE && t2 == VT_DOUBLE) return FastWhole<O, VT_VARIABLE, VT_DOUBLE>;
    if (t1 == VT_DOUBLE && t2 == VT_DOUBLE) return FastWhole<O, VT_DOUBLE, VT_DOUBLE>;
    return nullptr;
}

VMHandler SetFor(uint32_t t1, uint32_t t2)
{
    if (t1 == VT_VARIABLE && t2 == VT_VARIABLE) return FastSet<VT_VARIABLE, VT_VARIABLE>;
    if (t1 == VT_INT && t2 == VT_VARIABLE) return FastSet<VT_INT, VT_VARIABLE>;
    if (t1 == VT_DOUBLE && t2 == VT_VARIABLE) return FastSet<VT_DOUBLE, VT_VARIABLE>;
    if (t1 == VT_VARIABLE && t2 == VT_INT) return FastSet<VT_VARIABLE, VT_INT>;
    if (t1 == VT_VARIABLE && t2 == VT_DOUBLE) return FastSet<VT_VARIABLE, VT_DOUBLE>;
    if (t1 == VT_DOUBLE && t2 == VT_DOUBLE) return FastSet<VT_DOUBLE, VT_DOUBLE>;
    return nullptr;
}

// The variable id of a reference to one plain variable (no index, scope in
// the word) of the scope; -1 for any other reference.
int32_t PlainReference(uint32_t word, const uint8_t* operand, int32_t scope)
{
    if (!(word & kOperandFlag) || Instr_Low(word) != scope) return -1;
    uint32_t ref;
    memcpy(&ref, operand, 4);
    if ((ref & (kRefNoIndex | kRefScopeInWord | kRefInstanceScope)) != (kRefNoIndex | kRefScopeInWord)) return -1;
    return static_cast<int32_t>(ref & kRefIdMask);
}

bool PlainSlot(uint32_t word, const uint8_t* operand, int32_t scope)
{
    return PlainReference(word, operand, scope) >= kVariableSlotBase;
}

// --- fused sequences -------------------------------------------------------
//
// Two four-word sequences make most of a loop's work: a variable updated by a
// constant (push var; push const; add/sub/mul; pop var) and a loop test
// (push var; push const; set; bt/bf). A third shape, three words long, is the
// first three of an update whose result stays on the stack (an argument, an
// operand of a longer expression). Preparation puts a fused handler on the
// first word of such a sequence; it runs the words in one go when their
// operands are plain numbers. The later words keep their own handlers, so a
// jump into the middle runs them one by one. A word the debugger writes over
// a sequence drops it (VM_WriteCodeWord), and while a debugger's step is
// armed every word runs by itself, so that the step may end between any two.

using Store = VMFusedStore;

inline uint32_t Word(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, 4);
    return word;
}

// A variable push that a fused sequence can start with; the scope it reads.
Store LoadScope(uint32_t word, const uint8_t* operand)
{
    if ((word >> 24) == OP_PUSHL && (word & kOperandFlag)) return Store::Local;
    if ((word >> 24) != OP_PUSH || Instr_FirstType(word) != VT_VARIABLE) return Store::None;
    if (PlainSlot(word, operand, kSelf)) return Store::Self;
    const int32_t id = PlainReference(word, operand, kArgumentScope);
    if (id >= 0 && id < kArgumentVariableCount) return Store::Argument;
    return Store::None;
}

// A constant push: its value as a number and the slot type it pushes.
bool ReadConstant(uint32_t word, const uint8_t* operand, double* value, uint32_t* type)
{
    const uint32_t t = Instr_FirstType(word);
    if ((word >> 24) == OP_PUSHI || ((word >> 24) == OP_PUSH && t == VT_IMMEDIATE)) {
        *value = Instr_Low(word);
        *type = VT_INT;
        return true;
    }
    if ((word >> 24) != OP_PUSH || !(word & kOperandFlag)) return false;
    if (t == VT_INT) {
        int32_t i;
        memcpy(&i, operand, 4);
        *value = i;
        *type = VT_INT;
        return true;
    }
    if (t == VT_DOUBLE) {
        memcpy(value, operand, 8);
        *type = VT_DOUBLE;
        return true;
    }
    return false;
}

using Sequence = VMFused;

// Decodes the sequence at `at` (a fused handler's first word); false when
// the words there are not one of the shapes. `end` bounds the code.
bool Decode(const uint8_t* at, const uint8_t* end, Sequence* q)
{
    auto fits = [end](const uint8_t* p, int32_t bytes) { return end - p >= bytes; };
    if (!fits(at, 4)) return false;
    const uint32_t w1 = Word(at);
    q->first = w1;
    const int32_t l1 = Instr_Length(w1);
    if (!fits(at, l1)) return false;
    q->load = LoadScope(w1, at + 4);
    if (q->load == Store::None) return false;
    q->loadSlot = q->load == Store::Argument ? static_cast<int32_t>(Word(at + 4) & 0xFFu) : Ops_SlotOf(at + 4);
    q->loadHash = SelfCell_Hash(q->loadSlot);
    const uint8_t* p2 = at + l1;
    q->secondAt = p2;
    if (!fits(p2, 4)) return false;
    const uint32_t w2 = Word(p2);
    q->second = w2;
    const int32_t l2 = Instr_Length(w2);
    uint32_t constType = 0;
    if (!fits(p2, l2) || !ReadConstant(w2, p2 + 4, &q->constant, &constType)) return false;
    const uint8_t* p3 = p2 + l2;
    if (!fits(p3, 4)) return false;
    // The constant made a value (a number: the typed conversion of a double
    // or an int32 to a value), as script-object code pushes its constants.
    bool converted = false;
    if (const uint32_t w = Word(p3); (w >> 24) == OP_CONV && !(w & kOperandFlag) && (w & 0x0F00u) == 0 &&
                                     Instr_FirstType(w) == constType && Instr_SecondType(w) == VT_VARIABLE) {
        converted = true;
        constType = VT_VARIABLE;
        p3 += 4;
        if (!fits(p3, 4)) return false;
    }
    q->op = Word(p3);
    if ((q->op & kOperandFlag) || Instr_FirstType(q->op) != constType || Instr_SecondType(q->op) != VT_VARIABLE)
        return false;
    const uint32_t variant = (q->op >> 8) & 0xFu;
    const uint32_t opcode = q->op >> 24;
    // Of two numbers, the script-object add, sub and mul give the typed
    // result but for the NaN they leave; a bool operand converts to its
    // payload in both.
    const bool arith = (opcode == OP_ADD || opcode == OP_SUB || opcode == OP_MUL) && (variant == 0 || variant == 1);
    const bool test = opcode == OP_SET && variant >= 1 && variant <= 6 && !converted;
    if (!arith && !test) return false;
    if (converted && variant != 1) return false;
    q->script = arith && variant == 1;
    q->words = converted ? 5 : 4;
    // Subtracting a number is adding its negation, to the bit (signed zeros
    // included); a NaN constant keeps its subtraction (negating it would
    // change the sign of the NaN that comes out).
    q->adds = arith && (opcode == OP_ADD || (opcode == OP_SUB && !std::isnan(q->constant)));
    q->addend = opcode == OP_SUB ? -q->constant : q->constant;
    q->opAt = p3;
    const uint8_t* p4 = p3 + 4;
    // Without a store that the update takes, an arithmetic result stays on
    // the stack.
    auto toStack = [&]() {
        if (!arith) return false;
        q->store = Store::Stack;
        q->last = q->op;
        q->lastAt = p3;
        q->length = static_cast<int32_t>(p4 - at);
        q->words = converted ? 4 : 3;
        return true;
    };
    if (!fits(p4, 4)) return toStack();
    const uint32_t w4 = Word(p4);
    const int32_t l4 = Instr_Length(w4);
    if (!fits(p4, l4)) return toStack();
    if (test) {
        q->last = w4;
        q->lastAt = p4;
        q->length = static_cast<int32_t>(p4 + l4 - at);
        return w4 >> 24 == OP_BT || w4 >> 24 == OP_BF;
    }
    if ((w4 >> 24) != OP_POP || Instr_FirstType(w4) != VT_VARIABLE || Instr_SecondType(w4) != VT_VARIABLE)
        return toStack();
    if (PlainSlot(w4, p4 + 4, kLocal)) q->store = Store::Local;
    else if (PlainSlot(w4, p4 + 4, kSelf)) q->store = Store::Self;
    else return toStack();
    q->last = w4;
    q->lastAt = p4;
    q->length = static_cast<int32_t>(p4 + l4 - at);
    q->storeSlot = Ops_SlotOf(p4 + 4);
    q->storeHash = SelfCell_Hash(q->storeSlot);
    return true;
}

inline ZVObjectBase* ScopeObject(Store scope, VMExec* frame)
{
    return scope == Store::Local ? frame->locals : frame->self;
}

// The prepared sequence that starts at `first`, unless a word of it has been
// written since (VM_WriteCodeWord drops the sequence then) or a debugger's
// step is armed; else null.
__attribute__((always_inline)) inline const Sequence* Prepared(const uint8_t* first, const VMExec* frame)
{
    const VMBuffer* buffer = frame->buffer;
    if (Debug_Stepping() || buffer == nullptr || buffer->m_pFusedIndex == nullptr ||
        buffer->m_pBuffer != frame->code) [[unlikely]]
        return nullptr;
    // The loop has counted the running word already: its index is one less.
    // The sequence found there must start at this very word.
    const uint32_t k = buffer->m_pFusedIndex[frame->instrIndex - 1];
    if (k == 0) [[unlikely]]
        return nullptr;
    const Sequence* q = static_cast<const Sequence*>(buffer->m_pFused) + (k - 1);
    if (q->offset != first - frame->code) [[unlikely]]
        return nullptr;
    return q;
}

// The first word alone, by its own fast handler.
template <Store First>
uint8_t* FirstOnly(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if constexpr (First == Store::Local) return PushLocalFast(word, sp, operand, frame);
    else if constexpr (First == Store::Self) return PushSelfFast(word, sp, operand, frame);
    else return PushArgumentFast(word, sp, operand, frame);
}

// Reads the loaded variable as a number; false when it is none.
// A self variable's cell is handed back through `loaded` (not null then).
template <Store First>
inline bool LoadNumber(const Sequence& q, VMExec* frame, double* value, RValue** loaded)
{
    if constexpr (First == Store::Argument) {
        if (g_Arguments == nullptr || q.loadSlot >= g_ArgumentCount) return false;
        const RValue argument = Slot_Load(reinterpret_cast<const uint8_t*>(g_Arguments) + sizeof(RValue) * q.loadSlot);
        const uint32_t kind = RValue_Kind(&argument);
        if (kind != VALUE_REAL && kind != VALUE_BOOL) return false;
        *value = argument.val;
        return true;
    }
    RValue* cell = First == Store::Self ? SelfCell_Find(frame->self, q.loadSlot) : Cell(frame->locals, q.loadSlot);
    if (cell == nullptr) return false;
    const uint32_t kind = RValue_Kind(cell);
    if (kind != VALUE_REAL && kind != VALUE_BOOL) return false;
    *value = cell->val;
    if constexpr (First == Store::Self) *loaded = cell;
    return true;
}

inline int32_t OffsetOf(const uint8_t* at, const VMExec* frame)
{
    return static_cast<int32_t>(at - frame->code);
}

// Puts the frame where the loop puts it before the fourth word and runs that
// word by its own handler (which then reports with its own offset).
uint8_t* RunLast(const Sequence& q, uint8_t* sp, const uint8_t* first, VMExec* frame)
{
    frame->curInstrOffset = OffsetOf(q.lastAt, frame);
    frame->pc = OffsetOf(first, frame) + q.length;
    frame->instrIndex += q.words - 1;
    const VMHandler handler = frame->handlers[frame->instrIndex - 1];
    return handler(q.last, sp, const_cast<uint8_t*>(q.lastAt) + 4, frame);
}

// Past the sequence's words, as if each had run.
inline void Skip(const Sequence& q, const uint8_t* first, VMExec* frame)
{
    frame->pc = OffsetOf(first, frame) + q.length;
    frame->instrIndex += q.words - 1;
}

template <Store First>
uint8_t* FusedUpdate(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    const uint8_t* const first = operand - 4;
    const Sequence* found = Prepared(first, frame);
    double left;
    RValue* loaded = nullptr;
    if (found == nullptr || found->load != First || found->store == Store::None ||
        !LoadNumber<First>(*found, frame, &left, &loaded)) [[unlikely]]
        return FirstOnly<First>(word, sp, operand, frame);
    const Sequence& q = *found;
    if constexpr (First != Store::Local) g_VariableNotFound = false;
    double r;
    switch (q.op >> 24) {
    case OP_ADD: r = Ops_Add(left, q.constant); break;
    case OP_SUB: r = left - q.constant; break;
    default: r = Ops_Mul(left, q.constant); break;
    }
    if (q.script && std::isnan(r)) [[unlikely]]
        r = JS_NaN();
    const RValue result = RValue_Real(r);
    if (q.store == Store::Stack) {
        sp -= sizeof(RValue);
        Slot_Store(sp, result);
        Skip(q, first, frame);
        return sp;
    }
    // A self variable updated in place (self.x += c): the cell just read,
    // a number cell, takes the result without a second lookup.
    RValue* cell = nullptr;
    if constexpr (First == Store::Self)
        cell = q.store == Store::Self && q.storeSlot == q.loadSlot ? loaded : Cell(ScopeObject(q.store, frame), q.storeSlot);
    else
        cell = Cell(ScopeObject(q.store, frame), q.storeSlot);
    if (cell == nullptr || RValue_OwnsPayload(cell)) [[unlikely]] {
        sp -= sizeof(RValue);
        Slot_Store(sp, result);
        return RunLast(q, sp, first, frame);
    }
    *cell = result;
    if (q.store == Store::Self) g_ArrayIndexError.outOfRange = false;
    Skip(q, first, frame);
    return sp;
}

template <Store First>
uint8_t* FusedTest(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    const uint8_t* const first = operand - 4;
    const Sequence* found = Prepared(first, frame);
    double left;
    RValue* loaded = nullptr;
    if (found == nullptr || found->load != First || found->store != Store::None ||
        !LoadNumber<First>(*found, frame, &left, &loaded))
        [[unlikely]]
        return FirstOnly<First>(word, sp, operand, frame);
    const Sequence& q = *found;
    if constexpr (First != Store::Local) g_VariableNotFound = false;
    const bool holds = Compare_Holds((q.op >> 8) & 0xFu, left - q.constant, NumericCompareEpsilon);
    if ((q.last >> 24 == OP_BT) != holds) {
        Skip(q, first, frame);
        return sp;
    }
    const int32_t target = q.target;
    if (target <= q.offset + q.length - 4 && StopRequest_AnyPending()) [[unlikely]] {
        // A stop asked from outside is taken at a backward branch, by the
        // branch's own handler.
        const int32_t flag = holds ? 1 : 0;
        sp -= 4;
        memcpy(sp, &flag, 4);
        return RunLast(q, sp, first, frame);
    }
    frame->pc = target;
    frame->instrIndex = q.targetIndex;
    return sp;
}

} // namespace

void VM_PrepareFused(VMBuffer* buffer, VMHandler* handlers)
{
    const uint8_t* const code = buffer->m_pBuffer;
    const uint8_t* const end = code + buffer->m_size;
    std::vector<Sequence> found;
    std::vector<int32_t> at;
    int32_t n = 0;
    for (int32_t offset = 0; offset < buffer->m_size; ++n) {
        Sequence q;
        if (Decode(code + offset, end, &q)) {
            q.offset = offset;
            if (q.store == Store::None) {
                // The branch computes its target from the counter past its
                // word, less 4; preparation has checked that it lands on a
                // word of this buffer.
                const int32_t from = offset + q.length - 4;
                q.target = static_cast<int32_t>(Instr_BranchTarget(q.last, from));
                q.targetIndex = static_cast<int32_t>(buffer->m_pOffsetMap[q.target / 4]);
                q.relation = static_cast<uint8_t>((q.op >> 8) & 0xFu);
                q.jumpWhenHolds = q.last >> 24 == OP_BT;
                q.backward = q.target <= from;
            }
            q.sameCell = (q.store == Store::Local || q.store == Store::Self) && q.store == q.load &&
                         q.storeSlot == q.loadSlot;
            found.push_back(q);
            at.push_back(n);
        }
        offset += Instr_Length(Word(code + offset));
    }
    if (found.empty()) return;
    auto* sequences = static_cast<Sequence*>(MemoryManager::Alloc(sizeof(Sequence) * found.size(), true));
    auto* index = static_cast<uint32_t*>(MemoryManager::AllocCleared(sizeof(uint32_t) * (n + 1ull), true));
    if (sequences == nullptr || index == nullptr) {
        MemoryManager::Free(sequences);
        MemoryManager::Free(index);
        return;
    }
    memcpy(sequences, found.data(), sizeof(Sequence) * found.size());
    for (size_t k = 0; k < found.size(); ++k) {
        index[at[k]] = static_cast<uint32_t>(k + 1);
        const Sequence& q = found[k];
        const bool test = q.store == Store::None;
        switch (q.load) {
        case Store::Local: handlers[at[k]] = test ? FusedTest<Store::Local> : FusedUpdate<Store::Local>; break;
        case Store::Self: handlers[at[k]] = test ? FusedTest<Store::Self> : FusedUpdate<Store::Self>; break;
        default: handlers[at[k]] = test ? FusedTest<Store::Argument> : FusedUpdate<Store::Argument>; break;
        }
    }
    buffer->m_pFused = sequences;
    buffer->m_fusedCount = static_cast<int32_t>(found.size());
    buffer->m_pFusedIndex = index;
}

VMHandler VM_ChooseFastHandler(uint32_t word, const uint8_t* operand)
{
    const uint32_t t1 = Instr_FirstType(word), t2 = Instr_SecondType(word);
    const uint32_t variant = (word >> 8) & 0xFu;
    if (const VMHandler element = VM_ChooseArrayHandler(word, operand)) return element;
    switch (word >> 24) {
    case OP_PUSH:
        if (t1 == VT_IMMEDIATE) return DoPushI;
        if (!(word & kOperandFlag)) break;
        if (t1 == VT_STRING) return PushTextFast;
        if (t1 == VT_DOUBLE || t1 == VT_LONG) return PushConst8;
        if (t1 == VT_FLOAT || t1 == VT_INT || t1 == VT_BOOL) return PushConst4;
        if (t1 == VT_VARIABLE && PlainSlot(word, operand, kSelf)) return PushSelfFast;
        if (t1 == VT_VARIABLE && StackScopeReference(word, operand)) return PushPropertyFast;
        if (t1 == VT_VARIABLE) {
            // Argument n at depth 0: n below 16 in the low byte, no depth.
            const int32_t id = PlainReference(word, operand, kArgumentScope);
            if (id >= 0 && id < kArgumentVariableCount) return PushArgumentFast;
        }
        break;
    case OP_PUSHL:
        // The general handler reads any word of its family as a local.
        if (word & kOperandFlag) return PushLocalFast;
        break;
    case OP_POP:
        if (t1 == VT_VARIABLE && t2 == VT_VARIABLE && PlainSlot(word, operand, kSelf)) return PopSelfFast;
        if (t1 == VT_VARIABLE && t2 == VT_VARIABLE && PlainSlot(word, operand, kLocal)) return PopLocalFast;
        if (t1 == VT_VARIABLE && t2 == VT_VARIABLE && StackScopeReference(word, operand)) return PopPropertyFast;
        break;
    case OP_ADD:
        if (variant == 0) return ArithFor<Op::Add>(t1, t2);
        if (variant == 1) return ScriptArithFor<Op::Add>(t1, t2);
        break;
    case OP_SUB:
        if (variant == 0) return ArithFor<Op::Sub>(t1, t2);
        if (variant == 1) return ScriptArithFor<Op::Sub>(t1, t2);
        break;
    case OP_MUL:
        if (variant == 0) return ArithFor<Op::Mul>(t1, t2);
        if (variant == 1) return ScriptArithFor<Op::Mul>(t1, t2);
        break;
    case OP_DIV:
        if (variant == 0) return ArithFor<Op::Div>(t1, t2);
        if (variant == 1) return ScriptArithFor<Op::Div>(t1, t2);
        break;
    case OP_MOD:
        if (variant == 0) return WholeFor<Whole::Mod>(t1, t2);
        break;
    case OP_REM:
        if (variant == 0) return WholeFor<Whole::Rem>(t1, t2);
        break;
    case OP_SET:
        if (variant >= 1 && variant <= 6) return SetFor(t1, t2);
        break;
    case OP_CALL:
        if (CallsBuiltin(word, operand, "@@typeof@@", F_JS_TypeOf)) return TypeOfFast;
        if (CallsBuiltin(word, operand, "@@ForInIteratorGetNext@@", F_JS_ForInIteratorGetNext)) return ForInNextFast;
        break;
    case OP_CONV:
        if ((word & 0x0F00u) == 0 && t1 == VT_STRING && t2 == VT_VARIABLE) return ConvTextToValueFast;
        if ((word & 0x0F00u) == 0 && t1 == VT_DOUBLE && t2 == VT_VARIABLE) return ConvDoubleToValueFast;
        if ((word & 0x0F00u) != 0 || t1 != VT_VARIABLE) break;
        if (t2 == VT_INT) return ConvNumberFast<VT_INT>;
        if (t2 == VT_BOOL) return ConvNumberFast<VT_BOOL>;
        break;
    default: break;
    }
    return nullptr;
}

uint8_t VM_OpKindFor(VMHandler handler)
{
    struct Entry {
        VMHandler handler;
        uint8_t kind;
    };
    static const Entry kKinds[] = {
        {DoPushI, VMK_PushI},
        {PushConst4, VMK_Push4},
        {PushConst8, VMK_Push8},
        {PushLocalFast, VMK_PushLocal},
        {PopLocalFast, VMK_PopLocal},
        {PushSelfFast, VMK_PushSelf},
        {PopSelfFast, VMK_PopSelf},
        {PushArgumentFast, VMK_PushArgument},
        {PushPropertyFast, VMK_PushProperty},
        {PopPropertyFast, VMK_PopProperty},
        {DoB, VMK_B},
        {DoBt, VMK_Bt},
        {DoBf, VMK_Bf},
        {ConvNumberFast<VT_INT>, VMK_ConvInt},
        {ConvNumberFast<VT_BOOL>, VMK_ConvBool},
        {DoConvIntToVar, VMK_ConvIntValue},
        {FusedUpdate<Store::Local>, VMK_UpdateLocal},
        {FusedUpdate<Store::Self>, VMK_UpdateSelf},
        {FusedUpdate<Store::Argument>, VMK_UpdateArgument},
        {FusedTest<Store::Local>, VMK_TestLocal},
        {FusedTest<Store::Self>, VMK_TestSelf},
        {FusedTest<Store::Argument>, VMK_TestArgument},
        {DoCallScriptById, VMK_CallScript},
        {DoRet, VMK_Ret},
        {DoCallValue, VMK_CallValue},
        {ScriptArith<Op::Add, VT_VARIABLE, VT_VARIABLE>, VMK_ScriptAdd},
        {DoDup, VMK_Dup},
        {DoPopNull, VMK_PopNull},
        {DoCallBuiltin, VMK_CallBuiltin},
    };
    for (const Entry& e : kKinds)
        if (e.handler == handler) return e.kind;
    // The operand pairs in the order of the typed kinds.
    static const uint32_t kPairs[VMK_ArithPairs][2] = {
        {VT_VARIABLE, VT_VARIABLE}, {VT_INT, VT_VARIABLE},    {VT_DOUBLE, VT_VARIABLE},
        {VT_VARIABLE, VT_INT},      {VT_VARIABLE, VT_DOUBLE}, {VT_DOUBLE, VT_DOUBLE},
    };
    for (int32_t p = 0; p < VMK_ArithPairs; ++p) {
        const uint32_t t1 = kPairs[p][0], t2 = kPairs[p][1];
        if (handler == ArithFor<Op::Add>(t1, t2)) return static_cast<uint8_t>(VMK_Arith + 0 * VMK_ArithPairs + p);
        if (handler == ArithFor<Op::Sub>(t1, t2)) return static_cast<uint8_t>(VMK_Arith + 1 * VMK_ArithPairs + p);
        if (handler == ArithFor<Op::Mul>(t1, t2)) return static_cast<uint8_t>(VMK_Arith + 2 * VMK_ArithPairs + p);
        if (handler == ArithFor<Op::Div>(t1, t2)) return static_cast<uint8_t>(VMK_Arith + 3 * VMK_ArithPairs + p);
        if (handler == SetFor(t1, t2)) return static_cast<uint8_t>(VMK_Set + p);
        if (handler == WholeFor<Whole::Mod>(t1, t2)) return static_cast<uint8_t>(VMK_Mod + p);
    }
    return VMK_Handler;
}

const VMFused* VM_FusedSequences(const VMBuffer* buffer)
{
    return static_cast<const VMFused*>(buffer->m_pFused);
}
