// ds_exists over the six container kinds, and the end of a game freeing
// every container so that the next game's first of each kind is index 0.

#include "tests/data/ds_fixture.h"

namespace ds_family_test {

using namespace ds_fixture;

namespace {

using DsFamily = DsBuiltins;

TEST_F(DsFamily, ExistsNamesLiveContainersOfEachKind)
{
    EXPECT_EQ(Real("ds_exists", {0, 2}), 0);
    EXPECT_EQ(Real("ds_list_create", {}), 0);
    EXPECT_EQ(Real("ds_exists", {0, 2}), 1);
    Call("ds_list_destroy", {0});
    EXPECT_EQ(Real("ds_exists", {0, 2}), 0);

    // Pairs a create builtin with the type number ds_exists expects for it. Type 5, the grid, is
    // checked apart below because its create needs a size.
    const struct {
        const char* create;
        int type;
    } kinds[] = {{"ds_map_create", 1},   {"ds_list_create", 2}, {"ds_stack_create", 3},
                 {"ds_queue_create", 4}, {"ds_priority_create", 6}};
    // Indices count from 0 separately in each kind, so all five creates give 0. The list gets 0
    // again because the one made above was destroyed.
    for (const auto& k : kinds) {
        EXPECT_EQ(Real(k.create, {}), 0) << k.create;
        EXPECT_EQ(Real("ds_exists", {0, k.type}), 1) << k.create;
        EXPECT_EQ(Real("ds_exists", {1, k.type}), 0) << k.create;
        EXPECT_EQ(Real("ds_exists", {-1, k.type}), 0) << k.create;
    }
    EXPECT_EQ(Real("ds_exists", {0, 5}), 0);
    EXPECT_EQ(Real("ds_grid_create", {1, 1}), 0);
    EXPECT_EQ(Real("ds_exists", {0, 5}), 1);
    // Index 0 is live in all six kinds by now, so a 0 here can only come from the type number.
    EXPECT_EQ(Real("ds_exists", {0, 7}), 0);
    EXPECT_EQ(Real("ds_exists", {0, 0}), 0);
    EXPECT_EQ(console.Lines().size(), 0u) << "ds_exists reports nothing";
}

TEST_F(DsFamily, EndOfGameFreesEveryKindAndKeepsTheTables)
{
    const char* creates[] = {"ds_map_create",   "ds_list_create",     "ds_stack_create",
                             "ds_queue_create", "ds_priority_create"};
    for (const char* c : creates) {
        Real(c, {});
        Real(c, {});
    }
    Real("ds_grid_create", {2, 2});
    // Texts are put in one stack and one grid so that the free also meets containers with
    // contents.
    Call("ds_stack_push", {0, "held"});
    Call("ds_grid_set", {0, 1, 1, "held"});
    DS_FreeAll();
    for (int type = 1; type <= 6; ++type) EXPECT_EQ(Real("ds_exists", {0, type}), 0) << type;
    // The counts outlast the free: two stack slots and one grid slot remain, but empty, and the
    // creates below fill slot 0 again.
    EXPECT_EQ(g_DsTables.stacks.count, 2);
    EXPECT_EQ(g_DsTables.grids.count, 1);
    for (const char* c : creates) EXPECT_EQ(Real(c, {}), 0) << c;
    EXPECT_EQ(Real("ds_grid_create", {1, 1}), 0);
}

} // namespace

} // namespace ds_family_test
