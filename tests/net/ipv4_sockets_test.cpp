// The socket layer on the phone's IPv4 sockets over loopback: address texts
// and name lookups, a blocking connect, the runner's client and server with
// their handshake, datagrams each way and a broadcast, all through IPv4
// sockets whose addresses read "127.0.0.1".

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/sockets/ipv4/ipv4_sockets.h"
#include "runner/net/handshake.h"
#include "runner/net/socket.h"
#include "tests/net/net_fixture.h"

namespace ipv4_sockets_test {

namespace {

class IPv4SocketTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        Sockets_InstallService(&Sockets_IPv4Service());
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        Sockets_InstallService(&sockets());
    }

    static std::string Text(const char* address)
    {
        char out[kSocketPeerNameSize];
        return Address_ToText(address, out, sizeof out) ? std::string(out) : std::string("<none>");
    }

    // The family the system gave a socket.
    static int Family(SocketHandle handle)
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        getsockname(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&storage), &length);
        return storage.ss_family;
    }
};

// A name of this machine's hosts file with an IPv4 address (other than the
// local host name, which never reaches a lookup), and that address; empty
// when there is none.
std::pair<std::string, std::string> HostsFileName()
{
    std::ifstream hosts("/etc/hosts");
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream in(line.substr(0, line.find('#')));
        std::string address, name;
        if (!(in >> address)) continue;
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
        while (in >> name)
            if (name != "localhost") return {name, address};
    }
    return {};
}

TEST_F(IPv4SocketTest, AddressTextsAreIPv4)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"localhost", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
        // No IPv6 here: its literals do not parse; the mapped form is the
        // IPv4 address it holds.
        {"::1", "<none>"},
        {"fe80::1", "<none>"},
        {"::ffff:192.168.0.7", "192.168.0.7"},
        {"", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.text), c.expected) << c.text;
}

// Unlike the desktop's numeric parsing, a host name is looked up.
TEST_F(IPv4SocketTest, AHostNameIsLookedUp)
{
    const auto [name, address] = HostsFileName();
    if (name.empty()) GTEST_SKIP() << "no IPv4 name in this machine's hosts file";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    ASSERT_EQ(getaddrinfo(name.c_str(), nullptr, &hints, &list), 0) << name;
    // The layer keeps the last IPv4 result.
    char expected[INET_ADDRSTRLEN] = {};
    for (const addrinfo* e = list; e != nullptr; e = e->ai_next)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(e->ai_addr)->sin_addr, expected, sizeof expected);
    freeaddrinfo(list);
    EXPECT_EQ(Text(name.c_str()), expected) << name;
}

TEST_F(IPv4SocketTest, ABlockingConnectReachesTheLoopbackPeerOnAnIPv4Socket)
{
    int port = 0;
    peer::Fd listening = peer::ListenTcp(AF_INET, &port);
    ASSERT_TRUE(listening.valid());
    zvSocket socket;
    socket.Init(kSocketKindTcp);
    ASSERT_EQ(socket.Connect("localhost", port), 0);
    EXPECT_EQ(Family(socket.m_Handle), AF_INET);
    EXPECT_STREQ(socket.m_PeerName, "127.0.0.1");
    peer::Fd accepted = peer::AcceptWithin(listening.get());
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(Sockets_Service().Send(socket.m_Handle, "ping", 4), 4);
    EXPECT_EQ(peer::Receive(accepted.get(), 4), peer::Text("ping"));

    // A refused connect fails as on the desktop and leaves no handle.
    zvSocket refused;
    refused.Init(kSocketKindTcp);
    EXPECT_LT(refused.Connect("127.0.0.1", peer::ClosedPort()), 0);
    EXPECT_EQ(refused.m_Handle, kInvalidSocket);
}

