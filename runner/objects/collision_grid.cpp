#include "runner/objects/collision_grid.h"

#include <algorithm>

#include "runner/objects/instance.h"
#include "runner/objects/objects.h"

CollisionGridState g_CollisionGrid;

namespace {

// An instance covering more cells than this is kept out of the cells and
// offered to every search instead.
constexpr int64_t kMaxCellsPerInstance = 16;

bool Visitable(const CInstance* instance, int64_t limit)
{
    return !instance->m_bMarked && !instance->m_bDeactivated && instance->m_CreationStamp <= limit;
}

int64_t Column(const CollisionGrid& g, int64_t x) { return std::clamp<int64_t>((x - g.originX) / g.cell, 0, g.columns - 1); }
int64_t Row(const CollisionGrid& g, int64_t y) { return std::clamp<int64_t>((y - g.originY) / g.cell, 0, g.rows - 1); }

} // namespace

void CollisionGrid_CurrentBox(CInstance* instance, int32_t box[4])
{
    if (instance->m_bBBoxDirty) {
        // Worked out and put back: the box stays dirty, as if not asked.
        const int32_t kept[4] = {instance->m_BBoxLeft, instance->m_BBoxTop, instance->m_BBoxRight,
                                 instance->m_BBoxBottom};
        const bool precise = instance->m_bPrecise;
        instance->ComputeBoundingBox(false);
        box[0] = instance->m_BBoxLeft, box[1] = instance->m_BBoxTop;
        box[2] = instance->m_BBoxRight, box[3] = instance->m_BBoxBottom;
        instance->m_BBoxLeft = kept[0], instance->m_BBoxTop = kept[1];
        instance->m_BBoxRight = kept[2], instance->m_BBoxBottom = kept[3];
        instance->m_bPrecise = precise;
        instance->m_bBBoxDirty = true;
    } else {
        box[0] = instance->m_BBoxLeft, box[1] = instance->m_BBoxTop;
        box[2] = instance->m_BBoxRight, box[3] = instance->m_BBoxBottom;
    }
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
}

CollisionGrid& CollisionGridState::Begin(CObject* second, int64_t limit, CInstance* firstSelf)
{
    CollisionGrid* grid = nullptr;
    for (auto& g : grids)
        if (g->object == second) grid = g.get();
    if (grid == nullptr) {
        grids.push_back(std::make_unique<CollisionGrid>());
        grid = grids.back().get();
        grid->object = second;
    }
    if (grid->stale) Build(*grid, second, limit, firstSelf);
    current = grid;
    currentChanged = false;
    changed.clear();
    return *grid;
}

void CollisionGridState::Build(CollisionGrid& grid, CObject* second, int64_t limit, CInstance* firstSelf)
{
    grid.stale = false;
    grid.others.clear();
    grid.ordinalOf.clear();
    for (auto* node = second->m_Instances.m_pFirst; node != nullptr; node = node->next)
        if (node->element->m_CreationStamp <= limit) grid.others.push_back(node->element);

    // The plain loop's first visit tests firstSelf against every visitable
    // instance but itself, bringing both boxes up to date. Afterwards a box
    // changes only with a moved mark, which makes the grid stale.
    bool tested = false;
    for (CInstance* other : grid.others) {
        if (other == firstSelf || !Visitable(other, limit)) continue;
        other->BringBoxUpToDate();
        tested = true;
    }
    if (tested) firstSelf->BringBoxUpToDate();

    std::vector<int32_t> boxes(grid.others.size() * 4);
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0, sumW = 0, sumH = 0;
    for (size_t i = 0; i < grid.others.size(); ++i) {
        int32_t* box = &boxes[i * 4];
        CollisionGrid_CurrentBox(grid.others[i], box);
        if (i == 0 || box[0] < minX) minX = box[0];
        if (i == 0 || box[1] < minY) minY = box[1];
        if (i == 0 || box[2] > maxX) maxX = box[2];
        if (i == 0 || box[3] > maxY) maxY = box[3];
        sumW += std::min<int64_t>(int64_t{box[2]} - box[0] + 1, 1 << 20);
        sumH += std::min<int64_t>(int64_t{box[3]} - box[1] + 1, 1 << 20);
    }
    // Cells about the size of a typical box, and not many more cells than
    // instances, so that a build stays linear in the instance count.
    const int64_t n = static_cast<int64_t>(grid.others.size());
    grid.cell = n == 0 ? 1 : std::clamp<int64_t>((sumW + sumH) / (2 * n), 4, 1 << 20);
    const int64_t maxCells = 2 * n + 16;
    for (;;) {
        grid.columns = (maxX - minX) / grid.cell + 1;
        grid.rows = (maxY - minY) / grid.cell + 1;
        if (grid.columns * grid.rows <= maxCells) break;
        grid.cell *= 2;
    }
    grid.originX = minX;
    grid.originY = minY;
    grid.heads.assign(static_cast<size_t>(grid.columns * grid.rows), -1);
    grid.nodes.clear();
    grid.loose.clear();
    for (size_t i = 0; i < grid.others.size(); ++i) Enter(grid, static_cast<uint32_t>(i), &boxes[i * 4]);
}

