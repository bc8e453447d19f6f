#pragma once
// The runner-wide allocator: size-class pools of fixed-size blocks for small
// requests (once start-up switches them on) and headed heap blocks for the
// rest, all under one recursive lock.

#include <cstddef>
#include <cstdint>

// Whether pool blocks are poisoned while free (AddressSanitizer builds);
// GCC says that AddressSanitizer is on by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define RUNNER_POOLS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUNNER_POOLS_POISON 1
#endif
#endif

// One pool of equal-sized blocks, grown a chunk at a time and never shrunk.
// Blocks given back in a run (the end of a room), linked in the caller's
// hands and then put on their pool's free list at once, which leaves it as
// one give-back after another would: the last block added is the next one
// taken. Nothing else may give a block back to that pool while the chain
// holds blocks.
struct BlockChain {
    void* head = nullptr;
    void* tail = nullptr;
    int64_t count = 0;
    void Add(void* block)
    {
        *static_cast<void**>(block) = head;
        if (head == nullptr) tail = block;
        head = block;
        ++count;
    }
};

class CBucketBase {
public:
    // Forgets every chunk and block without releasing the chunks.
    virtual int Reset();
    // True when every free block lies inside one of the pool's chunks. A stray
    // block sets the corruption flag and halts: a damaged free list cannot be
    // trusted for a single further allocation.
    virtual bool CheckFreeList() = 0;
    virtual int BlockSize() const = 0;
    // Puts a block back on the free list (it is handed out next).
    virtual bool Free(void* block) = 0;

    // Takes every block back at once, for an owner that knows none of them
    // is in use any more: the chunks are kept and their blocks handed out
    // again as the pool grows, as a new chunk's would be.
    void ReclaimAll();

    int32_t UsedCount() const { return m_usedCount; }
    int32_t FreeCount() const { return m_freeCount; }
    int32_t ChunkCount() const;

protected:
    // Pools are static objects, never deleted through the base.
    ~CBucketBase() = default;

    struct Chunk {
        Chunk* next;         // the chunk made before this one
        CBucketBase* owner;  // the pool the chunk belongs to
        // the data area follows
    };

    void* Pop(bool clear, int blockSize);
    void Push(void* block, int blockSize);
    void PushChain(BlockChain& chain, int blockSize);
    bool ChunkHolds(const void* block, size_t chunkBytes) const;
    bool CheckFreeListIn(size_t chunkBytes) const;
    void AddChunk(size_t blockSize, size_t chunkBytes, bool registered);

    Chunk* m_chunks = nullptr;
    Chunk* m_spareChunks = nullptr;  // taken back whole, waiting to be used again
    void* m_freeList = nullptr;
    int32_t m_usedCount = 0;
    int32_t m_freeCount = 0;
};

template <int BlockBytes, int ChunkBytes, bool Registered>
class CBucket final : public CBucketBase {
    static_assert(BlockBytes >= static_cast<int>(sizeof(void*)), "a free block holds a link");
    static_assert((BlockBytes & (BlockBytes - 1)) == 0, "blocks are aligned to their size");

public:
    static constexpr int kBlocksPerChunk = ChunkBytes / BlockBytes - 1;

    bool CheckFreeList() override { return CheckFreeListIn(ChunkBytes); }
    int BlockSize() const override { return BlockBytes; }
    bool Free(void* block) override
    {
        // Registered pools are reached through the allocator's chunk table,
        // which has already proved the block is ours.
        if (!Registered && !ChunkHolds(block, ChunkBytes)) return false;
        Push(block, BlockBytes);
        return true;
    }

    // Puts back a block that this pool's Alloc handed out, which its caller
    // knows: no search of the chunks.
    void FreeOwn(void* block)
    {
#if defined(RUNNER_POOLS_POISON)
        Push(block, BlockBytes);
#else
        *static_cast<void**>(block) = m_freeList;
        m_freeList = block;
        ++m_freeCount;
        --m_usedCount;
#endif
    }

    // Puts back, as FreeOwn one after another would, the blocks of a chain
    // (BlockChain::Add) that this pool's Alloc handed out; the chain is
    // then empty.
    void FreeOwnChain(BlockChain& chain)
    {
        if (chain.count != 0) PushChain(chain, BlockBytes);
    }

    // Adds one chunk of blocks to the free list.
    void Grow() { AddChunk(BlockBytes, ChunkBytes, Registered); }

    // Takes the head of the free list, growing first when it is empty.
    void* Alloc(bool clear)
    {
        if (m_freeList == nullptr) Grow();
        return Pop(clear, BlockBytes);
    }
};

class MemoryManager {
public:
    static void* Alloc(uint64_t size, bool clear);
    static void* AllocCleared(uint64_t size, bool clear);
    static void Free(void* block);
    // Grow-only: a block asked to shrink is returned as it is; growth is
    // zero-filled, unless clearGrowth is false: the new bytes are then left
    // as they come, for a caller that writes them itself.
    static void* ReAlloc(void* block, uint64_t size, bool clearGrowth = true);
    // True for a headed heap block of the allocator; false for null, pool
    // blocks and foreign pointers.
    static bool IsAllocated(const void* block);

