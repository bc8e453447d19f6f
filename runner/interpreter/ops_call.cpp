// Calls, returns and with-blocks. Script calls stay in the caller's frame:
// the caller's state goes into a record on the interpreter stack and the same
// loop continues in the callee's code.

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/arguments_reads.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/extensions.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"
#include "runner/interpreter/vm_call.h"
#include "runner/interpreter/vm_levels.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/js_functions.h"
#include "runner/interpreter/plain_callee.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_arguments.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/script_class_hooks.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/own_cell.h"

namespace {

constexpr uint32_t kScriptIdFirst = 100000;
constexpr uint32_t kScriptIdOnStack = 499999;
constexpr uint32_t kScriptIdLast = 500000;
constexpr uint32_t kExtensionIdBase = 500000;
constexpr int32_t kCodeFlagArguments = 1;
constexpr int32_t kCodeFlagKeepLocals = 2;
constexpr int32_t kCodeFlagNoLocals = 4;
constexpr size_t kSlot = sizeof(RValue);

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

// Native code takes the arguments as an array of values, which must lie on
// 8-byte boundaries; value slots on the stack may lie on 4-byte ones. A
// misaligned block is moved 4 bytes down (the guard keeps that space free
// below the stack top), array owners following their slots.
RValue* AlignArguments(uint8_t* sp, int32_t argc)
{
    if ((reinterpret_cast<uintptr_t>(sp) & 7u) == 0) return reinterpret_cast<RValue*>(sp);
    uint8_t* const to = sp - 4;
    memmove(to, sp, kSlot * static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) {
        RValue* value = reinterpret_cast<RValue*>(to + i * kSlot);
        Slot_MoveOwner(value, sp + i * kSlot, value);
    }
    return reinterpret_cast<RValue*>(to);
}

// Undoes AlignArguments after a call that threw: the arguments stay on the
// stack for the unwinder, released (the catching level drops its stack).
void UnalignArguments(uint8_t* sp, RValue* args, int32_t argc)
{
    auto* from = reinterpret_cast<uint8_t*>(args);
    if (from != sp) {
        memmove(sp, from, kSlot * static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i) {
            RValue* value = reinterpret_cast<RValue*>(sp + i * kSlot);
            Slot_MoveOwner(value, from + i * kSlot, sp + i * kSlot);
        }
    }
    for (int32_t i = 0; i < argc; ++i) Slot_Release(sp + i * kSlot);
}

// The arguments that own something released, once a look at the kinds
// together found one that may.
[[gnu::noinline]] void ReleaseOwningArguments(RValue* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i)
        if (RValue_OwnsPayload(&args[i])) Slot_Release(reinterpret_cast<uint8_t*>(&args[i]));
}

// Releases the n arguments and stores the result in the slot of the last
// one; sp is where the arguments began before any alignment. The slots are
// free stack afterwards: only the arguments that own something are touched.
inline uint8_t* ReplaceArguments(uint8_t* sp, RValue* args, int32_t argc, const RValue& result)
{
    // Numbers, the usual arguments of drawing and maths builtins, are of
    // kind 0: the kinds merged in one pass without branches say whether any
    // argument may own something and needs a look of its own. A plain walk:
    // a call has a few arguments, and an unrolled loop costs more in its
    // set-up than it saves.
    uint32_t kinds = 0;
#pragma GCC unroll 1
    for (const RValue *arg = args, *end = args + argc; arg < end; ++arg) kinds |= arg->kind;
    if ((kinds & KIND_MASK) != VALUE_REAL) [[unlikely]]
        ReleaseOwningArguments(args, argc);
    uint8_t* const slot = sp + kSlot * static_cast<size_t>(argc) - kSlot;
    Slot_Store(slot, result);
    return slot;
}

// A call may only take arguments that its level's operand stack holds.
// True when the stack holds n value slots above the call's saved record;
// otherwise the call is reported and must not run.
bool ArgumentsOnStack(const uint8_t* sp, int32_t n, VMExec* frame)
{
    if (sp + sizeof(RValue) * static_cast<size_t>(n) <= reinterpret_cast<const uint8_t*>(frame->savedCall)) return true;
    VMError(frame, "DoCall :: Execution Error - %d arguments but the stack holds fewer", n);
    return false;
}

} // namespace

namespace {

// Leaves the call's arguments in place of a script that has no code to run.
uint8_t* CallWithoutCode(CScript* script, int32_t argc, uint8_t* sp, VMExec* frame)
{
    if (script == nullptr) VMError(frame, "call to non-existent script\n");
    return ReplaceArgumentsWithZero(sp, argc);
}

// Damaged bytecode is reported, once, before anything of it runs.
uint8_t* CallDamaged(const CCode* code, int32_t argc, uint8_t* sp, VMExec* frame)
{
    const VMBuffer* buffer = code->i_pVM;
    VMError(frame, "VM::Exec :: damaged bytecode in %s at offset %d: %s", code->i_pName,
            buffer->m_damaged ? buffer->m_damageOffset : static_cast<int32_t>(code->i_offset),
            buffer->m_damaged ? buffer->m_damageReason : "start offset outside the code");
    return ReplaceArgumentsWithZero(sp, argc);
}

// What every call needs before it enters the level: code to run, checked,
// and room on the stack. Null when the call must not enter (then *out holds
// the stack top to go on with).
inline VMBuffer* ReadyToEnter(CScript* script, int32_t argc, uint8_t*& sp, VMExec* frame, uint8_t** out)
{
    CCode* const code = script != nullptr ? script->m_pCode : nullptr;
    VMBuffer* const buffer = code != nullptr ? code->i_pVM : nullptr;
    if (buffer == nullptr) [[unlikely]] {
        *out = CallWithoutCode(script, argc, sp, frame);
        return nullptr;
    }
    if (g_fTrace) [[unlikely]]
        DebugConsole->Output("script call = %s\n", script->m_pName);
    if (!VM_EntryChecked(buffer, code->i_offset) && !VM_PrepareEntry(buffer, code->i_offset)) [[unlikely]] {
        *out = CallDamaged(code, argc, sp, frame);
        return nullptr;
    }
    if (sp - frame->stack < kVMStackGuard + kVMStackCallReserve) [[unlikely]] {
        sp = VMStack_Ensure(sp, frame);
        if (sp == nullptr) {
            *out = nullptr;
            return nullptr;
        }
    }
    return buffer;
}

} // namespace

