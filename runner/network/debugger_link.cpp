#include "runner/network/debugger_link.h"

#include "runner/foundation/rvalue.h"
#include "runner/interpreter/instructions.h"

// interim: replaced by the debugger link (`Debug_RunControl`), which services
// its transport while the game is stopped.

bool DebuggerConnected = false;
bool Debug_ConsoleLogFlag = false;

void Debug_AppendLogText(const char*) {}

void Debug_SetPendingError(const char*) {}

void Debug_StartDialogService() {}
void Debug_StopDialogService() {}

int Debug_StopAndWait()
{
    return 0;
}

// interim: replaced by the debugger link and the profiler (`Debug_RunControl`,
// `Profiler_Init`).

void* g_pDebugLink = nullptr;
int64_t g_DebugLastService = 0;
DebugStepState g_DebugStep;
bool g_ProfilerOn = false;
bool g_ProfilerSuspended = false;

DebugBreakpoint g_DebugBreakpoints[kDebugBreakpointSlots] = {};

void Debug_ProcessFrame() {}

void Debug_RestoreBreakpointWords()
{
    for (auto& slot : g_DebugBreakpoints)
        if (slot.address != nullptr) VM_WriteCodeWord(slot.address, slot.savedWord);
}

RValue Debug_EvaluateCondition(const uint8_t*, int32_t)
{
    return RValue_Real(1.0);
}

void Profiler_Begin(int32_t, int32_t) {}
void Profiler_End() {}
