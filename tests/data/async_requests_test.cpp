// Asynchronous request contexts delivered by the run loop of a real game:
// events in posting order with their own async_load, progress events every
// frame, response headers, ids across games, contexts left pending at game
// end, and contexts completed on other threads while frames run.

#include "runner/data/async_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"

namespace async_requests_test {

namespace {

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
const std::string kAsyncLoad = "push.b.v self.async_load\n";
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Find(const std::string& key) { return Text(key) + kAsyncLoad + "call.i ds_map_find_value, 2\n"; }

// One instance whose Social event (other 70) shows "social", async_load and
// the map's "k"; its HTTP event (other 62) shows "http" and the map's
// "status" and "id".
const std::string kGame = "object o\nevent 7 70 social\nevent 7 62 http\nroom r0 speed 1000\ninstance 0 0 0\n"
                          "roomorder 0\n"
                          "code social\n" +
                          Show(Text("social")) + Show(kAsyncLoad) + Show(Find("k")) +
                          "exit.i\nend\n"
                          "code http\n" +
                          Show(Text("http")) + Show(Find("status")) + Show(Find("id")) + "exit.i\nend\n";

class AsyncRequests : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (g_RunnerState != RUNNER_STATE_FIRST) {
            GameStateCode = -100;
            Finish();
        }
    }

    void Start(const std::string& game = kGame)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(game, &bytes, &error)) << error;
        const std::string path = sandbox.Bundle() + "/game.win";
        StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
        CommandLine_SetText(("-game \"" + path + "\"").c_str());
        g_RunnerState = RUNNER_STATE_START;
        int exitCode = 0;
        ASSERT_TRUE(Runner_StateMachine(&exitCode));
        ASSERT_TRUE(Runner_StateMachine(&exitCode));  // the first frame
        ASSERT_TRUE(g_GameRunning);
        m_seen = console.Lines().size();
    }
    // One frame; what the console received during it.
    std::string Frame()
    {
        int exitCode = 0;
        EXPECT_TRUE(Runner_StateMachine(&exitCode));
        std::string text;
        for (size_t i = m_seen; i < console.Lines().size(); ++i) text += console.Lines()[i];
        m_seen = console.Lines().size();
        return text;
    }
    int Finish()
    {
        int exitCode = -1;
        for (int tick = 0; tick < 1000 && Runner_StateMachine(&exitCode); ++tick) {
        }
        g_RunnerState = RUNNER_STATE_FIRST;
        return exitCode;
    }

    static int32_t EventMap(const char* value)
    {
        const DsMapPair pair{"k", 0, value};
        return DsMap_CreateFromPairs(1, &pair);
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
    size_t m_seen = 0;
};

TEST_F(AsyncRequests, PostedEventsArriveInOrderEachWithItsMap)
{
    Start();
    const int32_t first = EventMap("one");
    const int32_t second = EventMap("two");
    const int32_t unperformed = EventMap("never");
    HTTP_REQ_CONTEXT* a = CreateAsyncEventWithDSMap(first, 70);
    HTTP_REQ_CONTEXT* b = CreateAsyncEventWithDSMap(second, 70);
    CreateAsyncEventWithDSMap(unperformed, 65);
    EXPECT_LT(a->m_id, b->m_id);
    const std::string expected = "social\n" + std::to_string(first) + "\none\nsocial\n" + std::to_string(second) +
                                 "\ntwo\n";
    EXPECT_EQ(Frame(), expected);
    EXPECT_EQ(g_AsyncRequests.head, nullptr);
    EXPECT_EQ(g_AsyncRequests.asyncLoad, -1);
    for (int32_t map : {first, second, unperformed}) EXPECT_EQ(DsMap_Get(map), nullptr) << map;
    EXPECT_EQ(Frame(), "") << "each is delivered once";
}

// A producer's context: its process function makes a map {"status": 0,
// "k": "done"} and counts its clean-ups.
std::atomic<int> g_cleanups{0};
int32_t ProcessDone(HTTP_REQ_CONTEXT*, void*, int32_t* mapOut)
{
    const DsMapPair pairs[] = {{"status", 0, nullptr}, {"k", 0, "done"}};
    *mapOut = DsMap_CreateFromPairs(2, pairs);
    return 70;
}
void CountCleanup(HTTP_REQ_CONTEXT*) { ++g_cleanups; }

