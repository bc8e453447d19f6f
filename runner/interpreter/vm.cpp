// The interpreter's frames and its two loops. The normal loop runs over the
// prepared records, runs the common words itself and every other word through
// its prepared handler, and never decodes an opcode; the debugger-aware loop
// decodes every word so that breakpoint words written into the code act.

#include "runner/interpreter/vm.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shell/shell_services.h"
#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/objects/object_base.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/js_functions.h"
#include "runner/objects/js_array.h"
#include "runner/objects/script_class_hooks.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/ops_fast.h"
#include "runner/interpreter/ops_fast_array.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/ops_property.h"
#include "runner/interpreter/plain_callee.h"
#include "runner/interpreter/variables.h"
#include "platform/shell/stop_request.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/self_cell.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm_call.h"
#include "runner/interpreter/vm_levels.h"
#include "runner/interpreter/scripts.h"
#include "runner/probes/debugger_link.h"
#include "runner/interpreter/script_exception.h"

RunningCodeState g_RunningCode;
VMRunState g_VMRunState;
#ifdef RUNNER_INSTRUCTION_BUDGET
InstructionBudget g_InstructionBudget;
#endif

namespace {

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

// True when the stack top has left the frame's operand stack: below the guard
// at the chunk's bottom, or above the current level's saved-call record. One
// unsigned compare per instruction.
inline bool StackOutOfBounds(const uint8_t* sp, const VMExec* frame)
{
    const uint8_t* low = frame->stack + kVMStackGuard;
    const uint8_t* high = reinterpret_cast<const uint8_t*>(frame->savedCall);
    return static_cast<uintptr_t>(sp - low) > static_cast<uintptr_t>(high - low);
}

// Reports a stack that ran out of its chunk or below its level and stops the
// frame; the stack top is put back at the level's base. A stack that ran
// into the chunk's guard holds what the level held before the instruction at
// its counter, which the instruction that overflowed left: given back.
uint8_t* StopOnStackFault(uint8_t* sp, VMExec* frame)
{
    const bool overflow = sp < frame->stack + kVMStackGuard;
    const int32_t next = frame->cutShort ? frame->codeLength : frame->pc;
    VMError(frame, overflow ? "VM::Execute :: stack overflow in %s" : "VM::Execute :: stack underflow in %s",
            VM_FrameName(frame));
    if (overflow && next >= 0 && next < frame->codeLength) {
        const int32_t stoppedAt = frame->curInstrOffset;
        frame->curInstrOffset = next;
        JS_ReleaseHeldSlots(frame, sp, true);
        frame->curInstrOffset = stoppedAt;
    }
    frame->pc = frame->codeLength;
    frame->callDepth = 0;
    return reinterpret_cast<uint8_t*>(frame->savedCall);
}

// Gives a stack block back to the pool (or frees a grown block).
void ReleaseStackBlock(uint8_t* block)
{
    if (!VMStackChunkPool.Free(block)) MemoryManager::Free(block);
}

// Keeps the frame's stack chunk for the next frame, or gives it back; the
// frame's own pointer to it is left for the caller to replace or drop.
inline void GiveChunkBack(const VMExec* frame)
{
    if (frame->stack == nullptr) return;
    if (frame->stackSize == kVMStackChunkSize && g_VMRunState.spareChunk == nullptr)
        g_VMRunState.spareChunk = frame->stack;
    else
        ReleaseStackBlock(frame->stack);
}

// A stack chunk for a new frame.
uint8_t* TakeChunk()
{
    uint8_t* const spare = g_VMRunState.spareChunk;
    if (spare != nullptr) [[likely]] {
        g_VMRunState.spareChunk = nullptr;
        return spare;
    }
    return static_cast<uint8_t*>(VMStackChunkPool.Alloc(false));
}

// Gives back what a level's code leaves on its operand stack where it runs
// off its end, as the stack check found it there (VMBuffer::m_pEndSlots),
// from slot `from` down (the outermost level's result stays).
[[gnu::noinline]] void ReleaseEndSlots(const VMBuffer* buffer, uint8_t* sp, const uint8_t* base, int32_t from)
{
    uint8_t* at = sp;
    for (int32_t n = 0; n < buffer->m_endSlotCount; ++n) {
        const uint8_t slot = buffer->m_pEndSlots[n];
        const int32_t width = slot == kEndSlotValue ? 16 : slot == kEndSlotString ? 8 : slot;
        if (at + width > base) return;
        if (n >= from) {
            if (slot == kEndSlotValue) {
                Slot_Release(at);
            } else if (slot == kEndSlotString) {
                RefString* record;
                memcpy(&record, at, sizeof record);
                if (record != nullptr) record->DecRef();
                record = nullptr;
                memcpy(at, &record, sizeof record);
            }
        }
        at += width;
    }
}

// True when the level ended by running off its end, not by an error (the
// stack may then hold anything) or a spent budget.
inline bool RanOffTheEnd(const VMExec* frame)
{
#ifdef RUNNER_INSTRUCTION_BUDGET
    if (g_InstructionBudget.Spent()) return false;
#endif
    return !frame->cutShort && !g_VMRunState.stopping;
}

// A level's run ended: when its code ran off its end, what it leaves on its
// stack is given back, except the outermost level's result (its top value,
// which the frame's end takes when every end of its code leaves a value on
// top).
[[gnu::noinline]] void LevelEnded(VMExec* frame, uint8_t* sp)
{
    const VMBuffer* const buffer = frame->buffer;
    if (frame->stopped || frame->pc < frame->codeLength || !RanOffTheEnd(frame)) return;
    const int32_t from =
        frame->callDepth <= 0 && !buffer->m_noResult && buffer->m_pEndSlots[0] == kEndSlotValue ? 1 : 0;
    ReleaseEndSlots(buffer, sp, reinterpret_cast<uint8_t*>(frame->savedCall), from);
}

// The result and the clean-up common to both loops once depth 0 is reached.
// The frame's own `ownedArgs` entry arguments are given back; an entry
// without arguments (every event) passes a constant 0 and has no loop.
[[gnu::always_inline]] inline void FinishFrame(VMExec* frame, uint8_t* sp, RValue* result, int32_t argCount,
                                               int32_t ownedArgs, bool freeLocals)
{
    g_ArgumentCount = argCount;
    if (frame->savedCall->catchHandlers != nullptr) ScriptException_FreeHandlers(frame->savedCall);
    // An exception that another frame catches leaves this one: what its
    // level holds is given back.
    if (g_ScriptException.pending) [[unlikely]]
        JS_ReleaseHeldSlots(frame, sp);
    // Asked only where the code left something on its stack (most events
    // leave nothing).
    if (result != nullptr && sp < reinterpret_cast<uint8_t*>(frame->savedCall)) {
        // Every frame that ends here was entered with a buffer, and each of
        // its levels has one.
        bool taken = !frame->buffer->m_noResult;
        // Code stopped by an error may hold anything on top.
        if (frame->cutShort) taken = false;
#ifdef RUNNER_INSTRUCTION_BUDGET
        // A level cut short may hold anything on top.
        if (g_InstructionBudget.Spent()) taken = false;
#endif
        // A frame left by an exception that another frame catches has no
        // result.
        if (g_ScriptException.pending) taken = false;
        if (taken) memcpy(result, sp, sizeof(RValue));
    }
    // The frame ends here: its arguments and chunk are given back without
    // marking it (no one reads it after).
    for (int32_t i = 0; i < ownedArgs; ++i) Slot_Release(frame->args + i * sizeof(RValue));
    // The entry took a chunk for the frame: its stack is never null here.
    if (frame->stackSize == kVMStackChunkSize && g_VMRunState.spareChunk == nullptr)
        g_VMRunState.spareChunk = frame->stack;
    else
        ReleaseStackBlock(frame->stack);
    // Most frames have no locals object: asked first.
    if (freeLocals && frame->locals != nullptr && frame->localsSupplied == 0) {
        ZVObjectBase::Free(frame->locals);
        frame->locals = nullptr;
    }
}

// After a script level runs off its end: back to the caller with the number 0.
// When an error has cut the frame short (a fatal one stops every frame, a
// quiet one its own), the caller's level ends too, standing at its call: the
// loop gives back what it holds beneath the call's arguments, and so every
// level gives back its stack, locals and arguments on the way out.
uint8_t* ReturnZeroFromLevel(uint8_t* sp, VMExec* frame)
{
    sp = VM_RestoreFrame(sp, frame);
    if (frame->cutShort) {
        JS_StandAtCall(frame);
        frame->pc = frame->codeLength;
    }
    sp -= sizeof(RValue);
    Slot_Store(sp, RValue_Real(0.0));
    return sp;
}

// Ends the stop of the running code once no frame is left to stop.
void EndStopWhenIdle()
{
    // Tested before it is cleared: every event ends here and almost none
    // finds a stop to end.
    if (VM_CurrentFrame == nullptr && g_VMRunState.stopping) g_VMRunState.stopping = false;
}

// Resumes the target frame of a pending script exception at its handler.
// The value pushed is a copy with its own reference: the code that catches
// it may release it while the exception keeps its own until the next throw.
// What the level held up to there is given back: a catch resumes at the
// level's base, as its target was checked.
uint8_t* CatchPending(VMExec* frame, uint8_t* sp)
{
    uint8_t* const base = reinterpret_cast<uint8_t*>(frame->savedCall);
    // A level returned to during the search stands at its call, its stack
    // top past the call's arguments; else the handler's top.
    const uint8_t* const top = g_ScriptException.savedStackTop != base ? g_ScriptException.savedStackTop : sp;
    JS_ReleaseHeldSlots(frame, top);
    sp = base - sizeof(RValue);
    g_ScriptException.pending = false;
    Slot_Copy(sp, &g_ScriptException.thrown);
    return sp;
}

// The unwinding flag is set: the search goes on in this activation when no
// handler was chosen yet and it has not been searched; true when this
// activation resumes at the handler.
inline bool CatchesHere(VMExec* frame)
{
    ScriptExceptionState& g = g_ScriptException;
    if (g.target == nullptr && g.searched != frame) JS_ContinueExceptionSearch(frame);
    return g.pending && g.target == frame;
}

// Sum of (call depth + 1) over the frame chain from the current frame out.
int32_t FrameChainDepth(const VMExec* frame)
{
    int32_t depth = 0;
    for (; frame != nullptr; frame = frame->prev) depth += frame->callDepth + 1;
    return depth;
}

// Stepping: true when the debugger's step state asks to stop before the
// instruction at the frame's current offset.
bool StepWantsStop(const VMExec* frame)
{
    const DebugStepState& step = g_DebugStep;
    if (step.mode < 0 || frame->codeObject == nullptr) return false;
    const VMLineEntry* entry = Code_FindLineEntry(VM_FrameLineTable(frame), frame->curInstrOffset);
    const int32_t line = Code_GetLineNumber(entry, VM_FrameSource(frame), nullptr);
    if (frame->codeObject == step.code && line == step.line) return false;
    const int32_t depth = FrameChainDepth(frame);
    switch (step.mode) {
    case 0: return true;
    case 1: return depth <= step.depth;
    case 2: return depth <= step.depth && frame->codeObject != step.code;
    default: return false;
    }
}

} // namespace

// --- the loops --------------------------------------------------------------

namespace {

// The slot array of the running level's locals object, as the loop keeps it
// in registers: no array (count 0) sends every local access to its handler.
// Only handlers change a locals object's array or the frame's locals object,
// so the loop takes it again after each handler.
struct LocalSlots {
    RValue* slots = nullptr;
    uint32_t count = 0;

