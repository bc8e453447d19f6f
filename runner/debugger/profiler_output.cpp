/*
 * Turns the profiler's call tree in g_Profiler into two outputs: a binary block for the debugger
 * and a text table. Profiler_SendToDebugger writes the tree node by node, with keys in place of
 * names, and then resets the gathered data, so a later Profiler_DumpToFile covers only what was
 * gathered after that answer. The dump flattens the tree into one row per key, turns keys into
 * text through ItemName and writes through Line; it leaves the counts and times in place.
 */
#include "runner/debugger/profiler_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/game_header.h"
#include "runner/interpreter/code.h"
#include "runner/probes/profiler.h"

namespace {

// The platform the text file's first line names, as every reader of these
// files expects it.
constexpr const char* kProfilePlatform = "Windows UWP";
// A line of the file holds at most this many characters before its break.
constexpr size_t kProfileLineMax = 1022;

void Line(FILE* file, const char* format, ...)
{
    char text[kProfileLineMax + 1];
    va_list args;
    va_start(args, format);
    // Longer text is cut to fit and still ends in a NUL. The break is added after the cut, so an
    // overlong name cannot run two rows together.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fputs(text, file);
    fputc('\n', file);
}

std::string ItemName(uint32_t key)
{
    const int32_t id = Profiler_KeyId(key);
    switch (Profiler_KeyKind(key)) {
    case kProfileBuiltin:
        if (id < Builtin_Count && Builtin_Table != nullptr) return Builtin_Table[id].Name();
        break;
    case kProfileCode: {
        const std::vector<std::string>& names = g_Profiler.codeNames;
        // A negative id becomes a huge size_t, so this one comparison refuses both ends of the
        // range.
        if (static_cast<size_t>(id) < names.size()) return names[static_cast<size_t>(id)];
        break;
    }
    case kProfileSection:
        if (const char* name = Profiler_SectionName(id); name != nullptr) return std::string("[") + name + "]";
        break;
    default: break;
    }
    return "<?>";
}

} // namespace

void Profiler_SendToDebugger(DebugWriter& w)
{
    ProfilerState& p = g_Profiler;
    // Leaving here skips the reset at the end, so the frames gathered so far stay for the next
    // answer.
    if (p.inFrame || p.frames < 1) {
        w.S32(0);
        return;
    }
    w.S32(p.frames);
    w.F32(static_cast<float>(p.stepTotal) / 1000.0f);
    w.F32(static_cast<float>(p.doAStepTotal) / 1000.0f);
    w.F32(static_cast<float>(p.frameToFrameTotal) / 1000.0f);
    w.S32(static_cast<int32_t>(p.nodes.size()));
    // A tree of one node, the root alone, sends its count of 1 and no records: a reader may expect
    // node records only for counts above 1.
    if (p.nodes.size() > 1) {
        for (const ProfileNode& node : p.nodes) {
            w.U32(Profiler_WireKey(node.key));
            w.U32(static_cast<uint32_t>(node.calls));
            w.U32(static_cast<uint32_t>(Profiler_Microseconds(node.total)));
            w.S32(node.firstChild);
            w.S32(node.nextSibling);
        }
    }
    if (p.sampling) {
        w.U32(1);
        w.Bytes(p.samples.data(), p.samples.size() * sizeof(uint32_t));
        p.samples.clear();
    } else {
        w.U32(0);
    }
    Profiler_ResetFrame();
}

