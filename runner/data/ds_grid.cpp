/*
 * Implements two-dimensional grids of RValue cells and the ds_grid builtins that scripts call on
 * them. A builtin on an existing grid looks its index up in the shared table g_DsTables.grids,
 * then calls a grid method or walks a rectangle or disk with a visitor that combines, compares or
 * sums cells. Cells lie row by row in one block, (x, y) at x + y * width, while region walks and
 * the text form go column by column. The block is null when the grid has no cells.
 * RuntimeChecksEnabled decides which forms of ds_grid_set and ds_grid_get sit in the builtin
 * table.
 */
#include "runner/data/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"

namespace {

constexpr const char* kMissing = "Data structure with index does not exist.";
constexpr const char* kWriting = "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n";
constexpr const char* kReading = "Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n";
// Both versions are read, but WriteToString writes only 602. A 601 text has its cells read in the
// first-version record mode.
constexpr int32_t kVersionFirst = 601;
constexpr int32_t kVersion = 602;

// These numbers are the cases of DS_CombineValue and must stay in step with it: an op it does not
// know changes nothing and reports nothing.
constexpr int32_t kOpSet = 1;
constexpr int32_t kOpAdd = 2;
constexpr int32_t kOpMultiply = 3;

// Releases the values but not the block that holds them; the caller frees that afterwards. The
// count is 64-bit because callers pass the product of two int32 sides.
void ReleaseCells(RValue* cells, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) RValue_Release(&cells[i]);
}

// Looks up the grid whose index is in args[i]. A missing grid is reported and comes back as null,
// so each caller tests the pointer and returns without touching its result.
CDS_Grid* GridArg(RValue* args, int i)
{
    CDS_Grid* grid = g_DsTables.grids.Get(Arg_GetInt32(args, i));
    if (grid == nullptr) Error_Report(kMissing, false);
    return grid;
}

