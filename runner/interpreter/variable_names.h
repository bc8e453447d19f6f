#pragma once
// Variable names and slots: the global and instance name lists, the
// instance-name map, the code locals table and the older games' name list.

#include <cstdint>

struct ChunkBody;

// interim: replaced by the interpreter's variable name tables; until then
// the tables keep what the variable and function chunks register.
void Variable_InitNameTables(uint32_t globalCount, uint32_t instanceCount);
// Registers one entry of the variable chunk and returns the variable's id
// (slot + 100000), or for kind -6 the id the name already has, or -1.
int32_t Variable_RegisterName(const char* name, int32_t kind, int32_t slot);
int32_t Variable_FindGlobalSlot(const char* name);
int32_t Variable_FindInstanceSlot(const char* name);
// Number of instance variable names known (the used length of the list).
int32_t Variable_InstanceNameCount();
// Older games: position of the name in their list + 100000, appended when
// absent.
int32_t Variable_FindOrAddName(const char* name);
// Enters a name into the instance-name map with the given slot, and into the
// instance list when the slot lies within it.
void Variable_SetInstanceName(const char* name, int32_t slot);
// Reads the code locals table at pos of the function chunk; false when it
// does not fit the chunk.
bool Variable_LoadCodeLocals(const ChunkBody& body, uint32_t pos);
// Name of local slot k of the code named codeName; null when there is none.
const char* Variable_GetLocalName(const char* codeName, int32_t k);
// The built-in variable of that name: its index, or -1.
int32_t Variable_FindBuiltin(const char* name);
