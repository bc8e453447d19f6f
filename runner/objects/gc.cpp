#include "runner/objects/gc.h"

#include <cstdint>

#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/memory_manager.h"
#include "runner/objects/js_object.h"

CollectorState g_Collector;

namespace {

constexpr GCRootWalker& g_rootWalker = g_Collector.rootWalker;
constexpr int32_t& g_sweepPosition = g_Collector.sweepPosition;
constexpr int32_t& g_sweepEnd = g_Collector.sweepEnd;
constexpr int32_t& g_sweepBudget = g_Collector.sweepBudget;

bool ScriptObjectsOn()
{
    return (g_GameHeader.infoFlags & kInfoScriptObjects) != 0;
}

struct MarkContext {
    uint32_t* bitmap;
    int32_t bitCount;
};

void MarkRoot(ZVObjectBase* object, void* context)
{
    auto* c = static_cast<MarkContext*>(context);
    if (object != nullptr) object->Mark(c->bitmap, c->bitCount);
}

void Sweep(uint32_t* bitmap, int32_t n)
{
    if (g_sweepPosition == 0) g_sweepEnd = g_sweepBudget = n;
    // Entries beyond the table's length at marking count as marked.
    const int32_t words = (n + 31) / 32;
    if (n % 32 != 0) bitmap[words - 1] |= ~0u << (n % 32);

    const int32_t stop = g_sweepPosition + g_sweepBudget < g_sweepEnd ? g_sweepPosition + g_sweepBudget : g_sweepEnd;
    const uint32_t pass = static_cast<uint32_t>(g_GCPassNumber);
    for (int32_t w = g_sweepPosition / 32; w * 32 < stop; ++w) {
        if (bitmap[w] == ~0u) continue;
        const int32_t first = w == g_sweepPosition / 32 ? g_sweepPosition % 32 : 0;
        for (int32_t b = first; b < 32; ++b) {
            const int32_t index = w * 32 + b;
            if (index >= stop) break;
            if ((bitmap[w] & (1u << b)) != 0) continue;
            // Re-read the table each time: a "dispose" function may grow it.
            ZVObjectBase* object = g_ObjectTable.entries[index];
            // An object born during this collection (made by a "dispose"
            // function into an entry freed earlier) was never marked: it is
            // not garbage.
            if (object == nullptr || object->m_birthStamp == pass) continue;
            ZVObjectBase::Free(object);
        }
    }
    g_sweepPosition = stop == g_sweepEnd ? 0 : stop;
}

} // namespace

void GC_SetRootWalker(GCRootWalker walker)
{
    g_rootWalker = walker;
}

void GC_WalkExtraRoots(GCRootVisitor visit, void* context)
{
    if (g_rootWalker != nullptr) g_rootWalker(visit, context);
}

void GC_Collect()
{
    if (!ScriptObjectsOn()) return;
    ++g_GCPassNumber;
    const int32_t n = g_ObjectTable.capacity;
    if (n == 0) return;
    const uint64_t words = static_cast<uint64_t>(n + 31) / 32;
    auto* bitmap = static_cast<uint32_t*>(MemoryManager::AllocCleared(words * sizeof(uint32_t), true));
    if (bitmap == nullptr) return;

    MarkContext context{bitmap, n};
    if (g_pGlobal != nullptr) g_pGlobal->Mark(bitmap, n);
    g_ScriptObjectRuntime.Mark(bitmap, n);
    GC_WalkExtraRoots(MarkRoot, &context);
    // A game instance belongs to the lists that made it, never to the
    // collector: one that no room list holds (the room-code instance, the
    // carried persistent ones, those of a persistent room kept aside) is
    // alive all the same, and so is what it refers to.
    for (int32_t i = 0; i < n; ++i) {
        ZVObjectBase* object = g_ObjectTable.entries[i];
        if (object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE &&
            (bitmap[i / 32] & (1u << (i % 32))) == 0)
            object->Mark(bitmap, n);
    }

    Sweep(bitmap, n);
    MemoryManager::Free(bitmap);
}

void GC_FreeAllObjects()
{
    if (!ScriptObjectsOn()) {
        // The table holds no script object then, but the globals' object is
        // still the game's: the next game's globals start unset, not with
        // this game's values under its own names' slots.
        ZVObjectBase::Free(g_pGlobal);
        g_pGlobal = nullptr;
        return;
    }
    g_DisposeEnabled = false;
    while (g_ObjectTable.count > 0) {
        for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
            if (ZVObjectBase* object = g_ObjectTable.entries[i]) ZVObjectBase::Free(object);
        }
    }
    g_pGlobal = nullptr;
    // The runtime's cached objects went with the table.
    g_ScriptObjectRuntime.Reset();
    g_DisposeEnabled = true;
}
