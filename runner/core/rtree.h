#pragma once
// An R-tree (Guttman's form with the quadratic split) over integer boxes:
// the spatial index behind the collision queries. Nodes come from a block
// pool and are recycled through its free list.
//
// In a room of tens of thousands of instances most nodes a query, insert or
// removal visits are cache misses, so a node is kept small and aligned: a
// branch holds its child or its data, never both, and a node of six
// branches fills three cache lines exactly.

#include <cstdint>
#include <type_traits>

#include "runner/foundation/memory_manager.h"

// What a tree knows of where its entries sit. Without a link an entry is
// found by searching the subtrees its box overlaps. A link keeps, for each
// data value (present at most once in the trees it tracks), the leaf that
// holds it, and the tree keeps each node's parent: a removal then climbs
// from the leaf instead of searching. Either way the tree after a removal is
// the same tree. A data value has one place for its leaf, so a link may
// track only some trees of its type (Tracks); the others search.
struct RTreeNoLink {
    static constexpr bool kLinked = false;
};

template <class DATATYPE, class ELEMTYPE, class AREATYPE, int TMAXNODES, int TMINNODES, class LINK = RTreeNoLink>
class RTree {
public:
    static_assert(TMINNODES >= 1 && TMINNODES * 2 <= TMAXNODES + 1, "a split must be able to keep the minimum");

    // Closed boxes: two boxes that share a row or column overlap.
    struct Rect {
        ELEMTYPE minX, minY, maxX, maxY;
    };
    struct Node;
    struct Branch {
        Rect rect;
        union {
            Node* child;     // inner nodes
            DATATYPE data;   // leaves
        };
        static Branch Inner(const Rect& r, Node* c)
        {
            Branch b;
            b.rect = r;
            b.child = c;
            return b;
        }
        static Branch Leaf(const Rect& r, DATATYPE d)
        {
            Branch b;
            b.rect = r;
            b.data = d;
            return b;
        }
    };
    static_assert(std::is_trivially_copyable_v<DATATYPE>, "leaf data shares its place with the child pointer");
    static constexpr size_t kLine = 64;
    struct alignas(kLine) Node {
        int32_t count;
        int32_t level;   // 0 for a leaf; -1 until placed
        Branch branch[TMAXNODES];
        Node* parent;    // kept only by a linked tree
        bool IsLeaf() const { return level == 0; }
    };
    using Callback = bool (*)(DATATYPE data, void* context);

