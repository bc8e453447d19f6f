// The legacy tile builtins: the running room's tiles read, changed, added and
// deleted one at a time by id, or a depth ("tile layer") at a time.

#include "runner/builtins/graphic/tile_builtins.h"

#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/background.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

#include <vector>

namespace {

// The current room's tile of that id: the one found or added last when it
// still has the id, else the first in array order (remembered). A missing
// tile is reported.
RoomTile* Find(int32_t id)
{
    // The returned pointer leads into the room's own tile array, so it is for immediate use and
    // must not be held across an add or a delete.
    CRoom* room = CurrentRoom;
    if (room != nullptr && room->m_pTiles != nullptr) {
        const int32_t cached = room->m_tileCacheIndex;
        // The remembered index is only a hint. A deletion can shorten the array or put another
        // tile in that slot, so both range and id are checked again; with index 3 and only 3 tiles
        // left, the search below runs instead.
        if (cached >= 0 && cached < room->m_tileCount && room->m_pTiles[cached].id == id)
            return &room->m_pTiles[cached];
        for (int32_t i = 0; i < room->m_tileCount; ++i)
            if (room->m_pTiles[i].id == id) {
                // Scripts often read or change several properties of one tile in a row; after the
                // first search the following calls find it at once. A failed search leaves the old
                // hint in place.
                room->m_tileCacheIndex = i;
                return &room->m_pTiles[i];
            }
    }
    // Also reached when there is no current room or it has no tile array. Callers get null and
    // skip their work.
    Error_Report("Tile does not exist.", false);
    return nullptr;
}

// The builtins that use this helper take the tile id as argument 0.
RoomTile* Arg(RValue* args) { return Find(Arg_GetInt32(args, 0)); }

// Depths are compared exactly, with no tolerance. The callers read their depth with Arg_GetFloat,
// so both sides have single precision and a depth such as 0.1 still matches a tile set to 0.1.
template <typename F>
void ForDepth(float depth, F f)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    // f may change the tile it is given, even its depth, since an index is visited once. It must
    // not add or delete tiles, which would disturb the array during the walk.
    for (int32_t i = 0; i < room->m_tileCount; ++i)
        if (room->m_pTiles[i].depth == depth) f(room->m_pTiles[i]);
}

void Number(RValue& result, double n) { result = RValue_Real(n); }

} // namespace

// The expression is written in terms of t, the tile found by the macro body. The result is set to
// 0 before the lookup, so a missing tile gives 0 along with the reported error.
#define TILE_GETTER(name, expr)                                                     \
    void name(RValue& result, CInstance*, CInstance*, int, RValue* args)           \
    {                                                                               \
        result = RValue_Real(0.0);                                                  \
        if (const RoomTile* t = Arg(args)) Number(result, static_cast<double>(expr)); \
    }
TILE_GETTER(F_TileGetX, t->x)
TILE_GETTER(F_TileGetY, t->y)
TILE_GETTER(F_TileGetLeft, t->left)
TILE_GETTER(F_TileGetTop, t->top)
TILE_GETTER(F_TileGetWidth, t->width)
TILE_GETTER(F_TileGetHeight, t->height)
TILE_GETTER(F_TileGetDepth, t->depth)
TILE_GETTER(F_TileGetVisible, t->visible ? 1 : 0)
TILE_GETTER(F_TileGetXScale, t->xScale)
TILE_GETTER(F_TileGetYScale, t->yScale)
TILE_GETTER(F_TileGetBlend, t->blend)
TILE_GETTER(F_TileGetAlpha, t->alpha)
TILE_GETTER(F_TileGetBackground, t->background)
#undef TILE_GETTER

void F_TileSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The new values are read before the lookup, and the tile pointer is used straight after it.
    // The other setters keep this order too.
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (RoomTile* t = Arg(args)) t->x = x, t->y = y;
}

void F_TileSetVisible(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool visible = Arg_GetBool(args, 1);
    if (RoomTile* t = Arg(args)) t->visible = visible;
}

void F_TileSetBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t background = Arg_GetInt32(args, 1);
    if (RoomTile* t = Arg(args)) t->background = background;
}

void F_TileSetRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t l = Arg_GetInt32(args, 1), tp = Arg_GetInt32(args, 2), w = Arg_GetInt32(args, 3),
                  h = Arg_GetInt32(args, 4);
    // The four values change together or, for a missing tile, not at all. They select the part of
    // the background; the tile's position is left alone.
    if (RoomTile* t = Arg(args)) t->left = l, t->top = tp, t->width = w, t->height = h;
}

void F_TileSetDepth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float depth = Arg_GetFloat(args, 1);
    // The tile keeps its slot in the array, so the remembered index still fits it; the depth
    // builtins find it under its new depth from the next call on.
    if (RoomTile* t = Arg(args)) t->depth = depth;
}

void F_TileSetScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float xs = Arg_GetFloat(args, 1), ys = Arg_GetFloat(args, 2);
    if (RoomTile* t = Arg(args)) t->xScale = xs, t->yScale = ys;
}