// A rectangle or disk clipped to a grid: the cells it covers, visited column
// by column (x outer, y inner).
struct Rect {
    int32_t x0, y0, x1, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

// The two corners may come in any order: each axis is sorted, then clipped. On a grid 10 wide, ax
// = 12 and bx = -3 give columns 0 to 9. A rectangle wholly outside, such as columns 12 to 15,
// gives x0 = 12 and x1 = 9, which the loops of ForRect take as empty.
Rect ClipRect(const CDS_Grid* grid, int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    return {std::max(std::min(ax, bx), 0), std::max(std::min(ay, by), 0), std::min(std::max(ax, bx), grid->m_width - 1),
            std::min(std::max(ay, by), grid->m_height - 1)};
}

// The corners are read from args[1] to args[4]; args[0] is the grid index.
Rect RectArgs(const CDS_Grid* grid, RValue* args)
{
    return ClipRect(grid, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

// Calls visit(x, y, cell) for the cells of a clipped rectangle. A visitor returns true to go on;
// false ends the whole walk, not just the column, which is how the searches stop at their first
// match.
template <typename Visit>
void ForRect(CDS_Grid* grid, const Rect& r, Visit visit)
{
    if (grid->m_cells == nullptr) return;
    for (int32_t x = r.x0; x <= r.x1; ++x)
        for (int32_t y = r.y0; y <= r.y1; ++y)
            if (!visit(x, y, grid->Cell(x, y))) return;
}

struct Disk {
    double xm, ym, r;
};

// The centre is in args[1] and args[2], the radius in args[3]. They stay real numbers, so a disk
// may be centred between cells.
Disk DiskArgs(RValue* args) { return {Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3)}; }

// The disk's candidate bounds are clipped in double before they become
// integers, so a huge or NaN radius converts nothing out of range.
template <typename Visit>
void ForDisk(CDS_Grid* grid, const Disk& d, Visit visit)
{
    if (grid->m_cells == nullptr) return;
    // With xm = 2.5 and r = 1.2 the candidate columns are floor(1.3) = 1 to ceil(3.7) = 4. The
    // limit must stay the first operand: std::max and std::min then return it when the other is
    // NaN. A NaN radius so scans the grid, and the distance test below rejects each cell.
    const double lx = std::max(0.0, std::floor(d.xm - d.r));
    const double hx = std::min(grid->m_width - 1.0, std::ceil(d.xm + d.r));
    const double ly = std::max(0.0, std::floor(d.ym - d.r));
    const double hy = std::min(grid->m_height - 1.0, std::ceil(d.ym + d.r));
    // Written as negated comparisons so that a NaN bound would also leave here, before the casts
    // to int32_t.
    if (!(lx <= hx) || !(ly <= hy)) return;
    const auto x0 = static_cast<int32_t>(lx), x1 = static_cast<int32_t>(hx);
    const auto y0 = static_cast<int32_t>(ly), y1 = static_cast<int32_t>(hy);
    const double rr = d.r * d.r;
    for (int32_t x = x0; x <= x1; ++x) {
        for (int32_t y = y0; y <= y1; ++y) {
            const double dx = x - d.xm, dy = y - d.ym;
            // Cells are measured by their integer coordinates, and a cell exactly on the edge
            // counts. For centre (2.5, 2.5) and r = 1.2, cell (2, 2) has 0.25 + 0.25 = 0.5 <= 1.44
            // and is inside; cell (1, 2) has 2.25 + 0.25 = 2.5 and is not.
            if (rr >= dy * dy + dx * dx && !visit(x, y, grid->Cell(x, y))) return;
        }
    }
}

// Compares the whole kind word without KIND_MASK, so int32, int64 and bool cells, and reals with
// extra bits set in the kind, do not count as plain numbers.
bool IsPlainNumber(const RValue* v) { return v->kind == VALUE_REAL; }

// The rectangle or disk maximum and minimum: the first cell wins ties.
template <typename Walk>
void Extreme(RValue& result, Walk walk, int32_t sign, const char* warning)
{
    // Points into the grid instead of holding a copy, so the visitor must not change cells. It
    // stays null when the area covers no cell, and the result is then left as it came.
    const RValue* best = nullptr;
    bool mixed = false;
    walk([&](int32_t, int32_t, RValue* cell) {
        if (best == nullptr) {
            best = cell;
            return true;
        }
        // Only notes the mix; the warning is printed once after the walk, not for each pair of
        // cells.
        if (g_DsTables.RuntimeChecksEnabled && ((best->kind == VALUE_STRING) != (cell->kind == VALUE_STRING)))
            mixed = true;
        // ZVCompareVal gives -1 when best orders before the cell. With best 3 and cell 5, sign 1
        // (maximum) gives -1 and takes the 5, while sign -1 (minimum) gives 1 and keeps the 3. A
        // real orders before a string, so in a mix of the two the maximum is a string and the
        // minimum a real.
        if (ZVCompareVal(best, cell, DS_Precision) * sign < 0) best = cell;
        return true;
    });
    if (mixed) DebugConsole->Output("%s", warning);
    if (best != nullptr) RValue_Assign(&result, best);
}

// An out-of-range position is logged and changes nothing, whether or not runtime checks are
// enabled.
void CellOp(int32_t id, CDS_Grid* grid, int32_t op, int32_t x, int32_t y, const RValue* value)
{
    if (!grid->Inside(x, y)) {
        DebugConsole->Output(kWriting, id, x, y, grid->m_width, grid->m_height);
        return;
    }
    DS_CombineValue(op, grid->Cell(x, y), value);
}

// Combines a rectangle of the source (args[2] to args[5]) into the target, with the rectangle's
// first cell landing at args[6], args[7]. The source and target may be the same grid.
void GridRegionOp(CDS_Grid* target, int32_t op, CDS_Grid* source, RValue* args)
{
    if (target->m_cells == nullptr || source->m_cells == nullptr) return;
    const int64_t x1 = Arg_GetInt32(args, 2), y1 = Arg_GetInt32(args, 3);
    const int64_t x2 = Arg_GetInt32(args, 4), y2 = Arg_GetInt32(args, 5);
    int64_t xpos = Arg_GetInt32(args, 6), ypos = Arg_GetInt32(args, 7);
    // 64-bit throughout: the positions are any int32.
    int64_t sx0 = std::max<int64_t>(std::min(x1, x2), 0);
    int64_t sx1 = std::min<int64_t>(std::max(x1, x2), source->m_width - 1);
    int64_t sy0 = std::max<int64_t>(std::min(y1, y2), 0);
    int64_t sy1 = std::min<int64_t>(std::max(y1, y2), source->m_height - 1);
    // A negative target position drops the source columns that would fall off the left edge.
    // Source columns 0 to 4 with xpos = -2 become 2 to 4 with xpos = 0, so column 2 lands on
    // target column 0. The rows are treated the same way below.
    if (xpos < 0) {
        sx0 -= xpos;
        xpos = 0;
    }
    if (ypos < 0) {
        sy0 -= ypos;
        ypos = 0;
    }
    // Cuts what would pass the target's far edge. Continuing with source columns 2 to 4 at xpos =
    // 0, a target 2 wide gives sx1 = 1 - 0 + 2 = 3, so columns 2 and 3 land on 0 and 1. A position
    // beyond the target makes sx1 less than sx0, and the test below returns.
    if (sx1 - sx0 + xpos > target->m_width - 1) sx1 = target->m_width - 1 - xpos + sx0;
    if (sy1 - sy0 + ypos > target->m_height - 1) sy1 = target->m_height - 1 - ypos + sy0;
    if (sx0 > sx1 || sy0 > sy1) return;
    // Walking away from the shift reads every source cell before a write of
    // the same grid can reach it.
    const bool xDown = xpos > sx0, yDown = ypos > sy0;
    // Moving columns 0 to 2 of a grid to position 1 goes 2 to 3, 1 to 2, 0 to 1. In rising order
    // column 0 would overwrite column 1 before it was read, and its values would spread through
    // the rest.
    for (int64_t a = 0; a <= sx1 - sx0; ++a) {
        const int64_t i = xDown ? sx1 - a : sx0 + a;
        for (int64_t b = 0; b <= sy1 - sy0; ++b) {
            const int64_t j = yDown ? sy1 - b : sy0 + b;
            const int64_t tx = i - sx0 + xpos, ty = j - sy0 + ypos;
            if (i < 0 || i >= source->m_width || j < 0 || j >= source->m_height) continue;
            if (tx < 0 || tx >= target->m_width || ty < 0 || ty >= target->m_height) continue;
            DS_CombineValue(op, target->Cell(static_cast<int32_t>(tx), static_cast<int32_t>(ty)),
                            source->Cell(static_cast<int32_t>(i), static_cast<int32_t>(j)));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CDS_Grid

CDS_Grid::~CDS_Grid() { SetSize(0, 0); }

// Discards the current cells and makes new ones; nothing is kept, so Resize is the method that
// preserves contents. Negative sides count as 0. On failure it returns false and the grid is 0 by
// 0. A size with one side 0 succeeds with m_cells null, which is why callers test the pointer as
// well as the result.
bool CDS_Grid::SetSize(int32_t width, int32_t height)
{
    if (m_cells != nullptr) {
        ReleaseCells(m_cells, int64_t{m_width} * m_height);
        MemoryManager::Free(m_cells);
        m_cells = nullptr;
    }
    // Cleared before anything can fail, so that an early return never leaves sides describing a
    // block that is gone.
    m_width = 0;
    m_height = 0;
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int64_t count = int64_t{width} * height;
    // Keeps every cell index x + y * width within int32. A grid of 50000 by 50000 would need
    // 2,500,000,000 cells and is refused.
    if (count > INT32_MAX) return false;
    if (count > 0) {
        m_cells = static_cast<RValue*>(MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(RValue), false));
        if (m_cells == nullptr) return false;
        // New cells hold the real number 0, which is also what the area added by Resize reads as.
        for (int64_t i = 0; i < count; ++i) m_cells[i] = RValue_Real(0.0);
    }
    m_width = width;
    m_height = height;
    return true;
}

// Makes no Inside test of its own; callers check the position first or loop within the sides.
void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value) { RValue_Assign(Cell(x, y), value); }

// Keeps the cells common to both sizes and fills the rest with 0. When the new size cannot be
// made, the grid ends 0 by 0 and the old cells are still released.
void CDS_Grid::Resize(int32_t width, int32_t height)
{
    RValue* old = m_cells;
    const int32_t oldWidth = m_width, oldHeight = m_height;
    // Detaches the old block first; otherwise SetSize would release and free the cells that are
    // about to be copied.
    m_cells = nullptr;
    m_width = 0;
    m_height = 0;
    SetSize(width, height);
    if (old == nullptr) return;
    if (m_cells != nullptr) {
        const int32_t w = std::min(m_width, oldWidth), h = std::min(m_height, oldHeight);
        // The old block is still laid out by the old width. Going from 3 by 2 to 2 by 4, cell (1,
        // 1) is read at 1 + 1 * 3 = 4 and now lies at 1 + 1 * 2 = 3.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) SetCell(x, y, &old[x + y * oldWidth]);
    }
    ReleaseCells(old, int64_t{oldWidth} * oldHeight);
    MemoryManager::Free(old);
}

void CDS_Grid::Assign(const CDS_Grid* source)
{
    // A copy onto itself would free the cells it copies from.
    if (source == this || source == nullptr) return;
    // The former contents are gone from here on, even when the new block cannot be allocated. A
    // source without cells still passes on its sides.
    if (!SetSize(source->m_width, source->m_height) || m_cells == nullptr) return;
    const int64_t count = int64_t{m_width} * m_height;
    for (int64_t i = 0; i < count; ++i) RValue_Assign(&m_cells[i], &source->m_cells[i]);
}

// Swaps randomly chosen pairs of cells, eight attempts per cell, so a 10 by 10 grid makes 800.
// Each attempt draws four numbers in the order x1, x2, y1, y2, even when both picks are the same
// cell; changing the number or order of draws changes the outcome for a given generator state.
void CDS_Grid::Shuffle()
{
    // The count wraps as 32-bit arithmetic does; a wrapped count below 1
    // shuffles nothing.
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(int64_t{m_width} * m_height * 8));
    if (n < 1 || m_cells == nullptr) return;
    // Neither is 0 here, since a grid that has cells has both sides at least 1; the remainders
    // below rely on that.
    const uint32_t w = static_cast<uint32_t>(std::abs(m_width)), h = static_cast<uint32_t>(std::abs(m_height));
    for (int32_t k = 0; k < n; ++k) {
        const auto x1 = static_cast<int32_t>(Random_Next() % w);
        const auto x2 = static_cast<int32_t>(Random_Next() % w);
        const auto y1 = static_cast<int32_t>(Random_Next() % h);
        const auto y2 = static_cast<int32_t>(Random_Next() % h);
        if (x1 == x2 && y1 == y2) continue;
        // Holds the first cell's value while that cell is overwritten, then is released once the
        // second cell has it.
        RValue kept = RValue_Unset();
        RValue_Copy(&kept, Cell(x1, y1));
        SetCell(x1, y1, Cell(x2, y2));
        SetCell(x2, y2, &kept);
        RValue_Release(&kept);
    }
}

// Reorders whole rows by the values in one column; direction 1 is ascending and -1 descending.
// Rows that compare equal keep their order either way. A column outside the grid leaves it
// unchanged.
void CDS_Grid::Sort(int32_t column, int32_t direction)
{
    if (column < 0 || column >= m_width || m_cells == nullptr || m_height < 2) return;
    // Row numbers are sorted instead of rows, so the cells stay in place while the comparison
    // reads them. Afterwards rows[i] is the old row that belongs at position i.
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    std::iota(rows.begin(), rows.end(), 0);
    // The comparison holds numbers within the precision equal, which is not
    // a strict weak order: a merge sort stays inside the array with any
    // comparison, where a quicksort may not.
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
        return ZVCompareVal(Cell(column, a), Cell(column, b), DS_Precision) * direction < 0;
    });
    const size_t rowBytes = static_cast<size_t>(m_width) * sizeof(RValue);
    // A byte snapshot of all cells. Without it, a row moved into place would overwrite one that a
    // later step still has to read. The values still belong to the grid, so nothing is released
    // through the copy.
    std::vector<RValue> copy(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    std::memcpy(static_cast<void*>(copy.data()), m_cells, copy.size() * sizeof(RValue));
    // Whole rows move as they are: no reference changes.
    for (int32_t i = 0; i < m_height; ++i) {
        // Sorting a column of 30, 10, 20 upwards gives rows = 1, 2, 0: position 0 takes old row 1,
        // position 1 old row 2, position 2 old row 0.
        const int32_t r = rows[static_cast<size_t>(i)];
        if (r != i)
            std::memcpy(static_cast<void*>(&m_cells[static_cast<size_t>(i) * static_cast<size_t>(m_width)]),
                        &copy[static_cast<size_t>(r) * static_cast<size_t>(m_width)], rowBytes);
    }
}

// Produces hexadecimal text of the version, width, height and then one record per cell.
void CDS_Grid::WriteToString(RValue* result) const
{
    CStream stream;
    stream.WriteInteger(kVersion);
    stream.WriteInteger(m_width);
    stream.WriteInteger(m_height);
    // Records go down each column in turn, across the storage order. ReadFromString fills cells in
    // the same order, so the two loops must change together.
    if (m_cells != nullptr)
        for (int32_t x = 0; x < m_width; ++x)
            for (int32_t y = 0; y < m_height; ++y) WriteValue(&stream, &m_cells[x + y * m_width]);
    DS_StreamToText(result, &stream);
}

// Replaces the grid with the one in the text. False means the text was refused; the grid is then
// unchanged, because SetSize comes after all the checks.
bool CDS_Grid::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    stream.FromHex(text);
    // A text too short for its version is refused (a short read pads).
    if (DS_StreamBytesLeft(&stream) < 4) return false;
    const int32_t version = stream.ReadInteger();
    if (version != kVersionFirst && version != kVersion) return false;
    // Both sides must be read before the bytes left are measured. With 100 bytes left, at most 100
    // / 4 = 25 cells are accepted, so a header of 5 by 5 passes and one of 5 by 6 is refused.
    const int32_t width = stream.ReadInteger();
    const int32_t height = stream.ReadInteger();
    // Texts come from files and the network: a negative side, or more cells
    // than the bytes left could hold, refuses the text as a whole.
    if (width < 0 || height < 0 || int64_t{width} * height > DS_StreamBytesLeft(&stream) / kDsMinRecordBytes)
        return false;
    if (!SetSize(width, height) || m_cells == nullptr) return true;
    // A legacy request takes precedence over the version in the text; otherwise 601 selects
    // first-version records and 602 the current ones.
    const int32_t mode = DS_RecordMode(legacy, version == kVersionFirst);
    for (int32_t x = 0; x < m_width; ++x)
        for (int32_t y = 0; y < m_height; ++y) ReadValue(Cell(x, y), &stream, mode);
    return true;
}

