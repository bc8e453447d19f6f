// Motion planning in played games: grids searched for paths, the grid's copy
// into a ds_grid, and the linear and potential steps with their path forms,
// among walls the game data places. Each game's creation code does the work
// and shows its answers; the grids and paths it left are read afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/assets/path.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/world/motion_planning.h"
#include "runner/world/mp_grid.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace motion_planning_test {

namespace {

using namespace general;
using machine_game::Show;

std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "exit.i\nend\n"; }
std::string Builtin(const std::string& name) { return "push.v self." + name + "\n"; }
std::string SetBuiltin(const std::string& name, double value) { return Num(value) + "pop.v.v self." + name + "\n"; }
// The builder lists a name as a built-in when some code reads it through
// push.b: this entry, which no event runs, does so for the names used here.
const std::string kBuiltinNames = [] {
    std::string text = "code builtin_names\n";
    for (const char* name : {"x", "y", "direction", "speed", "hspeed", "vspeed"})
        text += std::string("push.b.v self.") + name + "\npopz.v\n";
    return text + "exit.i\nend\n";
}();

// Sprite 0 is a 10 x 10 box, sprite 1 a 2 x 4 post; object 0 moves, objects
// 1 and 2 are solid walls of either size.
constexpr const char* kAssets = "sprite box size 10 10\nsprite post size 2 4\n"
                                "object mover sprite 0\nevent 0 0 create\n"
                                "object wall sprite 0 solid\nobject post sprite 1 solid\n";

using Points = std::vector<std::pair<float, float>>;

Points PathPoints(int32_t index)
{
    Points points;
    if (const CPath* path = Path_Get(index))
        for (int32_t i = 0; i < path->Count(); ++i) points.emplace_back(path->Point(i).x, path->Point(i).y);
    return points;
}

class MotionPlanning : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }

    // Plays one frame of a game whose mover, made at (x, y) in a 640 x 480
    // room beside the `instances` lines, runs `create`; the lines shown.
    std::string Play(const std::string& create, const std::string& instances = "", float x = 50, float y = 50)
    {
        const size_t mark = console.Lines().size();
        machine_game::StartGame(sandbox, std::string(kAssets) + "room r0 speed 1000 size 640 480\ninstance 0 " +
                                             Num2(x) + " " + Num2(y) + "\n" + instances + "roomorder 0\n" +
                                             Code("create", create) + kBuiltinNames);
        int exitCode = 0;
        for (int tick = 0; tick < 2; ++tick) EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return machine_game::WithoutStartupLines(console.Lines(), mark);
    }
    static std::string Num2(float v) { return std::to_string(static_cast<int>(v)); }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

// ---------------------------------------------------------------------------
// Grid search

// Grid 0 of `columns` x `rows` cells of w x h pixels at (left, top) and path 0
// (empty, from path_add), as locals g and p.
std::string GridAndPath(int columns, int rows, int w, int h, int left = 0, int top = 0)
{
    return Call("mp_grid_create", {Int32(left), Int32(top), Int32(columns), Int32(rows), Int32(w), Int32(h)}) +
           SetLocal("g") + Call("path_add") + SetLocal("p");
}
std::string Forbid(const std::vector<std::pair<int, int>>& cells)
{
    std::string text;
    for (auto [c, r] : cells) text += Do("mp_grid_add_cell", {Local("g"), Int32(c), Int32(r)});
    return text;
}
// Shows whether a path was found from (xs, ys) to (xg, yg).
std::string Search(double xs, double ys, double xg, double yg, bool diagonal)
{
    return Show(Call("mp_grid_path", {Local("g"), Local("p"), Num(xs), Num(ys), Num(xg), Num(yg), Bool(diagonal)}));
}

struct SearchCase {
    const char* name;
    std::string create;
    std::string shown;
    Points path;  // path 0 afterwards
};

class GridSearch : public MotionPlanning, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(GridSearch, FindsTheWayAndFreesTheCells)
{
    const SearchCase& c = GetParam();
    EXPECT_EQ(Play(c.create), c.shown);
    EXPECT_EQ(PathPoints(0), c.path);
    // Found or not, a search leaves every cell free or forbidden.
    const CGrid* grid = MPGrid_Get(0);
    ASSERT_NE(grid, nullptr);
    for (int32_t column = 0; column < grid->m_columns; ++column)
        for (int32_t row = 0; row < grid->m_rows; ++row) {
            const int32_t cell = const_cast<CGrid*>(grid)->Cell(column, row);
            EXPECT_TRUE(cell == 0 || cell == -1) << column << "," << row << ": " << cell;
        }
}

