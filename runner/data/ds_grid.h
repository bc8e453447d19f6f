#pragma once
// Grids of script values, addressed by column and row.
// interim: only what the CSV loader needs; replaced by the data-structure
// subsystem's grid (its builtins, resizing, text form and the collector's
// walk).

#include <cstdint>

struct RValue;

class CDS_Grid {
public:
    CDS_Grid() = default;
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Releases every cell and makes width x height cells holding the number
    // 0 (none when a side is 0). False, leaving 0 x 0, when a size is
    // negative or the cells cannot be allocated.
    bool SetSize(int32_t width, int32_t height);
    // Releases cell (x, y) and copies the value in; no bounds test.
    void SetCell(int32_t x, int32_t y, const RValue* value);
    // Cell (x, y); no bounds test.
    RValue* Cell(int32_t x, int32_t y);

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Creates a grid in the first free slot of the grid table, every cell 0, and
// returns its index; -1 when it cannot be made.
int ZVTESL_ds_grid_create(int width, int height);

// interim: the grid table's lookup and destruction, replaced by the
// data-structure subsystem's table.
// The grid in a slot of the grid table, or null.
CDS_Grid* DsGrid_Get(int index);
// Deletes the grid in a slot and frees the slot.
void DsGrid_Destroy(int index);
// The number of slots of the grid table, empty ones included.
int DsGrid_SlotCount();
// Deletes every grid; the table keeps no slots.
void DsGrid_FreeAll();
