#pragma once
// Variable names and slots: the global and instance name lists, the
// instance-name map, the code locals table and the older games' name list.
// A user variable's id is its slot + 100000; names are copies owned here.

#include <cstdint>

#include "runner/foundation/hash_map.h"

struct ChunkBody;
class ZVObjectBase;

// A growable array of text pointers; empty entries are null.
struct cARRAY_CLASS {
    static constexpr int32_t kGrowStep = 16;

    int32_t capacity = 0;
    int32_t used = 0;
    char** entries = nullptr;
    // Every entry below this one is set: Add looks for an empty entry from
    // here, so that a game adding many thousands of names adds each in
    // constant time. An entry is emptied only by Free.
    int32_t filled = 0;

    void Init(int32_t count);
    // Frees the array and every text in it.
    void Free();
    // Stores the text in the first empty entry below the used length, else
    // after it (growing first when full, by half again); returns the
    // entry's index.
    int32_t Add(char* text);
    // Makes room for entries up to index (new entries empty).
    bool Reserve(int32_t index);
    // The entry at index, or null outside the used entries.
    const char* At(int32_t index) const { return index >= 0 && index < used ? entries[index] : nullptr; }
};

// The locals of one code object: its name and the name of each local slot.
struct VariableCodeLocals {
    char* codeName;
    int32_t count;
    char** names;
};

// The game's variable names. The tables live until the next game's variable
// chunk replaces them or the game ends, so they are plain data that no
// exit-time destructor frees behind the allocator's back.
struct VariableNameTables {
    cARRAY_CLASS globalNames;
    cARRAY_CLASS instanceNames;
    // Keys are the texts of instanceNames or of mapOnlyNames.
    CNameHashMap<int32_t>* instanceMap = nullptr;
    // Copies of the instance names whose slot lies beyond the instance list.
    cARRAY_CLASS mapOnlyNames;
    VariableCodeLocals* codeLocals = nullptr;
    int32_t codeLocalsCount = 0;
    // Older games: the names in the order met; position = id - 100000.
    cARRAY_CLASS olderNames;
    // Raised whenever the tables are made anew, so that slot ids kept
    // elsewhere know they belong to earlier tables; it only grows, a reset
    // included, so that no slot id kept from before matches again.
    int64_t epoch = 0;
    // Frees every table, its texts and the instance-name map.
    void Reset();
};
extern VariableNameTables g_VariableNames;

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
// running code's locals, 3 all of them. A built-in variable of the name goes
// first, but for kind 0 a global of the game's of that name does (what the
// game's global.name reads). -1 when not found.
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

