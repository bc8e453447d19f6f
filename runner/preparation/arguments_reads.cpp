// Reads of `arguments[k]` and `arguments.length` from the call's own
// arguments (see arguments_reads.h).
//
// The forms read, as compiled code writes them (the key first, then the
// object, then the scope the property read takes from the stack):
//   element:  push k / conv to a value / push local 0 / push.i.e -10 / push.v stack.<any>
//   length:   push local 0 / push.i.e -9 / push.v stack.length
// with k a constant whole number from 0 to 65,535 (push.i.e, push.i or
// push.d). Local 0 holds a call's Arguments object.

#include "runner/interpreter/arguments_reads.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/js_functions.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/variables.h"
#include "runner/preparation/prepare.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/variable_names.h"

namespace {

constexpr int32_t kLocalScope = -7;
constexpr int32_t kObjectValueScope = -9;
constexpr int32_t kContainerScope = -10;
constexpr int32_t kArgumentScope = -13;
constexpr int32_t kPushLocalHandler = 1;
constexpr int32_t kPushImmediateHandler = 4;
constexpr int32_t kPopHandler = 5;
constexpr int32_t kElementWords = 5;
constexpr int32_t kLengthWords = 3;
constexpr int32_t kMaxIndex = 65535;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

uint32_t OperandRef(const uint8_t* operand) { return ReadWord(operand); }

// The constant a push word gives, when it is a whole number from 0 to
// kMaxIndex.
bool ConstantIndex(uint32_t word, const uint8_t* operand, int32_t* index)
{
    double value;
    if (Instr_HandlerIndex(word) == kPushImmediateHandler && !(word & kOperandFlag)) {
        value = Instr_Low(word);
    } else if (Instr_Opcode(word) == OP_PUSH && (word & kOperandFlag) && Instr_FirstType(word) == VT_INT) {
        int32_t v;
        memcpy(&v, operand, sizeof v);
        value = v;
    } else if (Instr_Opcode(word) == OP_PUSH && (word & kOperandFlag) && Instr_FirstType(word) == VT_DOUBLE) {
        memcpy(&value, operand, sizeof value);
    } else {
        return false;
    }
    if (!(value >= 0.0 && value <= kMaxIndex) || std::floor(value) != value) return false;
    *index = static_cast<int32_t>(value);
    return true;
}

// The conversion of the constant's type to a value.
bool ConvertsToValue(uint32_t word, uint32_t constantWord)
{
    if (Instr_Opcode(word) != OP_CONV || (word & 0x0F00u) != 0 || Instr_SecondType(word) != VT_VARIABLE) return false;
    const uint32_t from = Instr_HandlerIndex(constantWord) == kPushImmediateHandler && !(constantWord & kOperandFlag)
                              ? static_cast<uint32_t>(VT_INT)
                              : Instr_FirstType(constantWord);
    return Instr_FirstType(word) == from;
}

// push.l.v local 0, or push.v naming the local scope in the word.
bool PushesArgumentsLocal(uint32_t word, const uint8_t* operand)
{
    if (!(word & kOperandFlag) || Instr_FirstType(word) != VT_VARIABLE || Ops_SlotOf(operand) != 0) return false;
    if (Instr_HandlerIndex(word) == kPushLocalHandler) return true;
    const uint32_t ref = OperandRef(operand);
    return Instr_Opcode(word) == OP_PUSH && Instr_Low(word) == kLocalScope &&
           (ref & (kRefNoIndex | kRefScopeInWord | kRefInstanceScope)) == (kRefNoIndex | kRefScopeInWord);
}

bool PushesScope(uint32_t word, int32_t scope)
{
    return Instr_HandlerIndex(word) == kPushImmediateHandler && !(word & kOperandFlag) && Instr_Low(word) == scope;
}

// push.v with the scope taken from the stack and no index.
bool ReadsStackScope(uint32_t word, const uint8_t* operand)
{
    if (Instr_Opcode(word) != OP_PUSH || !(word & kOperandFlag) || Instr_FirstType(word) != VT_VARIABLE ||
        Instr_Low(word) != 0)
        return false;
    return (OperandRef(operand) & (kRefNoIndex | kRefScopeInWord | kRefInstanceScope)) == kRefNoIndex;
}

// A write of a variable that may be one of the call's arguments: an argument
// variable (scope -13, or a scope taken from the stack) or a built-in
// variable (argument, argument0, ... write the call's arguments).
bool MayWriteArguments(uint32_t word, const uint8_t* operand)
{
    if (Instr_HandlerIndex(word) != kPopHandler) return false;
    if (!(word & kOperandFlag)) return true;
    const uint32_t ref = OperandRef(operand);
    if (!(ref & kRefScopeInWord)) return true;
    if (static_cast<int32_t>(ref & kRefIdMask) < kVariableSlotBase) return true;
    return !(ref & kRefInstanceScope) && Instr_Low(word) == kArgumentScope;
}

// A call of a builtin by id that can neither reach the frame's locals nor
// move the level's counter: every builtin but the one that makes a function
// capturing the running level's locals as its scope (@@script_ref@@, whose
// function could read this call's arguments through them) and the one that
// sets catch targets, which may land anywhere in the code (@@try_hook@@).
bool CallsPlainBuiltin(uint32_t word, const uint8_t* operand)
{
    constexpr uint32_t kCallHandler = 25;
    if (Instr_HandlerIndex(word) != kCallHandler || Instr_FirstType(word) != VT_INT || !(word & kOperandFlag))
        return false;
    const uint32_t id = ReadWord(operand);
    if (Builtin_Table == nullptr || id >= static_cast<uint32_t>(Builtin_Count)) return false;
    const TRoutine routine = Builtin_Table[id].function;
    return routine != nullptr && routine != F_JS_ScriptRef && routine != F_JS_TryHook;
}

struct Read {
    int32_t first;  // instruction index of its first word
    int32_t words;
};

// Lengths of the words of a read after its first, from the code as it
// stands.
int32_t FollowingBytes(const uint8_t* code, int32_t pc, int32_t words)
{
    int32_t bytes = 0;
    for (int32_t i = 1; i < words; ++i) bytes += Instr_Length(ReadWord(code + pc + bytes));
    return bytes;
}

// True on a level that runs its code without a locals object because its
// call chose to (VM_ArgumentsFromVector): a level of such code gets one on
// every other route.
bool ReadsFromVector(const VMExec* frame)
{
    constexpr int32_t kCodeFlagArguments = 1;
    constexpr int32_t kCodeFlagNoLocals = 4;
    return frame->locals == nullptr && frame->codeObject != nullptr &&
           (frame->codeObject->i_flags & (kCodeFlagArguments | kCodeFlagNoLocals)) == kCodeFlagArguments;
}

// The words as they stand, one at a time, for a level with a locals object.
uint8_t* RunWord(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    return g_HandlerTable[Instr_HandlerIndex(word)](word, sp, operand, frame);
}

// arguments[k]: a copy of argument k, which the call passed (its count is
// above every constant index of the code).
uint8_t* ReadArgumentElement(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if (!ReadsFromVector(frame)) [[unlikely]]
        return RunWord(word, sp, operand, frame);
    // push.i.e, the common form, holds the index in the word.
    int32_t k = Instr_Low(word);
    if ((Instr_HandlerIndex(word) != kPushImmediateHandler || (word & kOperandFlag)) &&
        !ConstantIndex(word, operand, &k)) [[unlikely]]
        return RunWord(word, sp, operand, frame);
    sp -= sizeof(RValue);
    if (k >= 0 && k < g_ArgumentCount && g_Arguments != nullptr) {
        const RValue argument = Slot_Load(reinterpret_cast<const uint8_t*>(g_Arguments) + sizeof(RValue) * k);
        Slot_Copy(sp, &argument);
    } else {
        Slot_Store(sp, RValue_Undefined());
    }
    g_VariableNotFound = false;
    frame->pc += FollowingBytes(frame->code, frame->pc, kElementWords);
    frame->instrIndex += kElementWords - 1;
    return sp;
}

// arguments.length: the count the call passed.
uint8_t* ReadArgumentCount(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if (!ReadsFromVector(frame)) [[unlikely]]
        return RunWord(word, sp, operand, frame);
    sp -= sizeof(RValue);
    Slot_Store(sp, RValue_Real(static_cast<double>(g_ArgumentCount)));
    g_VariableNotFound = false;
    frame->pc += FollowingBytes(frame->code, frame->pc, kLengthWords);
    frame->instrIndex += kLengthWords - 1;
    return sp;
}

} // namespace

