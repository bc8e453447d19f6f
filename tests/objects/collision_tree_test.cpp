// The R-tree behind the collision index: splits, removal, and queries
// checked against a brute-force scan.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "runner/objects/rtree.h"

namespace collision_tree_test {

namespace {

using Tree = RTree<int, int, float, 6, 2>;

// Appends entries in the order the tree reports them and returns true for each, because the checks
// below need the full set of hits and not the first one.
bool Collect(int data, void* context)
{
    static_cast<std::vector<int>*>(context)->push_back(data);
    return true;
}

// Sorts the hits so that results can be compared with ascending lists of ids whatever the node
// layout, and checks that the tree's own count agrees with the number of callback calls.
std::vector<int> Query(const Tree& tree, const Tree::Rect& r)
{
    std::vector<int> found;
    int count = 0;
    tree.QueryRect(tree.Root(), r, &count, Collect, &found);
    EXPECT_EQ(count, static_cast<int>(found.size()));
    std::sort(found.begin(), found.end());
    return found;
}

// Walks down from a node and checks the fill limits given to the Tree type, at most 6 entries and
// at least 2. The root is exempt from the minimum. Each child must sit exactly one level below its
// parent, which puts all leaves at level 0 and at equal depth.
void CheckNodes(const Tree::Node* node, bool root)
{
    if (!root) {
        EXPECT_GE(node->count, 2);
    }
    EXPECT_LE(node->count, 6);
    if (node->IsLeaf()) return;
    for (int i = 0; i < node->count; ++i) {
        EXPECT_EQ(node->branch[i].child->level, node->level - 1);
        CheckNodes(node->branch[i].child, false);
    }
}

} // namespace

TEST(CollisionTree, SeventhEntrySplitsTheNodeKeepingTwoOrMoreEachSide)
{
    Tree tree;
    for (int i = 0; i < 6; ++i) tree.Insert({i * 10, 0, i * 10 + 5, 5}, i);
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.Root()->count, 6);
    tree.Insert({60, 0, 65, 5}, 6);
    const Tree::Node* root = tree.Root();
    // These two checks stop the test on failure, because the lines below read branch 0 and branch
    // 1.
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_GE(root->branch[0].child->count, 2);
    EXPECT_GE(root->branch[1].child->count, 2);
    // The sum shows that the split neither lost nor doubled an entry.
    EXPECT_EQ(root->branch[0].child->count + root->branch[1].child->count, 7);
}

// Box edges are inclusive: a box ending at column 9 meets a query starting at 9, but not one
// starting at 10.
TEST(CollisionTree, BoxesSharingAColumnMeetOnePixelApartDoNot)
{
    Tree tree;
    tree.Insert({0, 0, 9, 9}, 1);
    EXPECT_EQ(Query(tree, {9, 0, 20, 9}), std::vector<int>{1});
    EXPECT_TRUE(Query(tree, {10, 0, 20, 9}).empty());
}

TEST(CollisionTree, RemovalReinsertsUnderfullNodesAndShrinksTheRoot)
{
    Tree tree;
    for (int i = 0; i < 7; ++i) tree.Insert({i * 10, 0, i * 10 + 5, 5}, i);
    ASSERT_EQ(tree.Root()->level, 1);
    // Two nodes of at least 2 entries cannot hold the 2 that remain, so one must fall under the
    // minimum along the way.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(tree.Remove({i * 10, 0, i * 10 + 5, 5}, i));
    // Two entries left: one leaf, the inner root replaced by its child.
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(Query(tree, {-1000, -1000, 1000, 1000}), (std::vector<int>{5, 6}));
    // An entry whose box moved since insertion is still found.
    EXPECT_TRUE(tree.Remove({500, 500, 510, 510}, 6));
    // Id 42 was never inserted, so removal must report failure and leave entry 5 in place.
    EXPECT_FALSE(tree.Remove({0, 0, 1, 1}, 42));
    EXPECT_EQ(Query(tree, {-1000, -1000, 1000, 1000}), std::vector<int>{5});
}

