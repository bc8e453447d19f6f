// The tilemap, tile-word and tile-element builtins: tilemaps created, read
// and written cell by cell or by room position, resized and drawn; tile
// words taken apart and put together; single tiles cut from sprites.

#include <cmath>
#include <cstdint>
#include <string>

#include "runner/objects/instance.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/assets/background.h"
#include "runner/graphics/view_state.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/builtins/layer/layer_builtin_support.h"
#include "runner/render/layer_element_draw.h"
#include "runner/world/layer_pools.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/world/tilemap_grid.h"

using builtin::SetReal;
using builtin::SetText;

namespace {

using Args = RValue*;

// The low 19 bits of a tile word hold the tile index, 0 to 524287.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
// The three flags are bits 28, 29 and 30, clear of the index bits, so either part can change
// without touching the other. The word 0x30000005 is tile 5, mirrored and flipped.
constexpr uint32_t kMirror = 0x10000000, kFlip = 0x20000000, kRotate = 0x40000000;

// Null when argument 0 names no tilemap element of the room. Some callers report that and others
// return quietly, so each one has to test it.
CLayerTilemapElement* TilemapArg(Args args)
{
    return LayerBuiltin_ElementOf<CLayerTilemapElement>(LayerBuiltin_Room(), Arg_GetInt32(args, 0),
                                                       eLayerElement_Tilemap);
}

// The same lookup for single tile elements, which are unrelated to the cells of a tilemap.
CLayerTileElement* TileArg(Args args)
{
    return LayerBuiltin_ElementOf<CLayerTileElement>(LayerBuiltin_Room(), Arg_GetInt32(args, 0), eLayerElement_Tile);
}

// The cell writers answer with a real bool and not with the -1 or number used elsewhere. They call
// this once for false at the start and again for true on success.
void SetBool(RValue& result, bool v)
{
    // The result may already hold a value, so it is released before being overwritten.
    RValue_Release(&result);
    result = RValue_Bool(v);
}

// The index a word names once both masks are applied.
uint32_t MaskedIndex(const CLayerTilemapElement* t, uint32_t word)
{
    // The tilemap's own mask, the global mask and the index mask must all keep a bit for it to
    // count. With both masks full, 0x10000005 gives 5; with a tilemap mask of 3 it gives 1, since
    // 5 & 3 is 1.
    return word & static_cast<uint32_t>(t->m_mask) & g_LayerIds.tileMask & kTileIndexMask;
}

// --- tilemap elements ---

void F_TilemapGetId(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LayerBuiltin_Layer(LayerBuiltin_Room(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The layer's own name serves as the element name, so this finds the tilemap that is named
    // like its layer. An element of that name but of another kind leaves the result at -1.
    const CLayerElementBase* e = layer->m_name != nullptr ? Layer_FindElementByName(layer, layer->m_name) : nullptr;
    if (e != nullptr && e->m_type == eLayerElement_Tilemap) SetReal(&result, e->m_id);
}

void F_TilemapExists(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    // A wrong count and an unknown layer both leave the answer at 0, the same as "no such
    // tilemap".
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LayerBuiltin_Layer(LayerBuiltin_Room(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 1);
    // Negative ids, such as the -1 of a failed create, are answered without a search.
    const CLayerElementBase* e = id >= 0 ? LayerBuiltin_ElementOnLayer(layer, id) : nullptr;
    if (e != nullptr && e->m_type == eLayerElement_Tilemap) SetReal(&result, 1);
}

// Arguments come as layer, x, y, tile set, width, height, with the size in cells and not in
// pixels.
void F_TilemapCreate(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t width = Arg_GetInt32(args, 4), height = Arg_GetInt32(args, 5);
    TileWord* cells = nullptr;
    // The grid is made before the element, so a size that is refused ends the call with no element
    // taken from the pool.
    if (!TilemapGrid_New(width, height, &cells)) {
        DebugConsole->Output("layer_tilemap_create() - tilemap too large\n");
        return;
    }
    CLayerTilemapElement* e = LayerPool_NewTilemapElement();
    e->m_tileSet = Arg_GetInt32(args, 3);
    e->m_x = Arg_GetFloat(args, 1);
    e->m_y = Arg_GetFloat(args, 2);
    // Negative sizes give no cells, and a grid is never smaller than its
    // sizes say.
    if (cells != nullptr) {
        // The sizes are stored just when there are cells, so that a null m_cells never goes with
        // the sizes that were asked for; the bounds tests below rely on the sizes matching the
        // grid.
        e->m_width = width;
        e->m_height = height;
    }
    // From here the grid is reached through the element. A null grid is a valid state, which
    // tilemap_set reports as 0 by 0.
    e->m_cells = cells;
    SetReal(&result, LayerBuiltin_AddElement(room, layer, e));
}

// Works on the id alone and checks no kind; the result is -1 whether or not something was removed.
void F_TilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_tilemap_destroy")) return;
    LayerBuiltin_DestroyElement(LayerBuiltin_Room(), Arg_GetInt32(args, 0));
}

void F_TilemapTileset(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tilemap_tileset")) return;
    // Just the tile set changes. The words in m_cells stay as they are, so the same indexes now
    // name tiles of the new set, and they are not tested again against its tile count.
    if (CLayerTilemapElement* t = TilemapArg(args)) t->m_tileSet = Arg_GetInt32(args, 1);
}

// Field is limited to float members, so naming an integer member such as m_width, which has to
// match the grid, does not compile.
template <float CLayerTilemapElement::*Field>
void SetTilemapFloat(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    // The cells do not move in memory; the position is used when AtPixel turns a room position
    // into a cell.
    if (CLayerTilemapElement* t = TilemapArg(args)) t->*Field = Arg_GetFloat(args, 1);
}

void F_TilemapX(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTilemapFloat<&CLayerTilemapElement::m_x>(r, argc, args, "tilemap_x");
}
void F_TilemapY(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTilemapFloat<&CLayerTilemapElement::m_y>(r, argc, args, "tilemap_y");
}

// Arguments come as tilemap, word, cell x, cell y: the word stands before the position, unlike in
// tilemap_get.
void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetBool(result, false);
    if (argc != 4) {
        LayerBuiltin_Error("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) {
        DebugConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    // A map without cells is an expected state here and gets a console line, while the reading
    // builtins raise an error for it.
    if (t->m_cells == nullptr) {
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t cx = Arg_GetInt32(args, 2), cy = Arg_GetInt32(args, 3);
    // A cell outside the map gives false with no message. Both bounds are needed on both axes: in
    // a map 10 wide, cell x 10 would otherwise land on the first cell of the next row.
    if (cx < 0 || cx >= t->m_width || cy < 0 || cy >= t->m_height) return;
    // The cast keeps all 32 bits, so a word that arrives as a negative number still has its flags.
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    const CBackground* set = LayerBuiltin_TileSet(t->m_tileSet);
    // The masked index is compared, so flags do not make a word too large. In a set of 6 tiles
    // 0x20000005 passes as index 5, while 6 is turned down.
    if (set != nullptr && MaskedIndex(t, word) >= static_cast<uint32_t>(set->m_TileCount)) {
        DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Cells lie row by row: cell (3, 2) of a map 10 wide is entry 2 * 10 + 3 = 23. The product is
    // taken in 64 bits so that it cannot overflow on a large map. The whole word is stored, flags
    // and masked-out bits included.
    t->m_cells[static_cast<int64_t>(cy) * t->m_width + cx] = word;
    SetBool(result, true);
}

// Says what AtPixel does with the cell it finds; SetCell is also the one use with an extra
// argument and a bool result.
enum class PixelUse { SetCell, GetCell, CellX, CellY };

// The four builtins that work from a room position.
void AtPixel(RValue& result, int argc, Args args, const char* name, PixelUse use)
{
    const bool setting = use == PixelUse::SetCell;
    // The result type follows the use: false for the setter, -1 for the three readers. Each early
    // return below leaves this value standing.
    if (setting) SetBool(result, false);
    else SetReal(&result, -1);
    const int want = setting ? 4 : 3;
    if (LayerBuiltin_WrongCount(argc, want, name)) return;
    CLayerTilemapElement* t = TilemapArg(args);
    // The layer is needed as well as the tilemap, because its offset is part of where the map lies
    // in the room.
    if (t == nullptr || t->m_layer == nullptr) {
        DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return;
    }
    // The setter's error texts end in a newline and those of the readers do not; the tail keeps
    // the shared messages to that.
    const std::string tail = setting ? "\n" : "";
    if (t->m_cells == nullptr) {
        LayerBuiltin_Error((std::string(name) + "() - tilemap element corrupted" + tail).c_str());
        return;
    }
    const CBackground* set = LayerBuiltin_TileSet(t->m_tileSet);
    // Without a tile set there is no tile size to divide by, so here a missing set is an error,
    // whereas tilemap_set can do without one.
    if (set == nullptr) {
        LayerBuiltin_Error((std::string(name) + "() - could not find tileset for this map" + tail).c_str());
        return;
    }
    // The setter has the word as argument 1 and so the position starts at 2; for the readers it
    // starts at 1.
    const int first = setting ? 2 : 1;
    const float x = Arg_GetFloat(args, first), y = Arg_GetFloat(args, first + 1);
    const float tw = static_cast<float>(set->m_TileWidth), th = static_cast<float>(set->m_TileHeight);
    // The map starts at its own position plus that of its layer. With m_x 32, a layer at 8 and x
    // 75, dx is 35; tiles 16 wide then put it in column floor(35 / 16) = 2.
    const float dx = x - (t->m_x + t->m_layer->m_x);
    const float dy = y - (t->m_y + t->m_layer->m_y);
    // Not-below also keeps a NaN outside.
    if (!(dx >= 0.0f) || !(dx < static_cast<float>(t->m_width) * tw) || !(dy >= 0.0f) ||
        !(dy < static_cast<float>(t->m_height) * th))
        return;
    // Neither tile size is zero here, since a zero size makes the range tested above empty and the
    // call has already returned. The floor goes through SaturateToInt32 because a plain cast of a
    // float beyond the int range is undefined.
    int32_t cx = SaturateToInt32(std::floor((1.0f / tw) * dx));
    int32_t cy = SaturateToInt32(std::floor((1.0f / th) * dy));
    // One coordinate is asked for, but both had to lie inside the map: a y below the last row
    // gives -1 for the column too.
    if (use == PixelUse::CellX) {
        SetReal(&result, cx);
        return;
    }
    if (use == PixelUse::CellY) {
        SetReal(&result, cy);
        return;
    }
    // Multiplying by a rounded reciprocal can reach the next whole number although dx passed the
    // range test. The clamp keeps such a position in the last column or row, so that the access
    // below stays inside m_cells.
    cx = cx < 0 ? 0 : (cx >= t->m_width ? t->m_width - 1 : cx);
    cy = cy < 0 ? 0 : (cy >= t->m_height ? t->m_height - 1 : cy);
    // A reference, so that the setter's assignment further down changes the map and not a copy.
    TileWord& cell = t->m_cells[static_cast<int64_t>(cy) * t->m_width + cx];
    if (use == PixelUse::GetCell) {
        SetReal(&result, cell);
        return;
    }
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // The same test as in tilemap_set. It comes before the write, so a word that is turned down
    // leaves the cell as it was and the result false.
    if (MaskedIndex(t, word) >= static_cast<uint32_t>(set->m_TileCount)) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    cell = word;
    SetBool(result, true);
}

// The name handed to AtPixel is used for its messages; the last argument alone decides what is
// done.
void F_TilemapSetAtPixel(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    AtPixel(r, argc, args, "tilemap_set_at_pixel", PixelUse::SetCell);
}
void F_TilemapGetAtPixel(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    AtPixel(r, argc, args, "tilemap_get_at_pixel", PixelUse::GetCell);
}
void F_TilemapGetCellXAtPixel(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    AtPixel(r, argc, args, "tilemap_get_cell_x_at_pixel", PixelUse::CellX);
}
void F_TilemapGetCellYAtPixel(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    AtPixel(r, argc, args, "tilemap_get_cell_y_at_pixel", PixelUse::CellY);
}

void F_TilemapGetTileset(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "tilemap_get_tileset")) return;
    // Gives the stored index without looking the set up, so it also answers for an index that
    // names no tile set.
    if (CLayerTilemapElement* t = TilemapArg(args)) SetReal(&result, t->m_tileSet);
}

// The tile size belongs to the tile set and not to the tilemap, so a lookup stands between the
// two. An unknown tilemap quietly gives -1, while a tilemap whose set is missing is an error.
void TileSize(RValue& result, int argc, Args args, const char* name, bool width)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) return;
    const CBackground* set = LayerBuiltin_TileSet(t->m_tileSet);
    if (set == nullptr) {
        LayerBuiltin_Error((std::string(name) + "() - could not find tileset for this map").c_str());
        return;
    }
    SetReal(&result, width ? set->m_TileWidth : set->m_TileHeight);
}

void F_TilemapGetTileWidth(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    TileSize(r, argc, args, "tilemap_get_tile_width", true);
}
void F_TilemapGetTileHeight(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    TileSize(r, argc, args, "tilemap_get_tile_height", false);
}

// Integer and float members both convert to the double that SetReal takes, so one template covers
// sizes and positions. An unknown tilemap gives -1, which for x and y can also be a stored value.
template <auto Field>
void GetTilemapField(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    if (CLayerTilemapElement* t = TilemapArg(args)) SetReal(&result, t->*Field);
}

void F_TilemapGetWidth(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    // Width and height are counted in cells; multiply by the tile size from the two builtins above
    // to get pixels.
    GetTilemapField<&CLayerTilemapElement::m_width>(r, argc, args, "tilemap_get_width");
}
void F_TilemapGetHeight(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTilemapField<&CLayerTilemapElement::m_height>(r, argc, args, "tilemap_get_height");
}
void F_TilemapGetX(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    // The position is relative to the layer; the layer's own offset is not added, although AtPixel
    // does add it.
    GetTilemapField<&CLayerTilemapElement::m_x>(r, argc, args, "tilemap_get_x");
}
void F_TilemapGetY(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTilemapField<&CLayerTilemapElement::m_y>(r, argc, args, "tilemap_get_y");
}

// The resize builtins are registered with one argument but take the
// tilemap and the new size: they test for two.
void Resize(RValue& result, int argc, Args args, const char* name, bool width)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) return;
    // The side that was not asked for keeps its present size.
    int32_t w = width ? Arg_GetInt32(args, 1) : t->m_width;
    int32_t h = width ? t->m_height : Arg_GetInt32(args, 1);
    // Leaving early when nothing changes spares the call to TilemapGrid_Resize.
    if (w == t->m_width && h == t->m_height) return;
    // After the early return both sides are raised to at least 1. A map of 0 by 0 given width 5
    // therefore becomes 5 by 1, and a width of -3 becomes 1.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // A refused size is reported on the console; the result is -1 either way.
    if (!TilemapGrid_Resize(t, w, h)) DebugConsole->Output("%s() - tilemap too large\n", name);
}

