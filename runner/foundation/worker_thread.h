#pragma once
// CThread ties a background work item to its owner: the function to run, the
// owner's object, a stop request under a lock, and a running flag that the
// owner waits on before it deletes the thread object.

#include <atomic>
#include <mutex>

#include "platform/threads/work_item.h"

class CThread;
using CThreadFunction = int (*)(CThread* thread);

class CThread {
public:
    CThread() = default;
    ~CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The worker's check, once per round of its work.
    bool StopRequested();
    // The owner's request; the worker sees it at its next check.
    void RequestStop();

    bool m_stopRequested = false;  // under m_lock
    // Set by the owner before the start, cleared by the work item once the
    // function has returned and all its effects are visible.
    std::atomic<bool> m_running{false};
    void* m_argument = nullptr;
    CThreadFunction m_function = nullptr;
    std::mutex m_lock;
};

// The body of the work item: calls the function with the thread object, then
// clears the running flag. Returns the function's result.
int Thread_RunBody(CThread* thread);

// Sets the running flag and submits the thread's work item. False (and
// running cleared) when it could not be started.
bool Thread_Start(CThread* thread, WorkItemPriority priority = WorkItemPriority::Normal);

// Requests the stop, waits until the function has returned, deletes the
// thread object and forgets it.
void Thread_Stop(CThread*& thread);
