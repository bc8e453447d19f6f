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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Four float lanes for the area arithmetic of branch choice and split: the
// same operations, in the same order, as the one-box-at-a-time form, so
// every result is bit for bit the one it gives (min and max are the
// comparisons a < b ? a : b and a > b ? a : b either way).
namespace rtree_lanes {

#if defined(__SSE2__)
struct F4 {
    __m128 v;
};
inline F4 Load(const float* p) { return {_mm_load_ps(p)}; }
inline void Store(float* p, F4 a) { _mm_store_ps(p, a.v); }
inline F4 Splat(float x) { return {_mm_set1_ps(x)}; }
inline F4 Sub(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 Mul(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 Min(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F4 Max(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
#else
struct F4 {
    float v[4];
};
inline F4 Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void Store(float* p, F4 a)
{
    for (int i = 0; i < 4; ++i) p[i] = a.v[i];
}
inline F4 Splat(float x) { return {{x, x, x, x}}; }
inline F4 Sub(F4 a, F4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline F4 Mul(F4 a, F4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
inline F4 Min(F4 a, F4 b)
{
    F4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline F4 Max(F4 a, F4 b)
{
    F4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i];
    return r;
}
#endif

#if defined(__SSE2__)
// The branch choice of insertion in registers: of the first count of the
// kBoxes integer boxes at first (`stride` bytes apart), the first whose area
// grows least when it takes the box (bx0, by0, bx1, by1), the smallest box
// among equal growths. The arithmetic is CoverArea's and Area's, lane for
// lane; the boxes past the count (of old, finite) are loaded and then
// ranked last, so that the loads take no branches.
// By count: -inf in the lanes below it, +inf from it on.
struct RankTable {
    alignas(16) float lanes[9][8];
    constexpr RankTable() : lanes()
    {
        for (int count = 0; count <= 8; ++count)
            for (int i = 0; i < 8; ++i) lanes[count][i] = i < count ? -__builtin_inff() : __builtin_inff();
    }
};
inline constexpr RankTable kRankTable{};
inline constexpr const float (&kRankFrom)[9][8] = kRankTable.lanes;

// The added box as the four lanes (bx0, by0, bx1, by1).
template <int kBoxes>
inline int32_t LeastGrowth(const void* first, size_t stride, int32_t count, __m128 added)
{
    static_assert(kBoxes >= 1 && kBoxes <= 8, "two groups of four lanes");
    constexpr int kGroups = (kBoxes + 3) / 4;
    const char* at = static_cast<const char*>(first);
    auto box = [&](int i) {
        return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + static_cast<size_t>(i) * stride)));
    };
    const __m128 sx0 = _mm_shuffle_ps(added, added, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 sy0 = _mm_shuffle_ps(added, added, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 sx1 = _mm_shuffle_ps(added, added, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 sy1 = _mm_shuffle_ps(added, added, _MM_SHUFFLE(3, 3, 3, 3));
    // A node of up to four branches needs only the first four lanes.
    const int groups = count > 4 ? kGroups : 1;
    __m128 area[kGroups], key[kGroups];
    for (int g = 1; g < kGroups; ++g) area[g] = key[g] = _mm_set1_ps(__builtin_inff());
    for (int g = 0; g < groups; ++g) {
        const int n = kBoxes - 4 * g < 4 ? kBoxes - 4 * g : 4;
        __m128 x0, y0, x1, y1;
        if (n > 2) {
            __m128 r0 = box(4 * g), r1 = box(4 * g + 1), r2 = box(4 * g + 2), r3 = n > 3 ? box(4 * g + 3) : r2;
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            x0 = r0;
            y0 = r1;
            x1 = r2;
            y1 = r3;
        } else {
            // Two boxes need half the shuffles; lanes 2 and 3 repeat
            // coordinates and are ranked last.
            const __m128 r0 = box(4 * g), r1 = n > 1 ? box(4 * g + 1) : r0;
            x0 = _mm_unpacklo_ps(r0, r1);
            x1 = _mm_unpackhi_ps(r0, r1);
            y0 = _mm_movehl_ps(x0, x0);
            y1 = _mm_movehl_ps(x1, x1);
        }
        area[g] = _mm_mul_ps(_mm_sub_ps(x1, x0), _mm_sub_ps(y1, y0));
        const __m128 w = _mm_sub_ps(_mm_max_ps(x1, sx1), _mm_min_ps(x0, sx0));
        const __m128 h = _mm_sub_ps(_mm_max_ps(y1, sy1), _mm_min_ps(y0, sy0));
        // Lanes from the count on become +inf (max takes its second operand
        // where the first is not greater).
        key[g] = _mm_max_ps(_mm_sub_ps(_mm_mul_ps(w, h), area[g]), _mm_load_ps(kRankFrom[count] + 4 * g));
    }
    // The lanes of the groups left out hold +inf: they need no part in the
    // least or the bits.
    __m128 least = key[0];
    for (int g = 1; g < groups; ++g) least = _mm_min_ps(least, key[g]);
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    unsigned bits = 0;
    for (int g = 0; g < groups; ++g)
        bits |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(key[g], least))) << (4 * g);
    int32_t best = __builtin_ctz(bits);
    bits &= bits - 1;
    if (bits == 0) return best;
    // Equal growths: the smallest box, the first of equal ones.
    alignas(16) float areas[4 * kGroups];
    for (int g = 0; g < kGroups; ++g) _mm_store_ps(areas + 4 * g, area[g]);
    for (; bits != 0; bits &= bits - 1) {
        const int32_t i = __builtin_ctz(bits);
        if (areas[i] < areas[best]) best = i;
    }
    return best;
}
template <int kBoxes>
inline int32_t LeastGrowth(const void* first, size_t stride, int32_t count, float bx0, float by0, float bx1,
                           float by1)
{
    return LeastGrowth<kBoxes>(first, stride, count, _mm_setr_ps(bx0, by0, bx1, by1));
}
// The same for an added integer box (min x, min y, max x, max y), each
// coordinate converted as a float.
template <int kBoxes>
inline int32_t LeastGrowth(const void* first, size_t stride, int32_t count, const int32_t* added)
{
    return LeastGrowth<kBoxes>(first, stride, count,
                               _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(added))));
}
#else
template <int kBoxes>
inline int32_t LeastGrowth(const void* first, size_t stride, int32_t count, float bx0, float by0, float bx1,
                           float by1)
{
    const char* at = static_cast<const char*>(first);
    int32_t best = 0;
    float bestIncrease = 0, bestArea = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* r = reinterpret_cast<const int32_t*>(at + static_cast<size_t>(i) * stride);
        const float x0 = static_cast<float>(r[0]), y0 = static_cast<float>(r[1]);
        const float x1 = static_cast<float>(r[2]), y1 = static_cast<float>(r[3]);
        const float area = (x1 - x0) * (y1 - y0);
        const float w = (x1 > bx1 ? x1 : bx1) - (x0 < bx0 ? x0 : bx0);
        const float h = (y1 > by1 ? y1 : by1) - (y0 < by0 ? y0 : by0);
        const float increase = w * h - area;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}
template <int kBoxes>
inline int32_t LeastGrowth(const void* first, size_t stride, int32_t count, const int32_t* added)
{
    return LeastGrowth<kBoxes>(first, stride, count, static_cast<float>(added[0]), static_cast<float>(added[1]),
                               static_cast<float>(added[2]), static_cast<float>(added[3]));
}
#endif

// Where every area the branch choice works out is an integer a float holds
// exactly (see ExactArea) and the added box has width and height, the
// boxes that hold the added box grow by exactly 0 and every other box grows
// by more: its cover with the added box is a larger box of nonzero area.
// The branch of least growth is then the single box that holds it, or the
// smallest of several (the first of equal ones); only where none holds it
// do the growths need working out.
// Of the first count of the kBoxes integer boxes at first (`stride` bytes
// apart), those that hold the box `held` (min x, min y, max x, max y): bit
// i for box i. The boxes past the count (of old) are loaded and then left
// out, so that the loads take no branches.
template <int kBoxes>
inline unsigned Holders(const void* first, size_t stride, int32_t count, const int32_t* held)
{
    static_assert(kBoxes >= 1 && kBoxes <= 8, "two groups of four lanes");
    const char* at = static_cast<const char*>(first);
    unsigned holders = 0;
#if defined(__SSE2__)
    // A box fails to hold where its min x or min y is greater than the held
    // box's, or the held box's max x or max y greater than its own: with
    // the maxima flipped (~x = -1 - x reverses the order of integers and
    // never overflows), where a lane of the box is greater than the held
    // box's.
    const __m128i flip = _mm_setr_epi32(0, 0, -1, -1);
    const __m128i limit = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(held)), flip);
    auto fails = [&](int i) {
        if (i >= kBoxes) return _mm_set1_epi32(-1);
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + static_cast<size_t>(i) * stride));
        return _mm_cmpgt_epi32(_mm_xor_si128(r, flip), limit);
    };
    constexpr int kGroups = (kBoxes + 3) / 4;
    const int groups = count > 4 ? kGroups : 1;
    for (int g = 0; g < groups; ++g) {
        // Saturating packs keep each box's four lanes as one 32-bit lane,
        // zero exactly where the box holds.
        const __m128i lanes = _mm_packs_epi16(_mm_packs_epi32(fails(4 * g), fails(4 * g + 1)),
                                              _mm_packs_epi32(fails(4 * g + 2), fails(4 * g + 3)));
        const __m128i held = _mm_cmpeq_epi32(lanes, _mm_setzero_si128());
        holders |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(held))) << (4 * g);
    }
