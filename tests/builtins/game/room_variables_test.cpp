// The room's built-in variables, the frame clock, the frame rate and the
// pacing of frames, played as a game is: a game made by the builder goes
// through the runner's globals, the loader and the preparation of the game,
// play starts and runs frame by frame, and the game's code runs on the
// interpreter with the real builtins. Time is the test's own clock: it moves
// one microsecond a reading (or as a test sets) and by the whole wait of a
// sleep, so that frame times are exact and nothing waits for real.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/threads/performance_clock.h"
#include "platform/shell/stop_request.h"
#include "runner/builtins/game/global_variables.h"
#include "runner/gamefile/game_header.h"
#include "runner/session/high_score.h"
#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/score_state.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/random.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/timing.h"
#include "runner/objects/builtin_variables.h"
#include "runner/probes/debugger_link.h"
#include "runner/world/room.h"
#include "tests/audio/audio_fixture.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"

namespace room_variables_test {

namespace {

struct TestClock {
    static inline int64_t ticks = 0;
    static inline int64_t step = 1;  // microseconds a reading moves the clock on
    static bool Frequency(int64_t* out) { return *out = 1'000'000, true; }
    static bool Counter(int64_t* out)
    {
        *out = ticks;
        ticks += step;
        return true;
    }
    static void Wait(uint32_t milliseconds) { ticks += int64_t{milliseconds} * 1000; }
    struct Clock final : PerformanceClock {
        bool QueryFrequency(int64_t* out) override { return Frequency(out); }
        bool QueryCounter(int64_t* out) override { return Counter(out); }
        void WaitTimeout(uint32_t milliseconds) override { Wait(milliseconds); }
    };
    static inline Clock kClock;
};

// Assembly that writes a text, or a variable's value read as a built-in, to
// the debug console.
std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}
std::string Show(const std::string& variable)
{
    return "push.b.v self." + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}
// The variable's name and value, one line each.
std::string ShowNamed(const std::string& variable) { return Say(variable) + Show(variable); }
// A write of the variable. The builder lists a name as a built-in when some
// code reads it through push.b, so each written built-in is read somewhere.
std::string Set(const std::string& variable, const std::string& value)
{
    return "push.d " + value + "\npop.v.d self." + variable + "\n";
}
std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "exit.i\nend\n"; }

class PlayedGame : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        TestClock::ticks = 0;
        TestClock::step = 1;
        PerformanceClock_InstallService(&TestClock::kClock);
        // No mixing thread may wait on the test's clock.
        audio_test::InstallMemoryOutput();
    }

    // Sets up the runner's globals, loads the game described, prepares it
    // (global initialisation code included) and, unless told not to, starts
    // play in its first room.
    void Play(const std::string& description, bool start = true)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        Runner_InitGlobals();
        Code_Function_FreeAll();
        ASSERT_TRUE(LoadGameBytes(bytes));
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        loaded = true;
        if (start) Run_Start();
    }
    // Stops play and ends the game as the shutdown does.
    void End()
    {
        if (!loaded) return;
        loaded = false;
        Run_StopGame();
        Runner_EndGame();
    }
    // Runs frames while the game runs; the start of each frame in order.
    std::vector<int64_t> Frames(int n)
    {
        std::vector<int64_t> starts;
        for (int i = 0; i < n && g_GameRunning; ++i) {
            Run_Frame();
            starts.push_back(g_FrameTiming.frameStart);
        }
        return starts;
    }
    // The line that the console had after the first line holding the text.
    std::string After(const std::string& text) const
    {
        const auto& lines = console.Lines();
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == text + "\n") return lines[i + 1].substr(0, lines[i + 1].size() - 1);
        return "<none>";
    }
    // The line after the last line holding the text.
    std::string AfterLast(const std::string& text) const
    {
        const auto& lines = console.Lines();
        for (size_t i = lines.size(); i-- > 1;)
            if (lines[i - 1] == text + "\n") return lines[i].substr(0, lines[i].size() - 1);
        return "<none>";
    }

    bool loaded = false;
};

