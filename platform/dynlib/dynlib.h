#pragma once
// Native libraries: load one by path, look up its exported entry points, and
// release it. Callers resolve the path first (game files go through the
// storage mapper); this layer opens exactly the path it is given.

struct DynLib;

// The library at the absolute path, or null with DynLib_LastError set.
DynLib* DynLib_Open(const char* path);
// An exported entry point, or null when the library has none of that name.
void* DynLib_Symbol(DynLib* library, const char* name);
// Releases one load of the library.
void DynLib_Close(DynLib* library);
// The error number of the last failed open (0 when unknown).
int DynLib_LastError();
// Text of the last failed open ("" when none).
const char* DynLib_LastErrorText();