uint8_t* DoCallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* frame, ZVObjectBase* locals,
                      ZVObjectBase* arguments)
{
    uint8_t* out;
    VMBuffer* const buffer = ReadyToEnter(script, argc, sp, frame, &out);
    if (buffer == nullptr) return out;
    CCode* const code = script->m_pCode;
    uint8_t* const base = VM_EnterLevel(code, buffer, argc, sp, frame);

    // No locals come with code whose `arguments` reads take the arguments
    // themselves (the caller chose that: VM_ArgumentsFromVector).
    if ((code->i_flags & kCodeFlagNoLocals) ||
        (locals == nullptr && (!VM_LevelNeedsLocals(code, buffer) || VM_ArgumentsFromVector(code, buffer, argc)))) {
        frame->locals = nullptr;
        frame->localsSupplied = 1;
    } else if (locals != nullptr) {
        frame->locals = locals;
        frame->localsSupplied = 1;
    } else {
        frame->locals = Locals_NewFor(code->i_locals, buffer);
        frame->localsSupplied = 0;
    }

    if (g_ScriptObjectsEnabled && locals != nullptr) {
        ContextStack_Push(locals);
        Locals_SetArguments(locals, arguments);
        ContextStack_Pop();
    }

    if (g_ProfilerOn) Profiler_Begin(1, code->i_CodeIndex);
    return base;
}

// Releases the arguments that own something; the slots of plain values are
// free space once the level has left.
void VM_ReleaseOwningArguments(uint8_t* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) {
        uint8_t* const at = args + i * sizeof(RValue);
        const RValue value = Slot_Load(at);
        if (RValue_OwnsPayload(&value)) Slot_Release(at);
    }
}

void VM_ReleaseLevel(VMExec* frame, VMSavedCall* record)
{
    if (frame->localsSupplied == 0 && frame->locals != nullptr) ZVObjectBase::Free(frame->locals);
    // A return from inside nested try statements leaves all of their records.
    if (record->catchHandlers != nullptr) ScriptException_FreeHandlers(record);
}

uint8_t* VM_RestoreFrame(uint8_t* sp, VMExec* frame)
{
    (void)sp;
    if (g_ProfilerOn) Profiler_End();
    VMSavedCall* record = frame->savedCall;
    if (record->caller.buffer == nullptr) return reinterpret_cast<uint8_t*>(record + 1);
    return VM_LeaveLevel(frame, record);
}

namespace {

// A call from code (not through a function value): no locals or arguments
// object come with it.
inline uint8_t* CallScriptFromCode(CScript* script, int32_t argc, uint8_t* sp, VMExec* frame)
{
    uint8_t* out;
    VMBuffer* const buffer = ReadyToEnter(script, argc, sp, frame, &out);
    if (buffer == nullptr) return out;
    CCode* const code = script->m_pCode;
    uint8_t* const base = VM_EnterLevel(code, buffer, argc, sp, frame);
    VM_EnterLocals(code, buffer, frame);
    if (g_ProfilerOn) [[unlikely]]
        Profiler_Begin(1, code->i_CodeIndex);
    return base;
}

} // namespace

uint8_t* DoCallScriptById(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t id;
    memcpy(&id, operand, sizeof id);
    const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (!ArgumentsOnStack(sp, argc, frame)) [[unlikely]]
        return sp;
    return CallScriptFromCode(Script_Data(static_cast<int32_t>(id - kScriptIdFirst)), argc, sp, frame);
}

