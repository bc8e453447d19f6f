/*
 * Keeps the names of global and instance variables by slot and finds slots and ids by name.
 * Variable_InitNameTables must size the two lists before registration fills them, since a list
 * drops a name beyond its capacity. Instance names also go into a hash map, which answers instance
 * lookups, while global lookups scan their list. The code locals form a separate table, which a
 * successful load replaces as a whole.
 */
#include "runner/interpreter/variable_names.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runner/core/game_data.h"

// interim: replaced by the interpreter's variable name tables (with the
// runtime allocator's name copies and the hash map of names).

namespace {

struct NameList {
    std::vector<std::string> names;  // capacity entries, "" when empty
    // Tells a slot that was given a name from one that still holds the initial empty text.
    std::vector<bool> set;
    // One past the highest slot filled, not a count of names: filling slots 0 and 5 gives 6.
    size_t used = 0;

    void Reset(uint32_t capacity)
    {
        names.assign(capacity, std::string());
        set.assign(capacity, false);
        used = 0;
    }
    void Put(size_t slot, const char* name)
    {
        if (slot >= names.size()) return;
        names[slot] = name;
        set[slot] = true;
        if (used < slot + 1) used = slot + 1;
    }
};

NameList g_globals;
NameList g_instances;
std::unordered_map<std::string, int32_t> g_instanceMap;
std::vector<std::string> g_legacyNames;
std::vector<std::pair<std::string, std::vector<std::string>>> g_codeLocals;

} // namespace

void Variable_InitNameTables(uint32_t globalCount, uint32_t instanceCount)
{
    g_globals.Reset(globalCount);
    g_instances.Reset(instanceCount);
    g_instanceMap.clear();
    g_legacyNames.clear();
    g_codeLocals.clear();
}

int32_t Variable_InstanceNameCount() { return static_cast<int32_t>(g_instances.used); }

void Variable_SetInstanceName(const char* name, int32_t slot)
{
    if (slot >= 0) g_instances.Put(static_cast<size_t>(slot), name);
    // The map takes the slot even when it is negative or past the list's capacity.
    g_instanceMap[name] = slot;
}

int32_t Variable_RegisterName(const char* name, int32_t kind, int32_t slot)
{
    // Globals win over instance names, and a negative slot stored in the map counts as not found.
    if (kind == -6) {
        const int32_t global = Variable_FindGlobalSlot(name);
        if (global >= 0) return global + 100000;
        const int32_t instance = Variable_FindInstanceSlot(name);
        if (instance >= 0) return instance + 100000;
        return Variable_FindBuiltin(name);
    }
    if (kind == -5 && slot >= 0) g_globals.Put(static_cast<size_t>(slot), name);
    if (kind == -1) Variable_SetInstanceName(name, slot);
    return slot + 100000;
}

int32_t Variable_FindGlobalSlot(const char* name)
{
    for (size_t i = 0; i < g_globals.used && i < g_globals.names.size(); ++i) {
        if (g_globals.set[i] && g_globals.names[i] == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Variable_FindInstanceSlot(const char* name)
{
    auto it = g_instanceMap.find(name);
    return it != g_instanceMap.end() ? it->second : -1;
}

int32_t Variable_FindOrAddName(const char* name)
{
    for (size_t i = 0; i < g_legacyNames.size(); ++i) {
        if (g_legacyNames[i] == name) return static_cast<int32_t>(i) + 100000;
    }
    g_legacyNames.emplace_back(name);
    return static_cast<int32_t>(g_legacyNames.size() - 1) + 100000;
}

bool Variable_LoadCodeLocals(const ChunkBody& body, uint32_t pos)
{
    uint32_t count;
    if (!body.U32(pos, &count)) return false;
    pos += 4;
    // Built aside, so a failed read leaves the previous table in place.
    std::vector<std::pair<std::string, std::vector<std::string>>> table;
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t n;
        const char* codeName;
        if (!body.U32(pos, &n) || !body.String(pos + 4, &codeName) || codeName == nullptr) return false;
        pos += 8;
        // Dividing the space left avoids a product that could wrap: 536870912 entries times 8 is 0
        // in 32 bits.
        if (n > (body.length - pos) / 8) return false;
        std::vector<std::string> names;
        for (uint32_t k = 0; k < n; ++k, pos += 8) {
            const char* local;
            // An entry is 8 bytes with the name in its second word; the first is skipped.
            if (!body.String(pos + 4, &local) || local == nullptr) return false;
            names.emplace_back(local);
        }
        table.emplace_back(codeName, std::move(names));
    }
    g_codeLocals = std::move(table);
    return true;
}

const char* Variable_GetLocalName(const char* codeName, int32_t k)
{
    for (const auto& [name, locals] : g_codeLocals) {
        // The first entry with this code name decides, and the returned text lasts only until the
        // table is replaced or cleared.
        if (name == codeName) return k >= 0 && static_cast<size_t>(k) < locals.size() ? locals[k].c_str() : nullptr;
    }
    return nullptr;
}

// interim: replaced by the built-in variable table's name map.
int32_t Variable_FindBuiltin(const char*) { return -1; }
