#pragma once
// The interpreter's call-stack list (what `debug_get_callstack` and the
// debugger's call stack read) and the debugger's event tags.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RValue;
struct CCode;
struct VMBuffer;
class CInstance;
class ZVObjectBase;

// One level of running code: a frame's running level or a script level it
// called from.
struct VMCallLevel {
    const CCode* code = nullptr;
    const VMBuffer* buffer = nullptr;
    int32_t offset = 0;  // byte offset of the level's current instruction
    ZVObjectBase* self = nullptr;  // any object, as the interpreter's levels
    ZVObjectBase* other = nullptr;
    ZVObjectBase* locals = nullptr;
    RValue* args = nullptr;
    int32_t argCount = 0;
    bool frameStart = false;  // the running level of an interpreter frame
};
// The levels of the running code, innermost first: each interpreter frame's
// running level, then at most `nestedLimit` of the script levels it called
// from; the running code itself comes first (the list's head).
void VM_CallStackList(std::vector<VMCallLevel>* levels, int32_t nestedLimit);
// The source line (from 0) of a level; -1 without line information.
int32_t VM_CallLevelLine(const VMCallLevel& level);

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

// An array of the levels after the running one, each "name:line" (the line
// from 1; the bare name without one), and the number 0 last.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Keeps a tag of a kind (1 a debug message) with its text for the debugger.
// Past the limit a tag is dropped; with a debugger link the first one
// dropped logs a warning until the tags are next sent.
void Debug_AddEventTag(int32_t kind, const char* text);
