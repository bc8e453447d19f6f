#include "runner/core/code_entries.h"

// interim: replaced by the loader and start-up, which own these.

CompiledCodeInfo* g_pCompiledCodeInfo = nullptr;
int32_t g_VariableLocalsCount = 0;
bool g_ScriptObjectsEnabled = false;
bool g_NewFormatData = false;
bool g_GameRunning = true;

namespace {
const CodeEntryInfo* g_entries = nullptr;
int32_t g_entryCount = 0;
} // namespace

bool CodeChunk_GetEntry(int32_t index, CodeEntryInfo* out)
{
    if (index < 0 || index >= g_entryCount) return false;
    *out = g_entries[index];
    return true;
}

int32_t CodeChunk_Count()
{
    return g_entryCount;
}

void CodeChunk_SetForTests(const CodeEntryInfo* entries, int32_t count)
{
    g_entries = entries;
    g_entryCount = entries != nullptr ? count : 0;
}

bool GameData_Holds(const void* pointer)
{
    // No game data image is loaded yet; the stand-in chunk's words count as
    // its contents.
    const auto* p = static_cast<const uint8_t*>(pointer);
    for (int32_t i = 0; i < g_entryCount; ++i) {
        const CodeEntryInfo& e = g_entries[i];
        if (e.bytecode != nullptr && p >= e.bytecode && p < e.bytecode + e.length) return true;
        if (e.lineTable != nullptr && p >= e.lineTable && p < e.lineTable + 4 * e.lineTableCount) return true;
    }
    return false;
}
