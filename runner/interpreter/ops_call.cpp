// Calls, returns and with-blocks. Script calls stay in the caller's frame:
// the caller's state goes into a record on the interpreter stack and the same
// loop continues in the callee's code.

#include <cstring>

#include "runner/core/object_base.h"
#include "runner/core/code_entries.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/script.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"
#include "runner/interpreter/vm_call.h"
#include "runner/network/debugger_link.h"

namespace {

constexpr uint32_t kScriptIdFirst = 100000;
constexpr uint32_t kScriptIdOnStack = 499999;
constexpr uint32_t kScriptIdLast = 500000;
constexpr int32_t kCodeFlagNoLocals = 4;

uint8_t* ChunkTop(const VMExec* frame)
{
    return frame->stack + frame->stackSize;
}

// Releases the n values at the stack top and puts the number 0 in their
// place.
uint8_t* ReplaceArgumentsWithZero(uint8_t* sp, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) Slot_Release(sp + i * sizeof(RValue));
    sp += sizeof(RValue) * static_cast<size_t>(argc);
    sp -= sizeof(RValue);
    Slot_Store(sp, RValue_Real(0.0));
    return sp;
}

// A call may only take arguments that its level's operand stack holds.
bool ArgumentsOnStack(const uint8_t* sp, int32_t argc, const VMExec* frame)
{
    return sp + sizeof(RValue) * static_cast<size_t>(argc) <= reinterpret_cast<const uint8_t*>(frame->savedCall);
}

} // namespace

uint8_t* DoCallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* frame, ZVObjectBase* locals,
                      ZVObjectBase* arguments)
{
    if (script == nullptr) {
        VMError(frame, "call to non-existent script\n");
        return ReplaceArgumentsWithZero(sp, argc);
    }
    CCode* code = script->code;
    if (code == nullptr || code->i_pVM == nullptr) return ReplaceArgumentsWithZero(sp, argc);

    if (g_fTrace) DebugConsole->Output("script call = %s\n", script->name);

    VMBuffer* buffer = code->i_pVM;
    if (!VM_Prepare(buffer) || !VM_IsInstructionStart(buffer, code->i_offset)) {
        VMError(frame, "VM::Exec :: damaged bytecode in %s at offset %d: %s", code->i_pName,
                buffer->m_damaged ? buffer->m_damageOffset : static_cast<int32_t>(code->i_offset),
                buffer->m_damaged ? buffer->m_damageReason : "start offset outside the code");
        return ReplaceArgumentsWithZero(sp, argc);
    }

    sp = VMStack_Ensure(sp, frame);
    uint8_t* const top = ChunkTop(frame);
    RValue* const callerArgs = g_Arguments;
    g_Arguments = reinterpret_cast<RValue*>(sp);

    // The record sits below the arguments, on an 8-byte boundary for its
    // pointers; the callee's operand stack starts below it.
    auto* record = reinterpret_cast<VMSavedCall*>(
        reinterpret_cast<uintptr_t>(sp - sizeof(VMSavedCall)) & ~static_cast<uintptr_t>(7));
    memset(record, 0, sizeof *record);
    record->pc = frame->pc;
    record->levelWord = frame->levelWord;
    record->argCount = g_ArgumentCount;
    record->savedRecordDistance =
        frame->savedCall != nullptr ? static_cast<int32_t>(top - reinterpret_cast<uint8_t*>(frame->savedCall)) : -1;
    record->self = frame->self;
    record->other = frame->other;
    record->buffer = frame->buffer;
    record->lineTable = frame->lineTable;
    record->source = frame->source;
    record->name = frame->name;
    record->catchHandlers = nullptr;
    record->localsSupplied = frame->localsSupplied;
    record->locals = frame->locals;
    record->argsDistance = static_cast<int32_t>(top - reinterpret_cast<uint8_t*>(callerArgs));

    frame->pc = static_cast<int32_t>(code->i_offset);
    frame->buffer = buffer;
    frame->code = buffer->m_pBuffer;
    frame->codeLength = buffer->m_size;
    frame->lineTable = code->i_pVMDebugInfo;
    frame->source = code->i_pSource;
    frame->name = code->i_pName;
    frame->levelWord = 0;
    frame->savedCall = record;
    frame->handlers = buffer->m_pHandlers;
    frame->offsetMap = buffer->m_pOffsetMap;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[frame->pc / 4]);
    g_ArgumentCount = argc;

    if (code->i_flags & kCodeFlagNoLocals) {
        frame->locals = nullptr;
        frame->localsSupplied = 1;
    } else if (locals != nullptr) {
        frame->locals = locals;
        frame->localsSupplied = 1;
    } else {
        frame->locals = Locals_New(code->i_locals);
        frame->localsSupplied = 0;
    }

    if (g_ScriptObjectsEnabled && locals != nullptr) {
        ContextStack_Push(locals);
        Locals_SetArguments(locals, arguments);
        ContextStack_Pop();
    }

    ++frame->callDepth;
    if (g_ProfilerOn) Profiler_Begin(1, code->i_CodeIndex);
    return reinterpret_cast<uint8_t*>(record);
}

