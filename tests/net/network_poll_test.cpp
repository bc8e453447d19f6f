// The frame's poll over many sockets at once: what all of them together may
// take in one frame, how it is shared between them, and that what waits is
// read in the next frames, in order. Peers are plain sockets on loopback
// whose bytes are all queued at the runner's side before the poll runs, and
// the runner's clock moves only by what the test's events take, so each
// poll's share is exact.

#include <gtest/gtest.h>

#include <map>

#include "runner/net/handshake.h"
#include "runner/world/room.h"
#include "tests/net/net_fixture.h"

namespace network_poll_test {

namespace {

class NetworkPoll : public LinkTest {
protected:
    // A raw server in a slot with `count` clients taken (each in a slot of
    // its own); their far ends.
    std::vector<peer::Fd> RawServerWithClients(int count)
    {
        zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, true);
        EXPECT_NE(server, nullptr);
        std::vector<peer::Fd> clients;
        if (server == nullptr) return clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(peer::ConnectTcp(AF_INET, server->m_Listening->m_Port));
            EXPECT_TRUE(PumpUntil([&] { Network_ServerSelect(server); },
                                  [&] { return server->m_ClientCount == i + 1; }));
        }
        return clients;
    }

    // A TCP socket of the game's own in a slot, connected to a peer: the
    // peer's end.
    peer::Fd ConnectedSocket()
    {
        int port = 0;
        peer::Fd listening = peer::ListenTcp(AF_INET, &port);
        zvSocket* socket = SlotSocket(kSocketKindTcp);
        EXPECT_EQ(socket->Connect("127.0.0.1", port), 0);
        return peer::AcceptWithin(listening.get());
    }

    // Waits until every slot's socket holds the bytes it is owed.
    static bool AllQueued(const std::map<int32_t, size_t>& owed)
    {
        return PumpUntil([] {}, [&] {
            for (const auto& [slot, bytes] : owed) {
                uint32_t pending = 0;
                Sockets_Service().Pending(g_NetworkSlots.slots[slot].socket->m_Handle, &pending);
                if (pending < bytes) return false;
            }
            return true;
        });
    }

    // Events that take longer than any frame's time: a frame reads its least
    // budget and no more.
    static void EventsTakeTheFramesTime()
    {
        UseTestClock();
        EventCost() = 1'000'000;
    }

    // The data events of each slot.
    static std::map<int32_t, std::vector<const HeardEvent*>> BySlot()
    {
        std::map<int32_t, std::vector<const HeardEvent*>> slots;
        for (const HeardEvent& event : Events())
            if (event.type == kNetworkEventData) slots[event.id].push_back(&event);
        return slots;
    }
};

