/*
 * Tests the hash function, the open-addressing maps with integer and text keys, and the chained
 * hash. The maps keep each entry near its home slot, which is the hash masked by the table size,
 * and close the hole after a deletion by shifting entries back, so many tests check slot positions
 * as well as lookups. A slot whose hash reads 0 is empty, which is why keys that themselves hash
 * to 0 get tests of their own. The chained hash keeps duplicates in insertion order and reports
 * removals through static callbacks.
 */
#include "runner/foundation/hash_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace hash_map_test {

namespace {

TEST(MurmurHash3, MatchesThePublishedVectors)
{
    // The arguments are the bytes, their length and the seed. Empty input with seed 0 hashes to 0,
    // the same value that marks an empty slot in the maps.
    EXPECT_EQ(MurmurHash3_x86_32("", 0, 0), 0u);
    EXPECT_EQ(MurmurHash3_x86_32("", 0, 1), 0x514E28B7u);
    EXPECT_EQ(MurmurHash3_x86_32("hello", 5, 0), 0x248BFA47u);
    EXPECT_EQ(MurmurHash3_x86_32("The quick brown fox jumps over the lazy dog", 43, 0), 0x2E4FF723u);
}

TEST(CHashMap, GrowsOnlyWhenTheCountPassesSixTenthsOfTheSize)
{
    CHashMap<int*> map(8);
    // The threshold is six tenths of the size, rounded down: 8 gives 4.8 and so 4, 16 gives 9.6
    // and so 9.
    EXPECT_EQ(map.GrowThreshold(), 4);
    int values[6];
    // The count before an insert is what is compared: the fifth key arrives at a count of 4, which
    // does not pass 4, so the size stays 8. The sixth arrives at 5 and doubles the table.
    for (int k = 0; k < 5; ++k) map.Insert(k, &values[k]);
    EXPECT_EQ(map.Size(), 8);
    map.Insert(5, &values[5]);
    EXPECT_EQ(map.Size(), 16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(*map.Find(k), &values[k]);

    const std::pair<int, int> thresholds[] = {{32, 19}, {64, 38}, {128, 76}};
    for (auto [size, threshold] : thresholds) {
        CHashMap<int> m(size);
        EXPECT_EQ(m.GrowThreshold(), threshold) << size;
    }
}

TEST(CHashMap, FindsEveryKeyAfterManyGrowths)
{
    CHashMap<int> map(8);
    for (int k = 0; k < 20000; k += 3) map.Insert(k, k * 2);
    EXPECT_EQ(map.Count(), 6667);
    // The insert that passes the threshold does not grow the table itself, only the next one does,
    // so the count may stand one above it.
    EXPECT_LE(map.Count(), map.GrowThreshold() + 1);
    for (int k = 0; k < 20000; ++k) {
        int* v = map.Find(k);
        if (k % 3 == 0) {
            ASSERT_NE(v, nullptr) << k;
            EXPECT_EQ(*v, k * 2);
        } else {
            EXPECT_EQ(v, nullptr) << k;
        }
    }
}

TEST(CNameHashMap, TheEmptyTextIsStoredThoughItHashesToZero)
{
    // Guards the premise: if the empty text stopped hashing to 0, the rest of the test would prove
    // nothing about the special case.
    ASSERT_EQ(hashmap_detail::TextKey::Hash(""), 0);
    CNameHashMap<int32_t> map(8);
    const std::string empty;
    std::vector<std::string> names;
    // The names are complete before the first insert, because a growing vector could move its
    // strings and leave earlier c_str() pointers dangling.
    for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(i));
    map.Insert(empty.c_str(), 7);
    for (int i = 0; i < 40; ++i) map.Insert(names[i].c_str(), i);  // grows several times
    ASSERT_NE(map.Find(""), nullptr);
    EXPECT_EQ(*map.Find(""), 7);
    EXPECT_EQ(map.Count(), 41);
    map.Insert(empty.c_str(), 8);
    EXPECT_EQ(map.Count(), 41) << "the same text replaces its value";
    EXPECT_EQ(*map.Find(""), 8);

    // DeleteAt takes a slot, not a key, so the slot is looked up right before the call. The other
    // 40 names must survive the entries moving.
    map.DeleteAt(map.FindIndex(""));
    EXPECT_EQ(map.Find(""), nullptr);
    EXPECT_EQ(map.FindIndex(""), -1);
    for (int i = 0; i < 40; ++i) {
        ASSERT_NE(map.Find(names[i].c_str()), nullptr) << names[i];
        EXPECT_EQ(*map.Find(names[i].c_str()), i);
    }
}

TEST(CHashMap, KeyMinusOneIsStoredThoughItHashesToZero)
{
    CHashMap<int> map(8);
    // An integer key hashes to key + 1 without bit 31, so -1 gives 0. The 31 keys also force the
    // table to grow, which must carry the entry for -1 along.
    for (int k = -1; k < 30; ++k) map.Insert(k, k * 10);
    EXPECT_EQ(map.Count(), 31);
    for (int k = -1; k < 30; ++k) {
        ASSERT_NE(map.Find(k), nullptr) << k;
        EXPECT_EQ(*map.Find(k), k * 10);
    }
    // 0x7FFFFFFF differs from -1 only in bit 31: one key, like every such pair.
    ASSERT_NE(map.Find(0x7FFFFFFF), nullptr);
    EXPECT_EQ(*map.Find(0x7FFFFFFF), -10);
}

TEST(CHashMap, InsertingAPresentKeyReplacesItsValue)
{
    CHashMap<int> map(8);
    map.Insert(7, 1);
    map.Insert(8, 2);
    map.Insert(7, 3);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(7), 3);
    EXPECT_EQ(*map.Find(8), 2);
}

