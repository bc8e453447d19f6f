#include "runner/interpreter/script.h"

// interim: replaced by the scripts subsystem's table.

namespace {
CScript* g_scripts = nullptr;
int32_t g_scriptCount = 0;
} // namespace

CScript* Script_Data(int32_t index)
{
    if (index < 0 || index >= g_scriptCount) return nullptr;
    return &g_scripts[index];
}

void Script_SetTableForTests(CScript* scripts, int32_t count)
{
    g_scripts = scripts;
    g_scriptCount = scripts != nullptr ? count : 0;
}
