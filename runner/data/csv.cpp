#include "runner/data/csv.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "runner/data/ds_grid.h"
#include "runner/data/ds_tables.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

constexpr int64_t kMaxCellsPerByte = 64;

// Line breaks: each CR, and each LF that does not directly follow a CR.
int CountLineBreaks(const char* text)
{
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c == '\r' || (*c == '\n' && (c == text || c[-1] != '\r'))) ++count;
    return count;
}

bool StartsCell(const char* line, const char* c)
{
    return c == line || c[-1] == ',';
}

// 1 plus the commas outside quotes. Quoting opens at a quote that starts a
// cell and closes at a quote followed by a comma or the end of the line.
int CountColumns(const char* line)
{
    int columns = 1;
    bool quoting = false;
    for (const char* c = line; *c != '\0'; ++c) {
        if (*c == '"') {
            if (quoting && (c[1] == ',' || c[1] == '\0')) quoting = false;
            else if (!quoting && StartsCell(line, c)) quoting = true;
        } else if (*c == ',' && !quoting) {
            ++columns;
        }
    }
    return columns;
}

} // namespace

char** CSV_SplitLines(char* text, int count)
{
    if (text == nullptr || count <= 0) return nullptr;
    auto** lines = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * static_cast<uint64_t>(count), true));
    if (lines == nullptr) return nullptr;
    int row = 0;
    char* start = text;
    for (char* c = text; *c != '\0' && row < count; ++c) {
        if (*c != '\r' && *c != '\n') continue;
        if (c[0] == '\r' && c[1] == '\n') *c++ = '\0';
        *c = '\0';
        lines[row++] = start;
        start = c + 1;
    }
    return lines;
}

void CSV_SetCell(int grid, int column, int row, const char* text)
{
    CDS_Grid* target = g_DsTables.grids.Get(grid);
    if (target == nullptr || text == nullptr) return;
    if (column < 0 || row < 0 || column >= target->m_width || row >= target->m_height) return;
    RValue value = RValue_Undefined();
    ZVCreateString(&value, text);
    target->SetCell(column, row, &value);
    RValue_Release(&value);
}

bool CSV_FillGrid(char** lines, int count, int grid)
{
    if (g_DsTables.grids.Get(grid) == nullptr) return false;
    // A cell is never longer than its line: one block as long as the longest
    // line so far holds every cell, and a line too long for memory fails the
    // load.
    char* cell = nullptr;
    uint64_t capacity = 0;
    for (int row = 0; row < count; ++row) {
        const char* line = lines[row];
        if (line == nullptr || line[0] == '\0') continue;
        const uint64_t length = std::strlen(line);
        if (length + 1 > capacity) {
            auto* grown = static_cast<char*>(MemoryManager::ReAlloc(cell, length + 1, false));
            if (grown == nullptr) {
                MemoryManager::Free(cell);
                return false;
            }
            cell = grown;
            capacity = length + 1;
        }
        char* out = cell;
        int column = 0;
        bool quoting = false;
        bool pairOpen = false;  // quotes inside a cell count in pairs along the line
        for (const char* c = line; *c != '\0'; ++c) {
            if (*c == ',' && !quoting) {
                *out = '\0';
                CSV_SetCell(grid, column++, row, cell);
                out = cell;
            } else if (*c == '"') {
                if (quoting && (c[1] == ',' || c[1] == '\0')) {
                    quoting = false;
                } else if (StartsCell(line, c)) {
                    quoting = true;
                } else {
                    pairOpen = !pairOpen;
                    if (!pairOpen) *out++ = '"';
                }
            } else {
                *out++ = *c;
            }
        }
        *out = '\0';
        CSV_SetCell(grid, column, row, cell);
    }
    MemoryManager::Free(cell);
    return true;
}

int CSV_Load(const char* name)
{
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    else return -1;

    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes == nullptr) return -1;
    // One more byte, zero-filled, ends the text even without a zero in it.
    auto* text = static_cast<char*>(MemoryManager::ReAlloc(bytes, static_cast<uint64_t>(size) + 1));
    if (text == nullptr) {
        MemoryManager::Free(bytes);
        return -1;
    }
    text[size] = '\0';

    const int rows = CountLineBreaks(text);
    char** lines = CSV_SplitLines(text, rows);
    const int columns = CountColumns(text);  // the first line, ended by the split
    // The grid is the first line's columns times the lines: a short file of
    // one wide line and many empty ones would make a grid of gigabytes. A
    // file that spells out its cells needs a byte or more for most of them,
    // so a grid of more than kMaxCellsPerByte cells per byte of the file is
    // refused.
    if (int64_t{columns} * rows > kMaxCellsPerByte * int64_t{size}) {
        DebugConsole->Output("load_csv - %s: a grid of %d x %d cells is too large for a file of %d bytes\n", name,
                             columns, rows, size);
        MemoryManager::Free(lines);
        MemoryManager::Free(text);
        return -1;
    }
    int grid = (rows == 0 || lines != nullptr) ? ZVTESL_ds_grid_create(columns, rows) : -1;
    // The grid's cells, and those of each line, may not fit in memory: the
    // load fails as a whole.
    const CDS_Grid* made = grid >= 0 ? g_DsTables.grids.Get(grid) : nullptr;
    const bool sized = made != nullptr && made->m_width == columns && made->m_height == rows;
    if (grid < 0 || !sized || !CSV_FillGrid(lines, rows, grid)) {
        if (grid >= 0) delete g_DsTables.grids.Take(grid);
        grid = -1;
        DebugConsole->Output("load_csv - %s: a grid of %d x %d cells from %d bytes does not fit in memory\n", name,
                             columns, rows, size);
    }
    MemoryManager::Free(lines);
    MemoryManager::Free(text);
    return grid;
}
