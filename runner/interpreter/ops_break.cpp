// The break instruction: the array index check the compiler emits, and the
// debugger's breakpoints.

#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/interpreter/breakpoints.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"

namespace {

constexpr int32_t kArrayIndexLimit = 32000;
constexpr uint32_t kBreakpointWord = 0xFFFF0000u;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

} // namespace

void Debug_RestoreBreakpointWords()
{
    for (auto& slot : g_DebugBreakpoints)
        if (slot.address != nullptr) VM_WriteCodeWord(slot.address, slot.savedWord);
    g_DebuggerLink.breakWordsIn = false;
}

void Debug_WriteBreakpointWords()
{
    if (g_DebuggerLink.breakWordsIn) return;
    for (const DebugBreakpoint& slot : g_DebugBreakpoints)
        if (slot.address != nullptr) VM_WriteCodeWord(slot.address, kBreakpointWord);
    g_DebuggerLink.breakWordsIn = true;
}

uint8_t* DoBreak(uint32_t word, uint8_t* sp, VMExec* frame)
{
    const int32_t subCode = Instr_Low(word);
    if (subCode == -1) {
        int32_t index;
        memcpy(&index, sp, sizeof index);
        if (index < 0) VMError(frame, "Array index must be positive");
        else if (index >= kArrayIndexLimit) VMError(frame, "Array index must be < %d", kArrayIndexLimit);
        return sp;
    }
    if (subCode != 0) return sp;

    uint8_t* const at = frame->code + frame->curInstrOffset;
    // Code the debugger runs (a watch, a condition) never stops: the game
    // would stand inside it while its budget's time ran out.
    bool stop = !g_DebuggerLink.evaluating;
    if (stop && g_GameHeader.newFormat) {
        for (const DebugBreakpoint& slot : g_DebugBreakpoints) {
            if (reinterpret_cast<uint8_t*>(slot.address) != at) continue;
            if (slot.conditionLength > 0) {
                RValue value = Debug_EvaluateCondition(slot.condition, slot.conditionLength);
                stop = ErrorFlag || REAL_RValue_Ex(&value) > 0.5;
                RValue_Release(&value);
                ErrorFlag = false;
            }
            break;
        }
    }
    if (stop) {
        g_ProfilerSuspended = true;
        g_ProfilerOn = false;
    }

    frame->pc = frame->curInstrOffset;
    Debug_RestoreBreakpointWords();
    if (stop && g_pDebugLink != nullptr) Debug_StopAndWait();

    // The instruction the breakpoint stood for. A break word that no
    // breakpoint saved stays in the code; running it again here would never
    // end, so it counts as done.
    const uint32_t replaced = ReadWord(at);
    frame->pc = frame->curInstrOffset + Instr_Length(replaced);
    if (replaced < 0xFF000000u && frame->handlers != nullptr) {
        // As prepared: the stack check may have chosen a checking handler.
        sp = frame->handlers[frame->offsetMap[frame->curInstrOffset / 4]](replaced, sp, at + 4, frame);
    } else if (replaced < 0xFF000000u || Instr_Low(replaced) != 0) {
        sp = g_HandlerTable[Instr_HandlerIndex(replaced)](replaced, sp, at + 4, frame);
    }

    Debug_WriteBreakpointWords();
    return sp;
}