void F_TilemapSetWidth(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    Resize(r, argc, args, "tilemap_set_width", true);
}
void F_TilemapSetHeight(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    Resize(r, argc, args, "tilemap_set_height", false);
}

void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 3, "tilemap_get")) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) {
        DebugConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    // Unlike tilemap_set, a reader treats missing cells as an error, and the result stays -1.
    if (t->m_cells == nullptr) {
        LayerBuiltin_Error("tilemap_get() - tilemap element corrupted");
        return;
    }
    // The cell follows the tilemap directly here, as arguments 1 and 2.
    const int32_t cx = Arg_GetInt32(args, 1), cy = Arg_GetInt32(args, 2);
    // Outside the map the answer is -1, without a message.
    if (cx < 0 || cx >= t->m_width || cy < 0 || cy >= t->m_height) return;
    // The whole word is returned, flags included; tile_get_index takes the index out of it.
    SetReal(&result, t->m_cells[static_cast<int64_t>(cy) * t->m_width + cx]);
}

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* t = TilemapArg(args);
    // A tilemap that is not on a layer is left alone, as is an unknown id, and neither is
    // reported.
    if (t == nullptr || t->m_layer == nullptr) return;
    if (t->m_cells == nullptr) {
        LayerBuiltin_Error("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // Counted in 64 bits: a map of 50000 by 50000 has 2500000000 cells, more than an int32_t can
    // hold.
    const int64_t n = static_cast<int64_t>(t->m_width) * t->m_height;
    // Each cell receives the full word, so flags given in argument 1 apply to the whole map.
    for (int64_t i = 0; i < n; ++i) t->m_cells[i] = word;
}

// A builtin can be called with no instance behind it; drawing then takes place at depth 0.
float DepthOf(const CInstance* self) { return self != nullptr ? self->m_Depth : 0.0f; }

void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) {
        DebugConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (t->m_cells == nullptr) {
        LayerBuiltin_Error("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // The position comes from arguments 1 and 2 and not from m_x and m_y, so the same tilemap can
    // be drawn in several places without being moved.
    LayerElement_DrawTilemap(g_GraphicsView.Graphics_ViewRect, nullptr, t, Arg_GetFloat(args, 1),
                             Arg_GetFloat(args, 2), DepthOf(self));
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 5, "draw_tile")) return;
    // Argument 0 is a tile set here, not a tilemap element; no tilemap is involved, and so no
    // tilemap mask either.
    const CBackground* set = LayerBuiltin_TileSet(Arg_GetInt32(args, 0));
    if (set == nullptr) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // Just the index bits are compared, without the global mask. In a set of 3 tiles 0x40000002
    // passes as index 2 despite its rotate flag.
    if ((word & kTileIndexMask) >= static_cast<uint32_t>(set->m_TileCount)) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    // The full word is handed on, so that its flags reach the drawing code.
    TileSet_DrawTile(set, word, Arg_GetInt32(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), DepthOf(self));
}

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "tilemap_set_global_mask")) return;
    // One value shared by all tilemaps through MaskedIndex. Changing it alters which words the
    // cell writers accept from then on; the words already stored are not touched.
    g_LayerIds.tileMask = Arg_GetUInt32(args, 0);
}