#else
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* r = reinterpret_cast<const int32_t*>(at + static_cast<size_t>(i) * stride);
        if (r[0] <= held[0] && r[1] <= held[1] && r[2] >= held[2] && r[3] >= held[3]) holders |= 1u << i;
    }
#endif
    return holders & ((1u << count) - 1);
}
template <int kBoxes>
inline unsigned Holders(const void* first, size_t stride, int32_t count, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1)
{
    const int32_t held[4] = {x0, y0, x1, y1};
    return Holders<kBoxes>(first, stride, count, held);
}

// Of the boxes in `holders` (a nonzero mask over boxes at first, `stride`
// bytes apart, whose areas are exact), the smallest, the first of equal
// ones.
inline int32_t SmallestHolder(const void* first, size_t stride, unsigned holders)
{
    const char* at = static_cast<const char*>(first);
    int32_t best = __builtin_ctz(holders);
    if ((holders & (holders - 1)) == 0) return best;
    auto area = [&](int32_t i) {
        const int32_t* r = reinterpret_cast<const int32_t*>(at + static_cast<size_t>(i) * stride);
        return (int64_t{r[2]} - r[0]) * (int64_t{r[3]} - r[1]);
    };
    int64_t least = area(best);
    for (holders &= holders - 1; holders != 0; holders &= holders - 1) {
        const int32_t i = __builtin_ctz(holders);
        const int64_t a = area(i);
        if (a < least) {
            least = a;
            best = i;
        }
    }
    return best;
}

// The branch choice's areas are exact in a float for boxes whose
// coordinates lie within 2^23 of 0 (they convert exactly and their sides
// subtract exactly) and that lie within a box of area at most 2^24 (no area
// passes 2^24, and every integer up to it is a float).
constexpr int32_t kExactReach = 1 << 23;
inline bool WithinExactReach(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return x0 >= -kExactReach && y0 >= -kExactReach && x1 <= kExactReach && y1 <= kExactReach;
}
inline bool ExactArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return (int64_t{x1} - x0) * (int64_t{y1} - y0) <= (int64_t{1} << 24);
}

// Up to eight integer boxes (min x, min y, max x, max y, each a 32-bit
// integer, the boxes `stride` bytes apart) as floats, one array per
// coordinate; lanes from n on hold zeros.
struct Boxes8 {
    alignas(16) float x0[8];
    alignas(16) float y0[8];
    alignas(16) float x1[8];
    alignas(16) float y1[8];

    void Load(const void* first, size_t stride, int32_t n)
    {
        const char* at = static_cast<const char*>(first);
#if defined(__SSE2__)
        for (int32_t k = 0; k < 8; k += 4) {
            __m128 r[4];
            for (int32_t j = 0; j < 4; ++j)
                r[j] = k + j < n ? _mm_cvtepi32_ps(_mm_loadu_si128(
                                       reinterpret_cast<const __m128i*>(at + static_cast<size_t>(k + j) * stride)))
                                 : _mm_setzero_ps();
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
            _mm_store_ps(x0 + k, r[0]);
            _mm_store_ps(y0 + k, r[1]);
            _mm_store_ps(x1 + k, r[2]);
            _mm_store_ps(y1 + k, r[3]);
        }
#else
        for (int32_t i = 0; i < 8; ++i) {
            int32_t c[4] = {0, 0, 0, 0};
            if (i < n)
                for (int32_t j = 0; j < 4; ++j)
                    c[j] = reinterpret_cast<const int32_t*>(at + static_cast<size_t>(i) * stride)[j];
            x0[i] = static_cast<float>(c[0]);
            y0[i] = static_cast<float>(c[1]);
            x1[i] = static_cast<float>(c[2]);
            y1[i] = static_cast<float>(c[3]);
        }
#endif
    }