// Cells 10 x 10 unless said otherwise: the centre of cell (c, r) is
// (10 c + 5, 10 r + 5).
const SearchCase kSearchCases[] = {
    // Start and goal in one free cell: the start, then the goal.
    {"OneCellGivesStartAndGoal", GridAndPath(4, 3, 32, 32) + Search(3, 4, 20, 25, false), "1\n", {{3, 4}, {20, 25}}},
    // x = -5 lies left of a grid whose left is 0, though -5 / 32 truncates
    // to column 0: refused, the path as it was; a rectangle reaching to
    // x = -5 marks column 0 all the same.
    {"AStartLeftOfTheGridIsRefused",
     GridAndPath(4, 3, 32, 32) + Search(-5, 5, 40, 5, false) +
         Do("mp_grid_add_rectangle", {Local("g"), Int32(-40), Int32(0), Int32(-5), Int32(0)}) +
         Show(Call("mp_grid_get_cell", {Local("g"), Int32(0), Int32(0)})) +
         Show(Call("mp_grid_get_cell", {Local("g"), Int32(1), Int32(0)})),
     "0\n-1\n0\n",
     {}},
    // A forbidden goal fails at once, even where the start is the goal.
    {"AForbiddenGoalFailsEvenAtTheStart", GridAndPath(3, 3, 10, 10) + Forbid({{1, 1}}) + Search(15, 15, 15, 15, false),
     "0\n", {}},
    // Of equally short routes the back-trace from the goal goes left first,
    // else right: down then across from the top left, up then across back.
    {"TiesGoLeftFromTheGoal", GridAndPath(3, 3, 10, 10) + Search(5, 5, 25, 25, false), "1\n",
     {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}},
    {"TiesGoRightFromTheGoal", GridAndPath(3, 3, 10, 10) + Search(25, 25, 5, 5, false), "1\n",
     {{25, 25}, {25, 15}, {25, 5}, {15, 5}, {5, 5}}},
    // With walls left and right of the goal (2, 1), the ways round above
    // and below are equally short: the back-trace goes up, then left.
    {"TiesGoUpBeforeDownFromTheGoal", GridAndPath(5, 3, 10, 10) + Forbid({{1, 1}, {3, 1}}) + Search(5, 15, 25, 15, false),
     "1\n", {{5, 15}, {5, 5}, {15, 5}, {25, 5}, {25, 15}}},
    // Around an L-shaped wall (column 2 down to row 2, and cell (3, 2))
    // without diagonals: rows and columns through the cell centres.
    {"AroundAnLShapedWallByRowsAndColumns",
     GridAndPath(5, 5, 10, 10) + Forbid({{2, 0}, {2, 1}, {2, 2}, {3, 2}}) + Search(1, 2, 48, 3, false),
     "1\n",
     {{1, 2}, {5, 15}, {5, 25}, {5, 35}, {15, 35}, {25, 35}, {35, 35}, {45, 35}, {45, 25}, {45, 15}, {48, 3}}},
    // With diagonals the same way cuts free corners only: not past the wall's.
    {"AroundAnLShapedWallWithDiagonals",
     GridAndPath(5, 5, 10, 10) + Forbid({{2, 0}, {2, 1}, {2, 2}, {3, 2}}) + Search(1, 2, 48, 3, true),
     "1\n",
     {{1, 2}, {15, 15}, {15, 25}, {15, 35}, {25, 35}, {35, 35}, {45, 35}, {45, 25}, {45, 15}, {48, 3}}},
    // A free cell whose four orthogonal neighbours are forbidden is never
    // reached, diagonals or not.
    {"ACellWalledOrthogonallyIsNeverReached",
     GridAndPath(3, 3, 10, 10) + Forbid({{1, 0}, {0, 1}, {2, 1}, {1, 2}}) + Search(5, 5, 15, 15, true), "0\n", {}},
    // The back-trace takes no diagonal past a forbidden corner either: the
    // goal (3, 1) was reached from (2, 0), not from (2, 2) beside the
    // forbidden (3, 2).
    {"TheWayBackCutsNoForbiddenCorner",
     GridAndPath(5, 3, 10, 10) + Forbid({{1, 1}, {3, 2}}) + Search(5, 15, 35, 15, true), "1\n",
     {{5, 15}, {5, 5}, {15, 5}, {25, 5}, {35, 15}}},
    // Odd cell sizes: the centres are integer halves, from the grid's
    // corner (1, 2): cell (1, 0) of 5 x 7 is centred on (8, 5).
    {"OddCellSizesCentreOnIntegerHalves", GridAndPath(3, 1, 5, 7, 1, 2) + Search(2, 3, 13, 3, false), "1\n",
     {{2, 3}, {8, 5}, {13, 3}}},
    // Walled off: no way, and the path stays as it was.
    {"NoWayLeavesThePath",
     GridAndPath(3, 3, 10, 10) + Do("path_add_point", {Local("p"), Int32(7), Int32(7), Int32(100)}) +
         Forbid({{1, 0}, {1, 1}, {1, 2}}) + Search(5, 5, 25, 5, true),
     "0\n",
     {{7, 7}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, GridSearch, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Every grid searches through one queue: a search over 1100 x 1100 cells
// grows it to hold every cell once, and a small grid searched next still
// finds its way through it.
TEST_F(MotionPlanning, GridsShareOneGrowingQueue)
{
    const std::string shown =
        Play(GridAndPath(1100, 1100, 1, 1) + Search(550, 550, 0, 0, true) +
             Call("mp_grid_create", {Int32(0), Int32(0), Int32(3), Int32(1), Int32(10), Int32(10)}) + SetLocal("h") +
             Call("path_add") + SetLocal("q") +
             Show(Call("mp_grid_path", {Local("h"), Local("q"), Num(5), Num(5), Num(25), Num(5), Bool(false)})));
    EXPECT_EQ(shown, "1\n1\n");
    EXPECT_GE(g_MPGrids.queue.capacity, 8192u);
    EXPECT_EQ(g_MPGrids.queue.capacity & (g_MPGrids.queue.capacity - 1), 0u) << "a power of two";
    EXPECT_EQ(PathPoints(0).size(), 551u) << "start, 549 cell centres on the diagonal, goal";
    EXPECT_EQ(PathPoints(1), (Points{{5, 5}, {15, 5}, {25, 5}}));
}

// The search against a plain breadth-first search written here with
// ordinary division, over random grids of every small shape (one row, one
// column, odd sizes) and random walls: the same answer, the same way.
TEST_F(MotionPlanning, SearchMatchesAPlainSearchOnRandomGrids)
{
    std::mt19937 random(20261215);
    const int32_t pathIndex = Path_Add();
    for (int round = 0; round < 300; ++round) {
        const int32_t columns = 1 + static_cast<int32_t>(random() % 23), rows = 1 + static_cast<int32_t>(random() % 23);
        const int32_t index = MPGrid_Create(0, 0, columns, rows, 10, 10);
        CGrid* grid = MPGrid_Get(index);
        ASSERT_NE(grid, nullptr);
        std::vector<int32_t> walls(static_cast<size_t>(columns * rows));
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < rows; ++r)
                if (random() % 10 < 3) grid->Cell(c, r) = -1, walls[static_cast<size_t>(r + c * rows)] = -1;
        const int32_t sc = static_cast<int32_t>(random() % columns), sr = static_cast<int32_t>(random() % rows);
        const int32_t gc = static_cast<int32_t>(random() % columns), gr = static_cast<int32_t>(random() % rows);
        const bool diagonal = (round & 1) != 0;

        // The plain search: distances + 1, neighbours in the same order, the
        // way back from the goal preferring left, right, up, down, then the
        // diagonals, none cutting a forbidden corner.
        std::vector<int32_t> d = walls;
        const int32_t start = sr + sc * rows, goal = gr + gc * rows;
        Points expected;
        bool reached = false;
        if (d[start] == 0 && d[goal] == 0) {
            std::vector<int32_t> queue{start};
            d[start] = 1;
            for (size_t head = 0; head < queue.size(); ++head) {
                const int32_t cell = queue[head];
                if (cell == goal) {
                    reached = true;
                    break;
                }
                const int32_t x = cell / rows, y = cell % rows, v = d[cell] + 1;
                const bool l = x > 0 && d[cell - rows] == 0, r = x < columns - 1 && d[cell + rows] == 0;
                const bool u = y > 0 && d[cell - 1] == 0, dn = y < rows - 1 && d[cell + 1] == 0;
                const int32_t next[8] = {cell - rows, cell + rows, cell - 1, cell + 1,
                                         cell - rows + 1, cell - rows - 1, cell + rows + 1, cell + rows - 1};
                const bool open[8] = {l, r, u, dn,
                                      diagonal && dn && l && d[cell - rows + 1] == 0,
                                      diagonal && u && l && d[cell - rows - 1] == 0,
                                      diagonal && dn && r && d[cell + rows + 1] == 0,
                                      diagonal && u && r && d[cell + rows - 1] == 0};
                for (int k = 0; k < 8; ++k)
                    if (open[k]) d[next[k]] = v, queue.push_back(next[k]);
            }
        }
        const float xs = sc * 10.0f + 3, ys = sr * 10.0f + 4, xg = gc * 10.0f + 6, yg = gr * 10.0f + 7;
        if (reached) {
            expected.emplace_back(xg, yg);
            for (int32_t cell = goal; cell != start;) {
                const int32_t x = cell / rows, y = cell % rows, w = d[cell] - 1;
                const auto free = [&](int32_t at) { return d[at] != -1; };
                int32_t n = -1;
                if (x > 0 && d[cell - rows] == w) n = cell - rows;
                else if (x < columns - 1 && d[cell + rows] == w) n = cell + rows;
                else if (y > 0 && d[cell - 1] == w) n = cell - 1;
                else if (y < rows - 1 && d[cell + 1] == w) n = cell + 1;
                else if (diagonal && x > 0 && y < rows - 1 && d[cell - rows + 1] == w && free(cell - rows) && free(cell + 1))
                    n = cell - rows + 1;
                else if (diagonal && x < columns - 1 && y < rows - 1 && d[cell + rows + 1] == w && free(cell + rows) &&
                         free(cell + 1))
                    n = cell + rows + 1;
                else if (diagonal && x > 0 && y > 0 && d[cell - rows - 1] == w && free(cell - rows) && free(cell - 1))
                    n = cell - rows - 1;
                else if (diagonal && x < columns - 1 && y > 0 && d[cell + rows - 1] == w && free(cell + rows) &&
                         free(cell - 1))
                    n = cell + rows - 1;
                ASSERT_GE(n, 0);
                cell = n;
                if (cell != start) expected.emplace_back((cell / rows) * 10.0f + 5, (cell % rows) * 10.0f + 5);
            }
            expected.emplace_back(xs, ys);
            std::reverse(expected.begin(), expected.end());
        }

        CPath* path = Path_Get(pathIndex);
        path->LoadFromData(0, false, 4, {});
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << columns << " x " << rows);
        EXPECT_EQ(grid->ComputePath(path, xs, ys, xg, yg, diagonal), reached);
        EXPECT_EQ(PathPoints(pathIndex), expected);
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < rows; ++r) ASSERT_EQ(grid->Cell(c, r), walls[static_cast<size_t>(r + c * rows)]);
        MPGrid_Destroy(index);
    }
}

