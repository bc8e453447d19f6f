#pragma once
// interim: replaced by the debugger link: the link pointer that selects the
// debugger-aware loop, its per-frame service, stepping state, breakpoint table
// and the evaluation of breakpoint conditions.

#include <cstdint>

struct RValue;

// Non-null while a debugger link exists.
extern void* g_pDebugLink;
// Microseconds of the debugger's last per-frame service.
extern int64_t g_DebugLastService;

void Debug_ProcessFrame();
// Stops in the debugger until a step (1) or a resume (0).
int Debug_StopAndWait();
void Debug_RestoreBreakpointWords();
// Evaluates a breakpoint condition's bytes.
RValue Debug_EvaluateCondition(const uint8_t* condition, int32_t length);

struct DebugStepState {
    int32_t mode = -1;  // -1 none, 0, 1 or 2
    const char* source = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
};
extern DebugStepState g_DebugStep;

struct DebugBreakpoint {
    uint32_t* address;  // null when free
    uint32_t savedWord;
    int32_t conditionLength;
    const uint8_t* condition;
};
constexpr int kDebugBreakpointSlots = 256;
extern DebugBreakpoint g_DebugBreakpoints[kDebugBreakpointSlots];

// interim: replaced by the profiler; off until it is started.
extern bool g_ProfilerOn;
extern bool g_ProfilerSuspended;
void Profiler_Begin(int32_t kind, int32_t id);
void Profiler_End();