    // Set once by start-up; until then every request goes to the heap.
    static bool PoolsEnabled;
    // Sum of the requested sizes of all live heap blocks (pool blocks are not
    // counted). Changed under the lock, read without it.
    static int64_t TotalBytes();
    // Blocks handed out and not yet given back: live heap blocks and the
    // used blocks of the registered pools (a pool's chunks are not counted).
    static int64_t LiveBlocks();
    // Moves the figure without an allocation (tests of the report of large totals).
    static void AdjustTotalBytes(int64_t delta);
    // The bytes the calling thread has been handed since it started: heap
    // and pool blocks, the growth of a block, and the blocks of the short
    // texts' own allocator (CountMade). It only grows: the difference of two
    // readings is what the thread made between them (the debugger bounds
    // the memory its watch code makes by it).
    static int64_t BytesMade();
    static void CountMade(uint64_t bytes);

    // The registered pool that serves a request of this size, or null when
    // the size goes to the heap.
    static CBucketBase* BucketForSize(uint64_t size);
    // The registered pool whose chunk holds the pointer, or null.
    static CBucketBase* FindBucket(const void* pointer);
    // Set when a pool's free list was found damaged.
    static bool CorruptionDetected;

private:
    static void* PoolAlloc(uint64_t size, bool clear);
    friend class CBucketBase;
    static void AddChunk(const void* first, const void* last);
};

// The interpreter's private pool of 32 KB stack chunks.
using VMStackChunkPoolType = CBucket<32768, 1048576, false>;
extern VMStackChunkPoolType VMStackChunkPool;
void VMStack_GrowChunks();

// The object model's private pool of 16-byte blocks.
using ObjectBlockPoolType = CBucket<16, 1048576, false>;
extern ObjectBlockPoolType ObjectBlockPool;

// The object model's private pool of 32-byte blocks: the nodes of the
// objects' instance lists and of the instance-id map.
using ListNodePoolType = CBucket<32, 262144, false>;
extern ListNodePoolType ListNodePool;

// The object model's private pool of variable slot tables of eight entries
// (16 bytes each), the size every object's table starts at.
using SlotTablePoolType = CBucket<128, 1048576, false>;
extern SlotTablePoolType SlotTablePool;

// Blocks of one size (any multiple of 16 bytes) in chunks of a fixed count,
// on a free list and without a lock: for one owner's records that come and
// go in numbers (game instances), whose blocks then cost no search and no
// heap call to give back. The chunks go back to the heap when the owner asks
// and no block is in use.
// Once the chunks hold kLargeChunkBytes, each further chunk is a region of
// that size on its own boundary, which the system is asked to back with one
// large page: a pass over tens of thousands of records then needs one
// address translation per region instead of one per few records. Regions
// given back stay mapped as spares, up to kMaxSpareRegions, and are used
// again before any new one is mapped: a game that ends its instances and
// makes as many again (a saved game's load) finds their pages already
// there. The spares go when the slab does.
class CBlockSlab {
public:
    constexpr CBlockSlab(size_t blockBytes, size_t blocksPerChunk)
        : m_blockBytes((blockBytes + 15) & ~static_cast<size_t>(15)), m_blocksPerChunk(blocksPerChunk)
    {
    }
    ~CBlockSlab();
    CBlockSlab(const CBlockSlab&) = delete;
    CBlockSlab& operator=(const CBlockSlab&) = delete;

    // A block of the slab's size, its bytes as they come.
    void* Alloc();
    // Puts back a block that Alloc handed out.
    void Free(void* block);
    // Puts back, as Free one after another would, the blocks of a chain
    // (BlockChain::Add) that Alloc handed out; the chain is then empty.
    void FreeChain(BlockChain& chain);
    // Gives every chunk back to the heap when no block is in use; false (and
    // nothing happens) while one is.
    bool ReleaseIfUnused();
    int64_t UsedCount() const { return m_used; }
    int32_t ChunkCount() const;
    // Chunks that are regions of kLargeChunkBytes of their own.
    int32_t LargeChunkCount() const;
    // Regions given back and kept for the next growth.
    int32_t SpareRegionCount() const { return m_spareRegionCount; }

    static constexpr size_t kLargeChunkBytes = size_t{2} << 20;
    static constexpr int32_t kMaxSpareRegions = 32;

private:
    // A chunk starts on a cache line and its header takes one, so that
    // blocks whose size is a multiple of a line each start on one.
    struct alignas(64) Chunk {
        Chunk* next;
        size_t bytes;  // the header included
        bool large;    // a mapped region of its own, else a heap block
    };
    void Grow();

    size_t m_blockBytes;
    size_t m_blocksPerChunk;
    size_t m_chunkBytes = 0;  // of every chunk, headers included
    Chunk* m_chunks = nullptr;
    Chunk* m_spareRegions = nullptr;  // large regions given back, still mapped
    int32_t m_spareRegionCount = 0;
    void* m_freeList = nullptr;
    int64_t m_used = 0;
};

// Event-log hooks: no event log is ever opened, so both do nothing.
void EventLog_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void EventLog_Write(const void* data, int length);
