#pragma once
// Variable names and slots: the global and instance name lists, the
// instance-name map, the code locals table and the older games' name list.
// A user variable's id is its slot + 100000; names are copies owned here.

#include <cstdint>

struct ChunkBody;
class ZVObjectBase;

// Frees the name tables (texts included) and makes empty lists for the
// variable chunk's global and instance counts, and a new instance-name map.
void Variable_InitNameTables(uint32_t globalCount, uint32_t instanceCount);
// A number that changes whenever the tables are made anew or a name is given
// a slot of the variable chunk's choosing (slot ids taken before may mean
// other names).
int64_t Variable_NameTablesEpoch();
// Registers one entry of the variable chunk and returns the variable's id
// (slot + 100000); kind -6 only looks the name up: the id it already has
// (global, instance or built-in), or -1.
int32_t Variable_RegisterName(const char* name, int32_t kind, int32_t slot);
// Enters a name into the instance-name map with the given slot, and into the
// instance list when the slot lies within its capacity.
void Variable_SetInstanceName(const char* name, int32_t slot);
int32_t Variable_FindGlobalSlot(const char* name);
int32_t Variable_FindInstanceSlot(const char* name);
// The number of instance variable names known so far: the slot count that
// a new game instance is given.
int32_t Variable_InstanceNameCount();
// The slot of a name for an object, added when new: the global list for the
// global object while the script object system is off, else the instance
// names. The result has no 100000 added.
int32_t Variable_FindOrAddSlot(ZVObjectBase* object, const char* name);
// The id of a name for the debugger; scope kind 0 global, 1 instance, 2 the
// running code's locals, 3 all of them. -1 when not found.
int32_t Variable_FindIdByName(const char* name, int32_t scopeKind);
// Older games: position of the name in their list + 100000, appended when
// absent.
int32_t Variable_FindOrAddName(const char* name);
// Reads the code locals table at pos of the function chunk; false when it
// does not fit the chunk.
bool Variable_LoadCodeLocals(const ChunkBody& body, uint32_t pos);
// Name of local slot k of the code named codeName; null when there is none.
const char* Variable_GetLocalName(const char* codeName, int32_t k);
// The name of a user variable id for messages; "<unknown variable>" when the
// tables do not name it.
const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id);
// As Variable_GetName, and built-in variables by their names.
const char* Variable_GetAnyName(const char* codeName, int32_t scope, int32_t id);

