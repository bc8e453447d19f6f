#include "runner/probes/profiler.h"

#include <algorithm>
#include <climits>

#include "platform/threads/performance_clock.h"
#include "runner/foundation/timing.h"
#include "runner/probes/debugger_link.h"
#include "runner/probes/profiler_frame.h"

ProfilerState g_Profiler;

namespace {

constexpr const char* kSectionNames[kSectionCount] = {
    "HandleCollision",  "Collision_Instance", "Compute_BoundingBox",      "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm",     "HandleMouse",
    "HandleOther",      "ParticleSystem_UpdateAll", "DrawRoom",           "DrawTheRoom",      "GraphicsFlush",
    "SpriteDraw",       "SpriteDrawSimple",   "SoundTick",                "ProcessMessages",  "Mainloop_Process",
    "RoomSpeedSync",    "DoAStep",            "RoundTrip",                "ProfileCode",      "TickDebugger",
    "Start_Frame",      "End_Frame",
};

// A new root, made current; the table keeps its capacity.
void AddRoot(ProfilerState& p)
{
    p.nodes.clear();
    p.nodes.push_back(ProfileNode{});
    p.current = 0;
    p.stack.clear();
}

inline int64_t Now(const ProfilerState& p)
{
    return p.timeStamp ? PerformanceClock_ReadTimeStamp() : p.clock->ReadFastCounter();
}

// Items that stand for nothing: the measure of the profiler's own time.
constexpr int32_t kCalibrationKind = 15;
constexpr int kCalibrationItems = 256;
// Steps of work between two items and inside an item: about the work of a
// short script's call; inside, more, so that an item's own share is what
// lies between its readings, not the counter's wait for its last reading.
constexpr int kStepsBetween = 4;
constexpr int kStepsInside = 64;

// Work for the calibration's items to stand among: independent arithmetic
// that keeps the processor busy, as interpreted code does, so that an item
// costs what its instructions take from busy code. (Alone, an item's
// readings follow each other as fast as the counter allows, and cost about
// twice that; beside a chain of waits, they cost nearly nothing.)
[[gnu::noinline]] uint32_t CalibrationWork(uint32_t seed, int steps)
{
    uint32_t a = seed, b = seed + 1, c = seed + 2, d = seed + 3;
    for (int i = 0; i < steps; ++i) {
        a = a * 3 + 1;
        b = (b ^ 0x9E37u) + (b << 3);
        c = c + (c >> 2) + 7;
        d = (d ^ a) + 11;
        asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    return a ^ b ^ c ^ d;
}

// One round: the items among their work, and the same work without them,
// one right after the other. What the items added to the time of an outer
// item around them is their whole share (*whole); what each measured of
// itself beyond the work inside it, its own (*own); both for all the items,
// in ticks.
void MeasureRound(ProfilerState& p, int between, int inside, uint32_t& seed, int64_t* whole, int64_t* own)
{
    const int64_t t0 = Now(p);
    for (int i = 0; i < kCalibrationItems; ++i) {
        seed = CalibrationWork(seed, between);
        seed = CalibrationWork(seed, inside);
    }
    const int64_t t1 = Now(p);
    for (int i = 0; i < kCalibrationItems; ++i) seed = CalibrationWork(seed, inside);
    const int64_t t2 = Now(p);
    AddRoot(p);
    p.overhead = 0;
    p.overheadCarry = 0;
    p.selfCarry = 0;
    Profiler_Begin(kCalibrationKind, 0);
    for (int i = 0; i < kCalibrationItems; ++i) {
        seed = CalibrationWork(seed, between);
        Profiler_Begin(kCalibrationKind, 1);
        seed = CalibrationWork(seed, inside);
        Profiler_End();
    }
    Profiler_End();
    const ProfileNode& outer = p.nodes[1];
    const ProfileNode& inner = p.nodes[static_cast<size_t>(outer.firstChild)];
    *whole = static_cast<int64_t>(outer.total) - (t1 - t0);
    *own = static_cast<int64_t>(inner.total) - (t2 - t1);
}

int64_t Median(std::vector<int64_t> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Measures the profiler's time that its readings do not see, with items
// among busy work against the same work without them, in rounds (`rounds`
// more measures in the window). Each round's two sides meet the same
// machine, and the median of the window passes over a round that the
// system interrupted or slowed: what the items added to the outer item's
// time is each item's whole share (taken out of the items around it); what
// an item measured of itself beyond its work, its own share (taken out of
// its time). The measures use a tree of their own; the frame's is as it
// was.
void Calibrate(ProfilerState& p, size_t rounds)
{
    std::swap(p.nodes, p.calibrationNodes);
    std::swap(p.stack, p.calibrationStack);
    const int32_t current = p.current;
    const int64_t overhead = p.overhead;
    const int64_t overheadCarry = p.overheadCarry;
    const int64_t selfCarry = p.selfCarry;
    const int64_t itemResidual = p.itemResidual;
    const int64_t selfResidual = p.selfResidual;
    p.itemResidual = 0;
    p.selfResidual = 0;
    uint32_t seed = 1;
    for (size_t round = 0; round < rounds; ++round) {
        int64_t whole = 0, own = 0, unused = 0;
        MeasureRound(p, kStepsBetween, kStepsBetween, seed, &whole, &unused);
        MeasureRound(p, kStepsBetween, kStepsInside, seed, &unused, &own);
        const int64_t item = whole * kResidualOne / kCalibrationItems;
        const int64_t self = own * kResidualOne / kCalibrationItems;
        if (p.itemMeasures.size() < kCalibrationWindow) {
            p.itemMeasures.push_back(item);
            p.selfMeasures.push_back(self);
        } else {
            p.itemMeasures[p.nextMeasure] = item;
            p.selfMeasures[p.nextMeasure] = self;
            p.nextMeasure = (p.nextMeasure + 1) % kCalibrationWindow;
        }
    }
    // The work's result is kept, so that the work is done.
    asm volatile("" : : "r"(seed));
    p.itemResidual = p.itemMeasures.empty() ? itemResidual : std::max<int64_t>(0, Median(p.itemMeasures));
    p.selfResidual = p.selfMeasures.empty() ? selfResidual : std::max<int64_t>(0, Median(p.selfMeasures));
    std::swap(p.nodes, p.calibrationNodes);
    std::swap(p.stack, p.calibrationStack);
    p.current = current;
    p.overhead = overhead;
    p.overheadCarry = overheadCarry;
    p.selfCarry = selfCarry;
}

// The counter's rate against the runner's clock, from the first profiled
// frame to now.
void MeasureRate(ProfilerState& p)
{
    if (p.rateGiven) return;
    const int64_t ticks = Now(p);
    const int64_t microseconds = Timing_Time();
    if (p.rateTicks == 0) {
        p.rateTicks = ticks;
        p.rateMicroseconds = microseconds;
        return;
    }
    if (ticks > p.rateTicks && microseconds > p.rateMicroseconds)
        p.microsecondsPerTick = static_cast<double>(microseconds - p.rateMicroseconds) /
                                static_cast<double>(ticks - p.rateTicks);
}

} // namespace

int64_t Profiler_Microseconds(int64_t ticks)
{
    return static_cast<int64_t>(static_cast<double>(ticks) * g_Profiler.microsecondsPerTick + 0.5);
}

const char* Profiler_SectionName(int32_t index)
{
    return index >= 0 && index < kSectionCount ? kSectionNames[index] : nullptr;
}

void Profiler_Init(const char* file, int32_t interval, bool olderDataFile)
{
    ProfilerState& p = g_Profiler;
    p.Reset();
    p.initialised = true;
    g_ProfilerSwitch = false;
    g_ProfilerSuspended = false;
    g_ProfilerOn = false;
    const bool withFile = file != nullptr && *file != '\0';
    p.dump = withFile;
    p.sampling = !withFile && olderDataFile;
    p.interval = interval;
    p.stackCapacity = kProfileFirstStack;
    p.stack.reserve(static_cast<size_t>(p.stackCapacity));
    p.nodeCapacity = kProfileFirstNodes;
    p.nodes.reserve(static_cast<size_t>(p.nodeCapacity));
    AddRoot(p);
    if (p.sampling) p.samples.reserve(kProfileFirstSamples);
    // The counter's frequency is asked once; unknown, it is measured.
    p.clock = &PerformanceClock_Service();
    p.timeStamp = p.clock->FastCounterIsTimeStamp();
    if (const int64_t frequency = p.clock->FastCounterFrequency(); frequency > 0) {
        p.rateGiven = true;
        p.microsecondsPerTick = 1e6 / static_cast<double>(frequency);
    }
    if (withFile) {
        g_ProfilerSwitch = true;
        p.dumpFile = file;
    }
}

void Profiler_Free()
{
    if (!g_Profiler.initialised) return;
    g_ProfilerSwitch = false;
    g_ProfilerOn = false;
    g_Profiler.Reset();
}

void Profiler_SetEnabled(bool on)
{
    g_ProfilerSwitch = on && g_Profiler.initialised;
    if (!on) g_ProfilerOn = false;
}

void Profiler_FrameBegin()
{
    ProfilerState& p = g_Profiler;
    if (!g_ProfilerSwitch || g_ProfilerSuspended || !p.initialised) {
        g_ProfilerOn = false;
        p.lastFrameStart = 0;
        return;
    }
    p.previousOverhead = p.overhead;
    p.inFrame = true;
    p.overhead = 0;
    p.overheadCarry = 0;
    p.selfCarry = 0;
    p.stack.clear();
    p.current = 0;
    // The whole window on the first profiled frame, one measure more on
    // each later one.
    Calibrate(p, p.itemMeasures.empty() ? kCalibrationWindow : 1);
    MeasureRate(p);
    g_ProfilerOn = true;
    const int64_t now = Now(p);
    if (p.lastFrameStart != 0) p.frameToFrameTotal += Profiler_Microseconds(now - p.lastFrameStart);
    p.lastFrameStart = now;
}

int32_t Profiler_FindOrAddNode(int32_t kind, int32_t id)
{
    ProfilerState& p = g_Profiler;
    const uint32_t key = Profiler_Key(kind, id);
    int32_t last = -1;
    for (int32_t child = p.nodes[static_cast<size_t>(p.current)].firstChild; child >= 0;
         child = p.nodes[static_cast<size_t>(child)].nextSibling) {
        if (p.nodes[static_cast<size_t>(child)].key == key) return child;
        last = child;
    }
    if (static_cast<int32_t>(p.nodes.size()) >= p.nodeCapacity - 1) {
        p.nodeCapacity *= 2;
        p.nodes.reserve(static_cast<size_t>(p.nodeCapacity));
    }
    ProfileNode node;
    node.key = key;
    const auto index = static_cast<int32_t>(p.nodes.size());
    p.nodes.push_back(node);
    if (last < 0) p.nodes[static_cast<size_t>(p.current)].firstChild = index;
    else p.nodes[static_cast<size_t>(last)].nextSibling = index;
    return index;
}

void Profiler_Begin(int32_t kind, int32_t id)
{
    ProfilerState& p = g_Profiler;
    if (!p.initialised) return;
    // Most items are the child last entered from their caller's item: found
    // so, the item costs one reading, and the calibrated residual takes its
    // time out. A walk over the caller's children (or a new node) is timed
    // and taken out as it goes.
    const uint32_t key = Profiler_Key(kind, id);
    int32_t node = p.nodes[static_cast<size_t>(p.current)].lastChild;
    int64_t walk = 0;
    if (node < 0 || p.nodes[static_cast<size_t>(node)].key != key) [[unlikely]] {
        walk = Now(p);
        const int32_t caller = p.current;
        node = Profiler_FindOrAddNode(kind, id);
        p.nodes[static_cast<size_t>(caller)].lastChild = node;
    }
    p.current = node;
    if (static_cast<int32_t>(p.stack.size()) >= p.stackCapacity) [[unlikely]] {
        p.stackCapacity += kProfileFirstStack;
        p.stack.reserve(static_cast<size_t>(p.stackCapacity));
    }
    p.stack.push_back({static_cast<uint32_t>(kind), static_cast<uint32_t>(id), node, 0});
    const int64_t t1 = Now(p);
    if (walk != 0) p.overhead += t1 - walk;
    p.stack.back().start = t1 - p.overhead;
}

void Profiler_End()
{
    ProfilerState& p = g_Profiler;
    // An end without its begin (the frame flag set inside the item) is
    // nothing to measure.
    if (p.stack.empty() || p.clock == nullptr) return;
    const int64_t now = Now(p);
    const ProfileStackEntry top = p.stack.back();
    p.stack.pop_back();
    p.selfCarry += p.selfResidual;
    int64_t elapsed = now - p.overhead - top.start - p.selfCarry / kResidualOne;
    p.selfCarry %= kResidualOne;
    if (elapsed < 0) elapsed = 0;
    ProfileNode& node = p.nodes[static_cast<size_t>(top.node)];
    node.calls += 1;
    node.total += static_cast<uint64_t>(elapsed);
    node.frameTime += elapsed;
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
    // What this item cost unseen is not the time of the items around it.
    p.overheadCarry += p.itemResidual;
    p.overhead += p.overheadCarry / kResidualOne;
    p.overheadCarry %= kResidualOne;
}

void Profiler_AddStepTime(int64_t microseconds)
{
    g_Profiler.doAStepLast = microseconds;
    g_Profiler.doAStepTotal += microseconds;
}

void Profiler_FrameEnd()
{
    ProfilerState& p = g_Profiler;
    p.inFrame = false;
    if (!g_ProfilerOn) return;
    ++p.frames;
    MeasureRate(p);
    const int64_t now = Now(p);
    const int64_t step = Profiler_Microseconds(now - p.overhead - p.lastFrameStart);
    p.stepTotal += step;
    if (p.sampling) {
        const size_t nodes = p.nodes.size();
        const size_t needed = p.samples.size() + 3 + 3 * nodes;
        if (needed > p.samples.capacity()) {
            size_t capacity = p.samples.capacity() < kProfileFirstSamples ? kProfileFirstSamples : p.samples.capacity();
            while (capacity < needed) capacity *= 2;
            p.samples.reserve(capacity);
        }
        p.samples.push_back(static_cast<uint32_t>(step));
        p.samples.push_back(static_cast<uint32_t>(p.doAStepLast));
        p.samples.push_back(static_cast<uint32_t>(nodes));
        if (nodes > 1) {
            for (ProfileNode& node : p.nodes) {
                p.samples.push_back(Profiler_WireKey(node.key));
                p.samples.push_back(static_cast<uint32_t>(Profiler_Microseconds(node.frameTime)));
                node.frameTime = 0;
                p.samples.push_back((static_cast<uint32_t>(node.firstChild) & 0xFFFFu) |
                                    static_cast<uint32_t>(node.nextSibling) << 16);
            }
        }
    }
    if (p.dump && p.interval >= 1) {
        const int64_t time = Timing_Time();
        if (!p.dumpTimed) {
            p.dumpTimed = true;
            p.lastDump = time;
        } else if (time - p.lastDump > static_cast<int64_t>(p.interval) * 1000000) {
            if (g_DebuggerLinkHooks.profilerDump != nullptr) g_DebuggerLinkHooks.profilerDump();
            p.lastDump = time;
        }
    }
}

void Profiler_ResetFrame()
{
    ProfilerState& p = g_Profiler;
    p.frames = 0;
    p.stepTotal = 0;
    p.doAStepTotal = 0;
    p.frameToFrameTotal = 0;
    AddRoot(p);
}
