// The profiler's tree, counters and answer under a clock the test moves: a
// frame's items nest by who called them, times include the children's, the
// debugger's block carries the tree and then starts again, and the text file
// merges one item's nodes into one line.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/threads/performance_clock.h"
#include "runner/data/buffer.h"
#include "runner/gamefile/game_header.h"
#include "runner/debugger/debugger_packets.h"
#include "runner/debugger/profiler_output.h"
#include "runner/probes/debugger_link.h"
#include "runner/probes/profiler_frame.h"
#include "runner/probes/profiler.h"
#include "tests/support/console_capture.h"

namespace profiler_test {

namespace {

// Microseconds that move only when the test says.
class ManualClock : public PerformanceClock {
public:
    bool QueryFrequency(int64_t* ticks) override
    {
        *ticks = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* ticks) override
    {
        *ticks = now;
        now += perRead;
        if (!pattern.empty()) now += pattern[reads++ % pattern.size()];
        return true;
    }
    void WaitTimeout(uint32_t) override {}
    int64_t now = 5'000'000;
    int64_t perRead = 0;  // microseconds that each reading takes
    std::vector<int64_t> pattern;  // and more, in turn
    size_t reads = 0;
};

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PerformanceClock_InstallService(&clock);
        Profiler_Init(nullptr, 0, false);
        Profiler_SetEnabled(true);
    }
    void TearDown() override
    {
        Profiler_Free();
        g_ProfilerSuspended = false;
        PerformanceClock_InstallService(nullptr);
        std::filesystem::remove(file);
    }
    void Advance(int64_t microseconds) { clock.now += microseconds; }

    // The status block the debugger would get, as words.
    std::vector<uint32_t> Block()
    {
        IBuffer buffer(64, 1, 1);
        DebugWriter w(&buffer);
        Profiler_SendToDebugger(w);
        std::vector<uint32_t> words(static_cast<size_t>(w.Position()) / 4);
        std::memcpy(words.data(), buffer.GetData(), words.size() * 4);
        return words;
    }
    const ProfileNode* Node(uint32_t key, int32_t parent)
    {
        for (int32_t c = g_Profiler.nodes[static_cast<size_t>(parent)].firstChild; c >= 0;
             c = g_Profiler.nodes[static_cast<size_t>(c)].nextSibling)
            if (g_Profiler.nodes[static_cast<size_t>(c)].key == key) return &g_Profiler.nodes[static_cast<size_t>(c)];
        return nullptr;
    }
    int32_t IndexOf(const ProfileNode* node) { return static_cast<int32_t>(node - g_Profiler.nodes.data()); }

    ManualClock clock;
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("profile_" + std::to_string(getpid()) + ".txt");
};

