// The interpreter's frames and its two loops. The normal loop runs over the
// prepared handler array and never decodes an opcode; the debugger-aware loop
// decodes every word so that breakpoint words written into the code act.

#include "runner/interpreter/vm.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shell/shell_services.h"
#include "runner/core/code_entries.h"
#include "runner/core/object_base.h"
#include "runner/core/run_state.h"
#include "runner/core/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm_call.h"
#include "runner/network/debugger_link.h"
#include "runner/scriptobj/script_exception.h"

VMExec* VM_CurrentFrame = nullptr;
int32_t g_ArgumentCount = 0;
RValue* g_Arguments = nullptr;
bool g_fTrace = false;
VMRunState g_VMRunState;
#ifdef RUNNER_INSTRUCTION_BUDGET
InstructionBudget g_InstructionBudget;
#endif

namespace {

// The object context stack: grows by doubling and never shrinks.
ZVObjectBase** g_contextStack = nullptr;
int32_t g_contextCount = 0;
int32_t g_contextCapacity = 0;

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
// frame; the stack top is put back at the level's base.
uint8_t* StopOnStackFault(uint8_t* sp, VMExec* frame)
{
    const bool overflow = sp < frame->stack + kVMStackGuard;
    VMError(frame, overflow ? "VM::Execute :: stack overflow in %s" : "VM::Execute :: stack underflow in %s",
            frame->name);
    frame->pc = frame->codeLength;
    frame->callDepth = 0;
    return reinterpret_cast<uint8_t*>(frame->savedCall);
}

// Gives a stack block back to the pool (or frees a grown block).
void ReleaseStackBlock(uint8_t* block)
{
    if (!VMStackChunkPool.Free(block)) MemoryManager::Free(block);
}

// Keeps the frame's stack chunk for the next frame, or gives it back.
void ReleaseChunk(VMExec* frame)
{
    if (frame->stack == nullptr) return;
    if (frame->stackSize == kVMStackChunkSize && g_VMRunState.spareChunk == nullptr)
        g_VMRunState.spareChunk = frame->stack;
    else
        ReleaseStackBlock(frame->stack);
    frame->stack = nullptr;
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

// The result and the clean-up common to both loops once depth 0 is reached.
[[gnu::always_inline]] inline void FinishFrame(VMExec* frame, uint8_t* sp, RValue* result, int32_t argCount,
                                               bool freeLocals)
{
    g_ArgumentCount = argCount;
    if (frame->buffer != nullptr && frame->buffer->m_noResult) result = nullptr;
    // Code stopped by an error may hold anything on top.
    if (frame->cutShort) result = nullptr;
#ifdef RUNNER_INSTRUCTION_BUDGET
    // A level cut short may hold anything on top.
    if (g_InstructionBudget.Spent()) result = nullptr;
#endif
    if (result != nullptr && sp < reinterpret_cast<uint8_t*>(frame->savedCall)) memcpy(result, sp, sizeof(RValue));
    if (frame->ownsArgs) {
        for (int32_t i = 0; i < frame->argCount; ++i) Slot_Release(frame->args + i * sizeof(RValue));
        frame->ownsArgs = false;
    }
    ReleaseChunk(frame);
    if (freeLocals && frame->localsSupplied == 0 && frame->locals != nullptr) {
        ZVObjectBase::Free(frame->locals);
        frame->locals = nullptr;
    }
}

// After a script level runs off its end: back to the caller with the number 0.
// When a fatal error has stopped the running code, the caller's level ends
// too, so that every level gives its arguments back on the way out.
uint8_t* ReturnZeroFromLevel(uint8_t* sp, VMExec* frame)
{
    sp = VM_RestoreFrame(sp, frame);
    sp -= sizeof(RValue);
    Slot_Store(sp, RValue_Real(0.0));
    if (g_VMRunState.stopping) frame->pc = frame->codeLength;
    return sp;
}

// Ends the stop of the running code once no frame is left to stop.
void EndStopWhenIdle()
{
    if (VM_CurrentFrame == nullptr) g_VMRunState.stopping = false;
}

// Resumes the target frame of a pending script exception at its handler.
uint8_t* CatchPending()
{
    uint8_t* sp = g_ScriptException.savedStackTop - sizeof(RValue);
    g_ScriptException.pending = false;
    memcpy(sp, &g_ScriptException.thrown, sizeof(RValue));
    return sp;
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
    if (step.mode < 0 || frame->source == nullptr || frame->source[0] == '\0') return false;
    const VMLineEntry* entry = Code_FindLineEntry(frame->lineTable, frame->curInstrOffset);
    const int32_t line = Code_GetLineNumber(entry, frame->source, nullptr);
    if (frame->source == step.source && line == step.line) return false;
    const int32_t depth = FrameChainDepth(frame);
    switch (step.mode) {
    case 0: return true;
    case 1: return depth <= step.depth;
    case 2: return depth <= step.depth && frame->source != step.source;
    default: return false;
    }
}

} // namespace

// --- the loops --------------------------------------------------------------

void VM::Execute(VMExec* frame, RValue* result)
{
    uint8_t* sp = reinterpret_cast<uint8_t*>(frame->savedCall);
    const int32_t argCount = g_ArgumentCount;
    VM_CurrentFrame = frame;

    for (;;) {
        VMHandler handler = frame->handlers[frame->instrIndex++];
        while (frame->pc < frame->codeLength) {
#ifdef RUNNER_INSTRUCTION_BUDGET
            if (--g_InstructionBudget.left < 0) {
                g_InstructionBudget.left = -1;
                frame->pc = frame->codeLength;
                break;
            }
#endif
            const int32_t pc = frame->pc;
            frame->curInstrOffset = pc;
            uint8_t* at = frame->code + pc;
            const uint32_t word = ReadWord(at);
            frame->pc = pc + Instr_Length(word);
            sp = handler(word, sp, at + 4, frame);
            handler = frame->handlers[frame->instrIndex++];
            if (g_ScriptException.pending) [[unlikely]] {
                if (g_ScriptException.target != VM_CurrentFrame) break;
                sp = CatchPending();
            }
            if (StackOutOfBounds(sp, frame)) [[unlikely]]
                sp = StopOnStackFault(sp, frame);
        }
        if (frame->callDepth <= 0 || g_ScriptException.pending) break;
        sp = ReturnZeroFromLevel(sp, frame);
    }
    FinishFrame(frame, sp, result, argCount, true);
}

void VM::ExecuteDebug(VMExec* frame, RValue* result, bool freeLocals)
{
    uint8_t* sp = reinterpret_cast<uint8_t*>(frame->savedCall);
    const int32_t argCount = g_ArgumentCount;
    int32_t instructions = 0;

    for (;;) {
        while (frame->pc < frame->codeLength) {
            const int32_t pc = frame->pc;
            frame->curInstrOffset = pc;
            uint8_t* at = frame->code + pc;
            uint32_t word = ReadWord(at);

            if (g_pDebugLink != nullptr) {
                if (g_GameRunning && ++instructions > 20000) {
                    instructions = 0;
                    if (Timing_Time() - g_DebugLastService > 500000) Debug_ProcessFrame();
                }
                if (StepWantsStop(frame)) {
                    word = 0xFF0F0000u;
                    g_DebugStep.mode = -1;
                }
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
                if (g_ScriptException.target != frame) break;
                sp = CatchPending();
            }
            if (StackOutOfBounds(sp, frame)) [[unlikely]]
                sp = StopOnStackFault(sp, frame);
        }
        if (frame->callDepth <= 0 || g_ScriptException.pending) break;
        sp = ReturnZeroFromLevel(sp, frame);
    }
    FinishFrame(frame, sp, result, argCount, freeLocals);
}

// --- entry ------------------------------------------------------------------

// Used by VM::Exec alone, and inlined there.
[[gnu::always_inline]] inline VMExec::VMExec(VMExec* outer, uint8_t* chunk, CInstance* self_, CInstance* other_,
                                             ZVObjectBase* locals_, int32_t localsSupplied_, const CCode* entry,
                                             VMBuffer* buffer_, VMSavedCall* bottom, uint8_t* args_, int32_t argc)
    : next(nullptr),
      prev(outer),
      stack(chunk),
      self(self_),
      other(other_),
      locals(locals_),
      buffer(buffer_),
      lineTable(entry->i_pVMDebugInfo),
      source(entry->i_pSource),
      name(entry->i_pName),
      savedCall(bottom),
      pc(static_cast<int32_t>(entry->i_offset)),
      instrIndex(static_cast<int32_t>(buffer_->m_pOffsetMap[entry->i_offset / 4])),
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
      ownsArgs(true),
      cutShort(false)
{
}

namespace {

// Damaged bytecode is reported once, before anything of it runs; the error
// names the damaged offset as the place.
[[gnu::noinline]] void ReportDamagedEntry(const CCode* code, const VMBuffer* buffer)
{
    VMExec frame;
    frame.prev = VM_CurrentFrame;
    frame.name = code->i_pName;
    VMExec* const outer = VM_CurrentFrame;
    frame.lineTable = nullptr;
    frame.curInstrOffset = buffer->m_damaged ? buffer->m_damageOffset : static_cast<int32_t>(code->i_offset);
    VM_CurrentFrame = &frame;
    VMError(&frame, "VM::Exec :: damaged bytecode in %s at offset %d: %s", code->i_pName, frame.curInstrOffset,
            buffer->m_damaged ? buffer->m_damageReason : "start offset outside the code");
    VM_CurrentFrame = outer;
    EndStopWhenIdle();
}

[[gnu::noinline]] void ReportTooManyArguments(const CCode* code, int32_t argc)
{
    VMExec frame;
    frame.prev = VM_CurrentFrame;
    frame.name = code->i_pName;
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
    if (g_VMRunState.stopping) [[unlikely]] {
        if (outer != nullptr) return;
        g_VMRunState.stopping = false;
    }
    if (g_VMRunState.nesting >= kVMMaxNesting) [[unlikely]] {
        VMError(outer, "VM::Execute :: stack overflow in %s", code->i_pName);
        return;
    }
    if (!VM_EntryChecked(buffer, code->i_offset) && !VM_PrepareEntry(buffer, code->i_offset)) [[unlikely]] {
        ReportDamagedEntry(code, buffer);
        return;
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

    // The bottom record: no caller's level (a null buffer says so).
    static constexpr VMSavedCall kBottomRecord{};
    auto* const record = reinterpret_cast<VMSavedCall*>(argBase - sizeof(VMSavedCall));
    memcpy(record, &kBottomRecord, sizeof kBottomRecord);

    int32_t localsSupplied = 0;
    if (locals != nullptr) {
        localsSupplied = 1;
    } else if (buffer->m_readsLocals || g_ScriptObjectsEnabled) {
        locals = Locals_NewFor(g_VariableLocalsCount, buffer);
    }
    VMExec frame(outer, chunk, self, other, locals, localsSupplied, code, buffer, record, argBase, argc);
    if (outer != nullptr) outer->next = &frame;
    VM_CurrentFrame = &frame;

    if (g_ScriptObjectsEnabled) [[unlikely]] {
        ContextStack_Push(frame.locals);
        Locals_SetArguments(frame.locals, arguments);
        ContextStack_Pop();
    }

    ++g_VMRunState.nesting;
    if (g_pDebugLink != nullptr) [[unlikely]]
        VM::ExecuteDebug(&frame, result, false);
    else
        VM::Execute(&frame, result);
    --g_VMRunState.nesting;

    if (outer != nullptr) outer->next = nullptr;
    VM_CurrentFrame = outer;
    g_ArgumentCount = savedArgCount;
    g_Arguments = savedArgs;
    if (frame.localsSupplied == 0 && frame.locals != nullptr) ZVObjectBase::Free(frame.locals);
    EndStopWhenIdle();
}

} // namespace

void VM::Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals, int32_t argc,
              RValue* args, ZVObjectBase* arguments)
{
    EnterCode(code, self, other, result, locals, argc, args, arguments);
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result)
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
        const bool profile = g_ProfilerOn;
        if (profile) Profiler_Begin(1, code->i_CodeIndex);
        EnterCode(code, self, other, result, nullptr, 0, nullptr, nullptr);
        if (profile) Profiler_End();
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
        VMError(frame, "VM::Execute :: stack overflow in %s", frame->name);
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

