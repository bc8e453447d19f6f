#pragma once
// The script table: named pieces of game code that other code calls by index
// or by name.

#include <cstdint>

// interim: replaced by the script table with its code binding; until then
// the table keeps each script's name and code id.
void Script_Reset();
int32_t Script_FindByName(const char* name);
int32_t Script_Count();
int32_t Script_GetCodeId(int32_t index);  // -1 for an empty entry or a bad index
