#include "runner/foundation/memory_manager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/console_capture.h"
#include "tests/support/leak_check_pause.h"

namespace memory_manager_test {

namespace {

class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager::PoolsEnabled = true; }
};

bool AllBytes(const void* p, size_t n, unsigned char value)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

TEST_F(MemoryManagerTest, RequestsGoToThePoolOfTheirClassOrToTheHeap)
{
    struct Case {
        uint64_t size;
        int poolBlock;  // 0: a headed heap block
    };
    const Case cases[] = {
        {0, 8}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {20, 32}, {33, 64}, {65, 128},
        {129, 256}, {256, 256}, {257, 0}, {16383, 0}, {16384, 16384}, {16385, 0}, {100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = MemoryManager::Alloc(c.size, true);
        ASSERT_NE(p, nullptr);
        CBucketBase* pool = MemoryManager::FindBucket(p);
        if (c.poolBlock != 0) {
            ASSERT_NE(pool, nullptr);
            EXPECT_EQ(pool->BlockSize(), c.poolBlock);
            EXPECT_EQ(pool, MemoryManager::BucketForSize(c.size));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.poolBlock, 0u) << "pool blocks are aligned to their size";
            EXPECT_TRUE(AllBytes(p, c.poolBlock, 0)) << "clear zeroes the whole block";
            EXPECT_FALSE(MemoryManager::IsAllocated(p));
        } else {
            EXPECT_EQ(pool, nullptr);
            EXPECT_TRUE(MemoryManager::IsAllocated(p));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        }
        MemoryManager::Free(p);
    }
}

TEST_F(MemoryManagerTest, ClearedAllocationOfZeroBytesIsNull)
{
    EXPECT_EQ(MemoryManager::AllocCleared(0, true), nullptr);
    void* p = MemoryManager::AllocCleared(1000, true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 1000, 0));
    MemoryManager::Free(p);
}

// A cleared request is zero whatever the heap hands back, however big; the
// block a dirty one left behind included.
TEST_F(MemoryManagerTest, ClearedHeapBlocksAreZeroEvenOverReusedMemory)
{
    for (uint64_t size : {uint64_t{300}, uint64_t{5000}, uint64_t{1} << 20}) {
        SCOPED_TRACE(size);
        for (bool throughAllocCleared : {false, true}) {
            auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(size, false));
            std::memset(dirty, 0xEE, size);
            MemoryManager::Free(dirty);
            void* p = throughAllocCleared ? MemoryManager::AllocCleared(size, true) : MemoryManager::Alloc(size, true);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(AllBytes(p, size, 0));
            MemoryManager::Free(p);
        }
        void* fresh = MemoryManager::ReAlloc(nullptr, size);
        EXPECT_TRUE(AllBytes(fresh, size, 0));
        MemoryManager::Free(fresh);
    }
}

TEST_F(MemoryManagerTest, BeforePoolsAreEnabledEveryRequestIsHeaded)
{
    MemoryManager::PoolsEnabled = false;
    const int64_t before = MemoryManager::TotalBytes();
    void* zero = MemoryManager::Alloc(0, false);
    void* small = MemoryManager::Alloc(24, false);
    MemoryManager::PoolsEnabled = true;
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(MemoryManager::IsAllocated(zero));
    EXPECT_TRUE(MemoryManager::IsAllocated(small));
    EXPECT_EQ(MemoryManager::TotalBytes() - before, 24);
    // Blocks made before the pools came on are still freed through their headers.
    MemoryManager::Free(zero);
    MemoryManager::Free(small);
    EXPECT_EQ(MemoryManager::TotalBytes(), before);
}

TEST_F(MemoryManagerTest, FreedPoolBlockIsTheNextOneHandedOut)
{
    for (uint64_t size : {8u, 32u, 200u, 16384u}) {
        void* a = MemoryManager::Alloc(size, false);
        void* b = MemoryManager::Alloc(size, false);
        CBucketBase* pool = MemoryManager::FindBucket(a);
        ASSERT_NE(pool, nullptr);
        const int32_t used = pool->UsedCount();
        MemoryManager::Free(a);
        EXPECT_EQ(pool->UsedCount(), used - 1);
        EXPECT_EQ(MemoryManager::Alloc(size, false), a) << size;
        MemoryManager::Free(a);
        MemoryManager::Free(b);
    }
}

