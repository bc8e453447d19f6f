#include "runner/foundation/builtin_registry.h"

#include <cstring>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"

BuiltinRegistryState g_BuiltinRegistry;

namespace {

constexpr int32_t kGrowBy = 500;

} // namespace

void Code_Function_Add(const char* name, TRoutine function, int32_t argumentCount, bool flag)
{
    if (name == nullptr) name = "";
    if (Builtin_Count == Builtin_Capacity) {
        const int32_t capacity = Builtin_Capacity + kGrowBy;
        auto* grown = static_cast<BuiltinEntry*>(
            MemoryManager::ReAlloc(Builtin_Table, static_cast<uint64_t>(capacity) * sizeof(BuiltinEntry)));
        if (grown == nullptr) return;
        Builtin_Table = grown;
        Builtin_Capacity = capacity;
    }
    BuiltinEntry& entry = Builtin_Table[Builtin_Count];
    const size_t length = strlen(name);
    const size_t kept = length < sizeof entry.name ? length : sizeof entry.name - 1;
    memcpy(entry.name, name, kept);
    entry.name[kept] = '\0';
    entry.longName = nullptr;
    if (length != kept) {
        // A name that does not fit the field keeps its terminator and is
        // still found by its whole name.
        entry.longName = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
        memcpy(entry.longName, name, length + 1);
    }
    entry.function = function;
    entry.argumentCount = argumentCount;
    entry.flag = flag;
    ++Builtin_Count;
}

void Code_Function_AddRows(const BuiltinRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) Code_Function_Add(rows[i].name, rows[i].function, rows[i].argumentCount, rows[i].flag);
}

bool Code_Function_Find(const char* name, int32_t* id)
{
    *id = -1;
    if (name == nullptr || *name == '\0') return false;
    if (const int32_t script = Game_Hooks().FindScript(name); script >= 0) {
        *id = script + kScriptFunctionBase;
        return true;
    }
    if (const int32_t extension = Game_Hooks().FindExtensionFunction(name); extension >= 0) {
        *id = extension + kExtensionFunctionBase;
        return true;
    }
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        if (strcmp(Builtin_Table[i].Name(), name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

void Code_Function_FreeAll()
{
    for (int32_t i = 0; i < Builtin_Count; ++i) MemoryManager::Free(Builtin_Table[i].longName);
    MemoryManager::Free(Builtin_Table);
    Builtin_Table = nullptr;
    Builtin_Count = 0;
    Builtin_Capacity = 0;
    Builtin_Running = nullptr;
}

void BuiltinRegistryState::Reset()
{
    Code_Function_FreeAll();
}

namespace {

// Up to this many arguments a padded call keeps its array on the native
// stack.
constexpr int32_t kPaddedOnStack = 16;

// The array owner of a value moved bitwise from one slot to another follows
// it, so that the builtin sees the arguments as the caller holds them.
void MoveOwner(RValue* value, const RValue* from, RValue* to)
{
    if (RValue_Kind(value) == VALUE_ARRAY && value->pArray != nullptr && value->pArray->m_owner == from)
        value->pArray->m_owner = to;
}

// Calls a builtin with fewer arguments than its registered count: the
// arguments are moved into an array that holds undefined values behind them
// up to that count, and moved back after the call (the caller still owns and
// releases them). Whatever the builtin left in the padding is released.
void CallPadded(const BuiltinEntry& entry, RValue& result, CInstance* self, CInstance* other, int argc,
                RValue* args)
{
    const int32_t total = entry.argumentCount;
    RValue onStack[kPaddedOnStack];
    RValue* padded = onStack;
    if (total > kPaddedOnStack)
        padded = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<uint64_t>(total), false));
    for (int i = 0; i < argc; ++i) {
        padded[i] = args[i];
        MoveOwner(&padded[i], &args[i], &padded[i]);
    }
    for (int32_t i = argc; i < total; ++i) padded[i] = RValue_Undefined();
    entry.function(result, self, other, argc, padded);
    for (int i = 0; i < argc; ++i) {
        args[i] = padded[i];
        MoveOwner(&args[i], &padded[i], &args[i]);
    }
    for (int32_t i = argc; i < total; ++i) RValue_Release(&padded[i]);
    if (padded != onStack) MemoryManager::Free(padded);
}

} // namespace

void Builtin_CallPadded(const BuiltinEntry& entry, RValue& result, CInstance* self, CInstance* other, int argc,
                        RValue* args)
{
    CallPadded(entry, result, self, other, argc, args);
}

extern "C" {

void* ZVAlloc(int n)
{
    if (n <= 0) return nullptr;
    return MemoryManager::Alloc(static_cast<uint64_t>(n), false);
}

void* ZVRealloc(void* block, int n)
{
    return MemoryManager::ReAlloc(block, n < 0 ? 0 : static_cast<uint64_t>(n));
}

void ZVFree(void* block)
{
    MemoryManager::Free(block);
}

void ZVStrFree(void* block)
{
    MemoryManager::Free(block);
}

} // extern "C"
