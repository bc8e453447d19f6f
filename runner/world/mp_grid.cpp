#include "runner/world/mp_grid.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "runner/assets/path.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/primitives.h"
#include "runner/objects/instance.h"

MPGridState g_MPGrids;

namespace {

constexpr uint32_t kFirstQueueCapacity = 4096;

// Integer division truncating towards zero, clamped to [0, last].
int32_t ClampedCell(int64_t offset, int32_t size, int32_t last)
{
    return static_cast<int32_t>(std::clamp<int64_t>(offset / size, 0, last));
}

// Division of a cell number by the grid's row count, by multiplication: the
// search and the way back split every cell they visit into its column and
// row, and a hardware division per cell costs more than the rest of the
// cell's work. Exact for every 32-bit numerator (the multiplier is 2^64 / d
// rounded up; a row count of 1 divides by nothing).
class RowDivisor {
public:
    explicit RowDivisor(int32_t rows)
        : m_one(rows == 1), m_multiplier(rows > 1 ? UINT64_MAX / static_cast<uint64_t>(rows) + 1 : 0)
    {
    }
    int32_t Column(int32_t cell) const
    {
        if (m_one) return cell;
        return static_cast<int32_t>((static_cast<unsigned __int128>(m_multiplier) * static_cast<uint32_t>(cell)) >> 64);
    }

private:
    bool m_one;
    uint64_t m_multiplier;
};

} // namespace

bool MPQueue_Grow(MPGridQueue& queue)
{
    if (queue.capacity >= 0x80000000u) return false;
    const uint32_t capacity = queue.capacity == 0 ? kFirstQueueCapacity : queue.capacity * 2;
    std::unique_ptr<int32_t[]> buffer(new (std::nothrow) int32_t[capacity]);
    if (buffer == nullptr) return false;
    // The queued entries, oldest first, to the front of the new buffer.
    for (uint32_t i = 0; i < queue.count; ++i) buffer[i] = queue.buffer[(queue.head + i) & (queue.capacity - 1)];
    queue.buffer = std::move(buffer);
    queue.capacity = capacity;
    queue.head = 0;
    queue.tail = queue.count;
    return true;
}

void MPGridState::Reset()
{
    grids.clear();
    queue.buffer.reset();
    queue.capacity = 0;
    queue.Clear();
}

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top),
      // A cell is at least one pixel: the cell arithmetic divides by its size.
      m_cellWidth(std::max(cellWidth, 1)), m_cellHeight(std::max(cellHeight, 1)), m_columns(std::max(columns, 0)),
      m_rows(std::max(rows, 0))
{
    const uint64_t count = static_cast<uint64_t>(m_columns) * static_cast<uint64_t>(m_rows);
    // Cell numbers are int32 wherever a grid is walked (the search queue, the
    // ds_grid copy); a grid past that is refused rather than asked of the heap.
    if (count <= kMaxCells)
        m_cells = static_cast<int32_t*>(MemoryManager::AllocCleared(std::max<uint64_t>(count, 1) * sizeof(int32_t), true));
    if (m_cells == nullptr) m_columns = m_rows = 0;
    m_cellCount = m_columns * m_rows;
}

CGrid::~CGrid() { MemoryManager::Free(m_cells); }

void CGrid::ClearAll()
{
    if (m_cellCount > 0) std::memset(m_cells, 0, static_cast<size_t>(m_cellCount) * sizeof(int32_t));
}

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    if (m_cellCount == 0) return;
    const int32_t c1 = ClampedCell(int64_t{std::min(x1, x2)} - m_left, m_cellWidth, m_columns - 1);
    const int32_t c2 = ClampedCell(int64_t{std::max(x1, x2)} - m_left, m_cellWidth, m_columns - 1);
    const int32_t r1 = ClampedCell(int64_t{std::min(y1, y2)} - m_top, m_cellHeight, m_rows - 1);
    const int32_t r2 = ClampedCell(int64_t{std::max(y1, y2)} - m_top, m_cellHeight, m_rows - 1);
    for (int32_t c = c1; c <= c2; ++c)
        for (int32_t r = r1; r <= r2; ++r) Cell(c, r) = value;
}

void CGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { SetRectangle(x1, y1, x2, y2, 0); }

void CGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { SetRectangle(x1, y1, x2, y2, -1); }

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (instance == nullptr || m_cellCount == 0) return;
    instance->BringBoxUpToDate();
    const int32_t c1 = ClampedCell(int64_t{instance->m_BBoxLeft} - m_left, m_cellWidth, m_columns - 1);
    const int32_t c2 = ClampedCell(int64_t{instance->m_BBoxRight} - m_left, m_cellWidth, m_columns - 1);
    const int32_t r1 = ClampedCell(int64_t{instance->m_BBoxTop} - m_top, m_cellHeight, m_rows - 1);
    const int32_t r2 = ClampedCell(int64_t{instance->m_BBoxBottom} - m_top, m_cellHeight, m_rows - 1);
    for (int32_t c = c1; c <= c2; ++c) {
        for (int32_t r = r1; r <= r2; ++r) {
            if (!precise) {
                Cell(c, r) = -1;
                continue;
            }
            if (Cell(c, r) == -1) continue;
            const float left = static_cast<float>(m_left + static_cast<int64_t>(c) * m_cellWidth);
            const float top = static_cast<float>(m_top + static_cast<int64_t>(r) * m_cellHeight);
            if (instance->CollisionRectangle(left, top, left + m_cellWidth - 1, top + m_cellHeight - 1, true))
                Cell(c, r) = -1;
        }
    }
}