// Passes the object pointers held directly by cells to the callback, along with the caller's
// context.
void CDS_Grid::MarkRefs(void (*visit)(ZVObjectBase*, void*), void* context) const
{
    if (m_cells == nullptr) return;
    const int64_t count = int64_t{m_width} * m_height;
    for (int64_t i = 0; i < count; ++i) {
        const RValue* v = &m_cells[i];
        // The mask removes the bits above the kind, which would otherwise keep an object from
        // being recognised.
        const uint32_t kind = v->kind & KIND_MASK;
        if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->pObj != nullptr) visit(v->pObj, context);
    }
}

// ---------------------------------------------------------------------------
// Exports and the checks switch

int ZVTESL_ds_grid_create(int width, int height)
{
    // An index is returned even when SetSize fails, and it then names a 0 by 0 grid. A caller that
    // needs the full size has to compare the sides, as CSV_Load does.
    const int32_t index = g_DsTables.grids.AllocIndex();
    auto* grid = new CDS_Grid();
    grid->SetSize(width, height);
    g_DsTables.grids.Place(index, grid);
    return index;
}

// Direct form for native callers. A missing grid or a position outside it writes nothing in either
// mode; the checks flag only decides whether that is reported.
void ZVTESL_ds_grid_set(int id, int x, int y, const RValue& value)
{
    const bool checks = g_DsTables.RuntimeChecksEnabled;
    CDS_Grid* grid = g_DsTables.grids.Get(id);
    if (grid == nullptr) {
        if (checks) Error_Report(kMissing, false);
        return;
    }
    if (!grid->Inside(x, y)) {
        if (checks) DebugConsole->Output(kWriting, id, x, y, grid->m_width, grid->m_height);
        return;
    }
    grid->SetCell(x, y, &value);
}

