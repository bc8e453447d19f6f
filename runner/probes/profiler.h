#pragma once
// The profiler: per frame, how long each builtin, each code object and each
// named section of the runner takes, as a tree of calls. Callers open and
// close items only while the frame flag (`g_ProfilerOn`) is set; the switch
// (`g_ProfilerSwitch`) says whether frames are profiled at all, and the
// debugger's hold (`g_ProfilerSuspended`) keeps them out while it has the
// game. The debugger's answer and the text file are written by the link.

#include <cstdint>
#include <string>
#include <vector>

class PerformanceClock;

// Item kinds: a builtin (id: its index), a code object (id: its code
// index), a section of the runner (id: kProfileSection...).
constexpr int32_t kProfileBuiltin = 0;
constexpr int32_t kProfileCode = 1;
constexpr int32_t kProfileSection = 6;

enum ProfileSection : int32_t {
    kSectionHandleCollision = 0,
    kSectionCollisionInstance = 1,
    kSectionComputeBoundingBox = 2,
    kSectionPreciseCollision = 3,
    kSectionHandleStep = 4,
    kSectionHandleInstanceMovement = 5,
    kSectionPhysicsWorldUpdate = 6,
    kSectionUpdateActiveLists = 7,
    kSectionHandleAlarm = 8,
    kSectionHandleMouse = 9,
    kSectionHandleOther = 10,
    kSectionParticleSystemUpdateAll = 11,
    kSectionDrawRoom = 12,
    kSectionDrawTheRoom = 13,
    kSectionGraphicsFlush = 14,
    kSectionSpriteDraw = 15,
    kSectionSpriteDrawSimple = 16,
    kSectionSoundTick = 17,
    kSectionProcessMessages = 18,
    kSectionMainloopProcess = 19,
    kSectionRoomSpeedSync = 20,
    kSectionDoAStep = 21,
    kSectionRoundTrip = 22,
    kSectionProfileCode = 23,
    kSectionTickDebugger = 24,
    kSectionStartFrame = 25,
    kSectionEndFrame = 26,
    kSectionCount = 27,
};
// A section's name as the text file prints it (without brackets); null for
// an index outside the table.
const char* Profiler_SectionName(int32_t index);

// Times inside the profiler are ticks of its counter (the performance
// clock's fast counter, read far more cheaply than the runner's microsecond
// clock); Profiler_Microseconds turns them into microseconds at the rate the
// profiler measured.

// One node of the call tree: an item called from the item of its parent.
struct ProfileNode {
    uint32_t key = 0;  // kind << 28 | id
    uint64_t calls = 0;
    uint64_t total = 0;  // ticks, the children's included
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    int64_t frameTime = 0;  // ticks in the current frame
    int32_t lastChild = -1;  // the child item last entered from here
};

struct ProfileStackEntry {
    uint32_t kind;
    uint32_t id;
    int32_t node;
    int64_t start;  // ticks, the profiler's own time taken out
};

constexpr int32_t kProfileFirstNodes = 128;
constexpr int32_t kProfileFirstStack = 10;
constexpr size_t kProfileFirstSamples = 0x8000;
// The profiler's own time per item is kept in 1/256 of a tick: an item may
// cost a few ticks, and a whole tick's rounding would be a large share.
constexpr int64_t kResidualOne = 256;
// The measures of the profiler's own time that its figures are the median
// of: the first profiled frame makes this many, each later one makes one
// more and the oldest goes.
constexpr size_t kCalibrationWindow = 31;

inline uint32_t Profiler_Key(int32_t kind, int32_t id)
{
    return static_cast<uint32_t>(kind) << 28 | (static_cast<uint32_t>(id) & 0xFFFFFFFu);
}
inline int32_t Profiler_KeyKind(uint32_t key) { return static_cast<int32_t>(key >> 28); }
inline int32_t Profiler_KeyId(uint32_t key) { return static_cast<int32_t>(key & 0xFFFFFFFu); }
// A key as it travels to the debugger: kind × 100000 + id.
inline uint32_t Profiler_WireKey(uint32_t key)
{
    return static_cast<uint32_t>(Profiler_KeyKind(key)) * 100000u + static_cast<uint32_t>(Profiler_KeyId(key));
}

