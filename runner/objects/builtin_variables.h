#pragma once
// The built-in variable table: names that the game's code reads and writes
// like variables but whose values live in the runner's own state. A built-in
// variable's id is its index in the table, fixed by registration order.

#include <cstdint>
#include <memory>
#include <string>

struct RValue;
template <typename T>
struct _RefThing;
using RefString = _RefThing<const char*>;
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
void Variable_RegisterInstanceBuiltIns();
// Records the first global id, registers the argument variables and the
// global built-ins, then the device variables.
void Variable_RegisterGlobalBuiltIns();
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

// Device variables of the app shell, appended after the global built-ins.
void InitZorvVariables();

// The cells of the global built-ins whose owners (room backgrounds and
// views, the graphics layer) are not built yet, in registration order.
enum GlobalCell : int32_t {
    GLOBAL_CELL_BACKGROUND_VISIBLE,
    GLOBAL_CELL_BACKGROUND_FOREGROUND,
    GLOBAL_CELL_BACKGROUND_INDEX,
    GLOBAL_CELL_BACKGROUND_X,
    GLOBAL_CELL_BACKGROUND_Y,
    GLOBAL_CELL_BACKGROUND_HTILED,
    GLOBAL_CELL_BACKGROUND_VTILED,
    GLOBAL_CELL_BACKGROUND_XSCALE,
    GLOBAL_CELL_BACKGROUND_YSCALE,
    GLOBAL_CELL_BACKGROUND_HSPEED,
    GLOBAL_CELL_BACKGROUND_VSPEED,
    GLOBAL_CELL_BACKGROUND_BLEND,
    GLOBAL_CELL_BACKGROUND_ALPHA,
    GLOBAL_CELL_VIEW_VISIBLE,
    GLOBAL_CELL_VIEW_XVIEW,
    GLOBAL_CELL_VIEW_YVIEW,
    GLOBAL_CELL_VIEW_WVIEW,
    GLOBAL_CELL_VIEW_HVIEW,
    GLOBAL_CELL_VIEW_XPORT,
    GLOBAL_CELL_VIEW_YPORT,
    GLOBAL_CELL_VIEW_WPORT,
    GLOBAL_CELL_VIEW_HPORT,
    GLOBAL_CELL_VIEW_ANGLE,
    GLOBAL_CELL_VIEW_HBORDER,
    GLOBAL_CELL_VIEW_VBORDER,
    GLOBAL_CELL_VIEW_HSPEED,
    GLOBAL_CELL_VIEW_VSPEED,
    GLOBAL_CELL_VIEW_OBJECT,
    GLOBAL_CELL_VIEW_SURFACE_ID,
    GLOBAL_CELL_VIEW_CAMERA,
    GLOBAL_CELL_BACKGROUND_WIDTH,
    GLOBAL_CELL_BACKGROUND_HEIGHT,
    GLOBAL_CELL_VIEW_CURRENT,
    GLOBAL_CELL_APPLICATION_SURFACE,
    GLOBAL_CELL_COUNT
};
// A cell's number of elements (1, or 8 for the per-background and per-view
// variables) and its initial value.
struct GlobalCellSpec {
    int32_t slots;
    double initial;
};
extern const GlobalCellSpec kGlobalCellSpecs[GLOBAL_CELL_COUNT];

// The state the global built-ins keep of their own.
struct GlobalVariablesState {
    double cells[GLOBAL_CELL_COUNT][8];
    RefString* roomCaption = nullptr;  // `room_caption`: one shared reference
    std::string workingDirectory;      // `working_directory`

    GlobalVariablesState() { ResetCells(); }
    void ResetCells();
    // Releases the caption and returns every value to its initial one; the
    // working directory, taken when a game loads, stays through a restart.
    void Reset(bool keepWorkingDirectory = false);
};
extern GlobalVariablesState g_GlobalVariables;

// The working directory that `working_directory` reads: the game file's
// path up to its last separator, taken at every game load (a game change may
// name a game in another folder).
void Runner_InitWorkingDirectory(const char* gameFilePath);

// Makes 10,000 cleared flags (at each game load).
void Variable_InitGlobalDeclared();
// Resizes the flags to n cleared bytes; 0 frees them.
void Variable_ResizeGlobalDeclared(int32_t n);
// True when the global slot was declared global.
bool Variable_IsDeclaredGlobal(int32_t slot);