    void Load(const ZVObjectBase* locals)
    {
        if (locals != nullptr && locals->m_slots != nullptr && locals->m_slotCount > 0) {
            slots = locals->m_slots;
            count = static_cast<uint32_t>(locals->m_slotCount);
        } else {
            slots = nullptr;
            count = 0;
        }
    }
    // A local's cell; null outside the array.
    RValue* Cell(int32_t slot) const { return Holds(slot) ? slots + slot : nullptr; }
    bool Holds(int32_t slot) const { return static_cast<uint32_t>(slot) < count; }
};

__attribute__((always_inline)) inline RValue* ScopeCell(VMFusedStore scope, VMExec* frame, const LocalSlots& locals,
                                                       int32_t slot, int32_t hash)
{
    return scope == VMFusedStore::Local ? locals.Cell(slot) : SelfCell_Find(frame->self, slot, hash);
}

// The result of a typed operation on the operands at sp, which it replaces:
// a real value, or a double slot for two double slots.
template <uint32_t T1, uint32_t T2>
__attribute__((always_inline)) inline void StoreResult(uint8_t*& sp, double r)
{
    uint8_t* const end = sp + Ops_Width<T1>() + Ops_Width<T2>();
    if constexpr (T1 == VT_VARIABLE || T2 == VT_VARIABLE) {
        Ops_StoreReal(end - sizeof(RValue), r);
        sp = end - sizeof(RValue);
    } else {
        memcpy(end - 8, &r, 8);
        sp = end - 8;
    }
}

// Typed arithmetic over two numbers (O: 0 add, 1 sub, 2 mul, 3 div); false
// when an operand is no number or the stack holds too little.
template <int O, uint32_t T1, uint32_t T2>
__attribute__((always_inline)) inline bool Arith(uint8_t*& sp, const uint8_t* high)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    double right, left;
    if (sp + w1 + w2 > high || !Ops_ReadNumber<T1>(sp, &right) || !Ops_ReadNumber<T2>(sp + w1, &left)) return false;
    double r;
    if constexpr (O == 0) r = Ops_Add(left, right);
    else if constexpr (O == 1) r = left - right;
    else if constexpr (O == 2) r = Ops_Mul(left, right);
    else r = left / right;
    StoreResult<T1, T2>(sp, r);
    return true;
}

// Typed mod of two whole numbers, as the mod handler's fast form takes
// them: false for anything else, which the handler then runs.
template <uint32_t T1, uint32_t T2>
__attribute__((always_inline)) inline bool Mod(uint8_t*& sp, const uint8_t* high)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    constexpr double kLimit = 9007199254740992.0;
    double right, left;
    if (sp + w1 + w2 > high || !Ops_ReadNumber<T1>(sp, &right) || !Ops_ReadNumber<T2>(sp + w1, &left) ||
        !(std::fabs(left) < kLimit && std::fabs(right) >= 1 && std::fabs(right) < kLimit))
        return false;
    const auto a = static_cast<int64_t>(left), b = static_cast<int64_t>(right);
    if (static_cast<double>(a) != left || static_cast<double>(b) != right) return false;
    StoreResult<T1, T2>(sp, std::copysign(static_cast<double>(a % b), left));
    return true;
}

template <uint32_t T1, uint32_t T2>
__attribute__((always_inline)) inline bool Compare(uint8_t*& sp, const uint8_t* high, uint32_t word)
{
    constexpr int32_t w1 = Ops_Width<T1>(), w2 = Ops_Width<T2>();
    double right, left;
    if (sp + w1 + w2 > high || !Ops_ReadNumber<T1>(sp, &right) || !Ops_ReadNumber<T2>(sp + w1, &left)) return false;
    const int32_t result = Compare_Holds((word >> 8) & 0xFu, left - right, NumericCompareEpsilon) ? 1 : 0;
    sp += w1 + w2 - 4;
    memcpy(sp, &result, 4);
    return true;
}

// The variable a fused sequence loads, as a number; the cell it lies in
// (null for an argument) through `cell`.
template <VMFusedStore L>
__attribute__((always_inline)) inline bool FusedLoad(const VMFused& q, VMExec* frame, const LocalSlots& locals,
                                                     double* value, RValue** loaded)
{
    if constexpr (L == VMFusedStore::Argument) {
        // Every level has an argument base (its entry's or its call's), so
        // the count alone bounds the read.
        if (static_cast<uint32_t>(q.loadSlot) >= static_cast<uint32_t>(g_ArgumentCount)) return false;
        const uint8_t* at = reinterpret_cast<const uint8_t*>(g_Arguments) + sizeof(RValue) * q.loadSlot;
        if (!Ops_IsNumber(Ops_KindAt(at))) return false;
        memcpy(value, at, 8);
        *loaded = nullptr;
        return true;
    } else {
        RValue* cell = ScopeCell(L, frame, locals, q.loadSlot, q.loadHash);
        if (cell == nullptr || !Ops_IsNumber(RValue_Kind(cell))) return false;
        *value = cell->val;
        *loaded = cell;
        return true;
    }
}

// A fused update's value from the variable's number.
__attribute__((always_inline)) inline double FusedResult(const VMFused& q, double left)
{
    double r;
    if (q.adds) {
        r = Ops_Add(left, q.addend);
    } else {
        switch (q.op >> 24) {
        case OP_SUB: r = left - q.constant; break;
        default: r = Ops_Mul(left, q.constant); break;
        }
    }
    if (r != r && q.script) [[unlikely]]
        r = Ops_ScriptNaN();
    return r;
}

// A fused update from scope L: false when the fused handler must serve it.
template <VMFusedStore L>
__attribute__((always_inline)) inline bool FusedUpdate(const VMFused& q, VMExec* frame, const LocalSlots& locals,
                                                       uint8_t*& sp, const uint8_t* low)
{
    double left;
    RValue* loaded;
    if (!FusedLoad<L>(q, frame, locals, &left, &loaded)) return false;
    const double r = FusedResult(q, left);
    if constexpr (L != VMFusedStore::Argument) {
        // The variable updated in place: its cell holds a number, which owns
        // nothing.
        if (q.sameCell) [[likely]] {
            if constexpr (L != VMFusedStore::Local) g_VariableNotFound = false;
            Ops_StoreReal(loaded, r);
            if constexpr (L == VMFusedStore::Self) g_ArrayIndexError.outOfRange = false;
            return true;
        }
    }
    if (q.store == VMFusedStore::Stack) {
        if (sp - sizeof(RValue) < low) return false;
        if constexpr (L != VMFusedStore::Local) g_VariableNotFound = false;
        sp -= sizeof(RValue);
        Ops_StoreReal(sp, r);
        return true;
    }
    RValue* cell = ScopeCell(q.store, frame, locals, q.storeSlot, q.storeHash);
    // The fused handler runs the last word by its own handler then.
    if (cell == nullptr || RValue_OwnsPayload(cell)) return false;
    if constexpr (L != VMFusedStore::Local) g_VariableNotFound = false;
    Ops_StoreReal(cell, r);
    if (q.store == VMFusedStore::Self) g_ArrayIndexError.outOfRange = false;
    return true;
}

enum class TestResult { General, Next, Jump };

// A fused test over scope L, of relation R (0: the record's).
template <VMFusedStore L, uint32_t R = 0>
__attribute__((always_inline)) inline TestResult FusedTest(const VMFused& q, VMExec* frame, const LocalSlots& locals)
{
    double left;
    RValue* loaded;
    if (!FusedLoad<L>(q, frame, locals, &left, &loaded)) return TestResult::General;
    if (q.jumpWhenHolds != Compare_Holds(R != 0 ? R : q.relation, left - q.constant, NumericCompareEpsilon)) {
        if constexpr (L != VMFusedStore::Local) g_VariableNotFound = false;
        return TestResult::Next;
    }
    // A stop asked from outside is taken at a backward branch, by the fused
    // handler.
    if (q.backward && StopRequest_AnyPending()) return TestResult::General;
    if constexpr (L != VMFusedStore::Local) g_VariableNotFound = false;
    return TestResult::Jump;
}

enum class ElementScope { Local, Self, Global };

// The variable an element access reads or writes, when the object of its
// scope keeps it in a slot array; else null, and the words run one by one.
template <ElementScope S>
__attribute__((always_inline)) inline RValue* ElementVariable(const VMExec* frame, const LocalSlots& locals,
                                                              int32_t slot)
{
    if constexpr (S == ElementScope::Local) {
        return locals.Cell(slot);
    } else {
        const ZVObjectBase* object = S == ElementScope::Self ? frame->self : g_pGlobal;
        if (object == nullptr || object->m_slots == nullptr || static_cast<uint32_t>(slot) >=
                                                                    static_cast<uint32_t>(object->m_slotCount))
            return nullptr;
        return &object->m_slots[slot];
    }
}

// A fused sequence by the byte offset of its record from the records' start,
// as the records keep it (the fused records follow them in their block).
__attribute__((always_inline)) inline const VMFused& FusedAt(const VMOp* ops, int32_t at)
{
    return *reinterpret_cast<const VMFused*>(reinterpret_cast<const uint8_t*>(ops) + at);
}

// Resolves a call site against the script table as it stands; false when the
// call must take its handler (no script, code or bytecode, an entry not
// checked yet: the handler checks it; or tracing on: the handler traces).
[[gnu::noinline]] bool ResolveCallSite(VMCallSite* site)
{
    if (g_fTrace) return false;
    CScript* const script = Script_Data(site->scriptIndex);
    CCode* const code = script != nullptr ? script->m_pCode : nullptr;
    VMBuffer* const buffer = code != nullptr ? code->i_pVM : nullptr;
    if (buffer == nullptr || !VM_EntryChecked(buffer, code->i_offset)) return false;
    site->code = code;
    site->buffer = buffer;
    site->entry = code->i_offset;
    site->entryIndex = static_cast<int32_t>(buffer->m_pOffsetMap[code->i_offset / 4]);
    // The script object system's part is left to the call.
    site->localsWhen = VM_LocalsWhen(code, buffer);
    site->generation = g_ScriptTable.generation;
    return true;
}

// The code a function-value call enters in the loop (VM_PlainCallee, or the
// function `call` is called on: *shift 1), or null when the handler must
// run it; fills the site with it when the callee's "length" is a number.
[[gnu::noinline]] const CCode* EnterValueSite(VMValueSite* site, int32_t argc, const uint8_t* sp,
                                              int32_t* entryIndex, int32_t* shift)
{
    *shift = 0;
    const CCode* code = VM_PlainCallee(argc, sp, entryIndex);
    if (code == nullptr) {
        if (!VM_NativeCallee(sp)) return nullptr;
        auto* const native = static_cast<CScriptRef*>(Slot_Load(sp).pObj);
        if (!JS_IsFunctionCallEntry(native->m_nativeEntry) || RValue_Kind(&native->m_boundThis) == VALUE_OBJECT) {
            // A native routine other than an unbound `call`: its handler
            // calls it, whatever the receiver and arguments.
            native->m_flags |= OBJECT_FLAG_SITE_CACHED;
            site->generation = g_ScriptTable.generation;
            site->epoch = g_ScriptObjectRuntime.siteEpoch;
            site->callee = native;
            site->code = nullptr;
            return nullptr;
        }
        code = VM_CalleeThroughCall(argc, sp, entryIndex);
        if (code == nullptr) return nullptr;
        *shift = 1;
    }
    ZVObjectBase* const callee = Slot_Load(sp).pObj;
    ZVObjectBase* const function = Slot_Load(sp + static_cast<size_t>(*shift) * sizeof(RValue)).pObj;
    // The plain-call test looked the slot id up.
    const int32_t id = g_ScriptObjectRuntime.lengthSlot;
    const RValue* const length = id >= 0 ? Object_OwnCell(function, id) : nullptr;
    if (length == nullptr || RValue_Kind(length) != VALUE_REAL) return code;
    callee->m_flags |= OBJECT_FLAG_SITE_CACHED;
    function->m_flags |= OBJECT_FLAG_SITE_CACHED;
    site->generation = g_ScriptTable.generation;
    site->epoch = g_ScriptObjectRuntime.siteEpoch;
    site->callee = callee;
    site->function = function;
    site->length = length;
    site->code = code;
    site->entryIndex = *entryIndex;
    site->shift = *shift;
    site->lengthLimit = argc - *shift;
    return code;
}

// The scope of an element of a container taken from the stack (a[i]).
constexpr int32_t kContainerElementScope = -10;

// An Array with the Array hooks: a name that is no index (a method's)
// is its own only in its slot map, as for a plain object.
inline bool PlainArray(const ZVObjectBase* object)
{
    return object->m_getOwnProperty == JS_Array_GetOwnProperty && JS_IsArrayObject(object);
}