TEST_F(MemoryManagerTest, FirstGrowthMakesChunkBytesOverBlockSizeLessOneBlocks)
{
    LeakCheckPause chunksStay;
    CBucket<8, 131072, false> pool8;
    pool8.Grow();
    EXPECT_EQ(pool8.FreeCount(), 16383);
    CBucket<16384, 262144, false> pool16k;
    pool16k.Grow();
    EXPECT_EQ(pool16k.FreeCount(), 15);
    VMStackChunkPoolType stack;
    stack.Grow();
    EXPECT_EQ(stack.FreeCount(), 31);

    // Every block lies in the chunk and is aligned to its size; the free list
    // hands out the highest address first.
    void* first = pool16k.Alloc(false);
    void* second = pool16k.Alloc(false);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16384, 0u);
    EXPECT_GT(first, second);
    EXPECT_TRUE(pool16k.CheckFreeList());
    EXPECT_TRUE(pool16k.Free(first));
    EXPECT_TRUE(pool16k.Free(second));
    EXPECT_EQ(pool16k.FreeCount(), 15);

    // The registered pools hold whole chunks of blocks.
    void* p = MemoryManager::Alloc(16384, false);
    CBucketBase* registered = MemoryManager::BucketForSize(16384);
    EXPECT_EQ(registered->UsedCount() + registered->FreeCount(), 15 * registered->ChunkCount());
    MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, PrivatePoolRefusesABlockOfAnotherChunk)
{
    LeakCheckPause chunksStay;
    ObjectBlockPoolType pool;
    pool.Grow();
    alignas(16) unsigned char foreign[64] = {};
    EXPECT_FALSE(pool.Free(foreign + 16));
    EXPECT_EQ(pool.FreeCount(), 65535);
}

// A slab hands out aligned blocks of its size, takes them back in any order
// (the last one back is the next one out), and gives its chunks back only
// when no block is in use.
TEST_F(MemoryManagerTest, SlabReusesItsBlocksAndGivesItsChunksBackWhenUnused)
{
    CBlockSlab slab(40, 4);  // blocks of 48 bytes, four to a chunk
    std::vector<void*> blocks;
    for (int i = 0; i < 9; ++i) {
        blocks.push_back(slab.Alloc());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 16, 0u);
        std::memset(blocks.back(), 0xAB, 40);
    }
    EXPECT_EQ(slab.UsedCount(), 9);
    EXPECT_EQ(slab.ChunkCount(), 3);
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = i + 1; j < blocks.size(); ++j)
            EXPECT_GE(std::abs(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[j])), 48);

    slab.Free(blocks[4]);
    slab.Free(blocks[1]);
    EXPECT_EQ(slab.Alloc(), blocks[1]);
    EXPECT_EQ(slab.Alloc(), blocks[4]);
    EXPECT_FALSE(slab.ReleaseIfUnused());
    EXPECT_EQ(slab.ChunkCount(), 3);

    for (void* b : blocks) slab.Free(b);
    EXPECT_EQ(slab.UsedCount(), 0);
    EXPECT_TRUE(slab.ReleaseIfUnused());
    EXPECT_EQ(slab.ChunkCount(), 0);
    // A slab given back grows again on demand.
    void* again = slab.Alloc();
    EXPECT_NE(again, nullptr);
    slab.Free(again);
    EXPECT_TRUE(slab.ReleaseIfUnused());
}

// Blocks whose size is a whole number of cache lines each start on a line,
// in every chunk: records laid out line by line keep their layout.
TEST_F(MemoryManagerTest, SlabBlocksOfWholeCacheLinesStartOnALine)
{
    CBlockSlab slab(192, 3);
    std::vector<void*> blocks;
    for (int i = 0; i < 7; ++i) {
        blocks.push_back(slab.Alloc());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 64, 0u) << "block " << i;
    }
    EXPECT_EQ(slab.ChunkCount(), 3);
    for (void* b : blocks) slab.Free(b);
    EXPECT_TRUE(slab.ReleaseIfUnused());
}

