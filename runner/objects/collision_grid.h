#pragma once
// The candidate finder of the collision pass without the collision index.
// That pass visits, for each object pair, every instance of the first object
// against every instance of the second, in list order; most of those pairs
// are far apart. A grid over the instances of the second object gathers, for
// one instance of the first, those whose boxes can meet its box, in the
// second list's order, so that the pass tests only those and still visits
// them in the order of the plain double loop.
//
// Every box change of an instance comes with the collision index's moved
// mark, and every change of an object's instance list goes through the
// object; both are noted here. A grid is kept from frame to frame while
// nothing of its object changed, so that a pass over a few instances beside
// many still ones costs no walk over the still ones. During the pass,
// Collision events may move instances: a changed instance of the searched
// object is entered again under its new box before the next search, so a
// search always sees every instance under its box of the moment.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CInstance;
class CObject;

struct CollisionGrid {
    struct Node {
        uint32_t ordinal;
        int32_t next;  // the next node of the same cell, or -1
    };

    const CObject* object = nullptr;
    bool stale = true;                // the object changed since the grid was built
    std::vector<CInstance*> others;  // the object's own list, in its order
    std::unordered_map<const CInstance*, uint32_t> ordinalOf;  // made on the first change
    int64_t originX = 0, originY = 0, cell = 1;
    int64_t columns = 0, rows = 0;
    std::vector<int32_t> heads;  // per cell: the first node, or -1
    std::vector<Node> nodes;
    std::vector<uint32_t> loose;  // instances over many cells: always candidates
};

struct CollisionGridState {
    // The grid of the second object of an entry, built again when the object
    // changed. firstSelf is the first instance the plain loop would visit:
    // a build brings boxes up to date as that visit would.
    CollisionGrid& Begin(CObject* second, int64_t limit, CInstance* firstSelf);
    // Candidates whose list position is after `after` (-1: all) and whose
    // box may meet the box: ascending list positions in `found`.
    void Query(const int32_t box[4], int64_t after, std::vector<uint32_t>& found);
    // Enters again the instances of the searched object that changed since
    // the last search.
    void Flush();
    // Ends the entry.
    void End();

    // An instance whose box may have changed. Inline: it is told of every
    // move, and with no grid built (every frame of the index) there is
    // nothing to do.
    void NoteInstance(CInstance* instance)
    {
        if (current == nullptr && grids.empty()) return;
        NoteInstanceInGrids(instance);
    }
    // An object whose instance list changed, or that goes.
    void NoteObject(const CObject* object);
    void Reset();

    std::vector<std::unique_ptr<CollisionGrid>> grids;
    CollisionGrid* current = nullptr;  // the grid of the entry under way
    bool currentChanged = false;       // it is built again next time
    std::vector<CInstance*> changed;   // of the current grid's object

private:
    void Build(CollisionGrid& grid, CObject* second, int64_t limit, CInstance* firstSelf);
    void Enter(CollisionGrid& grid, uint32_t ordinal, const int32_t box[4]);
    void MarkStale(const CObject* object);
    void NoteInstanceInGrids(CInstance* instance);
};

extern CollisionGridState g_CollisionGrid;

// The instance's box as a collision test would see it, min before max: a
// dirty box is worked out without being stored, so that asking changes
// nothing.
void CollisionGrid_CurrentBox(CInstance* instance, int32_t box[4]);