// Takes no arguments, so there is no count to test and the result is set directly.
void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, Args)
{
    SetReal(&result, g_LayerIds.tileMask);
}

void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tilemap_set_mask")) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) {
        DebugConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    // Argument 1 is read as unsigned so that a mask with the top bit set is accepted; the cast
    // then keeps the bit pattern in the signed field.
    t->m_mask = static_cast<int32_t>(Arg_GetUInt32(args, 1));
}

void F_TilemapGetMask(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "tilemap_get_mask")) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) {
        DebugConsole->Output("tilemap_get_mask() - couldn't find specified tilemap\n");
        return;
    }
    // The cast undoes the signed storage: a mask with all bits set is given as 4294967295 and not
    // as -1, which here means failure.
    SetReal(&result, static_cast<uint32_t>(t->m_mask));
}

void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "tilemap_get_frame")) return;
    CLayerTilemapElement* t = TilemapArg(args);
    if (t == nullptr) {
        DebugConsole->Output("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    // Reads m_frame; no builtin in this file writes it.
    SetReal(&result, t->m_frame);
}

// --- tile words ---

int32_t Word(Args args) { return Arg_GetInt32(args, 0); }

// Sets or clears one flag of a tile word. Nothing is stored: the tile_set builtins return a new
// word, which the script has to write to a cell itself.
int32_t WithBit(int32_t word, uint32_t bit, Args args)
{
    // The bit work is done on unsigned values, which keeps the sign bit out of it.
    const auto w = static_cast<uint32_t>(word);
    // Argument 1 counts as true above 0.5, so 0.5 itself and NaN clear the flag. With word 5 and
    // kFlip, a 1 gives 0x20000005 and a 0 gives 5 again.
    return static_cast<int32_t>(Arg_GetFloat(args, 1) > 0.5f ? (w | bit) : (w & ~bit));
}

void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "tile_set_empty")) return;
    // Clears the index and keeps the rest: 0x10000005 becomes 0x10000000. "Empty" therefore means
    // index 0, and the flags survive.
    SetReal(&result, static_cast<int32_t>(static_cast<uint32_t>(Word(args)) & ~kTileIndexMask));
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tile_set_index")) return;
    // The old index has to be cleared before the new one is put in, or their bits would mix: 1 and
    // 2 would give 3. The word 0x10000003 with index 7 becomes 0x10000007.
    const uint32_t w =
        (static_cast<uint32_t>(Word(args)) & ~kTileIndexMask) | static_cast<uint32_t>(Arg_GetInt32(args, 1));
    SetReal(&result, static_cast<int32_t>(w));
}

