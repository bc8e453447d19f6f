/*
 * Holds the debugger link's shared state and forwards calls to whichever hooks are installed, so
 * callers need no link of their own. A missing hook makes a call do nothing or return a fixed
 * answer. The budget's Begin and End bracket evaluated code, with Take called before each
 * instruction between them.
 */
#include "runner/probes/debugger_link.h"

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"

DebuggerLinkState g_DebuggerLink;
DebuggerLinkHooks g_DebuggerLinkHooks;

void DebuggerLinkState::Reset()
{
    // Freed first, because the assignment below overwrites the only pointers the slots hold.
    for (DebugBreakpoint& slot : breakpoints) MemoryManager::Free(slot.condition);
    *this = DebuggerLinkState{};
}

void DebugEvaluationBudget::Begin()
{
    began = Timing_Time();
    deadline = began + microseconds;
    madeBefore = MemoryManager::BytesMade();
    // Take compares time and bytes strictly, so a remainder of exactly 0 could pass it; the
    // negative count makes its first call fail.
    if (Spent()) Exhaust();
}

void DebugEvaluationBudget::End()
{
    microseconds -= Timing_Time() - began;
    bytes -= MemoryManager::BytesMade() - madeBefore;
}

bool DebugEvaluationBudget::Take()
{
    // With 1 left, this call passes at 0 and the next fails at -1.
    if (--instructions < 0) return false;
    if (MemoryManager::BytesMade() - madeBefore > bytes || Timing_Time() > deadline) {
        Exhaust();
        return false;
    }
    return true;
}

void Debug_ProcessFrame()
{
    if (g_pDebugLink != nullptr && g_DebuggerLinkHooks.processFrame != nullptr) g_DebuggerLinkHooks.processFrame();
}

int Debug_StopAndWait()
{
    if (g_pDebugLink == nullptr || g_DebuggerLinkHooks.stopAndWait == nullptr) return 0;
    return g_DebuggerLinkHooks.stopAndWait();
}

RValue Debug_EvaluateCondition(const uint8_t* condition, int32_t length)
{
    // Without a hook the condition counts as true.
    if (g_DebuggerLinkHooks.evaluateCondition == nullptr) return RValue_Real(1.0);
    return g_DebuggerLinkHooks.evaluateCondition(condition, length);
}

void Debug_AwaitBreakpoints()
{
    if (g_pDebugLink != nullptr && g_DebuggerLinkHooks.awaitBreakpoints != nullptr)
        g_DebuggerLinkHooks.awaitBreakpoints();
}

void Debug_ClientConnected()
{
    if (g_DebuggerLinkHooks.clientConnected != nullptr) g_DebuggerLinkHooks.clientConnected();
}

void Debug_ClientDisconnected()
{
    if (g_DebuggerLinkHooks.clientDisconnected != nullptr) g_DebuggerLinkHooks.clientDisconnected();
}

void Debug_ClientPacket(zvSocket* socket, IBuffer* reply, const uint8_t* bytes, int32_t length)
{
    if (g_DebuggerLinkHooks.clientPacket != nullptr) g_DebuggerLinkHooks.clientPacket(socket, reply, bytes, length);
}
