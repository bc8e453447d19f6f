/*
 * Answers questions about the game's code entries from one of two sources: a table set by tests or
 * the loaded game's CODE chunk. A non-null g_entries selects the test table for lookup and count
 * alike, so index and count agree. The pointer check accepts addresses from both sources.
 */
#include "runner/core/code_entries.h"

#include "runner/core/game_data.h"

// interim: replaced by the loader and start-up, which own these.

CompiledCodeInfo* g_pCompiledCodeInfo = nullptr;
int32_t g_VariableLocalsCount = 0;
bool g_ScriptObjectsEnabled = false;
bool g_NewFormatData = false;
bool g_GameRunning = true;

namespace {
// Borrowed, not copied: the array must outlive its use here, until another table or null is set.
const CodeEntryInfo* g_entries = nullptr;
int32_t g_entryCount = 0;
} // namespace

bool CodeChunk_GetEntry(int32_t index, CodeEntryInfo* out)
{
    if (g_entries == nullptr) {
        // The loaded game's CODE chunk; its debug information is not read yet.
        CodeChunkEntry entry{};
        if (!Code_GetEntry(index, &entry)) return false;
        *out = CodeEntryInfo{};
        // Cleared first, so fields the chunk does not supply hold no leftovers from the caller's
        // earlier entry.
        out->name = entry.name;
        out->bytecode = entry.bytecode;
        out->length = entry.length;
        out->localsCount = entry.locals;
        out->argumentCount = entry.arguments;
        out->flags = entry.flags;
        out->startOffset = entry.startOffset;
        return true;
    }
    if (index < 0 || index >= g_entryCount) return false;
    *out = g_entries[index];
    return true;
}

int32_t CodeChunk_Count()
{
    if (g_entries == nullptr) return g_GameFile.codeChunkPresent ? static_cast<int32_t>(g_GameFile.codeCount) : 0;
    return g_entryCount;
}

void CodeChunk_SetForTests(const CodeEntryInfo* entries, int32_t count)
{
    g_entries = entries;
    // A null table forces the count to 0, because GameData_Holds loops on the count without
    // testing the pointer.
    g_entryCount = entries != nullptr ? count : 0;
}

bool GameData_Holds(const void* pointer)
{
    // The loaded image, and the stand-in chunk's words, which count as its
    // contents.
    const auto* p = static_cast<const uint8_t*>(pointer);
    const uint8_t* image = g_GameFile.image.get();
    if (image != nullptr && p >= image && p < image + g_GameFile.size) return true;
    for (int32_t i = 0; i < g_entryCount; ++i) {
        const CodeEntryInfo& e = g_entries[i];
        if (e.bytecode != nullptr && p >= e.bytecode && p < e.bytecode + e.length) return true;
        // Each line table item takes 4 bytes: with 3 items, offset 11 is inside and offset 12 is
        // not.
        if (e.lineTable != nullptr && p >= e.lineTable && p < e.lineTable + 4 * e.lineTableCount) return true;
    }
    return false;
}