// Returns a pointer to the grid's own cell, not a copy, so it stops being valid once the grid is
// resized, reloaded or destroyed. Null means there is no such grid or it has no cells.
RValue* ZVTESL_ds_grid_get(int id, int x, int y)
{
    const bool checks = g_DsTables.RuntimeChecksEnabled;
    CDS_Grid* grid = g_DsTables.grids.Get(id);
    if (grid == nullptr) {
        if (checks) Error_Report(kMissing, false);
        return nullptr;
    }
    if (!grid->Inside(x, y)) {
        if (checks) DebugConsole->Output(kReading, id, x, y, grid->m_width, grid->m_height);
        // Out of range yields the first cell, (0, 0), or null for a grid without cells. The
        // builtin ds_grid_get differs: it yields undefined.
        return grid->m_cells;
    }
    return grid->Cell(x, y);
}

// The callback may be unset, so it is tested for null before it is called.
RuntimeCheckHooks g_RuntimeCheckHooks;

void TeslReleaseMode_SetChecks(double x)
{
    // The argument is a release-mode switch, so its sense is inverted: 0 enables the checks and 1
    // disables them. The flag is set first, then passed on to the builtin table and the hook.
    g_DsTables.RuntimeChecksEnabled = x < 0.5;
    DsGrid_SetChecked(g_DsTables.RuntimeChecksEnabled);
    if (g_RuntimeCheckHooks.vertexSetChecked != nullptr)
        g_RuntimeCheckHooks.vertexSetChecked(g_DsTables.RuntimeChecksEnabled);
}