void VM_PrepareArgumentReads(VMBuffer* buffer, VMHandler* handlers, int32_t count)
{
    buffer->m_argumentsFromVector = false;
    buffer->m_argumentsMaxIndex = -1;
    if (count <= 0) return;
    std::vector<int32_t> offsets(static_cast<size_t>(count) + 1);
    for (int32_t n = 0, offset = 0; n < count; ++n) {
        offsets[static_cast<size_t>(n)] = offset;
        offset += Instr_Length(ReadWord(buffer->m_pBuffer + offset));
    }
    offsets[static_cast<size_t>(count)] = buffer->m_size;
    auto wordAt = [&](int32_t n) { return ReadWord(buffer->m_pBuffer + offsets[static_cast<size_t>(n)]); };
    auto operandAt = [&](int32_t n) { return buffer->m_pBuffer + offsets[static_cast<size_t>(n)] + 4; };

    int32_t lengthSlot = Variable_FindInstanceSlot("length");
    std::vector<Read> reads;
    // Instructions inside a read (its first word excluded): none may be a
    // branch target, and only the reads may reach the locals.
    std::vector<uint8_t> inside(static_cast<size_t>(count), 0);
    int32_t maxIndex = -1;
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t word = wordAt(n);
        if (PushesArgumentsLocal(word, operandAt(n))) {
            int32_t k = 0;
            if (n >= 2 && n + 2 < count && !inside[static_cast<size_t>(n - 2)] &&
                ConstantIndex(wordAt(n - 2), operandAt(n - 2), &k) && ConvertsToValue(wordAt(n - 1), wordAt(n - 2)) &&
                PushesScope(wordAt(n + 1), kContainerScope) && ReadsStackScope(wordAt(n + 2), operandAt(n + 2))) {
                reads.push_back({n - 2, kElementWords});
                maxIndex = k > maxIndex ? k : maxIndex;
            } else if (n + 2 < count && lengthSlot >= 0 && PushesScope(wordAt(n + 1), kObjectValueScope) &&
                       ReadsStackScope(wordAt(n + 2), operandAt(n + 2)) &&
                       Ops_SlotOf(operandAt(n + 2)) == lengthSlot) {
                reads.push_back({n, kLengthWords});
            } else {
                return;  // any other use of the Arguments object
            }
            const Read& r = reads.back();
            for (int32_t i = r.first + 1; i < r.first + r.words; ++i) inside[static_cast<size_t>(i)] = 1;
            n = r.first + r.words - 1;
            continue;
        }
        if (CallsPlainBuiltin(word, operandAt(n))) continue;
        if (VM_WordReachesLocals(word, operandAt(n)) || MayWriteArguments(word, operandAt(n))) return;
    }
    if (reads.empty()) return;
    // A read runs as one step: nothing may land inside it, and no fused
    // sequence may hold one of its words.
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t word = wordAt(n);
        if (!Instr_Jumps(word)) continue;
        const int64_t target = Instr_JumpTarget(word, offsets[static_cast<size_t>(n)]);
        if (target < 0 || target >= buffer->m_size) continue;
        const int32_t index = static_cast<int32_t>(buffer->m_pOffsetMap[target / 4]);
        if (index < count && inside[static_cast<size_t>(index)]) return;
    }
    if (buffer->m_pFusedIndex != nullptr) {
        for (const Read& r : reads)
            for (int32_t i = r.first > 3 ? r.first - 3 : 0; i < r.first + r.words; ++i)
                if (buffer->m_pFusedIndex[i] != 0) return;
    }
    for (const Read& r : reads)
        handlers[r.first] = r.words == kElementWords ? ReadArgumentElement : ReadArgumentCount;
    buffer->m_argumentsFromVector = true;
    buffer->m_argumentsMaxIndex = maxIndex;
}
