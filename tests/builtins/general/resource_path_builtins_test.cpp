// The path builtins through game code: queries, settings, whole-path
// operations, point edits and transforms.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runner/gamefile/asset_names.h"
#include "runner/assets/path.h"
#include "tests/builtins/general/resource_fixture.h"

namespace resource_path_builtins_test {

namespace {

using namespace general;

// Assembly that makes path 0 with the points given as (x, y, speed).
std::string MakePath(const std::vector<std::array<double, 3>>& points, bool closed)
{
    // path_add leaves the new path's index on the stack, and popz.v drops it so that a body ends
    // with just its own value. The calls below name index 0 outright, so this text must run before
    // any other path exists in the game.
    std::string text = Call("path_add") + "popz.v\n";
    // Points are appended in list order, so a point's place in the list is its index in later
    // calls.
    for (const auto& p : points) text += Do("path_add_point", {Int32(0), Num(p[0]), Num(p[1]), Num(p[2])});
    // The closed setting is written even when it is true or false by choice of the caller, because
    // a new path starts out closed: an open one needs the explicit false.
    return text + Do("path_set_closed", {Int32(0), Bool(closed)});
}

using PathBuiltins = ResourceBuiltinsTest;

// Checks length and time on one segment, open and closed, then the answers for a path that does
// not exist.
TEST_F(PathBuiltins, LengthAndTimeOfOpenAndClosedPaths)
{
    // The points lie 100 apart with a speed factor of 50, meaning 50 percent, so travel takes
    // twice as long as the length suggests: 100 / 0.5 = 200.
    const std::string open = MakePath({{0, 0, 50}, {100, 0, 50}}, false);
    // Texts gives each body a game of its own, so index 0 is free again each time and closing the
    // path in one body does not affect the next.
    const auto v = Texts("", {
                                 open + Call("path_get_length", {Int32(0)}),
                                 open + Call("path_get_time", {Int32(0), Num(1)}),
                                 open + Do("path_set_closed", {Int32(0), Bool(true)}) +
                                     Call("path_get_length", {Int32(0)}),
                                 open + Do("path_set_closed", {Int32(0), Bool(true)}) +
                                     Call("path_get_time", {Int32(0), Num(1)}),
                                 open + Call("path_get_time", {Int32(0), Num(0.5)}),
                                 Call("path_get_length", {Int32(3)}),
                                 Call("path_get_time", {Int32(3), Num(1)}),
                             });
    // Closing adds the way back, which doubles the length to 200 and the time to 400. With 0.5 in
    // place of 1 as the second argument the open path's time halves from 200 to 100. The missing
    // path 3 answers -1 to both queries.
    EXPECT_EQ(v, (std::vector<std::string>{"100", "200", "200", "400", "100", "-1", "-1"}));
}

// Covers point queries inside and outside the range, settings that are limited on writing, the
// defaults of a new path, and queries on missing paths.
TEST_F(PathBuiltins, QueriesOfPointsSettingsAndMissingPaths)
{
    // The three speeds differ, so a query that answered from the wrong point would show.
    const std::string three = MakePath({{10, 20, 100}, {30, 40, 70}, {50, 60, 80}}, false);
    const auto v = Texts("", {
                                 three + Call("path_get_point_speed", {Int32(0), Int32(99)}),
                                 three + Call("path_get_point_x", {Int32(0), Int32(-1)}),
                                 three + Call("path_get_point_y", {Int32(0), Int32(2)}),
                                 Call("path_get_point_speed", {Int32(0), Int32(0)}),
                                 three + Do("path_set_precision", {Int32(0), Int32(20)}) +
                                     Call("path_get_precision", {Int32(0)}),
                                 three + Do("path_set_precision", {Int32(0), Int32(-3)}) +
                                     Call("path_get_precision", {Int32(0)}),
                                 three + Do("path_set_kind", {Int32(0), Int32(2)}) + Call("path_get_kind", {Int32(0)}),
                                 three + Call("path_get_number", {Int32(0)}),
                                 Call("path_add") + "popz.v\n" + Call("path_get_closed", {Int32(0)}),
                                 Call("path_add") + "popz.v\n" + Call("path_get_precision", {Int32(0)}),
                                 Call("path_add") + "popz.v\n" + Call("path_get_name", {Int32(0)}),
                                 Call("path_name", {Int32(4)}),
                                 Call("path_get_closed", {Int32(4)}),
                                 Call("path_exists", {Int32(4)}),
                             });
    // Point 99 does not exist and its speed reads as 1, while x at index -1 reads as 0; speed on a
    // missing path is -1. Precision is held to 0 through 8, so 20 becomes 8 and -3 becomes 0, and
    // a kind of 2 reads back as 0. A new path is closed, has precision 4 and is named __newpath0.
    // For missing path 4 the name is undefined, and closed and exists are 0.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "0", "60", "-1", "8", "0", "0", "3", "1", "4", "__newpath0",
                                           "<undefined>", "0", "0"}));
}

