#pragma once

#include <cstdint>

struct RValue;

struct DebugStepState {
    int32_t mode = -1;  // -1 none, 0, 1 or 2
    const char* source = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
};

struct DebugBreakpoint {
    uint32_t* address;  // null when free
    uint32_t savedWord;
    int32_t conditionLength;
    const uint8_t* condition;
};
constexpr int kDebugBreakpointSlots = 256;

// The debugger link's record: set by the link, cleared with it. It lives
// as long as the process (a debugger stays connected across games).
struct DebuggerLinkState {
    // interim: replaced by the debugger link (`Debug_RunControl`); only what
    // the console and the error reporter read of it.

    // True while a debugger is connected; errors are then handed to it
    // instead of a message box.
    bool connected = false;
    // Set while the debugger asks for the console's lines.
    bool consoleLog = false;

    // interim: what the interpreter's loops read of the debugger link
    // (`Debug_RunControl`, `Debug_BreakpointTable`): the link pointer that
    // selects the debugger-aware loop, its per-frame service, stepping state,
    // breakpoint table and breakpoint conditions.

    // Non-null while a debugger link exists.
    void* link = nullptr;
    // Microseconds of the debugger's last per-frame service.
    int64_t lastService = 0;
    DebugStepState step;
    DebugBreakpoint breakpoints[kDebugBreakpointSlots] = {};

    // interim: replaced by the profiler (`Profiler_Init`, `Profiler_Enabled`);
    // off until it is started.
    bool profilerOn = false;
    bool profilerSuspended = false;

    // Forgets the link: no debugger, no stepping, no breakpoints, the
    // profiler off.
    void Reset() { *this = DebuggerLinkState{}; }
};
extern DebuggerLinkState g_DebuggerLink;

inline constexpr bool& DebuggerConnected = g_DebuggerLink.connected;
inline constexpr bool& Debug_ConsoleLogFlag = g_DebuggerLink.consoleLog;
inline constexpr void*& g_pDebugLink = g_DebuggerLink.link;
inline constexpr int64_t& g_DebugLastService = g_DebuggerLink.lastService;
inline constexpr DebugStepState& g_DebugStep = g_DebuggerLink.step;
inline constexpr DebugBreakpoint (&g_DebugBreakpoints)[kDebugBreakpointSlots] = g_DebuggerLink.breakpoints;
inline constexpr bool& g_ProfilerOn = g_DebuggerLink.profilerOn;
inline constexpr bool& g_ProfilerSuspended = g_DebuggerLink.profilerSuspended;

// Appends a console text to the log buffer sent with the next status reply.
void Debug_AppendLogText(const char* text);
// Hands an error report to the debugger as its pending error message.
void Debug_SetPendingError(const char* text);
// Marks the game as stopped in the debugger and waits until it resumes (0)
// or steps (1).
int Debug_StopAndWait();

// While a modal dialog holds the runner thread, the debugger link is served
// from a work item (started before the dialog, stopped and waited for after
// it). interim: nothing to serve until the debugger link exists
// (`Debug_RunControl`); both do nothing.
void Debug_StartDialogService();
void Debug_StopDialogService();

// interim: the game stands paused in the debugger (`Debug_RunControl`);
// never, until the debugger link exists.
inline bool Debug_Paused() { return false; }

void Debug_ProcessFrame();
// Evaluates a breakpoint condition's bytes.
RValue Debug_EvaluateCondition(const uint8_t* condition, int32_t length);

void Profiler_Begin(int32_t kind, int32_t id);
void Profiler_End();

// A profiler item open for a scope while the profiler is on, closed on every
// exit of that scope.
struct ProfilerItem {
    bool on;
    ProfilerItem(int32_t kind, int32_t id) : on(g_ProfilerOn)
    {
        if (on) Profiler_Begin(kind, id);
    }
    ~ProfilerItem()
    {
        if (on) Profiler_End();
    }
    ProfilerItem(const ProfilerItem&) = delete;
    ProfilerItem& operator=(const ProfilerItem&) = delete;
};