namespace {

// Calls builtin f with the n arguments at the stack top and puts its result
// in their place. The loop calls only with the profiler off (ProfilerOff).
template <bool ProfilerOff = false>
uint8_t* CallBuiltin(uint32_t id, int32_t argc, uint8_t* sp, VMExec* frame, bool pushContext)
{
    if (!ProfilerOff && g_ProfilerOn) Profiler_Begin(0, static_cast<int32_t>(id));
    RValue* args = AlignArguments(sp, argc);
    RValue result = RValue_Real(0.0);
    // The context stack is kept only with script objects on.
    const bool context = pushContext && g_ScriptObjectsEnabled;
    if (context) ContextStack_Push(nullptr);
    Builtin_Call(static_cast<int32_t>(id), result, Self_Of(frame->self), Self_Of(frame->other), argc, args);
    if (context) ContextStack_Pop();
    VM_CurrentFrame = frame;
    if (g_ProfilerOn) Profiler_End();
    if (g_ScriptException.pending) {
        RValue_Release(&result);
        UnalignArguments(sp, args, argc);
        return sp;
    }
    return ReplaceArguments(sp, args, argc, result);
}

// A builtin's result that the next word (popz.v) drops is dropped here and
// that word stepped over, so that a call made for its effect runs as one
// step of the loop. Not while a debugger may step onto the pop, after a
// throw or an error that stops the code, for a word written over the pop
// (a breakpoint), nor for an unset result, which the pop reports with
// script objects on.
uint8_t* DropIntoNextPop(uint8_t* slot, VMExec* frame)
{
    if (Debug_Stepping() || g_ScriptException.pending || g_VMRunState.stopping) return slot;
    const int32_t next = frame->pc;
    if (frame->code == nullptr || next < 0 || next + 4 > frame->codeLength) return slot;
    uint32_t word;
    memcpy(&word, frame->code + next, 4);
    if (Instr_Opcode(word) != OP_POPZ || Instr_FirstType(word) != VT_VARIABLE) return slot;
    const RValue result = Slot_Load(slot);
    if (RValue_Kind(&result) == VALUE_UNSET) return slot;
    Slot_Release(slot);
    frame->pc = next + 4;
    ++frame->instrIndex;
    return slot + kSlot;
}

} // namespace

bool VM_ShortCall(int argc, int32_t reads)
{
    if (argc >= reads) return false;
    VMError(VM_CurrentFrame, "DoCall :: Execution Error - %s takes %d argument(s) but was called with %d",
            Builtin_Running != nullptr ? Builtin_Running->Name() : "", reads, argc);
    return true;
}

