#pragma once
// Motion-planning grids: a rectangle of cells over the room, each free (0)
// or forbidden (-1), and the shortest way through the free cells.
//
// interim: the least of the motion-planning grids, for the grid builtins;
// replaced by the path subsystem's grids and their search queue (`MPGridQueue`,
// `MPQueue_Grow`).

#include <cstdint>

class CInstance;
class CPath;

class CGrid {
public:
    // A grid of more than kMaxCells cells gets no cells, as when its memory
    // cannot be had: its cells can then be neither set nor read.
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    static constexpr uint64_t kMaxCells = 0x7FFFFFFF;
    ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // Cell (column, row); no bounds test. The index is computed in 64 bits:
    // column x rows overflows 32 bits long before a cell count does.
    int32_t& Cell(int32_t column, int32_t row)
    {
        return m_cells[static_cast<int64_t>(row) + static_cast<int64_t>(column) * m_rows];
    }
    bool Contains(int32_t column, int32_t row) const
    {
        return column >= 0 && column < m_columns && row >= 0 && row < m_rows;
    }

    void ClearAll();
    void ClearRectangle(float x1, float y1, float x2, float y2);
    void AddRectangle(float x1, float y1, float x2, float y2);
    void AddInstance(CInstance* instance, bool precise);
    // A straight, open path from the start through the centres of the cells
    // on a shortest way to the goal; false (the path unchanged) when either
    // point is outside the grid or in a forbidden cell, or the goal cannot
    // be reached.
    bool ComputePath(CPath* path, float xStart, float yStart, float xGoal, float yGoal, bool allowDiagonal);
    // Every cell as a filled rectangle: red when forbidden, else green.
    void Draw();

    int32_t m_left, m_top, m_columns, m_rows, m_cellWidth, m_cellHeight;

private:
    void SetRectangle(float x1, float y1, float x2, float y2, int32_t value);
    int32_t* m_cells = nullptr;
};

// Creates a grid in the first empty slot of the grid table (appending one
// when there is none); returns the slot index.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight);
// The grid in a slot, or null for a bad index or an empty slot.
CGrid* MPGrid_Get(int32_t index);
// Deletes the grid in a slot and empties the slot.
void MPGrid_Destroy(int32_t index);
// Deletes every grid (game end).
void MPGrid_FreeAll();
// Copies every cell into the ds_grid of the same size; reports a size
// mismatch or a bad index (non-fatal).
void MPGrid_ToDSGrid(int32_t gridIndex, int32_t dsGridIndex);
