#pragma once
// What the code objects and the interpreter take from the loaded game data:
// per code index the CODE chunk's entry with the debug information's source
// text and line table, and the settings the header and the variable chunk
// give. The loader fills and clears all of it.

#include <cstdint>

// One CODE chunk entry as the code objects read it.
struct CodeEntryInfo {
    const char* name = "";
    const uint8_t* bytecode = nullptr;
    uint32_t length = 0;
    int32_t localsCount = 0;
    int32_t argumentCount = 0;  // low 13 bits of the packed field
    int32_t flags = 0;          // its top 3 bits
    uint32_t startOffset = 0;
    const char* source = nullptr;          // debug information, or null
    const uint8_t* lineTable = nullptr;    // words after the table's count, or null
    uint32_t lineTableCount = 0;
};

// Entry `index` of the CODE chunk; false when the index is outside it.
bool CodeChunk_GetEntry(int32_t index, CodeEntryInfo* out);
// Number of entries in the CODE chunk.
int32_t CodeChunk_Count();

// What the header and the variable chunk tell the game's code.
struct GameCodeState {
    // The variable chunk's maximum local variable count; 0 before a load.
    int32_t localsCount = 0;
    // The variable chunk's global and instance variable counts.
    int32_t globalCount = 0;
    int32_t instanceCount = 0;
    // Bit 15 of the header's info flags: the script object system is on.
    bool scriptObjects = false;
    void Reset() { *this = GameCodeState{}; }
};
extern GameCodeState g_GameCode;

inline constexpr int32_t& g_VariableLocalsCount = g_GameCode.localsCount;
inline constexpr int32_t& g_VariableGlobalCount = g_GameCode.globalCount;
inline constexpr int32_t& g_VariableInstanceCount = g_GameCode.instanceCount;
inline constexpr bool& g_ScriptObjectsEnabled = g_GameCode.scriptObjects;

// True when the pointer lies inside the game data image or the
// debug-information image (between its first and last byte).
bool GameData_Holds(const void* pointer);
