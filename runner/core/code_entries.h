#pragma once
// What the code objects need from the loaded game data: the compiled-code
// descriptor of the game module, and per code index the CODE chunk's entry and
// the debug information's source text and line table.

#include <cstdint>

struct CompiledCodeInfo;

// interim: replaced by start-up binding the game module, which fills the
// descriptor through InitLLVM; null until then.
extern CompiledCodeInfo* g_pCompiledCodeInfo;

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

// interim: replaced by the loader's CODE chunk and debug-information reader.
// Entry `index` of the CODE chunk (the loaded game's, unless tests stand in
// for it); false when the index is outside it.
bool CodeChunk_GetEntry(int32_t index, CodeEntryInfo* out);
// Number of entries in the CODE chunk.
int32_t CodeChunk_Count();
// interim: lets tests stand in for a loaded CODE chunk; null clears it.
void CodeChunk_SetForTests(const CodeEntryInfo* entries, int32_t count);

// interim: replaced by the variable chunk's maximum local variable count.
extern int32_t g_VariableLocalsCount;
// interim: replaced by the bit of the header's info flags that turns the
// script object system on.
extern bool g_ScriptObjectsEnabled;
// interim: replaced by the header's major-version test.
extern bool g_NewFormatData;
// interim: replaced by the run loop's flag for a game that is running (not
// held by the debugger).
extern bool g_GameRunning;
// interim: replaced by the loader's game data image; true when the pointer
// lies inside it (between its first and last byte) or inside the stand-in
// chunk's words.
bool GameData_Holds(const void* pointer);
