#include "runner/objects/variable_names.h"

#include "runner/objects/builtin_variables.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/objects/object_hooks.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

void cARRAY_CLASS::Init(int32_t count)
{
    capacity = count;
    used = filled = 0;
    entries = count > 0 ? static_cast<char**>(MemoryManager::AllocCleared(sizeof(char*) * static_cast<uint64_t>(count), true))
                        : nullptr;
}

void cARRAY_CLASS::Free()
{
    for (int32_t i = 0; i < capacity; ++i) MemoryManager::Free(entries[i]);
    MemoryManager::Free(entries);
    entries = nullptr;
    capacity = used = filled = 0;
}

int32_t cARRAY_CLASS::Add(char* text)
{
    int32_t index = filled < used ? filled : used;
    while (index < used && entries[index] != nullptr) ++index;
    filled = index;
    if (index == capacity) {
        const int32_t grown = capacity + (capacity / 2 > kGrowStep ? capacity / 2 : kGrowStep);
        auto* bigger = static_cast<char**>(MemoryManager::ReAlloc(entries, sizeof(char*) * static_cast<uint64_t>(grown)));
        if (bigger == nullptr) return -1;
        entries = bigger;
        capacity = grown;
    }
    entries[index] = text;
    if (used < index + 1) used = index + 1;
    filled = index + 1;
    return index;
}

bool cARRAY_CLASS::Reserve(int32_t index)
{
    if (index < capacity) return true;
    const int32_t grown = index + 1;
    auto* bigger = static_cast<char**>(MemoryManager::ReAlloc(entries, sizeof(char*) * static_cast<uint64_t>(grown)));
    if (bigger == nullptr) return false;
    for (int32_t i = capacity; i < grown; ++i) bigger[i] = nullptr;
    entries = bigger;
    capacity = grown;
    return true;
}

VariableNameTables g_VariableNames;

namespace {

constexpr cARRAY_CLASS& g_globalNames = g_VariableNames.globalNames;
constexpr cARRAY_CLASS& g_instanceNames = g_VariableNames.instanceNames;
constexpr CNameHashMap<int32_t>*& g_instanceMap = g_VariableNames.instanceMap;
constexpr cARRAY_CLASS& g_mapOnlyNames = g_VariableNames.mapOnlyNames;
constexpr VariableCodeLocals*& g_codeLocals = g_VariableNames.codeLocals;
constexpr int32_t& g_codeLocalsCount = g_VariableNames.codeLocalsCount;
constexpr cARRAY_CLASS& g_olderNames = g_VariableNames.olderNames;
constexpr int64_t& g_nameTablesEpoch = g_VariableNames.epoch;

constexpr const char* kUnknownVariable = "<unknown variable>";

void FreeCodeLocals(std::vector<VariableCodeLocals>& table)
{
    for (VariableCodeLocals& entry : table) {
        for (int32_t k = 0; k < entry.count; ++k) MemoryManager::Free(entry.names[k]);
        MemoryManager::Free(entry.names);
        MemoryManager::Free(entry.codeName);
    }
    table.clear();
}

void FreeCodeLocalsTable()
{
    std::vector<VariableCodeLocals> table(g_codeLocals, g_codeLocals + g_codeLocalsCount);
    FreeCodeLocals(table);
    MemoryManager::Free(g_codeLocals);
    g_codeLocals = nullptr;
    g_codeLocalsCount = 0;
}

const VariableCodeLocals* FindCodeLocals(const char* codeName)
{
    if (codeName == nullptr) return nullptr;
    for (int32_t i = 0; i < g_codeLocalsCount; ++i)
        if (std::strcmp(g_codeLocals[i].codeName, codeName) == 0) return &g_codeLocals[i];
    return nullptr;
}

void FreeInstanceMap()
{
    if (g_instanceMap == nullptr) return;
    g_instanceMap->~CNameHashMap<int32_t>();
    MemoryManager::Free(g_instanceMap);
    g_instanceMap = nullptr;
}

void NewInstanceMap()
{
    FreeInstanceMap();
    g_instanceMap = new (MemoryManager::Alloc(sizeof(CNameHashMap<int32_t>), true)) CNameHashMap<int32_t>(128);
}

void MapInstanceName(char* copy, int32_t slot)
{
    if (g_instanceMap == nullptr) NewInstanceMap();
    g_instanceMap->Insert(copy, slot);
}

bool ScriptObjectsOn()
{
    return (g_GameHeader.infoFlags & kInfoScriptObjects) != 0;
}

// The name of the top-level script whose code holds the named function.
const char* Script_FindEnclosingName(const char* name)
{
    return g_ObjectHooks.enclosingScriptName != nullptr ? g_ObjectHooks.enclosingScriptName(name) : nullptr;
}

} // namespace

