/*
 * Joins each CODE chunk entry with its debug source and line table, and tells whether a pointer
 * belongs to a loaded image.
 */
#include "runner/gamefile/code_entries.h"

#include "runner/gamefile/game_data.h"

GameCodeState g_GameCode;

bool CodeChunk_GetEntry(int32_t index, CodeEntryInfo* out)
{
    CodeChunkEntry entry;
    // A failed lookup leaves *out as it was.
    if (!Code_GetEntry(index, &entry)) return false;
    *out = CodeEntryInfo{};
    // Readers can use the name without a null check.
    out->name = entry.name != nullptr ? entry.name : "";
    out->bytecode = entry.bytecode;
    out->length = entry.length;
    out->localsCount = entry.locals;
    out->argumentCount = entry.arguments;
    out->flags = entry.flags;
    out->startOffset = entry.startOffset;
    out->source = DebugInfo_GetSource(index);
    out->lineTable = DebugInfo_GetLineTable(index, &out->lineTableCount);
    return true;
}

int32_t CodeChunk_Count()
{
    return g_GameFile.codeChunkPresent ? static_cast<int32_t>(g_GameFile.codeCount) : 0;
}

namespace {

bool Within(const void* pointer, const uint8_t* first, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    // The end is exclusive, and an image that is null holds nothing, not even a null pointer.
    return first != nullptr && p >= first && p < first + size;
}

} // namespace

bool GameData_Holds(const void* pointer)
{
    return Within(pointer, g_GameFile.image.get(), g_GameFile.size) ||
           Within(pointer, g_DebugInfo.image.get(), g_DebugInfo.size);
}
