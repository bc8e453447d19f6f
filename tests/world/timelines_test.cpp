// Timelines: the TMLN chunk through the real loader, the table operations,
// and when the frame's timeline pass performs the moments.

#include <gtest/gtest.h>

#include "runner/run/startup.h"
#include "runner/world/timelines.h"
#include "tests/world/event_recorder.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace timelines_test {

namespace {

constexpr int32_t kMomentType = 100000;

class Timelines : public EventRoomTest {
protected:
    // Loads a game with these timelines; every moment runs the recorder.
    void Load(std::vector<gamedata::TimelineInfo> timelines)
    {
        gamedata::GameDataBuilder b;
        gamedata::CodeEntry e;
        e.name = "moment";
        e.words = {bc::Op(OP_EXIT, VT_INT)};
        const int code = b.AddCode(e);
        for (auto& t : timelines) {
            for (auto& moment : t.moments) moment.second = code;
            b.AddTimeline(t);
        }
        ASSERT_TRUE(LoadGame(b));
        EnterTestRoom();
        m_object = AddTestObject("obj_runner");
        for (int32_t i = 0; i < g_TimeLineCount; ++i) {
            const CTimeLine* timeline = TimeLine_Data(i);
            for (int32_t m = 0; timeline != nullptr && m < timeline->Count(); ++m) {
                auto* event = reinterpret_cast<CEvent*>(timeline->Entry(m));
                event->m_pCode->i_pFunc = &m_binding;
            }
        }
    }

    CInstance* Runner(int32_t timeline, float position, float speed, bool loop = false)
    {
        CInstance* instance = Place(m_object);
        instance->m_TimelineIndex = timeline;
        instance->m_TimelinePosition = position;
        instance->m_TimelineSpeed = speed;
        instance->m_bTimelineRunning = true;
        instance->m_bTimelineLoop = loop;
        return instance;
    }

    // The steps of the moments performed by one pass.
    static std::vector<int32_t> Frame()
    {
        g_Performed.clear();
        Run_TimelinePass();
        std::vector<int32_t> steps;
        for (const PerformedEvent& e : g_Performed) {
            EXPECT_EQ(e.type, kMomentType);
            steps.push_back(e.subtype);
        }
        return steps;
    }

    static gamedata::TimelineInfo Timeline(const char* name, std::vector<int32_t> steps)
    {
        gamedata::TimelineInfo t{name, {}};
        for (int32_t s : steps) t.moments.emplace_back(s, -1);
        return t;
    }