void Variable_InitNameTables(uint32_t globalCount, uint32_t instanceCount)
{
    g_globalNames.Free();
    g_instanceNames.Free();
    g_mapOnlyNames.Free();
    g_olderNames.Free();
    FreeCodeLocalsTable();
    g_globalNames.Init(static_cast<int32_t>(globalCount));
    g_instanceNames.Init(static_cast<int32_t>(instanceCount));
    NewInstanceMap();
    ++g_nameTablesEpoch;
}

void VariableNameTables::Reset()
{
    // The map's keys are texts of the lists: it goes first.
    FreeInstanceMap();
    globalNames.Free();
    instanceNames.Free();
    mapOnlyNames.Free();
    olderNames.Free();
    FreeCodeLocalsTable();
    const int64_t next = epoch + 1;
    *this = VariableNameTables{};
    epoch = next;
}

int64_t Variable_NameTablesEpoch()
{
    return g_nameTablesEpoch;
}

void Variable_SetInstanceName(const char* name, int32_t slot)
{
    char* copy = ZVStrDup(name);
    if (copy == nullptr) return;
    // A name may take another slot here: slots kept elsewhere are stale.
    ++g_nameTablesEpoch;
    if (slot >= 0 && slot < g_instanceNames.capacity) {
        // A replaced name may still be a key of the map: it stays alive with
        // the names that only the map holds.
        if (char* replaced = g_instanceNames.entries[slot]) g_mapOnlyNames.Add(replaced);
        g_instanceNames.entries[slot] = copy;
        if (g_instanceNames.used < slot + 1) g_instanceNames.used = slot + 1;
    } else if (g_mapOnlyNames.Add(copy) < 0) {
        MemoryManager::Free(copy);
        return;
    }
    MapInstanceName(copy, slot);
}

int32_t Variable_RegisterName(const char* name, int32_t kind, int32_t slot)
{
    switch (kind) {
    case -6: {
        int32_t found = Variable_FindGlobalSlot(name);
        if (found >= 0) return found + 100000;
        found = Variable_FindInstanceSlot(name);
        if (found >= 0) return found + 100000;
        return Variable_BuiltinFind(name);
    }
    case -5:
        // An entry beyond the chunk's own global count is damaged data: its id
        // stands, but the name is not recorded.
        if (slot >= 0 && slot < g_globalNames.capacity) {
            MemoryManager::Free(g_globalNames.entries[slot]);
            g_globalNames.entries[slot] = ZVStrDup(name);
            if (g_globalNames.entries[slot] == nullptr && slot < g_globalNames.filled) g_globalNames.filled = slot;
            if (g_globalNames.used < slot + 1) g_globalNames.used = slot + 1;
            // With the object system on, the global object is numbered by the
            // instance-name table like every object: a global's slot is the
            // slot of its name there. Recorded there too, the name is found
            // by name (a script on the global object, a property read by
            // text), and a name added during play never takes its slot and
            // its value. An instance name already given that slot, or this
            // name already given another slot, stays as it is.
            if (ScriptObjectsOn() && Variable_FindInstanceSlot(name) < 0 && g_instanceNames.Reserve(slot) &&
                g_instanceNames.entries[slot] == nullptr)
                Variable_SetInstanceName(name, slot);
        }
        break;
    case -1:
        Variable_SetInstanceName(name, slot);
        break;
    default:
        break;
    }
    return slot + 100000;
}

