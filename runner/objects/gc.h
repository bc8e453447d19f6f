#pragma once
// The collector of script objects: marks from the roots, frees every
// registered object that no root reaches. It works only while the game's
// header has the script object flag.

#include <cstdint>

class ZVObjectBase;

// One collection; nothing without the script object flag.
void GC_Collect();
// Frees every registered object, with "dispose" calls off (game end);
// without the script object flag only the globals' object, the one object
// the game has then.
void GC_FreeAllObjects();

// Roots beyond the global object: the instances of the current room's active
// and deactivated lists, the layer-script instance, the room-code instance
// and the objects that the data structures' values hold.
// The room hands the collector a walker that visits its instances.
// The values of every container (maps, lists, stacks, queues, grids and
// priority queues) are walked with the room's instances, under the
// data-structure lock.
using GCRootVisitor = void (*)(ZVObjectBase* object, void* context);
using GCRootWalker = void (*)(GCRootVisitor visit, void* context);
void GC_SetRootWalker(GCRootWalker walker);

// The collector's state: the walker of the extra roots, which each game's
// start-up installs, and the sweep's place, kept between collections. A
// collection that starts at position 0 sweeps the whole table, so in
// practice every collection ends back at 0.
struct CollectorState {
    GCRootWalker rootWalker = nullptr;
    int32_t sweepPosition = 0;
    int32_t sweepEnd = 0;
    int32_t sweepBudget = 0;

    // No walker, and the next sweep starts at the table's first entry.
    void Reset() { *this = CollectorState{}; }
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern CollectorState g_Collector __attribute__((visibility("hidden")));
// Visits every root object of the walker (none without one).
void GC_WalkExtraRoots(GCRootVisitor visit, void* context);
