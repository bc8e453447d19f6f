// The motion and motion-planning builtins, called from scripts.

#include <cmath>

#include "runner/foundation/random.h"
#include "runner/world/motion_planning.h"
#include "tests/builtins/game/game_builtins_fixture.h"

namespace motion_builtins_test {

using namespace game_fixture;

namespace {

using MotionBuiltins = GameBuiltinsTest;

TEST_F(MotionBuiltins, MoveRandomSnapsInsideTheRoomOrStaysPut)
{
    const int32_t obj = AddObject("obj_mover");
    CInstance* self = Make(obj, 3, 5);
    for (int i = 0; i < 50; ++i) {
        Call(self, "move_random", {32, 32});
        EXPECT_EQ(std::fmod(self->m_X, 32.0f), 0.0f);
        EXPECT_EQ(std::fmod(self->m_Y, 32.0f), 0.0f);
        // The whole 10x10 box stays in the 640x480 room.
        EXPECT_GE(self->m_X, 0.0f);
        EXPECT_LE(self->m_X + 9, 640.0f);
        EXPECT_LE(self->m_Y + 9, 480.0f);
    }

    // A solid instance covering the room: no free place in 100 tries.
    const int32_t wall = AddObject("obj_wall");
    Object_Lookup(wall)->m_SpriteIndex = 0;
    CInstance* cover = Make(wall, 0, 0);
    cover->m_bSolid = true;
    cover->m_ImageXScale = 70.0f;
    cover->m_ImageYScale = 50.0f;
    cover->m_bBBoxDirty = true;
    self->SetPosition(7, 9);
    const uint32_t index = Random_Index;
    Call(self, "move_random", {32, 32});
    EXPECT_EQ(self->m_X, 7.0f);
    EXPECT_EQ(self->m_Y, 9.0f);
    EXPECT_NE(Random_Index, index) << "the tries drew random values";
}

TEST_F(MotionBuiltins, MoveRandomOverAnEmptyRangeStaysWhereItIs)
{
    // The room is exactly as wide as the box: the range of x is empty.
    CurrentRoom->m_width = 9;
    const int32_t obj = AddObject("obj_mover");
    CInstance* self = Make(obj, 0, 20);
    Call(self, "move_random", {0, 0});
    EXPECT_EQ(self->m_X, 0.0f);
    EXPECT_EQ(self->m_Y, 20.0f);
    // The generator's own guard: a range of 0 gives 0.
    EXPECT_EQ(Random_Int(0), 0u);
}

TEST_F(MotionBuiltins, MoveContactSolidStopsAtContactOrTheLimit)
{
    const int32_t obj = AddObject("obj_mover");
    const int32_t wall = AddObject("obj_wall");
    CInstance* self = Make(obj, 0, 0);
    CInstance* block = Make(wall, 50, 0);
    block->m_bSolid = true;

    Call(self, "move_contact_solid", {0, -1});
    EXPECT_EQ(self->m_X, 40.0f) << "touching the block's left side";
    Call(self, "move_contact_solid", {0, 0});
    EXPECT_EQ(self->m_X, 40.0f);

    self->SetPosition(0, 100);
    Call(self, "move_contact_solid", {0, 5.4});
    EXPECT_EQ(self->m_X, 5.0f) << "maxdist rounded";
    Call(self, "move_contact_solid", {0, 0});
    EXPECT_EQ(self->m_X, 1005.0f) << "at most 1,000 pixels";

    // Starting inside a solid instance it does not move; the legacy form
    // moves on until free.
    self->SetPosition(52, 0);
    Call(self, "move_contact_solid", {0, 0});
    EXPECT_EQ(self->m_X, 52.0f);
    Call(self, "move_contact", {0});
    EXPECT_EQ(self->m_X, 60.0f);
}

TEST_F(MotionBuiltins, WrapMotionAndDistances)
{
    const int32_t obj = AddObject("obj_mover", -1, false);
    CInstance* self = Make(obj, -1, 10);
    Call(self, "move_wrap", {1, 0, 0});
    EXPECT_EQ(self->m_X, 639.0f);
    EXPECT_EQ(self->m_Y, 10.0f);
    self->SetPosition(645, 10);
    Call(self, "move_wrap", {1, 0, 0});
    EXPECT_EQ(self->m_X, 5.0f);

    Call(self, "motion_set", {-90, 4});
    EXPECT_EQ(self->m_Direction, 270.0f);
    EXPECT_EQ(self->m_Speed, 4.0f);
    EXPECT_EQ(self->m_VSpeed, 4.0f);
    EXPECT_EQ(self->m_HSpeed, 0.0f);

    const int32_t other = AddObject("obj_other");
    const int32_t boxed = AddObject("obj_boxed");
    CInstance* mover = Make(boxed, 0, 0);
    EXPECT_EQ(Real(mover, "distance_to_object", {other}), 1000000.0);
    EXPECT_EQ(Real(mover, "distance_to_object", {boxed}), 1000000.0) << "itself does not count";
    Make(other, 12, 13);
    EXPECT_EQ(Real(mover, "distance_to_object", {other}), 5.0);
    EXPECT_EQ(Real(mover, "distance_to_point", {5, 5}), 0.0);
    EXPECT_EQ(Real(mover, "distance_to_point", {12, 13}), 5.0);
}

TEST_F(MotionBuiltins, PlannersAndGrids)
{
    const int32_t obj = AddObject("obj_mover");
    CInstance* self = Make(obj, 0, 0);
    EXPECT_EQ(Real(self, "mp_linear_step", {20, 0, 4, 0}), 0.0);
    EXPECT_EQ(self->m_X, 4.0f);
    EXPECT_EQ(Real(self, "mp_linear_step", {6, 0, 4, 0}), 1.0);
    EXPECT_EQ(self->m_X, 6.0f);

    Call(self, "mp_potential_settings", {0, 0, 0, 0});
    EXPECT_EQ(MP_PotentialMaxRot, 1.0f);
    EXPECT_EQ(MP_PotentialRotStep, 1.0f);
    EXPECT_EQ(MP_PotentialAhead, 1.0f);
    EXPECT_FALSE(MP_PotentialOnSpot);

    // A bad path index reports and leaves the result alone.
    Call(self, "mp_linear_path", {3, 50, 0, 5, 0});
    EXPECT_TRUE(Reported("Trying to assign to a non-existing path."));
    const int32_t path = Path_Add();
    EXPECT_EQ(Real(self, "mp_linear_path", {path, 50, 0, 5, 0}), 1.0);
    EXPECT_EQ(Path_Get(path)->Count(), 10);  // 6, 11, ..., 46, 50
    EXPECT_EQ(self->m_X, 6.0f) << "the position is restored";

    // A 4x3 grid of 10-pixel cells with a wall down column 1 except the
    // bottom row.
    const double grid = Real(nullptr, "mp_grid_create", {0, 0, 4, 3, 10, 10});
    Call(nullptr, "mp_grid_add_rectangle", {grid, 10, 0, 19, 15});
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 1, 1}), -1.0);
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 1, 2}), 0.0);
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 4, 0}), -1.0) << "outside the grid";
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid + 1, 0, 0}), -1.0) << "no such grid";
    EXPECT_EQ(Real(nullptr, "mp_grid_path", {grid, path, 5, 5, 35, 5, 0}), 1.0);
    const CPath* p = Path_Get(path);
    ASSERT_EQ(p->Count(), 8);  // start, six cell centres round the wall, goal
    EXPECT_EQ(p->Point(3).x, 15.0f);
    EXPECT_EQ(p->Point(3).y, 25.0f);
    Call(nullptr, "mp_grid_add_cell", {grid, 1, 2});
    EXPECT_EQ(Real(nullptr, "mp_grid_path", {grid, path, 5, 5, 35, 5, 1}), 0.0);
    Call(nullptr, "mp_grid_clear_all", {grid});
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 1, 1}), 0.0);
    Call(nullptr, "mp_grid_destroy", {grid});
    EXPECT_EQ(MPGrid_Get(static_cast<int32_t>(grid)), nullptr);
}

TEST_F(MotionBuiltins, AGridOfMoreCellsThanAnInt32CountHasNoCells)
{
    // 65536 x 65537 cells: the cell index of the last one passes 2^32. Such a
    // grid is made without cells (no memory asked for), so setting and reading
    // its cells does nothing.
    const double grid = Real(nullptr, "mp_grid_create", {0, 0, 65536, 65537, 1, 1});
    ASSERT_NE(MPGrid_Get(static_cast<int32_t>(grid)), nullptr);
    Call(nullptr, "mp_grid_add_cell", {grid, 65535, 65536});
    Call(nullptr, "mp_grid_add_rectangle", {grid, 0, 0, 1e9, 1e9});
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 65535, 65536}), -1.0) << "no such cell";
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 0, 0}), -1.0);
    const int32_t path = Path_Add();
    EXPECT_EQ(Real(nullptr, "mp_grid_path", {grid, path, 0, 0, 5, 5, 1}), 0.0);
}

} // namespace

} // namespace motion_builtins_test
