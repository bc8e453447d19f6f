/*
 * Runs posted jobs in order on one thread, which the first post starts, or on the caller when no
 * thread can be made. Post appends to a queue and Run takes from its front, under one mutex that
 * is released while a job runs, so a job may itself post. Drain compares counts kept under that
 * mutex to learn when earlier work is done.
 */
#include "platform/store/store_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Post(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread: the job runs here, still after the ones before
                // it (there are none: they would have needed the thread).
                lock.unlock();
                job();
                return;
            }
        }
        m_jobs.push_back(std::move(job));
        m_wake.notify_all();
    }

    void Drain()
    {
        // On the worker, the running job would wait for its own end.
        if (std::this_thread::get_id() == m_thread.get_id()) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) return;
        // Jobs begun plus jobs waiting: with 3 begun and 2 waiting, the wait ends at 5 finished,
        // and jobs posted later do not prolong it.
        const unsigned long long mine = m_posted + m_jobs.size();
        m_done.wait(lock, [&] { return m_finished >= mine || m_stopping; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_posted;
            lock.unlock();
            job();
            // Frees the job's captures before it counts as finished, and outside the lock, since a
            // captured object's destructor may post.
            job = nullptr;
            lock.lock();
            ++m_finished;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_jobs;
    // Jobs taken off the queue, and jobs finished.
    unsigned long long m_posted = 0;
    unsigned long long m_finished = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

Worker& TheWorker()
{
    static Worker worker;
    return worker;
}

} // namespace

void StoreWorker_Post(std::function<void()> job) { TheWorker().Post(std::move(job)); }

void StoreWorker_Drain() { TheWorker().Drain(); }