    ReleaseChunk(frame);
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

void Locals_SetArguments(ZVObjectBase* locals, ZVObjectBase* arguments)
{
    RValue* slot = locals->GetVarSlot(0);
    if (slot == nullptr) return;
    RValue_Release(slot);
    slot->pObj = arguments;
    slot->kind = VALUE_OBJECT;
}

// The stack serves the script object system only: without it the pushes and
// pops that guard every store cost nothing.
void ContextStack_Push(ZVObjectBase* object)
{
    if (!g_ScriptObjectsEnabled) return;
    if (g_contextCount == g_contextCapacity) {
        const int32_t capacity = g_contextCapacity == 0 ? 1 : g_contextCapacity * 2;
        g_contextStack = static_cast<ZVObjectBase**>(
            MemoryManager::ReAlloc(g_contextStack, sizeof(ZVObjectBase*) * static_cast<uint64_t>(capacity)));
        g_contextCapacity = capacity;
    }
    g_contextStack[g_contextCount++] = object;
}

void ContextStack_Pop()
{
    if (g_ScriptObjectsEnabled && g_contextCount > 0) --g_contextCount;
}

extern "C" ZVObjectBase* GetContextStackTop()
{
    return g_contextCount > 0 ? g_contextStack[g_contextCount - 1] : nullptr;
}

// --- errors and prints ----------------------------------------------------------

void VMError(VMExec* frame, const char* format, ...)
{
    ErrorFlag = true;
    if (QuietErrorFlag) {
        if (frame != nullptr) {
            frame->pc = frame->codeLength;
            frame->callDepth = 0;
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
    if (!Error_ReportFatal(message)) Shell_Services().ExitApplication(-1);
    for (VMExec* f = VM_CurrentFrame; f != nullptr; f = f->prev) {
        f->pc = f->codeLength;
        f->cutShort = true;
    }
    if (frame != nullptr) {
        frame->pc = frame->codeLength;
        frame->cutShort = true;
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
