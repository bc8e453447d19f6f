#pragma once
// What the socket-layer tests share: the POSIX sockets wrapped so that a
// test can force what loopback never does (a short send, a socket that is
// never ready, the all-nodes group pointed at loopback), a clock that moves
// only when the test says (or by a step at every reading), and helpers that
// make sockets and servers in slots as the builtins do. A game of one
// listening instance is played through the loader while the test runs: its
// Networking event's code is a compiled function that keeps what the
// event's map held (and its buffer's bytes), so the tests read every event
// the layer performs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/sockets/posix/posix_sockets.h"
#include "platform/threads/performance_clock.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/interpreter/code.h"
#include "runner/gamefile/run_state.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/objects.h"
#include "runner/run/startup.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/game_protocol_peer.h"

// The POSIX service with the test's switches in front of it.
class TestSockets final : public SocketService {
public:
    // A stream send of exactly this many bytes sends nothing and reports one
    // byte fewer; 0: off.
    size_t shortSendOf = 0;
    // Datagram sends go out one byte short.
    bool shortSendTo = false;
    // Every wait says no socket is ready, at once.
    bool neverReady = false;
    // Datagrams for ff02::1 go to this loopback family instead (0: off).
    int allNodesTo = 0;
    // Joining the all-nodes group fails with this error (0: off), as it
    // does without an IPv6 multicast route.
    int32_t joinError = 0;
    // The timeout of the last wait, microseconds.
    int64_t lastWaitTimeout = -1;
    // A peer that never pauses: every datagram receive takes a copy of these
    // bytes from 127.0.0.1 port 9 (none: off).
    std::vector<uint8_t> endlessDatagram;

    void Clear()
    {
        endlessDatagram.clear();
        shortSendOf = 0;
        shortSendTo = false;
        neverReady = false;
        allNodesTo = 0;
        joinError = 0;
        lastWaitTimeout = -1;
        m_pendingError = 0;
    }

    SocketHandle Open(SocketFamily family, SocketType type) override { return Real().Open(family, type); }
    int32_t SetOption(SocketHandle s, SocketOption option, int32_t value) override
    {
        return Real().SetOption(s, option, value);
    }
    int32_t JoinAllNodes(SocketHandle s) override
    {
        if (joinError == 0) return Real().JoinAllNodes(s);
        m_pendingError = joinError;
        return -1;
    }
    int32_t Bind(SocketHandle s, const SocketAddress& a, uint32_t l) override { return Real().Bind(s, a, l); }
    int32_t Listen(SocketHandle s, int32_t backlog) override { return Real().Listen(s, backlog); }
    int32_t LocalAddress(SocketHandle s, SocketAddress* a, uint32_t* l) override { return Real().LocalAddress(s, a, l); }
    SocketHandle Accept(SocketHandle s, SocketAddress* a, uint32_t* l) override { return Real().Accept(s, a, l); }
    int32_t Connect(SocketHandle s, const SocketAddress& a, uint32_t l) override { return Real().Connect(s, a, l); }
    int64_t Send(SocketHandle s, const void* bytes, size_t length) override
    {
        if (shortSendOf != 0 && length == shortSendOf) return static_cast<int64_t>(length) - 1;
        return Real().Send(s, bytes, length);
    }
    int64_t SendTo(SocketHandle s, const void* bytes, size_t length, const SocketAddress& a, uint32_t l) override
    {
        SocketAddress to = a;
        uint32_t toLength = l;
        if (allNodesTo != 0 && SocketAddress_IsIPv6AllNodes(a)) {
            const sockaddr_storage loopback = peer::Address(allNodesTo, SocketAddress_Port(a));
            to = SocketAddress{};
            std::memcpy(to.bytes, &loopback, sizeof loopback);
            toLength = peer::AddressLength(allNodesTo);
            if (allNodesTo == AF_INET) {
                // The broadcast socket is an IPv6 one: the mapped form.
                to = Mapped(SocketAddress_Port(a));
                toLength = kSocketAddressIPv6Length;
            }
        }
        if (shortSendTo && length > 0) {
            const int64_t sent = Real().SendTo(s, bytes, length - 1, to, toLength);
            return sent;
        }
        return Real().SendTo(s, bytes, length, to, toLength);
    }
    int64_t Receive(SocketHandle s, void* bytes, size_t capacity) override { return Real().Receive(s, bytes, capacity); }
    int64_t ReceiveFrom(SocketHandle s, void* bytes, size_t capacity, SocketAddress* from, uint32_t* l) override
    {
        if (!endlessDatagram.empty()) {
            const size_t n = std::min(capacity, endlessDatagram.size());
            std::memcpy(bytes, endlessDatagram.data(), n);
            *from = Mapped(9);
            *l = kSocketAddressIPv6Length;
            return static_cast<int64_t>(n);
        }
        return Real().ReceiveFrom(s, bytes, capacity, from, l);
    }
    int32_t Pending(SocketHandle s, uint32_t* bytes) override
    {
        if (!endlessDatagram.empty()) {
            *bytes = static_cast<uint32_t>(endlessDatagram.size());
            return 0;
        }
        return Real().Pending(s, bytes);
    }
    int32_t PendingError(SocketHandle s, int32_t* error) override { return Real().PendingError(s, error); }
    int32_t Shutdown(SocketHandle s) override { return Real().Shutdown(s); }
    int32_t Close(SocketHandle s) override { return Real().Close(s); }
    int32_t Wait(SocketWaitEntry* entries, size_t count, int64_t timeout) override
    {
        lastWaitTimeout = timeout;
        if (neverReady) {
            for (size_t i = 0; i < count; ++i) entries[i].ready = false;
            return 0;
        }
        return Real().Wait(entries, count, timeout);
    }
    int32_t ResolveAddress(const char* host, SocketFamily family, bool numericOnly,
                           std::vector<SocketAddressInfo>* results) override
    {
        return Real().ResolveAddress(host, family, numericOnly, results);
    }
    int32_t NumericHost(const SocketAddress& a, uint32_t l, char* text, size_t capacity) override
    {
        return Real().NumericHost(a, l, text, capacity);
    }
    int32_t LastError() override
    {
        const int32_t forced = m_pendingError;
        m_pendingError = 0;
        return forced != 0 ? forced : Real().LastError();
    }