namespace {

uint8_t* CallExtension(uint32_t id, int32_t argc, uint8_t* sp, VMExec* frame)
{
    RValue* args = AlignArguments(sp, argc);
    RValue result = RValue_Real(0.0);
    Extension_CallFunction(static_cast<int32_t>(id - kExtensionIdBase), argc, args, &result);
    VM_CurrentFrame = frame;
    return ReplaceArguments(sp, args, argc, result);
}

// A misuse of a function value: a TypeError the script may catch. The call's
// n slots at the stack top (the function value, the receiver and the
// arguments) are released first, so that a catch, which drops its level's
// stack, loses no reference they hold.
void ScriptTypeError(uint8_t* sp, int32_t n, const char* text)
{
    for (int32_t i = 0; i < n; ++i) Slot_Release(sp + i * kSlot);
    JS_ThrowTypeError("%s", text);
}

// The object a receiver value stands for, or null.
ZVObjectBase* ReceiverObject(const RValue& receiver)
{
    const uint32_t kind = RValue_Kind(&receiver);
    if (kind == VALUE_OBJECT) return receiver.pObj;
    if (kind == VALUE_PTR) return static_cast<ZVObjectBase*>(receiver.ptr);
    // Numbers, texts and bools are called on their wrapper objects.
    if (kind == VALUE_REAL || kind == VALUE_STRING || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        RValue wrapper = RValue_Undefined();
        if (F_JS_ToObject(&wrapper, &receiver) == JS_RESULT_OK && RValue_Kind(&wrapper) == VALUE_OBJECT)
            return wrapper.pObj;
    }
    return nullptr;
}

// Runs a method called on a text or a number without its wrapper object
// (the function value at the stack top, the receiver below it, the n
// arguments below that): the receiver's slot, whose value the caller holds,
// is taken over by the arguments' alignment or the result; `run` calls the
// method with the aligned arguments.
template <typename Run>
uint8_t* CallOnReceiverValue(int32_t argc, uint8_t* sp, VMExec* frame, Run run)
{
    Slot_Store(sp + kSlot, RValue_Undefined());
    Slot_Release(sp);
    uint8_t* const args = sp + 2 * kSlot;
    RValue* aligned = AlignArguments(args, argc);
    RValue result = RValue_Real(0.0);
    ContextStack_Push(nullptr);
    run(result, aligned);
    ContextStack_Pop();
    VM_CurrentFrame = frame;
    if (g_ScriptException.pending) {
        RValue_Release(&result);
        UnalignArguments(args, aligned, argc);
        return args;
    }
    return ReplaceArguments(args, aligned, argc, result);
}

// A String.prototype method called on a text: the method reads the text
// itself, and the String object a conversion would make for it, which
// nothing else could see, is never made.
uint8_t* CallStringMethodOnText(const CScriptRef* function, int32_t argc, uint8_t* sp, VMExec* frame)
{
    // The receiver's reference is held here for the call.
    RValue text = Slot_Load(sp + kSlot);
    uint8_t* const out = CallOnReceiverValue(argc, sp, frame, [&](RValue& result, RValue* aligned) {
        ScriptClass_StringCallOnText(function->m_nativeEntry, result, &text, Self_Of(frame->other), argc, aligned);
    });
    RValue_Release(&text);
    return out;
}

// The same for a Number.prototype method called on a number (a real, an
// int32 or an int64): the method reads the number itself, and the Number
// object it would otherwise see, which it neither keeps nor returns, is
// never made.
uint8_t* CallNumberMethodOnValue(const CScriptRef* function, int32_t argc, uint8_t* sp, VMExec* frame)
{
    const RValue receiver = Slot_Load(sp + kSlot);
    const double value = RValue_Kind(&receiver) == VALUE_REAL ? receiver.val : REAL_RValue_Ex(&receiver);
    return CallOnReceiverValue(argc, sp, frame, [&](RValue& result, RValue* aligned) {
        ScriptClass_NumberCallOnValue(function->m_nativeEntry, result, value, Self_Of(frame->other), argc, aligned);
    });
}

bool IsNumberKind(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64; }

double LengthProperty(ZVObjectBase* object) { return VM_FunctionLength(object); }

// The id of the builtin whose table entry `entry` is, or -1.
int32_t BuiltinOfEntry(const void* entry)
{
    const auto at = reinterpret_cast<uintptr_t>(entry);
    const auto first = reinterpret_cast<uintptr_t>(Builtin_Table);
    if (Builtin_Table == nullptr || at < first) return -1;
    const uintptr_t offset = at - first;
    if (offset % sizeof(BuiltinEntry) != 0 || offset / sizeof(BuiltinEntry) >= static_cast<uintptr_t>(Builtin_Count))
        return -1;
    return static_cast<int32_t>(offset / sizeof(BuiltinEntry));
}

// The extension function whose id `entry` holds, or -1.
int32_t ExtensionOfEntry(const void* entry)
{
    const auto id = reinterpret_cast<uintptr_t>(entry);
    if (id < kExtensionIdBase || id - kExtensionIdBase > static_cast<uintptr_t>(g_ExtensionFunctionCount)) return -1;
    return static_cast<int32_t>(id - kExtensionIdBase);
}

// `f.call(thisObject, ...)` of a plain script function f as the call of f
// itself, without the native call and the nested run it would start: the
// stack already holds f above thisObject above f's arguments, as a call of
// f on thisObject lays them out, and the result lands in the same slot. The
// level runs as `call` would run it (this and other both thisObject, the
// same padding up to f's "length", the same arguments object); a throw
// unwinds through it as through any level. Null, with nothing done, for
// every other case (a bound or native f, a this that is no object, a
// "length" the native route would read differently), which `call` runs.
uint8_t* CallFunctionValue(int32_t argc, uint8_t* sp, VMExec* frame);
uint8_t* CallThroughCall(int32_t argc, uint8_t* sp, VMExec* frame)
{
    const RValue target = Slot_Load(sp + kSlot);
    const RValue thisValue = Slot_Load(sp + 2 * kSlot);
    if (RValue_Kind(&target) != VALUE_OBJECT || target.pObj == nullptr ||
        target.pObj->m_kind != OBJECT_KIND_SCRIPTREF || RValue_Kind(&thisValue) != VALUE_OBJECT ||
        thisValue.pObj == nullptr)
        return nullptr;
    auto* const function = static_cast<CScriptRef*>(target.pObj);
    const auto* const script = static_cast<const CScript*>(function->m_scriptCode);
    if (script == nullptr || script->m_pCode == nullptr || RValue_Kind(&function->m_boundThis) == VALUE_OBJECT)
        return nullptr;
    // `call` pads up to a "length" that holds a number below 65,536 only.
    int32_t& id = g_ScriptObjectRuntime.lengthSlot;
    if (id < 0) id = Variable_FindInstanceSlot("length");
    if (const RValue* length = id >= 0 ? Object_OwnCell(function, id) : nullptr;
        length != nullptr && RValue_Kind(length) != VALUE_UNSET &&
        (RValue_Kind(length) != VALUE_REAL || !(length->val < 65536.0)))
        return nullptr;
    Slot_Release(sp);
    const int32_t depth = frame->callDepth;
    uint8_t* const out = CallFunctionValue(argc - 1, sp + kSlot, frame);
    if (frame->callDepth > depth) frame->other = frame->self;
    return out;
}

// A native function value called on an object, unbound and not `call`
// (a.push(v) on an Array, the commonest method call): what the general path
// below does for it, without its steps for bound arguments, padding, texts
// and wrappers. The function value and the receiver are objects, which own
// nothing; the arguments stay where they are. Null, with nothing done, for
// every other call.
uint8_t* CallNativeOnObject(CScriptRef* function, int32_t argc, uint8_t* sp, VMExec* frame)
{
    const RValue receiver = Slot_Load(sp + kSlot);
    if (RValue_Kind(&receiver) != VALUE_OBJECT || receiver.pObj == nullptr ||
        RValue_Kind(&function->m_boundThis) == VALUE_OBJECT || JS_IsFunctionCallEntry(function->m_nativeEntry))
        return nullptr;
    uint8_t* const args = sp + 2 * kSlot;
    RValue* aligned = AlignArguments(args, argc);
    RValue result = RValue_Real(0.0);
    CInstance* const self = Self_Of(receiver.pObj);
    ContextStack_Push(nullptr);
    if (const int32_t builtin = BuiltinOfEntry(function->m_nativeEntry); builtin >= 0)
        Builtin_Call(builtin, result, self, Self_Of(frame->other), argc, aligned);
    else if (const int32_t extension = ExtensionOfEntry(function->m_nativeEntry); extension >= 0)
        Extension_CallFunction(extension, argc, aligned, &result);
    else
        reinterpret_cast<TRoutine>(function->m_nativeEntry)(result, self, Self_Of(frame->other), argc, aligned);
    ContextStack_Pop();
    VM_CurrentFrame = frame;
    if (g_ScriptException.pending) {
        RValue_Release(&result);
        UnalignArguments(args, aligned, argc);
        return args;
    }
    // ReplaceArguments, here without a call.
    for (int32_t i = 0; i < argc; ++i)
        if (RValue_OwnsPayload(&aligned[i])) [[unlikely]]
            Slot_Release(reinterpret_cast<uint8_t*>(&aligned[i]));
    uint8_t* const slot = args + kSlot * static_cast<size_t>(argc) - kSlot;
    Slot_Store(slot, result);
    return slot;
}

// Puts the bound arguments and the padding up to the function's length below
// the n arguments that begin above the function value and the receiver (at
// sp + 2 slots), making the stack large enough before anything is written
// there. Returns where the arguments now begin, with *n their new count, or
// null when the stack cannot grow.
uint8_t* LayOutArguments(ZVObjectBase* boundArgs, int32_t padding, int32_t* n, uint8_t* sp, VMExec* frame)
{
    const int32_t bound = boundArgs != nullptr ? boundArgs->m_slotCount : 0;
    const int64_t below = (static_cast<int64_t>(bound) + padding - 2) * static_cast<int64_t>(kSlot);
    const ptrdiff_t argsOffset = sp + 2 * kSlot - reinterpret_cast<uint8_t*>(frame->savedCall);
    if (below > 0) {
        sp = VMStack_Reserve(sp - below, frame, 0);
        if (sp == nullptr) return nullptr;
        sp += below;
    }
    uint8_t* args = reinterpret_cast<uint8_t*>(frame->savedCall) + argsOffset;
    if (bound > 0) {
        for (int32_t k = bound - 1; k >= 0; --k) {
            args -= kSlot;
            const RValue* value = &boundArgs->m_slots[k];
            if (RValue_Kind(value) != VALUE_UNSET) Slot_Copy(args, value);
            else Slot_Store(args, RValue_Undefined());
        }
    }
    if (padding > 0) {
        memmove(args - padding * kSlot, args, kSlot * static_cast<size_t>(*n));
        for (int32_t i = 0; i < *n; ++i) {
            uint8_t* to = args - padding * kSlot + i * kSlot;
            RValue v = Slot_Load(to);
            Slot_MoveOwner(&v, args + i * kSlot, to);
            Slot_Store(to, v);
        }
        args -= padding * kSlot;
        for (int32_t i = *n; i < *n + padding; ++i) Slot_Store(args + i * kSlot, RValue_Undefined());
        *n += padding;
    }
    return args;
}

// A native function value (a builtin's, an extension function's or a script
// class method) called with the n arguments at args on self.
uint8_t* CallNativeValue(CScriptRef* function, ZVObjectBase* self, int32_t n, uint8_t* args, VMExec* frame)
{
    RValue* aligned = AlignArguments(args, n);
    RValue result = RValue_Real(0.0);
    ContextStack_Push(nullptr);
    // A builtin's reference holds the builtin's table entry, and the call
    // goes through the table as any builtin call does; an extension
    // function's reference holds the function's id.
    const int32_t builtin = BuiltinOfEntry(function->m_nativeEntry);
    const int32_t extension = ExtensionOfEntry(function->m_nativeEntry);
    if (builtin >= 0) Builtin_Call(builtin, result, Self_Of(self), Self_Of(frame->other), n, aligned);
    else if (extension >= 0) Extension_CallFunction(extension, n, aligned, &result);
    else {
        const auto native = reinterpret_cast<TRoutine>(function->m_nativeEntry);
        native(result, Self_Of(self), Self_Of(frame->other), n, aligned);
    }
    ContextStack_Pop();
    VM_CurrentFrame = frame;
    if (g_ScriptException.pending) {
        RValue_Release(&result);
        UnalignArguments(args, aligned, n);
        return args;
    }
    return ReplaceArguments(args, aligned, n, result);
}

// A script function value entered with the n arguments at args on self
// (`passed` of them given by the call and bound, the rest padding): its
// locals object and its Arguments object where its code needs them, then
// its level.
uint8_t* EnterScriptValue(CScriptRef* function, CScript* script, ZVObjectBase* self, int32_t passed, int32_t padding,
                          int32_t n, uint8_t* args, VMExec* frame)
{
    const CCode* code = script->m_pCode;
    const int32_t flags = code != nullptr ? code->i_flags : 0;
    // Code prepared before gets a locals object only when it can reach it,
    // and then in its prepared form; code not run yet gets one to be safe.
    const VMBuffer* const prepared =
        code != nullptr && code->i_pVM != nullptr && VM_EntryChecked(code->i_pVM, code->i_offset) ? code->i_pVM
                                                                                                 : nullptr;
    // Code that uses `arguments` only to read its elements and length
    // reads them from the arguments on the stack: no Arguments object and no
    // locals object to hold it (the padding would make "length" differ).
    const bool fromVector = padding == 0 && prepared != nullptr && VM_ArgumentsFromVector(code, prepared, n);
    ZVObjectBase* locals = nullptr;
    if (!(flags & kCodeFlagNoLocals) && !fromVector && (prepared == nullptr || VM_LevelNeedsLocals(code, prepared))) {
        locals = Locals_NewFor(code != nullptr ? code->i_locals : 0, prepared);
        if (RValue_Kind(&function->m_capturedScope) == VALUE_OBJECT)
            locals->m_scopeLink = function->m_capturedScope.pObj;
    }
    // Code that reads `arguments` gets its Arguments object.
    ZVObjectBase* argumentsObject = nullptr;
    if ((flags & kCodeFlagArguments) != 0 && locals != nullptr) {
        // Its "length" is the count passed (bound ones included), not the
        // padding up to the function's length.
        // The values in aligned memory: on the stack for the common counts.
        constexpr int32_t kFew = 16;
        RValue few[kFew];
        std::vector<RValue> many(passed > kFew ? static_cast<size_t>(passed) : 0);
        RValue* const values = passed > kFew ? many.data() : few;
        for (int32_t i = 0; i < passed; ++i) values[i] = Slot_Load(args + i * kSlot);
        RValue made = RValue_Undefined();
        ContextStack_Push(locals);
        JS_CreateArgumentsObject(&made, function, passed, values);
        ContextStack_Pop();
        argumentsObject = made.pObj;
    }
    const int32_t depth = frame->callDepth;
    uint8_t* result = DoCallScript(script, n, args, frame, locals, argumentsObject);
    if (frame->callDepth == depth) {
        // The script did not start a level (no bytecode): the locals made
        // here are not needed.
        if (locals != nullptr) ZVObjectBase::Free(locals);
        return result;
    }
    if (locals != nullptr && !(flags & kCodeFlagKeepLocals)) frame->localsSupplied = 0;
    frame->self = self;
    return result;
}

// Calls the function value at the stack top: the receiver lies below it, the
// n arguments below that.
uint8_t* CallFunctionValue(int32_t argc, uint8_t* sp, VMExec* frame)
{
    if (!ArgumentsOnStack(sp, argc + 2, frame)) return sp;
    const RValue callee = Slot_Load(sp);
    const uint32_t calleeKind = RValue_Kind(&callee);
    if (calleeKind != VALUE_OBJECT || callee.pObj == nullptr || callee.pObj->m_kind != OBJECT_KIND_SCRIPTREF) {
        ScriptTypeError(sp, argc + 2, calleeKind == VALUE_UNSET ? "Invalid callv target" : "Invalid callv target #2");
        return sp;
    }
    auto* function = static_cast<CScriptRef*>(callee.pObj);
    auto* script = static_cast<CScript*>(function->m_scriptCode);
    auto native = reinterpret_cast<TRoutine>(function->m_nativeEntry);
    if (script == nullptr && native != nullptr) {
        if (uint8_t* called = CallNativeOnObject(function, argc, sp, frame)) return called;
    }
    if (script == nullptr && argc >= 1 && JS_IsFunctionCallEntry(function->m_nativeEntry) &&
        RValue_Kind(&function->m_boundThis) != VALUE_OBJECT) {
        if (uint8_t* entered = CallThroughCall(argc, sp, frame)) return entered;
    }
    if (script == nullptr && native == nullptr) {
        ScriptTypeError(sp, argc + 2, "Invalid callv target #1");
        return sp;
    }

    // This: the bound object, else the receiver.
    ZVObjectBase* self = nullptr;
    ZVObjectBase* boundArgs = nullptr;
    if (RValue_Kind(&function->m_boundThis) == VALUE_OBJECT) {
        self = function->m_boundThis.pObj;
        boundArgs = JS_BoundArguments(function);
    } else {
        const RValue receiver = Slot_Load(sp + kSlot);
        if (script == nullptr && RValue_Kind(&receiver) == VALUE_STRING &&
            ScriptClass_StringReadsText(function->m_nativeEntry))
            return CallStringMethodOnText(function, argc, sp, frame);
        if (script == nullptr && IsNumberKind(RValue_Kind(&receiver)) &&
            ScriptClass_NumberReadsValue(function->m_nativeEntry))
            return CallNumberMethodOnValue(function, argc, sp, frame);
        self = ReceiverObject(receiver);
        if (self == nullptr) {
            VMError(frame, "could not convert rvalue of kind=%d to object", static_cast<int>(RValue_Kind(&receiver)));
            return sp;
        }
    }
    Slot_Release(sp + kSlot);
    Slot_Release(sp);

    const int32_t passed = argc + (boundArgs != nullptr ? boundArgs->m_slotCount : 0);
    const double length = script != nullptr ? LengthProperty(function) : 0.0;
    const int32_t padding = length > passed ? static_cast<int32_t>(std::min(length, 1.0e6)) - passed : 0;
    int32_t n = passed;
    uint8_t* const args = LayOutArguments(boundArgs, padding, &n, sp, frame);
    if (args == nullptr) return nullptr;
    if (script == nullptr) return CallNativeValue(function, self, n, args, frame);
    return EnterScriptValue(function, script, self, passed, padding, n, args, frame);
}

} // namespace

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t id;
    memcpy(&id, operand, sizeof id);
    const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (!ArgumentsOnStack(sp, argc, frame)) return sp;
    return DropIntoNextPop(CallBuiltin(id, argc, sp, frame, true), frame);
}

