#pragma once
// A tilemap's grid of width x height cell words. Its size is worked out in
// 64 bits (two 32-bit sizes can multiply past 32 bits), and a grid larger
// than a saved game could hold is refused rather than allocated.

#include <cstdint>

#include "runner/world/layer_records.h"

// Cells a grid may have: what a saved game's byte count can hold.
constexpr int64_t kTilemapMaxCells = INT32_MAX / 4;

// Cells of a width x height grid; 0 when either size is 0 or below.
int64_t TilemapGrid_Cells(int32_t width, int32_t height);
// A new zero-filled grid in *cells (null for no cells); false, with *cells
// null, when it is too large or cannot be allocated.
bool TilemapGrid_New(int32_t width, int32_t height, TileWord** cells);
// Resizes a tilemap's grid to width x height (both 1 or more), keeping the
// cells both grids share; the new cells are empty. False, with the tilemap
// unchanged, when the new grid cannot be made.
bool TilemapGrid_Resize(CLayerTilemapElement* tilemap, int32_t width, int32_t height);
