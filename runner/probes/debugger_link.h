#pragma once
// The debugger link's switches that the folders below the link read (the
// interpreter's loops, the error reporter, the run loop), and the calls
// those folders make into the link, through a hook record the link installs
// (DebuggerLink_InstallHooks, runner/debugger/debugger_transport.h). Without a
// transport every call returns at once.

#include <cstdint>

struct RValue;
class IBuffer;
struct zvSocket;

struct DebugStepState {
    int32_t mode = -1;  // -1 none, 0, 1 or 2
    // The code object running when the step began (null: none).
    const void* code = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
};

struct DebugBreakpoint {
    uint32_t* address;  // null when free
    uint32_t savedWord;
    int32_t conditionLength;
    uint8_t* condition;  // owned by the slot (memory manager)
};
constexpr int kDebugBreakpointSlots = 256;

// What the watch and condition code the debugger runs may take: the watches
// of one request together (a request of many watches holds the game no
// longer than one watch may), and the conditions met between two services
// of the link together. Code that passes any of the three bounds is cut
// short and answers "Unable to evaluate"; a time bound alone would let a
// builtin that makes hundreds of megabytes in a few calls through, an
// instruction bound alone a loop of calls that each run long.
constexpr int64_t kDebugEvaluationInstructions = 5000000;
constexpr int64_t kDebugEvaluationMicroseconds = 100000;
// Bytes made (MemoryManager::BytesMade), whether or not they are still held.
constexpr int64_t kDebugEvaluationBytes = int64_t{32} << 20;

struct DebugEvaluationBudget {
    // What is left: instructions below 0 once the budget is spent (it stays
    // spent until the budget is made afresh).
    int64_t instructions = kDebugEvaluationInstructions;
    int64_t microseconds = kDebugEvaluationMicroseconds;
    int64_t bytes = kDebugEvaluationBytes;
    // While code runs: when it began, when its time is up, and the thread's
    // count of bytes made when it began.
    int64_t began = 0;
    int64_t deadline = 0;
    int64_t madeBefore = 0;

    bool Spent() const { return instructions < 0 || microseconds <= 0 || bytes <= 0; }
    void Exhaust() { instructions = -1; }
    // The outermost level of evaluated code begins: its time and memory are
    // counted from here (a spent budget cuts it at its first instruction).
    void Begin();
    // It ended: what it took comes off what is left.
    void End();
    // Before each instruction of evaluated code: false once any bound is
    // passed (the budget is then spent). The clock is read each time, so a
    // builtin that runs long is met after its first call.
    bool Take();
};

// The debugger link's record: set by the link, cleared with it. It lives
// as long as the process (a debugger stays connected across games).
struct DebuggerLinkState {
    // True while a debugger is connected; errors are then handed to it
    // instead of a message box.
    bool connected = false;
    // The profiler's frame flag: set while a frame is being profiled; every
    // caller tests it before it opens an item (one load and a branch when
    // off). It sits beside the link, so that an event's entry tests both
    // from one address.
    bool profilerOn = false;

    // Non-null while a debugger transport exists (the link's record): the
    // interpreter then runs its debugging loop.
    void* link = nullptr;
    // Microseconds of the debugger's last per-frame service.
    int64_t lastService = 0;
    DebugStepState step;
    DebugBreakpoint breakpoints[kDebugBreakpointSlots] = {};
    // The break words stand in the code. They are put back only when a
    // packet is to be read (its answer may read the code) or a breakpoint
    // stops the game, and written again after: an idle link writes no word.
    bool breakWordsIn = false;

    // The debugger holds the game: the run loop skips the frame step.
    bool paused = false;
    // The run loop keeps its frame timing; a status request may switch it
    // off, and a debugger's disconnect on again.
    bool frameRateWait = true;
    // A breakpoint list arrived since the transport was made: start-up
    // waits for it while it waits for the debugger.
    bool breakpointsReceived = false;
    // Start-up waits for the debugger (the option that holds the first room).
    bool waitForDebugger = false;