// Once a slab's chunks hold a large region's worth, it grows by regions of
// that size on their own boundary: the blocks stay whole, apart, on their
// lines and reusable, and every region goes back with the rest. A block too
// large for a region keeps to heap chunks.
TEST_F(MemoryManagerTest, SlabGrowsByLargeRegionsOnceItHoldsOnesWorth)
{
    constexpr size_t kRegion = CBlockSlab::kLargeChunkBytes;
    struct Case {
        size_t blockBytes;
        size_t perChunk;
        int32_t largeChunks;  // to grow after the region's worth of heap chunks
    };
    const Case cases[] = {
        {640, 256, 2},        // records of ten lines, as the instances' slab
        {48, 4096, 1},        // small blocks, many to a region
        {kRegion, 1, 0},      // a block and its chunk's header outgrow a region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockBytes);
        CBlockSlab slab(c.blockBytes, c.perChunk);
        const size_t heapChunkBytes = 64 + c.blockBytes * c.perChunk;
        const size_t heapChunks = (kRegion + heapChunkBytes - 1) / heapChunkBytes;
        const size_t perRegion = (kRegion - 64) / c.blockBytes;
        const size_t count = heapChunks * c.perChunk + (c.largeChunks > 0 ? (c.largeChunks - 1) * perRegion + 1 : 1);
        std::vector<char*> blocks;
        for (size_t i = 0; i < count; ++i) {
            blocks.push_back(static_cast<char*>(slab.Alloc()));
            std::memset(blocks.back(), static_cast<int>(i & 0xFF), c.blockBytes);
        }
        EXPECT_EQ(slab.LargeChunkCount(), c.largeChunks);
        EXPECT_EQ(slab.ChunkCount(), static_cast<int32_t>(heapChunks) + c.largeChunks + (c.largeChunks > 0 ? 0 : 1));
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(static_cast<unsigned char>(blocks[i][c.blockBytes - 1]), i & 0xFF);
            if (c.blockBytes % 64 == 0) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 64, 0u);
            }
        }
        // The blocks of a region lie inside it: those handed out after the
        // heap chunks' blocks.
        for (size_t i = heapChunks * c.perChunk; c.largeChunks > 0 && i < count; ++i) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(blocks[i]);
            EXPECT_EQ(at / kRegion, (at + c.blockBytes - 1) / kRegion) << "block " << i;
        }
        std::vector<char*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_GE(static_cast<size_t>(sorted[i] - sorted[i - 1]), c.blockBytes);

        // Back in a scattered order, and out again last in, first out.
        std::vector<char*> back = blocks;
        std::mt19937 random(7);
        std::shuffle(back.begin(), back.end(), random);
        for (char* b : back) slab.Free(b);
        EXPECT_EQ(slab.Alloc(), back.back());
        slab.Free(back.back());
        EXPECT_TRUE(slab.ReleaseIfUnused());
        EXPECT_EQ(slab.ChunkCount(), 0);
        EXPECT_EQ(slab.LargeChunkCount(), 0);
        // Grown again, it starts with heap chunks.
        void* again = slab.Alloc();
        EXPECT_EQ(slab.LargeChunkCount(), 0);
        slab.Free(again);
        EXPECT_TRUE(slab.ReleaseIfUnused());
    }
}

