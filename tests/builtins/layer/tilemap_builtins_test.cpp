// The tilemap, tile-word and tile-element builtins played in built
// new-format games: tile words put together and taken apart, cells written
// and read by cell and by room position against the masks and the tile
// count, grids resized and made without cells, sizes that would wrap,
// tile elements, and the reports of the two drawing builtins.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/run/startup.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/world/tilemap_grid.h"
#include "tests/world/layer_game.h"

namespace tilemap_builtins_test {

using namespace layergame;

namespace {

// Each test calls Start first, because Map puts its tilemap on layer 1 of the room that Start
// builds. After that the tests go through Call, as a game would, and look at the world directly
// where a builtin's answer alone would not show where a value landed.
class TilemapBuiltins : public LayerGame {
protected:
    // A tilemap of the given size on layer 1 at x 32, its id.
    double Map(int32_t width, int32_t height, double x = 32)
    {
        // Width and height count cells, not pixels. The answer is passed on unchecked, so a
        // refused size comes back as -1 in place of an id.
        return Call("layer_tilemap_create", {N(1), N(x), N(0), N(0), N(width), N(height)});
    }
    void Start()
    {
        Build({Layer("Tiles", 1, 3, 0)});
        Play();
    }
};

} // namespace

TEST_F(TilemapBuiltins, TileWordsArePutTogetherAndTakenApart)
{
    Start();
    // The flip flag is bit 29. Setting the index afterwards must keep it, so 0 becomes 0x20000000
    // and then 0x20000005.
    const double w = Call("tile_set_index", {N(Call("tile_set_flip", {N(0), N(1)})), N(5)});
    EXPECT_EQ(w, 0x20000000 + 5);
    EXPECT_EQ(Call("tile_get_index", {N(w)}), 5);
    EXPECT_EQ(Call("tile_get_flip", {N(w)}), 1);
    EXPECT_EQ(Call("tile_get_mirror", {N(w)}), 0);
    EXPECT_EQ(Call("tile_get_empty", {N(w)}), 0);
    // Emptying clears the index and keeps the flags: 0x10000007 becomes 0x10000000, which counts
    // as empty though the word is not zero and still reads as mirrored.
    const double emptied = Call("tile_set_empty", {N(0x10000000 + 7)});
    EXPECT_EQ(emptied, 0x10000000);
    EXPECT_EQ(Call("tile_get_empty", {N(emptied)}), 1);
    EXPECT_EQ(Call("tile_get_mirror", {N(emptied)}), 1);
    // 0.5 is not above 0.5.
    EXPECT_EQ(Call("tile_set_rotate", {N(0x40000000), N(0.5)}), 0);
    // 0.75 is above one half, so it turns the flag on where 0.5 turned it off.
    EXPECT_EQ(Call("tile_get_rotate", {N(Call("tile_set_rotate", {N(0), N(0.75)}))}), 1);
    EXPECT_EQ(Call("tile_set_mirror", {N(3), N(1)}), 0x10000003);
    // The index is not masked: it reaches bit 19.
    EXPECT_EQ(Call("tile_set_index", {N(0), N(0x80000)}), 0x80000);
    EXPECT_EQ(Call("tile_set_index", {N(0)}), -1);
    EXPECT_TRUE(Said("tile_set_index() - wrong number of arguments"));
    EXPECT_EQ(Call("tile_get_flip", {}), -1);
    EXPECT_TRUE(Said("tilemap_tile_get_flip() - wrong number of arguments"));
}

TEST_F(TilemapBuiltins, CellsAreWrittenInsideTheGridBelowTheTileCount)
{
    Start();
    const double t = Map(10, 5);
    EXPECT_EQ(Call("tilemap_get_width", {N(t)}), 10);
    EXPECT_EQ(Call("tilemap_get_height", {N(t)}), 5);
    EXPECT_EQ(Call("tilemap_get_mask", {N(t)}), 0x7FFFFFFF);
    // Columns run from 0 to 9 and rows from 0 to 4, so column 10, row 5 and column -1 each miss by
    // one. A refused write answers 0.
    EXPECT_EQ(Call("tilemap_set", {N(t), N(3), N(10), N(0)}), 0);
    EXPECT_EQ(Call("tilemap_set", {N(t), N(3), N(0), N(5)}), 0);
    EXPECT_EQ(Call("tilemap_set", {N(t), N(3), N(-1), N(0)}), 0);
    const auto* map = static_cast<const CLayerTilemapElement*>(CurrentRoom->FindElementById(static_cast<int32_t>(t)));
    // The cells are read straight from the array because a missed column check would land in
    // another row: column 10 of row 0 would be element 10, which is column 0 of row 1.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(map->m_cells[i], 0u) << i;
    EXPECT_EQ(Call("tilemap_set", {N(t), N(3), N(9), N(4)}), 1);
    // Cells are stored row by row, so column 9 of row 4 is element 4 * 10 + 9 = 49, the last of
    // the 50.
    EXPECT_EQ(map->m_cells[49], 3u);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(9), N(4)}), 3);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(10), N(4)}), -1);

    // An index equal to the tile count is outside the set.
    EXPECT_EQ(Call("tilemap_set", {N(t), N(8), N(0), N(0)}), 0);
    EXPECT_TRUE(Said("tilemap_set() - tile index outside tile set size\n"));
    // With the map's mask 0xFFFF a word naming 0x10003 passes as tile 3 and
    // is stored whole.
    Call("tilemap_set_mask", {N(t), N(0xFFFF)});
    // The tile count check uses the masked word, 0x10003 & 0xFFFF = 3, which is below 8. The mask
    // does not change what is stored, so the read below gives all of 0x10003.
    EXPECT_EQ(Call("tilemap_set", {N(t), N(0x10003), N(1), N(0)}), 1);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(1), N(0)}), 0x10003);
    // Bit 31 reads back unsigned.
    Call("tilemap_clear", {N(t), N(0x80000001)});
    // Read as a signed 32-bit number, 0x80000001 would be negative. The answer must be at least 2
    // to the power 31.
    EXPECT_GE(Call("tilemap_get", {N(t), N(2), N(2)}), 2147483648.0);
    // For a missing tilemap the setter answers 0, the same as for a refused cell, while the mask
    // getter below answers -1. Only the report tells the two setter failures apart.
    EXPECT_EQ(Call("tilemap_set", {N(4242), N(1), N(0), N(0)}), 0);
    EXPECT_TRUE(Said("tilemap_set() - couldn't find specified tilemap\n"));
    EXPECT_EQ(Call("tilemap_get_mask", {N(4242)}), -1);
    EXPECT_TRUE(Said("tilemap_get_mask() - couldn't find specified tilemap\n"));

    // The global mask is kept apart from each tilemap's own mask, in g_LayerIds, so it outlives
    // any single tilemap and has to be put back when the game is unloaded.
    Call("tilemap_set_global_mask", {N(0x7FFFF)});
    EXPECT_EQ(Call("tilemap_get_global_mask"), 0x7FFFF);
    EXPECT_EQ(g_LayerIds.tileMask, 0x7FFFFu);
    // The mask is the game's: the next game draws its cells whole.
    Runner_UnloadGame();
    EXPECT_EQ(g_LayerIds.tileMask, 0x7FFFFFFFu);
}

