#include "runner/http/http_wait_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "platform/threads/work_item.h"

namespace {

struct Wait {
    void (*function)(void*);
    void* argument;
};

// Made once and never destroyed: a pool thread may still be ending while
// the process exits.
struct Pool {
    std::mutex lock;
    std::condition_variable idle;
    std::deque<Wait> queue;
    int32_t threads = 0;  // pool threads started and not yet ended
    int32_t pending = 0;  // waits queued or running
};
Pool& ThePool()
{
    static auto* pool = new Pool;
    return *pool;
}

void RunPoolThread(void*)
{
    Pool& pool = ThePool();
    std::unique_lock<std::mutex> guard(pool.lock);
    while (!pool.queue.empty()) {
        const Wait wait = pool.queue.front();
        pool.queue.pop_front();
        guard.unlock();
        wait.function(wait.argument);
        guard.lock();
        if (--pool.pending == 0) pool.idle.notify_all();
    }
    // Seen empty and ended under one hold of the lock: a wait queued after
    // this finds one thread fewer and starts another.
    --pool.threads;
}

} // namespace

bool HttpWaitPool_Queue(void (*function)(void*), void* argument)
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    try {
        pool.queue.push_back(Wait{function, argument});
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++pool.pending;
    if (pool.threads >= kHttpWaitThreads) return true;
    ++pool.threads;
    if (WorkItem_RunAsync(&RunPoolThread, nullptr, WorkItemPriority::Normal, kHttpWaitStackBytes)) return true;
    --pool.threads;
    // The threads that run take it in its turn.
    if (pool.threads > 0) return true;
    pool.queue.pop_back();
    if (--pool.pending == 0) pool.idle.notify_all();
    return false;
}

void HttpWaitPool_WaitForIdle()
{
    Pool& pool = ThePool();
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.idle.wait(guard, [&] { return pool.pending == 0; });
}