// mp_grid_to_ds_grid copies cell (x, y) into (x, y) of a ds_grid of the
// same size; a missing grid or ds_grid, or another size, is reported and
// nothing is copied.
TEST_F(MotionPlanning, AGridCopiesIntoADsGridOfItsSize)
{
    const std::string copy = Call("ds_grid_create", {Int32(3), Int32(2)}) + SetLocal("d") +
                             Do("ds_grid_set", {Local("d"), Int32(0), Int32(0), Int32(7)}) +
                             Call("ds_grid_create", {Int32(2), Int32(3)}) + SetLocal("e") +
                             Do("ds_grid_set", {Local("e"), Int32(1), Int32(1), Int32(7)});
    const std::string shown =
        Play(GridAndPath(3, 2, 10, 10) + Forbid({{2, 1}}) + copy +
             Do("mp_grid_to_ds_grid", {Int32(5), Local("d")}) + Do("mp_grid_to_ds_grid", {Local("g"), Int32(9)}) +
             Do("mp_grid_to_ds_grid", {Local("g"), Local("e")}) + Show(Call("ds_grid_get", {Local("e"), Int32(1), Int32(1)})) +
             Show(Call("ds_grid_get", {Local("d"), Int32(0), Int32(0)})) +
             Do("mp_grid_to_ds_grid", {Local("g"), Local("d")}) +
             Show(Call("ds_grid_get", {Local("d"), Int32(0), Int32(0)})) +
             Show(Call("ds_grid_get", {Local("d"), Int32(2), Int32(1)})) +
             Show(Call("ds_grid_get", {Local("d"), Int32(1), Int32(1)})));
    // Each report is shown, then logged: once for each call.
    const std::string text = console.Text();
    const auto count = [&text](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("ERROR!!! :: "), 3u) << text;
    EXPECT_EQ(count("\nInvalid source or destination grid\n"), 2u) << text;
    EXPECT_EQ(count("\nError, grid sizes do not match (mp_grid_to_ds_grid) \n"), 1u) << text;
    EXPECT_NE(shown.find("7\n7\n0\n-1\n0\n"), std::string::npos) << shown;
}

