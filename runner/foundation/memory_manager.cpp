#include "runner/foundation/memory_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <sys/mman.h>

#include "runner/foundation/console.h"

// GCC says that AddressSanitizer is on by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define RUNNER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUNNER_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(RUNNER_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Reads that must not be checked by AddressSanitizer: the header words in
// front of a pointer that may not be ours, and the links of free blocks,
// which stay poisoned while they sit on a free list.
#define NO_ASAN __attribute__((no_sanitize("address")))

namespace {

constexpr uint32_t kMagic1 = 0xDEADC0DE;
constexpr uint32_t kMagic2 = 0xBAADB00B;

// The record in front of every heap block. The requested size keeps its low
// 32 bits in the first word; the high 32 bits go into the word the layout
// leaves unused, so that blocks of 4 GiB and more keep their true size.
struct MemBlockHeader {
    int32_t size;
    uint32_t magic1;
    uint32_t magic2;
    uint32_t sizeHigh;
    uint64_t zero;
    uint64_t unused;
};
static_assert(sizeof(MemBlockHeader) == 32, "the header keeps payloads 16-byte aligned");

MemBlockHeader* HeaderOf(const void* block)
{
    return reinterpret_cast<MemBlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(MemBlockHeader));
}

NO_ASAN bool HasMagic(const void* block)
{
    const MemBlockHeader* h = HeaderOf(block);
    return h->magic1 == kMagic1 && h->magic2 == kMagic2;
}

NO_ASAN uint64_t HeaderSize(const void* block)
{
    const MemBlockHeader* h = HeaderOf(block);
    return static_cast<uint64_t>(static_cast<uint32_t>(h->size)) | (static_cast<uint64_t>(h->sizeHigh) << 32);
}

NO_ASAN void* LoadLink(void* block)
{
    return *static_cast<void**>(block);
}

// Large blocks stay with the process once freed. By default the C heap maps
// a large block on its own and unmaps it at free, and gives the top of the
// heap back to the system once it holds more than a little free memory: a
// game that makes and drops a big array or buffer every step would then
// fault every page of it in again each time. Blocks up to 32 MiB (the most
// the heap accepts for this setting) come from the heap, and up to 256 MiB
// of free memory at its top stays mapped for the next request.
constexpr int kMapThreshold = 32 << 20;
constexpr int kTrimThreshold = 256 << 20;

std::recursive_mutex* MakeMemoryManagerMutex(void* storage)
{
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    return new (storage) std::recursive_mutex;
}

// Recursive for its owner; made on the first call (during static
// initialisation, which is also when the heap's thresholds are set) and
// never destroyed, so that frees during static destruction still find it.
// It lives in static storage, not on the heap: a library that holds the
// runner unloads without leaving it behind.
std::recursive_mutex& MemoryManagerMutex()
{
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* mutex = MakeMemoryManagerMutex(storage);
    return *mutex;
}

struct ChunkRange {
    uintptr_t first;
    uintptr_t last;
};

// Chunks of the registered pools in ascending address order. Kept on the
// heap, never in the pools it describes.
ChunkRange* g_chunkTable = nullptr;
int g_chunkCount = 0;
int g_chunkCapacity = 0;

constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<16384, 262144, true> g_pool16384;

} // namespace

bool MemoryManager::PoolsEnabled = false;
bool MemoryManager::CorruptionDetected = false;
namespace {
// The counter behind MemoryManager::TotalBytes (a function, so that the
// header stays free of <atomic>).
std::atomic<int64_t> g_totalBytes{0};
std::atomic<int64_t> g_heapBlocks{0};
// Each thread's own count, read by that thread alone: what other threads
// allocate meanwhile never counts against the code a thread runs.
thread_local int64_t t_bytesMade = 0;
} // namespace

int64_t MemoryManager::TotalBytes() { return g_totalBytes.load(std::memory_order_relaxed); }

int64_t MemoryManager::BytesMade() { return t_bytesMade; }

void MemoryManager::CountMade(uint64_t bytes) { t_bytesMade += static_cast<int64_t>(bytes); }

int64_t MemoryManager::LiveBlocks()
{
    std::lock_guard<std::recursive_mutex> lock(MemoryManagerMutex());
    int64_t live = g_heapBlocks.load(std::memory_order_relaxed);
    for (const CBucketBase* pool : {static_cast<const CBucketBase*>(&g_pool8), static_cast<const CBucketBase*>(&g_pool16),
                                    static_cast<const CBucketBase*>(&g_pool32), static_cast<const CBucketBase*>(&g_pool64),
                                    static_cast<const CBucketBase*>(&g_pool128), static_cast<const CBucketBase*>(&g_pool256),
                                    static_cast<const CBucketBase*>(&g_pool16384)})
        live += pool->UsedCount();
    return live;
}