TEST_F(TilemapBuiltins, RoomPositionsFindCellsWithTheLayerScrolledAndTheRightEdgeOutside)
{
    Start();
    const double t = Map(4, 2, 32);
    Call("layer_x", {N(1), N(8)});
    struct Case {
        double x;
        double cell;
    };
    // The layer's 8 and the map's 32 put the left edge at 40, and four cells of 16 end at 104,
    // which is already outside. 55.9 is 15.9 into the map and gives cell 0, while 56 gives cell 1.
    // 39.9 must give -1: cutting -0.1 / 16 towards zero would wrongly give cell 0.
    for (const Case& c : {Case{40, 0}, Case{55.9, 0}, Case{56, 1}, Case{39.9, -1}, Case{104, -1}, Case{103.9, 3}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {N(t), N(c.x), N(4)}), c.cell);
    }
    EXPECT_EQ(Call("tilemap_get_cell_y_at_pixel", {N(t), N(40), N(17)}), 1);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {N(t), N(6), N(104), N(0)}), 0);
    // Position 60 is 20 past the left edge at 40, so it falls in column 1, and 20 down falls in
    // row 1. The read by cell below confirms that both ways of addressing reach the same cell.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {N(t), N(6), N(60), N(20)}), 1);
    EXPECT_EQ(Call("tilemap_get_at_pixel", {N(t), N(60), N(20)}), 6);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(1), N(1)}), 6);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {N(t), N(8), N(60), N(20)}), 0);
    EXPECT_TRUE(Said("tilemap_set_at_pixel() - tile index outside tile set count\n"));
    EXPECT_EQ(Call("tilemap_get_tile_width", {N(t)}), 16);
    // Cell sizes come from the tile set, so once the map names a set that does not exist,
    // positions can no longer be turned into cells and the size getters have nothing to answer.
    Call("tilemap_tileset", {N(t), N(9)});
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {N(t), N(40), N(4)}), -1);
    EXPECT_TRUE(Said("tilemap_get_cell_x_at_pixel() - could not find tileset for this map"));
    EXPECT_EQ(Call("tilemap_get_tile_height", {N(t)}), -1);
    EXPECT_TRUE(Said("tilemap_get_tile_height() - could not find tileset for this map"));
}