// Large regions given back with the rest stay mapped as spares, and the
// next growth past the heap chunks takes them again before mapping any new
// one; at most kMaxSpareRegions stay, and the slab's end unmaps them.
TEST_F(MemoryManagerTest, SlabKeepsItsLargeRegionsForTheNextGrowth)
{
    constexpr size_t kRegion = CBlockSlab::kLargeChunkBytes;
    auto regionsOf = [](const std::vector<char*>& blocks, size_t firstLarge) {
        std::vector<uintptr_t> regions;
        for (size_t i = firstLarge; i < blocks.size(); ++i) regions.push_back(reinterpret_cast<uintptr_t>(blocks[i]) / kRegion);
        std::sort(regions.begin(), regions.end());
        regions.erase(std::unique(regions.begin(), regions.end()), regions.end());
        return regions;
    };
    auto mapped = [](uintptr_t region) {
        return msync(reinterpret_cast<void*>(region * kRegion), kRegion, MS_ASYNC) == 0 || errno != ENOMEM;
    };
    std::vector<uintptr_t> kept;
    {
        CBlockSlab slab(640, 256);
        const size_t heapBlocks = (kRegion + 64 + 640 * 256 - 1) / (64 + 640 * 256) * 256;
        const size_t perRegion = (kRegion - 64) / 640;
        const size_t count = heapBlocks + 2 * perRegion + 1;  // three regions
        std::vector<char*> blocks;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            for (size_t i = 0; i < count; ++i) {
                blocks.push_back(static_cast<char*>(slab.Alloc()));
                std::memset(blocks.back(), round + 1, 640);
            }
            EXPECT_EQ(slab.LargeChunkCount(), 3);
            EXPECT_EQ(slab.SpareRegionCount(), 0);
            const std::vector<uintptr_t> regions = regionsOf(blocks, heapBlocks);
            EXPECT_EQ(regions.size(), 3u);
            // The second round's regions are the first round's.
            if (round == 1) {
                EXPECT_EQ(regions, kept);
            }
            kept = regions;
            for (char* b : blocks) slab.Free(b);
            blocks.clear();
            EXPECT_TRUE(slab.ReleaseIfUnused());
            EXPECT_EQ(slab.ChunkCount(), 0);
            EXPECT_EQ(slab.SpareRegionCount(), 3);
            for (uintptr_t r : kept) EXPECT_TRUE(mapped(r));
        }
        // A short growth takes only heap chunks; the spares wait.
        void* one = slab.Alloc();
        EXPECT_EQ(slab.SpareRegionCount(), 3);
        slab.Free(one);
        EXPECT_TRUE(slab.ReleaseIfUnused());
    }
    for (uintptr_t r : kept) EXPECT_FALSE(mapped(r)) << "a spare region outlived its slab";

    // Past the bound, the regions given back are unmapped.
    CBlockSlab small(kRegion / 2 - 64, 1);  // two blocks a region, one a heap chunk
    const int32_t regions = CBlockSlab::kMaxSpareRegions + 2;
    std::vector<void*> blocks;
    while (small.LargeChunkCount() < regions) blocks.push_back(small.Alloc());
    for (void* b : blocks) small.Free(b);
    EXPECT_TRUE(small.ReleaseIfUnused());
    EXPECT_EQ(small.SpareRegionCount(), CBlockSlab::kMaxSpareRegions);
}

// A block that a private pool's caller gives back as its own goes to the
// head of the free list, as a checked one does.
TEST_F(MemoryManagerTest, PrivatePoolTakesItsOwnBlockBackWithoutASearch)
{
    LeakCheckPause chunksStay;
    ObjectBlockPoolType pool;
    void* a = pool.Alloc(false);
    void* b = pool.Alloc(false);
    const int32_t free = pool.FreeCount();
    pool.FreeOwn(a);
    EXPECT_EQ(pool.FreeCount(), free + 1);
    EXPECT_EQ(pool.UsedCount(), 1);
    EXPECT_EQ(pool.Alloc(false), a);
    pool.FreeOwn(a);
    pool.FreeOwn(b);
    EXPECT_TRUE(pool.CheckFreeList());
}

// A pool taken back whole, by an owner that knows none of its blocks is in
// use, keeps its chunks: as it grows again it hands out the same blocks,
// whole and writable, before it makes a chunk of its own.
TEST_F(MemoryManagerTest, APoolTakenBackWholeHandsItsChunksOutAgain)
{
    LeakCheckPause chunksStay;
    CBucket<16384, 262144, false> pool;  // 15 blocks a chunk
    std::vector<void*> before;
    for (int i = 0; i < 20; ++i) before.push_back(pool.Alloc(false));
    EXPECT_EQ(pool.ChunkCount(), 2);
    pool.ReclaimAll();
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(pool.ChunkCount(), 0);

    std::vector<void*> after;
    for (int i = 0; i < 30; ++i) {
        after.push_back(pool.Alloc(false));
        std::memset(after.back(), 0x5A, 16384);
    }
    EXPECT_EQ(pool.ChunkCount(), 2);
    EXPECT_TRUE(pool.CheckFreeList());
    // The 30 blocks of the two chunks, the 20 handed out before among them.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(std::adjacent_find(after.begin(), after.end()), after.end());
    for (void* b : before) EXPECT_TRUE(std::binary_search(after.begin(), after.end(), b));
    for (void* b : after) EXPECT_TRUE(pool.Free(b));
    EXPECT_EQ(pool.FreeCount(), 30);
    // Growing past them makes a new chunk.
    void* more[31];
    for (void*& b : more) b = pool.Alloc(false);
    EXPECT_EQ(pool.ChunkCount(), 3);
    for (void* b : more) pool.FreeOwn(b);
}