void MemoryManager::AdjustTotalBytes(int64_t delta) { g_totalBytes.fetch_add(delta, std::memory_order_relaxed); }

constinit VMStackChunkPoolType VMStackChunkPool;
constinit ObjectBlockPoolType ObjectBlockPool;
constinit ListNodePoolType ListNodePool;
constinit SlotTablePoolType SlotTablePool;

// --- CBucketBase -----------------------------------------------------------

int CBucketBase::Reset()
{
    m_chunks = nullptr;
    m_spareChunks = nullptr;
    m_freeList = nullptr;
    m_usedCount = 0;
    m_freeCount = 0;
    return 0;
}

int32_t CBucketBase::ChunkCount() const
{
    int32_t n = 0;
    for (const Chunk* c = m_chunks; c != nullptr; c = c->next) ++n;
    return n;
}

void* CBucketBase::Pop(bool clear, int blockSize)
{
    void* block = m_freeList;
    UNPOISON(block, blockSize);
    m_freeList = *static_cast<void**>(block);
    --m_freeCount;
    ++m_usedCount;
    if (clear) std::memset(block, 0, static_cast<size_t>(blockSize));
    return block;
}

void CBucketBase::Push(void* block, int blockSize)
{
    *static_cast<void**>(block) = m_freeList;
    POISON(block, blockSize);
    m_freeList = block;
    ++m_freeCount;
    --m_usedCount;
}

namespace {

// Links a chain's blocks in front of a free list, poisoned while they sit
// there as single give-backs leave them; the list's new head.
void* SpliceChain(const BlockChain& chain, void* freeList, size_t blockBytes)
{
    *static_cast<void**>(chain.tail) = freeList;
#if defined(RUNNER_ADDRESS_SANITIZER)
    for (void* b = chain.head; b != freeList;) {
        void* next = *static_cast<void**>(b);
        POISON(b, blockBytes);
        b = next;
    }
#else
    (void)blockBytes;
#endif
    return chain.head;
}

} // namespace

void CBucketBase::PushChain(BlockChain& chain, int blockSize)
{
    m_freeList = SpliceChain(chain, m_freeList, static_cast<size_t>(blockSize));
    m_freeCount += static_cast<int32_t>(chain.count);
    m_usedCount -= static_cast<int32_t>(chain.count);
    chain = BlockChain{};
}

bool CBucketBase::ChunkHolds(const void* block, size_t chunkBytes) const
{
    const auto p = reinterpret_cast<uintptr_t>(block);
    for (const Chunk* c = m_chunks; c != nullptr; c = c->next) {
        const auto data = reinterpret_cast<uintptr_t>(c + 1);
        if (p >= data && p < data + chunkBytes) return true;
    }
    return false;
}

bool CBucketBase::CheckFreeListIn(size_t chunkBytes) const
{
    for (void* block = m_freeList; block != nullptr; block = LoadLink(block)) {
        if (!ChunkHolds(block, chunkBytes)) {
            MemoryManager::CorruptionDetected = true;
            DebugConsole->Output("Memory pool free list corrupted at %p\n", block);
            std::abort();
        }
    }
    return true;
}

void CBucketBase::ReclaimAll()
{
    // The spare chunks go first: they were taken back before these.
    Chunk** end = &m_spareChunks;
    while (*end != nullptr) end = &(*end)->next;
    *end = m_chunks;
    m_chunks = nullptr;
    m_freeList = nullptr;
    m_usedCount = 0;
    m_freeCount = 0;
}

void CBucketBase::AddChunk(size_t blockSize, size_t chunkBytes, bool registered)
{
    const size_t allocation = chunkBytes + blockSize + sizeof(Chunk);
    // A chunk taken back whole is used again as it is (a registered one
    // stays registered); otherwise a new one comes from the heap.
    Chunk* chunk = m_spareChunks;
    const bool reused = chunk != nullptr;
    if (reused) m_spareChunks = chunk->next;
    else chunk = static_cast<Chunk*>(::operator new(allocation));
    char* raw = reinterpret_cast<char*>(chunk);
    chunk->next = m_chunks;
    chunk->owner = this;
    m_chunks = chunk;

    char* data = raw + sizeof(Chunk);
    UNPOISON(data, chunkBytes + blockSize);
    std::memset(data, 'x', chunkBytes + blockSize);
    if (registered && !reused) MemoryManager::AddChunk(raw, raw + allocation - 1);

    // The first block is the first multiple of the block size strictly after
    // the start of the data area, so that every block is aligned to its size.
    const auto start = reinterpret_cast<uintptr_t>(data);
    uintptr_t block = (start / blockSize + 1) * blockSize;
    const size_t count = chunkBytes / blockSize - 1;
    for (size_t i = 0; i < count; ++i, block += blockSize) {
        void* b = reinterpret_cast<void*>(block);
        *static_cast<void**>(b) = m_freeList;
        POISON(b, blockSize);
        m_freeList = b;
        ++m_freeCount;
    }
}