TEST_F(TilemapBuiltins, GridsResizeKeepingTheirCellsAndMayHaveNone)
{
    Start();
    const double t = Map(3, 2);
    Call("tilemap_set", {N(t), N(1), N(0), N(0)});
    Call("tilemap_set", {N(t), N(2), N(2), N(1)});
    Call("tilemap_set_width", {N(t), N(0)});
    // A width of 0 is raised to 1, so column 0 and its tile survive.
    EXPECT_EQ(Call("tilemap_get_width", {N(t)}), 1);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(0), N(0)}), 1);
    Call("tilemap_set_width", {N(t), N(3)});
    // This cell held 2 before the map was narrowed. Widening again does not bring it back: columns
    // that are added start at zero.
    EXPECT_EQ(Call("tilemap_get", {N(t), N(2), N(1)}), 0);
    Call("tilemap_set_height", {N(t), N(4)});
    EXPECT_EQ(Call("tilemap_get_height", {N(t)}), 4);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(0), N(0)}), 1);

    // A tilemap without cells is still created and has an id, so every builtin that touches cells
    // must check for the missing grid itself.
    const double none = Map(0, 0);
    EXPECT_EQ(Call("tilemap_set", {N(none), N(1), N(0), N(0)}), 0);
    EXPECT_TRUE(Said("tilemap_set() - tilemap is 0 by 0, not setting anything\n"));
    EXPECT_EQ(Call("tilemap_get", {N(none), N(0), N(0)}), -1);
    EXPECT_TRUE(Said("tilemap_get() - tilemap element corrupted"));
    Call("tilemap_clear", {N(none), N(1)});
    EXPECT_TRUE(Said("tilemap_clear() - tilemap element corrupted"));

    // Negative sizes give no cells; a size whose 32-bit product would wrap
    // to a small grid is refused.
    const double negative = Map(-3, 5);
    EXPECT_EQ(Call("tilemap_get_width", {N(negative)}), 0);
    EXPECT_EQ(Call("tilemap_get", {N(negative), N(0), N(0)}), -1);
    // The product is 4295032832, which wraps to 65536 in 32 bits, a size that would look harmless
    // while the width and height claim far more cells.
    EXPECT_EQ(Map(65536, 65537), -1);
    EXPECT_TRUE(Said("layer_tilemap_create() - tilemap too large\n"));
    // Three columns of 0x7FFFFFFF rows also exceed 32 bits. The refusal leaves the old grid in
    // place, so the height stays 4.
    Call("tilemap_set_height", {N(t), N(0x7FFFFFFF)});
    EXPECT_EQ(Call("tilemap_get_height", {N(t)}), 4);
    // The cell count is worked out in 64 bits, which is what lets an oversized grid be noticed.
    EXPECT_EQ(TilemapGrid_Cells(65536, 65537), 65536ll * 65537ll);
}

