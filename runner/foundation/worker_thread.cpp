/*
 * Runs a CThread's function as an asynchronous work item and lets the owner stop it. Thread_Start
 * raises m_running, Thread_RunBody drops it as its last touch of the object, and Thread_Stop waits
 * for that before deleting.
 */
#include "runner/foundation/worker_thread.h"

#include <thread>

namespace {

void RunWorkItem(void* thread)
{
    Thread_RunBody(static_cast<CThread*>(thread));
}

} // namespace

bool CThread::StopRequested()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopRequested;
}

void CThread::RequestStop()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopRequested = true;
}

int Thread_RunBody(CThread* thread)
{
    const int result = thread->m_function != nullptr ? thread->m_function(thread) : 0;
    // The owner may delete the object as soon as this is seen: nothing touches
    // it afterwards.
    thread->m_running.store(false, std::memory_order_release);
    return result;
}

bool Thread_Start(CThread* thread, WorkItemPriority priority)
{
    if (thread == nullptr) return false;
    // Raised before submission, as the item may finish before WorkItem_RunAsync returns; raised
    // later, the flag could stay set and Thread_Stop would wait forever.
    thread->m_running.store(true, std::memory_order_release);
    if (WorkItem_RunAsync(&RunWorkItem, thread, priority)) return true;
    thread->m_running.store(false, std::memory_order_release);
    return false;
}

void Thread_Stop(CThread*& thread)
{
    if (thread == nullptr) return;
    // Stopping is cooperative: a function that neither checks StopRequested nor returns keeps the
    // caller yielding below.
    thread->RequestStop();
    while (thread->m_running.load(std::memory_order_acquire)) std::this_thread::yield();
    delete thread;
    thread = nullptr;
}