// a.push(v) of Array.prototype's own push (unbound) on an extensible Array
// whose element store has room for a value that owns nothing: the append
// the method makes, done here (sp: the function value, the Array, v). The
// new stack top, with the new length in place of the call's slots; null,
// with nothing done, when the call must run.
[[gnu::noinline]] uint8_t* PushOnArray(uint8_t* sp)
{
    const RValue callee = Slot_Load(sp);
    const auto* const function = static_cast<const CScriptRef*>(callee.pObj);
    if (function->m_nativeEntry != g_ScriptClassHooks.arrayPushEntry ||
        RValue_Kind(&function->m_boundThis) == VALUE_OBJECT)
        return nullptr;
    const RValue receiver = Slot_Load(sp + sizeof(RValue));
    if (RValue_Kind(&receiver) != VALUE_OBJECT || !JS_IsArrayObject(receiver.pObj) ||
        (receiver.pObj->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0)
        return nullptr;
    ZVObjectBase* const store = JS_Array_Store(receiver.pObj);
    uint8_t* const value = sp + 2 * sizeof(RValue);
    if (store == nullptr || !Ops_Bitwise(Ops_KindAt(value))) return nullptr;
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    if (count >= static_cast<uint32_t>(store->m_capacity) || RValue_OwnsPayload(&store->m_slots[count])) return nullptr;
    RValue* const slot = &store->m_slots[count];
    memcpy(slot, value, sizeof(RValue));
    slot->flags = JS_ATTRIBUTES;
    store->m_slotCount = static_cast<int32_t>(count + 1);
    Slot_Store(value, RValue_Real(static_cast<double>(count + 1)));
    return value;
}

// Fills a property read's site after a read from a function object that its
// prototype answered (see VMPropertySite); anything else leaves it as it is.
void FillPropertySite(VMPropertySite* site, ZVObjectBase* object, int32_t slot)
{
    if ((object->m_kind != OBJECT_KIND_SCRIPTREF && !PlainArray(object)) || object->m_slots != nullptr || object->m_slotMap == nullptr ||
        object->m_slotMap->Find(slot) != nullptr)
        return;
    ZVObjectBase* const holder = object->m_prototype;
    if (holder == nullptr || holder->m_kind == OBJECT_KIND_INSTANCE || holder->m_slots != nullptr ||
        holder->m_slotMap == nullptr)
        return;
    RValue** const found = holder->m_slotMap->Find(slot);
    if (found == nullptr || RValue_Kind(*found) == VALUE_UNSET) return;
    object->m_flags |= OBJECT_FLAG_SITE_CACHED;
    holder->m_flags |= OBJECT_FLAG_SITE_CACHED;
    site->epoch = g_ScriptObjectRuntime.siteEpoch;
    site->object = object;
    site->holder = holder;
    site->cell = *found;
    site->count = object->m_slotMap->Count();
}

// The read in full of a function's or an Array's property whose site does
// not hold (another object, or the site never filled), filling the site
// again. The new stack top; null when the read takes its handler.
[[gnu::noinline]] uint8_t* ReadFillingSite(VMPropertySite* site, uint8_t* sp, int32_t slot, ZVObjectBase* object)
{
    uint8_t* const top = Ops_ReadProperty(sp, slot);
    if (top != nullptr) FillPropertySite(site, object, slot);
    return top;
}

// The cell a property read's site holds for the object while the site holds
// (see VMPropertySite) and the cell copies bitwise and is no accessor; else
// null.
[[gnu::always_inline]] inline const RValue* SiteCell(const VMPropertySite* site, const RValue& object)
{
    if (RValue_Kind(&object) != VALUE_OBJECT || object.pObj != site->object || object.pObj == nullptr ||
        site->epoch != g_ScriptObjectRuntime.siteEpoch || object.pObj->m_prototype != site->holder ||
        object.pObj->m_slotMap->Count() != site->count) [[unlikely]]
        return nullptr;
    const RValue* const cell = site->cell;
    if (!Ops_Bitwise(cell->kind) || JS_IsAccessorValue(cell)) [[unlikely]]
        return nullptr;
    return cell;
}

// A property read of a function's or an Array's method (its "call", "push",
// ...): the cell as the site last found it on the object's prototype, read
// as the walk would read it while the site holds; else the read in full,
// which fills the site again. The new stack top; null when the read takes
// its handler.
[[gnu::always_inline]] inline uint8_t* ReadMethodProperty(const VMOp* op, const uint8_t* at, uint8_t* sp,
                                                          const RValue& object)
{
    VMPropertySite* const site = VM_SiteOf<VMPropertySite>(op);
    if (ReadWord(sp) == static_cast<uint32_t>(kOpsObjectValueScope)) {
        if (const RValue* const cell = SiteCell(site, object)) [[likely]] {
            sp += 4;
            memcpy(sp, cell, sizeof(RValue));
            return sp;
        }
    }
    return ReadFillingSite(site, sp, Ops_SlotOf(at + 4), object.pObj);
}

// The callee a value call's site holds for the function value on top of the
// stack (sp: the value, then the function entered and the receiver): its code,
// entry index and shift (one slot up through `call`: a native function
// value); null for a native routine's call, a "length" above the arguments
// (the call pads up to it) or values the site did not see, which take the
// handler.
[[gnu::always_inline]] inline const CCode* HeldCallee(const VMValueSite* site, const uint8_t* sp, int32_t* entryIndex,
                                                      int32_t* shift)
{
    if (site->code == nullptr || RValue_Kind(site->length) != VALUE_REAL || !(site->length->val <= site->lengthLimit))
        [[unlikely]]
        return nullptr;
    *shift = site->shift;
    const RValue function = Slot_Load(sp + static_cast<size_t>(*shift) * sizeof(RValue));
    const RValue receiver = Slot_Load(sp + static_cast<size_t>(*shift + 1) * sizeof(RValue));
    if (RValue_Kind(&function) != VALUE_OBJECT || function.pObj != site->function ||
        RValue_Kind(&receiver) != VALUE_OBJECT || receiver.pObj == nullptr) [[unlikely]]
        return nullptr;
    *entryIndex = site->entryIndex;
    return site->code;
}

// The locals object of a script callee that needs one, made as its entry
// makes it.
[[gnu::noinline]] ZVObjectBase* NewCalleeLocals(const VMCallSite* site, VMBuffer* buffer, VMExec* frame)
{
    ZVObjectBase* const locals = Locals_NewFor(site->code->i_locals, buffer);
    frame->locals = locals;
    frame->localsSupplied = 0;
    return locals;
}

// Whether a builtin's result leaves at once, as the popz.v after it would drop
// it: not while a debugger may step onto the pop, after a throw or a stop,
// when the builtin moved the counter (from `resume`), for a word written over
// the pop (its record is the handler's then), nor for an unset result, which
// the pop reports with script objects on (tested by the caller).
[[gnu::always_inline]] inline bool ResultDroppedHere(const VMOp* next, const VMExec* frame, int32_t resume,
                                                     const uint8_t* sp, const uint8_t* high)
{
    return next->kind == VMK_PopNull && Instr_FirstType(next->word) == static_cast<uint32_t>(VT_VARIABLE) &&
           frame->pc == resume && !g_ScriptException.pending && !g_VMRunState.stopping && !Debug_Stepping() &&
           sp + sizeof(RValue) <= high;
}

// A builtin's result that owns something, dropped as the pop would drop it
// (its release may run code), with the frame's counter and index past the
// pop. The new stack top.
[[gnu::noinline, gnu::cold]] uint8_t* DropOwnedResult(uint8_t* sp, VMExec* frame, int32_t pc, int32_t index)
{
    Slot_Release(sp);
    frame->pc = pc;
    frame->instrIndex = index;
    return sp + sizeof(RValue);
}

// The element steps over scope S: the element of a variable (S's slot array)
// whose index is a local.

// An element read (VMK_ElementRead): the index local holds a number, the
// variable an array whose element copies bitwise. The new stack top with the
// element pushed; null when the three words run one by one.
template <ElementScope S>
[[gnu::always_inline]] inline uint8_t* ElementRead(const VMOp* op, const VMExec* frame, const LocalSlots& locals,
                                                   uint8_t* sp, const uint8_t* low)
{
    const RValue* index = locals.Cell(op->target);
    RValue* cell = ElementVariable<S>(frame, locals, op->targetIndex);
    if (index == nullptr || !Ops_IsNumber(RValue_Kind(index)) || cell == nullptr || RValue_Kind(cell) != VALUE_ARRAY ||
        sp - sizeof(RValue) < low) [[unlikely]]
        return nullptr;
    RValueArray* const array = cell->pArray;
    const RValue* element = Array_ElementAt(array, Ops_Trunc32(index->val));
    if (element == nullptr || !Ops_Bitwise(element)) [[unlikely]]
        return nullptr;
    // A read makes the variable the owner of an array that has none.
    if (array->m_owner == nullptr) array->m_owner = cell;
    g_VariableNotFound = false;
    sp -= sizeof(RValue);
    memcpy(sp, element, sizeof(RValue));
    return sp;
}

// An element write: as the read, of a value on top that owns nothing, into an
// array this variable may write in place, at an element that owns nothing or
// one past a row's end within its capacity. The new stack top; null when the
// words run one by one.
template <ElementScope S>
[[gnu::always_inline]] inline uint8_t* ElementWrite(const VMOp* op, const VMExec* frame, const LocalSlots& locals,
                                                    uint8_t* sp, const uint8_t* high)
{
    const RValue* index = locals.Cell(op->target);
    RValue* cell = ElementVariable<S>(frame, locals, op->targetIndex);
    if (index == nullptr || !Ops_IsNumber(RValue_Kind(index)) || cell == nullptr || RValue_Kind(cell) != VALUE_ARRAY ||
        sp + sizeof(RValue) > high || !Ops_Bitwise(Ops_KindAt(sp))) [[unlikely]]
        return nullptr;
    RValueArray* const array = cell->pArray;
    // A shared array that this variable does not own is copied first.
    if (array->m_owner != cell && array->m_refCount != 1) [[unlikely]]
        return nullptr;
    RValue* element = Array_ElementToWrite(array, Ops_Trunc32(index->val));
    if (element == nullptr) [[unlikely]]
        return nullptr;
    memcpy(element, sp, sizeof(RValue));
    if constexpr (S != ElementScope::Local) g_ArrayIndexError.outOfRange = false;
    return sp + sizeof(RValue);
}

// A local combined with an element (VMK_CombineElement): the local and the
// element hold numbers, the index local a number, the variable an array; the
// next record is the element read. The words would leave two values on the
// stack on the way: the stack must have that room. False when the words run
// one by one.
template <ElementScope S>
[[gnu::always_inline]] inline bool CombineElement(const VMOp* op, const VMExec* frame, const LocalSlots& locals,
                                                  const uint8_t* sp, const uint8_t* low)
{
    const VMOp& read = op[1];
    if (!locals.Holds(op->target) || !locals.Holds(read.target)) [[unlikely]]
        return false;
    RValue* const total = locals.slots + op->target;
    const RValue* const index = locals.slots + read.target;
    if (!Ops_IsNumber(RValue_Kind(total))) [[unlikely]]
        return false;
    if (!Ops_IsNumber(RValue_Kind(index))) [[unlikely]]
        return false;
    RValue* cell = ElementVariable<S>(frame, locals, read.targetIndex);
    if (cell == nullptr) [[unlikely]]
        return false;
    if (RValue_Kind(cell) != VALUE_ARRAY || sp - 2 * sizeof(RValue) < low) [[unlikely]]
        return false;
    RValueArray* const array = cell->pArray;
    const RValue* element = Array_ElementAt(array, Ops_Trunc32(index->val));
    if (element == nullptr || !Ops_IsNumber(RValue_Kind(element))) [[unlikely]]
        return false;
    if (array->m_owner == nullptr) array->m_owner = cell;
    g_VariableNotFound = false;
    double r;
    switch (op->targetIndex) {
    case 0: r = Ops_Add(total->val, element->val); break;
    case 1: r = total->val - element->val; break;
    case 2: r = Ops_Mul(total->val, element->val); break;
    default: r = total->val / element->val; break;
    }
    Ops_StoreReal(total, r);
    return true;
}

// A local stored into an element (VMK_StoreElement): the local holds a value
// that copies bitwise, and the element write that the next record holds can
// be done in place. False when the words run one by one.
template <ElementScope S>
[[gnu::always_inline]] inline bool StoreElement(const VMOp* op, const VMExec* frame, const LocalSlots& locals,
                                                const uint8_t* sp, const uint8_t* low)
{
    const VMOp& write = op[1];
    if (!locals.Holds(op->target) || !locals.Holds(write.target)) [[unlikely]]
        return false;
    const RValue* const value = locals.slots + op->target;
    const RValue* const index = locals.slots + write.target;
    if (!Ops_Bitwise(value)) [[unlikely]]
        return false;
    if (!Ops_IsNumber(RValue_Kind(index))) [[unlikely]]
        return false;
    RValue* cell = ElementVariable<S>(frame, locals, write.targetIndex);
    if (cell == nullptr) [[unlikely]]
        return false;
    if (RValue_Kind(cell) != VALUE_ARRAY || sp - sizeof(RValue) < low) [[unlikely]]
        return false;
    RValueArray* const array = cell->pArray;
    if (array->m_owner != cell && array->m_refCount != 1) [[unlikely]]
        return false;
    RValue* element = Array_ElementToWrite(array, Ops_Trunc32(index->val));
    if (element == nullptr) [[unlikely]]
        return false;
    memcpy(element, value, sizeof(RValue));
    if constexpr (S != ElementScope::Local) g_ArrayIndexError.outOfRange = false;
    return true;
}

// The loop state that lives in registers while words run by kind.
struct LoopState {
    const uint8_t* code;
    const VMOp* ops;
    const uint8_t* low;   // the lowest stack top allowed
    const uint8_t* high;  // the level's base
    LocalSlots locals;
    int32_t pc;
    int32_t index;

    void Load(const VMExec* frame)
    {
        // Most levels (every event that keeps no locals) run without one.
        if (frame->locals == nullptr) [[likely]] {
            locals.slots = nullptr;
            locals.count = 0;
        } else {
            locals.Load(frame->locals);
        }
        code = frame->code;
        ops = static_cast<const VMOp*>(frame->buffer->m_pOps);
        low = frame->stack + kVMStackGuard;
        high = reinterpret_cast<const uint8_t*>(frame->savedCall);
        pc = frame->pc;
        index = frame->instrIndex;
    }
    // A level of `buffer` entered or returned to: its code and records, its
    // base, and the counter and index it runs from.
    void Enter(const VMBuffer* buffer, const void* base, int32_t from, int32_t fromIndex)
    {
        code = buffer->m_pBuffer;
        ops = static_cast<const VMOp*>(buffer->m_pOps);
        high = static_cast<const uint8_t*>(base);
        pc = from;
        index = fromIndex;
    }
};

// Runs the rest of a frame in the debugging loop (a step was armed).
[[gnu::noinline]] uint8_t* StepFromHere(VMExec* frame, uint8_t* sp);

// Runs the current level until it runs off its end or a script exception
// leaves it. The program counter and instruction index live in registers;
// the frame holds them, with the current offset, only while a handler runs
// (handlers report errors with the offset, and calls, returns, exceptions and
// errors move them). Each word the loop runs itself ends by going straight
// to the next word's kind.
uint8_t* RunLevel(VMExec* frame, uint8_t* sp)
{
#define RUNNER_TEST_LABELS(NAME)                                                                                      \
    &&test_##NAME##_1, &&test_##NAME##_2, &&test_##NAME##_3, &&test_##NAME##_4, &&test_##NAME##_5, &&test_##NAME##_6
#define RUNNER_ARITH_LABELS(O)                                                                                        \
    &&arith_##O##_0, &&arith_##O##_1, &&arith_##O##_2, &&arith_##O##_3, &&arith_##O##_4, &&arith_##O##_5
    static const void* const kLabels[VMK_Count] = {
        &&handler,     &&push_i,        &&push_4,        &&push_8,         &&push_local,  &&pop_local,
        &&push_self,   &&pop_self,      &&push_argument, &&branch,         &&branch_true, &&branch_false,
        &&conv_int,    &&conv_bool,     &&update_local,  &&update_self,    &&update_argument,
        &&test_local,  &&test_self,     &&test_argument, &&call_script,   &&ret,         &&call_value,
        &&push_property, &&pop_property,
        &&read_local,  &&read_self,     &&read_global,   &&write_local,   &&write_self,  &&write_global,
        &&count_local_1, &&count_local_2, &&count_local_3, &&count_local_4, &&count_local_5, &&count_local_6,
        &&combine_local, &&combine_self,  &&combine_global, &&store_local, &&store_self,
        &&store_global,
        RUNNER_ARITH_LABELS(0),         RUNNER_ARITH_LABELS(1),
        RUNNER_ARITH_LABELS(2),         RUNNER_ARITH_LABELS(3),            &&set_0,       &&set_1,
        &&set_2,       &&set_3,         &&set_4,         &&set_5,
        RUNNER_TEST_LABELS(local),      RUNNER_TEST_LABELS(self),          RUNNER_TEST_LABELS(argument),
        &&end,         &&conv_int_value, &&script_add,   &&dup_value,   &&pop_null,
        &&array_element_read, &&array_element_write, &&method_call, &&push_int_value, &&call_builtin,
        &&mod_0,       &&mod_1,         &&mod_2,         &&mod_3,          &&mod_4,       &&mod_5,
        &&argument_call, &&return_argument,
    };
#undef RUNNER_ARITH_LABELS
#undef RUNNER_TEST_LABELS
    static_assert(VMK_Count == 109);

    LoopState s;
    s.Load(frame);
    const VMOp* op;
    const uint8_t* at;
    uint32_t word;
    int32_t argc = 0;  // a script call's, from its word or known from the step before it
    VMCallSite* callSite = nullptr;  // a script call's site while its callee is entered

#ifdef RUNNER_INSTRUCTION_BUDGET
    // The budget ran out before the instruction at the counter: the level is
    // cut there (the levels around it are cut in turn, before their next
    // instruction).
#define RUNNER_BUDGET()                                                                                               \
    if (--g_InstructionBudget.left < 0) {                                                                             \
        g_InstructionBudget.left = -1;                                                                                \
        frame->curInstrOffset = s.pc;                                                                                 \
        s.pc = frame->buffer->m_size;                                                                                 \
        goto cut;                                                                                                     \
    }
#else
#define RUNNER_BUDGET()
#endif
#define DISPATCH()                                                                                                    \
    do {                                                                                                              \
        RUNNER_BUDGET()                                                                                               \
        op = s.ops + s.index;                                                                                         \
        goto* kLabels[op->kind];                                                                                      \
    } while (0)
    // The word at the counter as prepared: a word written over the code
    // since has turned its record (and any fused sequence holding it) back to
    // the handler kind, so a record of any other kind still holds.
#define FETCH()                                                                                                       \
    at = s.code + s.pc;                                                                                               \
    word = op->word
#define NEXT()                                                                                                        \
    s.pc += op->length;                                                                                               \
    ++s.index;                                                                                                        \
    DISPATCH()

    if (s.pc >= frame->codeLength) goto stopped;
    DISPATCH();

push_i : {
    FETCH();
    if (sp - 4 < s.low) goto general;
    const int32_t value = Instr_Low(word);
    sp -= 4;
    memcpy(sp, &value, 4);
    NEXT();
}
push_4:
    FETCH();
    if (sp - 4 < s.low) goto general;
    sp -= 4;
    memcpy(sp, at + 4, 4);
    NEXT();
push_8:
    FETCH();
    if (sp - 8 < s.low) goto general;
    sp -= 8;
    memcpy(sp, at + 4, 8);
    NEXT();
push_local : {
    FETCH();
    const RValue* cell = s.locals.Cell(Ops_SlotOf(at + 4));
    if (cell == nullptr || !Ops_MovesToLocal(cell->kind) || sp - sizeof(RValue) < s.low) goto general;
    Ops_ShareForCopy(cell);
    sp -= sizeof(RValue);
    memcpy(sp, cell, sizeof(RValue));
    NEXT();
}
push_self : {
    FETCH();
    const RValue* cell = SelfCell_Find(frame->self, Ops_SlotOf(at + 4));
    if (cell == nullptr || !Ops_Bitwise(cell->kind) || sp - sizeof(RValue) < s.low) goto general;
    g_VariableNotFound = false;
    sp -= sizeof(RValue);
    memcpy(sp, cell, sizeof(RValue));
    NEXT();
}
push_argument : {
    FETCH();
    const int32_t n = static_cast<int32_t>(ReadWord(at + 4) & 0xFFu);
    if (n >= g_ArgumentCount || sp - sizeof(RValue) < s.low) goto general;
    const uint8_t* argument = reinterpret_cast<const uint8_t*>(g_Arguments) + sizeof(RValue) * n;
    if (!Ops_Bitwise(Ops_KindAt(argument))) goto general;
    g_VariableNotFound = false;
    sp -= sizeof(RValue);
    memmove(sp, argument, sizeof(RValue));
    NEXT();
}
push_property : {
    FETCH();
    if (sp + 4 + sizeof(RValue) > s.high) goto general;
    // a[i] (scope -10): a script Array's element, read as the handler would
    // read it first.
    if (ReadWord(sp) == static_cast<uint32_t>(kContainerElementScope)) {
        if (sp + 4 + 2 * sizeof(RValue) > s.high) goto general;
        uint8_t* const element = VM_ReadScriptElement(sp, frame);
        if (element == nullptr) goto general;
        g_VariableNotFound = false;
        sp = element;
        NEXT();
    }
    // A function's or an Array's method (its "call", "push", ...) through
    // the read's site.
    const RValue object = Slot_Load(sp + 4);
    uint8_t* top;
    if (RValue_Kind(&object) == VALUE_OBJECT && object.pObj != nullptr &&
        (object.pObj->m_kind == OBJECT_KIND_SCRIPTREF || PlainArray(object.pObj))) [[unlikely]]
        top = ReadMethodProperty(op, at, sp, object);
    else
        top = Ops_ReadProperty(sp, Ops_SlotOf(at + 4));
    if (top == nullptr) goto general;
    g_VariableNotFound = false;
    sp = top;
    NEXT();
}
pop_property : {
    FETCH();
    if (sp + 4 + 2 * sizeof(RValue) > s.high) goto general;
    // a[i] = v (scope -10): a script Array's element, written as the
    // handler would write it first.
    if (ReadWord(sp) == static_cast<uint32_t>(kContainerElementScope)) {
        if (sp + 4 + 3 * sizeof(RValue) > s.high) goto general;
        uint8_t* const element = VM_WriteScriptElement(sp, frame);
        if (element == nullptr) goto general;
        sp = element;
        NEXT();
    }
    uint8_t* const top = Ops_WriteProperty(sp, Ops_SlotOf(at + 4));
    if (top == nullptr) goto general;
    g_ArrayIndexError.outOfRange = false;
    sp = top;
    NEXT();
}
pop_local : {
    FETCH();
    if (sp + sizeof(RValue) > s.high) goto general;
    if (!Ops_StoreToLocal(s.locals.Cell(Ops_SlotOf(at + 4)), sp)) goto general;
    sp += sizeof(RValue);
    NEXT();
}
pop_self : {
    FETCH();
    if (sp + sizeof(RValue) > s.high) goto general;
    RValue* cell = SelfCell_Find(frame->self, Ops_SlotOf(at + 4));
    if (cell == nullptr || RValue_OwnsPayload(cell) || !Ops_Bitwise(Ops_KindAt(sp))) goto general;
    memcpy(cell, sp, sizeof(RValue));
    g_ArrayIndexError.outOfRange = false;
    sp += sizeof(RValue);
    NEXT();
}
branch:
    FETCH();
    if (op->backward && StopRequest_AnyPending()) goto general;
    s.pc = op->target;
    s.index = op->targetIndex;
    DISPATCH();
branch_true : {
    FETCH();
    if (sp + 4 > s.high || (op->backward && StopRequest_AnyPending())) goto general;
    int32_t value;
    memcpy(&value, sp, 4);
    sp += 4;
    if (value == 0) {
        NEXT();
    }
    s.pc = op->target;
    s.index = op->targetIndex;
    DISPATCH();
}
branch_false : {
    FETCH();
    if (sp + 4 > s.high || (op->backward && StopRequest_AnyPending())) goto general;
    int32_t value;
    memcpy(&value, sp, 4);
    sp += 4;
    if (value != 0) {
        NEXT();
    }
    s.pc = op->target;
    s.index = op->targetIndex;
    DISPATCH();
}
conv_int : {
    FETCH();
    if (sp + sizeof(RValue) > s.high || !Ops_IsNumber(Ops_KindAt(sp))) goto general;
    double d;
    memcpy(&d, sp, 8);
    const int32_t value = Ops_Trunc32(d);
    sp += sizeof(RValue) - 4;
    memcpy(sp, &value, 4);
    NEXT();
}
conv_int_value : {
    FETCH();
    if (sp + 4 > s.high || sp + 4 - sizeof(RValue) < s.low) goto general;
    int32_t value;
    memcpy(&value, sp, 4);
    sp -= sizeof(RValue) - 4;
    Slot_Store(sp, RValue_Real(static_cast<double>(value)));
    NEXT();
}
push_int_value : {
    // The int32 slot the push would leave is never written: the conversion's
    // value takes its place at once. Without room the push runs alone and
    // the conversion after it as its own record.
    if (sp - sizeof(RValue) < s.low) goto push_i;
    sp -= sizeof(RValue);
    Slot_Store(sp, RValue_Real(static_cast<double>(Instr_Low(op->word))));
    s.pc += op->target;
    s.index += 2;
    DISPATCH();
}
dup_value : {
    // dup.v 0: the top value once more, when it copies bitwise (a number,
    // an object); every other dup and value takes the handler.
    FETCH();
    if ((word & 0x00FFFFFFu) != (static_cast<uint32_t>(VT_VARIABLE) << 16) || sp + sizeof(RValue) > s.high ||
        sp - sizeof(RValue) < s.low || !Ops_Bitwise(Ops_KindAt(sp))) [[unlikely]]
        goto general;
    memcpy(sp - sizeof(RValue), sp, sizeof(RValue));
    sp -= sizeof(RValue);
    NEXT();
}
array_element_read : {
    // a[i] read straight from the Array and key on the stack; anything the
    // element read leaves to the general access pushes the scope as the
    // word itself does, for the next record.
    if (sp + 2 * sizeof(RValue) > s.high) goto push_i;
    uint8_t* const top = VM_ReadArrayElement(sp);
    if (top == nullptr) goto push_i;
    sp = top;
    s.pc += op->target;
    s.index += 2;
    DISPATCH();
}
array_element_write : {
    if (sp + 3 * sizeof(RValue) > s.high) goto push_i;
    uint8_t* const top = VM_WriteArrayElement(sp);
    if (top == nullptr) goto push_i;
    sp = top;
    s.pc += op->target;
    s.index += 2;
    DISPATCH();
}
pop_null : {
    // popz.v of a value that owns nothing: it just leaves the stack. An
    // unset value (its error), values that own something, other types and
    // the break words take the handler.
    FETCH();
    if (Instr_FirstType(word) != static_cast<uint32_t>(VT_VARIABLE) || word >= 0xFF000000u || sp + sizeof(RValue) > s.high || !Ops_Bitwise(Ops_KindAt(sp))) [[unlikely]]
        goto general;
    sp += sizeof(RValue);
    NEXT();
}
script_add : {
    // The script-object add of two values: two numbers add (a NaN sum is the
    // runtime's NaN), two texts join; every other pair takes the handler.
    FETCH();
    if (sp + 2 * sizeof(RValue) > s.high) goto general;
    if (Ops_KindAt(sp) == VALUE_REAL && Ops_KindAt(sp + sizeof(RValue)) == VALUE_REAL) {
        double right, left;
        memcpy(&right, sp, 8);
        memcpy(&left, sp + sizeof(RValue), 8);
        double r = Ops_Add(left, right);
        if (r != r) [[unlikely]]
            r = Ops_ScriptNaN();
        sp += sizeof(RValue);
        Ops_StoreReal(sp, r);
        NEXT();
    }
    uint8_t* const top = VM_JoinTextValues(sp);
    if (top == nullptr) goto general;
    sp = top;
    NEXT();
}
conv_bool : {
    FETCH();
    if (sp + sizeof(RValue) > s.high || !Ops_IsNumber(Ops_KindAt(sp))) goto general;
    double d;
    memcpy(&d, sp, 8);
    const int32_t value = d > 0.5 ? 1 : 0;
    sp += sizeof(RValue) - 4;
    memcpy(sp, &value, 4);
    NEXT();
}
// A fused test's step: on to the next sequence or to where the branch lands,
// or to the general handler where the test cannot decide.
#define RUNNER_TEST_OUTCOME(TEST)                                                                                     \
    const VMFused& q = FusedAt(s.ops, op->target);                                                                    \
    switch (TEST) {                                                                                                   \
    case TestResult::General: goto general;                                                                           \
    case TestResult::Next:                                                                                            \
        s.pc += q.length;                                                                                             \
        s.index += 4;                                                                                                 \
        break;                                                                                                        \
    case TestResult::Jump:                                                                                            \
        s.pc = q.target;                                                                                              \
        s.index = op->targetIndex; /* where the branch lands */                                                       \
        break;                                                                                                        \
    }                                                                                                                 \
    DISPATCH();
#define RUNNER_FUSED(NAME, L)                                                                                         \
    update_##NAME : {                                                                                                 \
        FETCH();                                                                                                      \
        const VMFused& q = FusedAt(s.ops, op->target);                                                                      \
        if (!FusedUpdate<L>(q, frame, s.locals, sp, s.low)) goto general;                                          \
        s.pc += q.length;                                                                                             \
        s.index += op->targetIndex; /* the sequence's words */                                                        \
        DISPATCH();                                                                                                   \
    }                                                                                                                 \
    test_##NAME : {                                                                                                   \
        FETCH();                                                                                                      \
        RUNNER_TEST_OUTCOME(FusedTest<L>(q, frame, s.locals))                                                         \
    }
    RUNNER_FUSED(local, VMFusedStore::Local)
    RUNNER_FUSED(self, VMFusedStore::Self)
    RUNNER_FUSED(argument, VMFusedStore::Argument)
