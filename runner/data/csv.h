#pragma once
// Reading a CSV file into a new grid of string cells (the builtin load_csv).

// Reads the file (save area first, then the bundle) into a new grid of one
// row per line break and the first line's number of columns; returns the
// grid's index, or -1 when the file is in neither area or cannot be loaded.
int CSV_Load(const char* name);

// Ends every line of the text at its break (CR, LF or CR LF become zero
// bytes) and returns the starts of the first count lines (memory manager; the
// caller frees the list). Null for a count of 0.
char** CSV_SplitLines(char* text, int count);

// Fills the rows of a grid from the lines; false when the index names no grid.
bool CSV_FillGrid(char** lines, int count, int grid);

// Makes the cell a string value of the text; nothing when the grid or the
// text is missing or the cell lies outside the grid.
void CSV_SetCell(int grid, int column, int row, const char* text);