TEST_F(TilemapBuiltins, TilemapsAreFoundByTheirLayersNameAndDestroyedLikeAnyElement)
{
    gamedata::RoomLayerInfo map = Layer("Ground", 2, 4, 10);
    map.tileSet = 0;
    map.width = 2;
    map.height = 1;
    // One row of two cells: tile 1, then tile 2 with its flip bit set, so the reads below also
    // show that flags from the game data are kept.
    map.cells = {1, 0x20000002};
    Build({Layer("Tiles", 1, 3, 0), map});
    Play();
    // The layer is called "Ground", so finding it as "ground" shows that the case of the name does
    // not matter.
    const double t = Call("layer_tilemap_get_id", {T("ground")});
    ASSERT_GE(t, 0);
    EXPECT_EQ(Call("layer_tilemap_exists", {N(2), N(t)}), 1);
    EXPECT_EQ(Call("layer_tilemap_exists", {N(1), N(t)}), 0);
    EXPECT_EQ(Call("tilemap_get", {N(t), N(1), N(0)}), 0x20000002);
    // Cells that lie in the game data are copied by a resize, not freed.
    Call("tilemap_set_width", {N(t), N(3)});
    EXPECT_EQ(Call("tilemap_get", {N(t), N(1), N(0)}), 0x20000002);
    EXPECT_EQ(Call("tilemap_get_tileset", {N(t)}), 0);
    EXPECT_EQ(Call("tilemap_get_frame", {N(t)}), 0);
    Call("tilemap_x", {N(t), N(12)});
    EXPECT_EQ(Call("tilemap_get_x", {N(t)}), 12);
    Call("layer_tilemap_get_id", {N(77)});
    EXPECT_TRUE(Said("layer_tilemap_get_id() - specified tilemap not found\n"));
    Call("layer_tilemap_destroy", {N(t)});
    EXPECT_EQ(Call("layer_tilemap_exists", {N(2), N(t)}), 0);
}

