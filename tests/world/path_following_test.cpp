// Instances following paths in a played game: the game data's paths are read
// by the loader, path_start starts an instance on one, and every frame's
// motion pass moves it along, performs End Of Path at an end and applies the
// end action. The instance shows x, y and direction at each End Step.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/assets/path.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace path_following_test {

namespace {

using namespace general;
using machine_game::Show;

std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "exit.i\nend\n"; }
// A built-in instance variable, read or written by the game's code. The
// builder lists a name as a built-in when some code reads it through push.b:
// kBuiltinNames, which no event runs, does so for the names used here.
std::string Builtin(const std::string& name) { return "push.v self." + name + "\n"; }
std::string SetBuiltin(const std::string& name, double value) { return Num(value) + "pop.v.v self." + name + "\n"; }
const std::string kBuiltinNames = [] {
    std::string text = "code builtin_names\n";
    for (const char* name : {"x", "y", "direction", "path_index", "path_scale", "path_orientation"})
        text += std::string("push.b.v self.") + name + "\npopz.v\n";
    return text + "exit.i\nend\n";
}();

// path_start(path, speed, end action, absolute).
std::string Start(int path, double speed, int endAction, bool absolute)
{
    return Do("path_start", {Int32(path), Num(speed), Int32(endAction), Bool(absolute)});
}

// Path 0 runs 100 pixels to the right at full speed; path 1 does so at
// half speed at its end; path 2 has no points; path 3 is a closed square.
constexpr const char* kPaths = "path straight open\npoint 0 0\npoint 100 0\n"
                               "path slowing open\npoint 0 0 100\npoint 100 0 50\n"
                               "path empty\n"
                               "path square\npoint 0 0\npoint 100 0\npoint 100 100\npoint 0 100\n";

class PathFollowing : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }

    // Plays a game whose one instance, made at (50, 60), runs `create` as its
    // creation code; `frames` frames; the lines shown.
    std::string Play(const std::string& create, int frames)
    {
        const size_t mark = console.Lines().size();
        machine_game::StartGame(sandbox, std::string(kPaths) +
                                             "object o\nevent 0 0 create\nevent 3 2 endstep\nevent 7 8 pathend\n"
                                             "room r0 speed 1000\ninstance 0 50 60\nroomorder 0\n" +
                                             Code("create", create) +
                                             Code("endstep", Show(Builtin("x")) + Show(Builtin("y")) +
                                                                 Show(Builtin("direction"))) +
                                             Code("pathend", Show(Str("end"))) + kBuiltinNames);
        int exitCode = 0;
        for (int tick = 0; tick < frames + 1; ++tick) EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return machine_game::WithoutStartupLines(console.Lines(), mark);
    }
    StorageSandbox sandbox;
    ConsoleCapture console;
};

struct FollowCase {
    const char* name;
    std::string create;
    int frames;
    std::string shown;
};

class PathFollowingCases : public PathFollowing, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(PathFollowingCases, MovesAlongAndActsAtTheEnd)
{
    const FollowCase& c = GetParam();
    EXPECT_EQ(Play(c.create, c.frames), c.shown);
}

