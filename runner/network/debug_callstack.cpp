#include "runner/network/debug_callstack.h"

// interim: replaced by the debugger link's call-stack builtin and event tags
// (`VM_CallStackList`).
void F_DebugGetCallstack(RValue&, CInstance*, CInstance*, int, RValue*) {}
void Debug_AddEventTag(int32_t, const char*) {}