TEST_F(AsyncRequests, ProgressRepeatsEveryFrameUntilComplete)
{
    Start();
    g_cleanups = 0;
    auto* context = new HTTP_REQ_CONTEXT("http://host/x", ProcessDone, CountCleanup, nullptr, false);
    const std::string id = std::to_string(context->m_id);
    EXPECT_EQ(Frame(), "") << "a pending context waits";
    {
        AsyncRequestList_AutoLock lock;
        context->m_status = kRequestInProgress;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), "http\n1\n" + id + "\n") << i;
    EXPECT_EQ(g_DsTables.maps.Get(context->m_headerMap) != nullptr, true);
    const int32_t headers = context->m_headerMap;
    char text[] = "Content-Type: text/plain\r\nX-Twice: first\r\nno separator here\r\n\r\nX-Twice: second\n"
                  "X-Colon: a: b\r\n";
    context->ParseResponseHeaders(text);
    CDS_Map* map = DsMap_Get(headers);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 3);
    RValue key = RValue_Undefined();
    ZVCreateString(&key, "X-Twice");
    ASSERT_NE(map->FindElement(&key), nullptr);
    EXPECT_STREQ(map->FindElement(&key)->m_value.pRefString->Text(), "first");
    RValue_Release(&key);
    ZVCreateString(&key, "X-Colon");
    EXPECT_STREQ(map->FindElement(&key)->m_value.pRefString->Text(), "a: b");
    RValue_Release(&key);
    {
        AsyncRequestList_AutoLock lock;
        context->m_status = kRequestComplete;
    }
    const std::string delivered = Frame();
    EXPECT_EQ(delivered.substr(0, 7), "social\n");
    EXPECT_NE(delivered.find("\ndone\n"), std::string::npos) << delivered;
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(DsMap_Get(headers), nullptr) << "the header map lives as long as its context";
    EXPECT_EQ(g_AsyncRequests.head, nullptr);
}

TEST_F(AsyncRequests, PendingContextsOutliveTheirGameHarmlessly)
{
    Start();
    g_cleanups = 0;
    auto* pending = new HTTP_REQ_CONTEXT("http://host/slow", ProcessDone, CountCleanup, nullptr, false);
    const int32_t firstId = pending->m_id;
    // A finished event that the game did not live to see goes with it.
    const int32_t undelivered = EventMap("late");
    const int32_t buffer = Buffer_Create(8, 0, 1);
    HTTP_REQ_CONTEXT* late = CreateAsyncEventWithDSMap(undelivered, 70);
    static_cast<AsyncEventRecord*>(late->m_pUserData)->buffer = buffer;
    GameStateCode = -100;
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(g_AsyncRequests.head, pending) << "only the pending context is kept";
    EXPECT_EQ(pending->m_headerMap, -1);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);

    // The next game: its maps start at 0 again, the ids go on.
    Start();
    const int32_t map = EventMap("new game");
    EXPECT_EQ(map, 0);
    auto* next = new HTTP_REQ_CONTEXT(nullptr, ProcessDone, CountCleanup, nullptr, true);
    EXPECT_GT(next->m_id, firstId);
    // The old request completes now: it writes to no map of this game and
    // is dropped without an event.
    char text[] = "X-Old: 1\r\n";
    {
        AsyncRequestList_AutoLock lock;
        pending->ParseResponseHeaders(text);
        pending->m_status = kRequestComplete;
    }
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(g_cleanups, 1);
    ASSERT_NE(DsMap_Get(map), nullptr);
    EXPECT_EQ(DsMap_Get(map)->Size(), 1);
    EXPECT_EQ(g_AsyncRequests.head, next);
}

