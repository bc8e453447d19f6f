#pragma once
// The built-in variable table: names that the game's code reads and writes
// like variables but whose values live in the runner's own state. A built-in
// variable's id is its index in the table, fixed by registration order.

#include <cstdint>
#include <memory>

struct RValue;
class ZVObjectBase;

// (object the variable is read on, array index, out) -> true when a value was
// delivered.
using BuiltinGetter = bool (*)(ZVObjectBase* object, int32_t index, RValue* out);
// (object, array index, value; not modified) -> true when the value was
// stored.
using BuiltinSetter = bool (*)(ZVObjectBase* object, int32_t index, RValue* value);

struct BuiltinVariable {
    char* name;
    BuiltinGetter getter;
    BuiltinSetter setter;
    uint8_t settable;
};

constexpr int32_t kBuiltinVariableMax = 500;

// The name map: name -> id (defined beside the table).
struct BuiltinNameMap;

// The table, its name map and the global-declaration flags.
struct BuiltinVariableTableState {
    BuiltinVariable entries[kBuiltinVariableMax] = {};
    int32_t count = 0;
    // Ids below this are the instance built-ins; from it on the argument
    // variables, the global built-ins and the device variables.
    int32_t firstGlobal = 0;
    std::unique_ptr<BuiltinNameMap> names;
    // One byte per global variable slot: 1 when the slot was declared
    // global.
    uint8_t* globalDeclared = nullptr;  // memory manager
    int32_t globalDeclaredCount = 0;
    // Set when the last read through a target matched no instance.
    bool variableNotFound = false;

    BuiltinVariableTableState();
    ~BuiltinVariableTableState();
    // Frees every name, the name map and the flags.
    void Reset();
};
extern BuiltinVariableTableState g_BuiltinVariableTable;

// The table's members by the names the rest of the runner uses.
inline BuiltinVariable (&g_BuiltinVariables)[kBuiltinVariableMax] = g_BuiltinVariableTable.entries;
inline int32_t& g_BuiltinVariableCount = g_BuiltinVariableTable.count;
inline int32_t& g_FirstGlobalBuiltin = g_BuiltinVariableTable.firstGlobal;
inline uint8_t*& g_GlobalDeclared = g_BuiltinVariableTable.globalDeclared;
inline int32_t& g_GlobalDeclaredCount = g_BuiltinVariableTable.globalDeclaredCount;
inline bool& g_VariableNotFound = g_BuiltinVariableTable.variableNotFound;

// Appends one entry; past the 500th shows "INTERNAL ERROR: Adding too many
// variables" and adds nothing.
void Variable_AddBuiltIn(const char* name, BuiltinGetter getter, BuiltinSetter setter);
// Frees every name, clears the table and the global-declaration flags.
void Variable_FreeBuiltIns();
// What the runner's globals set-up does at each game start: a new name map, a
// cleared table, the instance built-ins, then the global ones.
void Variable_InitBuiltIns();
// The id of a registered built-in name, or -1.
int32_t Variable_BuiltinFind(const char* name);
// The name of a built-in id for messages: "<unknown built-in variable>"
// outside the table.
const char* Variable_BuiltinVariableName(int32_t id);
// True for the names that count as global when the script object system is
// on.
bool Variable_IsGlobalBuiltinName(const char* name);

// Makes 10,000 cleared flags (at each game load).
void Variable_InitGlobalDeclared();
// Resizes the flags to n cleared bytes; 0 frees them.
void Variable_ResizeGlobalDeclared(int32_t n);
// True when the global slot was declared global.
bool Variable_IsDeclaredGlobal(int32_t slot);