uint8_t* VM_RestoreFrame(uint8_t* sp, VMExec* frame)
{
    (void)sp;
    if (g_ProfilerOn) Profiler_End();
    VMSavedCall* record = frame->savedCall;
    if (record->buffer == nullptr) return reinterpret_cast<uint8_t*>(record + 1);
    --frame->callDepth;

    uint8_t* const top = ChunkTop(frame);
    frame->self = record->self;
    frame->other = record->other;
    frame->pc = record->pc;
    frame->buffer = record->buffer;
    frame->lineTable = record->lineTable;
    frame->source = record->source;
    frame->name = record->name;
    frame->levelWord = record->levelWord;
    frame->savedCall = record->savedRecordDistance < 0
                           ? nullptr
                           : reinterpret_cast<VMSavedCall*>(top - record->savedRecordDistance);
    frame->code = frame->buffer->m_pBuffer;
    frame->codeLength = frame->buffer->m_size;

    if (frame->localsSupplied == 0 && frame->locals != nullptr) ZVObjectBase::Free(frame->locals);
    frame->locals = record->locals;
    frame->localsSupplied = record->localsSupplied;

    // The caller's buffer ran before, so it is prepared.
    frame->handlers = frame->buffer->m_pHandlers;
    frame->offsetMap = frame->buffer->m_pOffsetMap;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[frame->pc / 4]);

    // interim: the script object runtime owns the catch-handler records.
    MemoryManager::Free(record->catchHandlers);
    record->catchHandlers = nullptr;

    auto* const args = reinterpret_cast<uint8_t*>(g_Arguments);
    const int32_t argc = g_ArgumentCount;
    for (int32_t i = 0; i < argc; ++i) Slot_Release(args + i * sizeof(RValue));
    g_ArgumentCount = record->argCount;
    g_Arguments = reinterpret_cast<RValue*>(top - record->argsDistance);
    return args + sizeof(RValue) * static_cast<size_t>(argc);
}

uint8_t* DoCallScriptById(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t id;
    memcpy(&id, operand, sizeof id);
    const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (!ArgumentsOnStack(sp, argc, frame)) {
        VMError(frame, "DoCall :: Execution Error - %d arguments but the stack holds fewer", argc);
        return sp;
    }
    return DoCallScript(Script_Data(static_cast<int32_t>(id - kScriptIdFirst)), argc, sp, frame, nullptr, nullptr);
}

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    // interim: replaced by the call through the builtin registry.
    (void)operand;
    VMError(frame, "DoCall :: builtin calls are not available yet (word %08x)", word);
    return sp;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (Instr_FirstType(word) != VT_INT || !(word & kOperandFlag)) {
        // interim: calls of function values come with the script object
        // runtime.
        VMError(frame, "DoCall :: Execution Engine type error");
        return sp;
    }
    if (!ArgumentsOnStack(sp, argc, frame)) {
        VMError(frame, "DoCall :: Execution Error - %d arguments but the stack holds fewer", argc);
        return sp;
    }
    uint32_t id;
    memcpy(&id, operand, sizeof id);
    if (id < kScriptIdFirst) return DoCallBuiltin(word, sp, operand, frame);
    if (id <= kScriptIdLast) {
        if (id == kScriptIdOnStack) {
            if (argc < 1) {
                VMError(frame, "DoCall :: Execution Error - %d arguments but the stack holds fewer", 1);
                return sp;
            }
            const RValue top = Slot_Load(sp);
            const int32_t index = INT32_RValue(&top);
            Slot_Release(sp);
            sp += sizeof(RValue);
            id = static_cast<uint32_t>(index) + kScriptIdFirst;
            --argc;
        }
        return DoCallScript(Script_Data(static_cast<int32_t>(id - kScriptIdFirst)), argc, sp, frame, nullptr,
                            nullptr);
    }
    // interim: extension functions come with the extensions subsystem; until
    // then the call gives the number 0.
    return ReplaceArgumentsWithZero(sp, argc);
}

namespace {

// Ends the frame's loop at depth 0.
void StopFrame(VMExec* frame)
{
    frame->pc = frame->codeLength;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[frame->codeLength / 4]);
}

int32_t ReturnWidth(uint32_t typeByte)
{
    switch (typeByte) {
    case 0:
    case 3:
    case 6: return 8;
    case 1:
    case 2:
    case 4: return 4;
    case 5:
    case 15: return 16;
    default: return 0;
    }
}

} // namespace

uint8_t* DoRet(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    const uint32_t typeByte = (word >> 16) & 0xFFu;
    if (typeByte == 15) {
        sp -= sizeof(RValue);
        Slot_Store(sp, RValue_Undefined());
    }
    const int32_t width = ReturnWidth(typeByte);
    if (frame->callDepth <= 0) {
        StopFrame(frame);
        return sp;
    }
    uint8_t result[16];
    memcpy(result, sp, static_cast<size_t>(width));
    sp = VM_RestoreFrame(sp, frame) - sizeof(RValue);
    memcpy(sp, result, static_cast<size_t>(width));
    return sp;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (frame->callDepth <= 0) {
        StopFrame(frame);
        return sp;
    }
    sp = VM_RestoreFrame(sp, frame) - sizeof(RValue);
    Slot_Store(sp, RValue_Real(0.0));
    return sp;
}

// interim: with-blocks come with the instance lists and the calls subsystem.
uint8_t* DoPushEnv(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    VMError(frame, "DoPushEnv :: with-blocks are not available yet");
    return sp;
}

// interim: with-blocks come with the instance lists and the calls subsystem.
uint8_t* DoPopEnv(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    VMError(frame, "DoPopEnv :: with-blocks are not available yet");
    return sp;
}