// The event's code destroys async_load and makes a map, which takes the
// freed slot; it shows the new map's index. The pass frees only the map it
// made, so the new one stays.
TEST_F(AsyncRequests, AMapTheEventMadeInTheSlotOfItsMapOutlivesIt)
{
    const std::string remake = kAsyncLoad +
                               "call.i ds_map_destroy, 1\npopz.v\ncall.i ds_map_create, 0\npop.v.v self.a\n" +
                               Text("kept") + Text("mine") + "push.v self.a\ncall.i ds_map_add, 3\npopz.v\n" +
                               Show("push.v self.a\n") + "exit.i\nend\n";
    Start("object o\nevent 7 70 remake\nevent 7 62 remake\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
          "code remake\n" +
          remake);
    auto kept = [](const std::string& shown) {
        SCOPED_TRACE(shown);
        CDS_Map* map = DsMap_Get(std::stoi(shown));
        ASSERT_NE(map, nullptr);
        RValue key = RValue_Undefined();
        ZVCreateString(&key, "mine");
        ASSERT_NE(map->FindElement(&key), nullptr);
        EXPECT_STREQ(map->FindElement(&key)->m_value.pRefString->Text(), "kept");
        RValue_Release(&key);
    };
    // A posted event.
    CreateAsyncEventWithDSMap(EventMap("posted"), 70);
    kept(Frame());
    // A progress event, then the completed request's event.
    auto* context = new HTTP_REQ_CONTEXT("http://host/x", ProcessDone, CountCleanup, nullptr, false);
    {
        AsyncRequestList_AutoLock lock;
        context->m_status = kRequestInProgress;
    }
    kept(Frame());
    {
        AsyncRequestList_AutoLock lock;
        context->m_status = kRequestComplete;
    }
    kept(Frame());
}

TEST_F(AsyncRequests, ContextsCompletedOnOtherThreadsArriveOnce)
{
    Start();
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t, &go] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                const std::string value = "p" + std::to_string(t * 1000 + i);
                const DsMapPair pair{"k", 0, value.c_str()};
                CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(1, &pair), 70);
            }
        });
    }
    go = true;
    std::string all;
    for (int frame = 0; frame < 5; ++frame) all += Frame();
    for (std::thread& p : producers) p.join();
    all += Frame();
    std::multiset<std::string> seen;
    std::vector<int> lastOfThread(kThreads, -1);
    size_t at = 0;
    while ((at = all.find("\np", at)) != std::string::npos) {
        const size_t end = all.find('\n', at + 1);
        const int n = std::stoi(all.substr(at + 2, end - at - 2));
        seen.insert(all.substr(at + 1, end - at - 1));
        // One thread's events keep their posting order.
        EXPECT_GT(n % 1000, lastOfThread[n / 1000]);
        lastOfThread[n / 1000] = n % 1000;
        at = end;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << "none twice";
    EXPECT_EQ(g_AsyncRequests.head, nullptr);
}

} // namespace

// An exit road that never returns to the code that took the locks lets go of
// every take its thread holds, so that another thread the exit waits for
// (the UI thread completing a dialog) gets them; a thread that holds none
// changes nothing.
TEST(AsyncRequestLocks, ReleasingTheHeldTakesFreesBothLocksForOtherThreads)
{
    auto takenElsewhere = [] {
        bool taken = false;
        std::thread other([&] {
            AsyncRequestList_AutoLock list;
            DS_AutoMutex ds;
            taken = true;
        });
        other.join();
        return taken;
    };
    AsyncRequestList_Lock();
    AsyncRequestList_Lock();
    DS_LockMutex();
    DS_LockMutex();
    DS_LockMutex();
    AsyncRequestList_ReleaseHeld();
    DS_ReleaseHeld();
    EXPECT_TRUE(takenElsewhere());

    // Held by another thread: releasing from this one leaves it held.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        AsyncRequestList_AutoLock list;
        DS_AutoMutex ds;
        held = true;
        while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    AsyncRequestList_ReleaseHeld();
    DS_ReleaseHeld();
    std::atomic<bool> gotIt{false};
    std::thread waiter([&] {
        AsyncRequestList_AutoLock list;
        gotIt = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(gotIt);
    done = true;
    holder.join();
    waiter.join();
    EXPECT_TRUE(gotIt);
    // And this thread takes both as before.
    EXPECT_TRUE(takenElsewhere());
}

} // namespace async_requests_test
