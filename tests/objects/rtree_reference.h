#pragma once
// The collision index's R-tree in its plain form (a branch holds its box, its
// child and its data side by side), kept as the reference that the runner's
// packed tree must match step for step: the same shape after every insert
// and removal, and the same query order, on which the order of Collision
// events depends.

#include <cstdint>

#include "runner/foundation/memory_manager.h"

template <class DATATYPE, class ELEMTYPE, class AREATYPE, int TMAXNODES, int TMINNODES>
class RTreeReference {
public:
    static_assert(TMINNODES >= 1 && TMINNODES * 2 <= TMAXNODES + 1, "a split must be able to keep the minimum");

    // Closed boxes: two boxes that share a row or column overlap.
    struct Rect {
        ELEMTYPE minX, minY, maxX, maxY;
    };
    struct Node;
    struct Branch {
        Rect rect;
        Node* child;     // inner nodes
        DATATYPE data;   // leaves
    };
    struct Node {
        int32_t count;
        int32_t level;   // 0 for a leaf; -1 until placed
        Branch branch[TMAXNODES];
        bool IsLeaf() const { return level == 0; }
    };
    using Callback = bool (*)(DATATYPE data, void* context);

    RTreeReference() { m_root = AllocNode(); m_root->level = 0; }
    virtual ~RTreeReference()
    {
        for (int32_t b = 0; b < m_blockCount; ++b) MemoryManager::Free(m_blocks[b]);
        MemoryManager::Free(m_blocks);
    }
    RTreeReference(const RTreeReference&) = delete;
    RTreeReference& operator=(const RTreeReference&) = delete;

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
        Branch branch{rect, nullptr, data};
        InsertAtLevel(branch, 0);
    }

    // Removes the entry of the data found under the box; when the box no
    // longer leads to it, tries once more under the cover of the whole tree.
    // False when there is no such entry.
    bool Remove(const Rect& rect, DATATYPE data)
    {
        if (RemoveUnder(rect, data)) return true;
        if (m_root->count == 0) return false;
        return RemoveUnder(Cover(m_root), data);
    }

    // Depth-first; counts every overlapping leaf entry and calls the callback
    // (when given) for it; a false result stops the whole search.
    bool QueryRect(const Node* node, const Rect& rect, int* found, Callback callback, void* context) const
    {
        for (int32_t i = 0; i < node->count; ++i) {
            const Branch& b = node->branch[i];
            if (!Overlap(rect, b.rect)) continue;
            if (node->IsLeaf()) {
                ++*found;
                if (callback != nullptr && !callback(b.data, context)) return false;
            } else if (!QueryRect(b.child, rect, found, callback, context)) {
                return false;
            }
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
                m_blocks = static_cast<Node**>(
                    MemoryManager::ReAlloc(m_blocks, sizeof(Node*) * static_cast<uint64_t>(m_blockCount + 1)));
                m_blocks[m_blockCount++] =
                    static_cast<Node*>(MemoryManager::Alloc(sizeof(Node) * static_cast<uint64_t>(kBlockNodes), true));
                m_usedInBlock = 0;
            }
            node = &m_blocks[m_blockCount - 1][m_usedInBlock++];
        }
        node->count = 0;
        node->level = -1;
        return node;
    }
    void FreeNode(Node* node)
    {
        *reinterpret_cast<Node**>(node) = m_free;
        m_free = node;
    }

    // Adds a branch to a node; false when the node had room, true when it was
    // split (the other half in *newNode).
    bool AddBranch(const Branch& branch, Node* node, Node** newNode)
    {
        if (node->count < TMAXNODES) {
            node->branch[node->count++] = branch;
            return false;
        }
        SplitNode(node, branch, newNode);
        return true;
    }

    int32_t PickBranch(const Rect& rect, const Node* node) const
    {
        int32_t best = 0;
        AREATYPE bestIncrease = 0, bestArea = 0;
        for (int32_t i = 0; i < node->count; ++i) {
            const Rect& r = node->branch[i].rect;
            const AREATYPE area = Area(r);
            const AREATYPE increase = Area(Combine(rect, r)) - area;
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
            Branch added{Cover(other), other, DATATYPE{}};
            return AddBranch(added, node, newNode);
        }
        return AddBranch(branch, node, newNode);
    }

    void InsertAtLevel(const Branch& branch, int32_t level)
    {
        Node* other = nullptr;
        if (InsertRec(branch, m_root, &other, level)) {
            Node* root = AllocNode();
            root->level = m_root->level + 1;
            root->branch[0] = Branch{Cover(m_root), m_root, DATATYPE{}};
            root->branch[1] = Branch{Cover(other), other, DATATYPE{}};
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

        // Seeds: the pair that would waste the most area together.
        int32_t seed0 = 0, seed1 = 1;
        AREATYPE worst = 0;
        bool first = true;
        for (int32_t a = 0; a < kTotal - 1; ++a) {
            for (int32_t b = a + 1; b < kTotal; ++b) {
                const AREATYPE waste =
                    Area(Combine(buffer[a].rect, buffer[b].rect)) - Area(buffer[a].rect) - Area(buffer[b].rect);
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
            to->branch[to->count++] = buffer[i];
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
        if (m_root->count == 1 && !m_root->IsLeaf()) {
            Node* child = m_root->branch[0].child;
            FreeNode(m_root);
            m_root = child;
        }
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

    Node** m_blocks = nullptr;
    int32_t m_blockCount = 0;
    int32_t m_usedInBlock = 0;
    Node* m_free = nullptr;
    Node* m_root = nullptr;
};
