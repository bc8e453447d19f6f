#include "runner/run/async_dispatch.h"

#include <cstdint>

#include "runner/data/async_requests.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/objects/objects.h"
#include "runner/world/events.h"

namespace {

// The subtypes this pass performs: 60-64, 67 and 69-75.
bool Performed(int32_t subtype)
{
    return (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
}

} // namespace

void AsyncRequests_ProcessPass()
{
    AsyncRequestList_AutoLock list;
    DS_AutoMutex ds;
    int32_t& asyncLoad = g_AsyncRequests.asyncLoad;
    HTTP_REQ_CONTEXT* context = g_AsyncRequests.head;
    while (context != nullptr) {
        if (context->m_abandoned) {
            // Its game has ended: once its producer is done with it, it goes
            // without an event.
            if (context->m_status == kRequestComplete) {
                AsyncRequest_Unlink(context);
                AsyncRequest_CleanUpAndDelete(context);
                context = g_AsyncRequests.head;
            } else {
                context = context->m_pNext;
            }
            continue;
        }
        if (context->m_active == 0) {
            context = context->m_pNext;
            continue;
        }
        if (context->m_poll != nullptr) context->m_poll(context);
        if (context->m_status == kRequestInProgress) {
            if (context->m_process != nullptr) {
                const DsMapPair pairs[] = {
                    {"id", static_cast<double>(context->m_id), nullptr},
                    {"status", 1, nullptr},
                    {"url", 0, context->m_pURL},
                    {"contentLength", static_cast<double>(context->m_contentLength), nullptr},
                    {"sizeDownloaded", static_cast<double>(context->m_sizeDownloaded), nullptr},
                };
                const int32_t map = DsMap_CreateFromPairs(5, pairs);
                const uint64_t serial = DsMap_Serial(map);
                asyncLoad = map;
                PerformEventAll(EVENT_OTHER, 62);
                // Only the map made here: the event's code may have destroyed
                // it and made another that took its index.
                DsMap_FreeIfSame(map, serial);
                asyncLoad = -1;
            }
            context = context->m_pNext;
        } else if (context->m_status == kRequestComplete) {
            AsyncRequest_Unlink(context);
            asyncLoad = -1;
            int32_t subtype = 0;
            if (context->m_process != nullptr) subtype = context->m_process(context, context->m_pUserData, &asyncLoad);
            const int32_t map = asyncLoad;
            const uint64_t serial = DsMap_Serial(map);
            if (Performed(subtype)) PerformEventAll(EVENT_OTHER, subtype);
            // Only the map the process function made: the event's code may
            // have destroyed it and made another that took its index.
            if (map >= 0) DsMap_FreeIfSame(map, serial);
            asyncLoad = -1;
            AsyncRequest_CleanUpAndDelete(context);
            context = g_AsyncRequests.head;
        } else {
            context = context->m_pNext;
        }
    }
}