TEST(CollisionTree, QueriesMatchABruteForceScanOnRandomScenes)
{
    std::mt19937 random(1234);
    for (int scene = 0; scene < 5; ++scene) {
        Tree tree;
        std::vector<Tree::Rect> boxes;
        std::uniform_int_distribution<int> pos(-500, 500), size(0, 40);
        for (int i = 0; i < 600; ++i) {
            const int x = pos(random), y = pos(random);
            boxes.push_back({x, y, x + size(random), y + size(random)});
            tree.Insert(boxes.back(), i);
        }
        // Move a third of them, as the collision pass does.
        std::set<int> removed;
        for (int i = 0; i < 600; i += 3) {
            // The old box is copied first, since removal looks for it after boxes[i] has been
            // overwritten.
            const Tree::Rect old = boxes[i];
            boxes[i] = {old.minX + 37, old.minY - 11, old.maxX + 37, old.maxY - 11};
            ASSERT_TRUE(tree.Remove(old, i));
            tree.Insert(boxes[i], i);
        }
        // Some of these, such as 15, were moved above, so boxes[i] must already hold the new
        // position.
        for (int i = 1; i < 600; i += 7) {
            ASSERT_TRUE(tree.Remove(boxes[i], i));
            removed.insert(i);
        }
        CheckNodes(tree.Root(), true);
        for (int q = 0; q < 200; ++q) {
            const int x = pos(random), y = pos(random);
            const Tree::Rect r{x, y, x + size(random) * 3, y + size(random) * 3};
            std::vector<int> expected;
            // Ascending ids give the same order as the sorted result of Query.
            for (int i = 0; i < 600; ++i)
                if (!removed.count(i) && Tree::Overlap(r, boxes[i])) expected.push_back(i);
            ASSERT_EQ(Query(tree, r), expected) << "scene " << scene << " query " << q;
        }
    }
}

// The random part checks one direction only: a box that the segment crosses must never be
// rejected. Passing a box that it misses is allowed there.
TEST(CollisionTree, SegmentPretestPassesEveryBoxTheSegmentCrosses)
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int> pos(0, 100), size(0, 10);
    for (int n = 0; n < 2000; ++n) {
        // Holds just the corner, so that the right and bottom edges of r can be drawn relative to
        // it.
        const Tree::Rect box{pos(random), pos(random), 0, 0};
        const Tree::Rect r{box.minX, box.minY, box.minX + size(random), box.minY + size(random)};
        const float x1 = static_cast<float>(pos(random)), y1 = static_cast<float>(pos(random));
        const float x2 = static_cast<float>(pos(random)), y2 = static_cast<float>(pos(random));
        // Sample the segment: any sample inside the box's pixels must pass.
        bool crosses = false;
        for (int s = 0; s <= 400 && !crosses; ++s) {
            const float t = s / 400.0f, px = x1 + (x2 - x1) * t, py = y1 + (y2 - y1) * t;
            // The + 1 counts the whole last pixel: with maxX 9, an x of 9.5 is still inside.
            crosses = px >= r.minX && px < r.maxX + 1 && py >= r.minY && py < r.maxY + 1;
        }
        if (!crosses) continue;
        const bool first = x1 < x2;
        // The segment is handed over from its left end, so w is not negative while h keeps its
        // sign. From (80,10) to (20,50) this gives x 20, y 50, w 60, h -40.
        const float x = first ? x1 : x2, y = first ? y1 : y2;
        const float w = first ? x2 - x1 : x1 - x2, h = first ? y2 - y1 : y1 - y2;
        EXPECT_TRUE(Tree::SegmentMeets(r, x, y, w, h))
            << x1 << "," << y1 << " " << x2 << "," << y2 << " box " << r.minX << "," << r.minY << " " << r.maxX
            << "," << r.maxY;
    }
    // The long diagonal through a box near its far end.
    EXPECT_TRUE(Tree::SegmentMeets({90, 90, 95, 95}, 0, 0, 100, 100));
    // This box lies within the segment's bounding box but far from the diagonal, so comparing
    // bounds alone would not reject it.
    EXPECT_FALSE(Tree::SegmentMeets({90, 0, 95, 5}, 0, 0, 100, 100));
}

} // namespace collision_tree_test