TEST(CHashMap, KeysDifferingOnlyInBit31AreOneKey)
{
    // Only hashes are compared, and the hash drops bit 31.
    CHashMap<int> map(8);
    // Key 5 hashes to 6; 0x80000005 gives 0x80000006, which is 6 again once bit 31 is dropped.
    map.Insert(5, 10);
    ASSERT_NE(map.Find(static_cast<int32_t>(0x80000005u)), nullptr);
    EXPECT_EQ(*map.Find(static_cast<int32_t>(0x80000005u)), 10);
}

// Names whose 31-bit hashes collide, found by search so that the test does
// not depend on a table of magic strings.
std::pair<std::string, std::string> CollidingNames()
{
    std::map<int32_t, std::string> seen;
    // The loop has no limit and ends at the first repeated hash. With 31-bit hashes that spread
    // evenly, this takes about 58,000 names on average.
    for (int i = 0;; ++i) {
        std::string name = "name" + std::to_string(i);
        const int32_t h = hashmap_detail::TextKey::Hash(name.c_str());
        // emplace leaves an existing entry alone and returns it, so on a collision the iterator
        // still holds the earlier name while name holds the new one.
        auto [it, inserted] = seen.emplace(h, name);
        if (!inserted) return {it->second, name};
    }
}

TEST(CNameHashMap, NamesWithTheSameHashStayApart)
{
    const auto [a, b] = CollidingNames();
    // These checks make sure the pair really collides and really differs; otherwise the lookups
    // below would pass without testing anything.
    ASSERT_EQ(hashmap_detail::TextKey::Hash(a.c_str()), hashmap_detail::TextKey::Hash(b.c_str()));
    ASSERT_NE(a, b);

    CNameHashMap<int> map(8);
    // Only the first name is stored at this point, so a lookup that trusted the hash alone would
    // wrongly return its value for the second. Text keys are compared by content as well, unlike
    // the integer keys above.
    map.Insert(a.c_str(), 1);
    EXPECT_EQ(map.Find(b.c_str()), nullptr) << "a colliding name is not the stored one";
    EXPECT_EQ(map.FindIndex(b.c_str()), -1);
    map.Insert(b.c_str(), 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(a.c_str()), 1);
    EXPECT_EQ(*map.Find(b.c_str()), 2);

    // Equal hashes share a home at any table size, so removing one name must leave the other
    // reachable from that same home.
    map.DeleteAt(map.FindIndex(a.c_str()));
    EXPECT_EQ(map.Find(a.c_str()), nullptr);
    EXPECT_EQ(*map.Find(b.c_str()), 2);
}

TEST(CNameHashMap, AnEqualNameAtAnotherAddressIsTheSameKey)
{
    CNameHashMap<int> map(8);
    const std::string first = "speed";
    const std::string second = "speed";
    // Compares the pointers, not the texts, to prove that the two equal names really lie at
    // different addresses.
    ASSERT_NE(first.c_str(), second.c_str());
    map.Insert(first.c_str(), 1);
    map.Insert(second.c_str(), 2);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(*map.Find("speed"), 2);
}