peer::Bytes NumberedFrames(uint32_t count)
{
    peer::Bytes all;
    for (uint32_t n = 0; n < count; ++n) {
        const peer::Bytes frame = peer::Frame(peer::Words({n}));
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

// Six sockets with messages waiting, five server's clients and a socket of
// the game's own, one of them with only ten, and events that take all the
// frame's time: a frame takes 256 messages in all, the light one its ten and
// the five others equal parts of the rest (within one message); the next
// frames read the rest, each socket's messages in order and none lost.
TEST_F(NetworkPoll, AFrameTakesItsBudgetOverAllSocketsInFairShares)
{
    std::vector<peer::Fd> peers = RawServerWithClients(5);
    peers.push_back(ConnectedSocket());
    ASSERT_EQ(peers.size(), 6u);
    EventsTakeTheFramesTime();
    Events().clear();
    // Slots: the server 0, its clients 1 to 5, the game's own socket 6.
    const std::map<int32_t, uint32_t> owed = {{1, 300}, {2, 300}, {3, 10}, {4, 300}, {5, 300}, {6, 300}};
    std::map<int32_t, size_t> bytes;
    for (const auto& [slot, count] : owed) {
        ASSERT_TRUE(peer::SendAll(peers[static_cast<size_t>(slot - 1)].get(), NumberedFrames(count)));
        bytes[slot] = count * 16u;
    }
    ASSERT_TRUE(AllQueued(bytes));

    Network_Poll();
    auto slots = BySlot();
    EXPECT_EQ(Events().size(), static_cast<size_t>(kReceiveMessagesPerFrame));
    EXPECT_EQ(slots[3].size(), 10u);
    size_t least = SIZE_MAX, most = 0;
    for (int32_t slot : {1, 2, 4, 5, 6}) {
        least = std::min(least, slots[slot].size());
        most = std::max(most, slots[slot].size());
    }
    EXPECT_LE(most - least, 1u) << least << " to " << most;
    EXPECT_EQ(least, (kReceiveMessagesPerFrame - 10) / 5);

    size_t total = Events().size();
    for (int frame = 0; frame < 20 && total < 1510; ++frame) {
        const size_t before = Events().size();
        Network_Poll();
        EXPECT_LE(Events().size() - before, static_cast<size_t>(kReceiveMessagesPerFrame));
        total = Events().size();
    }
    slots = BySlot();
    for (const auto& [slot, count] : owed) {
        ASSERT_EQ(slots[slot].size(), count) << "slot " << slot;
        for (uint32_t n = 0; n < count; ++n) EXPECT_EQ(slots[slot][n]->bytes, peer::Words({n})) << slot << " " << n;
    }
}

// Unframed streams from twenty clients, 1.1 MB waiting in all, and events
// that take all the frame's time: a frame reads 1 MB of them, an equal part
// of each (what is left of the equal parts, a few bytes here, goes to one of
// them), and the next frame the rest, each client's bytes in order.
TEST_F(NetworkPoll, AFrameTakesItsBytesOverAllSocketsInFairShares)
{
    constexpr int kClients = 20;
    constexpr size_t kEach = 56 * 1024;
    std::vector<peer::Fd> peers = RawServerWithClients(kClients);
    EventsTakeTheFramesTime();
    peer::Bytes stream(kEach);
    for (size_t k = 0; k < kEach; ++k) stream[k] = static_cast<uint8_t>(k % 251);
    std::map<int32_t, size_t> bytes;
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(peer::SendAll(peers[static_cast<size_t>(i)].get(), stream));
        bytes[i + 1] = kEach;
    }
    ASSERT_TRUE(AllQueued(bytes)) << "the system holds each client's stream whole";
    Events().clear();

    Network_Poll();
    size_t total = 0, least = SIZE_MAX, most = 0;
    for (const auto& [slot, events] : BySlot()) {
        size_t got = 0;
        for (const HeardEvent* event : events) got += event->bytes.size();
        total += got;
        least = std::min(least, got);
        most = std::max(most, got);
    }
    EXPECT_EQ(BySlot().size(), static_cast<size_t>(kClients));
    EXPECT_EQ(total, static_cast<size_t>(kReceiveBytesPerFrame));
    EXPECT_EQ(least, static_cast<size_t>(kReceiveBytesPerFrame / kClients));
    EXPECT_LE(most, least + static_cast<size_t>(kReceiveLeastBytes)) << least << " to " << most;

    Network_Poll();
    for (const auto& [slot, events] : BySlot()) {
        peer::Bytes got;
        for (const HeardEvent* event : events) got.insert(got.end(), event->bytes.begin(), event->bytes.end());
        EXPECT_EQ(got, stream) << "slot " << slot;
    }
}

// Beyond its least budget a frame reads on while its poll, the events it
// performed included, has taken less than its share of the frame's time
// (each round given what the time left takes at the frame's pace, one least
// budget at least); and however fast the events, no further than its most.
// Four clients, each round's budget shared equally between them.
TEST_F(NetworkPoll, AFrameReadsOnWhileItHasTimeAndNoFurtherThanItsMost)
{
    constexpr uint32_t kEach = (2 * kReceiveMessagesPerFrame + kReceiveMostLeasts * kReceiveMessagesPerFrame + 100) / 4;
    std::vector<peer::Fd> peers = RawServerWithClients(4);
    std::map<int32_t, size_t> bytes;
    for (int32_t slot = 1; slot <= 4; ++slot) {
        ASSERT_TRUE(peer::SendAll(peers[static_cast<size_t>(slot - 1)].get(), NumberedFrames(kEach)));
        bytes[slot] = kEach * 16u;
    }
    ASSERT_TRUE(AllQueued(bytes));
    Events().clear();

    // Events that take two thirds of the frame's share a least budget: the
    // first round's least leaves time for half of one more, the second
    // round is given one, and takes the frame past its share.
    const auto share = static_cast<int64_t>(kReceiveFrameShare * 1'000'000.0 / Room_FrameRate());
    UseTestClock();
    EventCost() = share / (3 * kReceiveMessagesPerFrame / 2);
    ASSERT_GT(EventCost(), 0);
    ASSERT_LT(EventCost() * kReceiveMessagesPerFrame, share);
    ASSERT_GE(EventCost() * 2 * kReceiveMessagesPerFrame, share);
    Network_Poll();
    EXPECT_EQ(Events().size(), 2u * kReceiveMessagesPerFrame);
    for (int32_t slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(BySlot()[slot].size(), kReceiveMessagesPerFrame / 2u) << "slot " << slot;

    // Events that take no time: the frame's most.
    EventCost() = 0;
    Network_Poll();
    EXPECT_EQ(Events().size(), (2u + kReceiveMostLeasts) * kReceiveMessagesPerFrame);
    Network_Poll();
    EXPECT_EQ(Events().size(), 4u * kEach);
    auto slots = BySlot();
    for (int32_t slot = 1; slot <= 4; ++slot) {
        ASSERT_EQ(slots[slot].size(), kEach) << "slot " << slot;
        for (uint32_t n = 0; n < kEach; ++n) ASSERT_EQ(slots[slot][n]->bytes, peer::Words({n})) << slot << " " << n;
    }
}

// A game that connects to its own server, blocking, after the frame's poll
// took the whole budget from a client that floods: the handshake's reply is
// read all the same, and the wait reads nothing more of the flood.
TEST_F(NetworkPoll, AHandshakeIsAnsweredWhenTheFramesBudgetIsSpent)
{
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    peer::Fd flood = peer::ConnectTcp(AF_INET, server->m_Listening->m_Port);
    ASSERT_TRUE(PumpUntil([&] { Network_ServerSelect(server); }, [&] { return server->m_ClientCount == 1; }));
    ASSERT_EQ(peer::Receive(flood.get(), kHandshakeGreetingSize), peer::Greeting());
    ASSERT_TRUE(peer::SendAll(flood.get(), peer::Reply()));
    ASSERT_TRUE(PumpUntil([&] { Network_ServerSelect(server); }, [] { return Events().size() == 1; }));
    ASSERT_EQ(peer::Receive(flood.get(), kHandshakeAcceptSize), peer::Accept());
    ASSERT_TRUE(peer::SendAll(flood.get(), NumberedFrames(600)));
    ASSERT_TRUE(AllQueued({{Events()[0].socket, 600 * 16}}));
    Events().clear();

    EventsTakeTheFramesTime();
    Network_Poll();
    ASSERT_EQ(Events().size(), static_cast<size_t>(kReceiveMessagesPerFrame));
    EventCost() = 0;
    zvSocket* own = SlotSocket(kSocketKindTcp);
    EXPECT_EQ(Network_ConnectBlocking(own, "127.0.0.1", server->m_Listening->m_Port), 0);
    ASSERT_EQ(Events().size(), static_cast<size_t>(kReceiveMessagesPerFrame) + 1);
    EXPECT_EQ(Events().back().type, kNetworkEventConnect);
    EXPECT_EQ(Events().back().id, serverSlot);
}

} // namespace

} // namespace network_poll_test
