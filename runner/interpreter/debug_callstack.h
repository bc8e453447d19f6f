#pragma once
// `debug_get_callstack` and the debugger's event tags.
// interim: the call-stack builtin is replaced by the debugger link's
// (`VM_CallStackList`); until then it leaves its result alone.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RValue;
class CInstance;

// At most this many tags wait for the debugger's next status request.
constexpr int32_t kDebugTagLimit = 4096;
// A tag's text keeps at most this many bytes.
constexpr size_t kDebugTagTextMax = 511;

// The tags waiting for the debugger, oldest first (kind, text), and whether
// the over-limit warning was logged since they were last sent.
struct DebugTagRecord {
    std::vector<std::pair<int32_t, std::string>> tags;
    bool overLimitWarned = false;
    void Reset() { *this = DebugTagRecord{}; }
};
extern DebugTagRecord g_DebugTags;

void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Keeps a tag of a kind (1 a debug message) with its text for the debugger.
// Past the limit a tag is dropped; with a debugger link the first one
// dropped logs a warning until the tags are next sent.
void Debug_AddEventTag(int32_t kind, const char* text);
