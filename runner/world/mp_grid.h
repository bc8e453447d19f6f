#pragma once
// Motion-planning grids: a rectangle of cells over the room, each free (0)
// or forbidden (-1), searched breadth-first for the shortest way from a
// start cell to a goal cell. Every grid searches through one first-in
// first-out queue of cell indices (`MPGridQueue`), kept from search to
// search so that its buffer is grown only once to the largest search's need.

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;
class CPath;

class CGrid {
public:
    // Cell sizes below 1 become 1 (every cell lookup divides by them),
    // negative counts 0; a grid of more than kMaxCells cells gets no cells,
    // as when its memory cannot be had: its cells can then be neither set
    // nor read.
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    static constexpr uint64_t kMaxCells = 0x7FFFFFFF;
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // Cell (column, row), stored column by column; no bounds test. Below
    // kMaxCells cells every index fits an int32.
    int32_t& Cell(int32_t column, int32_t row) { return m_cells[row + column * m_rows]; }
    bool Contains(int32_t column, int32_t row) const
    {
        return column >= 0 && column < m_columns && row >= 0 && row < m_rows;
    }

    void ClearAll();
    // The cells from the corner (x1, y1) to (x2, y2), in any order, clamped
    // to the grid: free, or forbidden.
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Forbids the cells under the instance's bounding box; when precise,
    // only those whose rectangle the instance itself overlaps.
    void AddInstance(CInstance* instance, bool precise);
    // A straight, open path from the start through the centres of the cells
    // on a shortest way to the goal; false (the path unchanged) when either
    // point is outside the grid or in a forbidden cell, or the goal cannot
    // be reached. Afterwards every cell is free or forbidden again.
    bool ComputePath(CPath* path, float xStart, float yStart, float xGoal, float yGoal, bool allowDiagonal);
    // Every cell as a filled rectangle: red when forbidden, else green.
    void Draw();

    int32_t m_left, m_top, m_cellWidth, m_cellHeight, m_columns, m_rows;
    int32_t m_cellCount = 0;

private:
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // A point's cell along one axis; false when the point lies outside.
    bool CellOf(float x, float y, int32_t* column, int32_t* row) const;
    bool TraceBack(CPath* path, int32_t start, int32_t goal, float xStart, float yStart, float xGoal, float yGoal,
                   bool allowDiagonal);
    // 0 free, -1 forbidden; during a search, distance from the start + 1.
    int32_t* m_cells = nullptr;
};

// The search queue all grids share: a ring of cell indices whose capacity is
// a power of two (no buffer before the first search).
struct MPGridQueue {
    // The runner's own scratch, not a game's object: it outlives games.
    std::unique_ptr<int32_t[]> buffer;
    uint32_t capacity = 0;
    uint32_t head = 0, tail = 0, count = 0;

    void Clear() { head = tail = count = 0; }
};
// 4096 entries the first time, then twice the capacity, the queued entries
// copied in order to the front of the new buffer; false when the memory
// cannot be had.
bool MPQueue_Grow(MPGridQueue& queue);

// The grid table and the search queue; the grids go at a game's end, the
// queue's buffer stays for the run.
struct MPGridState {
    std::vector<std::unique_ptr<CGrid>> grids;
    MPGridQueue queue;

    void Reset();
};
extern MPGridState g_MPGrids;

// Creates a grid in the first empty slot of the grid table (appending one
// when there is none); returns the slot index.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight);
// The grid in a slot, or null for a bad index or an empty slot.
CGrid* MPGrid_Get(int32_t index);
// Deletes the grid in a slot and empties the slot.
void MPGrid_Destroy(int32_t index);
// Deletes every grid and the table (game end).
void MPGrid_FreeAll();
// Copies every cell into the ds_grid of the same size; reports a size
// mismatch or a bad index (non-fatal).
void MPGrid_ToDSGrid(int32_t gridIndex, int32_t dsGridIndex);