namespace {

// Gives back the blocks of `order` (indexes into `blocks`) to the pool of
// `Pools`: through `giveBack` one at a time, or in chains that `putBack`
// puts back, split at random places with single give-backs between them.
template <typename GiveBack, typename PutBack>
void GiveBackAll(const std::vector<void*>& blocks, const std::vector<size_t>& order, bool chained, std::mt19937& random,
                 GiveBack giveBack, PutBack putBack)
{
    BlockChain chain;
    for (size_t index : order) {
        if (!chained) {
            giveBack(blocks[index]);
            continue;
        }
        switch (random() % 8) {
        case 0: putBack(chain); break;
        case 1:
            putBack(chain);
            giveBack(blocks[index]);
            continue;
        default: break;
        }
        chain.Add(blocks[index]);
    }
    putBack(chain);
    EXPECT_EQ(chain.count, 0);
}

// The indexes (into `blocks`) of the next `n` blocks a pool hands out.
template <typename Take>
std::vector<size_t> Taken(const std::vector<void*>& blocks, int n, Take take)
{
    std::vector<size_t> out;
    for (int i = 0; i < n; ++i) {
        void* b = take();
        out.push_back(static_cast<size_t>(std::find(blocks.begin(), blocks.end(), b) - blocks.begin()));
    }
    return out;
}

} // namespace

// Blocks given back in chains leave a slab and a private pool as single
// give-backs in the same order would: the same blocks come out next, in the
// same order, with the same counts. Random orders and chain lengths, two of
// each kind of pool made the same way, one given back block by block.
TEST_F(MemoryManagerTest, BlocksGivenBackInChainsLeaveThePoolAsOneByOne)
{
    LeakCheckPause chunksStay;
    std::mt19937 random(20261214);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int n = 1 + static_cast<int>(random() % 40);
        std::vector<size_t> order(static_cast<size_t>(n));
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        order.resize(1 + random() % order.size());

        std::vector<size_t> slabOrders[2], poolOrders[2];
        int64_t slabUsed[2];
        int32_t poolUsed[2], poolFree[2];
        for (int chained = 0; chained < 2; ++chained) {
            CBlockSlab slab(48, 8);
            std::vector<void*> blocks;
            for (int i = 0; i < n; ++i) blocks.push_back(slab.Alloc());
            GiveBackAll(blocks, order, chained == 1, random, [&](void* b) { slab.Free(b); },
                        [&](BlockChain& c) { slab.FreeChain(c); });
            slabUsed[chained] = slab.UsedCount();
            slabOrders[chained] = Taken(blocks, static_cast<int>(order.size()), [&] { return slab.Alloc(); });
            for (void* b : blocks) slab.Free(b);
            EXPECT_TRUE(slab.ReleaseIfUnused());

            CBucket<64, 4096, false> pool;
            blocks.clear();
            for (int i = 0; i < n; ++i) blocks.push_back(pool.Alloc(false));
            const int32_t freeBefore = pool.FreeCount();
            GiveBackAll(blocks, order, chained == 1, random, [&](void* b) { pool.FreeOwn(b); },
                        [&](BlockChain& c) { pool.FreeOwnChain(c); });
            poolUsed[chained] = pool.UsedCount();
            poolFree[chained] = pool.FreeCount() - freeBefore;
            EXPECT_TRUE(pool.CheckFreeList());
            poolOrders[chained] = Taken(blocks, static_cast<int>(order.size()), [&] { return pool.Alloc(false); });
            for (void* b : blocks) pool.FreeOwn(b);
        }
        EXPECT_EQ(slabUsed[1], slabUsed[0]);
        EXPECT_EQ(slabUsed[0], n - static_cast<int64_t>(order.size()));
        EXPECT_EQ(slabOrders[1], slabOrders[0]);
        EXPECT_EQ(poolUsed[1], poolUsed[0]);
        EXPECT_EQ(poolFree[1], poolFree[0]);
        EXPECT_EQ(poolFree[0], static_cast<int32_t>(order.size()));
        EXPECT_EQ(poolOrders[1], poolOrders[0]);
    }
}

