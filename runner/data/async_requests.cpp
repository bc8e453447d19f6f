#include "runner/data/async_requests.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "runner/data/buffer.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

AsyncRequestState g_AsyncRequests;

namespace {

// Made once and never destroyed: a producer thread may still release it
// while the process exits. The function-local static makes the first
// creation safe when two threads reach it together.
// The holder and its takes are kept beside the mutex, so that an exit road
// can let go of every take its thread holds.
struct ListLockRecord {
    std::recursive_mutex mutex;
    // The holder's thread (0: none); only the holder writes its own id.
    std::atomic<uintptr_t> owner{0};
    int32_t depth = 0;  // the holder's takes; only the holder touches it
};

ListLockRecord& ListLock()
{
    static auto* lock = new ListLockRecord;
    return *lock;
}

uintptr_t Self() { return static_cast<uintptr_t>(pthread_self()); }

} // namespace

// Takes a context out of the list; the caller holds the lock.
void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* context)
{
    for (HTTP_REQ_CONTEXT** link = &g_AsyncRequests.head; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == context) {
            *link = context->m_pNext;
            context->m_pNext = nullptr;
            return;
        }
    }
}

void AsyncRequest_MoveToEnd(HTTP_REQ_CONTEXT* context)
{
    AsyncRequest_Unlink(context);
    HTTP_REQ_CONTEXT** link = &g_AsyncRequests.head;
    while (*link != nullptr) link = &(*link)->m_pNext;
    *link = context;
}

void AsyncRequest_CleanUpAndDelete(HTTP_REQ_CONTEXT* context)
{
    if (context->m_cleanup != nullptr) context->m_cleanup(context);
    delete context;
}

void AsyncRequestList_CreateLock() { ListLock(); }
void AsyncRequestList_Lock()
{
    ListLockRecord& lock = ListLock();
    lock.mutex.lock();
    if (lock.depth++ == 0) lock.owner.store(Self(), std::memory_order_relaxed);
}

void AsyncRequestList_Unlock()
{
    ListLockRecord& lock = ListLock();
    if (--lock.depth == 0) lock.owner.store(0, std::memory_order_relaxed);
    lock.mutex.unlock();
}

void AsyncRequestList_ReleaseHeld()
{
    ListLockRecord& lock = ListLock();
    if (lock.owner.load(std::memory_order_relaxed) != Self()) return;
    const int32_t takes = lock.depth;
    lock.depth = 0;
    lock.owner.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < takes; ++i) lock.mutex.unlock();
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, AsyncProcessFunction process, AsyncCleanupFunction cleanup,
                                   void* userData, bool append)
    : m_process(process), m_cleanup(cleanup), m_pUserData(userData)
{
    AsyncRequestList_AutoLock list;
    DS_AutoMutex ds;
    if (append && g_AsyncRequests.head != nullptr) {
        HTTP_REQ_CONTEXT* last = g_AsyncRequests.head;
        while (last->m_pNext != nullptr) last = last->m_pNext;
        last->m_pNext = this;
    } else {
        m_pNext = g_AsyncRequests.head;
        g_AsyncRequests.head = this;
    }
    m_pURL = url != nullptr ? ZVStrDup(url) : nullptr;
    m_id = g_AsyncRequests.nextId++;
    m_headerMap = DsMap_Create();
    m_headerMapSerial = DsMap_Serial(m_headerMap);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    AsyncRequestList_AutoLock list;
    MemoryManager::Free(m_pData);
    MemoryManager::Free(m_pURL);
    RValue_Release(&m_text);
    m_pData = nullptr;
    m_pURL = nullptr;
    if (m_headerMap >= 0) DsMap_FreeIfSame(m_headerMap, m_headerMapSerial);
    m_headerMap = -1;
}

