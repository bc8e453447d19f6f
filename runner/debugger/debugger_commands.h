#pragma once
// The debugger's commands: what each packet asks for (pause, resume, step,
// breakpoints, restart, quit, requests answered one at a time or in a
// batch), the breakpoint table, stepping, and the evaluation of the watch
// and condition code the debugger sends as bytecode with fix-ups.

#include <cstdint>

#include "runner/foundation/rvalue.h"
#include "runner/debugger/debugger_packets.h"

// One packet: its total-length word is checked against the bytes read and
// the 16-byte header before anything else is read.
void Debug_ProcessPacket(const DebugReplyContext& context, IBuffer* reply, const uint8_t* bytes, int32_t length);

// Sets (or clears) the breakpoint at an address. Only the start of an
// instruction inside a code object's own bytecode is taken; an address
// already in the table changes nothing, not even its condition; a full
// table takes nothing. False when nothing was set or cleared.
bool Debug_SetBreakpoint(uint64_t address, bool set, int32_t conditionLength, const uint8_t* condition);

// Stepping from the current frame: kind 0 into, 1 over, 2 out.
void Debug_BeginStep(int32_t kind);

// Watch and condition code (the request's fields after the watch id):
// prepared (fix-ups inside the code, its string table), checked and run on
// the current frame's self, other and locals. "Unable to evaluate" when it
// cannot be prepared or its run raised an error; the game hears of no error.
RValue Debug_EvaluateCode(DebugReader& request);
// A breakpoint's condition: its value, the error flag raised when it
// failed.
RValue Debug_EvaluateConditionCode(const uint8_t* condition, int32_t length);
