#pragma once
// What the profiler gives out: its block in the debugger's status answer and
// its text file.

#include "runner/debugger/debugger_packets.h"

// The profiler block of a status answer: the frames since the last answer
// with their totals and the tree (then emptied), or s32 0 inside a frame or
// before the first profiled frame.
void Profiler_SendToDebugger(DebugWriter& w);
// Writes the profile (merged by item, largest total first) into the
// profiler's file, overwriting it; nothing without a file.
void Profiler_DumpToFile();
