#include "runner/interpreter/script_exception.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/interpreter/code.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/js_errors.h"
#include "runner/interpreter/js_for_in.h"
#include "runner/interpreter/preparation_hooks.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"
#include "runner/interpreter/vm_call.h"
#include "runner/objects/object_base.h"

ScriptExceptionState g_ScriptException;

void ScriptExceptionState::Reset()
{
    pending = false;
    uncaught = false;
    reporting = false;
    reportingPlace = false;
    thrownIn = nullptr;
    thrownAt = 0;
    target = nullptr;
    searched = nullptr;
    savedStackTop = nullptr;
    RValue_Release(&thrown);
}

void ScriptException_FreeHandlers(VMSavedCall* record)
{
    auto* handler = static_cast<CatchHandlerRecord*>(record->catchHandlers);
    while (handler != nullptr) {
        CatchHandlerRecord* previous = handler->previous;
        MemoryManager::Free(handler);
        handler = previous;
    }
    record->catchHandlers = nullptr;
}

namespace {

// An own property's text, or null.
const char* OwnText(ZVObjectBase* object, const char* name)
{
    const RValue* value = object->FindVar(name);
    if (value == nullptr || RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->Text();
}

// The text of the exception for the report of an uncaught one.
void ReportUncaught()
{
    ScriptExceptionState& g = g_ScriptException;
    if (g.reporting) {
        // A throw while the report converts the exception to text (its
        // toString threw, or the call bound refused the call): the
        // conversion unwinds and gives no text. Reporting this throw in turn
        // would convert at the same bound again, without end.
        g.pending = true;
        return;
    }
    g.pending = false;
    g.target = nullptr;
    g.searched = nullptr;
    // The conversion may throw, which replaces the current exception: the
    // report is of the exception that found no handler.
    RValue reported = RValue_Undefined();
    RValue_Copy(&reported, &g.thrown);
    RValue text = RValue_Unset();
    g.reporting = true;
    const int32_t code = F_JS_ToString(&text, &reported);
    g.reporting = false;
    g.target = nullptr;
    g.searched = nullptr;
    RValue_Release(&g.thrown);
    g.thrown = reported;
    // An exception without a text (its conversion failed or threw) is still
    // reported: it must not be lost with the code after the throw running.
    const char* message = "[[unknown]]";
    char composed[2048];
    if (code == 0 && RValue_Kind(&text) == VALUE_STRING && text.pRefString != nullptr &&
        text.pRefString->Text() != nullptr) {
        message = text.pRefString->Text();
    } else if (RValue_Kind(&g.thrown) == VALUE_OBJECT && g.thrown.pObj != nullptr) {
        // An error object whose class has no toString (the classes are not
        // set up) still names its kind and message.
        const char* name = OwnText(g.thrown.pObj, "name");
        const char* what = OwnText(g.thrown.pObj, "message");
        if (name != nullptr && what != nullptr) {
            std::snprintf(composed, sizeof composed, "%s: %s", name, what);
            message = composed;
        }
    }
    const char* callstack = "NO CALLSTACK";
    if (RValue_Kind(&g.thrown) == VALUE_OBJECT && g.thrown.pObj != nullptr && g.thrown.pObj->FindCallstack()) {
        const RValue* stack = g.thrown.pObj->FindVar("callstack");
        if (stack != nullptr && RValue_Kind(stack) == VALUE_STRING && stack->pRefString != nullptr &&
            stack->pRefString->Text() != nullptr)
            callstack = stack->pRefString->Text();
    }
    g.pending = false;
    g.reportingPlace = true;
    ZVError("Unable to find a handler for exception %s\n%s\n", message, callstack);
    g.reportingPlace = false;
    g.thrownIn = nullptr;
    RValue_Release(&text);
    // The report is fatal: the code after the throw never runs, in every host.
    VM_StopRunningCode();
}

// Searches the activation (the running one): returns from its nested
// script calls until a call record with a handler record is met; true when
// a handler was chosen. Each level left gives back what it holds.
bool SearchActivation(VMExec* frame)
{
    ScriptExceptionState& g = g_ScriptException;
    uint8_t* resume = reinterpret_cast<uint8_t*>(frame->savedCall);
    while (frame->callDepth > 0 && frame->savedCall->catchHandlers == nullptr) {
        JS_ReleaseHeldSlots(frame, nullptr);
        resume = VM_RestoreFrame(resume, frame);
        JS_StandAtCall(frame);
    }
    g.pending = true;
    const auto* handler = static_cast<const CatchHandlerRecord*>(frame->savedCall->catchHandlers);
    if (handler == nullptr) return false;
    const int32_t target = handler->catchTarget != -1 ? handler->catchTarget : handler->finallyTarget;
    if (target == -1) return false;
    // A target from damaged code (outside the code, off an instruction
    // start, or code that cannot run from there) ends the game.
    if (frame->buffer == nullptr || !VM_PrepareCatchEntry(frame->buffer, target)) {
        g.pending = false;
        VMError(frame, "VM::Exec :: damaged bytecode in %s: a try statement's target %d is no instruction of the code",
                VM_FrameName(frame), target);
        return true;
    }
    JS_ForIn_FreeSince(handler->forInMark);
    frame->pc = target;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[target / 4]);
    g.target = frame;
    g.savedStackTop = resume;
    return true;
}

void Throw(JSErrorKind kind, const char* format, va_list args)
{
    char message[2048];
    vsnprintf(message, sizeof message, format, args);
    RValue error = RValue_Undefined();
    JS_Error_CreateOfKind(kind, message, &error);
    JS_Throw(&error);
    RValue_Release(&error);
}

// Gives back an owning slot of a level's stack: a value, else a string.
void ReleaseSlot(uint8_t* at, bool isValue)
{
    if (isValue) {
        Slot_Release(at);
        return;
    }
    RefString* record;
    memcpy(&record, at, sizeof record);
    if (record != nullptr) record->DecRef();
    record = nullptr;
    memcpy(at, &record, sizeof record);
}

// The slot a refused instruction left as its result lies above the slots
// its level held beneath it: given back if the stack still holds it (code
// that took it after the error owns it).
[[gnu::noinline, gnu::cold]] void ReleaseRefusedSlot(VMExec* frame, const uint8_t* top)
{
    uint8_t* const at = frame->refusedSlot;
    frame->refusedSlot = nullptr;
    if ((top != nullptr && at < top) || at < frame->stack || at >= reinterpret_cast<uint8_t*>(frame->savedCall))
        return;
    ReleaseSlot(at, frame->refusedSlotIsValue);
}

// Whether one of the first `count` codes (those below zero, in order: their
// slots lie ever nearer the top) names the slot at `at` from the stack top:
// it was given back by that code.
bool NamedFromTop(const int32_t* held, int32_t count, const uint8_t* top, const uint8_t* at)
{
    if (top == nullptr || count == 0 || at < top) return false;
    const int32_t* const code = std::lower_bound(held, held + count, at, [top](int32_t c, const uint8_t* a) {
        return top + (-(c + 1) >> 1) > a;
    });
    return code != held + count && top + (-(*code + 1) >> 1) == at;
}

} // namespace