// The room of both formats: read from the room file, written back into the
// current room, the colour and its second spelling one field.
TEST_F(PlayedGame, RoomVariablesReadAndWriteTheCurrentRoom)
{
    const std::string create =
        ShowNamed("room_width") + ShowNamed("room_height") + ShowNamed("room_persistent") +
        ShowNamed("background_color") + ShowNamed("background_colour") + ShowNamed("background_showcolor") +
        ShowNamed("background_showcolour") + ShowNamed("view_enabled") +
        Say("write") + Set("room_width", "1024.5") + Set("room_height", "700") + Set("background_colour", "255") +
        Set("background_showcolor", "0") + Set("view_enabled", "1") + Say("after") + ShowNamed("room_width") +
        ShowNamed("background_color") + ShowNamed("background_showcolour") + ShowNamed("view_enabled");
    for (const char* major : {"1", "2"}) {
        SCOPED_TRACE(std::string("major version ") + major);
        Play(std::string("header major ") + major +
             "\nobject o\nevent 0 0 create\nroom r0 size 800 600 colour 0x123456 speed 1000\ninstance 0 0 0\n"
             "roomorder 0\n" + Code("create", create));
        EXPECT_EQ(After("room_width"), "800");
        EXPECT_EQ(After("room_height"), "600");
        EXPECT_EQ(After("room_persistent"), "0");
        EXPECT_EQ(After("background_color"), "1193046");
        EXPECT_EQ(After("background_colour"), "1193046");
        EXPECT_EQ(After("background_showcolor"), "1");
        EXPECT_EQ(After("background_showcolour"), "1");
        EXPECT_EQ(After("view_enabled"), "0");
        EXPECT_EQ(AfterLast("room_width"), "1024");  // ties to even
        EXPECT_EQ(AfterLast("background_color"), "255");
        EXPECT_EQ(AfterLast("background_showcolour"), "0");
        EXPECT_EQ(AfterLast("view_enabled"), "1");
        ASSERT_NE(CurrentRoom, nullptr);
        EXPECT_EQ(CurrentRoom->m_width, 1024);
        EXPECT_EQ(CurrentRoom->m_height, 700);
        EXPECT_EQ(CurrentRoom->m_colour, 255u);
        EXPECT_FALSE(CurrentRoom->m_showColour);
        EXPECT_TRUE(CurrentRoom->m_viewsEnabled);
        End();
    }
}

// A room made persistent by the game keeps its state when it is left: the
// instance is not created again and keeps what it was given.
TEST_F(PlayedGame, WritingRoomPersistentKeepsTheRoom)
{
    const std::string create =
        Say("create") + Set("room_persistent", "1") + Set("x", "42") + ShowNamed("room_persistent") + ShowNamed("x");
    Play("object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0 id 100001\n"
         "room r1 speed 1000\nroomorder 0 1\n" + Code("create", create));
    EXPECT_EQ(After("room_persistent"), "1");
    EXPECT_TRUE(Run_RoomPersistent);
    GameStateCode = 1;
    Frames(1);
    ASSERT_EQ(CurrentRoomIndex, 1);
    GameStateCode = 0;
    Frames(1);
    ASSERT_EQ(CurrentRoomIndex, 0);
    int creates = 0;
    for (const std::string& line : console.Lines()) creates += line == "create\n";
    EXPECT_EQ(creates, 1);
    const CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_X, 42.0f);
}

