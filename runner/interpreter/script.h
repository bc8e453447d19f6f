#pragma once
// interim: replaced by the script table of the scripts subsystem (loading,
// names, compiled functions). Only what a script call needs: the script's
// name and code object by index.

#include <cstdint>

struct CCode;

struct CScript {
    const char* name = "";
    CCode* code = nullptr;
    int32_t codeIndex = -1;
};

// The script at an index, or null outside the table.
CScript* Script_Data(int32_t index);
// interim: lets tests stand in for the loaded script table; null clears it.
void Script_SetTableForTests(CScript* scripts, int32_t count);
