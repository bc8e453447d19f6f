#include "runner/network/debugger_link.h"

#include "runner/foundation/rvalue.h"

// interim: replaced by the debugger link (`Debug_RunControl`), which services
// its transport while the game is stopped.

DebuggerLinkState g_DebuggerLink;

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

void Debug_ProcessFrame() {}

RValue Debug_EvaluateCondition(const uint8_t*, int32_t)
{
    return RValue_Real(1.0);
}

void Profiler_Begin(int32_t, int32_t) {}
void Profiler_End() {}
