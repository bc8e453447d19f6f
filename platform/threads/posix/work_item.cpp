/*
 * Runs a function once on a detached thread of its own: the caller packs the function, its
 * argument and its priority into a heap record, which the new thread copies and frees before it
 * calls the function.
 */
#include "platform/threads/work_item.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>

namespace {

struct WorkItem {
    void (*function)(void*);
    void* argument;
    WorkItemPriority priority;
};

void* RunWorkItem(void* record)
{
    const WorkItem item = *static_cast<WorkItem*>(record);
    delete static_cast<WorkItem*>(record);
    // Raising a priority needs privileges; lowering one does not.
    if (item.priority == WorkItemPriority::Low) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
    item.function(item.argument);
    return nullptr;
}

} // namespace

bool WorkItem_RunAsync(void (*function)(void*), void* argument, WorkItemPriority priority, size_t stackBytes)
{
    if (function == nullptr) return false;
    auto* item = new (std::nothrow) WorkItem{function, argument, priority};
    if (item == nullptr) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete item;
        return false;
    }
    // Detached, so the thread's resources are released at its end without a join.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // pthread_attr_setstacksize refuses sizes below the minimum, so a small request is raised to
    // it.
    if (stackBytes > 0) pthread_attr_setstacksize(&attributes, std::max<size_t>(stackBytes, PTHREAD_STACK_MIN));
    pthread_t thread{};
    const int failed = pthread_create(&thread, &attributes, &RunWorkItem, item);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        // No thread took the record, so it is still owned here.
        delete item;
        return false;
    }
    return true;
}
