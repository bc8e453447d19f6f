// Grids through their registered builtins: cells and their bounds lines, the
// release-mode switch, resize, sort, shuffle, the text form, regions, disks,
// statistics and searches.

#include <string>
#include <vector>

#include "runner/gamefile/startup_settings.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_grid.h"
#include "runner/foundation/random.h"
#include "tests/support/value_helpers.h"
#include "tests/data/ds_fixture.h"

namespace ds_grid_builtins_test {

using namespace ds_fixture;

namespace {

using DsGrids = DsBuiltins;

// Column-major contents of a grid as text: numbers as %g, texts quoted.
std::string Contents(int32_t id)
{
    // The pointer is used unchecked, so the id must name a live grid.
    const CDS_Grid* grid = g_DsTables.grids.Get(id);
    std::string out;
    for (int32_t y = 0; y < grid->m_height; ++y) {
        for (int32_t x = 0; x < grid->m_width; ++x) {
            // Cells lie row after row: in a grid 3 wide, cell (2,1) is at 2 + 1 * 3 = 5. The text
            // follows the same order, with a comma between cells and a semicolon after each row,
            // so an empty 3 by 2 grid reads "0,0,0;0,0,0;". Numbers lose their fraction, and a
            // kind that is neither text nor number shows as "?".
            const RValue& v = grid->m_cells[x + y * grid->m_width];
            if (v.kind == VALUE_STRING)
                out += std::string(v.pRefString->m_thing);
            else if (v.kind == VALUE_REAL)
                out += std::to_string(static_cast<int>(v.val));
            else
                out += "?";
            out += x + 1 < grid->m_width ? "," : ";";
        }
    }
    return out;
}

TEST_F(DsGrids, CellsAndTheirBoundsLines)
{
    const double g = Real("ds_grid_create", {3, 2});
    ASSERT_EQ(g, 0);
    EXPECT_EQ(Real("ds_grid_width", {g}), 3);
    EXPECT_EQ(Real("ds_grid_height", {g}), 2);
    // An outside read gives undefined and one line; an outside write gives its own line and
    // changes nothing.
    EXPECT_TRUE(IsUndefined(Call("ds_grid_get", {g, -1, 0})));
    EXPECT_TRUE(Reported("Grid 0, index out of bounds reading [-1,0] - size is [3,2]\n"));
    // Column 3 is one past the end of a grid 3 wide. Tested only as a flat index it would be 3 + 0
    // * 3 = 3, which is cell (0,1), so the coordinates have to be checked one by one. The contents
    // below show that no cell took the 1.
    Call("ds_grid_set", {g, 3, 0, 1});
    EXPECT_TRUE(Reported("Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"));
    EXPECT_EQ(Contents(0), "0,0,0;0,0,0;");
    Call("ds_grid_set", {g, 2, 1, "z"});
    EXPECT_TRUE(IsText(Call("ds_grid_get", {g, 2, 1}), "z"));

    Call("ds_grid_set", {g, 0, 0, "a"});
    // The post form hands back the value the cell held before, the pre form the value just stored:
    // "a" comes back while "b" goes in, then "c" comes back as it goes in.
    EXPECT_TRUE(IsText(Call("ds_grid_set_post", {g, 0, 0, "b"}), "a"));
    EXPECT_TRUE(IsText(Call("ds_grid_get", {g, 0, 0}), "b"));
    EXPECT_TRUE(IsText(Call("ds_grid_set_pre", {g, 0, 0, "c"}), "c"));
    // A refused pre write answers the number 0, not the value passed. Its line is the second about
    // writing, after the one for [3,0] above.
    EXPECT_TRUE(IsNumber(Call("ds_grid_set_pre", {g, 9, 0, "c"}), 0));
    EXPECT_EQ(ReportCount("index out of bounds writing"), 2u);

    Call("ds_grid_clear", {g, 7});
    EXPECT_EQ(Contents(0), "7,7,7;7,7,7;");
    // With checks on, a grid that does not exist reads as the number 0, unlike a cell outside a
    // live grid, which reads as undefined.
    EXPECT_TRUE(IsNumber(Call("ds_grid_get", {g + 1, 0, 0}), 0));
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
}

// Release mode rebinds the getter and setter: no lines, but nothing is ever
// written or read outside a grid.
TEST_F(DsGrids, ReleaseModeRebindsTheGetterAndSetter)
{
    const double g = Real("ds_grid_create", {3, 2});
    // The argument 1 asks for release mode, so it turns the checks off; 0 brings them back.
    TeslReleaseMode_SetChecks(1);
    EXPECT_FALSE(g_DsTables.RuntimeChecksEnabled);
    EXPECT_TRUE(IsUndefined(Call("ds_grid_get", {g, -1, 0})));
    Call("ds_grid_set", {g, 3, 0, 1});
    // Row 2 is one past the last row, as column 3 is one past the last column in the call before,
    // so both upper bounds are covered.
    Call("ds_grid_set", {g, 0, 2, 1});
    Call("ds_grid_set", {g + 4, 0, 0, 1});
    // Without checks a missing grid reads as undefined, where the checked getter gives 0. Code
    // that tells these two apart sees the mode.
    EXPECT_TRUE(IsUndefined(Call("ds_grid_get", {g + 4, 0, 0})));
    EXPECT_EQ(console.Lines().size(), 0u);
    Call("ds_grid_set", {g, 1, 1, 5});
    EXPECT_TRUE(IsNumber(Call("ds_grid_get", {g, 1, 1}), 5));
    EXPECT_EQ(Contents(0), "0,0,0;0,5,0;");

    // A registration while checks are off keeps the unchecked forms.
    Code_Function_FreeAll();
    // The names were just freed, so they have to be registered again before a call can find them.
    // The grid itself lives in the tables and survives this, as the report at the end of the test
    // shows by naming its size.
    InitDSFunctions();
    Call("ds_grid_get", {g, -1, 0});
    EXPECT_EQ(console.Lines().size(), 0u);

    // Switching the checks back on takes effect for the names already registered, with no new
    // registration.
    TeslReleaseMode_SetChecks(0);
    Call("ds_grid_get", {g, -1, 0});
    EXPECT_TRUE(Reported("Grid 0, index out of bounds reading [-1,0] - size is [3,2]\n"));
}

TEST_F(DsGrids, TypedExportsFollowTheChecksFlag)
{
    // These functions are called directly with typed arguments instead of by name, so they have to
    // look at the checks flag themselves.
    const int g = ZVTESL_ds_grid_create(2, 2);
    const RValue v = RValue_Real(4);
    ZVTESL_ds_grid_set(g, 1, 1, v);
    ZVTESL_ds_grid_set(g, -1, 0, v);
    EXPECT_TRUE(Reported("Grid 0, index out of bounds writing [-1,0] - size is [2,2]\n"));
    EXPECT_EQ(ZVTESL_ds_grid_get(g, 1, 1)->val, 4);
    // The pointers are compared, not the values: a read outside the grid returns the address of
    // cell (0,0). Callers therefore get a pointer they can read, where the builtin would give
    // undefined.
    EXPECT_EQ(ZVTESL_ds_grid_get(g, 2, 0), ZVTESL_ds_grid_get(g, 0, 0));
    // A missing grid has no cell to point at, so the result is null and must be tested before use.
    EXPECT_EQ(ZVTESL_ds_grid_get(g + 1, 0, 0), nullptr);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
    TeslReleaseMode_SetChecks(1);
    // Lines were already reported with checks on, so silence is measured from this count and not
    // from zero.
    const size_t lines = console.Lines().size();
    ZVTESL_ds_grid_set(g, 5, 5, v);
    EXPECT_EQ(ZVTESL_ds_grid_get(g, 0, 7), ZVTESL_ds_grid_get(g, 0, 0));
    EXPECT_EQ(ZVTESL_ds_grid_get(g + 1, 0, 0), nullptr);
    EXPECT_EQ(console.Lines().size(), lines);
    EXPECT_EQ(Contents(g), "0,0;0,4;");
}

TEST_F(DsGrids, ResizeSortAndShuffle)
{
    const double g = Real("ds_grid_create", {3, 2});
    // Gives the rows 1,2,3 and 11,12,13, so a value tells which cell it started in.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) Call("ds_grid_set", {g, x, y, x + 10 * y + 1});
    // Values keep their coordinates: column 2 is cut off with its 3 and 13, and the new row 2 is
    // filled with 0. Moving the cells by flat index would give 1,2;3,11;12,13 instead.
    Call("ds_grid_resize", {g, 2, 3});
    EXPECT_EQ(Contents(0), "1,2;11,12;0,0;");
    Call("ds_grid_resize", {g, -2, 3});
    EXPECT_EQ(Real("ds_grid_width", {g}), 0) << "a negative side counts as 0";

    const double s = Real("ds_grid_create", {2, 3});
    // The second column holds ten times the key, so a sort that moved the key column alone would
    // break the pairs.
    const double keys[] = {3, 1, 2};
    for (int y = 0; y < 3; ++y) {
        Call("ds_grid_set", {s, 0, y, keys[y]});
        Call("ds_grid_set", {s, 1, y, keys[y] * 10});
    }
    // The second argument is the column to sort by; a last argument of 1 sorts upwards and 0
    // downwards.
    Call("ds_grid_sort", {s, 0, 1});
    EXPECT_EQ(Contents(1), "1,10;2,20;3,30;");
    Call("ds_grid_sort", {s, 0, 0});
    EXPECT_EQ(Contents(1), "3,30;2,20;1,10;");
    Call("ds_grid_sort", {s, 2, 1});
    Call("ds_grid_sort", {s, -1, 1});
    EXPECT_EQ(Contents(1), "3,30;2,20;1,10;") << "a column outside the grid sorts nothing";

    // A 1 x 1 grid swaps nothing but takes 32 draws.
    const double one = Real("ds_grid_create", {1, 1});
    // Counts draws by comparing what comes after them. From the same start, the next number after
    // the shuffle must equal the next number after 32 plain draws. A shuffle that skipped drawing
    // for a single cell would shift all later random numbers of a game.
    Random_Reset();
    Call("ds_grid_shuffle", {one});
    const uint32_t after = Random_Next();
    Random_Reset();
    for (int i = 0; i < 32; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after);
    Random_Reset();

    // A shuffle keeps every value once.
    const double big = Real("ds_grid_create", {4, 4});
    for (int i = 0; i < 16; ++i) Call("ds_grid_set", {big, i % 4, i / 4, i});
    Call("ds_grid_shuffle", {big});
    // Counts how often each value from 0 to 15 turns up. A value that was doubled would show as a
    // 2 and the one it replaced as a 0.
    std::vector<int> seen(16, 0);
    for (int i = 0; i < 16; ++i) ++seen[static_cast<size_t>(Real("ds_grid_get", {big, i % 4, i / 4}))];
    EXPECT_EQ(seen, std::vector<int>(16, 1));
}

TEST_F(DsGrids, TextFormAndDamagedTexts)
{
    const double g = Real("ds_grid_create", {1, 1});
    Call("ds_grid_set", {g, 0, 0, 7});
    EXPECT_EQ(Text("ds_grid_write", {g}), "5A0200000100000001000000000000000000000000001C40");
    const double empty = Real("ds_grid_create", {0, 0});
    EXPECT_EQ(Text("ds_grid_write", {empty}), "5A0200000000000000000000");

    const double r = Real("ds_grid_create", {2, 1});
    Call("ds_grid_set", {r, 0, 0, "a"});
    Call("ds_grid_set", {r, 1, 0, 2});
    const std::string written = Text("ds_grid_write", {r});
    // Reading replaces the size as well as the cells: the 1 by 1 grid becomes 2 by 1.
    Call("ds_grid_read", {g, written.c_str()});
    EXPECT_EQ(Contents(0), "a,2;");
    for (const char* damaged : {"5B02000001000000", "5A020000FFFFFFFF01000000", "5A02000001000000FFFFFFFF",
                                "5A020000FFFF0000FFFF000000000000", "5A020000FFFFFF7F02000000"}) {
        // A refused text must leave the grid as it was. The same grid is used for all of them, so
        // one that cleared or resized it before failing would show at once.
        Call("ds_grid_read", {g, damaged});
        EXPECT_EQ(Contents(0), "a,2;") << damaged;
    }
    // When source and target are the same grid, clearing the target before reading the source
    // would lose the text.
    Call("ds_grid_copy", {g, g});
    EXPECT_EQ(Contents(0), "a,2;");
    // The empty grid has index 1 and takes on the size of its source along with the cells.
    Call("ds_grid_copy", {empty, g});
    EXPECT_EQ(Contents(1), "a,2;");
}

TEST_F(DsGrids, RegionsDisksAndCellArithmetic)
{
    const double g = Real("ds_grid_create", {4, 4});
    // The corners come in reverse order and reach outside the grid. They are put in order and cut
    // to the grid, giving columns 0 to 3 and rows 1 to 3, so row 0 keeps its zeros.
    Call("ds_grid_set_region", {g, 5, 5, -3, 1, 1});
    EXPECT_EQ(Contents(0), "0,0,0,0;1,1,1,1;1,1,1,1;1,1,1,1;");
    Call("ds_grid_clear", {g, 0});
    // A radius of 1 takes in the centre and its four direct neighbours. The diagonal ones lie
    // about 1.41 away and stay out.
    Call("ds_grid_set_disk", {g, 2, 2, 1, 1});
    EXPECT_EQ(Contents(0), "0,0,0,0;0,0,1,0;0,1,1,1;0,0,1,0;");
    Call("ds_grid_clear", {g, 0});
    // Cells (2,2) and (3,2) are both exactly 0.5 from the centre and are set, so the edge of a
    // disk belongs to it.
    Call("ds_grid_set_disk", {g, 2.5, 2, 0.5, 1});
    EXPECT_EQ(Contents(0), "0,0,0,0;0,0,0,0;0,0,1,1;0,0,0,0;");
    // The square of this radius is too large for a double, and the radius itself is far beyond any
    // int, yet the disk must simply cover the whole grid. Each cell gains 2, then row 0 is
    // multiplied by 5: (0 + 2) * 5 = 10.
    Call("ds_grid_add_disk", {g, 2.5, 2, 1e300, 2});
    Call("ds_grid_multiply_region", {g, 0, 0, 3, 0, 5});
    EXPECT_EQ(Contents(0), "10,10,10,10;2,2,2,2;2,2,3,3;2,2,2,2;");

    const double t = Real("ds_grid_create", {3, 1});
    Call("ds_grid_set", {t, 0, 0, "ab"});
    Call("ds_grid_set", {t, 1, 0, "ab"});
    Call("ds_grid_set", {t, 2, 0, "ab"});
    // Three rules on equal starting texts: text added to text is joined, a number added to a text
    // replaces it, and multiplying a text by a number leaves it alone.
    Call("ds_grid_add", {t, 0, 0, "cd"});
    Call("ds_grid_add", {t, 1, 0, 1});
    Call("ds_grid_multiply", {t, 2, 0, 3});
    EXPECT_EQ(Contents(1), "abcd,1,ab;");
    Call("ds_grid_add", {t, 3, 0, 1});
    EXPECT_TRUE(Reported("Grid 1, index out of bounds writing [3,0] - size is [3,1]\n"));

    // Two long texts together keep 1023 bytes.
    const std::string long600(600, 'x');
    Call("ds_grid_set", {t, 0, 0, long600.c_str()});
    // 600 + 600 is 1200 bytes, so the joined text is cut instead of growing or being refused.
    Call("ds_grid_add", {t, 0, 0, long600.c_str()});
    EXPECT_EQ(Text("ds_grid_get", {t, 0, 0}).size(), 1023u);
}

TEST_F(DsGrids, GridRegionsCopyWithoutRepeating)
{
    const double g = Real("ds_grid_create", {4, 1});
    const char* letters[] = {"a", "b", "c", "d"};
    for (int x = 0; x < 4; ++x) Call("ds_grid_set", {g, x, 0, letters[x]});
    // Source and target overlap: columns 0 to 2 go to columns 1 to 3. Copying from left to right
    // in place would read cells it had just written and give a,a,a,a.
    Call("ds_grid_set_grid_region", {g, g, 0, 0, 2, 0, 1, 0});
    EXPECT_EQ(Contents(0), "a,a,b,c;");

    const double source = Real("ds_grid_create", {3, 5});
    Call("ds_grid_clear", {source, 1});
    const double target = Real("ds_grid_create", {20, 5});
    // Columns 0 to 2 and rows 0 to 1 of the source land with their corner at (10,0), so 3 * 2 = 6
    // cells of the target become 1.
    Call("ds_grid_set_grid_region", {target, source, 0, 0, 2, 1, 10, 0});
    int written = 0;
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 5; ++y) {
            const bool inside = x >= 10 && x <= 12 && y <= 1;
            EXPECT_EQ(Real("ds_grid_get", {target, x, y}), inside ? 1 : 0) << x << "," << y;
            written += inside;
        }
    EXPECT_EQ(written, 6);
    // Far positions and the wrong way round land nowhere.
    Call("ds_grid_add_grid_region", {target, source, 2, 4, 0, 0, 2147483647, -2147483647 - 1});
    // Shifted by -5, columns 0 to 2 become -5 to -3 and rows 0 to 4 become -5 to -1, all outside.
    // Adding is used because a stray hit on any cell would push the sum above 6.
    Call("ds_grid_add_grid_region", {target, source, 0, 0, 2, 4, -5, -5});
    EXPECT_EQ(Real("ds_grid_get_sum", {target, 0, 0, 19, 4}), 6);
    Call("ds_grid_set_grid_region", {target, source + 5, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
}

TEST_F(DsGrids, StatisticsAndSearches)
{
    const double g = Real("ds_grid_create", {3, 1});
    Call("ds_grid_set", {g, 0, 0, 1});
    Call("ds_grid_set", {g, 1, 0, 2});
    Call("ds_grid_set", {g, 2, 0, "3"});
    // The text "3" counts here but not in the other statistics: the region sum is 1 + 2 + 3 = 6,
    // while the mean is (1 + 2) / 2 = 1.5 and the disk sum is 1 + 2 = 3.
    EXPECT_EQ(Real("ds_grid_get_sum", {g, 0, 0, 2, 0}), 6);
    EXPECT_EQ(Real("ds_grid_get_mean", {g, 0, 0, 2, 0}), 1.5);
    EXPECT_EQ(Real("ds_grid_get_disk_sum", {g, 1, 0, 1}), 3);
    EXPECT_EQ(Real("ds_grid_get_disk_mean", {g, 1, 0, 1}), 1.5);
    // The only cell in this region holds a text, so there is nothing to divide by and the mean is
    // 0.
    EXPECT_EQ(Real("ds_grid_get_mean", {g, 2, 0, 2, 0}), 0);

    const double m = Real("ds_grid_create", {2, 1});
    Call("ds_grid_set", {m, 0, 0, 3});
    Call("ds_grid_set", {m, 1, 0, "x"});
    // The result is kept to be compared with the one from release mode further down; which of the
    // two cells wins is left open here.
    const Val max = Call("ds_grid_get_max", {m, 0, 0, 1, 0});
    EXPECT_TRUE(Reported("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"));
    Call("ds_grid_get_min", {m, 0, 0, 1, 0});
    EXPECT_TRUE(Reported("Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n"));
    Call("ds_grid_get_disk_max", {m, 0, 0, 1});
    EXPECT_EQ(ReportCount("Warning:: ds_grid_get_max called"), 2u) << "the disk maximum says the same";
    Call("ds_grid_get_disk_min", {m, 0, 0, 1});
    EXPECT_TRUE(Reported("Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"));
    TeslReleaseMode_SetChecks(1);
    const size_t lines = console.Lines().size();
    const Val quiet = Call("ds_grid_get_max", {m, 0, 0, 1, 0});
    EXPECT_EQ(console.Lines().size(), lines);
    EXPECT_EQ(ZVCompareVal(&max.get(), &quiet.get(), 0), 0) << "the same result either way";
    // The region lies wholly outside the grid, so there is no cell to start from and the answer is
    // the number 0.
    EXPECT_TRUE(IsNumber(Call("ds_grid_get_max", {m, 5, 5, 9, 9}), 0));
    EXPECT_EQ(console.Lines().size(), lines);
    TeslReleaseMode_SetChecks(0);

    const double n = Real("ds_grid_create", {3, 3});
    Call("ds_grid_set", {n, 0, 1, 4});
    Call("ds_grid_set", {n, 2, 2, 8});
    EXPECT_EQ(Real("ds_grid_get_max", {n, 0, 0, 2, 2}), 8);
    // The disk around (0,0) reaches (0,1) with its 4 but not (2,2) with its 8.
    EXPECT_EQ(Real("ds_grid_get_disk_max", {n, 0, 0, 1}), 4);
    EXPECT_EQ(Real("ds_grid_get_min", {n, 0, 1, 0, 2}), 0);

    const double v = Real("ds_grid_create", {2, 6});
    // Two cells hold 9 so that the order of the search shows. Going down column 0 first finds
    // (0,5); going along row 0 first would find (1,0).
    Call("ds_grid_set", {v, 0, 5, 9});
    Call("ds_grid_set", {v, 1, 0, 9});
    EXPECT_EQ(Real("ds_grid_value_x", {v, 0, 0, 1, 5, 9}), 0);
    EXPECT_EQ(Real("ds_grid_value_y", {v, 0, 0, 1, 5, 9}), 5);
    EXPECT_EQ(Real("ds_grid_value_exists", {v, 0, 0, 1, 5, 9}), 1);
    EXPECT_EQ(Real("ds_grid_value_exists", {v, 0, 0, 1, 5, 7}), 0);
    // Both position builtins answer -1 when nothing is found, since 0 is a real column or row.
    EXPECT_EQ(Real("ds_grid_value_x", {v, 0, 0, 1, 5, 7}), -1);
    EXPECT_EQ(Real("ds_grid_value_disk_x", {v, 1, 0, 1, 9}), 1);
    EXPECT_EQ(Real("ds_grid_value_disk_y", {v, 1, 0, 1, 9}), 0);
    EXPECT_EQ(Real("ds_grid_value_disk_exists", {v, 0, 2, 1, 9}), 0);
    EXPECT_EQ(Real("ds_grid_value_disk_y", {v, 0, 2, 1, 9}), -1);
}

// Suites named ...DeathTest run first, while the process is still small.
using DsGridsDeathTest = DsGrids;

TEST_F(DsGridsDeathTest, SumOverACellWithoutANumberEndsTheGame)
{
    const double g = Real("ds_grid_create", {2, 1});
    // Undefined can't be read as a number, unlike the text "3" in the statistics test, so the sum
    // can't go on.
    Call("ds_grid_set", {g, 1, 0, Undefined()});
    GameChangedFlag = false;
    // The statement runs in a child process, so the exit does not end the test run. The pattern is
    // matched against stderr only, which is why the console is echoed there first, within the same
    // statement.
    EXPECT_EXIT((EchoConsoleToStderr(), Call("ds_grid_get_sum", {g, 0, 0, 1, 0})), ::testing::ExitedWithCode(1),
                "ds_grid_get_sum argument 1 incorrect type \\(undefined\\) expecting a Number \\(ZVKR\\)");
}

} // namespace

} // namespace ds_grid_builtins_test