// --- pool registry -----------------------------------------------------------

void MemoryManager::AddChunk(const void* first, const void* last)
{
    if (g_chunkTable == nullptr) {
        g_chunkCapacity = 16;
        g_chunkTable = static_cast<ChunkRange*>(std::malloc(sizeof(ChunkRange) * g_chunkCapacity));
        if (g_chunkTable == nullptr) throw std::bad_alloc();
    }
    if (g_chunkCount + 1 >= g_chunkCapacity) {
        const int capacity = g_chunkCapacity * 3 / 2;
        auto* table = static_cast<ChunkRange*>(std::realloc(g_chunkTable, sizeof(ChunkRange) * capacity));
        if (table == nullptr) throw std::bad_alloc();
        g_chunkTable = table;
        g_chunkCapacity = capacity;
    }
    const ChunkRange range{reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(last)};
    ChunkRange* end = g_chunkTable + g_chunkCount;
    ChunkRange* at = std::find_if(g_chunkTable, end, [&](const ChunkRange& r) { return r.first > range.first; });
    std::memmove(at + 1, at, sizeof(ChunkRange) * static_cast<size_t>(end - at));
    *at = range;
    ++g_chunkCount;
}

CBucketBase* MemoryManager::FindBucket(const void* pointer)
{
    // The table read as one ascending list of addresses first0, last0,
    // first1, last1, ...: the first address not below the pointer is a
    // last-byte entry exactly when the pointer lies inside that chunk (after
    // its first byte).
    const auto p = reinterpret_cast<uintptr_t>(pointer);
    int lo = 0;
    int hi = g_chunkCount * 2;
    auto at = [](int i) { return (i & 1) ? g_chunkTable[i / 2].last : g_chunkTable[i / 2].first; };
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (at(mid) < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= g_chunkCount * 2 || (lo & 1) == 0) return nullptr;
    // A chunk begins with its link and then its owning pool.
    return reinterpret_cast<CBucketBase* const*>(g_chunkTable[lo / 2].first)[1];
}

CBucketBase* MemoryManager::BucketForSize(uint64_t size)
{
    if (size <= 8) return &g_pool8;
    if (size <= 16) return &g_pool16;
    if (size <= 32) return &g_pool32;
    if (size <= 64) return &g_pool64;
    if (size <= 128) return &g_pool128;
    if (size <= 256) return &g_pool256;
    if (size == 16384) return &g_pool16384;
    return nullptr;
}

void* MemoryManager::PoolAlloc(uint64_t size, bool clear)
{
    if (!PoolsEnabled) return nullptr;
    if (size <= 8) return g_pool8.Alloc(clear);
    if (size <= 16) return g_pool16.Alloc(clear);
    if (size <= 32) return g_pool32.Alloc(clear);
    if (size <= 64) return g_pool64.Alloc(clear);
    if (size <= 128) return g_pool128.Alloc(clear);
    if (size <= 256) return g_pool256.Alloc(clear);
    if (size == 16384) return g_pool16384.Alloc(clear);
    return nullptr;
}

// --- the allocator -----------------------------------------------------------

void* MemoryManager::Alloc(uint64_t size, bool clear)
{
    std::lock_guard<std::recursive_mutex> lock(MemoryManagerMutex());
    if (void* block = PoolAlloc(size, clear)) {
        t_bytesMade += static_cast<int64_t>(size);
        return block;
    }
    if (size > UINT64_MAX - sizeof(MemBlockHeader)) return nullptr;

    // A cleared heap block comes from calloc, which knows when its memory is
    // fresh from the system (already zero) and then writes nothing.
    auto* header = static_cast<MemBlockHeader*>(clear ? std::calloc(1, size + sizeof(MemBlockHeader))
                                                      : std::malloc(size + sizeof(MemBlockHeader)));
    if (header == nullptr) return nullptr;
    header->size = static_cast<int32_t>(static_cast<uint32_t>(size));
    header->magic1 = kMagic1;
    header->magic2 = kMagic2;
    header->sizeHigh = static_cast<uint32_t>(size >> 32);
    header->zero = 0;
    POISON(header, sizeof(MemBlockHeader));
    g_totalBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    t_bytesMade += static_cast<int64_t>(size);
    return header + 1;
}