#undef RUNNER_FUSED
    // The same tests by relation (VMK_TestRelation).
#define RUNNER_TEST(NAME, L, R)                                                                                       \
    test_##NAME##_##R : {                                                                                             \
        RUNNER_TEST_OUTCOME((FusedTest<L, R>(q, frame, s.locals)))                                                    \
    }
#define RUNNER_TESTS(NAME, L)                                                                                         \
    RUNNER_TEST(NAME, L, 1)                                                                                           \
    RUNNER_TEST(NAME, L, 2)                                                                                           \
    RUNNER_TEST(NAME, L, 3)                                                                                           \
    RUNNER_TEST(NAME, L, 4)                                                                                           \
    RUNNER_TEST(NAME, L, 5)                                                                                           \
    RUNNER_TEST(NAME, L, 6)
    RUNNER_TESTS(local, VMFusedStore::Local)
    RUNNER_TESTS(self, VMFusedStore::Self)
    RUNNER_TESTS(argument, VMFusedStore::Argument)
#undef RUNNER_TESTS
#undef RUNNER_TEST
#undef RUNNER_TEST_OUTCOME

    // A counter's step and its loop test, by the test's relation. Once the
    // step is stored, anything the test cannot do here is left to the test's
    // own record.
#define RUNNER_COUNT(R)                                                                                               \
    count_local_##R : {                                                                                               \
        const VMFused& q = FusedAt(s.ops, op->target);                                                                \
        if (!s.locals.Holds(q.loadSlot)) [[unlikely]]                                                                 \
            goto general;                                                                                             \
        RValue* const cell = s.locals.slots + q.loadSlot;                                                             \
        if (!Ops_IsNumber(RValue_Kind(cell))) [[unlikely]]                                                            \
            goto general;                                                                                             \
        double r;                                                                                                     \
        switch (q.op >> 24) {                                                                                         \
        case OP_ADD: r = Ops_Add(cell->val, q.constant); break;                                                       \
        case OP_SUB: r = cell->val - q.constant; break;                                                               \
        default: r = Ops_Mul(cell->val, q.constant); break;                                                           \
        }                                                                                                             \
        Ops_StoreReal(cell, r);                                                                                       \
        const VMFused& t = FusedAt(s.ops, op[4].target);                                                              \
        if (t.jumpWhenHolds != Compare_Holds(R, r - t.constant, NumericCompareEpsilon)) {                             \
            s.pc += q.length + t.length;                                                                              \
            s.index += 8;                                                                                             \
            DISPATCH();                                                                                               \
        }                                                                                                             \
        if (t.backward && StopRequest_AnyPending()) [[unlikely]] {                                                    \
            s.pc += q.length;                                                                                         \
            s.index += 4;                                                                                             \
            DISPATCH();                                                                                               \
        }                                                                                                             \
        s.pc = t.target;                                                                                              \
        s.index = op->targetIndex;                                                                                    \
        DISPATCH();                                                                                                   \
    }
    RUNNER_COUNT(1)
    RUNNER_COUNT(2)
    RUNNER_COUNT(3)
    RUNNER_COUNT(4)
    RUNNER_COUNT(5)
    RUNNER_COUNT(6)