bool CGrid::CellOf(float x, float y, int32_t* column, int32_t* row) const
{
    const double dx = static_cast<double>(x) - m_left, dy = static_cast<double>(y) - m_top;
    // The negated tests refuse NaN too.
    if (!(dx >= 0.0 && dx < static_cast<double>(m_columns) * m_cellWidth)) return false;
    if (!(dy >= 0.0 && dy < static_cast<double>(m_rows) * m_cellHeight)) return false;
    *column = std::min(static_cast<int32_t>(dx / m_cellWidth), m_columns - 1);
    *row = std::min(static_cast<int32_t>(dy / m_cellHeight), m_rows - 1);
    return true;
}

bool CGrid::ComputePath(CPath* path, float xStart, float yStart, float xGoal, float yGoal, bool allowDiagonal)
{
    if (path == nullptr) return false;
    MPGridQueue& queue = g_MPGrids.queue;
    queue.Clear();
    int32_t sc = 0, sr = 0, gc = 0, gr = 0;
    if (!CellOf(xStart, yStart, &sc, &sr) || !CellOf(xGoal, yGoal, &gc, &gr)) return false;
    const int32_t rows = m_rows, lastColumn = m_columns - 1, lastRow = m_rows - 1;
    const int32_t start = sr + sc * rows, goal = gr + gc * rows;
    int32_t* const cells = m_cells;
    const RowDivisor divide(rows);
    if (cells[start] != 0 || cells[goal] != 0) return false;

    // Every cell enters the queue at most once (it is marked as it enters),
    // so a queue as long as the grid's reachable cells never wraps and needs
    // no test per push. It grows to that length once and then stays for the
    // run, like the ring it replaces.
    const uint32_t needed = static_cast<uint32_t>(std::max(m_cellCount, 1));
    while (queue.capacity < needed)
        if (!MPQueue_Grow(queue)) return false;
    int32_t* const ring = queue.buffer.get();
    uint32_t head = 0, tail = 0;

    // Breadth-first: each cell reached holds its distance from the start + 1.
    bool found = false;
    cells[start] = 1;
    ring[tail++] = start;
    while (head != tail) {
        const int32_t cell = ring[head++];
        if (cell == goal) {
            found = true;
            break;
        }
        const int32_t x = divide.Column(cell), y = cell - x * rows;
        const int32_t v = cells[cell] + 1;
        // Every neighbour is tested before any is changed.
        const bool left = x > 0 && cells[cell - rows] == 0;
        const bool right = x < lastColumn && cells[cell + rows] == 0;
        const bool up = y > 0 && cells[cell - 1] == 0;
        const bool down = y < lastRow && cells[cell + 1] == 0;
        // A diagonal step never cuts the corner of a forbidden cell.
        const bool downLeft = allowDiagonal && down && left && cells[cell - rows + 1] == 0;
        const bool upLeft = allowDiagonal && up && left && cells[cell - rows - 1] == 0;
        const bool downRight = allowDiagonal && down && right && cells[cell + rows + 1] == 0;
        const bool upRight = allowDiagonal && up && right && cells[cell + rows - 1] == 0;
        if (left) cells[cell - rows] = v, ring[tail++] = cell - rows;
        if (right) cells[cell + rows] = v, ring[tail++] = cell + rows;
        if (up) cells[cell - 1] = v, ring[tail++] = cell - 1;
        if (down) cells[cell + 1] = v, ring[tail++] = cell + 1;
        if (downLeft) cells[cell - rows + 1] = v, ring[tail++] = cell - rows + 1;
        if (upLeft) cells[cell - rows - 1] = v, ring[tail++] = cell - rows - 1;
        if (downRight) cells[cell + rows + 1] = v, ring[tail++] = cell + rows + 1;
        if (upRight) cells[cell + rows - 1] = v, ring[tail++] = cell + rows - 1;
    }
    if (found) found = TraceBack(path, start, goal, xStart, yStart, xGoal, yGoal, allowDiagonal);

    // Outside a search every cell is free or forbidden: the cells marked are
    // exactly those that entered the queue.
    for (uint32_t i = 0; i < tail; ++i) cells[ring[i]] = 0;
    queue.Clear();
    return found;
}