// Swaps the two builtins by replacing their function pointers in Builtin_Table, so the unchecked
// forms need no test of the flag on each call. A name not yet registered is passed over;
// DsGrid_AddFunctions reads the flag itself for that reason.
void DsGrid_SetChecked(bool checked)
{
    const struct {
        const char* name;
        TRoutine checkedForm;
        TRoutine uncheckedForm;
    } kSwitched[] = {{"ds_grid_set", F_DS_Grid_Set, F_DS_Grid_Set_Unchecked},
                     {"ds_grid_get", F_DS_Grid_Get, F_DS_Grid_Get_Unchecked}};
    for (const auto& s : kSwitched) {
        for (int32_t i = 0; i < Builtin_Count; ++i) {
            if (std::strcmp(Builtin_Table[i].Name(), s.name) == 0) {
                Builtin_Table[i].function = checked ? s.checkedForm : s.uncheckedForm;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Builtins: cells, access, resize, sort and text form

void F_DS_Grid_Create(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(ZVTESL_ds_grid_create(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}

void F_DS_Grid_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Take removes the grid from the table and hands it over for deletion, so the index no longer
    // leads to a deleted grid.
    if (GridArg(args, 0) != nullptr) delete g_DsTables.grids.Take(Arg_GetInt32(args, 0));
}

// The destination comes first and the source second. When the source is missing, the destination
// keeps its contents.
void F_DS_Grid_Copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* destination = GridArg(args, 0);
    if (destination == nullptr) return;
    if (CDS_Grid* source = GridArg(args, 1)) destination->Assign(source);
}

void F_DS_Grid_Resize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Resize(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_DS_Grid_Width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, 0)) result = RValue_Real(grid->m_width);
}

void F_DS_Grid_Height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, 0)) result = RValue_Real(grid->m_height);
}