#undef RUNNER_COUNT

call_script : {
    // A call of a script by id, entered here when nothing but the entry is to
    // do: its site resolved the callee (code prepared and checked at its
    // entry) under the script table as it stands and with tracing off (turning
    // it on moves the table's generation on), and the stack has the room and
    // holds the arguments. A profiler's item opens as the callee is entered.
    // Everything else goes through the call's handler. The callee's counter,
    // index and code go straight into the registers; the frame gets them
    // before the next handler runs.
    FETCH();
    argc = static_cast<int32_t>(word & 0xFFFFu);
    if (sp + sizeof(RValue) * static_cast<size_t>(argc) > s.high) [[unlikely]]
        goto general;
    callSite = VM_CallSiteOf(op);
    if (callSite->generation != g_ScriptTable.generation) [[unlikely]] {
        if (!ResolveCallSite(callSite)) goto general;
    }
    if (sp < s.low + kVMStackCallReserve) [[unlikely]]
        goto general;
}
call_script_enter : {
    // The call's record in `op`, its site in `callSite` (resolved), its
    // counter and index in the registers, and `argc` arguments on the stack.
    VMBuffer* const buffer = callSite->buffer;
    VMSavedCall* const record = VM_PushSiteLevel(callSite, argc, sp, frame);
    // Most callees never need a locals object, with script objects on or off.
    if (callSite->localsWhen == 0 || callSite->localsWhen + static_cast<uint32_t>(g_ScriptObjectsEnabled) < 2)
        [[likely]]
        s.locals = {};
    else
        s.locals.Load(NewCalleeLocals(callSite, buffer, frame));
    s.Enter(buffer, record, static_cast<int32_t>(callSite->entry), callSite->entryIndex);
    sp = reinterpret_cast<uint8_t*>(record);
    if (g_ProfilerOn) [[unlikely]]
        Profiler_Begin(1, callSite->code->i_CodeIndex);
    DISPATCH();
}
return_argument : {
    // An argument returned as push_argument and ret would return it; the
    // bottom level and an argument the push leaves to its handler run the
    // two words one by one.
    FETCH();
    {
        const int32_t n = static_cast<int32_t>(ReadWord(at + 4) & 0xFFu);
        const auto* const record = reinterpret_cast<const VMSavedCall*>(s.high);
        if (n >= g_ArgumentCount || record->caller.buffer == nullptr || sp != s.high) [[unlikely]]
            goto general;
        const uint8_t* const argument = reinterpret_cast<const uint8_t*>(g_Arguments) + sizeof(RValue) * n;
        if (!Ops_Bitwise(Ops_KindAt(argument))) [[unlikely]]
            goto general;
        g_VariableNotFound = false;
        // The return reads the value where the argument lies, before the
        // level's arguments are released.
        sp = const_cast<uint8_t*>(argument);
    }
    goto ret_leave;
}
argument_call : {
    // f(argument0 - 1): the call's tests are made first (the stack has room
    // for the argument and the call), then the update pushes the argument
    // and the callee is entered as from the call's own record. Anything
    // either cannot do runs the words one by one from the update.
    const VMOp* const call = op + op->targetIndex;
    callSite = VM_CallSiteOf(call);
    if (callSite->generation != g_ScriptTable.generation || sp - sizeof(RValue) < s.low + kVMStackCallReserve)
        [[unlikely]]
        goto general;
    const VMFused& q = FusedAt(s.ops, op->target);
    double left;
    RValue* loaded;
    if (!FusedLoad<VMFusedStore::Argument>(q, frame, s.locals, &left, &loaded)) [[unlikely]]
        goto general;
    g_VariableNotFound = false;
    sp -= sizeof(RValue);
    Ops_StoreReal(sp, FusedResult(q, left));
    s.pc += q.length;
    s.index += op->targetIndex;
    op = call;
    argc = 1;
    goto call_script_enter;
}
method_call : {
    // o.name(...) where the property's site holds for the object on top (a
    // function's or an Array's method its prototype answers, a plain data
    // value): the method takes the object's slot as the read would leave it,
    // without the scope word, and the call runs from its own record.
    // Anything else runs the words one by one.
    {
        if (sp + sizeof(RValue) > s.high) [[unlikely]]
            goto push_i;
        const RValue* const cell = SiteCell(VM_SiteOf<VMPropertySite>(op + 1), Slot_Load(sp));
        if (cell == nullptr) [[unlikely]]
            goto push_i;
        memcpy(sp, cell, sizeof(RValue));
        g_VariableNotFound = false;
        s.pc += op->length + op[1].length;
        s.index += 2;
        op += 2;
    }
    goto call_value;
}
call_value : {
    // A call of a function value that needs nothing but the callee's level
    // (VM_PlainCallee), entered here as its handler would enter it: the
    // function value and the receiver leave the stack, the receiver becomes
    // self, the arguments above them the callee's, and the level runs
    // without a locals object. Everything else goes through the handler.
    FETCH();
    const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (sp + sizeof(RValue) * (static_cast<size_t>(argc) + 2) > s.high || sp < s.low + kVMStackCallReserve ||
        g_ProfilerOn || g_fTrace) [[unlikely]]
        goto general;
    int32_t entryIndex;
    int32_t shift;
    const CCode* code;
    // The site's callee again (the same function value, script table and
    // epoch); otherwise the tests in full, which fill the site again.
    const VMValueSite* const site = VM_SiteOf<VMValueSite>(op);
    const RValue callee = Slot_Load(sp);
    if (RValue_Kind(&callee) == VALUE_OBJECT && callee.pObj == site->callee &&
        site->epoch == g_ScriptObjectRuntime.siteEpoch && site->generation == g_ScriptTable.generation) [[likely]] {
        code = HeldCallee(site, sp, &entryIndex, &shift);
    } else {
        // A native method (a.push(v)) skips the script-callee tests; `call`
        // may enter the function it is called on, which the site then
        // remembers.
        if (VM_NativeCallee(sp) && !JS_IsFunctionCallEntry(static_cast<const CScriptRef*>(callee.pObj)->m_nativeEntry))
            goto call_native;
        code = EnterValueSite(VM_SiteOf<VMValueSite>(op), argc, sp, &entryIndex, &shift);
    }
    if (code == nullptr) goto general;
    // The function values and the receiver are objects, which own nothing
    // to release: the callee's record takes their slots.
    if (shift != 0) [[unlikely]]
        sp += sizeof(RValue);
    ZVObjectBase* const self = Slot_Load(sp + sizeof(RValue)).pObj;
    VMBuffer* const buffer = code->i_pVM;
    const int32_t resume[2] = {s.pc + op->length, s.index + 1};
    VMSavedCall* const record =
        VM_PushLevel<false>(code, buffer, argc - shift, sp + 2 * sizeof(RValue), frame, resume);
    frame->locals = nullptr;
    frame->localsSupplied = 1;
    frame->self = self;
    if (shift != 0) [[unlikely]]
        frame->other = self;
    s.locals = {};
    s.Enter(buffer, record, static_cast<int32_t>(code->i_offset), entryIndex);
    sp = reinterpret_cast<uint8_t*>(record);
    DISPATCH();
}
call_builtin : {
    // A builtin called by id, with the frame as the handler would see it.
    // The profiler (which times the call) and a stack that does not hold the
    // arguments take the handler.
    FETCH();
    {
        const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
        if (sp + sizeof(RValue) * static_cast<size_t>(argc) > s.high || g_ProfilerOn) [[unlikely]]
            goto general;
        if (frame->code != s.code) [[unlikely]]
            VM_TakeBufferFields(frame, frame->buffer);
        const int32_t resume = s.pc + op->length;
        frame->curInstrOffset = s.pc;
        frame->instrIndex = s.index + 1;
        frame->pc = resume;
        sp = VM_CallBuiltinFromLoop(ReadWord(at + 4), argc, sp, frame);
        // A result the next word drops leaves here, as popz.v would drop it.
        const VMOp* const next = op + 1;
        if (ResultDroppedHere(next, frame, resume, sp, s.high)) [[likely]] {
            const uint32_t kind = Ops_KindAt(sp);
            // A result that owns nothing leaves without a release (which may
            // run code), and the loop goes on from its registers: a builtin
            // changes neither the running level (its code, stack and base)
            // nor the counter here (that was tested). The level's locals
            // object stays reachable from a call (a function made in it
            // captures it), so its slot array is read again, as after a
            // handler.
            if (Ops_Bitwise(kind)) [[likely]] {
                sp += sizeof(RValue);
                s.pc = resume + next->length;
                s.index += 2;
                s.locals.Load(frame->locals);
                DISPATCH();
            }
            if (kind != VALUE_UNSET) sp = DropOwnedResult(sp, frame, resume + next->length, s.index + 2);
        }
    }
    goto handled;
}
call_native : {
    // A native function value called on an object (a.push(v)) goes to its
    // handler without the script-callee tests; a push of one value that the
    // Array has room for is made here.
    if ((word & 0xFFFFu) == 1) {
        if (uint8_t* const top = PushOnArray(sp)) {
            sp = top;
            NEXT();
        }
    }
    goto general;
}
ret : {
    // A value returned from a script level to its caller in this frame; the
    // bottom level (its record has no caller's buffer) takes the handler, and
    // so do other return types (their records have the handler kind).
    // The caller's code always has its end record, so a call that was its
    // last word ends it there.
    FETCH();
    {
        // A level that holds more than its result gives the rest back in the
        // handler.
        const auto* const record = reinterpret_cast<const VMSavedCall*>(s.high);
        if (record->caller.buffer == nullptr || sp + sizeof(RValue) != s.high) [[unlikely]]
            goto general;
    }
}
ret_leave : {
    // The value at sp leaves the level to its caller; the profiler's item of
    // the level closes first, as the handler's return closes it.
    if (g_ProfilerOn) [[unlikely]]
        Profiler_End();
    auto* const record = reinterpret_cast<VMSavedCall*>(const_cast<uint8_t*>(s.high));
    const VMBuffer* const buffer = record->caller.buffer;
    uint8_t value[sizeof(RValue)];
    memcpy(value, sp, sizeof value);
    sp = VM_LeaveLevel<false>(frame, record) - sizeof(RValue);
    memcpy(sp, value, sizeof value);
    // The caller's level from its record: the stack did not move. Most
    // callers run without a locals object.
    if (ZVObjectBase* const locals = record->caller.locals; locals == nullptr) [[likely]]
        s.locals = {};
    else
        s.locals.Load(locals);
    s.Enter(buffer, record->caller.savedCall, record->caller.pc, record->caller.instrIndex);
    DISPATCH();
}

    // The element steps by the scope of their variable (ElementRead and the
    // others above): anything a step cannot do runs its words one by one.