// The profiler's record: from game start (Profiler_Init) to game end
// (Profiler_Free, its reset).
struct ProfilerState {
    bool initialised = false;
    bool inFrame = false;
    // Per-frame samples for the debugger (older data files without a file).
    bool sampling = false;
    bool dump = false;

    std::vector<ProfileNode> nodes;
    int32_t nodeCapacity = 0;  // grows by doubling when the count reaches capacity - 1
    int32_t current = 0;
    std::vector<ProfileStackEntry> stack;
    int32_t stackCapacity = 0;

    int64_t overhead = 0;  // ticks
    int64_t previousOverhead = 0;
    int32_t frames = 0;
    int64_t stepTotal = 0;           // microseconds
    int64_t doAStepTotal = 0;        // microseconds
    int64_t doAStepLast = 0;         // microseconds
    int64_t frameToFrameTotal = 0;   // microseconds
    int64_t lastFrameStart = 0;      // ticks, 0 for none

    // The counter: the clock it is read from, its microseconds per tick
    // (given by the clock, or measured against the runner's clock from the
    // first profiled frame on and refined once per frame) and the readings
    // the measure starts from.
    PerformanceClock* clock = nullptr;
    bool timeStamp = false;  // the counter is the time-stamp counter, read inline
    double microsecondsPerTick = 0;
    bool rateGiven = false;
    int64_t rateTicks = 0;
    int64_t rateMicroseconds = 0;
    // The profiler's own time that no reading of an item sees (the calls of
    // Profiler_Begin and Profiler_End, End's bookkeeping), in 1/256 ticks:
    // an item's own share comes out of its time, and its whole share out of
    // the items around it. Measured among busy work, as the median of the
    // last kCalibrationWindow measures: the first profiled frame makes them
    // all, each later profiled frame one more, so that the figures follow
    // the machine's load as it changes. What the shares leave below a tick
    // is carried from item to item, so that no rounding adds up.
    int64_t itemResidual = 0;
    int64_t selfResidual = 0;
    std::vector<int64_t> itemMeasures;  // the window, oldest replaced first
    std::vector<int64_t> selfMeasures;
    size_t nextMeasure = 0;
    int64_t overheadCarry = 0;  // 1/256 ticks not yet in `overhead`
    int64_t selfCarry = 0;      // 1/256 ticks not yet taken out of an item
    // The tree and stack the measures use, kept apart from the frame's.
    std::vector<ProfileNode> calibrationNodes;
    std::vector<ProfileStackEntry> calibrationStack;

    std::string dumpFile;
    int32_t interval = 0;
    int64_t lastDump = 0;
    bool dumpTimed = false;  // the interval's first time has been noted

    std::vector<std::string> codeNames;
    bool codeNamesBuilt = false;

    std::vector<uint32_t> samples;  // its size is the fill

    void Reset() { *this = ProfilerState{}; }
};
extern ProfilerState g_Profiler;

// Starts the profiler at game start: with a file (already placed where it
// is written) profiling is on from the first frame and dumped every
// `interval` seconds; `olderDataFile` keeps per-frame samples for the
// debugger when there is no file.
void Profiler_Init(const char* file, int32_t interval, bool olderDataFile);
void Profiler_Free();
void Profiler_FrameBegin();
void Profiler_FrameEnd();
int32_t Profiler_FindOrAddNode(int32_t kind, int32_t id);
void Profiler_ResetFrame();
// The switch: on starts profiling with the next frame; off also clears the
// frame flag.
void Profiler_SetEnabled(bool on);
// The run loop's step section ended after that many microseconds.
void Profiler_AddStepTime(int64_t microseconds);
// Ticks of the profiler's counter in microseconds, at its measured rate.
int64_t Profiler_Microseconds(int64_t ticks);