void Profiler_DumpToFile()
{
    ProfilerState& p = g_Profiler;
    if (!p.initialised || p.dumpFile.empty()) return;
    FILE* file = fopen(p.dumpFile.c_str(), "w");
    DebugConsole->Output("Dumping profile data to %s\n", p.dumpFile.c_str());
    if (file == nullptr) {
        DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    if (!p.codeNamesBuilt) {
        p.codeNamesBuilt = true;
        for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
            if (code->i_CodeIndex < 0) continue;
            const auto index = static_cast<size_t>(code->i_CodeIndex);
            // Indices may come in any order and with gaps: index 5 met with an empty list makes
            // six entries, and the first five read "<?>" until their own code is met.
            if (index >= p.codeNames.size()) p.codeNames.resize(index + 1, "<?>");
            p.codeNames[index] = code->i_pName != nullptr ? code->i_pName : "<?>";
        }
    }

    struct Merged {
        uint32_t key;
        uint64_t calls = 0;
        int64_t total = 0;  // ticks, below zero as an item's may be
    };
    // An item's time already holds the time of the same item called inside
    // it (a recursive script at every depth): only its outermost nodes add
    // their time, so that no item reports more than the item that calls it.
    // Calls count at every depth.
    std::map<uint32_t, Merged> byKey;
    std::map<uint32_t, int32_t> open;  // the keys on the path from the root, with their count
    struct Visit {
        int32_t node;
        bool leaving;
    };
    // An explicit stack takes the place of recursion, so a deep call tree does not use up the
    // thread's stack. Siblings come off last one first, which makes no difference to sums.
    std::vector<Visit> walk;
    const auto pushChildren = [&](int32_t parent) {
        for (int32_t c = p.nodes[static_cast<size_t>(parent)].firstChild; c >= 0;
             c = p.nodes[static_cast<size_t>(c)].nextSibling)
            walk.push_back({c, false});
    };
    if (!p.nodes.empty()) pushChildren(0);
    while (!walk.empty()) {
        const Visit visit = walk.back();
        walk.pop_back();
        const ProfileNode& node = p.nodes[static_cast<size_t>(visit.node)];
        if (visit.leaving) {
            if (--open[node.key] == 0) open.erase(node.key);
            continue;
        }
        Merged& m = byKey.try_emplace(node.key, Merged{node.key}).first->second;
        m.calls += node.calls;
        int32_t& depth = open[node.key];
        // If a script runs for 10 ticks, 6 of them in a nested call of itself, the outer node
        // finds depth 0 and adds 10, the inner one finds depth 1 and adds nothing: 2 calls, 10
        // ticks.
        if (depth == 0) m.total += node.total;
        ++depth;
        // The leaving mark goes in below the children, so it comes off only after the whole
        // subtree, and the key stays open until then.
        walk.push_back({visit.node, true});
        pushChildren(visit.node);
    }
    std::vector<Merged> merged;
    merged.reserve(byKey.size());
    for (const auto& [key, m] : byKey) merged.push_back(m);
    // Equal totals keep the map's order, which is by rising key.
    std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) { return a.total > b.total; });

    // A file written before any profiled frame says 0, not a division by
    // zero.
    const double frames = p.frames > 0 ? static_cast<double>(p.frames) : 1.0;
    // The break inside the format adds to the one from Line and leaves an empty row under the
    // title.
    Line(file, "%s (%s)\n", g_GameHeader.gameName.c_str(), kProfilePlatform);
    Line(file, "%-30s %d", "Frame Count:", p.frames);
    Line(file, "%-30s %d", "Frame total ms:", static_cast<int32_t>(p.stepTotal / 1000));
    Line(file, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(p.stepTotal) / 1000.0 / frames);
    Line(file, "%-30s %.2f", "Average step time(ms):", static_cast<double>(p.doAStepTotal) / 1000.0 / frames);
    Line(file, "");
    Line(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Merged& m : merged) {
        const double total = static_cast<double>(Profiler_Microseconds(m.total));
        // A total of 6000 microseconds in 4 calls over 2 frames prints 3.000, 1.500 and 2.000.
        Line(file, "%-50s %-12.3f %-12.3f %.3f", ItemName(m.key).c_str(), total / frames * 0.001,
             m.calls > 0 ? total / static_cast<double>(m.calls) * 0.001 : 0.0, static_cast<double>(m.calls) / frames);
    }
    fclose(file);
}