#define RUNNER_ELEMENT(NAME, SCOPE)                                                                                   \
    read_##NAME : {                                                                                                   \
        uint8_t* const top = ElementRead<SCOPE>(op, frame, s.locals, sp, s.low);                                      \
        if (top == nullptr) [[unlikely]]                                                                              \
            goto general;                                                                                             \
        sp = top;                                                                                                     \
        s.pc += kElementSequenceBytes;                                                                                \
        s.index += 3;                                                                                                 \
        DISPATCH();                                                                                                   \
    }                                                                                                                 \
    write_##NAME : {                                                                                                  \
        uint8_t* const top = ElementWrite<SCOPE>(op, frame, s.locals, sp, s.high);                                    \
        if (top == nullptr) [[unlikely]]                                                                              \
            goto general;                                                                                             \
        sp = top;                                                                                                     \
        s.pc += kElementSequenceBytes;                                                                                \
        s.index += 3;                                                                                                 \
        DISPATCH();                                                                                                   \
    }                                                                                                                 \
    combine_##NAME : {                                                                                                \
        if (!CombineElement<SCOPE>(op, frame, s.locals, sp, s.low)) [[unlikely]]                                      \
            goto general;                                                                                             \
        s.pc += kCombineSequenceBytes;                                                                                \
        s.index += 6;                                                                                                 \
        DISPATCH();                                                                                                   \
    }                                                                                                                 \
    store_##NAME : {                                                                                                  \
        if (!StoreElement<SCOPE>(op, frame, s.locals, sp, s.low)) [[unlikely]]                                        \
            goto general;                                                                                             \
        s.pc += 8 + kElementSequenceBytes;                                                                            \
        s.index += 4;                                                                                                 \
        DISPATCH();                                                                                                   \
    }
    RUNNER_ELEMENT(local, ElementScope::Local)
    RUNNER_ELEMENT(self, ElementScope::Self)
    RUNNER_ELEMENT(global, ElementScope::Global)
#undef RUNNER_ELEMENT

    // Each typed kind by its operand pair, in the order of the kinds.
#define RUNNER_TYPED_PAIRS(M, X)                                                                                      \
    M(X, 0, VT_VARIABLE, VT_VARIABLE)                                                                                 \
    M(X, 1, VT_INT, VT_VARIABLE)                                                                                      \
    M(X, 2, VT_DOUBLE, VT_VARIABLE)                                                                                   \
    M(X, 3, VT_VARIABLE, VT_INT)                                                                                      \
    M(X, 4, VT_VARIABLE, VT_DOUBLE)                                                                                   \
    M(X, 5, VT_DOUBLE, VT_DOUBLE)
#define RUNNER_ARITH(O, P, T1, T2)                                                                                    \
    arith_##O##_##P : FETCH();                                                                                        \
    if (!Arith<O, T1, T2>(sp, s.high)) goto general;                                                                  \
    NEXT();
#define RUNNER_SET(X, P, T1, T2)                                                                                      \
    set_##P : FETCH();                                                                                                \
    if (!Compare<T1, T2>(sp, s.high, word)) goto general;                                                             \
    NEXT();
#define RUNNER_MOD(X, P, T1, T2)                                                                                      \
    mod_##P : FETCH();                                                                                                \
    if (!Mod<T1, T2>(sp, s.high)) goto general;                                                                       \
    NEXT();
    RUNNER_TYPED_PAIRS(RUNNER_ARITH, 0)
    RUNNER_TYPED_PAIRS(RUNNER_ARITH, 1)
    RUNNER_TYPED_PAIRS(RUNNER_ARITH, 2)
    RUNNER_TYPED_PAIRS(RUNNER_ARITH, 3)
    RUNNER_TYPED_PAIRS(RUNNER_SET, _)
    RUNNER_TYPED_PAIRS(RUNNER_MOD, _)
#undef RUNNER_TYPED_PAIRS
#undef RUNNER_ARITH
#undef RUNNER_SET
#undef RUNNER_MOD

