#pragma once
// Entering and leaving a script-call level, inline: the call and return
// handlers and the normal loop (which runs the common calls and returns
// itself) share them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "runner/gamefile/code_entries.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"

// Releases the arguments that own something; the slots of plain values are
// free space once the level has left.
[[gnu::noinline]] void VM_ReleaseOwningArguments(uint8_t* args, int32_t argc);
// What a level may leave behind beyond its arguments: its own locals object
// and catch-handler records.
[[gnu::noinline]] void VM_ReleaseLevel(VMExec* frame, VMSavedCall* record);

// The frame's fields taken from the running level's buffer. The normal loop
// keeps them in registers across its own calls and returns and writes them
// here before anything else reads them (a handler, or the end of its run).
[[gnu::always_inline]] inline void VM_TakeBufferFields(VMExec* frame, const VMBuffer* buffer)
{
    frame->code = buffer->m_pBuffer;
    frame->codeLength = buffer->m_size;
    frame->handlers = buffer->m_pHandlers;
    frame->offsetMap = buffer->m_pOffsetMap;
}

// The caller's arguments go into the record (no catch handlers yet), and the
// callee's, argc values at sp, become the running ones.
[[gnu::always_inline]] inline void VM_SaveArguments(VMSavedCall* record, int32_t argc, uint8_t* sp)
{
    record->args = g_Arguments;
    record->catchHandlers = nullptr;
    // The count and the padding after it in one store.
    static_assert(offsetof(VMSavedCall, pad) == offsetof(VMSavedCall, argCount) + 4);
    const uint64_t countAndPad = static_cast<uint32_t>(g_ArgumentCount);
    memcpy(&record->argCount, &countAndPad, sizeof countAndPad);
    g_Arguments = reinterpret_cast<RValue*>(sp);
    g_ArgumentCount = argc;
}

// Enters the callee's level: the caller's level state goes into the record
// below the arguments as it stands in the frame, except for the counter and
// index it resumes at when `resume` gives them (a pair in the record's order:
// the normal loop keeps the caller's in registers, and a call site knows
// where its caller resumes); the callee's comes from its code and buffer. The
// callee's counter and index are left to the caller (the normal loop keeps
// them in registers and writes them before any handler runs), and so are the
// frame's fields from the buffer when `kBufferFields` is false. Returns the
// record, the callee's stack base.
template <bool kBufferFields = true>
[[gnu::always_inline]] inline VMSavedCall* VM_PushLevel(const CCode* code, VMBuffer* buffer, int32_t argc,
                                                        uint8_t* sp, VMExec* frame, const int32_t* resume)
{
    static_assert(offsetof(VMLevelState, instrIndex) == offsetof(VMLevelState, pc) + 4);
    // The record sits below the arguments, on an 8-byte boundary for its
    // pointers; the callee's operand stack starts below it.
    auto* record = reinterpret_cast<VMSavedCall*>(reinterpret_cast<uintptr_t>(sp - sizeof(VMSavedCall)) &
                                                  ~static_cast<uintptr_t>(7));
    // Every byte of the record is stored, so its bytes are the same on every
    // call.
    memcpy(&record->caller, &frame->self, sizeof(VMLevelState));
    if (resume != nullptr) memcpy(&record->caller.pc, resume, 2 * sizeof(int32_t));
    VM_SaveArguments(record, argc, sp);

    frame->buffer = buffer;
    frame->codeObject = code;
    frame->savedCall = record;
    if constexpr (kBufferFields) VM_TakeBufferFields(frame, buffer);
    ++frame->callDepth;
    return record;
}

