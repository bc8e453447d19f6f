#pragma once
// A thread of its own that runs one job at a time for its caller: the phone
// host's UI thread in the test host, each host's device thread in the frame
// benchmark (one GL context is current on one thread).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pellory_test {

class Worker {
public:
    Worker() : m_thread([this] { Loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_job = std::move(job);
        m_done = false;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_done; });
    }
    // Starts a job without waiting for it.
    void Start(std::function<void()> job)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_job = std::move(job);
        m_done = false;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_done; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [&] { return m_stop || m_job; });
            if (m_stop) return;
            auto job = std::move(m_job);
            m_job = nullptr;
            hold.unlock();
            job();
            hold.lock();
            m_done = true;
            m_changed.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_done = true;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace pellory_test
