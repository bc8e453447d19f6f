// Event maps built on other threads while the runner thread reads the map
// table: each map is seen whole or not at all (the sanitizers watch the
// rest).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"

namespace ds_threads_test {

namespace {

constexpr int kThreads = 4;
constexpr int kMapsPerThread = 50;

TEST(DsThreads, EventMapsAreSeenWholeOrNotAtAll)
{
    std::atomic<bool> start{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!start) std::this_thread::yield();
            for (int i = 0; i < kMapsPerThread; ++i) {
                const std::string who = std::to_string(t);
                const DsMapPair pairs[] = {{"id", double(i), nullptr}, {"who", 0, who.c_str()}, {"id", 99, nullptr}};
                const int32_t m = DsMap_CreateFromPairs(3, pairs);
                DsMap_AddReal(m, "status", 1);
                DsMap_AddString(m, "result", "text");
                DsMap_AddInt(m, "count", 3);
                // The pairs map is complete once placed; the additions go
                // in under the lock, so a reader sees 2, then more.
                DS_AutoMutex lock;
                CDS_Map* map = DsMap_Get(m);
                EXPECT_NE(map, nullptr);
                if (map != nullptr) {
                    EXPECT_EQ(map->Size(), 5);
                }
            }
            ++done;
        });
    }
    start = true;
    int seen = 0;
    while (done < kThreads || seen == 0) {
        DS_AutoMutex lock;
        for (int32_t i = 0; i < g_DsTables.maps.count; ++i) {
            const CDS_Map* map = g_DsTables.maps.Get(i);
            if (map == nullptr) continue;
            ++seen;
            const int size = map->Size();
            EXPECT_TRUE(size >= 2 && size <= 5) << size;
            // Every value is whole: reading each touches its text.
            map->ForEach([](const CDS_MapElement* e) {
                if (e->m_value.kind == VALUE_STRING) {
                    EXPECT_NE(e->m_value.pRefString->m_thing, nullptr);
                }
            });
        }
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(g_DsTables.maps.count, kThreads * kMapsPerThread);
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) {
        CDS_Map* map = g_DsTables.maps.Get(i);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Size(), 5);
    }
    // Freed from several threads too.
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; ++t)
        freers.emplace_back([t] {
            for (int i = t; i < kThreads * kMapsPerThread; i += kThreads) DsMap_Free(i);
        });
    for (std::thread& t : freers) t.join();
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) EXPECT_EQ(g_DsTables.maps.Get(i), nullptr);
}

// The lock is re-entrant for its holder and excludes every other thread:
// threads that take it (and take it again inside) around a plain counter
// lose no increment, and sleepers are woken when it is let go.
TEST(DsThreads, TheLockIsReentrantAndExclusive)
{
    constexpr int kIncrements = 20000;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < kIncrements; ++i) {
                DS_AutoMutex outer;
                const int64_t seen = counter;
                {
                    DS_AutoMutex inner;  // the holder takes it again
                    counter = seen + 1;
                }
                if (i % 1000 == 0) std::this_thread::yield();  // let the others queue up
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    DS_AutoMutex lock;
    EXPECT_EQ(counter, int64_t{kThreads} * kIncrements);
}

} // namespace

} // namespace ds_threads_test