void F_TileSetFlip(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tile_set_flip")) return;
    // The count has been tested by now, which WithBit relies on when it reads argument 1.
    SetReal(&result, WithBit(Word(args), kFlip, args));
}

void F_TileSetMirror(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tile_set_mirror")) return;
    // Differs from tile_set_flip just in the bit passed, so the two flags can be set independently
    // in one word.
    SetReal(&result, WithBit(Word(args), kMirror, args));
}

void F_TileSetRotate(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "tile_set_rotate")) return;
    SetReal(&result, WithBit(Word(args), kRotate, args));
}

// The getters report under the names the tilemap family once had.
void TileGet(RValue& result, int argc, Args args, const char* name, uint32_t mask, bool empty)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    // What is left after masking is the index or a single flag, depending on the caller.
    const uint32_t w = static_cast<uint32_t>(Word(args)) & mask;
    // The answer takes one of three forms: 1 for a zero index when asked for empty, the number
    // itself for the index mask, and 0 or 1 for a flag. For 0x20000005 these are 0, 5 and, with
    // kFlip, 1.
    if (empty) SetReal(&result, w == 0 ? 1 : 0);
    else if (mask == kTileIndexMask) SetReal(&result, w);
    else SetReal(&result, w != 0 ? 1 : 0);
}