    // Into out[k..k+3]: the area of the cover of each box with the box
    // (bx0, by0, bx1, by1), minus less.
    void CoverArea(int32_t k, F4 bx0, F4 by0, F4 bx1, F4 by1, F4 less, float* out) const
    {
        const F4 w = Sub(Max(rtree_lanes::Load(x1 + k), bx1), Min(rtree_lanes::Load(x0 + k), bx0));
        const F4 h = Sub(Max(rtree_lanes::Load(y1 + k), by1), Min(rtree_lanes::Load(y0 + k), by0));
        Store(out + k, Sub(Mul(w, h), less));
    }
    void Area(int32_t k, float* out) const
    {
        Store(out + k, Mul(Sub(rtree_lanes::Load(x1 + k), rtree_lanes::Load(x0 + k)),
                           Sub(rtree_lanes::Load(y1 + k), rtree_lanes::Load(y0 + k))));
    }
};

} // namespace rtree_lanes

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
    static_assert(TMAXNODES <= 32, "a query keeps a node's overlapping branches as bits");

    // Closed boxes: two boxes that share a row or column overlap.
    struct Rect {
        ELEMTYPE minX, minY, maxX, maxY;
    };
    struct Node;
    // A node's sharing figure not worked out since its boxes last changed
    // (see Node::shared), and its least side likewise.
    static constexpr int32_t kSharedUnknown = INT32_MAX;
    static constexpr int32_t kNarrowestUnknown = -1;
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
        // Kept only by a linked tree, for its moves and queries (see Move):
        // for each branch, the most its box shares with a sibling's box (see
        // SharedOf), and the least side of any of its boxes (see
        // NarrowestOf), each worked out when first asked after a change to
        // the node's boxes, which forgets them all (kSharedUnknown,
        // kNarrowestUnknown; see Forget). A move asks for its path's branch
        // only, and most nodes' boxes change again before another branch is
        // asked for; the queries of a frame climb through a node by each of
        // its branches, and work them all out at once.
        int32_t shared[TMAXNODES];
        int16_t slot;    // a linked tree's: the node's branch in its parent
        int32_t narrowest;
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
    static bool StrictlyInside(const Rect& inner, const Rect& outer)
    {
        return inner.minX > outer.minX && inner.minY > outer.minY && inner.maxX < outer.maxX &&
               inner.maxY < outer.maxY;
    }
    static bool Contains(const Rect& outer, const Rect& inner)
    {
#if defined(__SSE2__)
        if constexpr (std::is_same_v<ELEMTYPE, int32_t>) {
            // Flipped (see Flipped), outer holds inner where no lane of
            // outer's is greater than inner's.
            return _mm_movemask_epi8(_mm_cmpgt_epi32(Flipped(outer), Flipped(inner))) == 0;
        }
#endif
        return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
               outer.maxY >= inner.maxY;
    }
    static bool HasWidthAndHeight(const Rect& r) { return r.minX < r.maxX && r.minY < r.maxY; }
    static bool SameRect(const Rect& a, const Rect& b)
    {
#if defined(__SSE2__)
        if constexpr (std::is_same_v<ELEMTYPE, int32_t>) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b));
            return _mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) == 0xFFFF;
        }
#endif
        return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
    }
#if defined(__SSE2__)
    // A box of 32-bit integers in four lanes with its maxima flipped to
    // their complements (~x = -1 - x reverses the order of integers and
    // never overflows): every side is then a lower bound, so that one
    // integer comparison of four lanes compares all of them.
    static __m128i Flipped(const Rect& r)
    {
        static_assert(sizeof(Rect) == 16, "four 32-bit lanes");
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&r)), _mm_setr_epi32(0, 0, -1, -1));
    }
    static Rect Unflipped(__m128i flipped)
    {
        Rect r;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&r), _mm_xor_si128(flipped, _mm_setr_epi32(0, 0, -1, -1)));
        return r;
    }
    // Cover, flipped: one integer min of four lanes takes a box in.
    static __m128i FlippedCover(const Node* node)
    {
        __m128i cover = Flipped(node->branch[0].rect);
        auto take = [&](int32_t i) {
            // Where the cover's lane is greater, its bits flip to the
            // box's: cover ^ (cover ^ box) is the box.
            const __m128i box = Flipped(node->branch[i].rect);
            const __m128i greater = _mm_cmpgt_epi32(cover, box);
            cover = _mm_xor_si128(cover, _mm_and_si128(greater, _mm_xor_si128(cover, box)));
        };
        if constexpr (TMAXNODES <= 8) {
            // Every count its own straight run, from the last box down (the
            // order of minima does not change the least).
            auto at = [&](auto index) {
                if constexpr (decltype(index)::value < TMAXNODES) take(decltype(index)::value);
            };
            switch (node->count) {
            case 8: at(std::integral_constant<int, 7>{}); [[fallthrough]];
            case 7: at(std::integral_constant<int, 6>{}); [[fallthrough]];
            case 6: at(std::integral_constant<int, 5>{}); [[fallthrough]];
            case 5: at(std::integral_constant<int, 4>{}); [[fallthrough]];
            case 4: at(std::integral_constant<int, 3>{}); [[fallthrough]];
            case 3: at(std::integral_constant<int, 2>{}); [[fallthrough]];
            case 2: at(std::integral_constant<int, 1>{}); [[fallthrough]];
            default: break;
            }
        } else {
            for (int32_t i = 1; i < node->count; ++i) take(i);
        }
        return cover;
    }
#endif
    static Rect Cover(const Node* node)
    {
#if defined(__SSE2__)
        if constexpr (std::is_same_v<ELEMTYPE, int32_t>) return Unflipped(FlippedCover(node));
#endif
        Rect r = node->branch[0].rect;
        for (int32_t i = 1; i < node->count; ++i) r = Combine(r, node->branch[i].rect);
        return r;
    }

    // The branch of least growth for rect where holding alone tells it (see
    // rtree_lanes::Holders): where rect has width and height, every box of
    // the node lies within `within`, whose areas are exact, and a box holds
    // rect, the smallest box that holds it; otherwise -1. A move's departure
    // search makes the same test where it knows that the box on the way
    // holds rect (see HeldChoice), and its sharing test rests on it.
    static int32_t HolderChoice(const Rect& rect, const Node* node, const Rect& within)
    {
        if constexpr (!kLanes) return -1;
        if (!HasWidthAndHeight(rect)) return -1;
        if (!rtree_lanes::WithinExactReach(within.minX, within.minY, within.maxX, within.maxY) ||
            !rtree_lanes::ExactArea(within.minX, within.minY, within.maxX, within.maxY))
            return -1;
        const unsigned holders = rtree_lanes::Holders<TMAXNODES>(&node->branch[0].rect, sizeof(Branch), node->count,
                                                                 rect.minX, rect.minY, rect.maxX, rect.maxY);
        return holders == 0 ? -1 : rtree_lanes::SmallestHolder(&node->branch[0].rect, sizeof(Branch), holders);
    }

    void Insert(const Rect& rect, DATATYPE data)
    {
        InsertAtLevel(Branch::Leaf(rect, data), 0);
    }

    // Gives data's entry the box rect in a linked tree: the tree after it is
    // the tree a Remove and then an Insert of the entry would leave, node for
    // node. Most moves are small and land back in the entry's own leaf or
    // near it: after the removal, the choices of the insertion's descent are
    // checked from the leaf upwards, where most levels are cheap (see
    // FindDeparture), and the descent is worked out only from the highest
    // node where it would leave the way to the leaf. False,
    // with nothing done, when the tree keeps no link to its entries or holds
    // none of data.
    bool Move(DATATYPE data, const Rect& rect)
    {
        if constexpr (!LINK::kLinked) {
            return false;
        } else {
            if (!LINK::Tracks(this)) return false;
            return MoveLinked(data, rect);
        }
    }