TEST_F(ProfilerTest, ItemsNestByTheirCallerAndTimesIncludeTheChildren)
{
    Profiler_FrameBegin();
    ASSERT_TRUE(g_ProfilerOn);
    // Code 5 calls builtin 3 and code 6 calls builtin 3: two nodes for the
    // builtin, one under each caller.
    Profiler_Begin(kProfileCode, 5);
    Advance(100);
    Profiler_Begin(kProfileBuiltin, 3);
    Advance(50);
    Profiler_End();
    Profiler_End();
    Profiler_Begin(kProfileCode, 6);
    Profiler_Begin(kProfileBuiltin, 3);
    Advance(20);
    Profiler_End();
    Profiler_End();
    Advance(30);
    Profiler_FrameEnd();

    const ProfileNode* code5 = Node(Profiler_Key(1, 5), 0);
    const ProfileNode* code6 = Node(Profiler_Key(1, 6), 0);
    ASSERT_NE(code5, nullptr);
    ASSERT_NE(code6, nullptr);
    const ProfileNode* under5 = Node(Profiler_Key(0, 3), IndexOf(code5));
    const ProfileNode* under6 = Node(Profiler_Key(0, 3), IndexOf(code6));
    ASSERT_NE(under5, nullptr);
    ASSERT_NE(under6, nullptr);
    EXPECT_NE(under5, under6);
    EXPECT_EQ(code5->total, 150u);
    EXPECT_EQ(under5->total, 50u);
    EXPECT_EQ(under6->total, 20u);
    EXPECT_EQ(code5->calls, 1u);
    EXPECT_EQ(g_Profiler.frames, 1);
    EXPECT_EQ(g_Profiler.stepTotal, 200);

    // The block: frames, three totals, the node count and per node its key
    // as kind × 100000 + id, calls, total, first child, next sibling; then
    // no samples. Keys travel as 100005 and 3.
    const std::vector<uint32_t> block = Block();
    ASSERT_EQ(block.size(), 5u + 5u * 5u + 1u);
    EXPECT_EQ(block[0], 1u);
    float step;
    std::memcpy(&step, &block[1], 4);
    EXPECT_FLOAT_EQ(step, 0.2f);
    EXPECT_EQ(block[4], 5u);
    EXPECT_EQ(block[5], 0u);  // the root
    EXPECT_EQ(block[10], 100005u);
    EXPECT_EQ(block[11], 1u);
    EXPECT_EQ(block[12], 150u);
    EXPECT_EQ(block[15], 3u);
    EXPECT_EQ(block.back(), 0u);
    // The answer started the tree again: nothing to send until a frame ends.
    EXPECT_EQ(Block(), std::vector<uint32_t>{0});
    EXPECT_EQ(g_Profiler.nodes.size(), 1u);
}

// With a clock that moves only as it is read, all the time that passes is
// the profiler's own: what an item reports leaves out its own readings and
// those of the items inside it (measured on the first profiled frame), and
// keeps the time of its own work.
TEST_F(ProfilerTest, TheProfilersOwnTimeIsTakenOutOfWhatItReports)
{
    clock.perRead = 3;
    Profiler_FrameBegin();
    Profiler_Begin(kProfileCode, 1);
    for (int i = 0; i < 100; ++i) {
        Profiler_Begin(kProfileBuiltin, 2);
        Profiler_End();
    }
    Advance(50);
    Profiler_Begin(kProfileBuiltin, 4);
    Advance(20);
    Profiler_End();
    Profiler_End();
    Profiler_FrameEnd();
    clock.perRead = 0;

    const ProfileNode* code = Node(Profiler_Key(kProfileCode, 1), 0);
    ASSERT_NE(code, nullptr);
    const ProfileNode* empty = Node(Profiler_Key(kProfileBuiltin, 2), IndexOf(code));
    const ProfileNode* working = Node(Profiler_Key(kProfileBuiltin, 4), IndexOf(code));
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(empty->calls, 100u);
    // A few readings of the first call (its node was new) are the most the
    // measure may miss.
    EXPECT_LE(Profiler_Microseconds(static_cast<int64_t>(empty->total)), 6);
    EXPECT_NEAR(Profiler_Microseconds(static_cast<int64_t>(working->total)), 20, 6);
    EXPECT_NEAR(Profiler_Microseconds(static_cast<int64_t>(code->total)), 70, 12);
}

// The profiler measures its own time again on every profiled frame, as the
// median of its last measures, and keeps it to a fraction of a tick: when
// its readings cost more (a busier machine), its figures follow a few
// frames later, and readings that cost a tick and a fifth are taken out as
// such, not rounded to a tick. Items that do no work report none.
TEST_F(ProfilerTest, TheProfilersOwnTimeFollowsItsReadingsFromFrameToFrameToAFractionOfATick)
{
    // What a frame of a code item around 100 empty items reports of it.
    const auto aroundEmptyItems = [&] {
        Profiler_FrameBegin();
        Profiler_Begin(kProfileCode, 1);
        for (int i = 0; i < 100; ++i) {
            Profiler_Begin(kProfileBuiltin, 2);
            Profiler_End();
        }
        Profiler_End();
        Profiler_FrameEnd();
        const ProfileNode* code = Node(Profiler_Key(kProfileCode, 1), 0);
        const int64_t reported = code == nullptr ? -1 : Profiler_Microseconds(static_cast<int64_t>(code->total));
        Profiler_ResetFrame();
        return reported;
    };
    clock.perRead = 3;
    EXPECT_LE(aroundEmptyItems(), 12);
    clock.perRead = 9;
    for (size_t frame = 0; frame < kCalibrationWindow; ++frame) aroundEmptyItems();
    EXPECT_LE(aroundEmptyItems(), 12);
    clock.perRead = 1;
    clock.pattern = {0, 0, 0, 0, 1};
    for (size_t frame = 0; frame < kCalibrationWindow; ++frame) aroundEmptyItems();
    EXPECT_LE(aroundEmptyItems(), 12);
}

