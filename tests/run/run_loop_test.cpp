// The run loop and room switching through the real loader, start and frame:
// event handlers are bound to test functions that record what ran and act
// (create an instance, ask for a room, set an alarm).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/primitives.h"
#include "runner/interpreter/code.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/code_log.h"
#include "tests/support/game_file.h"

namespace run_loop_test {

namespace {

using code_log::Action;
using code_log::g_actions;
using code_log::g_log;
using code_log::Handler;

// Builds games of one or two rooms, plays them frame by frame and checks which events ran, in
// which room, and with what instance state. A test first describes objects and rooms in the
// builder, then sets actions by code name, then calls Start, which loads the game, binds the code
// to the shared Handler and begins play. Handler's records land in g_log as "name@id", which
// Logged and Count search. A test asks for a room, a restart or the end by writing GameStateCode,
// which the run loop acts on. The frame pacing test at the end needs no game and checks the
// computed present interval and wait.
class RunLoop : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        // Both are globals shared by the tests, and an action may hold references to locals of a
        // test that has already returned.
        g_actions.clear();
        g_log.clear();
    }

    int Code(const std::string& name)
    {
        gamedata::CodeEntry e;
        e.name = name;
        // The body is a bare exit, because Start binds the entry to Handler; the entry's name is
        // what selects the action and labels the log.
        e.words = {bc::Op(OP_EXIT, VT_INT)};
        return b.AddCode(e);
    }
    // An object with handlers (type, subtype, code name).
    int Object(const std::string& name, std::vector<std::tuple<int, int, std::string>> events, bool persistent = false)
    {
        gamedata::ObjectInfo o;
        o.name = name;
        o.persistent = persistent;
        for (auto& [type, subtype, code] : events) o.events.push_back({type, subtype, Code(code)});
        return b.AddObject(o);
    }

    // Loads the game, binds every code object to the handler and starts play.
    void Start()
    {
        // A failed ASSERT leaves only this helper, so the calling test would go on without a
        // started game.
        ASSERT_TRUE(LoadGame(b));
        for (int32_t i = 0; i < g_CodeTableCount; ++i) {
            CCode* code = g_ppCodeTable[i];
            if (code == nullptr) continue;
            // The code object gets a raw pointer to the record, so the fixture owns the records.
            // Holding them by unique_ptr keeps their addresses fixed while the vector grows.
            records.push_back(std::make_unique<CompiledFunctionRecord>(CompiledFunctionRecord{code->i_pName, &Handler}));
            code->i_pFunc = records.back().get();
        }
        // Binding has to come first, since starting play already runs Create and room creation
        // code.
        Run_Start();
    }

    bool Logged(const std::string& entry) const
    {
        return std::find(g_log.begin(), g_log.end(), entry) != g_log.end();
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        // rfind from position 0 matches only at the start of an entry, so "step@" does not count
        // "endstep@100001". The comparison adds 1 or 0.
        for (const auto& e : g_log) n += e.rfind(prefix, 0) == 0;
        return n;
    }

    gamedata::GameDataBuilder b;
    std::vector<std::unique_ptr<CompiledFunctionRecord>> records;
};

constexpr int kBeginStep = 1, kStep = 0;

TEST_F(RunLoop, InstanceMadeInBeginStepGetsStepButNoBeginStepThatFrame)
{
    const int obj = Object("o", {{EVENT_STEP, kBeginStep, "begin"}, {EVENT_STEP, kStep, "step"}});
    b.Header().roomOrder = {0};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{10, 10, obj, 100001}}});
    b.Header().lastInstanceId = 100001;
    int32_t newId = 0;
    g_actions["begin"] = [&](CInstance*) {
        // The id check limits this to one creation; without it the new instance's own Begin Step
        // in the second frame would make another.
        if (newId == 0) newId = Room_CreateInstance(0, 0, 0)->m_ID;
    };
    Start();
    Run_Frame();
    ASSERT_NE(newId, 0);
    EXPECT_FALSE(Logged("begin@" + std::to_string(newId)));
    EXPECT_TRUE(Logged("step@" + std::to_string(newId)));
    g_log.clear();
    Run_Frame();
    EXPECT_TRUE(Logged("begin@" + std::to_string(newId)));
}

TEST_F(RunLoop, TheGameStartsInTheDefaultColourAndStopsInOpaqueBlack)
{
    const int obj = Object("o", {{EVENT_STEP, kStep, "step"}});
    b.Header().roomOrder = {0};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{10, 10, obj, 100001}}});
    b.Header().lastInstanceId = 100001;
    b.Options().constants = {{"@@DrawColour", "0x123456"}};
    g_actions["step"] = [](CInstance*) {
        // Half alpha is 0.5 * 255 = 127.5, cut to 127, which is the 0x7F in the top byte checked
        // after the frame.
        ZVTESL_draw_set_alpha(0.5f);
        ZVTESL_draw_set_colour(0x00FF00);
    };
    // A colour other than the one in the options, so the check after Start proves that the start
    // set it.
    ZVTESL_draw_set_colour(0xFFFFFF);
    Start();
    // New-format data: the start returns to the options' colour.
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0xFF123456u);
    Run_Frame();
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0x7F00FF00u);
    Run_StopGame();
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0xFF000000u);
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawAlpha, 255);
}

