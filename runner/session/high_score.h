#pragma once
// The table of the ten best scores with a name each, its three texts, and
// its file "hiscore.dat" in the save area.

#include <cstdint>

#include "runner/foundation/rvalue.h"

constexpr int32_t kHighScoreEntries = 10;
constexpr uint32_t kHighScoreMaxName = 256;

struct HighScoreEntry {
    char* name;     // owned (memory manager); null for an absent name
    int32_t score;
};

struct HighScoreState {
    // Entry 0 is rank 1, the best.
    HighScoreEntry table[kHighScoreEntries] = {};
    // Set when an entry is added; cleared when the file is read or written.
    bool changed = false;
    // The caption, the name shown for an empty entry and the close hint.
    RefString* caption = nullptr;
    RefString* nobody = nullptr;
    RefString* escape = nullptr;

    // Frees the names and the texts.
    void Reset();
};
extern HighScoreState g_HighScore;

// The three texts as they are at start: "Top Ten Players", "<nobody>",
// "press <Escape> to close"; each of the texts is replaced together.
void HighScore_InitStrings();
void HighScore_SetStrings(const char* caption, const char* nobody, const char* escape);
// Rank 1 to 10 gets a copy of the name (an absent name: the empty text) and
// score 0; other ranks do nothing.
void HighScore_SetEntry(int32_t rank, const char* name);
// Ranks 1 to 10 get the empty-entry name and score 0.
void HighScore_Clear();
// Inserts by score below the entries of equal or greater score; the rank-10
// entry drops out. Nothing changes when every entry scores at least as high.
void HighScore_Add(const char* name, int32_t score);
// Writes the table to a file path (its folders are made); 1 when written,
// 0 when the file could not be written.
int HighScore_Save(const char* path);
// Reads the table from a file path; a missing, short or foreign file leaves
// the entries alone.
void HighScore_Load(const char* path);
// Frees the names and the texts (process end): the record's reset.
void HighScore_Free();
// Draws the table's ten rows in the box from (x1, y1) to (x2, y2), one row
// every tenth of its height: each name at x1 and each score ending at x2,
// in the current font and colour.
void HighScore_Draw(double x1, double y1, double x2, double y2);