bool CGrid::TraceBack(CPath* path, int32_t start, int32_t goal, float xStart, float yStart, float xGoal, float yGoal,
                      bool allowDiagonal)
{
    const int32_t rows = m_rows, lastColumn = m_columns - 1, lastRow = m_rows - 1;
    const int32_t* const cells = m_cells;
    // The start, a point for each cell between, the goal: the goal's
    // distance + 1 points (two when they share a cell), filled from the end.
    std::vector<PathPoint> points(static_cast<size_t>(std::max(cells[goal], 2)));
    size_t at = points.size() - 1;
    points[at] = {xGoal, yGoal, 100.0f};
    // The cell's column and row follow each step, so that no step divides.
    const RowDivisor divide(rows);
    int32_t x = divide.Column(goal), y = goal - x * rows;
    const int64_t halfWidth = m_cellWidth / 2, halfHeight = m_cellHeight / 2;
    for (int32_t cell = goal; cell != start;) {
        const int32_t want = cells[cell] - 1;
        const bool hasLeft = x > 0, hasRight = x < lastColumn, hasUp = y > 0, hasDown = y < lastRow;
        // A diagonal neighbour is taken only where the step between the two
        // cells does not cut the corner of a forbidden cell, as in the search.
        const auto diagonal = [&](bool inside, int32_t next, int32_t cornerA, int32_t cornerB) {
            return allowDiagonal && inside && cells[next] == want && cells[cornerA] != -1 && cells[cornerB] != -1;
        };
        int32_t dx = 0, dy = 0;
        if (hasLeft && cells[cell - rows] == want) dx = -1;
        else if (hasRight && cells[cell + rows] == want) dx = 1;
        else if (hasUp && cells[cell - 1] == want) dy = -1;
        else if (hasDown && cells[cell + 1] == want) dy = 1;
        else if (diagonal(hasDown && hasLeft, cell - rows + 1, cell - rows, cell + 1)) dx = -1, dy = 1;
        else if (diagonal(hasDown && hasRight, cell + rows + 1, cell + rows, cell + 1)) dx = 1, dy = 1;
        else if (diagonal(hasUp && hasLeft, cell - rows - 1, cell - rows, cell - 1)) dx = -1, dy = -1;
        else if (diagonal(hasUp && hasRight, cell + rows - 1, cell + rows, cell - 1)) dx = 1, dy = -1;
        // Every reached cell has the neighbour it was reached from.
        else return false;
        if (at == 0) return false;
        x += dx, y += dy;
        cell += dx * rows + dy;
        if (cell == start) break;
        const int64_t cx = int64_t{x} * m_cellWidth + m_left + halfWidth;
        const int64_t cy = int64_t{y} * m_cellHeight + m_top + halfHeight;
        points[--at] = {static_cast<float>(cx), static_cast<float>(cy), 100.0f};
    }
    if (at != 1) return false;
    points[0] = {xStart, yStart, 100.0f};
    // From the start through the cell centres to the goal.
    path->LoadFromData(0, false, path->m_precision, std::move(points));
    return true;
}

void CGrid::Draw()
{
    // Red (forbidden) and green cells; positions in double, so that a grid
    // far out in the room does not overflow its integer fields.
    for (int32_t c = 0; c < m_columns; ++c) {
        for (int32_t r = 0; r < m_rows; ++r) {
            const uint32_t colour = Cell(c, r) == -1 ? 0x0000FFu : 0x008000u;
            const double x1 = static_cast<double>(c) * m_cellWidth + m_left;
            const double y1 = static_cast<double>(r) * m_cellHeight + m_top;
            Graphics_DrawRectangleColour(static_cast<float>(x1), static_cast<float>(y1),
                                         static_cast<float>(x1 + m_cellWidth), static_cast<float>(y1 + m_cellHeight),
                                         colour, colour, colour, colour, false);
        }
    }
}

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight)
{
    auto grid = std::make_unique<CGrid>(left, top, columns, rows, cellWidth, cellHeight);
    std::vector<std::unique_ptr<CGrid>>& grids = g_MPGrids.grids;
    for (size_t i = 0; i < grids.size(); ++i) {
        if (grids[i] == nullptr) {
            grids[i] = std::move(grid);
            return static_cast<int32_t>(i);
        }
    }
    grids.push_back(std::move(grid));
    return static_cast<int32_t>(grids.size() - 1);
}

CGrid* MPGrid_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_MPGrids.grids.size()) return nullptr;
    return g_MPGrids.grids[static_cast<size_t>(index)].get();
}

void MPGrid_Destroy(int32_t index)
{
    if (MPGrid_Get(index) != nullptr) g_MPGrids.grids[static_cast<size_t>(index)].reset();
}

void MPGrid_FreeAll() { g_MPGrids.grids.clear(); }

void MPGrid_ToDSGrid(int32_t gridIndex, int32_t dsGridIndex)
{
    CGrid* grid = MPGrid_Get(gridIndex);
    CDS_Grid* target = g_DsTables.grids.Get(dsGridIndex);
    if (grid == nullptr || target == nullptr) {
        Error_Report("Invalid source or destination grid", false);
        return;
    }
    if (target->m_width != grid->m_columns || target->m_height != grid->m_rows) {
        Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    for (int32_t r = 0; r < grid->m_rows; ++r) {
        for (int32_t c = 0; c < grid->m_columns; ++c) {
            const RValue value = RValue_Real(grid->Cell(c, r));
            target->SetCell(c, r, &value);
        }
    }
}