    // The string table of the watch or condition code being evaluated (its
    // debugger-string pushes index it); null outside an evaluation.
    const char* const* fragmentStrings = nullptr;
    int32_t fragmentStringCount = 0;
    // Set while watch or condition code runs: it runs in the debugging loop,
    // which takes each instruction from the budget; once it is spent every
    // level of the evaluation ends and it answers "Unable to evaluate" (code
    // that never ends, or makes memory without end, must not hold the game).
    // Meanwhile no breakpoint stops and the link reads no request.
    bool evaluating = false;
    // The budget of the code evaluated now: each request answered has one of
    // its own; between them the conditions met share one, made afresh by
    // each service of the link (each poll of its transport).
    DebugEvaluationBudget evaluationBudget;

    // The switch says whether frames are profiled at all, and the hold
    // keeps them out while the debugger has the game.
    bool profilerSwitch = false;
    bool profilerSuspended = false;

    // Forgets the link: no debugger, no stepping, no breakpoints (their
    // conditions freed), the profiler off.
    void Reset();
};
extern DebuggerLinkState g_DebuggerLink;

inline constexpr bool& DebuggerConnected = g_DebuggerLink.connected;
inline constexpr void*& g_pDebugLink = g_DebuggerLink.link;
inline constexpr int64_t& g_DebugLastService = g_DebuggerLink.lastService;
inline constexpr DebugStepState& g_DebugStep = g_DebuggerLink.step;
inline constexpr DebugBreakpoint (&g_DebugBreakpoints)[kDebugBreakpointSlots] = g_DebuggerLink.breakpoints;
inline constexpr bool& g_ProfilerOn = g_DebuggerLink.profilerOn;
inline constexpr bool& g_ProfilerSwitch = g_DebuggerLink.profilerSwitch;
inline constexpr bool& g_ProfilerSuspended = g_DebuggerLink.profilerSuspended;

// The game stands paused in the debugger.
inline bool Debug_Paused() { return g_DebuggerLink.paused; }
// A step is armed: code runs in the debugging loop, which looks for the
// step's end before every instruction, and no step of the normal loop may
// run two instructions as one.
inline bool Debug_Stepping() { return g_DebuggerLink.step.mode >= 0; }
// With a link, code runs in the debugging loop only while a step is armed or
// watch code is evaluated; otherwise it runs the normal loop, which meets
// the breakpoints as the break words written into the code.
inline bool Debug_LoopWanted() { return g_DebuggerLink.step.mode >= 0 || g_DebuggerLink.evaluating; }
// Running code serves the link at most this often (microseconds).
constexpr int64_t kDebugServiceInterval = 500000;

// What the folders below the link ask of it; null entries until the link
// installs its answers (Runner_InstallHooks).
struct DebuggerLinkHooks {
    void (*processFrame)() = nullptr;
    int (*stopAndWait)() = nullptr;
    RValue (*evaluateCondition)(const uint8_t* condition, int32_t length) = nullptr;
    void (*awaitBreakpoints)() = nullptr;
    // Writes the profiler's text file (its interval came round).
    void (*profilerDump)() = nullptr;
    // What the servers of the socket layer ask of the link for a debugger
    // client: its handshake completed, it went, a packet of it to answer.
    void (*clientConnected)() = nullptr;
    void (*clientDisconnected)() = nullptr;
    void (*clientPacket)(zvSocket* socket, IBuffer* reply, const uint8_t* bytes, int32_t length) = nullptr;
};
extern DebuggerLinkHooks g_DebuggerLinkHooks;

// The per-frame service: breakpoint words put back, the transport read and
// answered, the break words written again, the discovery ping, the release
// of a game that waited for its debugger.
void Debug_ProcessFrame();
// Marks the game as stopped in the debugger and serves it until it resumes
// (0) or steps (1); 0 at once without a transport.
int Debug_StopAndWait();
// Evaluates a breakpoint condition's bytes (the error flag raised when it
// failed); 1 without a transport.
RValue Debug_EvaluateCondition(const uint8_t* condition, int32_t length);
// While start-up waits for the debugger, serves the link until the
// debugger's breakpoint list has arrived.
void Debug_AwaitBreakpoints();
// A debugger client of a server completed its handshake; went; sent a packet
// (the whole frame), answered into the reply buffer and sent on the socket.
void Debug_ClientConnected();
void Debug_ClientDisconnected();
void Debug_ClientPacket(zvSocket* socket, IBuffer* reply, const uint8_t* bytes, int32_t length);

// Open and close a profiled item (kind and id as the profiler's node keys
// take them); callers call them only while `g_ProfilerOn` is set, and pair
// them.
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