void F_TileSetBlend(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t blend = Arg_GetInt32(args, 1);
    if (RoomTile* t = Arg(args)) t->blend = blend;
}

void F_TileSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float alpha = Arg_GetFloat(args, 1);
    if (RoomTile* t = Arg(args)) t->alpha = alpha;
}

void F_TileGetCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Number(result, CurrentRoom != nullptr ? CurrentRoom->m_tileCount : 0);
}

void F_TileGetId(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const CRoom* room = CurrentRoom;
    // With 5 tiles the valid indexes are 0 to 4. Any other index, or no room, gives -1 without an
    // error.
    Number(result, room != nullptr && index >= 0 && index < room->m_tileCount ? room->m_pTiles[index].id : -1);
}

// A room without tiles leaves the result as it was.
void F_TileGetIds(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    const CRoom* room = CurrentRoom;
    if (room == nullptr || room->m_tileCount == 0) return;
    // Checked after the return for an empty room, so surplus arguments are reported only when the
    // room has tiles.
    if (argc != 0) {
        Error_Report("Incorrect argument count", false);
        return;
    }
    std::vector<double> ids;
    for (int32_t i = 0; i < room->m_tileCount; ++i) ids.push_back(room->m_pTiles[i].id);
    Array_CreateFromReals(&result, ids);
}

// One element, 0, when no tile lies at the depth.
void F_TileGetIdsAtDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float depth = Arg_GetFloat(args, 0);
    const CRoom* room = CurrentRoom;
    // Leaves the result untouched for a room without tiles, unlike a room that has tiles but none
    // at this depth.
    if (room == nullptr || room->m_tileCount == 0) return;
    std::vector<double> ids;
    ForDepth(depth, [&](RoomTile& t) { ids.push_back(t.id); });
    if (ids.empty()) ids.push_back(0);
    Array_CreateFromReals(&result, ids);
}

void F_TileAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first so that both early returns below, for a missing background and for no current
    // room, answer -1.
    result = RValue_Real(-1.0);
    RoomTile t;
    t.background = Arg_GetInt32(args, 0);
    t.left = Arg_GetInt32(args, 1);
    t.top = Arg_GetInt32(args, 2);
    t.width = Arg_GetInt32(args, 3);
    t.height = Arg_GetInt32(args, 4);
    t.x = Arg_GetFloat(args, 5);
    t.y = Arg_GetFloat(args, 6);
    t.depth = Arg_GetFloat(args, 7);
    if (!Background_Exists(t.background)) {
        Error_Report("Background does not exist.", false);
        return;
    }
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    const int32_t index = room->AddTile(t);
    // The id is read back from the tile stored in the room, since t was never given one here.
    Number(result, room->m_pTiles[index].id);
}

void F_TileExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    const CRoom* room = CurrentRoom;
    bool found = false;
    // Searches by itself instead of calling Find, which would report an error for a missing tile;
    // here a missing tile is an ordinary answer. The remembered index is neither used nor changed.
    for (int32_t i = 0; room != nullptr && i < room->m_tileCount && !found; ++i) found = room->m_pTiles[i].id == id;
    Number(result, found ? 1 : 0);
}

void F_TileDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    // Find serves as the check: a missing tile is reported and nothing is deleted.
    if (Find(id) != nullptr) Room_DeleteTileById(id);
}

void F_TileLayerHide(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A depth without tiles is no error; the walk just finds nothing to change.
    ForDepth(Arg_GetFloat(args, 0), [](RoomTile& t) { t.visible = false; });
}

void F_TileLayerShow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ForDepth(Arg_GetFloat(args, 0), [](RoomTile& t) { t.visible = true; });
}

void F_TileLayerDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Deletion has its own room function because ForDepth can't have tiles removed while it walks
    // the array.
    Room_DeleteTilesAtDepth(Arg_GetFloat(args, 0));
}

void F_TileLayerShift(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float depth = Arg_GetFloat(args, 0), dx = Arg_GetFloat(args, 1), dy = Arg_GetFloat(args, 2);
    // The shift is relative: with dx 16, a tile at x 32 moves to 48, and a second call moves it to
    // 64.
    ForDepth(depth, [&](RoomTile& t) {
        t.x += dx;
        t.y += dy;
    });
}

void F_TileLayerFind(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float depth = Arg_GetFloat(args, 0), x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const int32_t index = Room_FindTileAt(depth, x, y);
    // A negative index means no tile was found there, and the script gets -1 instead of an id.
    Number(result, index >= 0 ? CurrentRoom->m_pTiles[index].id : -1);
}

void F_TileLayerDeleteAt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float depth = Arg_GetFloat(args, 0), x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    Room_DeleteTilesAt(depth, x, y);
}

void F_TileLayerDepth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float depth = Arg_GetFloat(args, 0), to = Arg_GetFloat(args, 1);
    // Tiles moved to a depth already in use join those there: after moving 100 to 50, a later call
    // for 50 affects both groups, and nothing records which tiles came from 100.
    ForDepth(depth, [to](RoomTile& t) { t.depth = to; });
}