// Enters the callee of a resolved call site from the normal loop, as
// VM_PushLevel does with the caller resuming past the call, but moving the
// level state in whole quarters (see VMLevelState): the caller's first three
// as they stand, its last one made of the site's resume pair and the frame's
// locals flag and level word; the callee's buffer and code object and its
// entry quarter from the site, its locals (none: the caller sets them when
// the callee has its own) with the record. The counter and index go into the
// frame too; the frame's fields from the buffer are left to the caller.
[[gnu::always_inline]] inline VMSavedCall* VM_PushSiteLevel(const VMCallSite* site, int32_t argc, uint8_t* sp,
                                                            VMExec* frame)
{
    static_assert(offsetof(VMLevelState, buffer) == 16 && offsetof(VMLevelState, codeObject) == 24 &&
                  offsetof(VMLevelState, locals) == 32 && offsetof(VMLevelState, savedCall) == 40 &&
                  offsetof(VMLevelState, pc) == 48 && offsetof(VMLevelState, localsSupplied) == 56);
    static_assert(offsetof(VMCallSite, code) == offsetof(VMCallSite, buffer) + 8);
    static_assert(offsetof(VMCallSite, entryIndex) == offsetof(VMCallSite, entry) + 4 &&
                  offsetof(VMCallSite, localsSupplied) == offsetof(VMCallSite, entry) + 8 &&
                  offsetof(VMCallSite, levelWord) == offsetof(VMCallSite, entry) + 12);
    static_assert(offsetof(VMCallSite, resumeIndex) == offsetof(VMCallSite, resumePc) + 4);
    // On a 16-byte boundary, so that no quarter's move crosses a cache line.
    auto* record = reinterpret_cast<VMSavedCall*>(reinterpret_cast<uintptr_t>(sp - sizeof(VMSavedCall)) &
                                                  ~static_cast<uintptr_t>(15));
    uint8_t* const state = reinterpret_cast<uint8_t*>(&frame->self);
    uint8_t* const saved = reinterpret_cast<uint8_t*>(&record->caller);
#if defined(__x86_64__)
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 16));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 32));
    const __m128d last =
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&site->resumePc))),
                     reinterpret_cast<const double*>(state + 56));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(saved), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(saved + 16), second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(saved + 32), third);
    _mm_storeu_pd(reinterpret_cast<double*>(saved + 48), last);
#else
    memcpy(saved, state, 48);
    memcpy(saved + 48, &site->resumePc, 8);
    memcpy(saved + 56, state + 56, 8);
#endif
    VM_SaveArguments(record, argc, sp);
#if defined(__x86_64__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(&site->buffer)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 32),
                     _mm_slli_si128(_mm_cvtsi64_si128(static_cast<long long>(reinterpret_cast<uintptr_t>(record))), 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 48),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(&site->entry)));
#else
    memcpy(state + 16, &site->buffer, 16);
    frame->locals = nullptr;
    frame->savedCall = record;
    memcpy(state + 48, &site->entry, 16);
#endif
    ++frame->callDepth;
    return record;
}

// The same for a handler: the caller resumes at the frame's counter and
// index, and the callee's go into the frame.
[[gnu::always_inline]] inline uint8_t* VM_EnterLevel(const CCode* code, VMBuffer* buffer, int32_t argc, uint8_t* sp,
                                                     VMExec* frame)
{
    VMSavedCall* const record = VM_PushLevel(code, buffer, argc, sp, frame, nullptr);
    const int32_t pc = static_cast<int32_t>(code->i_offset);
    frame->pc = pc;
    frame->instrIndex = static_cast<int32_t>(buffer->m_pOffsetMap[pc / 4]);
    return reinterpret_cast<uint8_t*>(record);
}

// When a level running the code of a prepared buffer needs a locals object
// of its own: 2 always (its code reads them), 1 while the script object
// system is on (its code reads `arguments`, slot 0, or may hand its locals to
// native code that keeps them: a function made there captures them as its
// scope), 0 never. Nothing else can see a level's locals object, so code
// that does none of these runs without one.
[[gnu::always_inline]] inline uint8_t VM_LocalsWhen(const CCode* code, const VMBuffer* buffer)
{
    constexpr int32_t kCodeFlagArguments = 1;
    constexpr int32_t kCodeFlagNoLocals = 4;
    if (code->i_flags & kCodeFlagNoLocals) return 0;
    if (buffer->m_readsLocals) return 2;
    return buffer->m_capturesLocals || (code->i_flags & kCodeFlagArguments) ? 1 : 0;
}

