#pragma once
// Whole-file reading and writing of game files through the storage areas.
// interim: only the calls that the INI and CSV readers need; the file
// subsystem completes this family (in-memory files, the binary file table).

#include <string>

// The name mapped into the save area or the bundle area; empty when the name
// points elsewhere (see Storage_MapName).
std::string LoadSave_SavePath(const char* name);
std::string LoadSave_BundlePath(const char* name);

// Whether the name maps to an existing file in the save area / the bundle.
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);

// Reads a whole file (a mapped path) into a new memory-manager block of its
// size: at least 1 byte, zero-filled first, not zero-terminated. Null when the
// file cannot be opened or is not a regular file. A short read logs
// "read underflow detected". The caller frees the block.
void* LoadSave_ReadFile(const char* path, int* size);

// Writes the bytes as the whole file of that name in the save area, creating
// its folders; the old file is replaced by rename (Storage_ReplaceFile), so
// it is never left half-written. False when the name is refused or the file
// cannot be written.
bool LoadSave_WriteFile(const char* name, const void* bytes, int length);

// Creates the folders leading to a file path (cut at the last '\' or '/').
bool File_CreatePathDirs(const char* path);