// The runner's server binds every IPv4 address; its own client connects,
// is greeted and accepted, and frames go both ways.
TEST_F(IPv4SocketTest, TheRunnersClientConnectsToItsOwnServer)
{
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(Family(server->m_Listening->m_Handle), AF_INET);
    EXPECT_GT(server->m_Listening->m_Port, 0);
    int32_t clientSlot = -1;
    zvSocket* socket = SlotSocket(kSocketKindTcp, &clientSlot);
    ASSERT_EQ(Network_ConnectBlocking(socket, "localhost", server->m_Listening->m_Port), 0);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].type, kNetworkEventConnect);
    EXPECT_EQ(Events()[0].id, serverSlot);
    EXPECT_EQ(Events()[0].ip, "127.0.0.1");
    const int32_t accepted = Events()[0].socket;

    const peer::Bytes ping = peer::Text("ping");
    ASSERT_GT(socket->SendFramed(ping.data(), 4), 0);
    ASSERT_TRUE(PumpUntil([&] { Network_ServerSelect(server); }, [] { return Events().size() == 2; }));
    EXPECT_EQ(Events()[1].id, accepted);
    EXPECT_EQ(Events()[1].bytes, ping);
    EXPECT_EQ(Events()[1].ip, "127.0.0.1");
    const peer::Bytes pong = peer::Text("pong!");
    ASSERT_GT(g_NetworkSlots.slots[accepted].socket->SendFramed(pong.data(), 5), 0);
    ASSERT_TRUE(PumpUntil([&] { socket->ReceiveStream(nullptr); }, [] { return Events().size() == 3; }));
    EXPECT_EQ(Events()[2].id, clientSlot);
    EXPECT_EQ(Events()[2].bytes, pong);
}

TEST_F(IPv4SocketTest, DatagramsGoBothWaysWithIPv4Senders)
{
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindUdp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(console.Text(), "");  // no group to join, nothing to complain of
    zvSocket* socket = SlotSocket(kSocketKindUdp);
    EXPECT_EQ(Family(socket->m_Handle), AF_INET);
    const peer::Bytes payload = peer::Frame(peer::Text("udp"));
    ASSERT_EQ(socket->SendTo("127.0.0.1", server->m_Listening->m_Port, payload.data(),
                             static_cast<int32_t>(payload.size())),
              0);
    ASSERT_TRUE(PumpUntil([&] { server->ServeUDP(); }, [] { return !Events().empty(); }));
    EXPECT_EQ(Events()[0].id, serverSlot);
    EXPECT_EQ(Events()[0].bytes, peer::Text("udp"));
    EXPECT_EQ(Events()[0].ip, "127.0.0.1");

    int farPort = 0;
    peer::Fd far = peer::BindUdp(AF_INET, &farPort);
    EXPECT_EQ(socket->SendTo("localhost", farPort, payload.data(), static_cast<int32_t>(payload.size())), 0);
    EXPECT_EQ(peer::Receive(far.get(), payload.size()), payload);
    // No IPv6 address, no send.
    EXPECT_EQ(socket->SendTo("::1", farPort, payload.data(), static_cast<int32_t>(payload.size())), -1);
}

// A broadcast goes to 255.255.255.255 through an IPv4 socket of its own
// that may broadcast.
TEST_F(IPv4SocketTest, ABroadcastGoesToTheIPv4BroadcastAddress)
{
    peer::Fd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(receiver.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    const int port = peer::BoundPort(receiver.get());
    zvSocket* socket = SlotSocket(kSocketKindUdp);
    const peer::Bytes payload = peer::Frame(peer::Text("hello"));
    const int32_t result = socket->Broadcast(port, payload.data(), static_cast<int32_t>(payload.size()));
    ASSERT_NE(socket->m_BroadcastHandle, kInvalidSocket);
    EXPECT_NE(socket->m_BroadcastHandle, socket->m_Handle);
    EXPECT_EQ(Family(socket->m_BroadcastHandle), AF_INET);
    int broadcast = 0;
    socklen_t size = sizeof broadcast;
    ASSERT_EQ(getsockopt(static_cast<int>(socket->m_BroadcastHandle), SOL_SOCKET, SO_BROADCAST, &broadcast, &size), 0);
    EXPECT_EQ(broadcast, 1);
    if (result != 0) {
        // A machine without a route for broadcasts refuses the send, but
        // never for want of permission.
        EXPECT_EQ(result, -2);
        EXPECT_NE(Sockets_Service().LastError(), kSocketEACCES);
        GTEST_SKIP() << "this machine has no route for broadcasts";
    }
    EXPECT_EQ(peer::Receive(receiver.get(), payload.size()), payload);
}

} // namespace

} // namespace ipv4_sockets_test
