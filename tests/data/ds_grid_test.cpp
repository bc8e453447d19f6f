#include "runner/data/ds_grid.h"

#include <gtest/gtest.h>

#include "runner/data/ds_tables.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace ds_grid_test {

namespace {

struct DsGridObject : testing::Test {};

// Sizes that cannot be made leave a grid without cells: a negative side
// counts as 0, more cells than an int32 counts, none at all.
TEST_F(DsGridObject, SizesThatCannotBeMadeLeaveNoCells)
{
    struct Case {
        int width, height, expectWidth, expectHeight;
    } const cases[] = {{-1, 2, 0, 2}, {3, -4, 3, 0}, {100000, 100000, 0, 0}, {0, 5, 0, 5}};
    for (const Case& c : cases) {
        const int index = ZVTESL_ds_grid_create(c.width, c.height);
        CDS_Grid* grid = g_DsTables.grids.Get(index);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->m_width, c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(grid->m_height, c.expectHeight) << c.width << "x" << c.height;
        EXPECT_EQ(grid->m_cells, nullptr);
        delete g_DsTables.grids.Take(index);
    }
    // A freed slot is the next one taken.
    EXPECT_EQ(ZVTESL_ds_grid_create(1, 1), 0);
}

TEST_F(DsGridObject, SetCellReleasesTheOldValueAndKeepsACopy)
{
    const int index = ZVTESL_ds_grid_create(2, 1);
    CDS_Grid* grid = g_DsTables.grids.Get(index);
    ASSERT_NE(grid, nullptr);
    RValue text = RValue_Undefined();
    ZVCreateString(&text, "abc");
    grid->SetCell(1, 0, &text);
    EXPECT_EQ(text.pRefString->m_refCount, 2);
    const RValue number = RValue_Real(1.5);
    grid->SetCell(1, 0, &number);
    EXPECT_EQ(text.pRefString->m_refCount, 1);
    EXPECT_EQ(grid->Cell(1, 0)->val, 1.5);
    EXPECT_EQ(RValue_Kind(grid->Cell(0, 0)), VALUE_REAL);
    // The string held by a grid goes with it.
    grid->SetCell(0, 0, &text);
    delete g_DsTables.grids.Take(index);
    EXPECT_EQ(text.pRefString->m_refCount, 1);
    RValue_Release(&text);
    EXPECT_EQ(g_DsTables.grids.Get(index), nullptr);
}

} // namespace

} // namespace ds_grid_test