void F_TileGetEmpty(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    // Flags are masked away first, so a word with flags and index 0 still counts as empty, in line
    // with tile_set_empty.
    TileGet(r, argc, args, "tilemap_tile_get_empty", kTileIndexMask, true);
}
void F_TileGetIndex(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    TileGet(r, argc, args, "tilemap_tile_get_index", kTileIndexMask, false);
}
void F_TileGetFlip(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    // A flag mask leaves a large number such as 0x20000000, which TileGet turns into a plain 1.
    TileGet(r, argc, args, "tilemap_tile_get_flip", kFlip, false);
}
void F_TileGetMirror(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    TileGet(r, argc, args, "tilemap_tile_get_mirror", kMirror, false);
}
void F_TileGetRotate(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    TileGet(r, argc, args, "tilemap_tile_get_rotate", kRotate, false);
}

// --- tile elements ---

void F_TileExists(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, 0);
    // Two forms are accepted, so the count is tested here instead of by LayerBuiltin_WrongCount,
    // which takes a single expected number.
    if (argc != 1 && argc != 2) {
        LayerBuiltin_Error("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = LayerBuiltin_Room();
    if (argc == 1) {
        // The short form searches the whole room by id and tests no kind, so an element of another
        // kind also gives 1.
        if (LayerBuiltin_Element(room, Arg_GetInt32(args, 0)) != nullptr) SetReal(&result, 1);
        return;
    }
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    const int32_t id = Arg_GetInt32(args, 1);
    const CLayerElementBase* e = id >= 0 ? LayerBuiltin_ElementOnLayer(layer, id) : nullptr;
    // The long form is narrower: the element must be on the given layer and must be a tile.
    if (e != nullptr && e->m_type == eLayerElement_Tile) SetReal(&result, 1);
}

// Arguments come as layer, x, y, sprite, then left, top, width and height of the part to show.
void F_TileCreate(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 8, "layer_tile_create")) return;
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // The layer is checked before the pool is asked, so nothing has to be returned on failure.
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* e = LayerPool_NewTileElement();
    // Visibility is set here explicitly; scale, blend and alpha keep what the pool gave the
    // element.
    e->m_visible = true;
    e->m_spriteIndex = Arg_GetInt32(args, 3);
    e->m_x = Arg_GetFloat(args, 1);
    e->m_y = Arg_GetFloat(args, 2);
    // The source rectangle is in whole numbers, while the position above is in floats.
    e->m_sourceX = Arg_GetInt32(args, 4);
    e->m_sourceY = Arg_GetInt32(args, 5);
    e->m_width = Arg_GetInt32(args, 6);
    e->m_height = Arg_GetInt32(args, 7);
    // The element is complete before it joins the layer, and the id returned is what the
    // layer_tile builtins take as argument 0.
    SetReal(&result, LayerBuiltin_AddElement(room, layer, e));
}