void F_DS_Grid_Clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr || grid->m_cells == nullptr) return;
    // The value may be of any kind and is assigned to every cell; the size stays the same.
    for (int32_t x = 0; x < grid->m_width; ++x)
        for (int32_t y = 0; y < grid->m_height; ++y) grid->SetCell(x, y, &args[1]);
}

// The checked form: a missing grid is reported and an out-of-range write is logged.
// DsGrid_SetChecked exchanges it with F_DS_Grid_Set_Unchecked.
void F_DS_Grid_Set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (!grid->Inside(x, y)) {
        DebugConsole->Output(kWriting, id, x, y, grid->m_width, grid->m_height);
        return;
    }
    grid->SetCell(x, y, &args[3]);
}

void F_DS_Grid_Get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (!grid->Inside(x, y)) {
        DebugConsole->Output(kReading, id, x, y, grid->m_width, grid->m_height);
        // Leaves the result undefined, so a failed read cannot be taken for a cell that holds 0.
        RValue_Release(&result);
        return;
    }
    RValue_Assign(&result, grid->Cell(x, y));
}

// Release mode: no report and no console line, but the one test that keeps
// every access inside a live grid stays: out of range writes nothing and
// reads undefined.
void F_DS_Grid_Set_Unchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = g_DsTables.grids.Get(Arg_GetInt32(args, 0));
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (grid != nullptr && grid->Inside(x, y)) grid->SetCell(x, y, &args[3]);
}

void F_DS_Grid_Get_Unchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = g_DsTables.grids.Get(Arg_GetInt32(args, 0));
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (grid != nullptr && grid->Inside(x, y))
        RValue_Assign(&result, grid->Cell(x, y));
    else
        RValue_Release(&result);
}

// Stores the value and also returns it, so the result is what the cell holds after the write.
void F_DS_Grid_Set_Pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (!grid->Inside(x, y)) {
        DebugConsole->Output(kWriting, id, x, y, grid->m_width, grid->m_height);
        return;
    }
    grid->SetCell(x, y, &args[3]);
    RValue_Assign(&result, &args[3]);
}

// Stores the value but returns what the cell held before.
void F_DS_Grid_Set_Post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (!grid->Inside(x, y)) {
        DebugConsole->Output(kWriting, id, x, y, grid->m_width, grid->m_height);
        return;
    }
    // Must come before SetCell, which overwrites the old value.
    RValue_Assign(&result, grid->Cell(x, y));
    grid->SetCell(x, y, &args[3]);
}

void F_DS_Grid_Shuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Shuffle();
}

void F_DS_Grid_Write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->WriteToString(&result);
}

void F_DS_Grid_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // The third argument is optional, so argc is tested before args[2] is touched. Any value above
    // 0 selects legacy records.
    const bool legacy = argc > 2 && Arg_GetInt32(args, 2) > 0;
    if (text != nullptr) grid->ReadFromString(text, legacy);
}

void F_DS_Grid_Sort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    // A true third argument sorts ascending, a false one descending.
    if (grid != nullptr) grid->Sort(Arg_GetInt32(args, 1), Arg_GetBool(args, 2) ? 1 : -1);
}

// ---------------------------------------------------------------------------
// Builtins: regions, disks and statistics

template <int32_t kOp>
void F_DS_Grid_CellOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    if (CDS_Grid* grid = GridArg(args, 0)) CellOp(id, grid, kOp, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

// One template serves set, add and multiply. The value follows the two corners, in args[5], and
// the visitor always returns true so that the whole rectangle is covered.
template <int32_t kOp>
void F_DS_Grid_RegionOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const RValue* value = &args[5];
    ForRect(grid, RectArgs(grid, args), [&](int32_t, int32_t, RValue* cell) {
        DS_CombineValue(kOp, cell, value);
        return true;
    });
}

template <int32_t kOp>
void F_DS_Grid_DiskOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    // A disk takes three arguments where a rectangle takes four, so the value sits one place
    // earlier than in the rectangle form.
    const RValue* value = &args[4];
    ForDisk(grid, DiskArgs(args), [&](int32_t, int32_t, RValue* cell) {
        DS_CombineValue(kOp, cell, value);
        return true;
    });
}