// Old-format games are timed by the room: a written room speed paces the
// next frames (25 does not divide the display's 60 Hz, so the frame sleeps
// in every host).
TEST_F(PlayedGame, RoomSpeedOfOldFormatGamesPacesTheRoom)
{
    Play("header major 1\nobject o\nevent 0 0 create\nroom r0 speed 30\ninstance 0 0 0\nroomorder 0\n" +
         Code("create", ShowNamed("room_speed") + Set("room_speed", "25") + ShowNamed("room_speed")));
    EXPECT_EQ(After("room_speed"), "30");
    EXPECT_EQ(AfterLast("room_speed"), "25");
    ASSERT_NE(CurrentRoom, nullptr);
    EXPECT_EQ(CurrentRoom->m_speed, 25);
    const std::vector<int64_t> starts = Frames(4);
    ASSERT_EQ(starts.size(), 4u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 40'000);
        EXPECT_LT(starts[i] - starts[i - 1], 41'000);
    }
}

// New-format games are timed by the header's game speed, which starts the
// frame clock: room_speed reads it, frames are paced by it, fps counts the
// frames of the last second and delta_time measures the frame steps.
TEST_F(PlayedGame, GameSpeedOfTheHeaderPacesNewFormatGames)
{
    Play("header speed 30\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\n"
         "roomorder 0\n" + Code("create", ShowNamed("room_speed") + ShowNamed("fps")) +
         Code("step", ShowNamed("fps") + ShowNamed("delta_time")));
    EXPECT_EQ(After("room_speed"), "30");
    EXPECT_EQ(After("fps"), "0");  // nothing counted before the first second
    const std::vector<int64_t> starts = Frames(70);
    ASSERT_EQ(starts.size(), 70u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 33'333);
        EXPECT_LT(starts[i] - starts[i - 1], 34'500);
    }
    EXPECT_EQ(AfterLast("fps"), "30");
    const double delta = std::atof(AfterLast("delta_time").c_str());
    EXPECT_GE(delta, 33'333);
    EXPECT_LT(delta, 34'500);
}

// The window-less host presents nothing: a room speed that divides the
// display's refresh rate must still sleep, or the game runs unpaced.
TEST_F(PlayedGame, HostWithoutADisplaySleepsForEverySpeed)
{
    for (const int speed : {60, 30, 15}) {
        SCOPED_TRACE(speed);
        Play("header major 1\nobject o\nroom r0 speed " + std::to_string(speed) + "\ninstance 0 0 0\nroomorder 0\n");
        const std::vector<int64_t> starts = Frames(3);
        ASSERT_EQ(starts.size(), 3u);
        const int64_t period = 1'000'000 / speed;
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GE(starts[i] - starts[i - 1], period);
            EXPECT_LT(starts[i] - starts[i - 1], period + 1'000);
        }
        End();
    }
}

// A restart starts the game again with the cursor sprite and the transition
// kind at their defaults.
TEST_F(PlayedGame, RestartResetsTheCursorSpriteAndTheTransitionKind)
{
    const std::string step = ShowNamed("cursor_sprite") + Set("cursor_sprite", "3") +
                             "call.i game_restart, 0\npopz.v\n";
    Play("object o\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" + Code("step", step));
    // The game's writes store 0 as the transition kind: only the run values
    // of a saved game could leave another.
    Run_ScoreState.transitionKind = 4;
    Frames(1);
    EXPECT_EQ(Run_ScoreState.cursorSprite, -1);
    EXPECT_EQ(Run_ScoreState.transitionKind, 0);
    Frames(1);
    EXPECT_EQ(After("cursor_sprite"), "-1");
    EXPECT_EQ(AfterLast("cursor_sprite"), "-1");
}

// Before play starts there is no room: falling lives perform nothing, even
// on an instance that the game's initialisation code made.
TEST_F(PlayedGame, NoMoreLivesNeedsACurrentRoom)
{
    const std::string init = "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\ncall.i instance_create, 3\n"
                             "popz.v\n" + Set("lives", "1") + Set("lives", "0") + ShowNamed("lives");
    Play("header major 1\nobject o\nevent 7 6 nomore\nroom r0 speed 1000\nroomorder 0\nglobalinit init\n" +
             Code("init", init) + Code("nomore", Say("no more lives")),
         false);
    EXPECT_EQ(After("lives"), "0");
    EXPECT_EQ(console.Text().find("no more lives"), std::string::npos) << console.Text();
}

// The end of a game returns what the game owned to its start, so that a
// game change starts the next game as the first one started; what the
// process keeps across games stays.
TEST_F(PlayedGame, GameEndReturnsTheGamesStateToItsStart)
{
    Startup_SetText(&g_Startup.firstGame, "first.win");
    GameChangedFlag = true;
    Play("header major 2\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
    // What the game's code leaves in the built-ins' cells.
    g_GlobalVariables.roomCaption = RefString::FromText("Caption");
    g_GlobalVariables.cells[GLOBAL_CELL_BACKGROUND_X][0] = 7;
    g_GlobalVariables.cells[GLOBAL_CELL_VIEW_OBJECT][0] = 9;
    Frames(2);
    ASSERT_NE(Run_ScoreState.captionScore, nullptr);
    ASSERT_TRUE(g_GameHeader.present);
    ASSERT_GT(Run_StepCounter, 0);
    const uint32_t random = Random_State[0];
    const int32_t randomIndex = Random_Index;

    End();
    EXPECT_EQ(Run_ScoreState.captionScore, nullptr);
    EXPECT_FALSE(g_GameHeader.present);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
    EXPECT_EQ(Run_StepCounter, 0);
    EXPECT_EQ(g_GlobalVariables.roomCaption, nullptr);
    EXPECT_EQ(g_GlobalVariables.cells[GLOBAL_CELL_BACKGROUND_X][0], 0);
    EXPECT_EQ(g_GlobalVariables.cells[GLOBAL_CELL_VIEW_OBJECT][0], -1);
    EXPECT_EQ(g_HighScore.nobody, nullptr);
    EXPECT_EQ(RefString_LiveTexts(), 0) << "every text of the game is released";
    // Kept across games.
    EXPECT_STREQ(g_Startup.firstGame, "first.win");
    EXPECT_TRUE(GameChangedFlag);
    EXPECT_EQ(Random_State[0], random);
    EXPECT_EQ(Random_Index, randomIndex);
}

// The interpreter's check of the debugger link's service (asked for by
// the link's timer, taken at a backward branch) reads the runner's clock,
// so that it follows the clock the runner is given; with a link the code
// runs the normal loop, which counts nothing.
TEST_F(PlayedGame, InterpreterReadsTheRunnersClock)
{
    // current_time is in milliseconds: a reading moves this clock on by one.
    TestClock::step = 1000;
    const std::string loop = "push.i 0\npop.v.i self.i\nloop:\npush.v self.i\npush.i.e 1\nadd.i.v\n"
                             "pop.v.v self.i\npush.v self.i\npush.i 20000\nset.i.v lt\nbt loop\n";
    const std::string create = "push.b.v self.current_time\npop.v.v self.before\n" + loop +
                               "push.b.v self.current_time\npush.v self.before\nsub.v.v\n"
                               "call.i show_debug_message, 1\npopz.v\n";
    g_pDebugLink = &TestClock::ticks;  // any link: the service check asks the clock
    StopRequest_RaiseService();
    Play("object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
         Code("create", Say("elapsed") + create));
    // One reading is current_time's own, one the service check's at the
    // loop's first backward branch, which took the request.
    EXPECT_GE(std::atoi(After("elapsed").c_str()), 2) << console.Text();
    EXPECT_FALSE(StopRequest_TakeService());
}

} // namespace

} // namespace room_variables_test