TEST_F(RunLoop, RoomChangeInBeginStepStopsTheFrameAndSwitchesAtItsEnd)
{
    const int obj = Object("o", {{EVENT_STEP, kBeginStep, "begin"}, {EVENT_STEP, kStep, "step"},
                                 {EVENT_STEP, 2, "endstep"}, {EVENT_OTHER, 5, "roomend"}});
    b.Header().roomOrder = {0, 1};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, obj, 100001}, {0, 0, obj, 100002}}});
    b.AddRoom("r1");
    // A room's index written to GameStateCode asks for that room. The first instance's Begin Step
    // does so, and the second instance's is then skipped.
    g_actions["begin"] = [](CInstance*) { GameStateCode = 1; };
    Start();
    Run_Frame();
    EXPECT_EQ(Count("begin@"), 1);  // no further instance got Begin Step
    EXPECT_EQ(Count("step@"), 0);
    EXPECT_EQ(Count("endstep@"), 0);
    EXPECT_EQ(Count("roomend@"), 2);  // the switch happened at the end of the frame
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
}

TEST_F(RunLoop, AlarmOfOneFiresNextFrameAndAlarmOfZeroNever)
{
    const int obj = Object("o", {{EVENT_CREATE, 0, "create"}, {EVENT_ALARM, 0, "alarm0"}, {EVENT_ALARM, 1, "alarm1"}});
    b.Header().roomOrder = {0};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, obj, 100001}}});
    g_actions["create"] = [](CInstance* self) {
        // An alarm of 1 counts down to 0 and fires in the next frame. One set to 0 goes to -1
        // without firing, and -1 stays idle.
        self->m_Alarms[0] = 1;
        self->m_Alarms[1] = 0;
    };
    Start();
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    Run_Frame();
    EXPECT_EQ(Count("alarm0@"), 1);
    EXPECT_EQ(instance->m_Alarms[1], -1);
    // Three more frames show that a fired alarm does not repeat.
    for (int i = 0; i < 3; ++i) Run_Frame();
    EXPECT_EQ(Count("alarm0@"), 1);
    EXPECT_EQ(Count("alarm1@"), 0);
}

TEST_F(RunLoop, PersistentRoomKeepsItsStateOnReentry)
{
    const int obj = Object("o", {{EVENT_CREATE, 0, "create"}, {EVENT_STEP, kStep, "step"}});
    const int roomCode = Code("roomcode");
    b.Header().roomOrder = {0, 1};
    // The true after the speed makes this room persistent, and the placed x of 5 differs from the
    // 42 that Create sets.
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, true, 0, true, roomCode, {{5, 5, obj, 100001}}});
    b.AddRoom("r1");
    g_actions["create"] = [](CInstance* self) { self->m_X = 42; };
    Start();
    EXPECT_EQ(Count("create@"), 1);
    EXPECT_EQ(Count("roomcode@"), 1);
    // Written between frames, the request is carried out by the next Run_Frame, just as one made
    // inside an event.
    GameStateCode = 1;
    Run_Frame();
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(Instance_FindById(100001), nullptr);  // kept inside the room state
    GameStateCode = 0;
    Run_Frame();
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(Count("create@"), 1);
    EXPECT_EQ(Count("roomcode@"), 1);
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    // A room built anew without Create would give 5, and one with Create would raise the count to
    // 2; 42 with a count of 1 means the old instance came back.
    EXPECT_EQ(instance->m_X, 42.0f);
    g_log.clear();
    Run_Frame();
    // The returned instance is also active again and receives events.
    EXPECT_TRUE(Logged("step@100001"));
}

TEST_F(RunLoop, RoomChangeDuringFirstRoomStartSwitchesRightAfterIt)
{
    const int obj = Object("o", {{EVENT_CREATE, 0, "create"}, {EVENT_OTHER, 4, "roomstart"}});
    b.Header().roomOrder = {0, 1};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, obj, 100001}}});
    b.AddRoom(gamedata::RoomInfo{"r1", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, obj, 100002}}});
    g_actions["create"] = [](CInstance* self) {
        // The object is placed in both rooms, so the id check keeps the second room's instance
        // from asking for a room again.
        if (self->m_ID == 100001) GameStateCode = 1;
    };
    Start();
    // No frame has run yet: Start alone carries out the switch and completes the second room's
    // start.
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
    EXPECT_TRUE(Logged("create@100002"));
    EXPECT_TRUE(Logged("roomstart@100002"));
}