// ---------------------------------------------------------------------------
// Steps

// The mover's x, y and direction.
std::string ShowPlace() { return Show(Builtin("x")) + Show(Builtin("y")) + Show(Builtin("direction")); }

struct StepCase {
    const char* name;
    std::string create;
    std::string instances;
    std::string shown;
};

class MotionSteps : public MotionPlanning, public ::testing::WithParamInterface<StepCase> {};

TEST_P(MotionSteps, MoveTurnAndAnswer)
{
    const StepCase& c = GetParam();
    EXPECT_EQ(Play(c.create, c.instances), c.shown);
}

std::string LinearStep(double x, double y, double step)
{
    return Show(Call("mp_linear_step", {Num(x), Num(y), Num(step), Bool(false)}));
}
std::string PotentialStep(double x, double y, double step)
{
    return Show(Call("mp_potential_step", {Num(x), Num(y), Num(step), Bool(false)}));
}
std::string Settings(double maxRot, double rotStep, double ahead, bool onSpot)
{
    return Do("mp_potential_settings", {Num(maxRot), Num(rotStep), Num(ahead), Bool(onSpot)});
}

// The mover starts at (50, 50), facing 0. A post (2 x 4) at (66, 53) stands
// in its way to the right: the look-ahead point 15 pixels on meets it up to
// 20 degrees either way.
const StepCase kStepCases[] = {
    // A step towards a goal out of reach; then the goal in reach.
    {"LinearStepsTowardsTheGoal", LinearStep(50, 80, 10) + ShowPlace() + LinearStep(50, 62, 20) + ShowPlace(), "",
     "0\n50\n60\n270\n1\n50\n62\n270\n"},
    // A goal in reach but taken answers true and leaves the mover in place.
    {"ALinearGoalInReachButTakenIsReached", LinearStep(65, 50, 20) + ShowPlace(), "instance 1 70 50\n",
     "1\n50\n50\n0\n"},
    // Out of reach and blocked: no move, not reached.
    {"ABlockedLinearStepStays", LinearStep(100, 50, 10) + ShowPlace(), "instance 1 58 50\n", "0\n50\n50\n0\n"},
    // The speeds follow the new direction: down is 270, up 90.
    {"TheSpeedsFollowTheStep",
     SetBuiltin("speed", 2) + LinearStep(50, 100, 5) + Show(Builtin("direction")) + Show(Builtin("hspeed")) +
         Show(Builtin("vspeed")) + LinearStep(50, 0, 5) + Show(Builtin("direction")) + Show(Builtin("vspeed")),
     "", "0\n270\n0\n2\n0\n90\n-2\n"},
    // A free goal within one step is taken; a taken one is reached all the same.
    {"APotentialGoalInReach", PotentialStep(50, 58, 10) + ShowPlace(), "", "1\n50\n58\n270\n"},
    {"APotentialGoalInReachButTaken", PotentialStep(60, 50, 10) + ShowPlace(), "instance 1 66 50\n",
     "1\n50\n50\n0\n"},
    // Blocked straight on, and 10 and 20 degrees either way: at 30 degrees
    // both sides are free, and the right-hand side (330) is tried first.
    {"APotentialStepTriesTheRightHandSideFirst", PotentialStep(200, 50, 5) + ShowPlace(), "instance 2 66 53\n",
     "0\n54.33\n52.50\n330\n"},
    // With a maximum rotation of 20 degrees no direction is free: the mover
    // turns on the spot by 20; without turning on the spot it stays.
    {"APotentialStepTurnsAtMostTheMaximum", Settings(20, 10, 3, true) + PotentialStep(200, 50, 5) + ShowPlace(),
     "instance 2 66 53\n", "0\n50\n50\n20\n"},
    {"APotentialStepMayStandStill", Settings(20, 10, 3, false) + PotentialStep(200, 50, 5) + ShowPlace(),
     "instance 2 66 53\n", "0\n50\n50\n0\n"},
    // A step straight down turns the mover to 270, straight up to 90 (from
    // directions within the maximum rotation of them).
    {"PotentialStepsDownAndUp",
     SetBuiltin("direction", 260) + PotentialStep(50, 150, 5) + ShowPlace() + SetBuiltin("direction", 100) +
         PotentialStep(50, -100, 5) + ShowPlace(),
     "", "0\n50\n55\n270\n0\n50\n50\n90\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MotionSteps, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// mp_potential_settings raises each number below 1 to 1.
TEST_F(MotionPlanning, PotentialSettingsBelowOneBecomeOne)
{
    Play(Settings(0.5, 0, 0, false));
    EXPECT_EQ(MP_PotentialMaxRot, 1.0f);
    EXPECT_EQ(MP_PotentialRotStep, 1.0f);
    EXPECT_EQ(MP_PotentialAhead, 1.0f);
    EXPECT_FALSE(MP_PotentialOnSpot);
}

// ---------------------------------------------------------------------------
// Path forms

std::string MakePath() { return Call("path_add") + SetLocal("p"); }

// A potential path towards a goal inside a box of walls: with factor 2 it
// fails once its length passes twice the distance; with the mover boxed in
// and no turning on the spot, after 101 steps without progress. Either way
// the mover stands where it stood, facing as it faced.
TEST_F(MotionPlanning, APotentialPathToAWalledInGoalFails)
{
    // Walls round (300, 50): rows at y 20 and 80, columns at x 270 and 330.
    std::string box;
    for (int x = 270; x <= 330; x += 10) box += "instance 1 " + std::to_string(x) + " 20\ninstance 1 " + std::to_string(x) + " 80\n";
    for (int y = 30; y <= 70; y += 10) box += "instance 1 270 " + std::to_string(y) + "\ninstance 1 330 " + std::to_string(y) + "\n";
    const std::string shown =
        Play(SetBuiltin("direction", 45) + MakePath() +
                 Show(Call("mp_potential_path", {Local("p"), Num(300), Num(50), Num(4), Num(2), Bool(false)})) +
                 ShowPlace() + Show(Call("path_get_length", {Local("p")})),
             box);
    ASSERT_EQ(shown.substr(0, 10), "0\n50\n50\n45") << shown;
    const CPath* path = Path_Get(0);
    ASSERT_NE(path, nullptr);
    EXPECT_GT(path->Length(), 2 * 250.0f);
    EXPECT_LT(path->Length(), 2 * 250.0f + 5.0f) << "stopped at the first point past the limit";
    EXPECT_EQ(path->Point(0).x, 50.0f);
    EXPECT_FALSE(path->m_closed);
}

TEST_F(MotionPlanning, APotentialPathStuckInPlaceGivesUpAfter100Steps)
{
    // A wall 100 x 100 over the mover: no step is free.
    const std::string shown =
        Play(Settings(30, 10, 3, false) + MakePath() +
                 Show(Call("mp_potential_path", {Local("p"), Num(300), Num(50), Num(4), Num(1000), Bool(false)})) +
                 ShowPlace(),
             "instance 1 0 0 xscale 10 yscale 10\n");
    EXPECT_EQ(shown, "0\n50\n50\n0\n");
    // The start, then one point for each of the 101 steps without progress.
    EXPECT_EQ(PathPoints(0).size(), 102u);
}

// The path forms record at most kMotionPathMaxPoints points: a way longer
// than that in steps is not reached (and memory does not run out).
TEST_F(MotionPlanning, PathFormsStopAtTheirPointLimit)
{
    const std::string shown =
        Play(MakePath() + Show(Call("mp_linear_path", {Local("p"), Num(250000), Num(50), Num(2), Bool(false)})) +
                 Show(Call("path_get_number", {Local("p")})) + ShowPlace() +
                 Show(Call("mp_linear_path", {Local("p"), Num(90), Num(50), Num(10), Bool(false)})) +
                 Show(Call("path_get_number", {Local("p")})));
    EXPECT_EQ(shown, "0\n" + std::to_string(kMotionPathMaxPoints) + "\n50\n50\n0\n1\n5\n");
}

// A linear path stops where a step cannot move: not reached.
TEST_F(MotionPlanning, ALinearPathStopsAtAWall)
{
    const std::string shown =
        Play(MakePath() + Show(Call("mp_linear_path", {Local("p"), Num(200), Num(50), Num(10), Bool(false)})) +
                 ShowPlace(),
             "instance 1 85 50\n");
    EXPECT_EQ(shown, "0\n50\n50\n0\n");
    EXPECT_EQ(PathPoints(0), (Points{{50, 50}, {60, 50}, {70, 50}}));
}

} // namespace

} // namespace motion_planning_test
