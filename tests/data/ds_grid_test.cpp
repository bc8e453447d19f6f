#include "runner/data/ds_grid.h"

#include <gtest/gtest.h>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

TEST(DsGrid, CreationRefusesSizesThatCannotBeMade)
{
    EXPECT_EQ(ZVTESL_ds_grid_create(-1, 2), -1);
    EXPECT_EQ(ZVTESL_ds_grid_create(100000, 100000), -1);
    const int empty = ZVTESL_ds_grid_create(0, 5);
    ASSERT_NE(DsGrid_Get(empty), nullptr);
    EXPECT_EQ(DsGrid_Get(empty)->m_width, 0);
    EXPECT_EQ(DsGrid_Get(empty)->m_height, 5);
    // A freed slot is the next one taken.
    DsGrid_Destroy(empty);
    const int again = ZVTESL_ds_grid_create(1, 1);
    EXPECT_EQ(again, empty);
    DsGrid_Destroy(again);
}

TEST(DsGrid, SetCellReleasesTheOldValueAndKeepsACopy)
{
    const int index = ZVTESL_ds_grid_create(2, 1);
    CDS_Grid* grid = DsGrid_Get(index);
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
    RValue_Release(&text);
    DsGrid_Destroy(index);
    EXPECT_EQ(DsGrid_Get(index), nullptr);
}

} // namespace