TEST_F(MemoryManagerTest, ReAllocOfAPoolBlockGrowsOnlyPastItsBlock)
{
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(20, true));
    for (int i = 0; i < 32; ++i) p[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 32), p);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 5), p);

    CBucketBase* pool32 = MemoryManager::BucketForSize(32);
    const int32_t freeBefore = pool32->FreeCount();
    auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 33));
    ASSERT_NE(q, p);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(q[i], i + 1);
    EXPECT_TRUE(AllBytes(q + 32, 64 - 32, 0));
    EXPECT_EQ(pool32->FreeCount(), freeBefore + 1) << "the old block is back on its free list";
    EXPECT_EQ(MemoryManager::Alloc(32, false), p);
    MemoryManager::Free(p);
    MemoryManager::Free(q);
}

TEST_F(MemoryManagerTest, ReAllocOfAHeapBlock)
{
    const int64_t before = MemoryManager::TotalBytes();
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(1000, false));
    std::memset(p, 0xAB, 1000);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 10), p) << "blocks never shrink";
    EXPECT_EQ(MemoryManager::TotalBytes() - before, 1000);

    auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 3000));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(AllBytes(q, 1000, 0xAB));
    EXPECT_TRUE(AllBytes(q + 1000, 2000, 0));
    EXPECT_EQ(MemoryManager::TotalBytes() - before, 3000);
    MemoryManager::Free(q);
    EXPECT_EQ(MemoryManager::TotalBytes(), before);

    void* fresh = MemoryManager::ReAlloc(nullptr, 40);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(AllBytes(fresh, 40, 0));
    MemoryManager::Free(fresh);
    EXPECT_EQ(MemoryManager::ReAlloc(nullptr, 0), nullptr);
}

TEST_F(MemoryManagerTest, ReAllocThroughHeapAndPoolSizesKeepsEveryByteAndZeroesOnlyTheGrowth)
{
    // Each step fills the whole block with its own byte, so that a step that
    // zeroed too much (or too little, or lost a byte in a move) shows.
    const int64_t before = MemoryManager::TotalBytes();
    const uint64_t sizes[] = {300, 301, 4096, 16000, 16384, 16385, 200000, 1 << 20, 3 << 20, 9 << 20};
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(100, false));
    std::memset(p, 1, 100);
    uint64_t size = 100;
    unsigned char fill = 1;
    for (uint64_t next : sizes) {
        SCOPED_TRACE(next);
        auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, next));
        ASSERT_NE(q, nullptr);
        // A pool block is as big as its class: its growth starts there.
        const CBucketBase* pool = MemoryManager::BucketForSize(size);
        const uint64_t kept = pool != nullptr ? static_cast<uint64_t>(pool->BlockSize()) : size;
        EXPECT_TRUE(AllBytes(q, size, fill));
        EXPECT_TRUE(AllBytes(q + kept, next - kept, 0));
        fill = static_cast<unsigned char>(fill + 1);
        std::memset(q, fill, next);
        p = q;
        size = next;
    }
    EXPECT_EQ(MemoryManager::TotalBytes() - before, static_cast<int64_t>(size));
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::TotalBytes(), before);
}

TEST_F(MemoryManagerTest, ReAllocIntoALargerPoolClearsTheWholeBlockForLaterGrowthInsideIt)
{
    // A used block of the 32-byte pool goes back to its free list dirty; the
    // growth below takes it again.
    auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(32, false));
    std::memset(dirty, 0xEE, 32);
    MemoryManager::Free(dirty);

    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(16, false));
    std::memset(p, 0x11, 16);
    auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 20));
    ASSERT_EQ(q, dirty);
    EXPECT_TRUE(AllBytes(q, 16, 0x11));
    EXPECT_TRUE(AllBytes(q + 16, 4, 0));
    // Growth that the block already holds hands it back as it is: the bytes
    // past the earlier request must already be zero.
    ASSERT_EQ(MemoryManager::ReAlloc(q, 32), q);
    EXPECT_TRUE(AllBytes(q + 16, 16, 0));
    MemoryManager::Free(q);
}

