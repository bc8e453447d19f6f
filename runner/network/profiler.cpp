/*
 * Measures a frame's nested items into a tree, with one node for each distinct key under a parent.
 * The switch says that profiling is wanted; the frame's begin turns it into the on flag, so
 * recording starts at a frame boundary. Begin and End move the current node down and up by means
 * of a stack, and the frame's end adds the totals, appends samples and calls the dump hook when
 * due. They share g_Profiler, which Profiler_Init must fill first.
 */
#include "runner/network/profiler.h"

#include "runner/foundation/timing.h"
#include "runner/network/debugger_link.h"
#include "runner/network/network_poll.h"

ProfilerState g_Profiler;

namespace {

// A section's index is its position here (0 is HandleCollision, 4 is HandleStep), so an insertion
// renames every section after it.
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

} // namespace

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
    // Dumping and sampling exclude each other: a file name always selects the dump. Without one
    // the switch stays off until Profiler_SetEnabled.
    p.sampling = !withFile && olderDataFile;
    p.interval = interval;
    p.stackCapacity = kProfileFirstStack;
    p.stack.reserve(static_cast<size_t>(p.stackCapacity));
    p.nodeCapacity = kProfileFirstNodes;
    p.nodes.reserve(static_cast<size_t>(p.nodeCapacity));
    AddRoot(p);
    if (p.sampling) p.samples.reserve(kProfileFirstSamples);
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
    // Turning on waits for the next frame's begin, while turning off clears the on flag at once,
    // so the frame under way is not counted at its end.
    g_ProfilerSwitch = on && g_Profiler.initialised;
    if (!on) g_ProfilerOn = false;
}

void Profiler_FrameBegin()
{
    ProfilerState& p = g_Profiler;
    if (!g_ProfilerSwitch || g_ProfilerSuspended || !p.initialised) {
        g_ProfilerOn = false;
        // Zero marks that no earlier frame is known, so the time spent switched off or suspended
        // never enters frameToFrameTotal. Frames starting at 1000 and 17000 add 16000.
        p.lastFrameStart = 0;
        return;
    }
    p.previousOverhead = p.overhead;
    p.inFrame = true;
    p.overhead = 0;
    g_ProfilerOn = true;
    p.stack.clear();
    p.current = 0;
    const int64_t now = Timing_Time();
    if (p.lastFrameStart != 0) p.frameToFrameTotal += now - p.lastFrameStart;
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
    // Growing may move the nodes, which is why they link to each other by index; a pointer or
    // reference held across this call could dangle.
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
    const int64_t t0 = Timing_Time();
    const int32_t node = Profiler_FindOrAddNode(kind, id);
    p.current = node;
    if (static_cast<int32_t>(p.stack.size()) >= p.stackCapacity) {
        p.stackCapacity += kProfileFirstStack;
        p.stack.reserve(static_cast<size_t>(p.stackCapacity));
    }
    p.stack.push_back({static_cast<uint32_t>(kind), static_cast<uint32_t>(id), node, 0});
    const int64_t t1 = Timing_Time();
    p.overhead += t1 - t0;
    // Storing the start less the overhead so far lets End subtract only the overhead added since.
    // With t0 100, t1 103 and no earlier overhead, start is 100; a nested Begin costing 2 raises
    // the overhead to 5, and an End at 150 gives 150 - 5 - 100 = 45, the 47 elapsed less the
    // nested 2.
    p.stack.back().start = t1 - p.overhead;
}

void Profiler_End()
{
    ProfilerState& p = g_Profiler;
    const int64_t now = Timing_Time();
    // An end without its begin (the frame flag set inside the item) is
    // nothing to measure.
    if (p.stack.empty()) return;
    const ProfileStackEntry top = p.stack.back();
    p.stack.pop_back();
    const int64_t elapsed = now - p.overhead - top.start;
    ProfileNode& node = p.nodes[static_cast<size_t>(top.node)];
    node.calls += 1;
    // The total is unsigned, so a negative time counts as 0 here, while the signed frameTime takes
    // it as it is.
    node.total += static_cast<uint64_t>(elapsed < 0 ? 0 : elapsed);
    node.frameTime += static_cast<int32_t>(elapsed);
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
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
    const int64_t now = Timing_Time();
    const int64_t step = now - p.overhead - p.lastFrameStart;
    p.stepTotal += step;
    if (p.sampling) {
        const size_t nodes = p.nodes.size();
        // A frame's record is three words (step time, last DoAStep time, node count) and then
        // three for each node. With only the root, the count is 1 and no node words follow.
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
                p.samples.push_back(static_cast<uint32_t>(node.frameTime));
                node.frameTime = 0;
                // First child in the low half, next sibling in the high half: 2 and 5 pack to
                // 0x00050002, and a link of -1 becomes 0xFFFF.
                p.samples.push_back((static_cast<uint32_t>(node.firstChild) & 0xFFFFu) |
                                    static_cast<uint32_t>(node.nextSibling) << 16);
            }
        }
    }
    if (p.dump && p.interval >= 1) {
        // The first frame only starts the clock. Later an interval of 5 needs more than 5000000 on
        // Timing_Time's clock, and the clock restarts even when no hook is set.
        if (!p.dumpTimed) {
            p.dumpTimed = true;
            p.lastDump = now;
        } else if (now - p.lastDump > static_cast<int64_t>(p.interval) * 1000000) {
            if (g_DebuggerLinkHooks.profilerDump != nullptr) g_DebuggerLinkHooks.profilerDump();
            p.lastDump = now;
        }
    }
}

// Dropping the tree also empties the stack, so the End of an item still open finds nothing to pop
// and is ignored.
void Profiler_ResetFrame()
{
    ProfilerState& p = g_Profiler;
    p.frames = 0;
    p.stepTotal = 0;
    p.doAStepTotal = 0;
    p.frameToFrameTotal = 0;
    AddRoot(p);
}
