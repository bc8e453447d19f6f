#include "runner/network/debugger_link.h"

// interim: replaced by the debugger link, which services its transport while
// the game is stopped.

bool DebuggerConnected = false;
bool Debug_ConsoleLogFlag = false;

void Debug_AppendLogText(const char*) {}

void Debug_SetPendingError(const char*) {}

int Debug_StopAndWait()
{
    return 0;
}
