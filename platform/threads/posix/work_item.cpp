#include "platform/threads/work_item.h"

#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

bool WorkItem_RunAsync(void (*function)(void*), void* argument, WorkItemPriority priority)
{
    if (function == nullptr) return false;
    try {
        std::thread([function, argument, priority] {
            // Raising a priority needs privileges; lowering one does not.
            if (priority == WorkItemPriority::Low) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
            function(argument);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