// Runs duplicate, append, delete and assign on existing and missing paths; the console is then
// searched for the message of each refused call.
TEST_F(PathBuiltins, WholePathOperationsAndTheirMessages)
{
    const std::string two = MakePath({{0, 0, 100}, {10, 0, 100}}, false);
    const auto v = Texts("", {
                                 two + Call("path_duplicate", {Int32(0)}) + "popz.v\n" +
                                     Call("path_get_number", {Int32(1)}),
                                 Call("path_duplicate", {Int32(5)}),
                                 two + Do("path_append", {Int32(0), Int32(5)}) + Call("path_get_number", {Int32(0)}),
                                 two + Do("path_append", {Int32(5), Int32(0)}) + Call("path_get_number", {Int32(0)}),
                                 two + Do("path_append", {Int32(0), Int32(0)}) + Call("path_get_number", {Int32(0)}),
                                 two + Call("path_delete", {Int32(0)}) + "popz.v\n" + Call("path_exists", {Int32(0)}),
                                 Call("path_delete", {Int32(0)}),
                                 two + Call("path_add") + "popz.v\n" + Do("path_assign", {Int32(1), Int32(0)}) +
                                     Call("path_get_number", {Int32(1)}),
                                 two + Do("path_assign", {Int32(0), Int32(0)}) + Call("path_get_number", {Int32(0)}),
                             });
    // Appending path 0 to itself doubles its 2 points to 4, so the points copied are those present
    // at the start. An append with a missing path on either side leaves 2 points, as does
    // assigning a path to itself. Duplicating or deleting a missing path returns 0.
    EXPECT_EQ(v, (std::vector<std::string>{"2", "0", "2", "2", "4", "0", "0", "2", "2"}));
    // The console collects output from all the games of this test, so a count of 1 says that the
    // one refused call printed its line and the valid calls stayed silent.
    EXPECT_EQ(Occurrences("Trying to duplicate non-existing path."), 1u) << console.Text();
    EXPECT_EQ(Occurrences("Appending a non-existing path."), 1u);
    EXPECT_EQ(Occurrences("Appending to non-existing path."), 1u);
    EXPECT_EQ(Occurrences("Trying to delete non-existing path."), 1u);
    EXPECT_EQ(Occurrences("ERROR: Can not assign a path to itself!"), 1u);
    // Neither the valid assignment nor the one of a path to itself may print this more general
    // message.
    EXPECT_EQ(Occurrences("Error assigning a path."), 0u);
}