private:
    // Move in a tree that tracks data's leaf.
    [[gnu::noinline]] bool MoveLinked(DATATYPE data, const Rect& rect)
    {
        Node* leaf = static_cast<Node*>(LINK::Leaf(data));
        if (leaf == nullptr) return false;
        int32_t at = 0;
        while (at < leaf->count && !(leaf->branch[at].data == data)) ++at;
        if (at == leaf->count) return false;
        // A leaf left under the minimum is dropped and its entries go
        // back in: the plain steps. Where only the leaf is dropped, its
        // entries' descents are checked against the way to the node that
        // held it, and the moved entry's against the way to the leaf the
        // last of them went to: they lie near, and most descents take
        // those ways.
        if (leaf == m_root || leaf->count <= TMINNODES) {
            if (leaf == m_root || leaf->parent->count <= TMINNODES) {
                RemoveLinked(data);
                Insert(rect, data);
                return true;
            }
            ++m_moves.underfull;
            Node* parent = leaf->parent;
            LINK::SetLeaf(data, nullptr);
            DropBranch(leaf, at);
            Rect gone = parent->branch[leaf->slot].rect;
            DropBranch(parent, leaf->slot);
            for (Node* node = parent; node != m_root && ClimbAfterLoss(node->parent, node->slot, node, gone);)
                node = node->parent;
            for (int32_t i = 0; i < leaf->count; ++i) InsertNear(leaf->branch[i], parent);
            // With no entry left (a minimum of one), the plain descent.
            Node* near = leaf->count > 0 ? static_cast<Node*>(LINK::Leaf(leaf->branch[leaf->count - 1].data))
                                         : nullptr;
            FreeNode(leaf);
            CollapseRoot();
            InsertNear(Branch::Leaf(rect, data), near != nullptr ? near : m_root);
            return true;
        }
        // RemoveLinked's steps where no node falls under the minimum (the
        // leaf's own branch dropped as DropBranch does; a leaf's sharing is
        // never asked for, only that of the nodes above it).
        Rect gone = leaf->branch[at].rect;
        leaf->branch[at] = leaf->branch[--leaf->count];
        for (Node* node = leaf; node != m_root && ClimbAfterLoss(node->parent, node->slot, node, gone);)
            node = node->parent;
        // The insertion, its descent from the root to where it would
        // leave the way to the leaf (if anywhere) taken as known. The
        // entry's link goes on naming the leaf until the insertion stores
        // the entry elsewhere; nothing reads it in between.
        if (!m_reached || !Contains(m_reach, rect)) Reach(rect);
        const bool holding = kLanes && m_exactReach && HasWidthAndHeight(rect);
        const Departure departure = FindDeparture(leaf, rect, holding);
        if (departure.node == nullptr) {
            // InsertAtLevel's last steps: the leaf has room, and each box
            // on the way up takes the new one, up to one that holds it.
            ++m_moves.ownLeaf;
            leaf->branch[leaf->count++] = Branch::Leaf(rect, data);
            GrowToHold(leaf, rect);
            return true;
        }
        Node* path[kMaxHeight];
        int32_t chosen[kMaxHeight];
        Node* from = departure.node;
        const int32_t depth = m_root->level - from->level;
        int32_t d = depth;
        for (Node* node = from; node != m_root; node = node->parent) {
            path[--d] = node->parent;
            chosen[d] = node->slot;
        }
        path[depth] = from;
        chosen[depth] = departure.choice;
        if (from != m_root) ++m_moves.belowRoot;
        InsertBelow(Branch::Leaf(rect, data), 0, from->branch[departure.choice].child, path, chosen, depth + 1);
        return true;
    }

    // Each box on the way up from node takes rect, up to one that holds it.
    void GrowToHold(Node* node, const Rect& rect)
    {
#if defined(__SSE2__)
        if constexpr (std::is_same_v<ELEMTYPE, int32_t>) {
            // Flipped (see Flipped), a box holds rect where none of its
            // lanes is greater than rect's, and the cover of the two takes
            // rect's lanes where they are.
            const __m128i flippedRect = Flipped(rect);
            for (; node != m_root; node = node->parent) {
                Rect& box = node->parent->branch[node->slot].rect;
                const __m128i flippedBox = Flipped(box);
                const __m128i greater = _mm_cmpgt_epi32(flippedBox, flippedRect);
                if (_mm_movemask_epi8(greater) == 0) break;
                const __m128i differ = _mm_xor_si128(flippedBox, flippedRect);
                box = Unflipped(_mm_xor_si128(flippedBox, _mm_and_si128(greater, differ)));
                Forget(node->parent);
            }
            return;
        }
#endif
        for (; node != m_root; node = node->parent) {
            Rect& box = node->parent->branch[node->slot].rect;
            if (Contains(box, rect)) break;
            box = Combine(rect, box);
            Forget(node->parent);
        }
    }

    // InsertAtLevel of a leaf entry whose descent is likely to pass through
    // near: the descent's choices are checked from near upwards (see
    // FindDeparture), and worked out only from the highest node where it
    // would leave the way to near, or from near down where it takes that
    // way.
    void InsertNear(const Branch& added, Node* near)
    {
        const Rect& rect = added.rect;
        if (!m_reached || !Contains(m_reach, rect)) Reach(rect);
        const bool holding = kLanes && m_exactReach && HasWidthAndHeight(rect);
        const Departure departure = FindDeparture(near, rect, holding, false);
        Node* path[kMaxHeight];
        int32_t chosen[kMaxHeight];
        Node* from = departure.node != nullptr ? departure.node : near;
        const int32_t depth = m_root->level - from->level;
        int32_t d = depth;
        for (Node* node = from; node != m_root; node = node->parent) {
            path[--d] = node->parent;
            chosen[d] = node->slot;
        }
        if (departure.node != nullptr) {
            path[depth] = from;
            chosen[depth] = departure.choice;
            InsertBelow(added, 0, from->branch[departure.choice].child, path, chosen, depth + 1);
            return;
        }
        // The descent reaches near: from there on it is worked out.
        InsertBelow(added, 0, near, path, chosen, depth);
    }