    int32_t m_object = -1;
    CompiledFunctionRecord m_binding{"moment", &RecordPerformed};
};

using Steps = std::vector<int32_t>;

TEST_F(Timelines, ChunkGivesTheTableNamesAndMoments)
{
    Load({Timeline("tl_intro", {0, 5, 30}), gamedata::TimelineInfo{}, Timeline("tl_boss", {})});
    ASSERT_EQ(g_TimeLineCount, 3);
    EXPECT_EQ(TimeLine_Data(1), nullptr);
    EXPECT_EQ(TimeLine_FindByName("tl_boss"), 2);
    EXPECT_EQ(TimeLine_FindByName("tl_Boss"), -1);
    EXPECT_STREQ(TimeLine_GetName(0), "tl_intro");
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    const CTimeLine* intro = TimeLine_Data(0);
    ASSERT_EQ(intro->Count(), 3);
    EXPECT_EQ(intro->Step(2), 30);
    EXPECT_EQ(intro->LastMomentAtOrBefore(29.5), 1);
    EXPECT_EQ(intro->LastMomentAtOrBefore(-1), -1);
    EXPECT_EQ(intro->FirstMomentAtOrAfter(31), 3);
}

TEST_F(Timelines, MomentsOutOfOrderMakeTheFileDamaged)
{
    gamedata::GameDataBuilder b;
    gamedata::CodeEntry e;
    e.name = "moment";
    e.words = {bc::Op(OP_EXIT, VT_INT)};
    b.AddCode(e);
    b.AddTimeline({"tl_bad", {{5, 0}, {5, 0}}});
    ConsoleCapture capture;
    EXPECT_FALSE(LoadGame(b));
    EXPECT_NE(capture.Text().find("TMLN"), std::string::npos) << capture.Text();
}

TEST_F(Timelines, PassPerformsTheMomentsThePositionPasses)
{
    struct Case {
        const char* label;
        Steps moments;
        float position, speed;
        bool loop;
        std::vector<Steps> frames;  // moments performed, frame by frame
        float positionAfter;
    };
    const Case cases[] = {
        {"speed 1 runs moment 0 in frame 1 and moment 1 in frame 2", {0, 1}, 0, 1, false, {{0}, {1}, {}}, 3},
        {"speed 2 runs every step it passes", {0, 1, 2, 3}, 0, 2, false, {{0, 1}, {2, 3}}, 4},
        {"a fractional speed runs a moment once", {1}, 0, 0.5f, false, {{}, {}, {1}, {}}, 2},
        {"looping wraps at 21, not at 20", {0, 20}, 20, 1, true, {{20}, {0}}, 1},
        {"speed -1 from 10 runs 10 alone in the first frame", {9, 10}, 10, -1, false, {{10}, {9}, {}}, 7},
        {"speed -2 runs downwards", {4, 5, 6}, 6, -2, false, {{6, 5}, {4}}, 2},
        {"looping backwards goes to the last moment below 0", {0, 8}, 0, -1, true, {{0}, {8}}, 7},
        {"speed 0 runs nothing", {0, 1}, 0, 0, false, {{}, {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Load({Timeline("tl_case", c.moments)});
        CInstance* instance = Runner(0, c.position, c.speed, c.loop);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE(f + 1);
            EXPECT_EQ(Frame(), c.frames[f]);
        }
        EXPECT_EQ(instance->m_TimelinePosition, c.positionAfter);
        Runner_UnloadGame();
    }
}

TEST_F(Timelines, MomentStateAndSkippedInstances)
{
    Load({Timeline("tl_main", {0, 1, 2, 3})});
    // At speed 0 the moments that a script's change of the position stepped
    // over run in the next frame.
    CInstance* still = Runner(0, 0, 0);
    EXPECT_EQ(Frame(), Steps{});
    still->m_TimelinePosition = 3;
    EXPECT_EQ(Frame(), (Steps{0, 1, 2}));
    EXPECT_EQ(still->m_TimelinePositionPrevious, 3.0f);
    delete still;

    // Not running, marked, deactivated, or naming no timeline: skipped.
    Runner(0, 0, 1)->m_bTimelineRunning = false;
    Runner(0, 0, 1)->m_bMarked = true;
    Runner(0, 0, 1)->m_bDeactivated = true;
    Runner(7, 0, 1);
    EXPECT_EQ(Frame(), Steps{});

    // The current-event state names the moment while it runs and is restored.
    Instance_DeleteAll();
    Runner(0, 2, 1);
    Event_CurrentType = 3;
    Frame();
    ASSERT_EQ(g_Performed.size(), 1u);
    EXPECT_EQ(g_Performed[0], (PerformedEvent{kMomentType, 2, 0, g_Performed[0].self}));
    EXPECT_EQ(Event_CurrentType, 3);
    // No moment runs while a room change is pending.
    GameStateCode = 1;
    EXPECT_EQ(Frame(), Steps{});
}

TEST_F(Timelines, TableOperations)
{
    Load({Timeline("tl_a", {}), Timeline("tl_b", {}), Timeline("tl_c", {})});
    // A new timeline takes the next index and a made-up name.
    const int32_t added = TimeLine_Add();
    EXPECT_EQ(added, 3);
    EXPECT_STREQ(TimeLine_GetName(added), "__newtimeline3");
    // Deleting the first moves the others down and empties the last slot.
    CTimeLine* second = TimeLine_Data(1);
    TimeLine_Delete(0);
    EXPECT_EQ(g_TimeLineCount, 4);
    EXPECT_EQ(TimeLine_Data(0), second);
    EXPECT_STREQ(TimeLine_GetName(1), "tl_c");
    EXPECT_STREQ(TimeLine_GetName(2), "__newtimeline3");
    EXPECT_EQ(TimeLine_Data(3), nullptr);

    // Script moments keep their steps in order; an existing step is kept.
    CTimeLine* t = TimeLine_Data(2);
    for (int32_t step : {10, 2, 6}) t->AddScript(step, step);
    t->AddScript(6, 99);
    ASSERT_EQ(t->Count(), 3);
    EXPECT_EQ(t->Step(0), 2);
    EXPECT_EQ(t->Entry(1), uintptr_t{6 * 2 + 1});
    t->ClearMoment(7);  // no such step
    EXPECT_EQ(t->Count(), 3);
    t->ClearMoment(6);
    ASSERT_EQ(t->Count(), 2);
    EXPECT_EQ(t->Step(1), 10);
    t->Clear();
    EXPECT_EQ(t->Count(), 0);
}

} // namespace

} // namespace timelines_test
