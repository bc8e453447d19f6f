// The socket layer on the POSIX sockets over loopback: address texts, binds,
// blocking and non-blocking connects, datagrams to one peer and to the
// all-nodes group, the server's socket sets and the error lines.

#include <gtest/gtest.h>

#include <string>

#include "runner/net/socket.h"
#include "runner/run/startup.h"
#include "tests/net/net_fixture.h"

namespace socket_test {

namespace {

using SocketLayerTest = LinkTest;

std::string Text(const char* address)
{
    char out[kSocketPeerNameSize];
    return Address_ToText(address, out, sizeof out) ? std::string(out) : std::string("<none>");
}

TEST_F(SocketLayerTest, AddressTextsAreNumericIPv6WithIPv4Mapped)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"localhost", "::ffff:127.0.0.1"},  // the local host name is 127.0.0.1, mapped
        {"127.0.0.1", "::ffff:127.0.0.1"},
        {"10.1.2.3", "::ffff:10.1.2.3"},
        {"::1", "::1"},
        {"::ffff:192.168.0.7", "::ffff:192.168.0.7"},
        {"fe80::1", "fe80::1"},
        // Names are not looked up: only numeric addresses parse.
        {"example.com", "<none>"},
        {"LOCALHOST", "<none>"},
        {"", "<none>"},
        {"1.2.3.4.5", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.text), c.expected) << c.text;
}

TEST_F(SocketLayerTest, AnAddressThatDoesNotParseLeavesItsLookupCodeAsTheLastError)
{
    SocketAddress address;
    EXPECT_FALSE(Address_Parse("no.such.host", &address));
    EXPECT_EQ(g_SocketLayer.lastError, kSocketHOST_NOT_FOUND);
    EXPECT_TRUE(Address_Parse("::1", &address));
    EXPECT_EQ(g_SocketLayer.lastError, 0);
}

TEST_F(SocketLayerTest, TheDefaultServiceRefusesEverySocket)
{
    Sockets_InstallService(nullptr);
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    EXPECT_EQ(socket.Connect("127.0.0.1", peer::ClosedPort()), -1);
    EXPECT_EQ(socket.m_Handle, kInvalidSocket);
    EXPECT_EQ(socket.SetupServerSocket(), -1);
    EXPECT_EQ(console.Text(), "Error: Can't create socket\n");
}

struct LoopbackCase {
    peer::Loopback loopback;
    const char* connectText;  // what the runner is asked to connect to
    const char* peerName;     // what it names the peer
};

class SocketConnectTest : public LinkTest, public ::testing::WithParamInterface<LoopbackCase> {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        if (GetParam().loopback.family == AF_INET6 && !peer::HasIPv6Loopback())
            GTEST_SKIP() << "this machine's loopback has no IPv6 (::1)";
    }
};

TEST_P(SocketConnectTest, ABlockingConnectReachesTheLoopbackPeer)
{
    int port = 0;
    peer::Fd listening = peer::ListenTcp(GetParam().loopback.family, &port);
    ASSERT_TRUE(listening.valid());
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    ASSERT_EQ(socket.Connect(GetParam().connectText, port), 0);
    EXPECT_NE(socket.m_Handle, kInvalidSocket);
    EXPECT_STREQ(socket.m_PeerName, GetParam().peerName);
    EXPECT_EQ(socket.m_Port, port);
    // The wait was bounded by the connect time-out (50 s by default).
    EXPECT_EQ(sockets().lastWaitTimeout, 50'000'000);
    peer::Fd accepted = peer::AcceptWithin(listening.get());
    ASSERT_TRUE(accepted.valid());
    // Bytes go both ways on the connected socket.
    EXPECT_EQ(Sockets_Service().Send(socket.m_Handle, "ping", 4), 4);
    EXPECT_EQ(peer::Receive(accepted.get(), 4), peer::Text("ping"));
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketConnectTest,
                         ::testing::Values(LoopbackCase{peer::kLoopbackV4, "127.0.0.1", "::ffff:127.0.0.1"},
                                           LoopbackCase{peer::kLoopbackV4, "localhost", "::ffff:127.0.0.1"},
                                           LoopbackCase{peer::kLoopbackV6, "::1", "::1"}),
                         [](const auto& info) { return std::string(info.index == 0 ? "IPv4" : info.index == 1 ? "LocalHostName" : "IPv6"); });

