#pragma once
// The builtin table: every builtin function the game's code can call,
// registered by name at game start; a builtin's id is its index.

#include <cstddef>
#include <cstdint>

#include "runner/foundation/arg_getters.h"

struct RValue;
class CInstance;

// One signature for every builtin. The caller owns the arguments and the
// result; a builtin reads its arguments and writes only its result.
using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct BuiltinEntry {
    char name[64];          // NUL-terminated; a longer name is cut here ...
    TRoutine function;
    int32_t argumentCount;  // -1 for any number
    bool flag;              // recorded only
    char* longName;         // ... and kept whole here (null for names that fit)

    const char* Name() const { return longName != nullptr ? longName : name; }
};

// The registry's state. The builtin families are registered into an empty
// table at every game start, and the game's unload empties it again.
struct BuiltinRegistryState {
    BuiltinEntry* table = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // The entry of the builtin that is running (its name goes into the
    // argument getters' messages), or null.
    const BuiltinEntry* running = nullptr;

    // Frees every entry and the table (Code_Function_FreeAll).
    void Reset();
};
extern BuiltinRegistryState g_BuiltinRegistry;

inline constexpr BuiltinEntry*& Builtin_Table = g_BuiltinRegistry.table;
inline constexpr int32_t& Builtin_Count = g_BuiltinRegistry.count;
inline constexpr int32_t& Builtin_Capacity = g_BuiltinRegistry.capacity;
inline constexpr const BuiltinEntry*& Builtin_Running = g_BuiltinRegistry.running;

// Function ids of the three kinds of callable.
constexpr int32_t kScriptFunctionBase = 100000;
constexpr int32_t kExtensionFunctionBase = 500000;

// Appends an entry; the table grows by 500 entries at a time.
void Code_Function_Add(const char* name, TRoutine function, int32_t argumentCount, bool flag);

// One row of a family's registration table.
struct BuiltinRow {
    const char* name;
    TRoutine function;
    int32_t argumentCount;
    bool flag = true;
};
// Appends the rows in their order.
void Code_Function_AddRows(const BuiltinRow* rows, size_t count);
template <size_t N>
void Code_Function_AddRows(const BuiltinRow (&rows)[N])
{
    Code_Function_AddRows(rows, N);
}
// Resolves a name: a script first, then an extension function, then the first
// builtin of exactly that name. id := the function id, or -1 when not found.
bool Code_Function_Find(const char* name, int32_t* id);
// Empties the table (count, capacity and pointer return to zero).
void Code_Function_FreeAll();

// Calls builtin id with the running-builtin global set for its duration; the
// texts that the argument getters made during the call are freed after it.
// The builtin gets argc, and behind the argc arguments undefined values up to
// its registered count, so that it never reads past what it was handed; the
// caller keeps its arguments. False when id names no builtin.
// Inline: the interpreter makes this call for every builtin a game calls.
inline bool Builtin_Call(int32_t id, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The call of a builtin with fewer arguments than its registered count.
void Builtin_CallPadded(const BuiltinEntry& entry, RValue& result, CInstance* self, CInstance* other, int argc,
                        RValue* args);

// The memory interface of compiled game code.
extern "C" {
void* ZVAlloc(int n);
void* ZVRealloc(void* block, int n);
void ZVFree(void* block);
void ZVStrFree(void* block);
}

inline bool Builtin_Call(int32_t id, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (id < 0 || id >= Builtin_Count || argc < 0 || Builtin_Table[id].function == nullptr) return false;
    const BuiltinEntry& entry = Builtin_Table[id];
    const BuiltinEntry* previous = Builtin_Running;
    const int32_t mark = Arg_TempMark();
    Builtin_Running = &entry;
    if (argc < entry.argumentCount) [[unlikely]]
        Builtin_CallPadded(entry, result, self, other, argc, args);
    else
        entry.function(result, self, other, argc, args);
    Builtin_Running = previous;
    Arg_TempRelease(mark);
    return true;
}