void* MemoryManager::AllocCleared(uint64_t size, bool clear)
{
    if (size == 0) return nullptr;
    // Alloc clears pool blocks whole and heap blocks through calloc.
    return Alloc(size, clear);
}

void MemoryManager::Free(void* block)
{
    if (block == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(MemoryManagerMutex());
    CBucketBase* bucket = FindBucket(block);
    if (bucket != nullptr && bucket->Free(block)) return;
    if (HasMagic(block)) {
        g_totalBytes.fetch_sub(static_cast<int64_t>(HeaderSize(block)), std::memory_order_relaxed);
        g_heapBlocks.fetch_sub(1, std::memory_order_relaxed);
        MemBlockHeader* header = HeaderOf(block);
        UNPOISON(header, sizeof(MemBlockHeader));
        std::free(header);
        return;
    }
    // A block that the heap handed out directly.
    std::free(block);
}

void* MemoryManager::ReAlloc(void* block, uint64_t size, bool clearGrowth)
{
    if (block == nullptr) return AllocCleared(size, clearGrowth);

    std::lock_guard<std::recursive_mutex> lock(MemoryManagerMutex());
    uint64_t oldSize;
    CBucketBase* const oldBucket = FindBucket(block);
    if (CBucketBase* bucket = oldBucket) {
        oldSize = static_cast<uint64_t>(bucket->BlockSize());
    } else if (HasMagic(block)) {
        oldSize = HeaderSize(block);
    } else {
        DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }
    // Blocks never shrink. Sizes are compared in full: a request of 4 GiB or
    // more must never pass for a small one.
    if (oldSize >= size) return block;

    // A heap block grows in place where the heap can (large blocks are
    // remapped rather than copied); either way only the new part is zeroed,
    // once, so that growing an array element by element stays linear.
    const bool newPooled = PoolsEnabled && BucketForSize(size) != nullptr;
    if (oldBucket == nullptr && !newPooled && size <= UINT64_MAX - sizeof(MemBlockHeader)) {
        MemBlockHeader* header = HeaderOf(block);
        UNPOISON(header, sizeof(MemBlockHeader));
        auto* moved = static_cast<MemBlockHeader*>(std::realloc(header, size + sizeof(MemBlockHeader)));
        if (moved == nullptr) {
            POISON(header, sizeof(MemBlockHeader));
            return nullptr;
        }
        moved->size = static_cast<int32_t>(static_cast<uint32_t>(size));
        moved->sizeHigh = static_cast<uint32_t>(size >> 32);
        POISON(moved, sizeof(MemBlockHeader));
        g_totalBytes.fetch_add(static_cast<int64_t>(size - oldSize), std::memory_order_relaxed);
        t_bytesMade += static_cast<int64_t>(size - oldSize);
        void* grown = moved + 1;
        if (clearGrowth) std::memset(static_cast<char*>(grown) + oldSize, 0, size - oldSize);
        return grown;
    }

    // A pool block is cleared whole past the copied bytes: a later growth
    // inside it is served by the same block and takes its bytes as they are.
    // Every byte is written once, copied or cleared.
    void* grown = Alloc(size, false);
    if (grown == nullptr) return nullptr;
    const uint64_t blockBytes = newPooled ? static_cast<uint64_t>(BucketForSize(size)->BlockSize()) : size;
    std::memcpy(grown, block, oldSize);
    if (clearGrowth) std::memset(static_cast<char*>(grown) + oldSize, 0, blockBytes - oldSize);
    Free(block);
    return grown;
}

bool MemoryManager::IsAllocated(const void* block)
{
    if (block == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(MemoryManagerMutex());
    // Pool blocks carry no header; do not read in front of them.
    if (FindBucket(block) != nullptr) return false;
    return HasMagic(block);
}

// --- private pools -----------------------------------------------------------

void* CBlockSlab::Alloc()
{
    if (m_freeList == nullptr) Grow();
    void* block = m_freeList;
    UNPOISON(block, m_blockBytes);
    m_freeList = *static_cast<void**>(block);
    ++m_used;
    return block;
}

void CBlockSlab::Free(void* block)
{
    if (block == nullptr) return;
    *static_cast<void**>(block) = m_freeList;
    POISON(block, m_blockBytes);
    m_freeList = block;
    --m_used;
}

void CBlockSlab::FreeChain(BlockChain& chain)
{
    if (chain.count == 0) return;
    m_freeList = SpliceChain(chain, m_freeList, m_blockBytes);
    m_used -= chain.count;
    chain = BlockChain{};
}

namespace {

// A region of `bytes` (a power of two) on a boundary of its own size, with
// large pages asked for; null when the system gives none.
char* MapAlignedRegion(size_t bytes)
{
    void* map = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (start + bytes - 1) & ~(static_cast<uintptr_t>(bytes) - 1);
    if (aligned > start) munmap(map, aligned - start);
    if (aligned + bytes < start + 2 * bytes) munmap(reinterpret_cast<void*>(aligned + bytes), start + 2 * bytes - aligned - bytes);
    // Only advice: without large pages the region works as any other.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

} // namespace

void CBlockSlab::Grow()
{
    size_t blocks = m_blocksPerChunk;
    size_t bytes = sizeof(Chunk) + m_blockBytes * blocks;
    char* raw = nullptr;
    const bool wantLarge = m_chunkBytes >= kLargeChunkBytes && sizeof(Chunk) + m_blockBytes <= kLargeChunkBytes;
    if (wantLarge && m_spareRegions != nullptr) {
        // A spare's pages are already there (and poisoned but for its header).
        raw = reinterpret_cast<char*>(m_spareRegions);
        m_spareRegions = m_spareRegions->next;
        --m_spareRegionCount;
        UNPOISON(raw, kLargeChunkBytes);
    } else if (wantLarge) {
        raw = MapAlignedRegion(kLargeChunkBytes);
    }
    const bool large = wantLarge && raw != nullptr;
    // The regions all start on the same boundary: each starts its blocks a
    // few lines further on than the one before, so that the lines a pass
    // reads of every block do not all fall on the same cache sets.
    size_t colour = 0;
    if (large) {
        bytes = kLargeChunkBytes;
        const size_t lines = m_blockBytes / alignof(Chunk);
        if (lines > 1) colour = (m_chunkBytes / kLargeChunkBytes % lines) * alignof(Chunk);
        if (sizeof(Chunk) + colour + m_blockBytes > bytes) colour = 0;
        blocks = (bytes - sizeof(Chunk) - colour) / m_blockBytes;
    } else {
        raw = static_cast<char*>(::operator new(bytes, std::align_val_t{alignof(Chunk)}));
    }
    auto* chunk = reinterpret_cast<Chunk*>(raw);
    chunk->next = m_chunks;
    chunk->bytes = bytes;
    chunk->large = large;
    m_chunks = chunk;
    m_chunkBytes += bytes;
    // Blocks are handed out from the front of the chunk.
    char* data = raw + sizeof(Chunk) + colour;
    for (size_t i = blocks; i-- > 0;) {
        void* b = data + i * m_blockBytes;
        *static_cast<void**>(b) = m_freeList;
        POISON(b, m_blockBytes);
        m_freeList = b;
    }
}

bool CBlockSlab::ReleaseIfUnused()
{
    if (m_used != 0) return false;
    for (Chunk* c = m_chunks; c != nullptr;) {
        Chunk* next = c->next;
        UNPOISON(c, c->bytes);
        if (c->large && m_spareRegionCount < kMaxSpareRegions) {
            c->next = m_spareRegions;
            m_spareRegions = c;
            ++m_spareRegionCount;
            POISON(reinterpret_cast<char*>(c) + sizeof(Chunk), c->bytes - sizeof(Chunk));
        } else if (c->large) {
            munmap(c, c->bytes);
        } else {
            ::operator delete(c, std::align_val_t{alignof(Chunk)});
        }
        c = next;
    }
    m_chunks = nullptr;
    m_chunkBytes = 0;
    m_freeList = nullptr;
    return true;
}

CBlockSlab::~CBlockSlab()
{
    // Chunks with blocks still in use stay with their holders.
    while (Chunk* c = m_spareRegions) {
        m_spareRegions = c->next;
        UNPOISON(c, kLargeChunkBytes);
        munmap(c, kLargeChunkBytes);
    }
    m_spareRegionCount = 0;
}

int32_t CBlockSlab::ChunkCount() const
{
    int32_t n = 0;
    for (const Chunk* c = m_chunks; c != nullptr; c = c->next) ++n;
    return n;
}

int32_t CBlockSlab::LargeChunkCount() const
{
    int32_t n = 0;
    for (const Chunk* c = m_chunks; c != nullptr; c = c->next) n += c->large ? 1 : 0;
    return n;
}

void VMStack_GrowChunks()
{
    VMStackChunkPool.Grow();
}

// --- event log -----------------------------------------------------------------

void EventLog_Printf(const char*, ...)
{
    // No event log is ever opened.
}

void EventLog_Write(const void*, int)
{
}