TEST_F(MemoryManagerTest, ReAllocToFourGibibytesOrMoreIsNeverTakenForASmallRequest)
{
    // The low 32 bits of these sizes are below the block's size.
    for (uint64_t size : {(uint64_t{1} << 62) + 8, (uint64_t{1} << 62)}) {
        for (uint64_t start : {uint64_t{16}, uint64_t{1000}}) {
            auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(start, true));
            p[0] = 0x5A;
            EXPECT_EQ(MemoryManager::ReAlloc(p, size), nullptr) << "such a block cannot be had";
            EXPECT_EQ(p[0], 0x5A) << "the old block is left as it was";
            MemoryManager::Free(p);
        }
    }
    EXPECT_EQ(MemoryManager::Alloc(UINT64_MAX - 8, false), nullptr) << "size + header overflows";
}

TEST_F(MemoryManagerTest, ReAllocOfAForeignPointerIsRefused)
{
    // A pointer well inside a buffer of our own, so that reading in front of
    // it is legal.
    alignas(16) unsigned char buffer[256];
    std::memset(buffer, 0x11, sizeof buffer);
    ConsoleCapture console;
    EXPECT_EQ(MemoryManager::ReAlloc(buffer + 128, 512), nullptr);
    EXPECT_EQ(console.Text(), "Why are we reallocing a block that we didn't alloc?!\n");
    EXPECT_TRUE(AllBytes(buffer, sizeof buffer, 0x11));
    EXPECT_FALSE(MemoryManager::IsAllocated(buffer + 128));
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
}

TEST_F(MemoryManagerTest, HeapAllocationAndFreeRestoreTheTotal)
{
    const int64_t before = MemoryManager::TotalBytes();
    void* a = MemoryManager::Alloc(300, false);
    void* b = MemoryManager::Alloc(70000, false);
    void* pooled = MemoryManager::Alloc(100, false);
    EXPECT_EQ(MemoryManager::TotalBytes() - before, 70300) << "pool blocks are not counted";
    MemoryManager::Free(a);
    MemoryManager::Free(b);
    MemoryManager::Free(pooled);
    MemoryManager::Free(nullptr);
    EXPECT_EQ(MemoryManager::TotalBytes(), before);
}

TEST_F(MemoryManagerTest, ManyThreadsAllocatingAndFreeingLoseNothing)
{
    const int64_t totalBefore = MemoryManager::TotalBytes();
    CBucketBase* pool64 = MemoryManager::BucketForSize(64);
    const int32_t usedBefore = pool64->UsedCount();

    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
            const uint64_t sizes[] = {1, 8, 24, 64, 100, 256, 300, 2000, 16384};
            std::vector<std::pair<unsigned char*, uint64_t>> live;
            for (int i = 0; i < 20000; ++i) {
                if (live.size() < 64 && (rng() & 1)) {
                    const uint64_t size = sizes[rng() % std::size(sizes)];
                    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, false));
                    std::memset(p, t + 1, size);
                    live.emplace_back(p, size);
                } else if (!live.empty()) {
                    const size_t at = rng() % live.size();
                    auto [p, size] = live[at];
                    if (!AllBytes(p, size, static_cast<unsigned char>(t + 1))) ++failures[t];
                    if (size < 300 && (rng() & 3) == 0) {
                        p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, size * 2 + 1));
                        if (!AllBytes(p, size, static_cast<unsigned char>(t + 1))) ++failures[t];
                    }
                    MemoryManager::Free(p);
                    live[at] = live.back();
                    live.pop_back();
                }
            }
            for (auto [p, size] : live) MemoryManager::Free(p);
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    EXPECT_EQ(MemoryManager::TotalBytes(), totalBefore);
    EXPECT_EQ(pool64->UsedCount(), usedBefore);
    EXPECT_TRUE(pool64->CheckFreeList());
}

} // namespace

} // namespace memory_manager_test