TEST_F(SocketLayerTest, AHostNameThatIsNotTheLocalHostDoesNotConnect)
{
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    EXPECT_EQ(socket.Connect("example.com", 80), -1);
    EXPECT_EQ(socket.m_Handle, kInvalidSocket);
}

TEST_F(SocketLayerTest, ARefusedBlockingConnectFailsAndTheNextConnectMakesAFreshSocket)
{
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    // Refused at once or found refused by the wait: either way a failure,
    // never a connected socket.
    EXPECT_LT(socket.Connect("127.0.0.1", peer::ClosedPort()), 0);
    EXPECT_EQ(socket.m_Handle, kInvalidSocket);
    EXPECT_EQ(console.Text(), "Error (0x    274d): Could not set socket option\n");  // 10061, refused

    int port = 0;
    peer::Fd listening = peer::ListenTcp(AF_INET, &port);
    ASSERT_EQ(socket.Connect("127.0.0.1", port), 0);
    EXPECT_NE(socket.m_Handle, kInvalidSocket);
    EXPECT_TRUE(peer::AcceptWithin(listening.get()).valid());
}

TEST_F(SocketLayerTest, ABlockingConnectNotReadyWithinTheTimeOutLeavesNoHandle)
{
    int port = 0;
    peer::Fd listening = peer::ListenTcp(AF_INET, &port);
    g_SocketLayer.connectTimeout = 250;
    sockets().neverReady = true;
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    EXPECT_EQ(socket.Connect("127.0.0.1", port), -1);
    EXPECT_EQ(sockets().lastWaitTimeout, 250'000);
    EXPECT_EQ(socket.m_Handle, kInvalidSocket);
    EXPECT_EQ(g_SocketLayer.lastError, -1);
    EXPECT_EQ(console.Text(), "Socket timeout connecting\n");
}

// A non-blocking connect returns at once; each frame's poll finds its end
// and posts the result (type 4) with the slot's peer.
TEST_F(SocketLayerTest, ANonBlockingConnectPostsItsResultFromThePoll)
{
    g_SocketLayer.nonBlockingConnect = true;
    int port = 0;
    peer::Fd listening = peer::ListenTcp(AF_INET, &port);
    int32_t slot = -1;
    zvSocket* socket = SlotSocket(kSocketKindTcp, &slot);
    ASSERT_EQ(socket->Connect("127.0.0.1", port), 0);
    EXPECT_TRUE(socket->m_Connecting);
    ASSERT_TRUE(PumpUntil([&] { socket->PollConnect(); }, [&] { return !Events().empty(); }));
    ASSERT_EQ(Events().size(), 1u);
    const HeardEvent& event = Events()[0];
    EXPECT_EQ(event.type, kNetworkEventConnectResult);
    EXPECT_EQ(event.id, slot);
    EXPECT_EQ(event.socket, slot);
    EXPECT_EQ(event.succeeded, 1);
    EXPECT_EQ(event.ip, "::ffff:127.0.0.1");
    EXPECT_EQ(event.port, port);
    EXPECT_FALSE(socket->m_Connecting);
    EXPECT_NE(socket->m_Handle, kInvalidSocket);
}

TEST_F(SocketLayerTest, ARefusedNonBlockingConnectPostsAFailureAndLeavesNoHandle)
{
    g_SocketLayer.nonBlockingConnect = true;
    zvSocket* socket = SlotSocket(kSocketKindTcp);
    const int32_t result = socket->Connect("127.0.0.1", peer::ClosedPort());
    // Refused at once (a negative result) or found by the poll (the failure
    // event): in both the socket is left without a handle.
    if (result == 0) {
        ASSERT_TRUE(PumpUntil([&] { socket->PollConnect(); }, [&] { return !Events().empty(); }));
        ASSERT_EQ(Events().size(), 1u);
        EXPECT_EQ(Events()[0].succeeded, 0);
    } else {
        EXPECT_LT(result, 0);
    }
    EXPECT_EQ(socket->m_Handle, kInvalidSocket);
    EXPECT_FALSE(socket->m_Connecting);
}

TEST_F(SocketLayerTest, ANonBlockingConnectTimesOutOnTheRunnersClock)
{
    UseTestClock();
    g_SocketLayer.nonBlockingConnect = true;
    g_SocketLayer.connectTimeout = 2000;
    int port = 0;
    peer::Fd listening = peer::ListenTcp(AF_INET, &port);
    zvSocket* socket = SlotSocket(kSocketKindTcp);
    ASSERT_EQ(socket->Connect("127.0.0.1", port), 0);
    sockets().neverReady = true;
    TestClock::Get().Jump(2'000'000);  // exactly the time-out: still waiting
    socket->PollConnect();
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(socket->m_Connecting);
    TestClock::Get().Jump(1);
    socket->PollConnect();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].succeeded, 0);
    EXPECT_FALSE(socket->m_Connecting);
    EXPECT_EQ(socket->m_Handle, kInvalidSocket);
}

