// The legacy tile builtins' refusals and array results in a played room,
// called as the interpreter calls them (the whole road through a game is
// tests/e2e/tiles_e2e_test.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace tile_builtins_test {

namespace {

RValue Call(const char* name, std::vector<double> args, RValue start = RValue_Real(0.0))
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    RValue result = start;
    Builtin_Call(id, result, nullptr, nullptr, int(values.size()), values.data());
    return result;
}

std::vector<double> Numbers(const RValue& v)
{
    std::vector<double> out;
    if (RValue_Kind(&v) != VALUE_ARRAY || v.pArray == nullptr || v.pArray->m_rowCount < 1) return out;
    for (int32_t i = 0; i < v.pArray->m_rows[0].m_length; ++i) out.push_back(v.pArray->m_rows[0].m_values[i].val);
    return out;
}

} // namespace

TEST(TileBuiltins, MissingTilesAndBackgroundsAreReportedAndArraysFollowTheRoom)
{
    ConsoleCapture console;
    PlayDescribedGame("header major 1\nroom r0 speed 1000\ntile 0 0 0 depth 7 id 1\ntile 0 16 0 depth 7 id 2\n"
                      "room r1 speed 1000\nroomorder 0 1\n");
    ASSERT_NE(CurrentRoom, nullptr);
    EXPECT_EQ(Call("tile_get_x", {99}).val, 0.0);
    EXPECT_NE(console.Text().find("Tile does not exist."), std::string::npos);
    // A report ends what the game was doing; the next call is another go.
    ErrorAbortFlag = false;
    EXPECT_EQ(Call("tile_add", {5, 0, 0, 16, 16, 0, 0, 0}).val, -1.0);
    EXPECT_NE(console.Text().find("Background does not exist."), std::string::npos);

    RValue ids = Call("tile_get_ids", {});
    EXPECT_EQ(Numbers(ids), (std::vector<double>{1, 2}));
    RValue_Release(&ids);
    RValue none = Call("tile_get_ids_at_depth", {8});
    EXPECT_EQ(Numbers(none), (std::vector<double>{0}));  // one element, 0
    RValue_Release(&none);
    // Deleting the only tiles of a depth frees the array.
    Call("tile_layer_delete", {7});
    EXPECT_EQ(CurrentRoom->m_tileCount, 0);
    EXPECT_EQ(CurrentRoom->m_pTiles, nullptr);
    // A room without tiles leaves the result as it was.
    RValue untouched = Call("tile_get_ids", {}, RValue_Real(42));
    EXPECT_EQ(RValue_Kind(&untouched), VALUE_REAL);
    EXPECT_EQ(untouched.val, 42.0);
}

} // namespace tile_builtins_test