// Every occupied slot keeps the Robin-Hood order: an entry lies at most one
// step further from home than the entry before it.
void ExpectRobinHoodOrder(const CNameHashMap<int>& map)
{
    for (int s = 0; s < map.Size(); ++s) {
        // The modulo makes slot 0 the neighbour of the last slot, so runs that wrap round the end
        // are checked too.
        const int next = (s + 1) % map.Size();
        if (map.At(next).hash == 0) continue;
        const int dNext = map.Distance(next, map.At(next).hash);
        // An empty slot counts as distance -1, so an entry right behind it may be at most 0 steps
        // from home, which means exactly at home. Behind an entry at distance 1, up to 2 is
        // allowed.
        const int dHere = map.At(s).hash == 0 ? -1 : map.Distance(s, map.At(s).hash);
        EXPECT_LE(dNext, dHere + 1) << "slot " << next;
    }
}

TEST(CNameHashMap, DeleteAtShiftsBackAroundTheWrap)
{
    // Four names whose home is the last slot of a 16-slot table: they run
    // round the end into slots 0, 1 and 2.
    CNameHashMap<int> map(16);
    std::vector<std::string> names;
    for (int i = 0; names.size() < 4; ++i) {
        std::string n = "w" + std::to_string(i);
        // Masking with 15 gives the home slot in a table of 16. Four entries stay below its
        // threshold of 9, so the table does not grow and the homes stay valid.
        if ((hashmap_detail::TextKey::Hash(n.c_str()) & 15) == 15) names.push_back(n);
    }
    for (size_t i = 0; i < names.size(); ++i) map.Insert(names[i].c_str(), static_cast<int>(i));
    ASSERT_EQ(map.Size(), 16);
    EXPECT_EQ(map.FindIndex(names[3].c_str()), 2);

    // Before the deletion the names lie in slots 15, 0, 1 and 2. Removing the first moves each of
    // the others back one, the second from slot 0 across the end to 15, and leaves slot 2 empty.
    map.DeleteAt(map.FindIndex(names[0].c_str()));
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.FindIndex(names[0].c_str()), -1);
    EXPECT_EQ(map.FindIndex(names[1].c_str()), 15);
    EXPECT_EQ(map.FindIndex(names[2].c_str()), 0);
    EXPECT_EQ(map.FindIndex(names[3].c_str()), 1);
    EXPECT_EQ(map.At(2).hash, 0);
    ExpectRobinHoodOrder(map);
}

TEST(CNameHashMap, RemainingEntriesAreFoundAfterRandomDeletes)
{
    CNameHashMap<int> map(8);
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back("var_" + std::to_string(i * 7919));
    for (int i = 0; i < 500; ++i) map.Insert(names[i].c_str(), i);

    // The fixed seed gives the same deletions on every run, so a failure can be repeated.
    std::mt19937 rng(42);
    std::vector<bool> gone(names.size(), false);
    for (int n = 0; n < 250; ++n) {
        const size_t i = rng() % names.size();
        // A name may be drawn twice, and a second FindIndex would give -1, which is no slot to
        // delete. Fewer than 250 names may therefore go, and the survivors are counted below.
        if (gone[i]) continue;
        // The slot must be looked up afresh each time, since earlier deletions may have moved this
        // entry.
        map.DeleteAt(map.FindIndex(names[i].c_str()));
        gone[i] = true;
    }
    ExpectRobinHoodOrder(map);
    int live = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (gone[i]) {
            EXPECT_EQ(map.Find(names[i].c_str()), nullptr);
        } else {
            ++live;
            ASSERT_NE(map.Find(names[i].c_str()), nullptr) << names[i];
            EXPECT_EQ(*map.Find(names[i].c_str()), static_cast<int>(i));
        }
    }
    EXPECT_EQ(map.Count(), live);
}

// Callback policy passed to the chained hash as a type, so its counters are static and shared by
// all uses. A test has to reset them before it counts.
struct Counted {
    static inline int deleted = 0;
    static inline int cleared = 0;
    static void OnDelete(int*) { ++deleted; }
    static void OnClear(int*) { ++cleared; }
};