void F_TileDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_tile_destroy")) return;
    // No kind is checked, so an id of any element kind is accepted here.
    LayerBuiltin_DestroyElement(LayerBuiltin_Room(), Arg_GetInt32(args, 0));
}

// The setters and getters of a tile element report with the name quoted.
bool TileWrongCount(int argc, int want, const char* name)
{
    // The string is a temporary, but it lives until the full call has ended, so the pointer from
    // c_str() stays valid while the message is made. The name layer_tile_x is reported as
    // "layer_tile_x", quotes included.
    return LayerBuiltin_WrongCount(argc, want, (std::string("\"") + name + "\"").c_str());
}

// The field type picks the overload, as with Read for the other elements. There is none for bool,
// so visibility has a setter of its own.
void ReadTile(int32_t* to, Args args) { *to = Arg_GetInt32(args, 1); }
void ReadTile(float* to, Args args) { *to = Arg_GetFloat(args, 1); }

// One instantiation per field. The result stays -1 on success too, so it says nothing about
// whether the tile was found.
template <auto Field>
void SetTile(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, -1);
    if (TileWrongCount(argc, 2, name)) return;
    if (CLayerTileElement* e = TileArg(args)) ReadTile(&(e->*Field), args);
}

template <auto Field>
void GetTile(RValue& result, int argc, Args args, const char* name, double notFound)
{
    SetReal(&result, -1);
    if (TileWrongCount(argc, 1, name)) return;
    // Set after the count test, so that -1 for a wrong count and the field's own default for an
    // unknown tile are kept apart.
    SetReal(&result, notFound);
    // The field converts to double by itself; m_visible comes out as 1 or 0.
    if (CLayerTileElement* e = TileArg(args)) SetReal(&result, e->*Field);
}

void F_TileChange(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    // Changes the sprite the tile is cut from. The source rectangle stays as it was and now
    // applies to the new sprite.
    SetTile<&CLayerTileElement::m_spriteIndex>(r, argc, args, "layer_tile_change");
}
void F_TileXScale(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTile<&CLayerTileElement::m_xScale>(r, argc, args, "layer_tile_xscale");
}
void F_TileYScale(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTile<&CLayerTileElement::m_yScale>(r, argc, args, "layer_tile_yscale");
}
void F_TileAlpha(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTile<&CLayerTileElement::m_alpha>(r, argc, args, "layer_tile_alpha");
}
void F_TileX(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTile<&CLayerTileElement::m_x>(r, argc, args, "layer_tile_x");
}
void F_TileY(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetTile<&CLayerTileElement::m_y>(r, argc, args, "layer_tile_y");
}

