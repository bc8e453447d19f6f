#pragma once
// The game data the debugger's answers describe: the value encoding, the
// game-structure and debug-information packets, and the status and
// game-state answers.
// Arrays and script objects are named to the debugger by numbers of a table
// of what was sent, never by their addresses: a number the debugger sends
// back is looked up there (and an object checked against the live ones), so
// no packet makes the runner read memory it did not hand out.
// Every answer is bounded by the structure it reads as well as by its own
// limits: an index outside its table answers as missing, and a surface is
// read only within its texture.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "runner/foundation/rvalue.h"
#include "runner/debugger/debugger_packets.h"

class CInstance;

// The words of the graphics-state block: the render states, the depth of
// the GPU state stack and the 3D switch.
constexpr uint32_t kGraphicsStateWords = 38;

// Most arrays and objects the table keeps; the oldest go first (their
// numbers then answer as absent).
constexpr size_t kDebugHandleLimit = 4096;

// What the answers remember for a game: the global names already sent, and
// the arrays and objects named to the debugger. An array entry holds a
// reference, so its number never names freed memory; an object entry keeps
// its object-table slot, and the object counts only while that slot still
// holds it.
struct DebugAnswersState {
    std::vector<bool> sentGlobals;
    struct Handle {
        RValue held;  // an array value holding a reference, or the object value (none held)
        int32_t tableSlot = -1;
    };
    std::map<uint64_t, Handle> handles;
    std::unordered_map<const void*, uint64_t> numbers;
    uint64_t nextNumber = 1;
    void Reset();
};
extern DebugAnswersState g_DebugAnswers;

// One script value: its whole kind word, then what the kind carries (an
// array or object as its number in the table of what was sent).
void Debug_WriteValue(DebugWriter& w, const RValue* value);
// One instance's record: its fields, its physics values and its set
// variables.
void Debug_WriteInstance(DebugWriter& w, CInstance* instance);
// The array or live object a number names; null for an unknown number.
RValueArray* Debug_FindArray(uint64_t number);
ZVObjectBase* Debug_FindObject(uint64_t number);

// Command 2: the game's structure (the version words, the code section).
void Debug_SendGameStructure(const DebugReplyContext& context, IBuffer* reply);
// Command 21: the debug-information file's bytes (u32 0 without one).
void Debug_SendZVDebug(const DebugReplyContext& context, IBuffer* reply);

// Sub-command 1: paused, the frame id echoed, the frame times, the memory
// in use, the event tags and the log text; then the flags are applied.
void Debug_WriteStatus(DebugWriter& w, uint32_t frameId, int32_t flags);
// Sub-command 11: paused; the globals, the data-structure counts and the
// instance list; while paused also the running code, its locals and call
// stack, the log text and the last error.
void Debug_WriteGameState(DebugWriter& w, int32_t flags);
// Sub-commands 7, 8, 12, 13, 16, 17 and 18: their requests read whole (a
// batch stays in step), each entry answered.
void Debug_AnswerGameDataRequest(int32_t command, DebugWriter& w, DebugReader& r);
// Sub-command 17: one element of a data structure becomes the value (a copy);
// false when the structure or the element does not exist.
bool Debug_SetDSElement(uint32_t kind, int32_t index, int32_t element, int32_t y, const RValue* value);