TEST(CHash, ChainsByKeyAndMaskInInsertionOrder)
{
    Counted::deleted = Counted::cleared = 0;
    int a = 1, b = 2, c = 3;
    {
        // The inner scope ends the hash's life before the last check, so that the destructor's
        // callbacks can be counted.
        CHash<int, Counted> hash(8);
        hash.Insert(3, &a);
        hash.Insert(11, &b);  // 11 & 7 == 3: same bucket, behind 3
        hash.Insert(3, &c);   // a duplicate is kept
        EXPECT_EQ(hash.Count(), 3);
        ASSERT_NE(hash.BucketHead(3), nullptr);
        EXPECT_EQ(hash.BucketHead(3)->key, 3);
        EXPECT_EQ(hash.BucketHead(3)->next->key, 11);
        EXPECT_EQ(hash.Find(3), &a) << "the older node is found first";
        // 19 & 7 is 3, so this walks the same bucket and must reject its nodes by their full key.
        EXPECT_EQ(hash.Find(19), nullptr);

        // Removes only the first node with the key. The duplicate behind it takes its place in
        // lookups, and the node for 11 stays linked.
        EXPECT_TRUE(hash.Delete(3));
        EXPECT_EQ(Counted::deleted, 1);
        EXPECT_EQ(hash.Find(3), &c);
        EXPECT_EQ(hash.Find(11), &b);
        EXPECT_FALSE(hash.Delete(4));
        EXPECT_EQ(hash.Count(), 2);

        // Clear reports the two remaining nodes through OnClear rather than OnDelete, and the hash
        // can be filled again afterwards.
        hash.Clear();
        EXPECT_EQ(Counted::cleared, 2);
        EXPECT_EQ(hash.Count(), 0);
        EXPECT_EQ(hash.Find(11), nullptr);
        hash.Insert(5, &a);
    }
    EXPECT_EQ(Counted::cleared, 3) << "the destructor clears what is left";
}

TEST(CHash, RehashKeepsEveryLookupAndTheOrderOfDuplicates)
{
    std::vector<int> values(600);
    CHash<int> hash(8);
    // Key k gets values[k] first and values[k + 300] second, so the pointer Find returns tells
    // which of the two nodes it met.
    for (int i = 0; i < 600; ++i) hash.Insert(i % 300, &values[i]);  // every key twice
    hash.Rehash(256);
    EXPECT_EQ(hash.BucketCount(), 256);
    EXPECT_EQ(hash.Count(), 600);
    for (int key = 0; key < 300; ++key) EXPECT_EQ(hash.Find(key), &values[key]) << "the older node first, key " << key;
    // 300 & 255 is 44, so the search runs through the bucket of key 44 and has to find no match
    // there.
    EXPECT_EQ(hash.Find(300), nullptr);
    // Each call takes the older node away, so the next lookups must reach the newer one. Had the
    // rehash reversed a chain, these two steps would show the wrong value.
    for (int key = 0; key < 300; ++key) ASSERT_TRUE(hash.Delete(key));
    for (int key = 0; key < 300; ++key) EXPECT_EQ(hash.Find(key), &values[key + 300]) << "key " << key;
    EXPECT_EQ(hash.Count(), 300);
}

} // namespace

namespace {

// The home-slot probe answers exactly where Find finds a key in its home
// slot, and nothing elsewhere: keys that share a home (7, 15, 23 in a map of
// 8), the keys -1 and 0x7FFFFFFF stored under the zero-hash marker, a missing
// key, a removed key and a key moved home again by the removal.
TEST(CHashMap, HomeSlotProbeAgreesWithFind)
{
    CHashMap<int> map(8);
    EXPECT_EQ(map.FindAtHome(3), nullptr) << "a map with no entries";
    const int keys[] = {7, 15, 23, -1, 3};
    // Keys 7, 15, 23 and -1 all have home 0 and fill slots 0 to 3 in that order, while 3 sits at
    // its home, slot 4. Five inserts do not yet grow a table of 8.
    for (int k : keys) map.Insert(k, k * 10);
    auto agrees = [&map](int key) {
        const int index = map.FindIndex(key);
        int* home = map.FindAtHome(key);
        // The distance is taken from the stored hash, so it measures the real position of the
        // entry. Only at distance 0 must the probe return the same pointer as Find; displaced and
        // absent keys must both give null.
        if (index >= 0 && map.Distance(index, map.At(index).hash) == 0) {
            EXPECT_EQ(home, map.Find(key)) << key;
            return;
        }
        EXPECT_EQ(home, nullptr) << key;
    };
    for (int k : {7, 15, 23, -1, 3, 0x7FFFFFFF, 31, 4, 100})
        agrees(k);
    EXPECT_NE(map.FindAtHome(7), nullptr);
    EXPECT_EQ(map.FindAtHome(15), nullptr) << "15 sits one past its home";
    EXPECT_EQ(map.FindAtHome(-1), nullptr) << "-1 shares home slot 0 with 7, 15 and 23";
    CHashMap<int> alone(8);
    alone.Insert(-1, -10);
    ASSERT_NE(alone.FindAtHome(-1), nullptr);
    EXPECT_EQ(*alone.FindAtHome(-1), -10);
    EXPECT_EQ(alone.FindAtHome(0x7FFFFFFF), alone.FindAtHome(-1)) << "one key, as Find takes them";
    // The run moves back one slot: 15 to 0, 23 to 1 and -1 to 2. Key 3 was already at home and
    // stays there.
    map.DeleteAt(map.FindIndex(7));
    EXPECT_EQ(map.FindAtHome(7), nullptr);
    ASSERT_NE(map.FindAtHome(15), nullptr) << "the removal moved 15 home";
    EXPECT_EQ(*map.FindAtHome(15), 150);
    for (int k : {7, 15, 23, -1, 3})
        agrees(k);
}

} // namespace

