#pragma once
// ds_grid: a two-dimensional table of values, cell (x, y) at x + y * width,
// named by index into g_DsTables.grids. Cells hold their values with
// references; a new cell holds the number 0. A size with a zero side has no
// cells but keeps both numbers.

#include <cstdint>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"

class ZVObjectBase;

class CDS_Grid {
public:
    CDS_Grid() = default;
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Releases every cell and makes width x height cells holding the number
    // 0. A negative side counts as 0; a size whose cells cannot be had (more
    // than 2^31 - 1 of them, or no memory) leaves the grid 0 x 0 and gives
    // false.
    bool SetSize(int32_t width, int32_t height);
    // Releases cell (x, y) and copies the value in; no bounds test.
    void SetCell(int32_t x, int32_t y, const RValue* value);
    // Cell (x, y); no bounds test.
    RValue* Cell(int32_t x, int32_t y) { return &m_cells[x + y * m_width]; }
    bool Inside(int32_t x, int32_t y) const
    {
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(m_width) &&
               static_cast<uint32_t>(y) < static_cast<uint32_t>(m_height) && m_cells != nullptr;
    }

    // Keeps the values of the overlap at their coordinates; new cells hold 0.
    void Resize(int32_t width, int32_t height);
    // Same size, copies of every cell; a copy onto itself changes nothing.
    void Assign(const CDS_Grid* source);
    // width x height x 8 random swaps, four draws of the generator each.
    void Shuffle();
    // Moves whole rows into the order of the column's values (direction 1
    // ascending, -1 descending); a column outside the grid changes nothing.
    void Sort(int32_t column, int32_t direction);
    void WriteToString(RValue* result) const;
    // False, leaving the grid as it was, for an unknown version or a size
    // that is negative or more than the text's bytes could hold.
    bool ReadFromString(const char* text, bool legacy);
    // Hands the collector the objects of every cell, row by row.
    void MarkRefs(void (*visit)(ZVObjectBase*, void*), void* context) const;

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Creates a grid in the first free slot of the grid table and returns its
// index; every cell holds 0.
int ZVTESL_ds_grid_create(int width, int height);
// The exports read the runtime-checks flag on every call: with it on, a
// missing grid is reported and coordinates out of range give the console
// line. Coordinates out of range never write outside the grid: the setter
// writes nothing and the getter returns cell (0, 0), or null for a grid
// without cells.
void ZVTESL_ds_grid_set(int id, int x, int y, const RValue& value);
RValue* ZVTESL_ds_grid_get(int id, int x, int y);

// Binds the registry's first "ds_grid_set" and "ds_grid_get" to the checked
// or the unchecked forms.
void DsGrid_SetChecked(bool checked);

// The runtime checks' switch (`tesl_release_mode`): checks go off for
// x >= 0.5. It keeps the flag the data structures read, binds the grids'
// getter and setter, and has the vertex builder's family (a family the
// switch's own cannot name) bind its writers through the hook it installs.
void TeslReleaseMode_SetChecks(double x);
struct RuntimeCheckHooks {
    void (*vertexSetChecked)(bool checked) = nullptr;
};
extern RuntimeCheckHooks g_RuntimeCheckHooks;

// Registers the grid builtins in their order (flag 1); ds_grid_set and
// ds_grid_get in the form the runtime-checks flag chooses.
void DsGrid_AddFunctions();

// The builtins that tests and the benchmark call directly.
void F_DS_Grid_Set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Grid_Get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Grid_Set_Unchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DS_Grid_Get_Unchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