void JS_ReleaseHeldSlots(VMExec* frame, const uint8_t* top, bool beforeInstruction)
{
    if (frame->refusedSlot != nullptr) [[unlikely]]
        ReleaseRefusedSlot(frame, top);
    VMBuffer* const buffer = frame->buffer;
    const int32_t offset = frame->curInstrOffset;
    if (buffer == nullptr || buffer->m_pOffsetMap == nullptr || g_PreparationHooks.heldSlots == nullptr ||
        offset < 0 || offset >= buffer->m_size || (offset & 3) != 0 ||
        (offset != 0 && buffer->m_pOffsetMap[offset / 4] == 0))
        return;
    int32_t count = 0;
    const int32_t* held =
        g_PreparationHooks.heldSlots(buffer, static_cast<int32_t>(buffer->m_pOffsetMap[offset / 4]), beforeInstruction,
                                     &count);
    uint8_t* const base = reinterpret_cast<uint8_t*>(frame->savedCall);
    // The codes below zero come first, in order: those that name a slot
    // from the top, which the codes from the base may name again.
    int32_t fromTop = 0;
    while (fromTop < count && held[fromTop] < 0) ++fromTop;
    for (int32_t i = 0; i < count; ++i) {
        const bool isValue = ((held[i] < 0 ? -(held[i] + 1) : held[i]) & 1) != 0;
        uint8_t* at;
        if (held[i] < 0) {
            if (top == nullptr) continue;
            at = const_cast<uint8_t*>(top) + (-(held[i] + 1) >> 1);
        } else {
            at = base - (held[i] >> 1);
            if (NamedFromTop(held, fromTop, top, at)) continue;
        }
        // Only what the level's stack still holds: never above its top, nor
        // outside the level's part of the frame's chunk.
        if ((top != nullptr && at < top) || at < frame->stack || at >= base) continue;
        ReleaseSlot(at, isValue);
    }
}

