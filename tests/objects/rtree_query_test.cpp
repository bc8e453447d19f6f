// The query walked as a loop (QueryInOrder) against the recursive QueryRect
// and the plain reference tree: the same entries in the same order, the same
// count, and the same stop where the visit asks for one, over many random
// trees of several sizes and node widths and random query boxes, including
// boxes on the edges of the integers and of exact floats (the collision
// pass against one recursive query per listed instance is in
// collision_events_test.cpp). The query of an entry's own box started from
// its leaf against the query from the root, and the tree it leaves against
// the reference tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <type_traits>
#include <vector>

#include "runner/objects/rtree.h"
#include "tests/objects/rtree_reference.h"

namespace rtree_query_test {

namespace {

// Where the linked trees of the test keep each entry's leaf.
std::vector<void*> g_QueryLeaves;

struct QueryTestLink {
    static constexpr bool kLinked = true;
    static bool Tracks(const void*) { return true; }
    static void* Leaf(int i) { return g_QueryLeaves[static_cast<size_t>(i)]; }
    static void SetLeaf(int i, void* leaf) { g_QueryLeaves[static_cast<size_t>(i)] = leaf; }
};

// How the boxes of a scene are placed.
enum class Coordinates {
    Small,        // a crowded room: boxes a few pixels apart that overlap and touch
    ExactEdges,   // across the edges where float areas stop being exact (2^23, 2^24)
    IntegerEdges  // out to the least and greatest integers
};

// A box of the scene's kind; sometimes a point or a line.
struct BoxMaker {
    Coordinates kind;
    std::mt19937& random;

    int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); }

    int32_t Corner()
    {
        switch (kind) {
        case Coordinates::Small:
            return Pick(-300, 300);
        case Coordinates::ExactEdges: {
            const int32_t edges[] = {-(1 << 24), -(1 << 23), 0, 1 << 23, 1 << 24};
            return edges[Pick(0, 4)] + Pick(-40, 40);
        }
        case Coordinates::IntegerEdges:
            switch (Pick(0, 3)) {
            case 0:
                return INT32_MIN + Pick(0, 60);
            case 1:
                return INT32_MAX - Pick(0, 60);
            case 2:
                return Pick(-60, 60);
            default:
                return Pick(INT32_MIN, INT32_MAX);
            }
        }
        return 0;
    }
    // A side of up to `most` that keeps the box within the integers.
    int32_t Far(int32_t from, int32_t most)
    {
        const int64_t to = int64_t{from} + Pick(0, most);
        return to > INT32_MAX ? INT32_MAX : static_cast<int32_t>(to);
    }
    template <class Rect>
    Rect Box(int32_t most)
    {
        const int32_t x = Corner(), y = Corner();
        const int shape = Pick(0, 9);
        if (shape == 0) return Rect{x, y, x, y};
        if (shape == 1) return Rect{x, y, Far(x, most), y};
        return Rect{x, y, Far(x, most), Far(y, most)};
    }
};

template <class Data>
bool Collect(Data data, void* context)
{
    static_cast<std::vector<Data>*>(context)->push_back(data);
    return true;
}

struct Outcome {
    std::vector<int> found;
    int count = 0;
    bool whole = true;
    bool operator==(const Outcome&) const = default;
};

// The three queries of one box, the visit stopping after `stop` entries
// (never where stop is 0).
template <class Tree, class Reference>
void ExpectSameQuery(const Tree& tree, const Reference& plain, const typename Tree::Rect& r, size_t stop,
                     const char* where)
{
    Outcome loop, recursive, reference;
    loop.whole = tree.QueryInOrder(r, &loop.count, [&](int data) {
        loop.found.push_back(data);
        return stop == 0 || loop.found.size() < stop;
    });
    struct Stopping {
        Outcome* outcome;
        size_t stop;
        static bool Visit(int data, void* context)
        {
            auto* s = static_cast<Stopping*>(context);
            s->outcome->found.push_back(data);
            return s->stop == 0 || s->outcome->found.size() < s->stop;
        }
    };
    Stopping a{&recursive, stop}, b{&reference, stop};
    recursive.whole = tree.QueryRect(tree.Root(), r, &recursive.count, Stopping::Visit, &a);
    reference.whole = plain.QueryRect(plain.Root(), {r.minX, r.minY, r.maxX, r.maxY}, &reference.count,
                                      Stopping::Visit, &b);
    ASSERT_EQ(recursive, reference) << where;
    ASSERT_EQ(loop.found, recursive.found) << where << " box " << r.minX << " " << r.minY << " " << r.maxX << " "
                                           << r.maxY << " stop " << stop;
    ASSERT_EQ(loop.count, recursive.count) << where;
    ASSERT_EQ(loop.whole, recursive.whole) << where;
}

