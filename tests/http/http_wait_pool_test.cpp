// The threads that wait for HTTP answers: however many waits are queued at
// once, no more than the pool's threads run them at a time, every one runs
// once, and waiting for the pool to be idle waits for the last of them.

#include "runner/http/http_wait_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace http_wait_pool_test {

namespace {

// What the waits share: how many run now and at most, and how often each
// ran. The first ones hold until the pool is full, so that the most at once
// is the pool's size whatever the machine's speed.
struct Record {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    bool full = false;
    std::vector<int> runs;
};

struct Wait {
    Record* record;
    int index;
};

void RunWait(void* argument)
{
    const auto* wait = static_cast<Wait*>(argument);
    Record& r = *wait->record;
    std::unique_lock<std::mutex> hold(r.lock);
    ++r.runs[static_cast<size_t>(wait->index)];
    r.most = std::max(r.most, ++r.running);
    if (r.running == kHttpWaitThreads) r.full = true;
    r.changed.notify_all();
    // The cap only keeps a machine that could not start every thread from
    // hanging (its run fails below).
    r.changed.wait_for(hold, std::chrono::seconds(60), [&] { return r.full; });
    r.full = true;
    --r.running;
}

TEST(HttpWaitPool, RunsEveryWaitOnceAtMostThePoolsThreadsAtATime)
{
    constexpr int kWaits = 3 * kHttpWaitThreads + 5;
    Record record;
    record.runs.assign(kWaits, 0);
    std::vector<Wait> waits;
    for (int i = 0; i < kWaits; ++i) waits.push_back({&record, i});
    for (Wait& wait : waits) ASSERT_TRUE(HttpWaitPool_Queue(&RunWait, &wait));
    HttpWaitPool_WaitForIdle();
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.running, 0);
    EXPECT_EQ(record.most, kHttpWaitThreads);
    EXPECT_EQ(std::count(record.runs.begin(), record.runs.end(), 1), kWaits) << "each wait ran once";
}

}  // namespace

} // namespace http_wait_pool_test
