/*
 * Checks how CSV text becomes a ds_grid: a file is written into a storage sandbox, loaded by name,
 * and the grid's size and cells are compared with the expected rows. A load answers with an index
 * into the global grid table, or -1, so a test that gets a grid must take it out of the table and
 * delete it, or later checks would still find it. The last test goes through the load_csv function
 * of game code, which adds a size limit.
 */
#include "runner/data/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/data/ds_grid.h"
#include "runner/data/ds_tables.h"
#include "runner/builtins/data/file_builtins.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace csv_test {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A cell as text: its string, or "0" for the number 0 a new cell holds.
std::string CellText(CDS_Grid* grid, int x, int y)
{
    const RValue* cell = grid->Cell(x, y);
    // The string still belongs to the cell. It is copied on return, so the text outlives the grid.
    if (RValue_Kind(cell) == VALUE_STRING) return cell->pRefString->Text();
    if (RValue_Kind(cell) == VALUE_REAL && cell->val == 0.0) return "0";
    return "<other>";
}

// Loads the bytes as a bundle file; the grid's cells row by row.
Rows LoadRows(const std::string& bytes)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/t.csv", bytes);
    const int index = CSV_Load("t.csv");
    CDS_Grid* grid = g_DsTables.grids.Get(index);
    // A failed load gives a marker row, so the comparison fails with a readable value instead of a
    // null pointer being followed.
    if (grid == nullptr) return {{"<no grid>"}};
    Rows rows(static_cast<size_t>(grid->m_height));
    for (int y = 0; y < grid->m_height; ++y)
        for (int x = 0; x < grid->m_width; ++x) rows[static_cast<size_t>(y)].push_back(CellText(grid, x, y));
    // Without this row a grid of height 0 would compare as empty and its width would be lost.
    if (grid->m_height == 0) rows.push_back(std::vector<std::string>(static_cast<size_t>(grid->m_width), "-"));
    // Take removes the grid from the table, and the delete then frees it; the cells were copied
    // before.
    delete g_DsTables.grids.Take(index);
    return rows;
}

TEST(CsvLoad, OneRowPerLineBreakAndTheFirstLinesColumns)
{
    struct Case {
        std::string bytes;
        Rows expected;  // a grid with no rows shows one row of "-" per column
    };
    // Only a line ended by a break becomes a row, so the last line of "a,b\r\nc,d" is dropped and
    // "a,b" alone gives two columns and no rows. The first line fixes the width: a fourth cell is
    // ignored and missing cells keep the number 0, while "a,," yields real empty strings. The zero
    // byte ends the text early, leaving "c" without a break; its case passes the length 9 because
    // the literal would otherwise stop at that byte.
    const Case cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\r\nc,d", {{"a", "b"}}},
        {"a,b\nc,d\re,f\r\n", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"\"x,y\",z\n", {{"x,y", "z"}}},
        {"\"say \"\"hi\"\"\",b\n", {{"say \"hi\"", "b"}}},
        {"a,b,c\n1,2,3,4\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"a,b,c\n1\n", {{"a", "b", "c"}, {"1", "0", "0"}}},
        {"a,b\n\nc,d\n", {{"a", "b"}, {"0", "0"}, {"c", "d"}}},
        {"a,,\n", {{"a", "", ""}}},
        {std::string("a,b\nc\0,d\n", 9), {{"a", "b"}}},
        {"a,b", {{"-", "-"}}},
        {"", {{"-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(LoadRows(c.bytes), c.expected);
    }
}

TEST(CsvLoad, TheSaveAreaComesBeforeTheBundle)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/t.csv", "bundle\n");
    int index = CSV_Load("t.csv");
    ASSERT_NE(g_DsTables.grids.Get(index), nullptr);
    EXPECT_EQ(CellText(g_DsTables.grids.Get(index), 0, 0), "bundle");
    delete g_DsTables.grids.Take(index);

    StorageSandbox::Write(box.Save() + "/t.csv", "save\n");
    // The bundle file is still there under the same name, so "save" can only come from the order
    // of the search.
    index = CSV_Load("t.csv");
    ASSERT_NE(g_DsTables.grids.Get(index), nullptr);
    EXPECT_EQ(CellText(g_DsTables.grids.Get(index), 0, 0), "save");
    delete g_DsTables.grids.Take(index);

    EXPECT_EQ(CSV_Load("missing.csv"), -1);
    StorageSandbox::Write(box.Root() + "/outside.csv", "a\n");
    // A name that climbs out with ".." gets the same -1 as a missing file or a null name.
    EXPECT_EQ(CSV_Load("../../../outside.csv"), -1);
    EXPECT_EQ(CSV_Load(nullptr), -1);
}

TEST(CsvLoad, CellsOutsideTheGridAndMissingGridsAreIgnored)
{
    // In a grid of 1 x 1 both x = 1 and y = -1 lie outside, and a null text is ignored too, so the
    // cell keeps its first 0.
    const int index = ZVTESL_ds_grid_create(1, 1);
    CSV_SetCell(index, 1, 0, "x");
    CSV_SetCell(index, 0, -1, "x");
    CSV_SetCell(index, 0, 0, nullptr);
    EXPECT_EQ(CellText(g_DsTables.grids.Get(index), 0, 0), "0");
    CSV_SetCell(index, 0, 0, "a");
    CSV_SetCell(index, 0, 0, "b");  // the old string is released
    EXPECT_EQ(CellText(g_DsTables.grids.Get(index), 0, 0), "b");
    delete g_DsTables.grids.Take(index);

    // The index is stale now that the grid has been taken out, so the call has to look it up and
    // do nothing.
    CSV_SetCell(index, 0, 0, "x");
    char line[] = "a";
    char* lines[] = {line};
    EXPECT_FALSE(CSV_FillGrid(lines, 1, index));
    EXPECT_FALSE(CSV_FillGrid(lines, 1, -1));
}

TEST(CsvLoad, SplitLinesEndsEveryLineAtItsBreak)
{
    // The text is a writable array because lines are ended by putting zero bytes into it. It has
    // four breaks: "\r\n" counts once, while "\r\r" counts twice and makes the empty fourth line.
    // The "d" has no break and is not returned.
    char text[] = "a\r\nb\nc\r\rd";
    char** lines = CSV_SplitLines(text, 4);
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines[0], "a");
    EXPECT_STREQ(lines[1], "b");
    EXPECT_STREQ(lines[2], "c");
    EXPECT_STREQ(lines[3], "");
    // One free is enough: the lines are not released one by one.
    MemoryManager::Free(lines);
    EXPECT_EQ(CSV_SplitLines(text, 0), nullptr);
}
// load_csv called by game code refuses a file whose grid would hold more
// than 64 cells per byte of the file: a wide first line over many empty
// lines would otherwise make a grid far larger than the file.
class CsvGame : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        // The base class is set up first, then the file functions that the game code calls.
        GeneralBuiltinsTest::SetUp();
        InitFileFunctions();
    }
    StorageSandbox box;
};