// A tree and the reference tree holding the same `entries` random boxes:
// entry i's box is boxes[i], and present[i] while it is in both.
template <int kMax, int kMin>
struct QueryScene {
    using Tree = RTree<int, int, float, kMax, kMin, QueryTestLink>;
    using Rect = typename Tree::Rect;

    QueryScene(BoxMaker& make, int entries, int32_t most)
    {
        g_QueryLeaves.assign(static_cast<size_t>(entries) + 1, nullptr);
        for (int i = 0; i < entries; ++i) {
            boxes.push_back(make.Box<Rect>(most));
            present.push_back(true);
            tree.Insert(boxes.back(), i);
            plain.Insert({boxes.back().minX, boxes.back().minY, boxes.back().maxX, boxes.back().maxY}, i);
        }
    }

    Tree tree;
    RTreeReference<int, int, float, kMax, kMin> plain;
    std::vector<Rect> boxes;
    std::vector<bool> present;
};

// Random scenes of `entries` entries: inserts, then removals and moves (in
// place, through the link, and to far places), with queries of random boxes,
// of every entry's own box (the collision pass's query), of boxes that touch
// an entry's edges from outside and that stop one short of them, of the
// whole plane and of boxes with no area or inside out.
template <int kMax, int kMin>
void RunQueryScenes(uint32_t seed, int entries, Coordinates kind)
{
    using Tree = RTree<int, int, float, kMax, kMin, QueryTestLink>;
    using Rect = typename Tree::Rect;
    std::mt19937 random(seed);
    BoxMaker make{kind, random};
    const int32_t most = kind == Coordinates::Small ? 40 : 4000;
    for (int scene = 0; scene < 3; ++scene) {
        QueryScene<kMax, kMin> made(make, entries, most);
        auto& [tree, plain, boxes, present] = made;
        // Some entries leave and some move, so that the tree has been through
        // its removal and move paths; the reference takes a removal and a
        // reinsert (the same tree).
        for (int step = 0; step < entries / 2; ++step) {
            const int i = make.Pick(0, entries - 1);
            if (!present[static_cast<size_t>(i)]) continue;
            const Rect was = boxes[static_cast<size_t>(i)];
            ASSERT_TRUE(plain.Remove({was.minX, was.minY, was.maxX, was.maxY}, i));
            if (make.Pick(0, 4) == 0) {
                ASSERT_TRUE(tree.Remove(was, i));
                present[static_cast<size_t>(i)] = false;
                continue;
            }
            const Rect to = make.Pick(0, 1) == 0 ? make.Box<Rect>(most) : Rect{was.minX, was.minY, was.minX, was.minY};
            boxes[static_cast<size_t>(i)] = to;
            ASSERT_TRUE(tree.Move(i, to));
            plain.Insert({to.minX, to.minY, to.maxX, to.maxY}, i);
        }
        std::vector<Rect> queries;
        for (int q = 0; q < 40; ++q) queries.push_back(make.Box<Rect>(most * 4));
        for (int i = 0; i < entries; ++i) {
            if (!present[static_cast<size_t>(i)]) continue;
            const Rect& b = boxes[static_cast<size_t>(i)];
            queries.push_back(b);
            if (i % 7 != 0) continue;
            // Touching the box's right and bottom edges from outside, and one
            // column and row short of them (where the integers allow).
            queries.push_back(Rect{b.maxX, b.maxY, b.maxX, b.maxY});
            if (b.maxX < INT32_MAX) queries.push_back(Rect{b.maxX + 1, b.minY, b.maxX + 1, b.maxY});
            if (b.minY > INT32_MIN) queries.push_back(Rect{b.minX, b.minY - 1, b.maxX, b.minY - 1});
            queries.push_back(Rect{b.minX, b.minY, b.minX, b.minY});
        }
        queries.push_back(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
        queries.push_back(Rect{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
        queries.push_back(Rect{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
        queries.push_back(Rect{5, 5, -5, -5});
        queries.push_back(Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
        for (const Rect& r : queries) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameQuery(tree, plain, r, 0, "whole"));
            ASSERT_NO_FATAL_FAILURE(ExpectSameQuery(tree, plain, r, static_cast<size_t>(make.Pick(1, 4)), "stopped"));
        }
    }
}

struct QueryCase {
    int entries;
    Coordinates kind;
};

const QueryCase kQueryCases[] = {
    {0, Coordinates::Small},         {1, Coordinates::Small},          {6, Coordinates::Small},
    {7, Coordinates::Small},         {60, Coordinates::Small},         {700, Coordinates::Small},
    {3000, Coordinates::Small},      {300, Coordinates::ExactEdges},   {2000, Coordinates::ExactEdges},
    {300, Coordinates::IntegerEdges}, {2000, Coordinates::IntegerEdges},
};

// Every case above at the collision index's node width and at narrower and
// wider ones (a node of up to four boxes takes one group of lanes, of eight
// all the lanes): scenes(max, min, seed, case), with max and min as
// std::integral_constant.
template <class Scenes>
void ForEveryCaseAndWidth(uint32_t seed, Scenes scenes)
{
    using std::integral_constant;
    for (const QueryCase& c : kQueryCases) {
        SCOPED_TRACE(::testing::Message() << c.entries << " entries, coordinates " << static_cast<int>(c.kind));
        ASSERT_NO_FATAL_FAILURE(scenes(integral_constant<int, 6>{}, integral_constant<int, 2>{}, seed++, c));
        ASSERT_NO_FATAL_FAILURE(scenes(integral_constant<int, 4>{}, integral_constant<int, 2>{}, seed++, c));
        ASSERT_NO_FATAL_FAILURE(scenes(integral_constant<int, 8>{}, integral_constant<int, 3>{}, seed++, c));
        ASSERT_NO_FATAL_FAILURE(scenes(integral_constant<int, 7>{}, integral_constant<int, 2>{}, seed++, c));
    }
}

} // namespace

TEST(RTreeQuery, LoopGivesTheRecursiveQueryInItsOrder)
{
    ForEveryCaseAndWidth(66, [](auto max, auto min, uint32_t seed, const QueryCase& c) {
        RunQueryScenes<decltype(max)::value, decltype(min)::value>(seed, c.entries, c.kind);
    });
}

// A deep tree (one entry per level's minimum, boxes nested or in a row) and
// a tree of one box repeated: the loop's stack of branches still to visit
// holds every level.
TEST(RTreeQuery, LoopFollowsEveryLevelOfDeepAndCrowdedTrees)
{
    using Tree = RTree<int, int, float, 6, 2, QueryTestLink>;
    g_QueryLeaves.assign(20001, nullptr);
    for (int layout = 0; layout < 3; ++layout) {
        Tree tree;
        RTreeReference<int, int, float, 6, 2> plain;
        for (int i = 0; i < 20000; ++i) {
            Tree::Rect r{};
            if (layout == 0) r = {i, 0, i, 0};                 // in a row
            if (layout == 1) r = {-i, -i, i, i};               // nested
            if (layout == 2) r = {7, 7, 9, 9};                 // all the same
            tree.Insert(r, i);
            plain.Insert({r.minX, r.minY, r.maxX, r.maxY}, i);
        }
        ASSERT_GE(tree.Root()->level, 6) << layout;
        for (const Tree::Rect& r : {Tree::Rect{0, 0, 0, 0}, Tree::Rect{100, 0, 5000, 0}, Tree::Rect{8, 8, 8, 8},
                                    Tree::Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameQuery(tree, plain, r, 0, "whole"));
            ASSERT_NO_FATAL_FAILURE(ExpectSameQuery(tree, plain, r, 1, "first"));
            ASSERT_NO_FATAL_FAILURE(ExpectSameQuery(tree, plain, r, 999, "many"));
        }
    }
}

namespace {

// The query from a leaf against QueryInOrder from the root, stopping after
// `stop` entries (never where stop is 0).
template <class Tree>
void ExpectSameFromLeaf(Tree& tree, const typename Tree::Node* leaf, const typename Tree::Rect& r, size_t stop,
                        const char* where)
{
    Outcome fromLeaf, fromRoot;
    auto visitor = [stop](Outcome& outcome) {
        return [&outcome, stop](int data) {
            outcome.found.push_back(data);
            return stop == 0 || outcome.found.size() < stop;
        };
    };
    fromLeaf.whole = tree.QueryFromLeaf(leaf, r, &fromLeaf.count, visitor(fromLeaf));
    fromRoot.whole = tree.QueryInOrder(r, &fromRoot.count, visitor(fromRoot));
    ASSERT_EQ(fromLeaf, fromRoot) << where << " box " << r.minX << " " << r.minY << " " << r.maxX << " " << r.maxY
                                  << " stop " << stop;
}

// Random scenes: inserts, removals and moves (small steps, which leave many
// nodes knowing which of their boxes overlap a sibling, and jumps), then for
// every entry the query of its own box from its leaf, and queries from that
// leaf of boxes that are not inside it: a step out past an edge, the
// neighbour's box, random boxes, the whole plane, boxes inside out. The
// queries from leaves work out the sharing of the nodes they climb through,
// which the moves of the next round then find known: the tree stays the
// reference tree's (a removal and a reinsert for each move), its own-box
// queries giving the reference's entries in its order.
template <int kMax, int kMin>
void RunLeafScenes(uint32_t seed, int entries, Coordinates kind)
{
    using Tree = RTree<int, int, float, kMax, kMin, QueryTestLink>;
    using Rect = typename Tree::Rect;
    using Node = typename Tree::Node;
    std::mt19937 random(seed);
    BoxMaker make{kind, random};
    const int32_t most = kind == Coordinates::Small ? 40 : 4000;
    auto step = [&](int32_t v) {
        const int64_t to = int64_t{v} + make.Pick(-3, 3);
        return static_cast<int32_t>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX));
    };
    for (int scene = 0; scene < 2; ++scene) {
        QueryScene<kMax, kMin> made(make, entries, most);
        auto& [tree, plain, boxes, present] = made;
        for (int round = 0; round < 2; ++round) {
            for (int k = 0; k < entries; ++k) {
                const int i = make.Pick(0, entries - 1);
                if (!present[static_cast<size_t>(i)]) continue;
                const Rect was = boxes[static_cast<size_t>(i)];
                const int what = make.Pick(0, 19);
                ASSERT_TRUE(plain.Remove({was.minX, was.minY, was.maxX, was.maxY}, i));
                if (what == 0) {
                    ASSERT_TRUE(tree.Remove(was, i));
                    present[static_cast<size_t>(i)] = false;
                    continue;
                }
                Rect to = what == 1 ? make.Box<Rect>(most) : Rect{step(was.minX), step(was.minY), 0, 0};
                if (what != 1) {
                    to.maxX = std::max(to.minX, step(was.maxX));
                    to.maxY = std::max(to.minY, step(was.maxY));
                }
                boxes[static_cast<size_t>(i)] = to;
                ASSERT_TRUE(tree.Move(i, to));
                plain.Insert({to.minX, to.minY, to.maxX, to.maxY}, i);
            }
            for (int i = 0; i < entries; ++i) {
                if (!present[static_cast<size_t>(i)]) continue;
                const Node* leaf = static_cast<const Node*>(g_QueryLeaves[static_cast<size_t>(i)]);
                ASSERT_NE(leaf, nullptr);
                const Rect& b = boxes[static_cast<size_t>(i)];
                Outcome reference;
                reference.whole = plain.QueryRect(plain.Root(), {b.minX, b.minY, b.maxX, b.maxY}, &reference.count,
                                                  Collect<int>, &reference.found);
                Outcome own;
                own.whole = tree.QueryFromLeaf(leaf, b, &own.count, [&](int data) {
                    own.found.push_back(data);
                    return true;
                });
                ASSERT_EQ(own, reference) << "round " << round << " entry " << i;
                ASSERT_NO_FATAL_FAILURE(ExpectSameFromLeaf(tree, leaf, b, 0, "own box"));
                ASSERT_NO_FATAL_FAILURE(ExpectSameFromLeaf(tree, leaf, b, static_cast<size_t>(make.Pick(1, 3)), "own box, stopped"));
                if (i % 7 != 0) continue;
                const Rect others[] = {
                    Rect{b.minX, b.minY, step(b.maxX), step(b.maxY)},
                    Rect{b.minX == INT32_MIN ? b.minX : b.minX - 1, b.minY, b.maxX, b.maxY},
                    boxes[static_cast<size_t>(make.Pick(0, entries - 1))],
                    make.Box<Rect>(most * 4),
                    Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                    Rect{b.maxX, b.maxY, b.minX - (b.minX == INT32_MIN ? 0 : 1), b.minY},
                    Rect{5, 5, -5, -5},
                };
                for (const Rect& r : others) {
                    ASSERT_NO_FATAL_FAILURE(ExpectSameFromLeaf(tree, leaf, r, 0, "other box"));
                    ASSERT_NO_FATAL_FAILURE(ExpectSameFromLeaf(tree, leaf, r, 1, "other box, stopped"));
                }
                ASSERT_NO_FATAL_FAILURE(ExpectSameFromLeaf(tree, static_cast<const Node*>(nullptr), b, 0, "no leaf"));
            }
        }
    }
}

} // namespace

TEST(RTreeQuery, QueryFromLeafGivesTheQueryFromTheRootInItsOrder)
{
    ForEveryCaseAndWidth(660, [](auto max, auto min, uint32_t seed, const QueryCase& c) {
        RunLeafScenes<decltype(max)::value, decltype(min)::value>(seed, c.entries, c.kind);
    });
}

} // namespace rtree_query_test
