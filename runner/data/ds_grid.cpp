#include "runner/data/ds_grid.h"

#include <climits>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"

namespace {

// interim: replaced by the data-structure subsystem's grid table.
std::vector<CDS_Grid*> g_grids;

} // namespace

CDS_Grid::~CDS_Grid()
{
    SetSize(0, 0);
}

bool CDS_Grid::SetSize(int32_t width, int32_t height)
{
    if (m_cells != nullptr) {
        const int64_t count = static_cast<int64_t>(m_width) * m_height;
        for (int64_t i = 0; i < count; ++i) RValue_Release(&m_cells[i]);
        MemoryManager::Free(m_cells);
        m_cells = nullptr;
    }
    m_width = 0;
    m_height = 0;
    if (width < 0 || height < 0) return false;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (count > INT32_MAX) return false;
    if (count > 0) {
        m_cells = static_cast<RValue*>(MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(RValue), false));
        if (m_cells == nullptr) return false;
        for (int64_t i = 0; i < count; ++i) m_cells[i] = RValue_Real(0.0);
    }
    m_width = width;
    m_height = height;
    return true;
}

RValue* CDS_Grid::Cell(int32_t x, int32_t y)
{
    return &m_cells[x + y * m_width];
}

void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value)
{
    RValue_Assign(Cell(x, y), value);
}

int ZVTESL_ds_grid_create(int width, int height)
{
    auto* grid = new CDS_Grid();
    if (!grid->SetSize(width, height)) {
        delete grid;
        return -1;
    }
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (g_grids[i] == nullptr) {
            g_grids[i] = grid;
            return static_cast<int>(i);
        }
    }
    g_grids.push_back(grid);
    return static_cast<int>(g_grids.size() - 1);
}

CDS_Grid* DsGrid_Get(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_grids.size()) return nullptr;
    return g_grids[static_cast<size_t>(index)];
}

void DsGrid_Destroy(int index)
{
    if (DsGrid_Get(index) == nullptr) return;
    delete g_grids[static_cast<size_t>(index)];
    g_grids[static_cast<size_t>(index)] = nullptr;
}

int DsGrid_SlotCount() { return static_cast<int>(g_grids.size()); }

void DsGrid_FreeAll()
{
    for (CDS_Grid* grid : g_grids) delete grid;
    g_grids.clear();
}