TEST_F(CsvGame, AGridFarLargerThanItsFileIsRefused)
{
    struct Case {
        int commas;
        int lines;
        bool loaded;
    };
    // 127 commas and 127 line breaks: 128 x 127 cells, exactly 64 per byte.
    const Case cases[] = {{127, 127, true}, {127, 128, false}, {199, 1000, false}, {3, 100, true}};
    // The commas all stand in the first line and the breaks follow, so the grid is commas + 1 wide
    // and has one row per break. With 128 breaks it needs 128 x 128 = 16384 cells, but 255 bytes
    // allow 255 x 64 = 16320, so it is refused.
    for (const Case& c : cases) {
        const std::string bytes = std::string(static_cast<size_t>(c.commas), ',') + std::string(static_cast<size_t>(c.lines), '\n');
        SCOPED_TRACE(std::to_string(c.commas) + " commas, " + std::to_string(c.lines) + " lines");
        StorageSandbox::Write(box.Bundle() + "/wide.csv", bytes);
        // Remembers how much output exists already, so only what this call prints is compared.
        const size_t seen = console.Lines().size();
        const RValue v = EvalOne(general::Call("load_csv", {general::Str("wide.csv")}));
        const std::string output = console.GameText(seen);
        if (c.loaded) {
            CDS_Grid* grid = g_DsTables.grids.Get(static_cast<int32_t>(v.val));
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->m_width, c.commas + 1);
            EXPECT_EQ(grid->m_height, c.lines);
            EXPECT_EQ(output, "");
            delete g_DsTables.grids.Take(static_cast<int32_t>(v.val));
        } else {
            EXPECT_EQ(ValueText(v), "-1");
            EXPECT_EQ(output, "load_csv - wide.csv: a grid of " + std::to_string(c.commas + 1) + " x " +
                                  std::to_string(c.lines) + " cells is too large for a file of " +
                                  std::to_string(bytes.size()) + " bytes\n");
            // A refused file must leave no grid behind in any slot. This also relies on the loaded
            // cases having removed theirs.
            for (int32_t i = 0; i < g_DsTables.grids.count; ++i) EXPECT_EQ(g_DsTables.grids.Get(i), nullptr);
        }
    }
}

} // namespace

} // namespace csv_test
