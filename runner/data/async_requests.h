#pragma once
// Asynchronous request contexts: every result that reaches the scripts as an
// asynchronous event travels as one. A context is made when the work starts
// and linked into one process-wide list; whatever thread finishes the work
// completes it (status 7) under the request-list lock; once per frame the
// run loop's pass performs the event of each completed context on every
// instance with `async_load` naming its map, then frees the map and the
// context.
//
// Locks: the request-list lock is re-entrant and always taken before the
// data-structure lock; the pass holds both while it calls process and
// clean-up functions and performs events.
//
// Game end: a completed context that was not delivered is discarded (its
// clean-up runs while the maps and buffers it names still belong to it); a
// pending one is abandoned: its header map goes with the game's data
// structures and it forgets the index, so that neither its completion nor
// its destruction touches a map of the next game. It is never delivered; the
// pass deletes it (running its clean-up) once its producer completes it.

#include <cstdint>
#include <string>

#include "runner/foundation/rvalue.h"

struct HTTP_REQ_CONTEXT;

// Builds the event's map, stores its index in *mapOut and returns the
// "other" event subtype to perform.
using AsyncProcessFunction = int32_t (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
// Frees what the user data owns.
using AsyncCleanupFunction = void (*)(HTTP_REQ_CONTEXT* context);
// Called by the pass every frame before the status is looked at.
using AsyncPollFunction = void (*)(HTTP_REQ_CONTEXT* context);

enum : int32_t { kRequestPending = 1, kRequestInProgress = 3, kRequestComplete = 7 };

struct HTTP_REQ_CONTEXT {
    // Links the new context into the list (append: behind the last one, so
    // that such contexts are delivered in posting order; else at the head),
    // gives it the next id and an empty response-header map. The URL is
    // copied and may be null.
    HTTP_REQ_CONTEXT(const char* url, AsyncProcessFunction process, AsyncCleanupFunction cleanup, void* userData,
                     bool append);
    // Frees the data, the URL and the header map; does not unlink.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Adds the "name: value" lines of a response-header text to the header
    // map; the first value of a name wins, lines without ": " add nothing.
    // The text is cut into pieces in place.
    void ParseResponseHeaders(char* text);

    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    uint8_t m_active = 1;
    int32_t m_status = kRequestPending;
    AsyncProcessFunction m_process = nullptr;
    AsyncCleanupFunction m_cleanup = nullptr;
    AsyncPollFunction m_poll = nullptr;
    void* m_pUserData = nullptr;
    char* m_pURL = nullptr;
    int32_t m_id = 0;
    int32_t m_httpStatus = 200;
    int32_t m_headerMap = -1;
    // The header map is freed only while its slot still holds the map made
    // here: a script may destroy it in its event and make a map that takes
    // the same index.
    uint64_t m_headerMapSerial = 0;
    int32_t m_kind = 0;
    uint8_t* m_pData = nullptr;  // memory-manager block, owned
    int32_t m_dataLength = 0;
    // The answer as a text (up to its first zero byte), made where the answer
    // arrived, so that the event hands the game this text itself and the
    // frame copies nothing; unset when there is none (then m_pData holds
    // the answer).
    RValue m_text = RValue_Unset();
    int32_t m_sizeDownloaded = 0;
    int32_t m_contentLength = -1;
    // Why the transport failed the request (its negative code), 0 when it
    // did not.
    int32_t m_transportError = 0;
    // Why the request failed, for its console line, when its code does not
    // say (nothing sent, the transport's own words); empty otherwise.
    std::string m_failure;
    // Left pending when its game ended: never delivered.
    bool m_abandoned = false;
    // Work that must not be lost when its game ends before the next pass
    // (files a save holds in memory): the poll runs once at game end, and
    // the request then goes without an event, like every polled request.
    bool m_finishAtGameEnd = false;
};

// The request list and what goes with it.
struct AsyncRequestState {
    HTTP_REQ_CONTEXT* head = nullptr;  // guarded by the request-list lock
    int32_t nextId = 0;                // never reset while the process runs
    // The map of the asynchronous event being performed (the built-in
    // variable async_load); -1 outside such an event. Runner thread only.
    int32_t asyncLoad = -1;
    // The map of the last in-app purchase event (the built-in variable
    // iap_data): the purchase dispatch sets it before each event and leaves
    // it; -1 before a game's first. Runner thread only.
    int32_t iapData = -1;

    // Deletes every context, as in a fresh process: the ids start at 0.
    void Reset();
};
extern AsyncRequestState g_AsyncRequests;

// The request-list lock, made once per process (start-up makes it; taking it
// makes it too).
void AsyncRequestList_CreateLock();
void AsyncRequestList_Lock();
void AsyncRequestList_Unlock();
// Lets go of every take of the lock that the calling thread holds (none when
// it holds none): for an exit road that never returns to the code that took
// it, so that threads the exit waits for are not kept waiting on the lock.
void AsyncRequestList_ReleaseHeld();
class AsyncRequestList_AutoLock {
public:
    AsyncRequestList_AutoLock() { AsyncRequestList_Lock(); }
    ~AsyncRequestList_AutoLock() { AsyncRequestList_Unlock(); }
    AsyncRequestList_AutoLock(const AsyncRequestList_AutoLock&) = delete;
    AsyncRequestList_AutoLock& operator=(const AsyncRequestList_AutoLock&) = delete;
};

// The context of an id, or null; the caller holds the request-list lock.
HTTP_REQ_CONTEXT* AsyncRequest_Find(int32_t id);

// The user data of CreateAsyncEventWithDSMap contexts. A buffer index of
// 0 or more is deleted from the buffer table with the map. The map is freed
// only while its slot holds the map that was posted (mapSerial).
struct AsyncEventRecord {
    int32_t map;
    int32_t subtype;
    int32_t buffer;
    uint64_t mapSerial;
};
// Posts a finished event: the next pass performs "other" event `subtype`
// with async_load = map, then frees the map (unless the event's code
// destroyed it). Any thread; events posted this way are delivered in
// posting order.
HTTP_REQ_CONTEXT* CreateAsyncEventWithDSMap(int32_t map, int32_t subtype);
int32_t AsyncEventWithDSMap_Process(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
void AsyncEventWithDSMap_Cleanup(HTTP_REQ_CONTEXT* context);

// Takes a context out of the list; the caller holds the lock.
void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* context);
// Moves a context behind every other, so that events posted before it
// completes are delivered first; the caller holds the lock.
void AsyncRequest_MoveToEnd(HTTP_REQ_CONTEXT* context);
// Runs the context's clean-up and deletes it.
void AsyncRequest_CleanUpAndDelete(HTTP_REQ_CONTEXT* context);
// The per-frame pass that delivers the events is the run loop's
// (runner/run/async_dispatch.h).
// Game end, before the data structures and buffers are freed.
void AsyncRequests_EndGame();
