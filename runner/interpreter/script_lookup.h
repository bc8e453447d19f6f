#pragma once
// interim: replaced by the script and extension tables; only the lookups by
// name that the builtin registry makes.

#include <cstdint>

// Index of the script of that name (the highest of equal names), or -1.
int32_t Script_FindByName(const char* name);
// Index of the first extension function of that name, or -1.
int32_t Extension_FindFunction(const char* name);
