/*
 * Creates and resizes tilemap cell grids stored row by row. TilemapGrid_Resize builds the new grid
 * through TilemapGrid_New before it touches the old one, so a failure leaves the tilemap as it
 * was.
 */
#include "runner/world/tilemap_grid.h"

#include <algorithm>
#include <cstring>

#include "runner/gamefile/game_data.h"
#include "runner/foundation/memory_manager.h"

namespace {

// Grids read from the room data lie inside the loaded file: never freed.
bool InsideGameData(const void* p)
{
    const uint8_t* image = g_GameFile.image.get();
    const auto* q = static_cast<const uint8_t*>(p);
    return image != nullptr && q >= image && q < image + g_GameFile.size;
}

} // namespace

int64_t TilemapGrid_Cells(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return 0;
    return static_cast<int64_t>(width) * static_cast<int64_t>(height);
}

bool TilemapGrid_New(int32_t width, int32_t height, TileWord** cells)
{
    *cells = nullptr;
    const int64_t n = TilemapGrid_Cells(width, height);
    if (n == 0) return true;
    // Checked before the byte size is computed, so an oversized request never reaches the
    // allocator.
    if (n > kTilemapMaxCells) return false;
    *cells = static_cast<TileWord*>(MemoryManager::AllocCleared(static_cast<uint64_t>(n) * sizeof(TileWord), true));
    return *cells != nullptr;
}

bool TilemapGrid_Resize(CLayerTilemapElement* t, int32_t width, int32_t height)
{
    TileWord* cells = nullptr;
    if (!TilemapGrid_New(width, height, &cells)) return false;
    if (t->m_cells != nullptr) {
        const int32_t rows = std::min(height, t->m_height);
        const int32_t columns = std::min(width, t->m_width);
        // Rows are copied one at a time because the row length changes. Going from 10 columns to
        // 6, row 2 moves from cell 20 to cell 12 and keeps its first 6 cells.
        for (int32_t y = 0; y < rows && columns > 0; ++y)
            std::memcpy(cells + static_cast<int64_t>(y) * width, t->m_cells + static_cast<int64_t>(y) * t->m_width,
                        static_cast<size_t>(columns) * sizeof(TileWord));
        // Freed after the copy, and only when the cells were not part of the loaded file.
        if (!InsideGameData(t->m_cells)) MemoryManager::Free(t->m_cells);
    }
    t->m_cells = cells;
    t->m_width = width;
    t->m_height = height;
    return true;
}