uint8_t* VM_CallBuiltinFromLoop(uint32_t id, int32_t argc, uint8_t* sp, VMExec* frame)
{
    return CallBuiltin<true>(id, argc, sp, frame, true);
}

const CCode* VM_CalleeThroughCall(int32_t argc, const uint8_t* sp, int32_t* entryIndex)
{
    const RValue callee = Slot_Load(sp);
    if (argc < 1 || RValue_Kind(&callee) != VALUE_OBJECT || callee.pObj == nullptr ||
        callee.pObj->m_kind != OBJECT_KIND_SCRIPTREF)
        return nullptr;
    const auto* const function = static_cast<const CScriptRef*>(callee.pObj);
    if (!JS_IsFunctionCallEntry(function->m_nativeEntry) || function->m_scriptCode != nullptr ||
        RValue_Kind(&function->m_boundThis) == VALUE_OBJECT)
        return nullptr;
    // With no padding, a this that is an object and f's code entered as a
    // plain call, both routes run the same level (CallThroughCall).
    return VM_PlainCallee(argc - 1, sp + kSlot, entryIndex);
}

uint8_t* DoCallValue(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    return CallFunctionValue(static_cast<int32_t>(word & 0xFFFFu), sp, frame);
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (Instr_FirstType(word) == VT_VARIABLE) return CallFunctionValue(argc, sp, frame);
    if (Instr_FirstType(word) != VT_INT || !(word & kOperandFlag)) {
        VMError(frame, "DoCall :: Execution Engine type error");
        return sp;
    }
    if (!ArgumentsOnStack(sp, argc, frame)) return sp;
    uint32_t id;
    memcpy(&id, operand, sizeof id);
    if (id < kScriptIdFirst) return DropIntoNextPop(CallBuiltin(id, argc, sp, frame, false), frame);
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
        return CallScriptFromCode(Script_Data(static_cast<int32_t>(id - kScriptIdFirst)), argc, sp, frame);
    }
    return CallExtension(id, argc, sp, frame);
}