// Speed 25 on a path of length 100: a quarter of it a frame.
const FollowCase kFollowCases[] = {
    // Absolute: the instance is put on the path's start; at the end it
    // stops there (action 0) and the path is left.
    {"AbsoluteStopsAtTheEnd", Start(0, 25, 0, true), 5,
     "25\n0\n0\n50\n0\n0\n75\n0\n0\nend\n100\n0\n0\n100\n0\n0\n"},
    // Relative: the path's start lies where the instance stands.
    {"RelativeStartsWhereItStands", Start(0, 25, 0, false), 4, "75\n60\n0\n100\n60\n0\n125\n60\n0\nend\n150\n60\n0\n"},
    // Action 1 starts again from the path's start.
    {"RestartGoesBackToTheStart", Start(0, 25, 1, false), 5,
     "75\n60\n0\n100\n60\n0\n125\n60\n0\nend\n50\n60\n180\n75\n60\n0\n"},
    // Action 2 goes on from the end, the path moved by its own extent.
    {"ContinueCarriesOnFromTheEnd", Start(0, 25, 2, false), 5,
     "75\n60\n0\n100\n60\n0\n125\n60\n0\nend\n150\n60\n0\n175\n60\n0\n"},
    // Action 3 turns back along the path.
    {"ReverseTurnsBack", Start(0, 25, 3, false), 5,
     "75\n60\n0\n100\n60\n0\n125\n60\n0\nend\n150\n60\n0\n125\n60\n180\n"},
    // A negative speed runs from the end to the start.
    {"NegativeSpeedRunsBackwards", Start(0, -25, 0, true), 4, "75\n0\n180\n50\n0\n180\n25\n0\n180\nend\n0\n0\n180\n"},
    // The point speeds scale the step: half speed at the path's end.
    {"PointSpeedsScaleTheStep", Start(1, 25, 0, true), 2, "25\n0\n0\n46.88\n0\n0\n"},
    // Scale and orientation: twice as large, turned a quarter to the left.
    {"ScaleAndOrientationTurnThePath",
     Start(0, 25, 0, false) + SetBuiltin("path_scale", 2) + SetBuiltin("path_orientation", 90), 2,
     "50\n35\n90\n50\n10\n90\n"},
    // Speed 0 stands still at the start: no end is reached.
    {"SpeedZeroStandsStill", Start(0, 0, 1, true), 2, "0\n0\n0\n0\n0\n0\n"},
    // A closed path comes back to its first point.
    {"ClosedSquareGoesRound", Start(3, 100, 0, true), 4, "100\n0\n0\n100\n100\n270\n0\n100\n180\nend\n0\n0\n90\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PathFollowingCases, ::testing::ValuesIn(kFollowCases),
                         [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

// A path that does not exist or has no length leaves the instance without a
// path, where it stands; so does path_end.
TEST_F(PathFollowing, NoPathToFollow)
{
    for (const std::string& start :
         {Start(9, 25, 0, true), Start(2, 25, 0, true), Start(0, 25, 0, false) + Do("path_end")}) {
        SCOPED_TRACE(start);
        const std::string shown = Play(start + Show(Builtin("path_index")), 1);
        EXPECT_EQ(shown, "-1\n50\n60\n0\n");
        machine_game::EndGame();
        Startup_Reset();
    }
}

// The paths of the game data, as the path builtins see them.
TEST_F(PathFollowing, TheGameDataPathsAreLoaded)
{
    const std::string shown =
        Play(Show(Call("path_get_name", {Int32(0)})) + Show(Call("path_get_length", {Int32(0)})) +
                 Show(Call("path_get_closed", {Int32(0)})) + Show(Call("path_exists", {Int32(2)})) +
                 Show(Call("path_get_length", {Int32(3)})) + Show(Call("path_get_number", {Int32(3)})) +
                 Show(Call("asset_get_index", {Str("square")})) + Do("game_end"),
             1);
    EXPECT_EQ(shown.substr(0, shown.find("50\n60\n")), "straight\n100\n0\n1\n400\n4\n3\n");
}

// The game data's closed square has five computed points (its first one
// again at the end) and is half way round at its opposite corner; a path
// made by path_add is at (0, 0) with speed 100, and the slot of a deleted
// path is not taken again.
TEST_F(PathFollowing, ComputedSquareAndAddedPaths)
{
    const std::string shown =
        Play(Show(Call("path_get_x", {Int32(3), Num(0.5)})) + Show(Call("path_get_y", {Int32(3), Num(0.5)})) +
                 Call("path_add") + "pop.v.v local.p\n" + Show(Local("p")) +
                 Show(Call("path_get_x", {Local("p"), Num(0.5)})) + Show(Call("path_get_y", {Local("p"), Num(0)})) +
                 Show(Call("path_get_speed", {Local("p"), Num(0.5)})) + Do("path_delete", {Local("p")}) +
                 Show(Call("path_add")) + Do("game_end"),
             1);
    EXPECT_EQ(shown.substr(0, shown.find("50\n60\n")), "100\n100\n4\n0\n0\n100\n5\n");
    ASSERT_NE(Path_Get(3), nullptr);
    EXPECT_EQ(Path_Get(3)->ComputedCount(), 5);
    EXPECT_EQ(Path_Get(3)->Length(), 400.0f);
}

// draw_path puts one vertex about every 4 pixels of the length: a path of
// length 2 draws nothing (the batch keeps the square drawn before it), one
// of length 6 draws 2 vertices, and closed, one more. A path with a point
// that is not a number, or is infinite, has no finite length and draws
// nothing.
TEST_F(PathFollowing, DrawnPathsTakeAVertexEveryFourPixels)
{
    const struct {
        const char* path;
        int32_t vertices;
    } cases[] = {{"path p open\npoint 0 0\npoint 2 0\n", 101},
                 {"path p open\npoint 0 0\npoint 6 0\n", 2},
                 {"path p\npoint 0 0\npoint 3 0\n", 3},
                 {"path p open\npoint 0 0\npoint nan 0\npoint 6 0\n", 101},
                 {"path p\npoint 0 0\npoint inf 0\n", 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        machine_game::StartGame(sandbox, std::string(kPaths) + c.path +
                                             "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                                             "roomorder 0\n" +
                                             Code("create", Do("draw_path", {Int32(3), Int32(0), Int32(0), Bool(true)}) +
                                                                Do("draw_path", {Int32(4), Int32(0), Int32(0), Bool(true)})));
        int exitCode = 0;
        ASSERT_TRUE(Runner_StateMachine(&exitCode));
        EXPECT_EQ(g_D3DBatch.kind, kPrimLineStrip);
        EXPECT_EQ(g_D3DBatch.count, c.vertices);
        machine_game::EndGame();
        Startup_Reset();
    }
}

// A path that a game builds a point at a time is computed once, when it is
// next read: 100,000 points in a smooth path (collinear, one pixel apart,
// so the smooth path runs straight from the first to the last). Edits stop
// at 100,000 points: a point added to a full path is refused, and a path
// of 3 points appended to itself 16 times stops at 98,304 (3 x 2^15), the
// append that would pass the bound being refused whole.
TEST_F(PathFollowing, EditsOfAPathAreComputedWhenReadAndBounded)
{
    static_assert(kPathMaxPoints == 100000);
    const auto loop = [](const std::string& name, int count, const std::string& body) {
        return Int32(0) + SetLocal("i") + name + "_top:\n" + Local("i") + Int32(count) + "set.v.v lt\nbf " + name +
               "_end\n" + body + Local("i") + Int32(1) + "add.v.v\n" + SetLocal("i") + "b " + name + "_top\n" + name +
               "_end:\n";
    };
    const std::string shown = Play(
        Call("path_add") + SetLocal("p") + Do("path_set_kind", {Local("p"), Int32(1)}) +
            Do("path_set_closed", {Local("p"), Bool(false)}) +
            loop("add", 100000, Do("path_add_point", {Local("p"), Local("i"), Num(0), Num(100)})) +
            Show(Call("path_get_number", {Local("p")})) + Show(Call("path_get_length", {Local("p")})) +
            Do("path_add_point", {Local("p"), Num(5), Num(5), Num(100)}) +
            Do("path_insert_point", {Local("p"), Int32(0), Num(5), Num(5), Num(100)}) +
            Show(Call("path_get_number", {Local("p")})) + Show(Call("path_get_x", {Local("p"), Num(0.5)})) +
            Call("path_add") + SetLocal("q") + Do("path_add_point", {Local("q"), Num(0), Num(0), Num(100)}) +
            Do("path_add_point", {Local("q"), Num(10), Num(0), Num(100)}) +
            Do("path_add_point", {Local("q"), Num(10), Num(10), Num(100)}) +
            loop("twice", 16, Do("path_append", {Local("q"), Local("q")})) +
            Show(Call("path_get_number", {Local("q")})) + Show(Call("path_get_point_y", {Local("q"), Int32(98303)})) +
            Do("game_end"),
        1);
    EXPECT_EQ(shown.substr(0, shown.find("50\n60\n")), "100000\n99999\n100000\n49999.50\n98304\n10\n");
}

// mp_grid_draw draws every cell of the grid as a filled rectangle (a fan
// round its corners), green when free and red when forbidden, column by column:
// the batch holds the last cell's.
TEST_F(PathFollowing, AGridDrawsItsCells)
{
    for (const bool forbidden : {true, false}) {
        SCOPED_TRACE(forbidden ? "last cell forbidden" : "last cell free");
        const std::string add = forbidden ? Do("mp_grid_add_cell", {Local("g"), Int32(1), Int32(0)}) : "";
        machine_game::StartGame(sandbox, "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                                         "roomorder 0\n" +
                                             Code("create", Call("mp_grid_create", {Int32(16), Int32(8), Int32(2),
                                                                                    Int32(1), Int32(4), Int32(4)}) +
                                                                "pop.v.v local.g\n" + add +
                                                                Do("mp_grid_draw", {Local("g")})));
        int exitCode = 0;
        ASSERT_TRUE(Runner_StateMachine(&exitCode));
        ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleFan);
        ASSERT_EQ(g_D3DBatch.count, 5);
        ASSERT_EQ(g_D3DBatch.stride, static_cast<int32_t>(sizeof(Graphics_Vertex24)));
        Graphics_Vertex24 first;
        std::memcpy(&first, g_D3DBatch.memory.data(), sizeof first);
        const float x = first.x, y = first.y;
        const uint32_t colour = first.colour;
        EXPECT_EQ(x, 20.0f);
        EXPECT_EQ(y, 8.0f);
        EXPECT_EQ(colour, forbidden ? 0xFF0000FFu : 0xFF008000u);
        machine_game::EndGame();
        Startup_Reset();
    }
}

} // namespace

} // namespace path_following_test
