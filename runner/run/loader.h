#pragma once
// The loader: it takes the game file's image (runner/gamefile/game_data.h
// holds it and its checked reads), walks its chunks in two passes and hands
// each chunk body to the reader of the subsystem that owns it; and it frees
// what the game file's tables hold.

#include <cstdint>
#include <memory>

// Hands the loader a file image; the loader owns it until Runner_FreeGameFile.
// The game file state of an earlier image is freed; the debug information
// (read before the image) is kept.
void GameFile_SetImage(std::unique_ptr<uint8_t[]> image, uint64_t size);
// Copies bytes into a new image (tests and the builder tool).
void GameFile_SetImageCopy(const void* data, uint64_t size);

// The first pass: the header, the variable counts, the string table and the
// code chunk's entries.
void LoadGameData_FirstPass();
// The main pass: every chunk to its reader; false when the file is damaged
// or holds a chunk the loader does not know.
bool LoadGameData();
// Frees the game file and what its tables hold.
void Runner_FreeGameFile();

// The loader's reset of the option settings to their defaults: interpolation
// off, cursor shown, window colour 0xFFFFFF, error dialogs on, abort on error
// off, no option constants.
void Loader_ResetOptions();