int32_t Variable_FindGlobalSlot(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_globalNames.used && i < g_globalNames.capacity; ++i) {
        const char* entry = g_globalNames.entries[i];
        if (entry != nullptr && std::strcmp(entry, name) == 0) return i;
    }
    return -1;
}

int32_t Variable_FindInstanceSlot(const char* name)
{
    if (name == nullptr || g_instanceMap == nullptr) return -1;
    const int32_t* slot = g_instanceMap->Find(name);
    return slot != nullptr ? *slot : -1;
}

int32_t Variable_InstanceNameCount()
{
    return g_instanceNames.used;
}

int32_t Variable_FindOrAddSlot(ZVObjectBase* object, const char* name)
{
    if (name == nullptr) return -1;
    int32_t slot;
    int32_t names;
    if (object != g_pGlobal || ScriptObjectsOn()) {
        slot = Variable_FindInstanceSlot(name);
        if (slot < 0) {
            char* copy = ZVStrDup(name);
            slot = g_instanceNames.Add(copy);
            if (slot < 0) {
                MemoryManager::Free(copy);
                return -1;
            }
            MapInstanceName(copy, slot);
        }
        names = g_instanceNames.used;
    } else {
        slot = Variable_FindGlobalSlot(name);
        if (slot < 0) {
            char* copy = ZVStrDup(name);
            slot = g_globalNames.Add(copy);
            if (slot < 0) {
                MemoryManager::Free(copy);
                return -1;
            }
        }
        names = g_globalNames.used;
    }
    // The global object's slot array holds the names the game file declared;
    // a name added since then must reach a slot there too, or what is stored
    // under it is lost. Slots outside the list's entries (the special
    // instance slot of "arguments") are never given an array cell.
    if (object == g_pGlobal && object != nullptr && slot < names) object->GrowSlots(slot + 1);
    return slot;
}

namespace {

// The slot of a global of the game: with the script object system the
// globals are properties of the global object, whose slots are numbered by
// the instance names, so a global that the game's code made (global.name =
// ...) is found there too.
int32_t GameGlobalSlot(const char* name)
{
    const int32_t slot = Variable_FindGlobalSlot(name);
    if (slot >= 0 || !g_ScriptObjectsEnabled) return slot;
    return Variable_FindInstanceSlot(name);
}

} // namespace

int32_t Variable_FindIdByName(const char* name, int32_t scopeKind)
{
    if (name == nullptr) return -1;
    // A global of the game goes before a built-in variable of its name:
    // the game's own global.name reads that global (the data file gives
    // its code the global's slot), and the debugger's reads what the
    // game's does. Without such a global the name is the built-in's.
    if (scopeKind == 0) {
        const int32_t slot = GameGlobalSlot(name);
        if (slot >= 0) return slot + 100000;
    }
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0) return builtin;
    if (scopeKind == 1 || scopeKind == 3) {
        const int32_t slot = Variable_FindInstanceSlot(name);
        if (slot >= 0) return slot + 100000;
    }
    if (scopeKind == 3) {
        const int32_t slot = GameGlobalSlot(name);
        if (slot >= 0) return slot + 100000;
    }
    if ((scopeKind == 2 || scopeKind == 3) && g_ObjectHooks.runningCodeName != nullptr) {
        if (const VariableCodeLocals* locals = FindCodeLocals(g_ObjectHooks.runningCodeName())) {
            for (int32_t k = 0; k < locals->count; ++k)
                if (std::strcmp(locals->names[k], name) == 0) return k + 100000;
        }
    }
    return -1;
}