TEST_F(ProfilerTest, AnEmptyFrameSendsOneNodeAndTheHoldOrAnOpenFrameSendsNothing)
{
    Profiler_FrameBegin();
    // Inside a frame (the dialog service's answer) the block is s32 0 and
    // the counters stay.
    EXPECT_EQ(Block(), std::vector<uint32_t>{0});
    Profiler_FrameEnd();
    const std::vector<uint32_t> block = Block();
    ASSERT_EQ(block.size(), 6u);
    EXPECT_EQ(block[0], 1u);
    EXPECT_EQ(block[4], 1u);  // the root alone, and no node entries
    EXPECT_EQ(block[5], 0u);

    g_ProfilerSuspended = true;
    for (int i = 0; i < 3; ++i) {
        Profiler_FrameBegin();
        EXPECT_FALSE(g_ProfilerOn);
        Profiler_FrameEnd();
    }
    EXPECT_EQ(g_Profiler.frames, 0);
    g_ProfilerSuspended = false;

    // Switched off, the frame flag goes at once and frames are not counted.
    Profiler_FrameBegin();
    Profiler_SetEnabled(false);
    EXPECT_FALSE(g_ProfilerOn);
    Profiler_FrameEnd();
    EXPECT_EQ(g_Profiler.frames, 0);
}

TEST_F(ProfilerTest, TheNodeTableStartsAt128AndDoublesWhenItsCountReachesCapacityLessOne)
{
    Profiler_FrameBegin();
    EXPECT_EQ(g_Profiler.nodeCapacity, 128);
    for (int32_t id = 0; id < 126; ++id) {
        Profiler_Begin(kProfileBuiltin, id);
        Profiler_End();
    }
    EXPECT_EQ(g_Profiler.nodes.size(), 127u);
    EXPECT_EQ(g_Profiler.nodeCapacity, 128);
    Profiler_Begin(kProfileBuiltin, 126);
    Profiler_End();
    EXPECT_EQ(g_Profiler.nodeCapacity, 256);
    // Ids keep 28 bits in the key.
    EXPECT_EQ(Profiler_Key(6, 21), (6u << 28) | 21u);
    EXPECT_EQ(Profiler_WireKey(Profiler_Key(6, 21)), 600021u);
    Profiler_FrameEnd();
}

TEST_F(ProfilerTest, OlderDataFilesWithoutAFileSampleEachFrameForTheDebugger)
{
    Profiler_Free();
    Profiler_Init(nullptr, 0, true);
    Profiler_SetEnabled(true);
    Profiler_FrameBegin();
    Profiler_Begin(kProfileSection, kSectionDoAStep);
    Advance(40);
    Profiler_End();
    Profiler_AddStepTime(40);
    Profiler_FrameEnd();
    // step, the step section's duration, the node count, then per node its
    // key, its frame time and its links (first child low, next sibling high).
    const std::vector<uint32_t>& s = g_Profiler.samples;
    ASSERT_EQ(s.size(), 3u + 3u * 2u);
    EXPECT_EQ(s[0], 40u);
    EXPECT_EQ(s[1], 40u);
    EXPECT_EQ(s[2], 2u);
    EXPECT_EQ(s[3], 0u);
    EXPECT_EQ(s[5], 1u | 0xFFFF0000u);
    EXPECT_EQ(s[6], 600021u);
    EXPECT_EQ(s[7], 40u);
    const size_t sampleWords = s.size();
    const std::vector<uint32_t> block = Block();
    EXPECT_EQ(block[block.size() - sampleWords - 1], 1u);  // samples follow
    EXPECT_TRUE(g_Profiler.samples.empty());
}