// True when a level running the code of a prepared buffer needs a locals
// object of its own now (VM_LocalsWhen).
[[gnu::always_inline]] inline bool VM_LevelNeedsLocals(const CCode* code, const VMBuffer* buffer)
{
    return VM_LocalsWhen(code, buffer) >= (g_ScriptObjectsEnabled ? 1 : 2);
}

// The locals of a level entered by a call from code (no locals or arguments
// object comes with it): none for code that never reaches them, else a new
// object the level owns. Returns them.
[[gnu::always_inline]] inline ZVObjectBase* VM_EnterLocals(const CCode* code, const VMBuffer* buffer, VMExec* frame)
{
    if (!VM_LevelNeedsLocals(code, buffer)) {
        frame->locals = nullptr;
        frame->localsSupplied = 1;
        return nullptr;
    }
    ZVObjectBase* const locals = Locals_NewFor(code->i_locals, buffer);
    frame->locals = locals;
    frame->localsSupplied = 0;
    return locals;
}

// Restores the caller's level state from the record (with the frame's fields
// from its buffer unless `kBufferFields` is false).
template <bool kBufferFields = true>
[[gnu::always_inline]] inline void VM_RestoreLevel(VMExec* frame, const VMSavedCall* record)
{
    --frame->callDepth;
    memcpy(&frame->self, &record->caller, sizeof(VMLevelState));
    // The caller's buffer ran before, so it is prepared.
    if constexpr (kBufferFields) VM_TakeBufferFields(frame, frame->buffer);
}

// Leaves the current script level (not the bottom one) and returns the
// caller's stack top from before it pushed the arguments.
template <bool kBufferFields = true>
[[gnu::always_inline]] inline uint8_t* VM_LeaveLevel(VMExec* frame, VMSavedCall* record)
{
    // Most levels have neither a locals object nor catch handlers: one test
    // of both pointers, the exact tests (a supplied locals object is not the
    // level's to free) in the release.
    if ((reinterpret_cast<uintptr_t>(frame->locals) | reinterpret_cast<uintptr_t>(record->catchHandlers)) != 0)
        [[unlikely]]
        VM_ReleaseLevel(frame, record);
    VM_RestoreLevel<kBufferFields>(frame, record);
    auto* const args = reinterpret_cast<uint8_t*>(g_Arguments);
    const int32_t argc = g_ArgumentCount;
    // Texts, arrays and pointers (owned or not) go to the exact release; the
    // common arguments, numbers, are one compare each.
    static_assert(VALUE_STRING == 1 && VALUE_ARRAY == 2 && VALUE_PTR == 3, "the kinds that may own are 1 to 3");
    uint8_t* const end = args + sizeof(RValue) * static_cast<size_t>(argc);
    if (argc == 1) [[likely]] {
        // The commonest call passes one argument: one compare, no loop.
        uint32_t kind;
        memcpy(&kind, args + offsetof(RValue, kind), sizeof kind);
        if ((kind & KIND_MASK) - 1u < 3u) [[unlikely]]
            VM_ReleaseOwningArguments(args, 1);
    } else {
        for (uint8_t* at = args; at != end; at += sizeof(RValue)) {
            uint32_t kind;
            memcpy(&kind, at + offsetof(RValue, kind), sizeof kind);
            if ((kind & KIND_MASK) - 1u < 3u) [[unlikely]] {
                VM_ReleaseOwningArguments(at,
                                          static_cast<int32_t>((end - at) / static_cast<ptrdiff_t>(sizeof(RValue))));
                break;
            }
        }
    }
    g_ArgumentCount = record->argCount;
    g_Arguments = record->args;
    return end;
}