template <int32_t kOp>
void F_DS_Grid_GridRegionOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* target = GridArg(args, 0);
    if (target == nullptr) return;
    if (CDS_Grid* source = GridArg(args, 1)) GridRegionOp(target, kOp, source, args);
}

// Unlike the means and the disk sum, which skip cells that are not plain reals, this converts each
// cell it covers to a number.
void F_DS_Grid_Get_Sum(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    double sum = 0;
    // Each cell is read as the builtin's first argument is: a kind without a
    // number is the getter's fatal error.
    ForRect(grid, RectArgs(grid, args), [&](int32_t, int32_t, RValue* cell) {
        // The cell is passed as if it were an argument list of length one, hence index 0.
        sum += Arg_GetReal(cell, 0);
        return true;
    });
    result = RValue_Real(sum);
}

// Adds up the plain real cells of any walk; the callers wrap ForRect or ForDisk in a lambda that
// takes the visitor. Cells 2.0, 4.0 and a string give the sum 6 and the mean 6 / 2 = 3, since
// skipped cells are not counted either.
template <typename Walk>
double PlainMean(Walk walk, bool mean)
{
    double sum = 0;
    int64_t count = 0;
    walk([&](int32_t, int32_t, RValue* cell) {
        if (IsPlainNumber(cell)) {
            sum += cell->val;
            ++count;
        }
        return true;
    });
    if (!mean) return sum;
    // An area without plain numbers has the mean 0 instead of dividing by zero.
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

void F_DS_Grid_Get_Mean(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const Rect r = RectArgs(grid, args);
    result = RValue_Real(PlainMean([&](auto visit) { ForRect(grid, r, visit); }, true));
}

void F_DS_Grid_Get_Disk_Sum(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const Disk d = DiskArgs(args);
    result = RValue_Real(PlainMean([&](auto visit) { ForDisk(grid, d, visit); }, false));
}

void F_DS_Grid_Get_Disk_Mean(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const Disk d = DiskArgs(args);
    result = RValue_Real(PlainMean([&](auto visit) { ForDisk(grid, d, visit); }, true));
}

// Named arrays instead of literals, because a string literal cannot be used as a template
// argument.
constexpr char kMaxWarning[] = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
constexpr char kMinWarning[] = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
constexpr char kDiskMinWarning[] =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

// kSign is 1 for the maximum and -1 for the minimum, as Extreme expects. An area that covers no
// cell leaves the result untouched.
template <int32_t kSign, const char* kWarning>
void F_DS_Grid_Get_Extreme(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const Rect r = RectArgs(grid, args);
    Extreme(result, [&](auto visit) { ForRect(grid, r, visit); }, kSign, kWarning);
}

template <int32_t kSign, const char* kWarning>
void F_DS_Grid_Get_Disk_Extreme(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const Disk d = DiskArgs(args);
    Extreme(result, [&](auto visit) { ForDisk(grid, d, visit); }, kSign, kWarning);
}

// Searches: 0 exists, 1 the column, 2 the row of the first match in scan
// order.
template <int32_t kAnswer>
double SearchAnswer(bool found, int32_t x, int32_t y)
{
    // A failed search answers 0 to the existence question but -1 for a column or row, because 0 is
    // a valid position.
    if (kAnswer == 0) return found ? 1.0 : 0.0;
    if (!found) return -1.0;
    return kAnswer == 1 ? x : y;
}

// Runs the same scan for all three answers, so separate calls for the column and the row describe
// the same cell as long as the grid is unchanged. With matches at (1, 4) and (3, 0), the
// column-by-column walk finds (1, 4) first.
template <int32_t kAnswer>
void F_DS_Grid_Value(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const RValue* value = &args[5];
    bool found = false;
    int32_t fx = -1, fy = -1;
    ForRect(grid, RectArgs(grid, args), [&](int32_t x, int32_t y, RValue* cell) {
        // Equality is that of ZVCompareVal: numbers within DS_Precision match, and a real can
        // match an integer cell. Returning true here means keep searching.
        if (ZVCompareVal(cell, value, DS_Precision) != 0) return true;
        found = true;
        fx = x;
        fy = y;
        return false;
    });
    result = RValue_Real(SearchAnswer<kAnswer>(found, fx, fy));
}

// The disk form of the search, with the value in args[4]. Among several matches it takes the first
// in walk order, not the one nearest the centre.
template <int32_t kAnswer>
void F_DS_Grid_Value_Disk(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const RValue* value = &args[4];
    bool found = false;
    int32_t fx = -1, fy = -1;
    ForDisk(grid, DiskArgs(args), [&](int32_t x, int32_t y, RValue* cell) {
        if (ZVCompareVal(cell, value, DS_Precision) != 0) return true;
        found = true;
        fx = x;
        fy = y;
        return false;
    });
    result = RValue_Real(SearchAnswer<kAnswer>(found, fx, fy));
}

void DsGrid_AddFunctions()
{
    // Registration picks the form that suits the current flag; later changes go through
    // DsGrid_SetChecked, which finds the entries by the names used here.
    const bool checked = g_DsTables.RuntimeChecksEnabled;
    const struct {
        const char* name;
        TRoutine function;
        // Each count covers the highest argument the function reads unconditionally: the grid
        // region forms read up to args[7] and so list 8.
        int32_t argumentCount;
    } kEntries[] = {
        {"ds_grid_create", F_DS_Grid_Create, 2},
        {"ds_grid_destroy", F_DS_Grid_Destroy, 1},
        {"ds_grid_copy", F_DS_Grid_Copy, 2},
        {"ds_grid_resize", F_DS_Grid_Resize, 3},
        {"ds_grid_width", F_DS_Grid_Width, 1},
        {"ds_grid_height", F_DS_Grid_Height, 1},
        {"ds_grid_clear", F_DS_Grid_Clear, 2},
        {"ds_grid_set", checked ? F_DS_Grid_Set : F_DS_Grid_Set_Unchecked, 4},
        {"ds_grid_set_pre", F_DS_Grid_Set_Pre, 4},
        {"ds_grid_set_post", F_DS_Grid_Set_Post, 4},
        {"ds_grid_add", F_DS_Grid_CellOp<kOpAdd>, 4},
        {"ds_grid_multiply", F_DS_Grid_CellOp<kOpMultiply>, 4},
        {"ds_grid_set_region", F_DS_Grid_RegionOp<kOpSet>, 6},
        {"ds_grid_add_region", F_DS_Grid_RegionOp<kOpAdd>, 6},
        {"ds_grid_multiply_region", F_DS_Grid_RegionOp<kOpMultiply>, 6},
        {"ds_grid_set_disk", F_DS_Grid_DiskOp<kOpSet>, 5},
        {"ds_grid_add_disk", F_DS_Grid_DiskOp<kOpAdd>, 5},
        {"ds_grid_multiply_disk", F_DS_Grid_DiskOp<kOpMultiply>, 5},
        {"ds_grid_set_grid_region", F_DS_Grid_GridRegionOp<kOpSet>, 8},
        {"ds_grid_add_grid_region", F_DS_Grid_GridRegionOp<kOpAdd>, 8},
        {"ds_grid_multiply_grid_region", F_DS_Grid_GridRegionOp<kOpMultiply>, 8},
        {"ds_grid_get", checked ? F_DS_Grid_Get : F_DS_Grid_Get_Unchecked, 3},
        {"ds_grid_get_sum", F_DS_Grid_Get_Sum, 5},
        {"ds_grid_get_max", F_DS_Grid_Get_Extreme<1, kMaxWarning>, 5},
        {"ds_grid_get_min", F_DS_Grid_Get_Extreme<-1, kMinWarning>, 5},
        {"ds_grid_get_mean", F_DS_Grid_Get_Mean, 5},
        {"ds_grid_get_disk_sum", F_DS_Grid_Get_Disk_Sum, 4},
        // The disk maximum says what the rectangle maximum says.
        {"ds_grid_get_disk_max", F_DS_Grid_Get_Disk_Extreme<1, kMaxWarning>, 4},
        {"ds_grid_get_disk_min", F_DS_Grid_Get_Disk_Extreme<-1, kDiskMinWarning>, 4},
        {"ds_grid_get_disk_mean", F_DS_Grid_Get_Disk_Mean, 4},
        {"ds_grid_value_exists", F_DS_Grid_Value<0>, 6},
        {"ds_grid_value_x", F_DS_Grid_Value<1>, 6},
        {"ds_grid_value_y", F_DS_Grid_Value<2>, 6},
        {"ds_grid_value_disk_exists", F_DS_Grid_Value_Disk<0>, 5},
        {"ds_grid_value_disk_x", F_DS_Grid_Value_Disk<1>, 5},
        {"ds_grid_value_disk_y", F_DS_Grid_Value_Disk<2>, 5},
        {"ds_grid_shuffle", F_DS_Grid_Shuffle, 1},
        {"ds_grid_write", F_DS_Grid_Write, 1},
        {"ds_grid_read", F_DS_Grid_Read, 2},
        {"ds_grid_sort", F_DS_Grid_Sort, 3},
    };
    for (const auto& e : kEntries) Code_Function_Add(e.name, e.function, e.argumentCount, true);
}
