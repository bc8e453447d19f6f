#include "runner/world/mp_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/primitives.h"
#include "runner/assets/path.h"

namespace {

// interim: replaced by the path subsystem's grid table and search queue
// (`MPGridQueue`).
std::vector<std::unique_ptr<CGrid>> g_grids;

int32_t Trunc(double v) { return SaturateToInt32(v); }

} // namespace

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_columns(std::max(columns, 0)), m_rows(std::max(rows, 0)),
      // A cell is at least one pixel: the cell arithmetic divides by its size.
      m_cellWidth(std::max(cellWidth, 1)), m_cellHeight(std::max(cellHeight, 1))
{
    const uint64_t count = static_cast<uint64_t>(m_columns) * static_cast<uint64_t>(m_rows);
    // Cell numbers are int32 wherever a grid is walked (paths, ds_grid
    // copies); a grid past that is refused rather than asked of the heap.
    if (count <= kMaxCells)
        m_cells = static_cast<int32_t*>(MemoryManager::AllocCleared(std::max<uint64_t>(count, 1) * sizeof(int32_t), true));
    if (m_cells == nullptr) m_columns = m_rows = 0;
}

CGrid::~CGrid() { MemoryManager::Free(m_cells); }

void CGrid::ClearAll()
{
    for (int64_t i = 0; i < static_cast<int64_t>(m_columns) * m_rows; ++i) m_cells[i] = 0;
}

void CGrid::SetRectangle(float x1, float y1, float x2, float y2, int32_t value)
{
    if (m_columns == 0 || m_rows == 0) return;
    const int32_t c1 = std::clamp(Trunc((std::fmin(x1, x2) - m_left) / m_cellWidth), 0, m_columns - 1);
    const int32_t c2 = std::clamp(Trunc((std::fmax(x1, x2) - m_left) / m_cellWidth), 0, m_columns - 1);
    const int32_t r1 = std::clamp(Trunc((std::fmin(y1, y2) - m_top) / m_cellHeight), 0, m_rows - 1);
    const int32_t r2 = std::clamp(Trunc((std::fmax(y1, y2) - m_top) / m_cellHeight), 0, m_rows - 1);
    for (int32_t c = c1; c <= c2; ++c)
        for (int32_t r = r1; r <= r2; ++r) Cell(c, r) = value;
}

void CGrid::ClearRectangle(float x1, float y1, float x2, float y2) { SetRectangle(x1, y1, x2, y2, 0); }

void CGrid::AddRectangle(float x1, float y1, float x2, float y2) { SetRectangle(x1, y1, x2, y2, -1); }

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (m_columns == 0 || m_rows == 0) return;
    instance->BringBoxUpToDate();
    const auto column = [this](int32_t x) { return Trunc((static_cast<double>(x) - m_left) / m_cellWidth); };
    const auto row = [this](int32_t y) { return Trunc((static_cast<double>(y) - m_top) / m_cellHeight); };
    const int32_t c1 = std::max(column(instance->m_BBoxLeft), 0);
    const int32_t c2 = std::min(column(instance->m_BBoxRight), m_columns - 1);
    const int32_t r1 = std::max(row(instance->m_BBoxTop), 0);
    const int32_t r2 = std::min(row(instance->m_BBoxBottom), m_rows - 1);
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

bool CGrid::ComputePath(CPath* path, float xStart, float yStart, float xGoal, float yGoal, bool allowDiagonal)
{
    const auto column = [&](float x) { return Trunc(std::floor((x - m_left) / m_cellWidth)); };
    const auto row = [&](float y) { return Trunc(std::floor((y - m_top) / m_cellHeight)); };
    const int32_t sc = column(xStart), sr = row(yStart), gc = column(xGoal), gr = row(yGoal);
    if (!Contains(sc, sr) || !Contains(gc, gr) || Cell(sc, sr) != 0 || Cell(gc, gr) != 0) return false;

    // Breadth-first from the start cell; each cell keeps the cell it was
    // reached from (-1 unvisited).
    const int64_t count = static_cast<int64_t>(m_columns) * m_rows;
    std::vector<int64_t> from(static_cast<size_t>(count), -1);
    std::vector<int64_t> queue;
    const auto index = [&](int32_t c, int32_t r) { return static_cast<int64_t>(r) + static_cast<int64_t>(c) * m_rows; };
    const int64_t start = index(sc, sr), goal = index(gc, gr);
    from[static_cast<size_t>(start)] = start;
    queue.push_back(start);
    const auto isFree = [&](int32_t c, int32_t r) { return Contains(c, r) && Cell(c, r) == 0; };
    for (size_t head = 0; head < queue.size() && from[static_cast<size_t>(goal)] < 0; ++head) {
        const int64_t cell = queue[head];
        const auto c = static_cast<int32_t>(cell / m_rows), r = static_cast<int32_t>(cell % m_rows);
        for (int32_t dc = -1; dc <= 1; ++dc) {
            for (int32_t dr = -1; dr <= 1; ++dr) {
                if (dc == 0 && dr == 0) continue;
                if (dc != 0 && dr != 0 && (!allowDiagonal || !isFree(c + dc, r) || !isFree(c, r + dr))) continue;
                if (!isFree(c + dc, r + dr)) continue;
                const int64_t next = index(c + dc, r + dr);
                if (from[static_cast<size_t>(next)] >= 0) continue;
                from[static_cast<size_t>(next)] = cell;
                queue.push_back(next);
            }
        }
    }
    if (from[static_cast<size_t>(goal)] < 0) return false;

    std::vector<int64_t> way;
    for (int64_t cell = goal; cell != start; cell = from[static_cast<size_t>(cell)]) way.push_back(cell);
    path->Clear();
    path->m_kind = 0;
    path->m_closed = false;
    path->InsertPoint(path->Count(), xStart, yStart, 100.0f);
    // The cells between the start and the goal cell, by their centres.
    for (size_t i = way.size(); i-- > 1;) {
        const auto c = static_cast<int32_t>(way[i] / m_rows), r = static_cast<int32_t>(way[i] % m_rows);
        path->InsertPoint(path->Count(), m_left + (c + 0.5f) * m_cellWidth, m_top + (r + 0.5f) * m_cellHeight,
                          100.0f);
    }
    path->InsertPoint(path->Count(), xGoal, yGoal, 100.0f);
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
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (g_grids[i] == nullptr) {
            g_grids[i] = std::move(grid);
            return static_cast<int32_t>(i);
        }
    }
    g_grids.push_back(std::move(grid));
    return static_cast<int32_t>(g_grids.size() - 1);
}

CGrid* MPGrid_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_grids.size()) return nullptr;
    return g_grids[static_cast<size_t>(index)].get();
}

void MPGrid_Destroy(int32_t index)
{
    if (MPGrid_Get(index) != nullptr) g_grids[static_cast<size_t>(index)].reset();
}

void MPGrid_FreeAll() { g_grids.clear(); }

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
    for (int32_t c = 0; c < grid->m_columns; ++c) {
        for (int32_t r = 0; r < grid->m_rows; ++r) {
            const RValue value = RValue_Real(grid->Cell(c, r));
            target->SetCell(c, r, &value);
        }
    }
}