void HTTP_REQ_CONTEXT::ParseResponseHeaders(char* text)
{
    if (text == nullptr) return;
    AsyncRequestList_AutoLock list;
    DS_AutoMutex ds;
    // An abandoned context has no map any more, and a map a script put in
    // the slot is not the context's.
    CDS_Map* map = m_headerMap >= 0 ? DsMap_Get(m_headerMap) : nullptr;
    if (map == nullptr || map->m_serial != m_headerMapSerial) return;
    char* save = nullptr;
    for (char* line = strtok_r(text, "\r\n", &save); line != nullptr; line = strtok_r(nullptr, "\r\n", &save)) {
        char* separator = std::strstr(line, ": ");
        if (separator == nullptr) continue;
        *separator = '\0';
        // Add keeps the value of a name already present.
        map->AddText(line, 0, separator + 2);
    }
}

HTTP_REQ_CONTEXT* AsyncRequest_Find(int32_t id)
{
    for (HTTP_REQ_CONTEXT* c = g_AsyncRequests.head; c != nullptr; c = c->m_pNext)
        if (c->m_id == id) return c;
    return nullptr;
}

HTTP_REQ_CONTEXT* CreateAsyncEventWithDSMap(int32_t map, int32_t subtype)
{
    auto* record = new AsyncEventRecord{map, subtype, -1, DsMap_Serial(map)};
    AsyncRequestList_AutoLock list;
    auto* context = new HTTP_REQ_CONTEXT(nullptr, AsyncEventWithDSMap_Process, AsyncEventWithDSMap_Cleanup, record,
                                         true);
    // Complete before the lock is let go: the pass never sees it pending.
    context->m_status = kRequestComplete;
    return context;
}

int32_t AsyncEventWithDSMap_Process(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapOut)
{
    auto* record = static_cast<AsyncEventRecord*>(userData);
    *mapOut = record->map;
    // The pass frees the map from here on; the clean-up must not free the
    // index again, which a map made meanwhile may already have taken.
    record->map = -1;
    return record->subtype;
}

void AsyncEventWithDSMap_Cleanup(HTTP_REQ_CONTEXT* context)
{
    auto* record = static_cast<AsyncEventRecord*>(context->m_pUserData);
    if (record == nullptr) return;
    if (record->map >= 0) DsMap_FreeIfSame(record->map, record->mapSerial);
    if (record->buffer >= 0) Buffer_Free(record->buffer);
    delete record;
    context->m_pUserData = nullptr;
}

void AsyncRequests_EndGame()
{
    AsyncRequestList_AutoLock list;
    DS_AutoMutex ds;
    HTTP_REQ_CONTEXT* context = g_AsyncRequests.head;
    while (context != nullptr) {
        HTTP_REQ_CONTEXT* next = context->m_pNext;
        if (!context->m_abandoned && context->m_poll != nullptr) {
            // Work the pass does itself has no producer that could still
            // hold the request: finish what must not be lost, then drop it.
            if (context->m_finishAtGameEnd && context->m_status != kRequestComplete) context->m_poll(context);
            AsyncRequest_Unlink(context);
            AsyncRequest_CleanUpAndDelete(context);
        } else if (context->m_abandoned) {
            // Abandoned in an earlier game: it owns nothing of this one.
        } else if (context->m_status == kRequestComplete) {
            AsyncRequest_Unlink(context);
            AsyncRequest_CleanUpAndDelete(context);
        } else {
            context->m_abandoned = true;
            context->m_active = 0;
            if (context->m_headerMap >= 0) DsMap_FreeIfSame(context->m_headerMap, context->m_headerMapSerial);
            context->m_headerMap = -1;
        }
        context = next;
    }
    g_AsyncRequests.asyncLoad = -1;
    g_AsyncRequests.iapData = -1;
}

void AsyncRequestState::Reset()
{
    AsyncRequestList_AutoLock list;
    DS_AutoMutex ds;
    while (head != nullptr) {
        HTTP_REQ_CONTEXT* context = head;
        head = context->m_pNext;
        AsyncRequest_CleanUpAndDelete(context);
    }
    nextId = 0;
    asyncLoad = -1;
    iapData = -1;
}
