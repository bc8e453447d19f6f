#include "runner/interpreter/debug_callstack.h"

DebugTagRecord g_DebugTags;

// interim: replaced by the debugger link's call-stack builtin
// (`VM_CallStackList`), and the tags are sent to the debugger once the link
// exists; until then they are only kept.
void F_DebugGetCallstack(RValue&, CInstance*, CInstance*, int, RValue*) {}

void Debug_AddEventTag(int32_t kind, const char* text) { g_DebugTags.tags.push_back({kind, text != nullptr ? text : ""}); }