TEST_F(TilemapBuiltins, TileElementsAreMadeVisibleChangedAndFound)
{
    Start();
    // The last four arguments are the region: left 1, top 2, width 16 and height 8. The array
    // getter answers them in the same order.
    const double e = Call("layer_tile_create", {N(1), N(5), N(6), N(0), N(1), N(2), N(16), N(8)});
    EXPECT_EQ(Call("layer_tile_get_visible", {N(e)}), 1);
    EXPECT_EQ(Array("layer_tile_get_region", {N(e)}), (std::vector<double>{1, 2, 16, 8}));
    Call("layer_tile_region", {N(e), N(3), N(4), N(5), N(6)});
    EXPECT_EQ(Array("layer_tile_get_region", {N(e)}), (std::vector<double>{3, 4, 5, 6}));
    Call("layer_tile_visible", {N(e), N(0)});
    EXPECT_EQ(Call("layer_tile_get_visible", {N(e)}), 0);
    // Visibility does not use the one-half threshold that the tile word flags use: 0.25 already
    // makes the tile visible.
    Call("layer_tile_visible", {N(e), N(0.25)});
    EXPECT_EQ(Call("layer_tile_get_visible", {N(e)}), 1);
    // The colour is cut to a whole number, not rounded, so 255.9 gives 255.
    Call("layer_tile_blend", {N(e), N(255.9)});
    EXPECT_EQ(Call("layer_tile_get_blend", {N(e)}), 255);
    struct Case {
        const char* setter;
        const char* getter;
        double value;
        double missing;
    };
    // The last number in each case is the answer for an element that does not exist. It depends on
    // the getter: scales answer 1, the sprite -1, alpha and position 0.
    for (const Case& c : {Case{"layer_tile_change", "layer_tile_get_sprite", 4, -1},
                          Case{"layer_tile_xscale", "layer_tile_get_xscale", 2, 1},
                          Case{"layer_tile_yscale", "layer_tile_get_yscale", 3, 1},
                          Case{"layer_tile_alpha", "layer_tile_get_alpha", 0.5, 0},
                          Case{"layer_tile_x", "layer_tile_get_x", 7, 0},
                          Case{"layer_tile_y", "layer_tile_get_y", 9, 0}}) {
        SCOPED_TRACE(c.setter);
        Call(c.setter, {N(e), N(c.value)});
        EXPECT_EQ(Call(c.getter, {N(e)}), c.value);
        EXPECT_EQ(Call(c.getter, {N(4242)}), c.missing);
        EXPECT_EQ(Call(c.getter, {}), -1);
        EXPECT_TRUE(Said("\"" + std::string(c.getter) + "\"() - wrong number of arguments"));
    }
    const double sprite = Call("layer_sprite_create", {N(1), N(0), N(0), N(0)});
    // With one argument any kind of element counts, even a sprite. With a layer given as well, the
    // element must be a tile, so the same sprite is not found.
    EXPECT_EQ(Call("layer_tile_exists", {N(sprite)}), 1);
    EXPECT_EQ(Call("layer_tile_exists", {N(1), N(sprite)}), 0);
    EXPECT_EQ(Call("layer_tile_exists", {N(1), N(e)}), 1);
    EXPECT_EQ(Call("layer_tile_exists", {}), 0);
    EXPECT_TRUE(Said("layer_tile_exists() - takes one or two parameters"));
    Call("layer_tile_destroy", {N(sprite)});
    EXPECT_EQ(Call("layer_tile_exists", {N(sprite)}), 0);
}

// The drawing itself is the element drawing's; here what the builtins check
// before they hand the tilemap or tile over.
TEST_F(TilemapBuiltins, DrawingBuiltinsReportMissingMapsSetsAndTiles)
{
    Start();
    const double t = Map(2, 2);
    const double none = Map(0, 0);
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* said;  // null: nothing
    };
    // Tile word 0x20000007 is index 7 with the flip bit, the last index below the count of 8, so
    // it passes only if the flags are left out of the comparison. Index 8 is refused.
    const std::vector<Case> cases = {
        {"draw_tilemap", {t, 100, 100}, nullptr},
        {"draw_tilemap", {4242, 0, 0}, "draw_tilemap() - couldn't find specified tilemap\n"},
        {"draw_tilemap", {none, 0, 0}, "draw_tilemap() - tilemap element corrupted"},
        {"draw_tile", {0, 0x20000007, 0, 5, 5}, nullptr},
        {"draw_tile", {9, 1, 0, 0, 0}, "draw_tile() - couldn't find specified tilemap\n"},
        {"draw_tile", {0, 8, 0, 0, 0}, "draw_tile() - tile index outside tile set count\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Remembering the line count limits the check to what this call prints. Otherwise a report
        // from an earlier case could satisfy a later one, and the silent cases could not be
        // checked.
        const size_t before = console.Lines().size();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(N(d));
        // Both builtins answer -1 whether or not they draw, so only the console text separates
        // success from failure.
        EXPECT_EQ(Call(c.name, std::move(args)), -1);
        std::string said;
        for (size_t i = before; i < console.Lines().size(); ++i) said += console.Lines()[i];
        if (c.said == nullptr) EXPECT_EQ(said, "");
        else EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

} // namespace tilemap_builtins_test