void F_TileBlend(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (TileWrongCount(argc, 2, "layer_tile_blend")) return;
    // The value arrives as a float and is cut towards zero, so 2.7 becomes 2 and -2.7 becomes -2.
    // A float holds whole numbers exactly up to 16777216, which covers all 24-bit colours.
    // SaturateToInt32 stands in for a plain cast, which is undefined out of range.
    if (CLayerTileElement* e = TileArg(args)) e->m_blend = SaturateToInt32(std::trunc(Arg_GetFloat(args, 1)));
}

void F_TileVisible(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (TileWrongCount(argc, 2, "layer_tile_visible")) return;
    // Any value but 0 shows the tile, NaN included.
    if (CLayerTileElement* e = TileArg(args)) e->m_visible = Arg_GetFloat(args, 1) != 0.0f;
}

void F_TileRegion(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 5, "layer_tile_region")) return;
    CLayerTileElement* e = TileArg(args);
    if (e == nullptr) return;
    // Arguments 1 to 4 replace the whole source rectangle at once; position and scale stay. The
    // order is that of the last four arguments of layer_tile_create.
    e->m_sourceX = Arg_GetInt32(args, 1);
    e->m_sourceY = Arg_GetInt32(args, 2);
    e->m_width = Arg_GetInt32(args, 3);
    e->m_height = Arg_GetInt32(args, 4);
}

void F_TileGetSprite(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_spriteIndex>(r, argc, args, "layer_tile_get_sprite", -1);
}
void F_TileGetXScale(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_xScale>(r, argc, args, "layer_tile_get_xscale", 1);
}
void F_TileGetYScale(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_yScale>(r, argc, args, "layer_tile_get_yscale", 1);
}
void F_TileGetBlend(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_blend>(r, argc, args, "layer_tile_get_blend", 0);
}
void F_TileGetAlpha(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_alpha>(r, argc, args, "layer_tile_get_alpha", 0);
}
void F_TileGetX(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_x>(r, argc, args, "layer_tile_get_x", 0);
}
void F_TileGetY(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetTile<&CLayerTileElement::m_y>(r, argc, args, "layer_tile_get_y", 0);
}
void F_TileGetVisible(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    // An unknown tile reads as not visible, whereas layer_background_get_visible answers 1 in that
    // case.
    GetTile<&CLayerTileElement::m_visible>(r, argc, args, "layer_tile_get_visible", 0);
}

void F_TileGetRegion(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_tile_get_region")) return;
    // Returns an array of left, top, width and height, the order in which layer_tile_region takes
    // them. An unknown tile gives the plain number -1 instead, so a script has to check before
    // indexing.
    if (CLayerTileElement* e = TileArg(args))
        LayerBuiltin_ResultArray(result, {static_cast<double>(e->m_sourceX), static_cast<double>(e->m_sourceY),
                                          static_cast<double>(e->m_width), static_cast<double>(e->m_height)});
}

} // namespace

