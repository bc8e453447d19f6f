#pragma once
// The script table: named pieces of game code that other code calls by index
// or by name.

#include <cstdint>

// interim: replaced by the script table with its code binding; until then
// the table keeps each script's name and code id for the lookups by name.
void Script_Reset();
int32_t Script_FindByName(const char* name);