public:
    // How Move went: moves whose descent was found to end at the entry's
    // own leaf, moves whose descent was worked out only from a node below
    // the root, and moves that left their leaf under the minimum with the
    // leaf's parent keeping it; and the nodes split by any insertion, which
    // a profile weighs against the moves.
    struct MoveCounts {
        int64_t ownLeaf = 0;
        int64_t belowRoot = 0;
        int64_t underfull = 0;
        int64_t splits = 0;
    };
    const MoveCounts& Moves() const { return m_moves; }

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
        unsigned meets = Meets(node, rect);
        if (node->IsLeaf()) {
            for (; meets != 0; meets &= meets - 1) {
                ++*found;
                if (callback != nullptr && !callback(node->branch[__builtin_ctz(meets)].data, context)) return false;
            }
            return true;
        }
        // The children of all the overlapping branches are asked for
        // together, so that the misses of sibling subtrees overlap instead
        // of following one another; the visits keep the branches' order.
        for (unsigned m = meets & (meets - 1); m != 0; m &= m - 1) Prefetch(node->branch[__builtin_ctz(m)].child);
        for (; meets != 0; meets &= meets - 1)
            if (!QueryRect(node->branch[__builtin_ctz(meets)].child, rect, found, callback, context)) return false;
        return true;
    }

    // The branches of a node whose boxes overlap rect: bit i for branch i.
    static unsigned Meets(const Node* node, const Rect& rect) { return MeetTest(rect).Of(node); }

    // Asks for every line of a node ahead of its use; a prefetch never
    // faults, so any address will do.
    static void Prefetch(const void* node)
    {
        for (size_t at = 0; at < sizeof(Node); at += kLine) __builtin_prefetch(static_cast<const char*>(node) + at);
    }

    // ---- The query as a loop ----
    // A query of a small box in a large room descends little more than one
    // path from the root to a leaf, and a level costs what the test of a
    // node's boxes and the step to a child cost. QueryInOrder gives
    // QueryRect's results in QueryRect's order (the order of collision
    // events rests on it), with the query box's lanes made once per query
    // instead of once per node, one compare per box, and the branches still
    // to visit kept on a stack of their own instead of in calls.

    // The test of a node's boxes against one query box: bit i for each
    // branch i whose box meets it (closed boxes, as Overlap).
    class MeetTest {
    public:
        explicit MeetTest(const Rect& rect) : m_rect(rect)
        {
#if defined(__SSE2__)
            // A box meets the query box where its min corner is at most the
            // query's max corner and its max corner at least the query's min
            // corner. The maxima become minima of their complements (~x =
            // -1 - x reverses the order of integers and never overflows), so
            // that a box fails exactly where a lane of it, so flipped, is
            // greater than the query's lane.
            if constexpr (kIntegerLanes) m_limit = _mm_setr_epi32(rect.maxX, rect.maxY, ~rect.minX, ~rect.minY);
#endif
        }

        unsigned Of(const Node* node) const
        {
#if defined(__SSE2__)
            if constexpr (kIntegerLanes) {
                const __m128i flip = _mm_setr_epi32(0, 0, -1, -1);
                // The boxes past the count are loaded and then left out, so
                // that the loads take no branches; lanes past the node's
                // branches fail.
                auto fails = [&](auto index) {
                    constexpr int kIndex = decltype(index)::value;
                    if constexpr (kIndex >= TMAXNODES) {
                        return _mm_set1_epi32(-1);
                    } else {
                        const __m128i box =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&node->branch[kIndex].rect));
                        return _mm_cmpgt_epi32(_mm_xor_si128(box, flip), m_limit);
                    }
                };
                using I0 = std::integral_constant<int, 0>;
                using I1 = std::integral_constant<int, 1>;
                using I2 = std::integral_constant<int, 2>;
                using I3 = std::integral_constant<int, 3>;
                using I4 = std::integral_constant<int, 4>;
                using I5 = std::integral_constant<int, 5>;
                using I6 = std::integral_constant<int, 6>;
                using I7 = std::integral_constant<int, 7>;
                // Saturating packs keep each box's four lanes nonzero exactly
                // where it fails, down to one byte a box.
                const __m128i low = _mm_packs_epi16(_mm_packs_epi32(fails(I0{}), fails(I1{})),
                                                    _mm_packs_epi32(fails(I2{}), fails(I3{})));
                __m128i bytes;
                if constexpr (TMAXNODES > 4) {
                    const __m128i high = _mm_packs_epi16(_mm_packs_epi32(fails(I4{}), fails(I5{})),
                                                         _mm_packs_epi32(fails(I6{}), fails(I7{})));
                    const __m128i words = _mm_packs_epi32(low, high);
                    bytes = _mm_packs_epi16(words, words);
                } else {
                    const __m128i words = _mm_packs_epi32(low, low);
                    bytes = _mm_packs_epi16(words, words);
                }
                const unsigned meets =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
                return meets & ((1u << node->count) - 1);
            }
#endif
            unsigned meets = 0;
            for (int32_t i = 0; i < node->count; ++i)
                if (Overlap(m_rect, node->branch[i].rect)) meets |= 1u << i;
            return meets;
        }

    private:
        Rect m_rect;
#if defined(__SSE2__)
        __m128i m_limit{};