namespace {

// Ends the frame's loop at depth 0.
void StopFrame(VMExec* frame)
{
    frame->pc = frame->codeLength;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[frame->codeLength / 4]);
    frame->stopped = true;
}

// An exit leaves a level that holds values (compiled code exits from a level
// that holds nothing; damaged code may not): they are given back, except the
// outermost level's result, the value on top where the frame's end takes
// one (where it may not be a value, none is taken and it goes too).
[[gnu::noinline, gnu::cold]] void ReleaseExitedSlots(VMExec* frame, uint8_t* sp)
{
    const uint8_t* const base = reinterpret_cast<uint8_t*>(frame->savedCall);
    const bool keepsResult = frame->callDepth <= 0 && !frame->buffer->m_noResult && sp + sizeof(RValue) <= base;
    const uint8_t* const top = keepsResult ? sp + sizeof(RValue) : sp;
    if (top < base) JS_ReleaseHeldSlots(frame, top);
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
    auto* const base = reinterpret_cast<uint8_t*>(frame->savedCall);
    if (typeByte == 5 && frame->callDepth > 0 && !g_ProfilerOn && sp + 16 == base) [[likely]] {
        // The common case, a value from a script level that holds nothing
        // else: copied at a fixed width.
        uint8_t result[16];
        memcpy(result, sp, 16);
        // A level entered by a call always has a record of its caller.
        sp = VM_LeaveLevel(frame, frame->savedCall) - sizeof(RValue);
        memcpy(sp, result, 16);
        return sp;
    }
    if (typeByte == 15) {
        sp -= sizeof(RValue);
        Slot_Store(sp, RValue_Undefined());
    }
    const int32_t width = ReturnWidth(typeByte);
    // What the level holds beneath its result is given back (compiled code
    // returns from a level that holds nothing else; damaged code may not).
    if (sp + width < base) JS_ReleaseHeldSlots(frame, sp + width);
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
    if (sp < reinterpret_cast<uint8_t*>(frame->savedCall)) [[unlikely]]
        ReleaseExitedSlots(frame, sp);
    if (frame->callDepth <= 0) {
        StopFrame(frame);
        return sp;
    }
    sp = VM_RestoreFrame(sp, frame) - sizeof(RValue);
    Slot_Store(sp, RValue_Real(0.0));
    return sp;
}

