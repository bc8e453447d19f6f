#pragma once
// The table of named constants: the built-in constants, the ones the game
// and its extensions declare, and (through the same lookup) asset names.

#include <cstdint>

struct RValue;

struct ConstantTableState {
    int32_t count = 0;
    char** names = nullptr;     // private copies
    RValue* values = nullptr;   // parallel to names
    // The built-in entries are the first builtinCount entries, made with
    // these switches.
    int32_t builtinCount = 0;
    bool builtinsNewer = true;
    bool builtinsExternal = true;
};

// The table with the switches that decide a few built-in entries. The
// command line and a game change decide the second switch before the table
// is filled; the header is read later (Code_Constant_SetSwitches).
struct ConstantsState {
    ConstantTableState table;
    bool newerDataFile = true;  // header major version above 1
    bool externalFunctionsAllowed = true;

    // Frees the table (Code_Constant_FreeAll) and puts both switches back.
    void Reset();
};
extern ConstantsState g_Constants;

inline constexpr ConstantTableState& ConstantTable = g_Constants.table;
inline constexpr bool& Constants_NewerDataFile = g_Constants.newerDataFile;
inline constexpr bool& Constants_ExternalFunctionsAllowed = g_Constants.externalFunctionsAllowed;

void Code_Constant_Add(const char* name, const RValue* value);
bool Code_Constant_IsValidName(const char* name);
// Asset names first, then the constants from the newest entry to the oldest.
// value receives -1 when nothing matched.
bool Code_Constant_Find(const char* name, RValue* value);
bool Code_Constant_Define(const char* text);
void Code_Constant_InitBuiltins();
void Code_Constant_FreeAll();

// Sets both switches. When the built-in entries were made with other
// switches, the entries that depend on them are added or removed: the
// built-in part of the table is made again, in its own order, and the
// entries added after it keep their order behind it.
void Code_Constant_SetSwitches(bool newer, bool externalAllowed);