    RTree() { m_root = AllocNode(); m_root->level = 0; }
    virtual ~RTree()
    {
        for (int32_t b = 0; b < m_blockCount; ++b) MemoryManager::Free(m_blocks[b]);
        MemoryManager::Free(m_blocks);
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    Node* Root() const { return m_root; }

    static bool Overlap(const Rect& a, const Rect& b)
    {
        return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
    }
    static Rect Combine(const Rect& a, const Rect& b)
    {
        return Rect{a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
                    a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
    }
    static AREATYPE Area(const Rect& r)
    {
        return (static_cast<AREATYPE>(r.maxX) - static_cast<AREATYPE>(r.minX)) *
               (static_cast<AREATYPE>(r.maxY) - static_cast<AREATYPE>(r.minY));
    }
    static Rect Cover(const Node* node)
    {
        Rect r = node->branch[0].rect;
        for (int32_t i = 1; i < node->count; ++i) r = Combine(r, node->branch[i].rect);
        return r;
    }

    void Insert(const Rect& rect, DATATYPE data)
    {
        InsertAtLevel(Branch::Leaf(rect, data), 0);
    }

    // Removes the entry of the data found under the box; when the box no
    // longer leads to it, tries once more under the cover of the whole tree.
    // A linked tree goes straight to the entry's leaf and needs no box.
    // False when there is no such entry.
    bool Remove(const Rect& rect, DATATYPE data)
    {
        if constexpr (LINK::kLinked)
            if (LINK::Tracks(this)) return RemoveLinked(data);
        if (RemoveUnder(rect, data)) return true;
        if (m_root->count == 0) return false;
        return RemoveUnder(Cover(m_root), data);
    }

    // Depth-first; counts every overlapping leaf entry and calls the callback
    // (when given) for it; a false result stops the whole search.
    bool QueryRect(const Node* node, const Rect& rect, int* found, Callback callback, void* context) const
    {
        const int32_t count = node->count;
        if (node->IsLeaf()) {
            for (int32_t i = 0; i < count; ++i) {
                const Branch& b = node->branch[i];
                if (!Overlap(rect, b.rect)) continue;
                ++*found;
                if (callback != nullptr && !callback(b.data, context)) return false;
            }
            return true;
        }
        for (int32_t i = 0; i < count; ++i) {
            const Branch& b = node->branch[i];
            if (Overlap(rect, b.rect) && !QueryRect(b.child, rect, found, callback, context)) return false;
        }
        return true;
    }

    // Calls visit(data) for every leaf entry whose box passes the segment
    // pretest (see SegmentMeets); returns the number of such entries.
    template <class Visit>
    int SearchSegment(float x, float y, float w, float h, Visit&& visit) const
    {
        return SearchSegmentNode(m_root, x, y, w, h, visit);
    }

    // The segment pretest: the segment from (x, y), width w (never negative)
    // and height h, against a box taken as the pixels it covers
    // [min, max + 1). The segment is clipped to the box's columns and the
    // box is rejected only when the clipped part lies wholly above or below
    // it, so every box the segment crosses passes.
    static bool SegmentMeets(const Rect& r, float x, float y, float w, float h)
    {
        const float left = static_cast<float>(r.minX), right = static_cast<float>(r.maxX) + 1.0f;
        const float top = static_cast<float>(r.minY), bottom = static_cast<float>(r.maxY) + 1.0f;
        if (x >= right || left > x + w) return false;
        const float ylo = h < 0.0f ? y + h : y, yhi = h < 0.0f ? y : y + h;
        if (ylo >= bottom || top > yhi) return false;
        if (w <= 0.0f) return true;
        const double slope = static_cast<double>(h) / w;
        const double xl = x < left ? left : x, xr = x + w > right ? right : x + w;
        const double yl = y + slope * (xl - x), yr = y + slope * (xr - x);
        if (yl < top && yr < top) return false;
        if (yl > bottom && yr > bottom) return false;
        return true;
    }

private:
    static constexpr int32_t kBlockNodes = 1024;

    Node* AllocNode()
    {
        Node* node;
        if (m_free != nullptr) {
            node = m_free;
            m_free = *reinterpret_cast<Node**>(node);
        } else {
            if (m_blockCount == 0 || m_usedInBlock == kBlockNodes) {
                m_blocks = static_cast<void**>(
                    MemoryManager::ReAlloc(m_blocks, sizeof(void*) * static_cast<uint64_t>(m_blockCount + 1)));
                // The block is over-allocated by a line, so that its nodes
                // start on line boundaries.
                void* block = MemoryManager::Alloc(sizeof(Node) * static_cast<uint64_t>(kBlockNodes) + kLine, true);
                m_blocks[m_blockCount++] = block;
                const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + kLine - 1) & ~(uintptr_t{kLine} - 1);
                m_block = reinterpret_cast<Node*>(at);
                m_usedInBlock = 0;
            }
            node = &m_block[m_usedInBlock++];
        }
        node->count = 0;
        node->level = -1;
        node->parent = nullptr;
        return node;
    }
    void FreeNode(Node* node)
    {
        *reinterpret_cast<Node**>(node) = m_free;
        m_free = node;
    }

    // Adds a branch to a node; false when the node had room, true when it was
    // split (the other half in *newNode).
    // Stores a branch in a node, keeping the links of a linked tree.
    void Put(Node* node, int32_t index, const Branch& branch)
    {
        node->branch[index] = branch;
        if constexpr (LINK::kLinked) {
            if (node->level != 0) branch.child->parent = node;
            else if (LINK::Tracks(this)) LINK::SetLeaf(branch.data, node);
        }
    }

    bool AddBranch(const Branch& branch, Node* node, Node** newNode)
    {
        if (node->count < TMAXNODES) {
            Put(node, node->count++, branch);
            return false;
        }
        SplitNode(node, branch, newNode);
        return true;
    }

    // The branch whose box grows least to take the rectangle, the smaller
    // box on a tie. Each coordinate is converted once: a conversion keeps
    // the order of its integers, so the smaller of two converted values is
    // the converted smaller one, and every area is the one Area gives.
    int32_t PickBranch(const Rect& rect, const Node* node) const
    {
        const AREATYPE x0 = static_cast<AREATYPE>(rect.minX), y0 = static_cast<AREATYPE>(rect.minY);
        const AREATYPE x1 = static_cast<AREATYPE>(rect.maxX), y1 = static_cast<AREATYPE>(rect.maxY);
        int32_t best = 0;
        AREATYPE bestIncrease = 0, bestArea = 0;
        for (int32_t i = 0; i < node->count; ++i) {
            const Rect& r = node->branch[i].rect;
            const AREATYPE rx0 = static_cast<AREATYPE>(r.minX), ry0 = static_cast<AREATYPE>(r.minY);
            const AREATYPE rx1 = static_cast<AREATYPE>(r.maxX), ry1 = static_cast<AREATYPE>(r.maxY);
            const AREATYPE area = (rx1 - rx0) * (ry1 - ry0);
            const AREATYPE cx0 = rx0 < x0 ? rx0 : x0, cy0 = ry0 < y0 ? ry0 : y0;
            const AREATYPE cx1 = rx1 > x1 ? rx1 : x1, cy1 = ry1 > y1 ? ry1 : y1;
            const AREATYPE increase = (cx1 - cx0) * (cy1 - cy0) - area;
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestIncrease = increase;
                bestArea = area;
            }
        }
        return best;
    }

