#pragma once
// Native libraries: load one by path, look up its exported entry points, and
// release it. Callers resolve the path first (game files go through the
// storage mapper); this layer opens exactly the path it is given.

struct DynLib;

// The library at the absolute path, or null with DynLib_LastError set.
DynLib* DynLib_Open(const char* path);
// An exported entry point, or null when the library has none of that name.
void* DynLib_Symbol(DynLib* library, const char* name);
// Symbol names here cannot carry the decorations ("_name@bytes") that
// exports of some libraries have, so tests stand in for a library's export
// table with a name map: while one is installed, every lookup asks it which
// exported name to look up instead; null means the library appears not to
// export the name. Null uninstalls it.
using DynLibNameMap = const char* (*)(const char* name);
void DynLib_SetNameMap(DynLibNameMap map);
// Releases one load of the library.
void DynLib_Close(DynLib* library);
// The error number of the last failed open (0 when unknown).
int DynLib_LastError();
// Text of the last failed open ("" when none).
const char* DynLib_LastErrorText();