// --- with-blocks ---------------------------------------------------------------
//
// The state lies on the stack in 8-byte words from the top up. Base form: the
// next instance to visit (null for none), saved other, saved self; with two
// instances one more word above it holds the second. Array form: the marker
// -1, the cursor, the array of instances, saved other, saved self.

namespace {

constexpr uint32_t kPushEnvObjectForm = 1u << 23;
constexpr uint32_t kPopEnvLeaving = 0xF0;
constexpr intptr_t kArrayFormMarker = -1;

template <typename T>
T LoadWord(const uint8_t* at)
{
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
uint8_t* PushWord(uint8_t* sp, T value)
{
    static_assert(sizeof(T) == 8);
    sp -= 8;
    memcpy(sp, &value, 8);
    return sp;
}

void JumpTo(uint32_t word, VMExec* frame)
{
    const int32_t target = static_cast<int32_t>(Instr_BranchTarget(word, frame->pc - 4));
    frame->pc = target;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[target / 4]);
}

bool Visitable(const CInstance* instance)
{
    return instance != nullptr && !instance->m_bMarked && !instance->m_bDeactivated;
}

// The instances a target collects, in order. The first two are kept without
// allocating; from the third on, all of them go to `all` (made on demand).
struct Collected {
    CInstance* first[2] = {nullptr, nullptr};
    CInstance** all = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Add(CInstance* instance)
    {
        if (count < 2) first[count] = instance;
        if (count >= 2) {
            if (all == nullptr || count == capacity) {
                capacity = capacity == 0 ? 8 : capacity * 2;
                all = static_cast<CInstance**>(
                    MemoryManager::ReAlloc(all, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
                all[0] = first[0];
                all[1] = first[1];
            }
            all[count] = instance;
        }
        ++count;
    }
    CInstance* At(int32_t i) const { return count > 2 ? all[i] : first[i]; }
    bool Holds(const CInstance* instance) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (At(i) == instance) return true;
        return false;
    }
};

void CollectRoom(Collected* out)
{
    for (CInstance* at = Room_FirstActive(); at != nullptr; at = at->m_pNext)
        if (Visitable(at)) out->Add(at);
}

void CollectObject(int32_t index, Collected* out)
{
    const CObject* object = Object_Lookup(index);
    if (object == nullptr) return;
    for (const auto* node = object->m_InstancesAll.m_pFirst; node != nullptr; node = node->next)
        if (Visitable(node->element)) out->Add(node->element);
    // Instances whose object or activation changed this pass match only their
    // own object, not its ancestors.
    for (const CInstancePtrList* list : {&g_ObjectChangeList, &g_ActivationChangeList}) {
        for (int32_t i = 0; i < list->m_count; ++i) {
            CInstance* instance = list->m_items[i];
            if (Visitable(instance) && instance->m_ObjectIndex == index && !out->Holds(instance)) out->Add(instance);
        }
    }
}

} // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (word & kPushEnvObjectForm) {
        const RValue value = Slot_Load(sp);
        if (RValue_Kind(&value) != VALUE_OBJECT) {
            Slot_Release(sp);
            VMError(frame, "FOo");
            // The error stopped the code: nothing of the block runs.
            return sp + kSlot;
        }
        sp += kSlot;
        sp = PushWord(sp, frame->self);
        sp = PushWord(sp, frame->other);
        sp = PushWord<CInstance*>(sp, nullptr);
        frame->other = frame->self;
        // Any object may stand as self inside the block.
        frame->self = value.pObj;
        return sp;
    }

    const int32_t target = LoadWord<int32_t>(sp);
    if (target == -5 || target == -7) {
        VMError(frame, target == -5 ? "Cannot use global in with statement" : "Cannot use local in with statement");
        return sp + 4;
    }
    sp += 4;
    sp = PushWord(sp, frame->self);
    sp = PushWord(sp, frame->other);

    Collected set;
    switch (target) {
    case -1:
    case -6:
        frame->other = frame->self;
        return PushWord<CInstance*>(sp, nullptr);
    case -2: std::swap(frame->self, frame->other); return PushWord<CInstance*>(sp, nullptr);
    case -3: CollectRoom(&set); break;
    default:
        if (target >= kInstanceIdFirst) {
            CInstance* instance = Instance_FindById(target);
            if (Visitable(instance)) set.Add(instance);
        } else if (target >= 0) {
            CollectObject(target, &set);
        }
        break;
    }

    if (set.count == 0) {
        // Nothing to visit: self and other stay, the block is skipped.
        sp = PushWord<CInstance*>(sp, nullptr);
        JumpTo(word, frame);
        return sp;
    }
    frame->other = frame->self;
    if (set.count == 1) {
        frame->self = set.At(0);
        return PushWord<CInstance*>(sp, nullptr);
    }
    if (set.count == 2) {
        frame->self = set.At(0);
        sp = PushWord<CInstance*>(sp, nullptr);
        return PushWord(sp, set.At(1));
    }
    // Visited from the last collected to the first: the array holds a null
    // end mark followed by all but the last, which is visited now.
    CInstance** array = set.all;
    frame->self = array[set.count - 1];
    memmove(array + 1, array, sizeof(CInstance*) * static_cast<size_t>(set.count - 1));
    array[0] = nullptr;
    sp = PushWord(sp, array);
    sp = PushWord(sp, array + set.count);
    return PushWord(sp, kArrayFormMarker);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    const bool arrayForm = LoadWord<intptr_t>(sp) == kArrayFormMarker;
    if (((word >> 16) & 0xFFu) == kPopEnvLeaving) {
        if (arrayForm) {
            MemoryManager::Free(LoadWord<CInstance**>(sp + 16));
            sp += 24;
        } else {
            while (LoadWord<CInstance*>(sp) != nullptr) sp += 8;
            sp += 8;
        }
        frame->other = LoadWord<ZVObjectBase*>(sp);
        frame->self = LoadWord<ZVObjectBase*>(sp + 8);
        return sp + 16;
    }

    if (arrayForm) {
        CInstance** cursor = LoadWord<CInstance**>(sp + 8) - 1;
        if (*cursor != nullptr) {
            frame->self = *cursor;
            memcpy(sp + 8, &cursor, sizeof cursor);
            JumpTo(word, frame);
            return sp;
        }
        MemoryManager::Free(LoadWord<CInstance**>(sp + 16));
        sp += 24;
    } else {
        CInstance* next = LoadWord<CInstance*>(sp);
        sp += 8;
        if (next != nullptr) {
            frame->self = next;
            JumpTo(word, frame);
            return sp;
        }
    }
    frame->other = LoadWord<ZVObjectBase*>(sp);
    frame->self = LoadWord<ZVObjectBase*>(sp + 8);
    return sp + 16;
}