#endif
    };

    // QueryRect from the root, with visit(data) in place of the callback:
    // counts every overlapping leaf entry and visits it; a false result
    // stops the whole search (and gives false).
    template <class Visit>
    bool QueryInOrder(const Rect& rect, int* found, Visit&& visit) const
    {
        return QueryInOrderFrom(m_root, MeetTest(rect), found, visit);
    }
    // QueryInOrder's walk of the subtree of `node`.
    template <class Visit>
    bool QueryInOrderFrom(const Node* node, const MeetTest& test, int* found, Visit& visit) const
    {
        // For each inner node on the way down with branches still to visit,
        // those branches: a node's later branches are visited after the
        // whole subtree of its earlier ones, as the calls of QueryRect
        // order them.
        struct Pending {
            const Node* node;
            unsigned rest;
        };
        Pending pending[kMaxHeight];
        int32_t depth = 0;
        for (;;) {
            unsigned meets = test.Of(node);
            if (node->IsLeaf()) {
                for (; meets != 0; meets &= meets - 1) {
                    ++*found;
                    if (!visit(node->branch[__builtin_ctz(meets)].data)) return false;
                }
            } else if (meets != 0) {
                const unsigned rest = meets & (meets - 1);
                if (rest != 0) {
                    // As QueryRect: the later children are asked for now.
                    for (unsigned m = rest; m != 0; m &= m - 1) Prefetch(node->branch[__builtin_ctz(m)].child);
                    pending[depth++] = Pending{node, rest};
                }
                node = node->branch[__builtin_ctz(meets)].child;
                continue;
            }
            if (depth == 0) return true;
            Pending& top = pending[depth - 1];
            node = top.node->branch[__builtin_ctz(top.rest)].child;
            top.rest &= top.rest - 1;
            if (top.rest == 0) --depth;
        }
    }
    // ---- end of the query as a loop ----

    // ---- The query of an entry's own box from its leaf ----
    // In a large room an entry's box overlaps no sibling at most levels of
    // its leaf's path, so the query of that box from the root goes straight
    // down to the leaf or near it. Where the query box lies inside the
    // leaf's box in its parent it lies inside the box of every branch of the
    // path (each box holds the boxes below it); at a level where no other
    // branch meets the query box, the walk from the root takes the path's
    // branch alone, and where that holds at every level above a node, the
    // query from the root gives exactly the results, count and order of the
    // query from that node. Climbing from the leaf, a level's answer comes
    // from its node's sharing (see SharedOf): where no sibling's box
    // overlaps the path's box (closed boxes: touching edges count), no
    // sibling meets the query box inside it, when the sibling's box is not
    // inside out; elsewhere the node's boxes are tested. A node whose
    // sharing is not known gets it worked out, once for all the queries
    // through it until its boxes change (the upper nodes are climbed by
    // every query); the moves read the same sharing as they would work out
    // themselves, so the tree they leave is the same. Any other query box,
    // or no leaf, takes the query from the root. The tree's boxes must not
    // be inside out (a min corner past its max corner), as those of the
    // collision index never are.
    template <class Visit>
    bool QueryFromLeaf(const Node* leaf, const Rect& rect, int* found, Visit&& visit)
    {
        static_assert(LINK::kLinked, "only a linked tree keeps its nodes' parents");
        const MeetTest test(rect);
        if (leaf == nullptr || leaf == m_root || rect.minX > rect.maxX || rect.minY > rect.maxY ||
            !Contains(leaf->parent->branch[leaf->slot].rect, rect))
            return QueryInOrderFrom(m_root, test, found, visit);
        const Node* start = leaf;
        for (const Node* node = leaf; node != m_root; node = node->parent) {
            Node* parent = node->parent;
            if (parent->shared[node->slot] == kSharedUnknown) SharedOutOfLine(parent);
            if (parent->shared[node->slot] < 0) continue;
            if (test.Of(parent) != 1u << node->slot) start = parent;
        }
        return QueryInOrderFrom(start, test, found, visit);
    }
    // ---- end of the query from a leaf ----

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
    // Every node but the root holds at least the minimum of branches, so a
    // tree of this height would hold more entries than memory can.
    static constexpr int32_t kMaxHeight = 64;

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
        Forget(node);
        return node;
    }
    void FreeNode(Node* node)
    {
        *reinterpret_cast<Node**>(node) = m_free;
        m_free = node;
    }

    void Reach(const Rect& r)
    {
        m_reach = m_reached ? Combine(m_reach, r) : r;
        m_reached = true;
        m_exactReach = rtree_lanes::WithinExactReach(m_reach.minX, m_reach.minY, m_reach.maxX, m_reach.maxY);
        m_exactEverywhere =
            m_exactReach && rtree_lanes::ExactArea(m_reach.minX, m_reach.minY, m_reach.maxX, m_reach.maxY);
    }

    // Stores a branch in a node, keeping the links of a linked tree.
    void Put(Node* node, int32_t index, const Branch& branch)
    {
        node->branch[index] = branch;
        if constexpr (LINK::kLinked) {
            if (node->level != 0) {
                Forget(node);
                branch.child->parent = node;
                branch.child->slot = static_cast<int16_t>(index);
            }
            else if (LINK::Tracks(this)) LINK::SetLeaf(branch.data, node);
        }
    }

    // Adds a branch to a node; false when the node had room, true when it was
    // split (the other half in *newNode).
    bool AddBranch(const Branch& branch, Node* node, Node** newNode)
    {
        if (node->count < TMAXNODES) {
            Put(node, node->count++, branch);
            return false;
        }
        SplitNode(node, branch, newNode);
        return true;
    }

    // The boxes are integers of 32 bits and their areas floats: the lanes
    // do the area arithmetic.
    static constexpr bool kLanes =
        std::is_same_v<ELEMTYPE, int32_t> && std::is_same_v<AREATYPE, float> && TMAXNODES + 1 <= 8;
    // The boxes are integers of 32 bits: the lanes test overlaps.
    static constexpr bool kIntegerLanes = std::is_same_v<ELEMTYPE, int32_t> && TMAXNODES <= 8;

    // The branch whose box grows least to take the rectangle, the smaller
    // box on a tie. Each coordinate is converted once: a conversion keeps
    // the order of its integers, so the smaller of two converted values is
    // the converted smaller one, and every area is the one Area gives.
    static int32_t PickBranch(const Rect& rect, const Node* node)
    {
        if constexpr (kLanes)
            return rtree_lanes::LeastGrowth<TMAXNODES>(&node->branch[0].rect, sizeof(Branch), node->count,
                                                       &rect.minX);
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

    // The lesser of a box's width and height (as the difference of its
    // edges); negative for an empty box.
    static int64_t Extent(const Rect& r)
    {
        const int64_t w = int64_t{r.maxX} - r.minX, h = int64_t{r.maxY} - r.minY;
        return w < h ? w : h;
    }

    // The sharing of branch i of the node: the greatest Extent of the
    // overlap of its box with a sibling's box, at least -1 and at most
    // INT32_MAX, which also marks a figure not known (kSharedUnknown): such a
    // figure is worked out again when asked, and no move's level passes by
    // it. Kept until the node's boxes change.
    static int32_t SharedOf(Node* node, int32_t i)
    {
        if (node->shared[i] != kSharedUnknown) return node->shared[i];
        const Rect& a = node->branch[i].rect;
        int32_t most = -1;
        for (int32_t j = 0; j < node->count; ++j) {
            if (j == i) continue;
            const int32_t shared = SharedPair(a, node->branch[j].rect);
            if (shared > most) most = shared;
        }
        node->shared[i] = most;
        return most;
    }

    // The Extent of the overlap of two boxes, at most INT32_MAX; -1 where
    // they do not meet. The overlap's width and height are each looked at
    // as soon as it is known: most siblings meet in neither.
    static int32_t SharedPair(const Rect& a, const Rect& b)
    {
        const int64_t w = int64_t{a.maxX < b.maxX ? a.maxX : b.maxX} - (a.minX > b.minX ? a.minX : b.minX);
        if (w < 0) return -1;
        const int64_t h = int64_t{a.maxY < b.maxY ? a.maxY : b.maxY} - (a.minY > b.minY ? a.minY : b.minY);
        if (h < 0) return -1;
        const int64_t e = w < h ? w : h;
        return e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
    }

    // The least Extent of the node's boxes, at least 0 and at most
    // INT32_MAX. Kept until the node's boxes change.
    static int32_t NarrowestOf(Node* node)
    {
        if (node->narrowest != kNarrowestUnknown) return node->narrowest;
        int64_t narrowest = INT32_MAX;
        for (int32_t i = 0; i < node->count; ++i) {
            const int64_t side = Extent(node->branch[i].rect);
            if (side < narrowest) narrowest = side < 0 ? 0 : side;
        }
        node->narrowest = static_cast<int32_t>(narrowest);
        return node->narrowest;
    }

    // Forgets the node's sharing figures: its boxes have changed. Only a
    // linked tree's inner nodes are asked for them, so only theirs are
    // forgotten where a node may be a leaf.
    static void Forget(Node* node)
    {
        if constexpr (LINK::kLinked) {
            for (int32_t& shared : node->shared) shared = kSharedUnknown;
            node->narrowest = kNarrowestUnknown;
        }
    }

    // Every branch's sharing and the least side at once, for the query from
    // a leaf: the queries of a frame climb through each node by every
    // branch in turn. Out of line, where inlined it would keep registers
    // from the climb that most often needs none of it.
    [[gnu::noinline]] static void SharedOutOfLine(Node* node)
    {
        const int32_t count = node->count;
        for (int32_t& shared : node->shared) shared = -1;
        // As SharedOf, each pair once.
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t j = i + 1; j < count; ++j) {
                const int32_t shared = SharedPair(node->branch[i].rect, node->branch[j].rect);
                if (shared > node->shared[i]) node->shared[i] = shared;
                if (shared > node->shared[j]) node->shared[j] = shared;
            }
        }
        NarrowestOf(node);
    }

    // The branch choice of insertion's descent for rect at node where no
    // box of it is known to hold rect: the box of least growth. The test of
    // holding would cost more than it saves there, as most nodes whose
    // choice a move works out, with no box known to hold rect, have none.
    // Out of line where most levels need no choice worked out: its
    // constants are then made only when one is.
    [[gnu::noinline]] static int32_t ChooseOutOfLine(const Node* node, const Rect& r) { return PickBranch(r, node); }

    // The choice where the areas within the node are exact and the box of
    // branch `way` holds r: the smallest box that holds it (see
    // HolderChoice), most often that branch alone, for less than the least
    // growth costs.
    static int32_t HeldChoice(const Node* node, const Rect& r, int32_t way)
    {
        const unsigned holders =
            rtree_lanes::Holders<TMAXNODES>(&node->branch[0].rect, sizeof(Branch), node->count, &r.minX);
        if (holders == 1u << way) return way;
        return rtree_lanes::SmallestHolder(&node->branch[0].rect, sizeof(Branch), holders);
    }

    // Where insertion's descent for rect, in the tree as it stands, leaves
    // the way from the root to the leaf: the highest node above the leaf
    // whose choice is not the branch on the way, with that choice; no node
    // where the descent ends at the leaf. The choices are checked from the
    // leaf upwards. The areas within a node are exact where they are for
    // the whole tree, or where the node's box in its parent has an exact
    // area (a box that holds every box below it), as the descent finds
    // them. Where they are exact (or where every growth shows in a float:
    // see GrowthsShow) and the box of the branch on the way holds rect,
    // that branch is the choice when no sibling's box holds rect (see
    // HolderChoice): a sibling's box that did would share with it a box that
    // holds rect, of an Extent no less than rect's, and each node keeps the
    // greatest Extent its branches share (see SharedOf). Elsewhere the
    // choice is worked out.
    struct Departure {
        Node* node = nullptr;
        int32_t choice = -1;
    };
    // Where the areas within a node may round (coordinates still exact in a
    // float), a box that holds rect grows by exactly 0 and a box that does
    // not grows by at least its lesser side; that growth shows in a float
    // where the side is more than the spacing of floats at the area of the
    // cover, which lies within the node's box (the reach, for the root).
    // Where it shows for every box of the node, the one box that holds
    // rect is the choice of least growth.
    bool GrowthsShow(Node* node) const
    {
        const Rect& within = node == m_root ? m_reach : node->parent->branch[node->slot].rect;
        const int64_t area = (int64_t{within.maxX} - within.minX) * (int64_t{within.maxY} - within.minY);
        return (int64_t{NarrowestOf(node)} << 23) > area;
    }

    // Whether the areas within node are exact: those of its box in its
    // parent, which holds every box below it (the root's are exact only
    // where they are for the whole tree, which the search tells apart).
    // A box holds the boxes below it, so its area is no less than theirs:
    // once a node on the way up lacks exact areas, so do all above it.
    bool ExactWithin(const Node* node) const
    {
        if (node == m_root) return false;
        const Rect& box = node->parent->branch[node->slot].rect;
        return rtree_lanes::ExactArea(box.minX, box.minY, box.maxX, box.maxY);
    }

    // Where `share` is false, a node whose sharing is not known gets its
    // choice worked out instead (worth it where the node's sharing is soon
    // lost again).
    [[gnu::always_inline]] Departure FindDeparture(const Node* leaf, const Rect& rect, bool holding, bool share = true)
    {
        if (holding && m_exactEverywhere) return FindDepartureIn<true>(leaf, rect, true, share);
        return FindDepartureIn<false>(leaf, rect, holding, share);
    }
    // FindDeparture, compiled apart for trees where every area is exact
    // (kAllExact, where holding): every level is then exact, and none needs
    // its exactness worked out or its growths to show.
    template <bool kAllExact>
    [[gnu::always_inline]] Departure FindDepartureIn(const Node* leaf, const Rect& rect, bool holding, bool share)
    {
        Departure departure;
        // Coordinates within the exact reach keep the Extent below the
        // "unknown" mark.
        const int64_t extent = Extent(rect);
        // Exact areas within a box make them exact within every box it
        // holds: once a level lacks them, so do all above it, and none is
        // asked again. Only levels whose box holds rect ask (see
        // ExactWithin); where rect has no width or height, none has them.
        bool exactAbove = holding;
        // A box that holds rect: so do all the boxes above it.
        bool held = false;
        for (const Node* node = leaf; node != m_root;) {
            Node* parent = node->parent;
            const int32_t slot = node->slot;
            if (!held) held = Contains(parent->branch[slot].rect, rect);
            bool exact = kAllExact;
            if constexpr (!kAllExact)
                if (held && exactAbove) exact = exactAbove = ExactWithin(parent);
            if (held && (kAllExact || holding) && (share || parent->shared[slot] != kSharedUnknown)) {
                if (extent > SharedOf(parent, slot) && (exact || GrowthsShow(parent))) {
                    // Above, while the areas stay exact, a level needs no
                    // more than its sharing to pass.
                    while (exact && parent != m_root) {
                        Node* above = parent->parent;
                        // A figure not known (kSharedUnknown) is no less
                        // than any extent here.
                        if (extent <= above->shared[parent->slot]) break;
                        if constexpr (!kAllExact)
                            if (!ExactWithin(above)) {
                                exactAbove = false;
                                break;
                            }
                        parent = above;
                    }
                    node = parent;
                    continue;
                }
            }
            const int32_t choice = held && exact ? HeldChoice(parent, rect, slot) : ChooseOutOfLine(parent, rect);
            if (choice != slot) departure = Departure{parent, choice};
            node = parent;
        }
        return departure;
    }

    // Descends from the root to the given level, choosing the branch at each
    // node, and adds the branch there. Going back up, a chosen branch's box
    // grows to take the new box; where a node was split, the chosen branch
    // gets the cover of the node that stayed and the node made by the split
    // is added beside it, which may split in turn; a split root gets a new
    // root above it.
    void InsertAtLevel(const Branch& added, int32_t level)
    {
        Node* path[kMaxHeight];
        int32_t chosen[kMaxHeight];
        // The reach takes every box the tree is given: the moves' departure
        // searches read it.
        if (!m_reached || !Contains(m_reach, added.rect)) Reach(added.rect);
        InsertBelow(added, level, m_root, path, chosen, 0);
    }

    // InsertAtLevel from node on, which the descent reached through the
    // `depth` nodes of path, taking their chosen branches.
    void InsertBelow(const Branch& added, int32_t level, Node* node, Node** path, int32_t* chosen, int32_t depth)
    {
        const Branch branch = added;
        const Rect& r = branch.rect;
        while (node->level > level) {
            const int32_t index = PickBranch(r, node);
            path[depth] = node;
            chosen[depth++] = index;
            node = node->branch[index].child;
        }
        Node* other = nullptr;
        bool split = AddBranch(branch, node, &other);
        while (depth > 0) {
            node = path[--depth];
            Rect& box = node->branch[chosen[depth]].rect;
            if (!split) {
                // A box that already holds the new one: so do all the boxes
                // above it (each covers its child's boxes).
                if (Contains(box, branch.rect)) return;
                box = Combine(branch.rect, box);
                Forget(node);
                continue;
            }
            box = Cover(node->branch[chosen[depth]].child);
            Forget(node);
            Node* made = other;
            other = nullptr;
            split = AddBranch(Branch::Inner(Cover(made), made), node, &other);
        }
        if (split) {
            Node* root = AllocNode();
            root->level = m_root->level + 1;
            Put(root, 0, Branch::Inner(Cover(m_root), m_root));
            Put(root, 1, Branch::Inner(Cover(other), other));
            root->count = 2;
            m_root = root;
        }
    }

    static constexpr int32_t kTotal = TMAXNODES + 1;

    // The quadratic split's two groups for the seven branches of a full node
    // and the one it must take: 0 or 1 for each.
    static void SplitGroups(const Branch* buffer, int32_t* group)
    {
        for (int32_t i = 0; i < kTotal; ++i) group[i] = -1;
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
                PickForGroup(i, growth1 - growth0, count, chosen, chosenGroup, biggest);
            }
            assign(chosen, chosenGroup);
        }
        if (count[0] + count[1] < kTotal) {
            const int32_t rest = count[0] >= kTotal - TMINNODES ? 1 : 0;
            for (int32_t i = 0; i < kTotal; ++i)
                if (group[i] == -1) assign(i, rest);
        }
    }

    // One step of the choice of the next branch to assign: the largest
    // difference of growth (first on a tie, unless its group is the fuller).
    static void PickForGroup(int32_t i, AREATYPE diff, const int32_t* count, int32_t& chosen, int32_t& chosenGroup,
                             AREATYPE& biggest)
    {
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

    // The same groups with the area arithmetic in lanes: the covers of the
    // groups are kept as floats, which are the converted integer covers
    // (conversion keeps the order of integers).
    static void SplitGroupsInLanes(const Branch* buffer, int32_t* group)
    {
        using namespace rtree_lanes;
        for (int32_t i = 0; i < kTotal; ++i) group[i] = -1;
        Boxes8 boxes;
        boxes.Load(&buffer[0].rect, sizeof(Branch), kTotal);
        alignas(16) float own[8], waste[8];
        boxes.Area(0, own);
        boxes.Area(4, own);

        // Every waste is finite (the areas of integer boxes are), so the
        // first pair is taken as the first in order that is more than -inf.
        int32_t seed0 = 0, seed1 = 1;
        float worst = -__builtin_inff();
        for (int32_t a = 0; a < kTotal - 1; ++a) {
            const F4 ax0 = Splat(boxes.x0[a]), ay0 = Splat(boxes.y0[a]);
            const F4 ax1 = Splat(boxes.x1[a]), ay1 = Splat(boxes.y1[a]);
            const F4 ownA = Splat(own[a]);
            for (int32_t k = (a + 1) / 4 * 4; k < kTotal; k += 4) boxes.CoverArea(k, ax0, ay0, ax1, ay1, ownA, waste);
            for (int32_t b = a + 1; b < kTotal; ++b) {
                const float w = waste[b] - own[b];
                if (w > worst) {
                    worst = w;
                    seed0 = a;
                    seed1 = b;
                }
            }
        }

        float cx0[2] = {}, cy0[2] = {}, cx1[2] = {}, cy1[2] = {}, area[2] = {0, 0};
        int32_t count[2] = {0, 0};
        auto assign = [&](int32_t i, int32_t g) {
            group[i] = g;
            const float x0 = boxes.x0[i], y0 = boxes.y0[i], x1 = boxes.x1[i], y1 = boxes.y1[i];
            const bool empty = count[g] == 0;
            cx0[g] = empty || x0 < cx0[g] ? x0 : cx0[g];
            cy0[g] = empty || y0 < cy0[g] ? y0 : cy0[g];
            cx1[g] = empty || x1 > cx1[g] ? x1 : cx1[g];
            cy1[g] = empty || y1 > cy1[g] ? y1 : cy1[g];
            area[g] = (cx1[g] - cx0[g]) * (cy1[g] - cy0[g]);
            ++count[g];
        };
        assign(seed0, 0);
        assign(seed1, 1);

        // Each branch's growth against each group's cover; only the group
        // that took the last branch has a new cover.
        alignas(16) float growth[2][8];
        auto grow = [&](int32_t g) {
            const F4 gx0 = Splat(cx0[g]), gy0 = Splat(cy0[g]), gx1 = Splat(cx1[g]), gy1 = Splat(cy1[g]);
            const F4 less = Splat(area[g]);
            for (int32_t k = 0; k < kTotal; k += 4) boxes.CoverArea(k, gx0, gy0, gx1, gy1, less, growth[g]);
        };
        grow(0);
        grow(1);
        while (count[0] + count[1] < kTotal && count[0] < kTotal - TMINNODES && count[1] < kTotal - TMINNODES) {
            int32_t chosen = -1, chosenGroup = 0;
            float biggest = 0;
            for (int32_t i = 0; i < kTotal; ++i)
                if (group[i] == -1) PickForGroup(i, growth[1][i] - growth[0][i], count, chosen, chosenGroup, biggest);
            assign(chosen, chosenGroup);
            grow(chosenGroup);
        }
        if (count[0] + count[1] < kTotal) {
            const int32_t rest = count[0] >= kTotal - TMINNODES ? 1 : 0;
            for (int32_t i = 0; i < kTotal; ++i)
                if (group[i] == -1) assign(i, rest);
        }
    }

    void SplitNode(Node* node, const Branch& extra, Node** newNode)
    {
        ++m_moves.splits;
        Branch buffer[kTotal];
        for (int32_t i = 0; i < TMAXNODES; ++i) buffer[i] = node->branch[i];
        buffer[TMAXNODES] = extra;
        int32_t group[kTotal];
        if constexpr (kLanes) SplitGroupsInLanes(buffer, group);
        else SplitGroups(buffer, group);

        Node* other = AllocNode();
        other->level = node->level;
        node->count = 0;
        if (!node->IsLeaf()) Forget(node);
        for (int32_t i = 0; i < kTotal; ++i) {
            // An entry that stays in its leaf keeps its link.
            if (group[i] == 0 && i < TMAXNODES && node->IsLeaf()) node->branch[node->count++] = buffer[i];
            else {
                Node* to = group[i] == 0 ? node : other;
                Put(to, to->count++, buffer[i]);
            }
        }
        *newNode = other;
    }

    struct ReinsertCell {
        Node* node;
        ReinsertCell* next;
    };

    static void DropBranch(Node* node, int32_t index)
    {
        node->branch[index] = node->branch[--node->count];
        if constexpr (LINK::kLinked) {
            if (node->level != 0) {
                Forget(node);
                if (index < node->count) node->branch[index].child->slot = static_cast<int16_t>(index);
            }
        }
    }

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
                    Forget(node);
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
        // The box that left the node: what its cover may have lost.
        Rect gone = node->branch[at].rect;
        DropBranch(node, at);
        Node* underfull[kMaxHeight];
        int32_t dropped = 0;
        while (node != m_root) {
            Node* parent = node->parent;
            const int32_t index = node->slot;
            if (node->count >= TMINNODES) {
                if (!ClimbAfterLoss(parent, index, node, gone)) break;
            } else {
                gone = parent->branch[index].rect;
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

    // One step of the climb after a removal, at the branch `index` of parent
    // whose child, node, keeps the minimum but has lost a box within gone:
    // the branch's box becomes the child's cover, and gone what it was.
    // False where the climb ends. Every inner branch's box is the cover of
    // its child (each insert, split and removal keeps it so). A cover loses
    // a side only where the box that left reached it; a cover that stays the
    // same leaves every box above it as it is, and no node above has lost a
    // branch: the climb ends.
    static bool ClimbAfterLoss(Node* parent, int32_t index, const Node* node, Rect& gone)
    {
        Rect& box = parent->branch[index].rect;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<ELEMTYPE, int32_t>) {
            // Flipped, gone lies strictly inside box where each of its lanes
            // is greater than box's, and the cover is box where all are equal.
            const __m128i flippedBox = Flipped(box);
            if (_mm_movemask_epi8(_mm_cmpgt_epi32(Flipped(gone), flippedBox)) == 0xFFFF) return false;
            const __m128i cover = FlippedCover(node);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(cover, flippedBox)) == 0xFFFF) return false;
            gone = box;
            box = Unflipped(cover);
            Forget(parent);
            return true;
        }
#endif
        if (StrictlyInside(gone, box)) return false;
        const Rect cover = Cover(node);
        if (SameRect(cover, box)) return false;
        gone = box;
        box = cover;
        Forget(parent);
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
    // A box that holds every box the tree has held (it never shrinks), and
    // whether its coordinates, and all its areas, are exact in a float.
    Rect m_reach{};
    bool m_reached = false;
    bool m_exactReach = false;
    bool m_exactEverywhere = false;
    MoveCounts m_moves;
};