    static TestSockets& Get()
    {
        static TestSockets sockets;
        return sockets;
    }

private:
    int32_t m_pendingError = 0;
    static SocketService& Real() { return Sockets_PosixService(); }
    static SocketAddress Mapped(uint16_t port)
    {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        v6.sin6_addr.s6_addr[10] = 0xFF;
        v6.sin6_addr.s6_addr[11] = 0xFF;
        v6.sin6_addr.s6_addr[12] = 127;
        v6.sin6_addr.s6_addr[15] = 1;
        SocketAddress address;
        std::memcpy(address.bytes, &v6, sizeof v6);
        return address;
    }
};

// Microseconds that move when the test says: a jump, and (once stepping)
// a step at every reading.
class TestClock final : public PerformanceClock {
public:
    std::atomic<int64_t> now{1'000'000'000};
    std::atomic<int64_t> step{0};

    bool QueryFrequency(int64_t* ticksPerSecond) override
    {
        *ticksPerSecond = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* ticks) override
    {
        *ticks = now.fetch_add(step.load());
        return true;
    }
    void WaitTimeout(uint32_t) override {}
    void Jump(int64_t microseconds) { now += microseconds; }

    static TestClock& Get()
    {
        static TestClock clock;
        return clock;
    }
};

// One Networking event as the listening instance saw it.
struct HeardEvent {
    int32_t type = 0;
    int32_t id = -1;
    int32_t socket = -1;
    int32_t port = 0;
    int32_t otherPort = 0;
    std::string ip;
    int32_t buffer = -1;
    int32_t size = 0;
    std::vector<uint8_t> bytes;  // the buffer's content during the event
    bool bufferExisted = false;  // the buffer index named a buffer during the event
    int32_t succeeded = 0;
};

// Plays a game whose one instance handles the Networking event with
// `onEvent` (bound as the event code's compiled function).
inline void PlayNetworkListenerGame(TCompiledFunction onEvent)
{
    gamedata::GameDataBuilder b;
    gamedata::CodeEntry code;
    code.name = "net";
    code.words = {0x9D0F0000u};  // exit.i; the compiled function runs instead
    const int net = b.AddCode(code);
    gamedata::ObjectInfo listener;
    listener.name = "listener";
    listener.events.push_back({EVENT_OTHER, 68, net});
    const int object = b.AddObject(listener);
    b.Header().roomOrder = {0};
    b.Header().lastInstanceId = 100001;
    b.AddRoom(gamedata::RoomInfo{"r0", "", 64, 64, 1000, false, 0, true, -1, {{0, 0, object, 100001}}});
    Runner_InitGlobals();
    Code_Function_FreeAll();
    ASSERT_TRUE(LoadGame(b));
    Variable_InitGlobalDeclared();
    static CompiledFunctionRecord record{"net", nullptr};
    record.function = onEvent;
    for (int32_t i = 0; i < g_CodeTableCount; ++i)
        if (CCode* c = g_ppCodeTable[i]; c != nullptr && std::strcmp(c->i_pName, "net") == 0) c->i_pFunc = &record;
    ASSERT_TRUE(PrepareGame());
    Run_Start();
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSockets::Get().Clear();
        Sockets_InstallService(&TestSockets::Get());
        Events().clear();
        EventCost() = 0;
        PlayNetworkListenerGame(&Hear);
        console.Clear();
    }
    // The slots go before the test's service and clock do.
    void TearDown() override { g_NetworkSlots.Reset(); }