namespace {

// Deleting from an integer map of 8 slots: key k has hash k + 1, so its home
// slot is (k + 1) & 7, and k, k + 8, k + 16 share one home. The map's slots
// after each case, as keys (-9 for an empty slot).
std::vector<int32_t> SlotKeys(CHashMap<int32_t>& map)
{
    std::vector<int32_t> keys;
    // -9 can stand for an empty slot because no case below uses it as a key.
    for (int i = 0; i < map.Size(); ++i) keys.push_back(map.At(i).hash == 0 ? -9 : map.At(i).key);
    return keys;
}

TEST(CHashMap, DeletingAKeyShiftsTheRunBehindItBackWithoutTombstones)
{
    struct Case {
        const char* what;
        std::vector<int32_t> keys;  // inserted in this order
        int32_t deleted;
        std::vector<int32_t> slots;  // after the deletion
    };
    // In the wrapping case, 6, 14 and 22 hash to 7, 15 and 23, all with home 7, and fill slots 7,
    // 0 and 1. Deleting 6 brings 14 to slot 7 and 22 to slot 0. A shift ends at an empty slot or
    // at an entry already at home, since moving that one back would put it in front of its home.
    const Case cases[] = {
        {"an absent key whose home holds another key", {2, 10}, 18, {-9, -9, -9, 2, 10, -9, -9, -9}},
        {"an absent key whose home is empty", {2}, 4, {-9, -9, -9, 2, -9, -9, -9, -9}},
        {"three keys of one home: the later two move up", {2, 10, 18}, 2, {-9, -9, -9, 10, 18, -9, -9, -9}},
        {"a run that wraps from the last slot to slot 0", {6, 14, 22}, 6, {22, -9, -9, -9, -9, -9, -9, 14}},
        {"a resident at its own home stops the shift", {2, 3}, 2, {-9, -9, -9, -9, 3, -9, -9, -9}},
        {"the run stops before the resident at home", {2, 10, 4}, 2, {-9, -9, -9, 10, -9, 4, -9, -9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHashMap<int32_t> map(8);
        for (int32_t k : c.keys) map.Insert(k, k * 100);
        const int before = map.Count();
        map.Delete(c.deleted);
        EXPECT_EQ(SlotKeys(map), c.slots);
        const bool present = std::find(c.keys.begin(), c.keys.end(), c.deleted) != c.keys.end();
        // Deleting an absent key must change neither the count nor the slots.
        EXPECT_EQ(map.Count(), before - (present ? 1 : 0));
        EXPECT_EQ(map.Find(c.deleted), nullptr);
        for (int32_t k : c.keys) {
            if (k == c.deleted) continue;
            ASSERT_NE(map.Find(k), nullptr) << k;
            // The value has to travel with its key when an entry is shifted.
            EXPECT_EQ(*map.Find(k), k * 100);
        }
    }
    // A slot's hole closes the same way.
    CHashMap<int32_t> map(8);
    for (int32_t k : {2, 10}) map.Insert(k, k);
    // Slot 3 holds key 2, since its hash is 3; key 10 then moves from slot 4 into the hole.
    map.DeleteIndex(3);
    EXPECT_EQ(SlotKeys(map), (std::vector<int32_t>{-9, -9, -9, 10, -9, -9, -9, -9}));
}

} // namespace

} // namespace hash_map_test