void CollisionGridState::Enter(CollisionGrid& grid, uint32_t ordinal, const int32_t box[4])
{
    // Boxes beyond the grid are clamped to its border cells, and so are the
    // searched boxes: clamping keeps every overlap.
    const int64_t c0 = Column(grid, box[0]), c1 = Column(grid, box[2]);
    const int64_t r0 = Row(grid, box[1]), r1 = Row(grid, box[3]);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsPerInstance) {
        grid.loose.push_back(ordinal);
        return;
    }
    for (int64_t r = r0; r <= r1; ++r) {
        for (int64_t c = c0; c <= c1; ++c) {
            int32_t& head = grid.heads[static_cast<size_t>(r * grid.columns + c)];
            grid.nodes.push_back(CollisionGrid::Node{ordinal, head});
            head = static_cast<int32_t>(grid.nodes.size() - 1);
        }
    }
}

void CollisionGridState::Query(const int32_t box[4], int64_t after, std::vector<uint32_t>& found)
{
    found.clear();
    const CollisionGrid& grid = *current;
    if (grid.others.empty()) return;
    const int64_t c0 = Column(grid, box[0]), c1 = Column(grid, box[2]);
    const int64_t r0 = Row(grid, box[1]), r1 = Row(grid, box[3]);
    for (int64_t r = r0; r <= r1; ++r) {
        for (int64_t c = c0; c <= c1; ++c) {
            for (int32_t k = grid.heads[static_cast<size_t>(r * grid.columns + c)]; k != -1;
                 k = grid.nodes[static_cast<size_t>(k)].next) {
                const uint32_t ordinal = grid.nodes[static_cast<size_t>(k)].ordinal;
                if (static_cast<int64_t>(ordinal) > after) found.push_back(ordinal);
            }
        }
    }
    for (uint32_t ordinal : grid.loose)
        if (static_cast<int64_t>(ordinal) > after) found.push_back(ordinal);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
}

void CollisionGridState::Flush()
{
    if (changed.empty()) return;
    CollisionGrid& grid = *current;
    if (grid.ordinalOf.empty()) {
        grid.ordinalOf.reserve(grid.others.size());
        for (size_t i = 0; i < grid.others.size(); ++i) grid.ordinalOf.emplace(grid.others[i], static_cast<uint32_t>(i));
    }
    // The old cells stay: a stale entry only offers a candidate that the
    // collision test then refuses.
    for (CInstance* instance : changed) {
        auto it = grid.ordinalOf.find(instance);
        if (it == grid.ordinalOf.end()) continue;
        int32_t box[4];
        CollisionGrid_CurrentBox(instance, box);
        Enter(grid, it->second, box);
    }
    changed.clear();
}

void CollisionGridState::End()
{
    // A grid that took changes during its entry carries stale cells: it is
    // built afresh the next time.
    if (current != nullptr && currentChanged) current->stale = true;
    current = nullptr;
    currentChanged = false;
    changed.clear();
}

void CollisionGridState::MarkStale(const CObject* object)
{
    if (object == nullptr) return;
    if (current != nullptr && current->object == object) {
        currentChanged = true;
        return;
    }
    for (auto& g : grids)
        if (g->object == object) g->stale = true;
}

void CollisionGridState::NoteInstanceInGrids(CInstance* instance)
{
    if (current != nullptr && (instance->m_pObject == current->object || instance->m_pPreviousObject == current->object)) {
        changed.push_back(instance);
        currentChanged = true;
    }
    MarkStale(instance->m_pObject);
    MarkStale(instance->m_pPreviousObject);
}

void CollisionGridState::NoteObject(const CObject* object) { MarkStale(object); }

void CollisionGridState::Reset() { *this = CollisionGridState{}; }