TEST_F(SocketLayerTest, BindingAPortInUseRetriesWithAddressReuseAndLogsBothTries)
{
    int port = 0;
    peer::Fd taken = peer::ListenTcp(AF_INET6, &port);
    if (!taken.valid()) taken = peer::ListenTcp(AF_INET, &port);
    ASSERT_TRUE(taken.valid());
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    ASSERT_EQ(socket.SetupServerSocket(), 0);
    EXPECT_EQ(socket.Bind(SocketAddress_IPv6Any(static_cast<uint16_t>(port))), -1);
    EXPECT_EQ(console.Text(),
              "Error (0x    2740): Can't bind port\n"  // 10048, in use
              "Setting SO_REUSEADDR and retrying..."
              "Error (0x    2740): Can't bind port even with SO_REUSEADDR\n");
}

TEST_F(SocketLayerTest, ABindThatAddressReuseAllowsSucceedsAfterTheTwoLines)
{
    // A UDP port whose holder allows reuse: the retry with the option set
    // takes it too.
    peer::Fd holder(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    const int off = 0;
    setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(holder.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    const int port = peer::BoundPort(holder.get());

    zvSocket socket;
    socket.Init(kSocketKindUdp);
    socket.SetupServerSocket();
    console.Clear();
    EXPECT_EQ(socket.Bind(SocketAddress_IPv6Any(static_cast<uint16_t>(port))), 0);
    EXPECT_EQ(console.Text(), "Error (0x    2740): Can't bind port\nSetting SO_REUSEADDR and retrying...");
}

TEST_F(SocketLayerTest, SendToReportsFailedAndShortSends)
{
    int port = 0;
    peer::Fd receiver = peer::BindUdp(AF_INET, &port);
    zvSocket* socket = SlotSocket(kSocketKindUdp);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(socket->SendTo("127.0.0.1", port, bytes, 5), 0);
    EXPECT_EQ(peer::Receive(receiver.get(), 5), peer::Bytes(bytes, bytes + 5));

    sockets().shortSendTo = true;
    EXPECT_EQ(socket->SendTo("127.0.0.1", port, bytes, 5), -3);
    sockets().shortSendTo = false;
    // No address, no send: a failure, never the lookup's positive code.
    EXPECT_EQ(socket->SendTo("not an address", port, bytes, 5), -1);
    socket->Close();
    EXPECT_EQ(socket->SendTo("127.0.0.1", port, bytes, 5), -2);
}

TEST_F(SocketLayerTest, ABroadcastGoesToTheAllNodesGroupThroughASocketOfItsOwn)
{
    const int family = peer::HasIPv6Loopback() ? AF_INET6 : AF_INET;
    int port = 0;
    peer::Fd receiver = peer::BindUdp(family, &port);
    // The all-nodes group needs an IPv6 multicast route; the test points it
    // at loopback.
    sockets().allNodesTo = family;
    zvSocket* socket = SlotSocket(kSocketKindUdp);
    const peer::Bytes payload = peer::Frame(peer::Text("hello"));
    EXPECT_EQ(socket->Broadcast(port, payload.data(), static_cast<int32_t>(payload.size())), 0);
    EXPECT_NE(socket->m_BroadcastHandle, kInvalidSocket);
    EXPECT_NE(socket->m_BroadcastHandle, socket->m_Handle);
    EXPECT_EQ(peer::Receive(receiver.get(), payload.size()), payload);
    sockets().shortSendTo = true;
    EXPECT_EQ(socket->Broadcast(port, payload.data(), static_cast<int32_t>(payload.size())), -3);
}

TEST_F(SocketLayerTest, ASocketSetHoldsAtMost1024HandlesAndRemovesByItsEntry)
{
    std::vector<std::unique_ptr<zvSocket>> records(1025);
    zvSocketSet set;
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = std::make_unique<zvSocket>();
        records[i]->Init(kSocketKindTcp);
        // Handles the set only stores; none is a real descriptor, and none
        // is closed.
        records[i]->m_Handle = static_cast<SocketHandle>(5000 + i);
        EXPECT_EQ(set.Add(records[i].get()), 0);
    }
    EXPECT_EQ(set.count, 1024u);
    EXPECT_FALSE(set.HasHandle(5000 + 1024));
    EXPECT_EQ(set.sockets[1023], records[1023].get());
    // The same handle twice takes one place.
    zvSocketSet small;
    small.Add(records[0].get());
    small.Add(records[0].get());
    EXPECT_EQ(small.count, 1u);
    // Removing shifts the later handles down and frees the entry.
    EXPECT_TRUE(set.Remove(records[5].get()));
    EXPECT_FALSE(set.Remove(records[5].get()));
    EXPECT_EQ(set.count, 1023u);
    EXPECT_EQ(set.handles[5], 5006);
    EXPECT_EQ(set.sockets[5], nullptr);
    for (auto& record : records) record->m_Handle = kInvalidSocket;
}

TEST_F(SocketLayerTest, ErrorLinesComeFromTheProtocolsErrorCodes)
{
    struct Case {
        int error;
        const char* line;
    };
    const Case cases[] = {
        {ECONNREFUSED, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {EWOULDBLOCK, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {EINVAL, "Error (WSAEINVAL): invalid argument\n"},
        {EPROTONOSUPPORT, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {ETIMEDOUT, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {EADDRINUSE, ""},  // a code without a line logs nothing
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Winsock_ErrorText(Sockets_ErrorFromErrno(c.error)), c.line) << c.error;

    // The last error of a failed call: accepting on a socket that is no
    // listening socket.
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    socket.m_Handle = Sockets_Service().Open(SocketFamily::IPv6, SocketType::Stream);
    SocketAddress address;
    uint32_t length = kSocketAddressCapacity;
    EXPECT_EQ(Sockets_Service().Accept(socket.m_Handle, &address, &length), kInvalidSocket);
    Winsock_LogLastError();
    EXPECT_EQ(console.Text(), "Error (WSAEINVAL): invalid argument\n");
}

// A game's unload closes its sockets and servers (their peers see the
// connection end) and puts the layer's settings back to the defaults.
TEST_F(SocketLayerTest, AGamesUnloadClosesItsSocketsAndRestoresTheDefaults)
{
    g_SocketLayer.connectTimeout = 1;
    g_SocketLayer.nonBlockingConnect = true;
    g_SocketLayer.lastError = 99;
    std::snprintf(g_SocketLayer.senderText, sizeof g_SocketLayer.senderText, "::1");
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, true);
    ASSERT_NE(server, nullptr);
    peer::Fd client = peer::ConnectTcp(AF_INET, server->m_Listening->m_Port);
    ASSERT_TRUE(PumpUntil([&] { Network_ServerSelect(server); }, [&] { return server->m_ClientCount == 1; }));

    const size_t heard = Events().size();
    Runner_UnloadGame();
    EXPECT_TRUE(peer::PeerClosed(client.get()));
    for (const NetworkSlot& slot : g_NetworkSlots.slots) EXPECT_FALSE(slot.used);
    EXPECT_EQ(Events().size(), heard) << "an unload performs no event";
    EXPECT_EQ(g_SocketLayer.connectTimeout, 50000);
    EXPECT_FALSE(g_SocketLayer.nonBlockingConnect);
    EXPECT_EQ(g_SocketLayer.lastError, 0);
    EXPECT_STREQ(g_SocketLayer.senderText, "");
}

} // namespace

} // namespace socket_test
