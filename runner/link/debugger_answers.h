#pragma once
// The game data the debugger's answers describe: the value encoding, the
// game-structure and debug-information packets, and the status and
// game-state answers.
// interim: the least the project's client reads (the value encoding, the
// code section of the game structure with each code object's bytecode
// address, the status, the game state's running code address and offset);
// replaced by the full game-data serialisation (objects, scripts, names,
// creation code, timelines, locals, globals, call stacks, instances, data
// structures, buffers and surfaces).

#include <cstdint>

#include "runner/link/debugger_packets.h"

struct RValue;

// One script value: its whole kind word, then what the kind carries.
void Debug_WriteValue(DebugWriter& w, const RValue* value);

// Command 2: the game's structure (the version words, the code section).
void Debug_SendGameStructure(const DebugReplyContext& context, IBuffer* reply);
// Command 21: the debug-information file's bytes (u32 0 without one).
void Debug_SendZVDebug(const DebugReplyContext& context, IBuffer* reply);

// Sub-command 1: paused, the frame id echoed, the frame times, the memory
// in use, the event tags and the log text; then the flags are applied.
void Debug_WriteStatus(DebugWriter& w, uint32_t frameId, int32_t flags);
// Sub-command 11: paused and, while paused, where the running code stands.
void Debug_WriteGameState(DebugWriter& w, int32_t flags);
// Sub-commands 7, 8, 12, 13, 16, 17 and 18: their requests read whole, each
// entry answered as not found (17: nothing set), so that a batch stays in
// step.
void Debug_AnswerGameDataRequest(int32_t command, DebugWriter& w, DebugReader& r);