    TestSockets& sockets() { return TestSockets::Get(); }

    static void UseTestClock(int64_t step = 0)
    {
        TestClock::Get().step = step;
        PerformanceClock_InstallService(&TestClock::Get());
    }

    // A socket of the kind in a new slot, with the 64 KB receive area the
    // builtins give it (UDP sockets get their platform socket now).
    static zvSocket* SlotSocket(int32_t kind, int32_t* slotOut = nullptr)
    {
        const int32_t slot = Network_AllocSlot();
        auto* socket = new zvSocket();
        socket->Init(kind);
        socket->m_Slot = slot;
        socket->AllocReceiveBuffer(64 * 1024);
        if (kind == kSocketKindUdp) socket->m_Handle = Sockets_Service().Open(SocketFamily::IPv6, SocketType::Datagram);
        g_NetworkSlots.slots[slot].socket = socket;
        if (slotOut != nullptr) *slotOut = slot;
        return socket;
    }

    // A server listening on a port the system hands out, in a new slot; null
    // when it cannot listen.
    static zvServer* SlotServer(int32_t kind, int32_t maxClients = kServerDefaultMaxClients, bool raw = false,
                                int32_t* slotOut = nullptr)
    {
        const int32_t slot = Network_AllocSlot();
        auto* server = new zvServer(raw);
        if (server->Listen(kind, 0, maxClients) != 0) {
            delete server;
            Network_DestroySocket(slot);
            return nullptr;
        }
        server->m_Slot = slot;
        server->m_Listening->m_Slot = slot;
        g_NetworkSlots.slots[slot].server = server;
        if (slotOut != nullptr) *slotOut = slot;
        return server;
    }

    static std::vector<HeardEvent>& Events()
    {
        static std::vector<HeardEvent> events;
        return events;
    }

    // What each event takes of the runner's clock (the test clock moves by
    // it in the listening instance's event): 0, none.
    static int64_t& EventCost()
    {
        static int64_t cost = 0;
        return cost;
    }

    // The listening instance's event: the map's keys and the buffer they
    // name.
    static void Hear(CInstance*, CInstance*, CCode*, RValue*)
    {
        HeardEvent event;
        const CDS_Map* map = DsMap_Get(g_AsyncRequests.asyncLoad);
        if (map == nullptr) {
            ADD_FAILURE() << "a Networking event without its map";
            return;
        }
        map->ForEach([&](const CDS_MapElement* element) {
            const std::string key = RValue_GetCString(&element->m_key);
            const RValue& value = element->m_value;
            const int32_t number = RValue_Kind(&value) == VALUE_REAL ? static_cast<int32_t>(value.val) : -99;
            if (key == "type") event.type = number;
            if (key == "id") event.id = number;
            if (key == "socket") event.socket = number;
            if (key == "port") event.port = number;
            if (key == "other_port") event.otherPort = number;
            if (key == "buffer") event.buffer = number;
            if (key == "size") event.size = number;
            if (key == "succeeded") event.succeeded = number;
            if (key == "ip") event.ip = RValue_GetCString(&value) != nullptr ? RValue_GetCString(&value) : "?";
        });
        if (const IBuffer* held = Buffer_Get(event.buffer); held != nullptr && event.type == kNetworkEventData) {
            event.bufferExisted = true;
            const int32_t kept = event.size < held->m_Size ? event.size : held->m_Size;
            if (kept > 0) event.bytes.assign(held->GetData(), held->GetData() + kept);
        }
        Events().push_back(std::move(event));
        if (EventCost() > 0) TestClock::Get().Jump(EventCost());
    }

    // Calls pass until done() holds or five seconds pass; whether it held.
    template <typename Pass, typename Done>
    static bool PumpUntil(Pass pass, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            pass();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    ConsoleCapture console;
};