    // Inserts below node at the given level; true when node was split.
    bool InsertRec(const Branch& branch, Node* node, Node** newNode, int32_t level)
    {
        if (node->level > level) {
            Node* other = nullptr;
            const int32_t index = PickBranch(branch.rect, node);
            if (!InsertRec(branch, node->branch[index].child, &other, level)) {
                node->branch[index].rect = Combine(branch.rect, node->branch[index].rect);
                return false;
            }
            node->branch[index].rect = Cover(node->branch[index].child);
            return AddBranch(Branch::Inner(Cover(other), other), node, newNode);
        }
        return AddBranch(branch, node, newNode);
    }

    void InsertAtLevel(const Branch& branch, int32_t level)
    {
        Node* other = nullptr;
        if (InsertRec(branch, m_root, &other, level)) {
            Node* root = AllocNode();
            root->level = m_root->level + 1;
            Put(root, 0, Branch::Inner(Cover(m_root), m_root));
            Put(root, 1, Branch::Inner(Cover(other), other));
            root->count = 2;
            m_root = root;
        }
    }

    void SplitNode(Node* node, const Branch& extra, Node** newNode)
    {
        constexpr int32_t kTotal = TMAXNODES + 1;
        Branch buffer[kTotal];
        for (int32_t i = 0; i < TMAXNODES; ++i) buffer[i] = node->branch[i];
        buffer[TMAXNODES] = extra;

        int32_t group[kTotal];
        for (int32_t& g : group) g = -1;
        Rect cover[2] = {};
        AREATYPE area[2] = {0, 0};
        int32_t count[2] = {0, 0};
        auto assign = [&](int32_t i, int32_t g) {
            group[i] = g;
            cover[g] = count[g] == 0 ? buffer[i].rect : Combine(buffer[i].rect, cover[g]);
            area[g] = Area(cover[g]);
            ++count[g];
        };

        // Seeds: the pair that would waste the most area together. Each
        // branch's own area is worked out once, the same sum either way.
        AREATYPE own[kTotal];
        for (int32_t i = 0; i < kTotal; ++i) own[i] = Area(buffer[i].rect);
        int32_t seed0 = 0, seed1 = 1;
        AREATYPE worst = 0;
        bool first = true;
        for (int32_t a = 0; a < kTotal - 1; ++a) {
            for (int32_t b = a + 1; b < kTotal; ++b) {
                const AREATYPE waste = Area(Combine(buffer[a].rect, buffer[b].rect)) - own[a] - own[b];
                if (first || waste > worst) {
                    worst = waste;
                    seed0 = a;
                    seed1 = b;
                    first = false;
                }
            }
        }
        assign(seed0, 0);
        assign(seed1, 1);

        while (count[0] + count[1] < kTotal && count[0] < kTotal - TMINNODES && count[1] < kTotal - TMINNODES) {
            int32_t chosen = -1, chosenGroup = 0;
            AREATYPE biggest = 0;
            for (int32_t i = 0; i < kTotal; ++i) {
                if (group[i] != -1) continue;
                const AREATYPE growth0 = Area(Combine(buffer[i].rect, cover[0])) - area[0];
                const AREATYPE growth1 = Area(Combine(buffer[i].rect, cover[1])) - area[1];
                AREATYPE diff = growth1 - growth0;
                int32_t g = 0;
                if (diff < 0) {
                    diff = -diff;
                    g = 1;
                }
                if (chosen == -1 || diff > biggest) {
                    chosen = i;
                    chosenGroup = g;
                    biggest = diff;
                } else if (diff == biggest && count[g] < count[chosenGroup]) {
                    chosen = i;
                    chosenGroup = g;
                }
            }
            assign(chosen, chosenGroup);
        }
        if (count[0] + count[1] < kTotal) {
            const int32_t rest = count[0] >= kTotal - TMINNODES ? 1 : 0;
            for (int32_t i = 0; i < kTotal; ++i)
                if (group[i] == -1) assign(i, rest);
        }

        Node* other = AllocNode();
        other->level = node->level;
        node->count = 0;
        for (int32_t i = 0; i < kTotal; ++i) {
            Node* to = group[i] == 0 ? node : other;
            Put(to, to->count++, buffer[i]);
        }
        *newNode = other;
    }

