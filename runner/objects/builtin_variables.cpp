// The built-in variable table, its name map and the global-declaration flags.

#include "runner/objects/builtin_variables.h"

#include <cstring>
#include <memory>

#include "platform/shell/blocking_message.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/object_hooks.h"

struct BuiltinNameMap : CNameHashMap<int32_t> {
    using CNameHashMap<int32_t>::CNameHashMap;
};

BuiltinVariableTableState g_BuiltinVariableTable;

// Both are defined here, where BuiltinNameMap is complete, because destroying the names pointer
// has to delete one.
BuiltinVariableTableState::BuiltinVariableTableState() = default;
BuiltinVariableTableState::~BuiltinVariableTableState() = default;

void BuiltinVariableTableState::Reset()
{
    Variable_FreeBuiltIns();
    variableNotFound = false;
}

namespace {

// Names of the instance registration that also count as global.
constexpr const char* kInstanceGlobalNames[] = {"async_load", "iap_data", "display_aa", "delta_time"};
// Names of the global registration that do not.
constexpr const char* kNotGlobalNames[] = {"game_guid", "working_directory", "font_texture_page_size"};

} // namespace

// A variable's id is its position in the table, so the order of registration decides the ids, and
// with them which variables count as global. A null setter makes the variable read-only. When the
// table is full, the variable is reported and left out.
void Variable_AddBuiltIn(const char* name, BuiltinGetter getter, BuiltinSetter setter)
{
    if (g_BuiltinVariableCount >= kBuiltinVariableMax) {
        UWP_ShowBlockingMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& entry = g_BuiltinVariables[g_BuiltinVariableCount];
    MemoryManager::Free(entry.name);
    entry.name = ZVStrDup(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr ? 1 : 0;
    if (!g_BuiltinVariableTable.names) g_BuiltinVariableTable.names = std::make_unique<BuiltinNameMap>(128);
    g_BuiltinVariableTable.names->Insert(entry.name, g_BuiltinVariableCount);
    ++g_BuiltinVariableCount;
}

void Variable_FreeBuiltIns()
{
    for (BuiltinVariable& entry : g_BuiltinVariables) {
        MemoryManager::Free(entry.name);
        entry = BuiltinVariable{};
    }
    g_BuiltinVariableCount = 0;
    g_FirstGlobalBuiltin = 0;
    g_BuiltinVariableTable.names.reset();
    Variable_ResizeGlobalDeclared(0);
}

// Unlike Variable_FreeBuiltIns, this leaves g_FirstGlobalBuiltin and the declaration flags alone.
// Without a registration hook the table stays empty and every lookup gives -1.
void Variable_InitBuiltIns()
{
    g_BuiltinVariableTable.names = std::make_unique<BuiltinNameMap>(128);
    for (BuiltinVariable& entry : g_BuiltinVariables) {
        MemoryManager::Free(entry.name);
        entry = BuiltinVariable{};
    }
    g_BuiltinVariableCount = 0;
    if (g_ObjectHooks.registerBuiltinVariables != nullptr) g_ObjectHooks.registerBuiltinVariables();
}

int32_t Variable_BuiltinFind(const char* name)
{
    if (!g_BuiltinVariableTable.names || name == nullptr) return -1;
    const int32_t* found = g_BuiltinVariableTable.names->Find(name);
    return found != nullptr ? *found : -1;
}

const char* Variable_BuiltinVariableName(int32_t id)
{
    if (id < 0 || id >= g_BuiltinVariableCount || g_BuiltinVariables[id].name == nullptr)
        return "<unknown built-in variable>";
    return g_BuiltinVariables[id].name;
}

// The two lists override the registration order, so delta_time is global and game_guid is not,
// whatever their ids. For other names the id decides: with g_FirstGlobalBuiltin at 40, id 41 is
// global, while id 12 and an unknown name's -1 are not. The name must not be null, since strcmp
// reads it first.
bool Variable_IsGlobalBuiltinName(const char* name)
{
    for (const char* n : kInstanceGlobalNames)
        if (strcmp(n, name) == 0) return true;
    for (const char* n : kNotGlobalNames)
        if (strcmp(n, name) == 0) return false;
    const int32_t id = Variable_BuiltinFind(name);
    return id >= g_FirstGlobalBuiltin && id >= 0;
}

void Variable_InitGlobalDeclared()
{
    Variable_ResizeGlobalDeclared(10000);
}

// Nothing is carried over: the old flags are freed and the new ones start at 0, even when growing.
// The pointer and count are cleared before the early return, so a size of 0 leaves every slot
// undeclared instead of a pointer to freed memory.
void Variable_ResizeGlobalDeclared(int32_t n)
{
    MemoryManager::Free(g_GlobalDeclared);
    g_GlobalDeclared = nullptr;
    g_GlobalDeclaredCount = 0;
    if (n <= 0) return;
    g_GlobalDeclared = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(n), true));
    g_GlobalDeclaredCount = n;
}

// A slot out of range is simply undeclared: after a resize to 10000, slot 9999 is the last one
// looked up.
bool Variable_IsDeclaredGlobal(int32_t slot)
{
    return slot >= 0 && slot < g_GlobalDeclaredCount && g_GlobalDeclared[slot] == 1;
}