handler:
general:
    // Through the prepared handler, with the frame as the handler expects it:
    // the offset of the running word, the counter past it and the index past
    // it. The word is read again here, so that the words run in the loop need
    // not keep it across their calls.
    at = s.code + s.pc;
    word = ReadWord(at);
    // The frame's fields from the buffer, left behind by the calls and
    // returns run here.
    if (frame->code != s.code) [[unlikely]]
        VM_TakeBufferFields(frame, frame->buffer);
    frame->curInstrOffset = s.pc;
    frame->instrIndex = s.index + 1;
    if (word == op->word) [[likely]] {
        frame->pc = s.pc + op->length;
        sp = frame->handlers[s.index](word, sp, const_cast<uint8_t*>(at) + 4, frame);
    } else {
        // A word written since: a breakpoint runs as in the debugger-aware
        // loop, any other word through the prepared handler.
        frame->pc = s.pc + Instr_Length(word);
        const VMHandler handler = word >= 0xFF000000u ? g_HandlerTable[Instr_HandlerIndex(word)] : frame->handlers[s.index];
        sp = handler(word, sp, const_cast<uint8_t*>(at) + 4, frame);
    }
handled:
    if (g_ScriptException.pending) [[unlikely]] {
        if (!CatchesHere(frame)) return sp;
        sp = CatchPending(frame, sp);
    }
    if (StackOutOfBounds(sp, frame)) [[unlikely]]
        sp = StopOnStackFault(sp, frame);
    // A step armed while the handler ran (at a breakpoint, by the link's
    // service, or in code the handler ran) takes the rest of the frame to
    // the debugging loop, which looks for the step's end. Only handlers arm
    // one: the words run here run no code of the game.
    if (Debug_Stepping()) [[unlikely]]
        return StepFromHere(frame, sp);
    s.Load(frame);
    if (s.pc >= frame->codeLength) goto stopped;
    DISPATCH();

stopped:
    // The level ends after a handler (or, entered at its end, after its
    // callee was cut short). Cut short by an error, it stands at the
    // instruction that stopped it, or at the call its callee was cut in:
    // what it holds beneath that instruction's operands is given back there
    // (the handler gave back its own operands).
    if (!frame->cutShort) [[likely]]
        goto done;
    // Whatever stopped it (an error, fatal or quiet, an exception without a
    // handler), what it holds is nobody's result any more.
    JS_ReleaseHeldSlots(frame, sp);
#ifdef RUNNER_INSTRUCTION_BUDGET
    goto done;
cut:
    // The budget stopped the level before the instruction at its counter
    // ran: that instruction's operands are still the level's to give back.
    JS_ReleaseHeldSlots(frame, sp, true);
#endif
end:
done:
#undef DISPATCH
#undef FETCH
#undef NEXT
#undef RUNNER_BUDGET
    if (frame->code != s.code) VM_TakeBufferFields(frame, frame->buffer);
    // Only the end's release reads where the level stopped: the frame's end
    // and the return to a caller's level (which takes the caller's counter
    // from its record) read neither.
    if (frame->buffer->m_pEndSlots != nullptr) [[unlikely]] {
        frame->pc = s.pc;
        frame->instrIndex = s.index;
        LevelEnded(frame, sp);
    }
    return sp;
}

} // namespace

namespace {

// The normal loop's levels of a frame that is already the current frame, with
// the argument count to put back at its end. Inlined into the entry, so that
// an event's frame runs without a call of its own.
[[gnu::always_inline]] inline void RunFrame(VMExec* frame, RValue* result, int32_t argCount, int32_t ownedArgs)
{
    uint8_t* sp = reinterpret_cast<uint8_t*>(frame->savedCall);
    for (;;) {
        sp = RunLevel(frame, sp);
        if (frame->callDepth <= 0 || g_ScriptException.pending) break;
        sp = ReturnZeroFromLevel(sp, frame);
    }
    FinishFrame(frame, sp, result, argCount, ownedArgs, true);
}

} // namespace

void VM::Execute(VMExec* frame, RValue* result)
{
    const int32_t argCount = g_ArgumentCount;
    VM_CurrentFrame = frame;
    RunFrame(frame, result, argCount, frame->argCount);
}

namespace {

// Ends the level of watch or condition code whose budget is spent:
// the evaluation failed, and the levels around it end in turn. The level is
// cut short before the instruction it stands at, and gives back all it holds
// there, that instruction's operands with the rest.
[[gnu::noinline, gnu::cold]] void CutEvaluation(VMExec* frame)
{
    g_DebuggerLink.evaluationBudget.Exhaust();
    ErrorFlag = true;
    frame->cutShort = true;
    frame->pc = frame->codeLength;
}

// The debugging loop over the frame's levels, from where the frame stands
// until its outermost level ends or an exception leaves it: every word is
// decoded here, so that a step's end is found before any instruction and the
// debugger's service runs every 20000 instructions once half a second has
// passed; watch code takes each instruction from its budget.
uint8_t* RunDebugLevels(VMExec* frame, uint8_t* sp)
{
    int32_t instructions = 0;
    for (;;) {
        // The budget cut this level short before its word ran.
        bool cutBefore = false;
        while (frame->pc < frame->codeLength) {
            const int32_t pc = frame->pc;
            frame->curInstrOffset = pc;
            uint8_t* at = frame->code + pc;
            uint32_t word = ReadWord(at);

            if (g_pDebugLink != nullptr) {
                if (g_GameRunning && ++instructions > 20000) {
                    instructions = 0;
                    if (Timing_Time() - g_DebugLastService > kDebugServiceInterval) Debug_ProcessFrame();
                }
                if (StepWantsStop(frame)) {
                    word = 0xFF0F0000u;
                    g_DebugStep.mode = -1;
                }
            }
            if (g_DebuggerLink.evaluating && !g_DebuggerLink.evaluationBudget.Take()) [[unlikely]] {
                CutEvaluation(frame);
                cutBefore = true;
                break;
            }

            // A breakpoint word written over a longer instruction decodes as
            // a 4-byte break; every other word keeps its own length, which
            // the check before the first run proved to fit.
            frame->pc = pc + Instr_Length(word);
            if (frame->offsetMap != nullptr) frame->instrIndex = static_cast<int32_t>(frame->offsetMap[pc / 4]) + 1;
            VM_CurrentFrame = frame;
            // A word of the code runs as prepared (the stack check may have
            // chosen a checking handler for it); a break word written over
            // it goes to the break handler.
            const VMHandler handler = word >= 0xFF000000u || frame->handlers == nullptr
                                          ? g_HandlerTable[Instr_HandlerIndex(word)]
                                          : frame->handlers[frame->offsetMap[pc / 4]];
            sp = handler(word, sp, at + 4, frame);
            VM_CurrentFrame = frame;
            if (g_ScriptException.pending) [[unlikely]] {
                if (!CatchesHere(frame)) break;
                sp = CatchPending(frame, sp);
            }
            if (StackOutOfBounds(sp, frame)) [[unlikely]]
                sp = StopOnStackFault(sp, frame);
        }
        // Every word ran through its handler with the offset it stands at:
        // a level cut short gives back there what it holds beneath that
        // word's operands, as in the normal loop, and its operands too when
        // the budget cut it before the word ran. (A level an exception
        // leaves gives it back on the search's way out.)
        if (frame->cutShort && !g_ScriptException.pending) [[unlikely]]
            JS_ReleaseHeldSlots(frame, sp, cutBefore);
        else if (frame->buffer != nullptr && frame->buffer->m_pEndSlots != nullptr && !g_ScriptException.pending)
            LevelEnded(frame, sp);
        if (frame->callDepth <= 0 || g_ScriptException.pending) break;
        sp = ReturnZeroFromLevel(sp, frame);
    }
    return sp;
}

// The normal loop hands a frame over here when a step is armed in it.
uint8_t* StepFromHere(VMExec* frame, uint8_t* sp)
{
    // The frame's fields from the running level's buffer: the normal loop
    // leaves them behind on its calls and returns.
    VM_TakeBufferFields(frame, frame->buffer);
    return RunDebugLevels(frame, sp);
}

} // namespace

void VM::ExecuteDebug(VMExec* frame, RValue* result, bool freeLocals)
{
    const int32_t argCount = g_ArgumentCount;
    uint8_t* const sp = RunDebugLevels(frame, reinterpret_cast<uint8_t*>(frame->savedCall));
    FinishFrame(frame, sp, result, argCount, frame->argCount, freeLocals);
}

// --- entry ------------------------------------------------------------------

const char* VM_FrameName(const VMExec* frame)
{
    return frame->codeObject != nullptr ? frame->codeObject->i_pName : "";
}

const char* VM_FrameSource(const VMExec* frame)
{
    return frame->codeObject != nullptr ? frame->codeObject->i_pSource : "";
}

const VMBuffer* VM_FrameLineTable(const VMExec* frame)
{
    return frame->codeObject != nullptr ? frame->codeObject->i_pVMDebugInfo : nullptr;
}

// Used by VM::Exec alone, and inlined there.
[[gnu::always_inline]] inline VMExec::VMExec(VMExec* outer, uint8_t* chunk, ZVObjectBase* self_, ZVObjectBase* other_,
                                             ZVObjectBase* locals_, int32_t localsSupplied_, const CCode* entry,
                                             VMBuffer* buffer_, const VMEntryNote& at, VMSavedCall* bottom,
                                             uint8_t* args_, int32_t argc)
    : next(nullptr),
      prev(outer),
      stack(chunk),
      self(self_),
      other(other_),
      buffer(buffer_),
      codeObject(entry),
      locals(locals_),
      savedCall(bottom),
      localsSupplied(localsSupplied_),
      levelWord(0),
      code(buffer_->m_pBuffer),
      handlers(buffer_->m_pHandlers),
      offsetMap(buffer_->m_pOffsetMap),
      codeLength(buffer_->m_size),
      stackSize(kVMStackChunkSize),
      callDepth(0),
      curInstrOffset(0),
      args(args_),
      argCount(argc),
      cutShort(false),
      stopped(false),
      refusedSlot(nullptr),
      refusedSlotIsValue(false)
{
    // The entry's counter and index in one copy.
    static_assert(offsetof(VMExec, instrIndex) == offsetof(VMExec, pc) + 4 && sizeof(VMEntryNote) == 8);
    memcpy(&pc, &at, sizeof at);
}

