#include "runner/foundation/builtin_registry.h"

#include <cstring>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"

BuiltinEntry* Builtin_Table = nullptr;
int32_t Builtin_Count = 0;
int32_t Builtin_Capacity = 0;
const BuiltinEntry* Builtin_Running = nullptr;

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

bool Builtin_ArgumentsSuffice(int32_t id, int argc)
{
    if (id < 0 || id >= Builtin_Count || argc < 0) return false;
    return Builtin_Table[id].argumentCount < 0 || argc >= Builtin_Table[id].argumentCount;
}

bool Builtin_Call(int32_t id, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!Builtin_ArgumentsSuffice(id, argc) || Builtin_Table[id].function == nullptr) return false;
    const BuiltinEntry* previous = Builtin_Running;
    const int32_t mark = Arg_TempMark();
    Builtin_Running = &Builtin_Table[id];
    Builtin_Table[id].function(result, self, other, argc, args);
    Builtin_Running = previous;
    Arg_TempRelease(mark);
    return true;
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
