#pragma once
// One layer of a room in a saved game: its fields and, by group, its
// background, tilemap, sprite and tile elements. Instance elements are not
// saved (the instances come back on their layers by their saved layer ids),
// nor particle-system elements, element ids, the names of background,
// sprite and tile elements, or a sprite element's image index.
//
// A save is read whole into these records and checked before any of it is
// applied; CRoom::LoadLayerState (room.h) then rebuilds the layer.

#include <cstdint>
#include <string>
#include <vector>

#include "runner/world/layer_records.h"

struct SavedTilemap {
    int32_t tileSet = -1;
    std::string name;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float frame = 0;
    std::vector<TileWord> cells;  // width x height, row by row
    uint32_t mask = 0x7FFFFFFF;
};

struct SavedSpriteElement {
    int32_t sprite = -1;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float xScale = 1, yScale = 1, rotation = 0;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1, x = 0, y = 0;
};

struct SavedTileElement {
    bool visible = false;
    int32_t sprite = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float xScale = 1, yScale = 1;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1;
    int32_t sourceX = 0, sourceY = 0;
};

struct SavedLayer {
    int32_t id = -1;
    std::string name;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true, dynamic = false;
    int32_t beginScript = -1, endScript = -1, shader = -1;
    std::vector<CBackgroundDesc> backgrounds;
    std::vector<SavedTilemap> tilemaps;
    std::vector<SavedSpriteElement> sprites;
    std::vector<SavedTileElement> tiles;
};

// The fewest bytes a saved layer and each saved element take (texts at
// least their zero byte, a tilemap without its cells).
constexpr int64_t kSavedLayerMinBytes = 4 + 1 + 4 + 16 + 4 + 4 + 12 + 16;
constexpr int64_t kSavedBackgroundBytes = 13 * 4;
constexpr int64_t kSavedTilemapMinBytes = 4 + 1 + 4 * 5 + 4;
constexpr int64_t kSavedSpriteBytes = 10 * 4;
constexpr int64_t kSavedTileBytes = 13 * 4;