TEST_F(ProfilerTest, TheFileMergesAnItemsNodesIntoOneLineLargestFirstAndIsDumpedEveryInterval)
{
    Profiler_Free();
    g_GameHeader.gameName = "Quarry";
    Profiler_Init(file.c_str(), 2, false);
    EXPECT_TRUE(g_ProfilerSwitch);  // a file profiles from the first frame
    const auto saved = g_DebuggerLinkHooks.profilerDump;
    g_DebuggerLinkHooks.profilerDump = Profiler_DumpToFile;
    ConsoleCapture console;
    for (int frame = 0; frame < 3; ++frame) {
        // The first frame notes the time; more than the interval (2 s) has
        // passed since by the third's end.
        if (frame == 2) {
            EXPECT_EQ(console.Text().find("Dumping profile data to"), std::string::npos);
        }
        Profiler_FrameBegin();
        Profiler_Begin(kProfileSection, kSectionDoAStep);
        Profiler_Begin(kProfileCode, 1);
        Profiler_Begin(kProfileSection, 77);
        Advance(10);
        Profiler_End();
        Profiler_End();
        Profiler_Begin(kProfileCode, 2);
        Profiler_Begin(kProfileSection, 77);
        Advance(30);
        Profiler_End();
        Profiler_End();
        Profiler_End();
        Profiler_AddStepTime(40);
        Advance(1'000'000);
        Profiler_FrameEnd();
    }
    g_DebuggerLinkHooks.profilerDump = saved;
    EXPECT_NE(console.Text().find("Dumping profile data to " + file.string() + "\n"), std::string::npos);

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Quarry (Windows UWP)");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].substr(0, 31), std::string("Frame Count:") + std::string(18, ' ') + " ");
    EXPECT_EQ(lines[2].substr(31), "3");
    EXPECT_EQ(lines[3].substr(0, 15), "Frame total ms:");
    EXPECT_EQ(lines[4].substr(0, 23), "Average frame time(ms):");
    EXPECT_EQ(lines[5].substr(0, 22), "Average step time(ms):");
    EXPECT_EQ(lines[5].substr(31), "0.04");  // 120 µs of step over three frames
    EXPECT_EQ(lines[6], "");
    char header[128];
    std::snprintf(header, sizeof header, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    EXPECT_EQ(lines[7], header);
    // [DoAStep] first (the largest), then the unknown section merged from
    // its two nodes into one line, then the code objects.
    EXPECT_EQ(lines[8].substr(0, 9), "[DoAStep]");
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[9].substr(0, 3), "<?>");
    EXPECT_EQ(lines[9].substr(lines[9].size() - 5), "2.000");  // calls per frame: 6 over three frames
    size_t unknownLines = 0;
    for (const std::string& line : lines) unknownLines += line.rfind("<?>", 0) == 0;
    EXPECT_EQ(unknownLines, 3u);  // the section and the two code objects a game without code does not name
    g_GameHeader.gameName.clear();
}

TEST_F(ProfilerTest, AFileThatCannotBeOpenedIsReportedAndProfilingGoesOn)
{
    Profiler_Free();
    Profiler_Init("/nonexistent-folder/profile.txt", 1, false);
    ConsoleCapture console;
    Profiler_DumpToFile();
    EXPECT_NE(console.Text().find("Dumping profile data to /nonexistent-folder/profile.txt\n...FAILED to open file\n"),
              std::string::npos);
    Profiler_FrameBegin();
    EXPECT_TRUE(g_ProfilerOn);
    Profiler_FrameEnd();
    EXPECT_EQ(g_Profiler.frames, 1);
}

}  // namespace

} // namespace profiler_test
