/*
 * Checks a CThread from start to stop, sharing a Work on the test's stack with the thread's
 * function through m_argument. Two tests end a started thread with Thread_Stop, one while its
 * function still loops and one after it has returned; the last calls Thread_RunBody directly.
 */
#include "runner/foundation/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace worker_thread_test {

namespace {

struct Work {
    std::atomic<int> rounds{0};
    bool returned = false;  // written by the worker, read after the stop
};

int WorkUntilStopped(CThread* thread)
{
    auto* work = static_cast<Work*>(thread->m_argument);
    for (;;) {
        // Counted before the stop check, so even a stop requested at once leaves one round.
        ++work->rounds;
        if (thread->StopRequested()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    work->returned = true;
    return 0;
}

int WorkOnce(CThread* thread)
{
    auto* work = static_cast<Work*>(thread->m_argument);
    ++work->rounds;
    work->returned = true;
    return 7;
}

TEST(WorkerThread, StartsRunsAndStopsWaitingForTheFunction)
{
    Work work;
    auto* thread = new CThread();
    EXPECT_FALSE(thread->m_running);
    thread->m_argument = &work;
    thread->m_function = &WorkUntilStopped;
    ASSERT_TRUE(Thread_Start(thread));
    while (work.rounds.load() < 3) std::this_thread::yield();

    Thread_Stop(thread);
    EXPECT_EQ(thread, nullptr);
    EXPECT_TRUE(work.returned);
    const int rounds = work.rounds.load();
    // Five milliseconds would fit several 1 ms rounds, so a worker still looping would change the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(work.rounds.load(), rounds);
}

TEST(WorkerThread, StoppingAThreadThatHasFinishedReturnsAtOnce)
{
    Work work;
    auto* thread = new CThread();
    thread->m_argument = &work;
    thread->m_function = &WorkOnce;
    ASSERT_TRUE(Thread_Start(thread, WorkItemPriority::Low));
    while (thread->m_running.load()) std::this_thread::yield();
    // Read before Thread_Stop, so m_running must clear only after the function has returned.
    EXPECT_TRUE(work.returned);
    Thread_Stop(thread);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(work.rounds.load(), 1);
}

TEST(WorkerThread, RunBodyReturnsTheResultAndClearsRunning)
{
    Work work;
    CThread thread;
    thread.m_argument = &work;
    thread.m_function = &WorkOnce;
    // Set by hand because no Thread_Start runs here; otherwise the cleared flag below would prove
    // nothing.
    thread.m_running = true;
    EXPECT_EQ(Thread_RunBody(&thread), 7);
    EXPECT_FALSE(thread.m_running);
    EXPECT_FALSE(thread.StopRequested());
    thread.RequestStop();
    EXPECT_TRUE(thread.StopRequested());
}

} // namespace

} // namespace worker_thread_test