    struct ReinsertCell {
        Node* node;
        ReinsertCell* next;
    };

    static void DropBranch(Node* node, int32_t index) { node->branch[index] = node->branch[--node->count]; }

    // True when found and removed below node.
    bool RemoveRec(const Rect& rect, DATATYPE data, Node* node, ReinsertCell** reinsert)
    {
        if (!node->IsLeaf()) {
            for (int32_t i = 0; i < node->count; ++i) {
                if (!Overlap(rect, node->branch[i].rect)) continue;
                Node* child = node->branch[i].child;
                if (!RemoveRec(rect, data, child, reinsert)) continue;
                if (child->count >= TMINNODES) {
                    node->branch[i].rect = Cover(child);
                } else {
                    *reinsert = new ReinsertCell{child, *reinsert};
                    DropBranch(node, i);
                }
                return true;
            }
            return false;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            if (node->branch[i].data == data) {
                DropBranch(node, i);
                return true;
            }
        }
        return false;
    }

    // The removal through the entry's leaf: the same steps as RemoveRec,
    // taken from the leaf upwards. Nodes left under the minimum are dropped
    // from their parents on the way and their branches go back in from the
    // highest node down, as the search's unwinding orders them.
    bool RemoveLinked(DATATYPE data)
    {
        Node* node = static_cast<Node*>(LINK::Leaf(data));
        if (node == nullptr) return false;
        int32_t at = 0;
        while (at < node->count && !(node->branch[at].data == data)) ++at;
        if (at == node->count) return false;
        LINK::SetLeaf(data, nullptr);
        DropBranch(node, at);
        Node* underfull[64];
        int32_t dropped = 0;
        while (node != m_root) {
            Node* parent = node->parent;
            int32_t index = 0;
            while (parent->branch[index].child != node) ++index;
            if (node->count >= TMINNODES) {
                parent->branch[index].rect = Cover(node);
            } else {
                underfull[dropped++] = node;
                DropBranch(parent, index);
            }
            node = parent;
        }
        while (dropped > 0) {
            Node* cell = underfull[--dropped];
            for (int32_t i = 0; i < cell->count; ++i) InsertAtLevel(cell->branch[i], cell->level);
            FreeNode(cell);
        }
        CollapseRoot();
        return true;
    }

    void CollapseRoot()
    {
        if (m_root->count == 1 && !m_root->IsLeaf()) {
            Node* child = m_root->branch[0].child;
            FreeNode(m_root);
            m_root = child;
            m_root->parent = nullptr;
        }
    }

    bool RemoveUnder(const Rect& rect, DATATYPE data)
    {
        ReinsertCell* reinsert = nullptr;
        if (!RemoveRec(rect, data, m_root, &reinsert)) return false;
        while (reinsert != nullptr) {
            ReinsertCell* cell = reinsert;
            reinsert = cell->next;
            for (int32_t i = 0; i < cell->node->count; ++i) InsertAtLevel(cell->node->branch[i], cell->node->level);
            FreeNode(cell->node);
            delete cell;
        }
        CollapseRoot();
        return true;
    }

    template <class Visit>
    int SearchSegmentNode(const Node* node, float x, float y, float w, float h, Visit& visit) const
    {
        int found = 0;
        for (int32_t i = 0; i < node->count; ++i) {
            const Branch& b = node->branch[i];
            if (!SegmentMeets(b.rect, x, y, w, h)) continue;
            if (node->IsLeaf()) {
                visit(b.data);
                ++found;
            } else {
                found += SearchSegmentNode(b.child, x, y, w, h, visit);
            }
        }
        return found;
    }

    void** m_blocks = nullptr;   // as allocated
    Node* m_block = nullptr;     // the nodes of the last block
    int32_t m_blockCount = 0;
    int32_t m_usedInBlock = 0;
    Node* m_free = nullptr;
    Node* m_root = nullptr;
};