namespace {

// Damaged bytecode is reported once, before anything of it runs; the error
// names the damaged offset as the place.
[[gnu::noinline]] void ReportDamagedEntry(const CCode* code, const VMBuffer* buffer)
{
    // The report names the code but shows no line of it.
    CCode named(-1);
    named.i_pName = code->i_pName;
    VMExec frame;
    frame.prev = VM_CurrentFrame;
    frame.codeObject = &named;
    VMExec* const outer = VM_CurrentFrame;
    frame.curInstrOffset = buffer->m_damaged ? buffer->m_damageOffset : static_cast<int32_t>(code->i_offset);
    VM_CurrentFrame = &frame;
    VMError(&frame, "VM::Exec :: damaged bytecode in %s at offset %d: %s", code->i_pName, frame.curInstrOffset,
            buffer->m_damaged ? buffer->m_damageReason : "start offset outside the code");
    VM_CurrentFrame = outer;
    EndStopWhenIdle();
}

[[gnu::noinline]] void ReportTooManyArguments(const CCode* code, int32_t argc)
{
    CCode named(-1);
    named.i_pName = code->i_pName;
    VMExec frame;
    frame.prev = VM_CurrentFrame;
    frame.codeObject = &named;
    VMError(&frame, "VM::Exec :: too many arguments (%d) for %s", argc, code->i_pName);
    EndStopWhenIdle();
}

// The arguments a frame's stack chunk can hold beside its bottom record and
// the room a call needs.
constexpr int32_t kVMMaxEntryArguments =
    (kVMStackChunkSize - 16 - static_cast<int32_t>(sizeof(VMSavedCall)) - kVMStackGuard - kVMStackCallReserve) /
    static_cast<int32_t>(sizeof(RValue));

// Every entry into code from outside the interpreter: events, scripts run by
// builtins, timelines. Inlined into its two callers, so that the common
// entry without arguments or locals carries nothing of them.
// `unwatched`: the caller has found neither the profiler nor a debugger
// link, so the entry runs the normal loop without asking again.
template <bool unwatched = false>
[[gnu::always_inline]] inline void EnterCode(CCode* code, CInstance* self, CInstance* other, RValue* result,
                                             ZVObjectBase* locals, int32_t argc, RValue* args,
                                             ZVObjectBase* arguments)
{
    if (g_fTrace) [[unlikely]]
        DebugConsole->Output("script = %s\n", code->i_pName);

    VMBuffer* const buffer = code->i_pVM;
    if (buffer == nullptr) return;

    // Code stopped by a fatal error starts nothing more until its outermost
    // frame has ended.
    VMExec* const outer = VM_CurrentFrame;
    // The stop and the nesting bound are asked together (VMRunState's first
    // word), and apart only when either may hold.
    const bool rareRunState = g_VMRunState.FirstWord() >= static_cast<uint64_t>(kVMMaxNesting);
    if (rareRunState && g_VMRunState.stopping) [[unlikely]] {
        if (outer != nullptr) return;
        g_VMRunState.stopping = false;
    }
    // While an exception is unwinding no code starts: the native code
    // between two activations returns to the outer one, which goes on with
    // the search.
    if (g_ScriptException.pending) [[unlikely]]
        return;
    if (rareRunState && g_VMRunState.nesting >= kVMMaxNesting) [[unlikely]] {
        VMError(outer, "VM::Execute :: stack overflow in %s", code->i_pName);
        return;
    }
    // An entry checked before runs without its check again (every event
    // after the first), its instruction index remembered with it.
    if (!VM_CallEntryNoted(buffer, code->i_offset)) [[unlikely]] {
        if (!VM_EntryChecked(buffer, code->i_offset) && !VM_PrepareEntry(buffer, code->i_offset)) {
            ReportDamagedEntry(code, buffer);
            return;
        }
        VM_NoteCallEntry(buffer, code->i_offset);
    }
    if (argc < 0 || argc > kVMMaxEntryArguments) [[unlikely]] {
        ReportTooManyArguments(code, argc);
        return;
    }

    uint8_t* const chunk = TakeChunk();
    uint8_t* const argBase = chunk + kVMStackChunkSize - 16 - sizeof(RValue) * static_cast<size_t>(argc);
    // The frame takes references of its own: code that assigns to an
    // argument releases the frame's reference, never the caller's.
    for (int32_t i = 0; i < argc; ++i) Slot_Copy(argBase + sizeof(RValue) * static_cast<size_t>(i), &args[i]);
    const int32_t savedArgCount = g_ArgumentCount;
    RValue* const savedArgs = g_Arguments;
    g_ArgumentCount = argc;
    g_Arguments = reinterpret_cast<RValue*>(argBase);

    // The bottom record: no caller's level, which its null buffer says. Every
    // reader of a record asks for the buffer first and reads nothing more of
    // a bottom record, so only the buffer and the (absent) catch handlers
    // are written: an event's frame set-up is mostly stores.
    auto* const record = reinterpret_cast<VMSavedCall*>(argBase - sizeof(VMSavedCall));
    record->caller.buffer = nullptr;
    record->catchHandlers = nullptr;

    int32_t localsSupplied = 0;
    if (locals != nullptr) {
        localsSupplied = 1;
    } else if ((buffer->m_mayNeedLocals || arguments != nullptr) &&
               (buffer->m_readsLocals ||
                (g_ScriptObjectsEnabled && (buffer->m_capturesLocals || arguments != nullptr)))) [[unlikely]] {
        // Code that neither reads its locals nor may hand them on runs
        // without them (see VM_LevelNeedsLocals).
        locals = Locals_NewFor(g_VariableLocalsCount, buffer);
    }
    // The noted entry is this one (nothing since the check runs code or
    // prepares any): its offset and index are the frame's.
    VMExec frame(outer, chunk, Self_Object(self), Self_Object(other), locals, localsSupplied, code, buffer,
                 buffer->m_callEntry, record, argBase, argc);
    if (outer != nullptr) outer->next = &frame;
    VM_CurrentFrame = &frame;

    if (frame.locals != nullptr && g_ScriptObjectsEnabled) [[unlikely]] {
        ContextStack_Push(frame.locals);
        Locals_SetArguments(frame.locals, arguments);
        ContextStack_Pop();
    }

    ++g_VMRunState.nesting;
    const bool debugged = !unwatched && g_pDebugLink != nullptr && Debug_LoopWanted();
    if (debugged) [[unlikely]]
        VM::ExecuteDebug(&frame, result, false);
    else
        // The frame is current and owns its argc arguments; its end puts
        // the caller's argument count back.
        RunFrame(&frame, result, savedArgCount, argc);
    --g_VMRunState.nesting;

    if (outer != nullptr) outer->next = nullptr;
    VM_CurrentFrame = outer;
    if (debugged) [[unlikely]]
        g_ArgumentCount = savedArgCount;
    g_Arguments = savedArgs;
    // The normal loop has freed the frame's own locals already.
    if (debugged && frame.localsSupplied == 0 && frame.locals != nullptr) [[unlikely]]
        ZVObjectBase::Free(frame.locals);
    EndStopWhenIdle();
}

} // namespace

void VM::Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals, int32_t argc,
              RValue* args, ZVObjectBase* arguments)
{
    EnterCode(code, self, other, result, locals, argc, args, arguments);
}

namespace {

// An event's code under the profiler (measured as one entry) or with a
// debugger link. Kept out of line, so that the common entry makes no call
// before its frame is built and asks for neither again.
[[gnu::noinline]] void ExecuteWatched(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    const bool profiled = g_ProfilerOn;
    if (profiled) Profiler_Begin(1, code->i_CodeIndex);
    EnterCode(code, self, other, result, nullptr, 0, nullptr, nullptr);
    if (profiled) Profiler_End();
}

} // namespace

// One body: split into its tests and a separate entry, every event would pay
// for two calls and two prologues. (Only GCC splits functions so, and only
// GCC knows the attribute.)
#if defined(__clang__)
#define RUNNER_ONE_BODY
#else
#define RUNNER_ONE_BODY [[gnu::noipa]]
#endif
RUNNER_ONE_BODY bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    // "-oldexec" switches every event and script code object off.
    if (!g_Startup.codeEnabled) return true;
    ErrorFlag = false;
    if (code->i_kind <= 0) return true;
    if (code->i_kind == 3) {
        RValue_Release(result);
        RValue_Copy(result, &code->i_value);
        return true;
    }
    if (code->i_pFunc != nullptr) {
        code->i_pFunc->function(self, other, code, result);
    } else if (code->i_pVM != nullptr && code->i_pVM->m_size > 0) {
        if (g_ProfilerOn || g_pDebugLink != nullptr) [[unlikely]]
            ExecuteWatched(self, other, code, result);
        else
            EnterCode<true>(code, self, other, result, nullptr, 0, nullptr, nullptr);
    }
    return true;
}

bool Code_ExecuteReport(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    return Code_Execute(self, other, code, result);
}

bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    return Code_Execute(self, other, code, result);
}

// --- stack ------------------------------------------------------------------

void VMRunState::Reset()
{
    if (spareChunk != nullptr) ReleaseStackBlock(spareChunk);
    *this = VMRunState{};
}

uint8_t* VMStack_Ensure(uint8_t* sp, VMExec* frame)
{
    return VMStack_Reserve(sp, frame, 0);
}

uint8_t* VMStack_Reserve(uint8_t* sp, VMExec* frame, int64_t bytes)
{
    // The guard at the bottom stays out of reach of the callee's first
    // kilobyte as well.
    const int64_t need = kVMStackGuard + kVMStackCallReserve + bytes;
    if (sp - frame->stack >= need) return sp;
    constexpr int64_t kStackLimit = 64 << 20;
    const int32_t oldSize = frame->stackSize;
    const int64_t grow = need - (sp - frame->stack);
    if (bytes < 0 || oldSize + grow + 16384 > kStackLimit) {
        VMError(frame, "VM::Execute :: stack overflow in %s", VM_FrameName(frame));
        return nullptr;
    }
    // The block at least doubles (in steps of 16 KB, up to the limit): deep
    // recursion then copies the stack a few times, not once per 16 KB.
    const int64_t step = std::max<int64_t>(grow, oldSize);
    const int32_t newSize = static_cast<int32_t>(
        std::min<int64_t>(kStackLimit, oldSize + (step + 16383) / 16384 * 16384));
    auto* block = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(newSize), true));
    memcpy(block + (newSize - oldSize), frame->stack, static_cast<size_t>(oldSize));
    const ptrdiff_t delta = (block + newSize) - (frame->stack + oldSize);

    uint8_t* const oldLow = frame->stack;
    uint8_t* const oldHigh = frame->stack + oldSize;
    auto inOld = [&](const void* p) {
        return static_cast<const uint8_t*>(p) >= oldLow && static_cast<const uint8_t*>(p) < oldHigh;
    };
    auto moved = [&](auto* p) { return reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + delta); };
    if (inOld(g_Arguments)) g_Arguments = moved(g_Arguments);
    if (inOld(frame->args)) frame->args += delta;
    frame->savedCall = moved(frame->savedCall);
    // The records of the levels below hold the callers' records and
    // arguments by address: they move with the stack. The stack at least
    // doubles each time, so these walks cost a constant per call.
    for (VMSavedCall* record = frame->savedCall; record->caller.buffer != nullptr; record = record->caller.savedCall) {
        if (inOld(record->args)) record->args = moved(record->args);
        record->caller.savedCall = moved(record->caller.savedCall);
    }

    GiveChunkBack(frame);
    frame->stack = block;
    frame->stackSize = newSize;
    return sp + delta;
}

// --- locals and the context stack ---------------------------------------------

ZVObjectBase* Locals_New(int32_t n)
{
    ZVObjectBase* object = ZVObjectBase::Allocate(n, VALUE_UNSET, false);
    object->m_className = "Locals";
    return object;
}

ZVObjectBase* Locals_NewFor(int32_t n, const VMBuffer* buffer)
{
    if (buffer == nullptr || !buffer->m_localsIndexed || n <= 0) return Locals_New(n);
    ZVObjectBase* object = ZVObjectBase::Allocate(n, VALUE_UNSET, true);
    object->m_className = "Locals";
    return object;
}

RValue* Locals_ArgumentsSlot(ZVObjectBase* locals)
{
    // Locals in a slot array hold slot 0 there, where the code reads it.
    return locals->m_slots != nullptr && locals->m_slotCount > 0 ? &locals->m_slots[0] : locals->GetVarSlot(0);
}

void Locals_SetArguments(ZVObjectBase* locals, ZVObjectBase* arguments)
{
    RValue* slot = Locals_ArgumentsSlot(locals);
    if (slot == nullptr) return;
    RValue_Release(slot);
    slot->pObj = arguments;
    slot->kind = VALUE_OBJECT;
}

// --- errors and prints ----------------------------------------------------------

void VMError(VMExec* frame, const char* format, ...)
{
    ErrorFlag = true;
    if (QuietErrorFlag) {
        // Only this frame stops: its levels end one after the other, each
        // giving back what it holds.
        if (frame != nullptr) {
            frame->pc = frame->codeLength;
            frame->cutShort = true;
        }
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A fatal error stops the running code at once in every host, whether or
    // not a message is being shown: a game started by a game change ends (the
    // report set its state), any other run ends the process.
    if (!Error_ReportFatal(message)) Shell_Service().ExitApplication(-1);
    VM_StopRunningCode();
    if (frame != nullptr) {
        frame->pc = frame->codeLength;
        frame->cutShort = true;
    }
}

void VM_StopRunningCode()
{
    for (VMExec* f = VM_CurrentFrame; f != nullptr; f = f->prev) {
        f->pc = f->codeLength;
        f->cutShort = true;
    }
    if (VM_CurrentFrame != nullptr) g_VMRunState.stopping = true;
}

extern "C" void ZVprintf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugConsole->Output("%s", text);
}

extern "C" char* zvitoa(int value, char* buffer, int radix)
{
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    char digits[40];
    int n = 0;
    const bool negative = value < 0 && radix == 10;
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        const uint32_t d = v % static_cast<uint32_t>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<uint32_t>(radix);
    } while (v != 0);
    int at = 0;
    if (negative) buffer[at++] = '-';
    while (n > 0) buffer[at++] = digits[--n];
    buffer[at] = '\0';
    return buffer;
}