void JS_StandAtCall(VMExec* frame)
{
    // The instruction that holds the word before the counter: the call the
    // level returned to resumes after. Operand words map to 0, as the first
    // instruction does.
    const VMBuffer* buffer = frame->buffer;
    const int32_t pc = frame->pc;
    int32_t call = 0;
    if (buffer != nullptr && buffer->m_pOffsetMap != nullptr && pc > 0 && pc <= buffer->m_size) {
        for (int32_t at = (pc - 4) & ~3; at > 0; at -= 4) {
            if (buffer->m_pOffsetMap[at / 4] != 0) {
                call = at;
                break;
            }
        }
    }
    frame->curInstrOffset = call;
}

void JS_ContinueExceptionSearch(VMExec* frame)
{
    ScriptExceptionState& g = g_ScriptException;
    if (SearchActivation(frame)) return;
    g.searched = frame;
    g.target = nullptr;
    if (frame->prev == nullptr) ReportUncaught();
}

namespace {

// Whether a try statement waits in any level of any frame from the current
// one out: its handler record is in the level's call record.
bool HandlerWaiting()
{
    for (const VMExec* frame = VM_CurrentFrame; frame != nullptr; frame = frame->prev)
        for (const VMSavedCall* record = frame->savedCall; record != nullptr;
             record = record->caller.buffer != nullptr ? record->caller.savedCall : nullptr)
            if (record->catchHandlers != nullptr) return true;
    return false;
}

} // namespace

void JS_FindExceptionHandler()
{
    ScriptExceptionState& g = g_ScriptException;
    g.target = nullptr;
    g.searched = nullptr;
    // With no handler anywhere the search leaves every level on its way to
    // the report: the report names where the exception was thrown (a
    // function's line, not the line of the call that led to it).
    g.thrownIn = nullptr;
    if (VM_CurrentFrame != nullptr && !HandlerWaiting()) {
        g.thrownIn = VM_CurrentFrame->codeObject;
        g.thrownAt = VM_CurrentFrame->curInstrOffset;
    }
    if (VM_CurrentFrame == nullptr) {
        ReportUncaught();
        return;
    }
    JS_ContinueExceptionSearch(VM_CurrentFrame);
}

bool ScriptException_UncaughtPlace(const CCode** code, int32_t* offset)
{
    const ScriptExceptionState& g = g_ScriptException;
    if (!g.reportingPlace || g.thrownIn == nullptr) return false;
    *code = g.thrownIn;
    *offset = g.thrownAt;
    return true;
}

void JS_Throw(const RValue* value)
{
    ScriptExceptionState& g = g_ScriptException;
    RValue copy = RValue_Undefined();
    RValue_Copy(&copy, value);
    RValue_Release(&g.thrown);
    g.thrown = copy;
    g.uncaught = true;
    JS_FindExceptionHandler();
}

void JS_ThrowTypeError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw(JS_TYPE_ERROR, format, args);
    va_end(args);
}

void JS_ThrowReferenceError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw(JS_REFERENCE_ERROR, format, args);
    va_end(args);
}

void JS_ThrowRangeError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw(JS_RANGE_ERROR, format, args);
    va_end(args);
}

void JS_ThrowSyntaxError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw(JS_SYNTAX_ERROR, format, args);
    va_end(args);
}

// --- the support builtins ------------------------------------------------------------

void F_JS_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    VMExec* frame = VM_CurrentFrame;
    if (frame == nullptr || frame->savedCall == nullptr || argc < 2) return;
    auto* handler = static_cast<CatchHandlerRecord*>(
        MemoryManager::Alloc(sizeof(CatchHandlerRecord), true));
    handler->previous = static_cast<CatchHandlerRecord*>(frame->savedCall->catchHandlers);
    handler->catchTarget = Arg_GetInt32(args, 0);
    handler->finallyTarget = Arg_GetInt32(args, 1);
    handler->forInMark = JS_ForIn_Mark();
    frame->savedCall->catchHandlers = handler;
}

void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VMExec* frame = VM_CurrentFrame;
    if (frame == nullptr || frame->savedCall == nullptr) return;
    auto* handler = static_cast<CatchHandlerRecord*>(frame->savedCall->catchHandlers);
    if (handler == nullptr) return;
    frame->savedCall->catchHandlers = handler->previous;
    MemoryManager::Free(handler);
}

void F_JS_ThrowBuiltin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue undefined = RValue_Undefined();
    JS_Throw(argc > 0 ? &args[0] : &undefined);
}

void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_ScriptException.uncaught = false;
    g_ScriptException.target = nullptr;
}

void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ScriptExceptionState& g = g_ScriptException;
    if (!g.uncaught) return;
    JS_FindExceptionHandler();
    // A copy with its own reference: the caller releases it when the search
    // goes on, or the code keeps it.
    RValue_Release(&result);
    RValue_Copy(&result, &g.thrown);
}
