#pragma once
// The file family of builtins: numbered binary and text files over in-memory
// files, the single legacy text file, file and folder queries, the file
// search, file-name arithmetic and the program and parameter queries. Every
// name is mapped into the bundle or the save area; writes land in the save
// area only.

#include <cstdint>
#include <cstdio>

struct LoadSaveFile;

// The open files of the scripts, in a record of the family's state.
struct FileBuiltinsState {
    static constexpr int32_t kSlots = 32;  // handles 1-31; entry 0 unused / legacy
    struct BinarySlot {
        char* path = nullptr;  // the mapped path (memory manager)
        int32_t mode = 0;      // 0 read, 1 write, 2 read and write
        LoadSaveFile* file = nullptr;
        bool inUse = false;
    };
    struct TextSlot {
        int32_t state = 0;  // 0 closed, 1 reading, 2 writing
        char* path = nullptr;
        LoadSaveFile* file = nullptr;
    };
    BinarySlot binary[kSlots];
    TextSlot text[kSlots];
    FILE* legacy = nullptr;  // the stream of text entry 0
    bool findActive = false;

    // Closes and frees every file and the open INI without writing anything
    // back: a game that ends without closing its files loses what it wrote.
    void Reset();
};
extern FileBuiltinsState g_FileBuiltins;

// Frees what the tables hold (see Reset) and registers the family (flag 0
// except load_csv), after the "File.." progress line.
void InitFileFunctions();