// Edits points at and past the end of the list, samples positions along the path, and applies each
// transform to a shape whose result is easy to work out.
TEST_F(PathBuiltins, PointEditsAndTransforms)
{
    // The closed square has a perimeter of 400 and its centre at (50, 50), about which the scaling
    // and flipping are done.
    const std::string square = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, true);
    const auto v = Texts("", {
                                 square + Do("path_insert_point", {Int32(0), Int32(4), Num(5), Num(5), Num(100)}) +
                                     Call("path_get_point_x", {Int32(0), Int32(4)}),
                                 square + Do("path_insert_point", {Int32(0), Int32(6), Num(5), Num(5), Num(100)}) +
                                     Call("path_get_number", {Int32(0)}),
                                 square + Do("path_delete_point", {Int32(0), Int32(4)}) +
                                     Call("path_get_number", {Int32(0)}),
                                 square + Do("path_change_point", {Int32(0), Int32(1), Num(1), Num(2), Num(3)}) +
                                     Call("path_get_point_speed", {Int32(0), Int32(1)}),
                                 square + Call("path_get_x", {Int32(0), Num(0.5)}),
                                 square + Call("path_get_y", {Int32(0), Num(0.5)}),
                                 square + Do("path_reverse", {Int32(0)}) + Call("path_get_point_y", {Int32(0), Int32(0)}),
                                 square + Do("path_shift", {Int32(0), Num(5), Num(-5)}) +
                                     Call("path_get_point_y", {Int32(0), Int32(0)}),
                                 square + Do("path_rescale", {Int32(0), Num(2), Num(1)}) +
                                     Call("path_get_point_x", {Int32(0), Int32(0)}),
                                 square + Do("path_flip", {Int32(0)}) + Call("path_get_point_y", {Int32(0), Int32(0)}),
                                 // (100, 50) lies right of the centre (50, 50); a quarter turn
                                 // takes it above the centre.
                                 MakePath({{0, 50, 100}, {100, 50, 100}, {50, 0, 100}, {50, 100, 100}}, false) +
                                     Do("path_rotate", {Int32(0), Num(90)}) +
                                     Call("path_get_point_y", {Int32(0), Int32(1)}),
                                 MakePath({{7, 0, 100}, {7, 30, 100}}, false) + Do("path_mirror", {Int32(0)}) +
                                     Call("path_get_point_x", {Int32(0), Int32(1)}),
                                 square + Do("path_clear_points", {Int32(0)}) + Call("path_get_length", {Int32(0)}),
                                 square + Call("path_get_speed", {Int32(0), Num(0.3)}),
                             });
    // Inserting at 4, the current count, appends; index 6 is past the end and is ignored, as is
    // deleting index 4. Position 0.5 is 200 of 400 along, the corner (100, 100). Reversing puts
    // (0, 100) first. Rescaling x by 2 gives 50 + (0 - 50) * 2 = -50, and flipping takes y from 0
    // to 100. The mirrored path has both points at x 7, its own centre, so they stay.
    EXPECT_EQ(v, (std::vector<std::string>{"5", "4", "4", "3", "100", "100", "100", "-5", "-50", "100", "0", "7", "0",
                                           "100"}));
}

// The smooth computation cuts the corner of an open path through three
// points and passes the curve piece's midpoint.
TEST(PathComputation, SmoothOpenPathPassesTheCornerMidpoint)
{
    // Works on the path object directly, with no game loaded and no interpreter involved.
    const int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    // These fields are written before the points are inserted, so no separate Changed call is made
    // for them, unlike further down.
    path->m_closed = false;
    path->m_kind = 1;
    // Inserting at Count() appends. The speed factor of 100 is what lets time equal length below.
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{100.0f, 0.0f}, std::pair{100.0f, 100.0f}})
        path->InsertPoint(path->Count(), x, y, 100.0f);
    // Fatal, because the lines below index the computed points. More than three shows that the
    // corner was divided into curve pieces and not just copied.
    ASSERT_GT(path->ComputedCount(), 3);
    // An open smooth path still begins and ends exactly at its first and last given points.
    EXPECT_EQ(path->Computed(0).x, 0.0f);
    EXPECT_EQ(path->Computed(path->ComputedCount() - 1).y, 100.0f);
    bool midpoint = false;
    // The curve piece runs from (50, 0) to (100, 50), the middles of the two sides, pulled towards
    // the corner (100, 0). Halfway, x is 50/4 + 100/2 + 100/4 = 87.5 and y is 50/4 = 12.5. Both
    // values are exact in floating point, so they can be compared with ==.
    for (int32_t i = 0; i < path->ComputedCount(); ++i)
        midpoint = midpoint || (path->Computed(i).x == 87.5f && path->Computed(i).y == 12.5f);
    EXPECT_TRUE(midpoint);
    // At factor 100 a segment takes as long as its length. The tolerance allows for rounding while
    // the pieces are summed.
    EXPECT_NEAR(path->Time(), path->Length(), 1e-3);
    // With precision 0 a closed smooth path yields no computed points and so no length, although
    // its three given points remain.
    path->m_precision = 0;
    path->m_closed = true;
    // Writing the fields directly does not refresh the computed points, so Changed has to be
    // called before they are read.
    path->Changed();
    EXPECT_EQ(path->ComputedCount(), 0);
    EXPECT_EQ(path->Length(), 0.0f);
    // Path_Find matches the generated name with its exact case and gives -1 when nothing matches.
    EXPECT_EQ(Path_Find("__newpath0"), index);
    EXPECT_EQ(Path_Find("__NEWPATH0"), -1);
}

} // namespace

} // namespace resource_path_builtins_test
