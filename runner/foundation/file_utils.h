#pragma once
// Small text and path routines shared by the file builtins, text display and
// dialogs. Paths are UTF-8; both '\' and '/' separate folders.

// The number of characters of a UTF-8 text. For legacy game data it first
// rewrites the text in place: every '#' becomes a carriage return and a
// backslash directly followed by '#' becomes a plain '#'. Null gives 0.
int String_ConvertHashNewlines(char* text);

// A new text (memory manager; the caller frees it) with everything before the
// last '\' or '/', the separator excluded; empty when there is no separator or
// it is the first character. Null for a null path.
char* Path_GetDirectory(const char* path);

// A new text (memory manager) with the drive ("C:") the path starts with, or
// empty when it has none. Null for a null path.
char* Path_GetDrive(const char* path);

// True when the path exists and is a directory.
bool Directory_Exists(const char* path);

// Creates a directory and every missing parent; true on success, or when it
// already exists. One trailing separator is ignored.
bool Directory_CreateAll(const char* path);
