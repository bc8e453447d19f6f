#pragma once
// Extensions: native and script functions that the game's extensions add.

#include <cstdint>

// interim: replaced by the extension loader; until then no extension
// function exists.
int32_t Extension_FindFunction(const char* name);
