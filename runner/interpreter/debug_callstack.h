#pragma once
// `debug_get_callstack` and the debugger's event tags.
// interim: replaced by the debugger link's call-stack builtin and its event
// tags (`VM_CallStackList`); until then the builtin leaves its result alone and
// tags are only kept in their record.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RValue;
class CInstance;

// The tags sent, oldest first (kind, text).
struct DebugTagRecord {
    std::vector<std::pair<int32_t, std::string>> tags;
    void Reset() { tags.clear(); }
};
extern DebugTagRecord g_DebugTags;

void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sends a tag of a kind (1 a debug message) with its text to the debugger.
void Debug_AddEventTag(int32_t kind, const char* text);