TEST_F(RunLoop, PersistentInstanceIsCarriedToTheNextRoom)
{
    const int keeper = Object("keeper", {{EVENT_CREATE, 0, "create"}}, true);
    b.Header().roomOrder = {0, 1};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, keeper, 100001}}});
    // The next room places the same instance: it exists there once, with
    // the carried state, and gets no second Create.
    b.AddRoom(gamedata::RoomInfo{"r1", "", 640, 480, 1000, false, 0, true, -1, {{7, 7, keeper, 100001}}});
    // Adding instead of assigning exposes a repeated Create: the carried instance has 0 + 100 =
    // 100, a second Create on it would give 200, and one on a fresh copy placed at 7 would give
    // 107.
    g_actions["create"] = [](CInstance* self) { self->m_X += 100; };
    Start();
    GameStateCode = 1;
    Run_Frame();
    EXPECT_EQ(Room_ActiveCount(), 1);
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_X, 100.0f);
    EXPECT_EQ(Count("create@"), 1);
}

TEST_F(RunLoop, EndAndRestartByGameStateCode)
{
    const int obj = Object("o", {{EVENT_CREATE, 0, "create"}, {EVENT_OTHER, 3, "gameend"}});
    b.Header().roomOrder = {0};
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, obj, 100001}}});
    Start();
    GameStateCode = GAME_STATE_RESTART;
    Run_Frame();
    EXPECT_TRUE(g_GameRunning);
    // One Create comes from the start and one from the restart, which ran Game End once in between
    // and left the game running.
    EXPECT_EQ(Count("create@"), 2);
    EXPECT_EQ(Count("gameend@"), 1);
    GameStateCode = GAME_STATE_END;
    Run_Frame();
    EXPECT_FALSE(g_GameRunning);
}

// Suites named ...DeathTest run first, while the process is still small.
using RunLoopDeathTest = RunLoop;

// "-headless" ends the process once a new room's creation code has run; a
// room without creation code goes on to its Room Start.
TEST_F(RunLoopDeathTest, HeadlessExitsOnlyAfterRoomCreationCode)
{
    const int obj = Object("o", {{EVENT_OTHER, 4, "roomstart"}});
    b.Header().roomOrder = {0, 1};
    // The -1 means no creation code, so with the flag already set Start still gets through this
    // room.
    b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, false, 0, true, -1, {{0, 0, obj, 100001}}});
    b.AddRoom(gamedata::RoomInfo{"r1", "", 640, 480, 1000, false, 0, true, Code("roomcode"), {{0, 0, obj, 100002}}});
    g_Startup.headlessExit = true;
    Start();
    EXPECT_TRUE(Logged("roomstart@100001"));
    GameStateCode = 1;
    // The death test runs the frame in a child process, so the exit ends the child and this
    // process goes on with its state unchanged.
    EXPECT_EXIT(Run_Frame(), ::testing::ExitedWithCode(0), "");
    // The flag is global and would end later tests at their first room with creation code.
    g_Startup.headlessExit = false;
}

// The pacing of a frame from its rate and the display: a 30 fps game on a 60
// Hz display presents every second refresh and does not sleep.
TEST(FramePacing, PresentIntervalFromTheRefreshRate)
{
    struct Case {
        double refresh;
        int32_t rate;
        bool fixed;
        int64_t elapsed;
        int32_t interval;
        // Times are in microseconds, and the wait is what remains of the frame after the elapsed
        // part.
        int64_t wait;
    };
    // The refresh rate divided by the frame rate gives q. Near a whole number, q becomes the
    // present interval and nothing is slept: 60 / 20 gives 3. Otherwise the interval is 1 and the
    // sleep fills the frame: at 25 fps, 1000000 / 25 - 10000 = 30000. A rate above the refresh,
    // such as 1000 on 60 Hz, also gets interval 1 but no sleep.
    const Case cases[] = {
        {60.0, 30, true, 0, 2, 0},
        {60.0, 60, true, 1000, 1, 0},
        {144.0, 30, true, 0, 1, 33333},        // q = 4.8: too far from 5
        {60.0, 25, true, 10000, 1, 30000},      // q = 2.4: not near an integer
        {60.0, 1000, true, 0, 1, 0},
        {60.0, 20, true, 2'000'000, 3, 0},
    };
    for (const Case& c : cases) {
        FrameTiming t;
        t.refreshRate = c.refresh;
        Run_ComputeFramePacing(c.rate, c.fixed, c.elapsed, &t);
        EXPECT_EQ(t.presentInterval, c.interval) << c.refresh << " Hz, " << c.rate << " fps";
        EXPECT_EQ(t.wait, c.wait) << c.refresh << " Hz, " << c.rate << " fps";
    }
    FrameTiming noVsync;
    noVsync.verticalSync = false;
    Run_ComputeFramePacing(25, true, 0, &noVsync);
    EXPECT_EQ(noVsync.presentInterval, 0);
    // Without vertical sync the sleep does all the pacing: 1000000 / 25 = 40000.
    EXPECT_EQ(noVsync.wait, 40000);
    // A present that waits for no display cannot stand in for the sleep.
    FrameTiming noDisplay;
    noDisplay.displaySync = false;
    Run_ComputeFramePacing(30, true, 0, &noDisplay);
    // The wait is the whole frame, 1000000 / 30 = 33333.
    EXPECT_EQ(noDisplay.wait, 33333);
}

} // namespace

} // namespace run_loop_test