int32_t Variable_FindOrAddName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_olderNames.used; ++i)
        if (std::strcmp(g_olderNames.entries[i], name) == 0) return i + 100000;
    char* copy = ZVStrDup(name);
    const int32_t index = g_olderNames.Add(copy);
    if (index < 0) {
        MemoryManager::Free(copy);
        return -1;
    }
    return index + 100000;
}

bool Variable_LoadCodeLocals(const ChunkBody& body, uint32_t pos)
{
    uint32_t count;
    if (!body.U32(pos, &count)) return false;
    pos += 4;
    // Every entry takes at least 8 bytes: a count beyond that is damage.
    if (count > (body.length - pos) / 8) return false;
    std::vector<VariableCodeLocals> table;
    bool whole = true;
    for (uint32_t e = 0; e < count && whole; ++e) {
        uint32_t n;
        const char* codeName;
        if (!body.U32(pos, &n) || !body.String(pos + 4, &codeName) || codeName == nullptr) {
            whole = false;
            break;
        }
        pos += 8;
        if (n > (body.length - pos) / 8) {
            whole = false;
            break;
        }
        VariableCodeLocals entry{ZVStrDup(codeName), 0, nullptr};
        entry.names = static_cast<char**>(MemoryManager::AllocCleared(sizeof(char*) * (n > 0 ? n : 1), true));
        table.push_back(entry);
        for (uint32_t k = 0; k < n; ++k, pos += 8) {
            const char* local;
            if (!body.String(pos + 4, &local) || local == nullptr) {
                whole = false;
                break;
            }
            table.back().names[k] = ZVStrDup(local);
            table.back().count = static_cast<int32_t>(k + 1);
        }
    }
    if (!whole) {
        FreeCodeLocals(table);
        return false;
    }
    FreeCodeLocalsTable();
    if (!table.empty()) {
        g_codeLocals = static_cast<VariableCodeLocals*>(MemoryManager::Alloc(sizeof(VariableCodeLocals) * table.size(), true));
        std::memcpy(static_cast<void*>(g_codeLocals), table.data(), sizeof(VariableCodeLocals) * table.size());
        g_codeLocalsCount = static_cast<int32_t>(table.size());
    }
    return true;
}

const char* Variable_GetLocalName(const char* codeName, int32_t k)
{
    const VariableCodeLocals* locals = FindCodeLocals(codeName);
    if (locals == nullptr || k < 0 || k >= locals->count) return nullptr;
    return locals->names[k];
}

const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id)
{
    const int32_t index = id - 100000;
    if (!g_GameHeader.version15) {
        const char* older = g_olderNames.At(index);
        return older != nullptr ? older : kUnknownVariable;
    }
    if (index < 0) return kUnknownVariable;
    const char* name = nullptr;
    if (scope == -5) {
        name = g_globalNames.At(index);
    } else if (scope == -7 || scope == -12) {
        const VariableCodeLocals* locals = FindCodeLocals(codeName);
        if (locals == nullptr && ScriptObjectsOn()) {
            if (const char* script = Script_FindEnclosingName(codeName)) {
                char enclosing[512];
                std::snprintf(enclosing, sizeof(enclosing), "tesl_Script_%s", script);
                locals = FindCodeLocals(enclosing);
            }
        }
        if (locals != nullptr && index < locals->count) name = locals->names[index];
    } else if (scope == -1 || scope == -9 || scope == -11 || scope > 100000) {
        name = g_instanceNames.At(index);
        if (name == nullptr && g_instanceMap != nullptr) {
            g_instanceMap->ForEach([&](const char* key, int32_t slot) {
                if (name == nullptr && slot == index) name = key;
            });
        }
    }
    // Messages print the result: a name the tables lack reads as unknown.
    return name != nullptr ? name : kUnknownVariable;
}

const char* Variable_GetAnyName(const char* codeName, int32_t scope, int32_t id)
{
    if (id > 99999) return Variable_GetName(codeName, scope, id);
    return Variable_BuiltinVariableName(id);
}