// Binds the script names of three groups: tilemaps with the drawing builtins, tile words, and
// single tile elements.
void LayerBuiltins_RegisterTilemapsAndTiles()
{
    Code_Function_Add("layer_tilemap_get_id", F_TilemapGetId, 1, true);
    Code_Function_Add("layer_tilemap_exists", F_TilemapExists, 2, true);
    Code_Function_Add("layer_tilemap_create", F_TilemapCreate, 6, true);
    Code_Function_Add("layer_tilemap_destroy", F_TilemapDestroy, 1, true);
    Code_Function_Add("tilemap_tileset", F_TilemapTileset, 2, true);
    Code_Function_Add("tilemap_x", F_TilemapX, 2, true);
    Code_Function_Add("tilemap_y", F_TilemapY, 2, true);
    Code_Function_Add("tilemap_set", F_TilemapSet, 4, true);
    Code_Function_Add("tilemap_set_at_pixel", F_TilemapSetAtPixel, 4, true);
    Code_Function_Add("tilemap_get_tileset", F_TilemapGetTileset, 1, true);
    Code_Function_Add("tilemap_get_tile_width", F_TilemapGetTileWidth, 1, true);
    Code_Function_Add("tilemap_get_tile_height", F_TilemapGetTileHeight, 1, true);
    Code_Function_Add("tilemap_get_width", F_TilemapGetWidth, 1, true);
    Code_Function_Add("tilemap_get_height", F_TilemapGetHeight, 1, true);
    Code_Function_Add("tilemap_set_width", F_TilemapSetWidth, 1, true);
    Code_Function_Add("tilemap_set_height", F_TilemapSetHeight, 1, true);
    Code_Function_Add("tilemap_get_x", F_TilemapGetX, 1, true);
    Code_Function_Add("tilemap_get_y", F_TilemapGetY, 1, true);
    Code_Function_Add("tilemap_get", F_TilemapGet, 3, true);
    Code_Function_Add("tilemap_get_at_pixel", F_TilemapGetAtPixel, 3, true);
    Code_Function_Add("tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3, true);
    Code_Function_Add("tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3, true);
    Code_Function_Add("tilemap_clear", F_TilemapClear, 2, true);
    Code_Function_Add("draw_tilemap", F_DrawTilemap, 3, true);
    Code_Function_Add("draw_tile", F_DrawTile, 5, true);
    Code_Function_Add("tilemap_set_global_mask", F_TilemapSetGlobalMask, 1, true);
    // Registered with no arguments, in line with the function, which reads none.
    Code_Function_Add("tilemap_get_global_mask", F_TilemapGetGlobalMask, 0, true);
    Code_Function_Add("tilemap_set_mask", F_TilemapSetMask, 2, true);
    Code_Function_Add("tilemap_get_mask", F_TilemapGetMask, 1, true);
    Code_Function_Add("tilemap_get_frame", F_TilemapGetFrame, 1, true);

    // These work on plain numbers and need no room or layer: a script reads a word with
    // tilemap_get, changes it here and stores it with tilemap_set.
    Code_Function_Add("tile_set_empty", F_TileSetEmpty, 1, true);
    Code_Function_Add("tile_set_index", F_TileSetIndex, 2, true);
    Code_Function_Add("tile_set_flip", F_TileSetFlip, 2, true);
    Code_Function_Add("tile_set_mirror", F_TileSetMirror, 2, true);
    Code_Function_Add("tile_set_rotate", F_TileSetRotate, 2, true);
    Code_Function_Add("tile_get_empty", F_TileGetEmpty, 1, true);
    Code_Function_Add("tile_get_index", F_TileGetIndex, 1, true);
    Code_Function_Add("tile_get_flip", F_TileGetFlip, 1, true);
    Code_Function_Add("tile_get_mirror", F_TileGetMirror, 1, true);
    Code_Function_Add("tile_get_rotate", F_TileGetRotate, 1, true);

    // Registered with two arguments, though the function itself also handles a call with one.
    Code_Function_Add("layer_tile_exists", F_TileExists, 2, true);
    Code_Function_Add("layer_tile_create", F_TileCreate, 8, true);
    Code_Function_Add("layer_tile_destroy", F_TileDestroy, 1, true);
    // Replaces the sprite, and layer_tile_get_sprite is the getter that goes with it.
    Code_Function_Add("layer_tile_change", F_TileChange, 2, true);
    Code_Function_Add("layer_tile_xscale", F_TileXScale, 2, true);
    Code_Function_Add("layer_tile_yscale", F_TileYScale, 2, true);
    Code_Function_Add("layer_tile_blend", F_TileBlend, 2, true);
    Code_Function_Add("layer_tile_alpha", F_TileAlpha, 2, true);
    Code_Function_Add("layer_tile_x", F_TileX, 2, true);
    Code_Function_Add("layer_tile_y", F_TileY, 2, true);
    Code_Function_Add("layer_tile_region", F_TileRegion, 5, true);
    Code_Function_Add("layer_tile_visible", F_TileVisible, 2, true);
    Code_Function_Add("layer_tile_get_sprite", F_TileGetSprite, 1, true);
    Code_Function_Add("layer_tile_get_xscale", F_TileGetXScale, 1, true);
    Code_Function_Add("layer_tile_get_yscale", F_TileGetYScale, 1, true);
    Code_Function_Add("layer_tile_get_blend", F_TileGetBlend, 1, true);
    Code_Function_Add("layer_tile_get_alpha", F_TileGetAlpha, 1, true);
    Code_Function_Add("layer_tile_get_x", F_TileGetX, 1, true);
    Code_Function_Add("layer_tile_get_y", F_TileGetY, 1, true);
    Code_Function_Add("layer_tile_get_region", F_TileGetRegion, 1, true);
    Code_Function_Add("layer_tile_get_visible", F_TileGetVisible, 1, true);
}
