// Servers and the connection handshake on loopback: the runner's servers
// against plain peer sockets, the runner's client handshake against a peer
// server, and the runner's client against its own server.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "runner/foundation/timing.h"
#include "runner/net/handshake.h"
#include "runner/probes/debugger_link.h"
#include "runner/debugger/debugger_transport.h"
#include "tests/net/net_fixture.h"

namespace server_test {

namespace {

// The pattern is handed straight to snprintf, so it must hold one %d and then one %s, in that
// order. Text past 255 characters is cut. With slot 3 and "::1", the pattern "Client(%d)
// Connected: %s\n" gives "Client(3) Connected: ::1\n".
std::string Format(const char* format, int32_t slot, const char* name)
{
    char line[256];
    std::snprintf(line, sizeof line, format, slot, name);
    return line;
}

// The server has no thread of its own here: it moves on only while a test runs passes over it, or
// while a blocking client handshake does. A peer therefore sends first, and the test then pumps
// until the effect shows.
class ServerTest : public LinkTest {
protected:
    // Runs server passes until the condition holds; whether it did.
    template <typename Done>
    bool Serve(zvServer* server, Done done)
    {
        return PumpUntil([&] { Network_ServerSelect(server); }, done);
    }
    // A peer connected to the server and taken by it.
    peer::Fd Join(zvServer* server, int family = AF_INET)
    {
        // Read before connecting, so the wait is for a rise and works whatever number of clients
        // the server already has. A client that is refused or dropped never leaves the count
        // raised, so tests of those cases connect by hand.
        const int32_t before = server->m_ClientCount;
        peer::Fd fd = peer::ConnectTcp(family, server->m_Listening->m_Port);
        EXPECT_TRUE(fd.valid());
        // The count rises before the handshake is done. On return the greeting is still unread on
        // the peer's socket, and a server that is not raw has posted no connect event yet.
        EXPECT_TRUE(Serve(server, [&] { return server->m_ClientCount > before; }));
        return fd;
    }
    // Gives the first slot marked as a server's client, so it names a particular client only while
    // there is just one. It is -1 when there is none, which is also the answer for a debugger's
    // connection.
    static int32_t ClientSlot()
    {
        for (int32_t i = 0; i < kNetworkSlotCount; ++i)
            if (g_NetworkSlots.slots[i].serverClient) return i;
        return -1;
    }
    // Servers, plain sockets and accepted clients all count: one server with one client makes 2.
    static size_t UsedSlots()
    {
        size_t used = 0;
        for (const NetworkSlot& slot : g_NetworkSlots.slots) used += slot.used ? 1 : 0;
        return used;
    }
};

class ServerHandshakeTest : public ServerTest, public ::testing::WithParamInterface<peer::Loopback> {
protected:
    void SetUp() override
    {
        // The base is set up before any skip, because GoogleTest runs TearDown even when SetUp
        // skipped the test.
        ServerTest::SetUp();
        if (GetParam().family == AF_INET6 && !peer::HasIPv6Loopback())
            GTEST_SKIP() << "this machine's loopback has no IPv6 (::1)";
    }
};

TEST_P(ServerHandshakeTest, AClientIsGreetedAcceptedServedAndSaidGoodbyeTo)
{
    // IPv4 peers are named in their IPv6-mapped form. The log lines and the events must all carry
    // this same text.
    const char* name = GetParam().family == AF_INET ? "::ffff:127.0.0.1" : "::1";
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    const int32_t serverPort = server->m_Listening->m_Port;
    EXPECT_GT(serverPort, 0);

    peer::Fd client = Join(server, GetParam().family);
    const int32_t clientSlot = ClientSlot();
    ASSERT_GE(clientSlot, 0);
    EXPECT_EQ(console.Text(), Format("Client(%d) Connected: %s\n", clientSlot, name));
    EXPECT_EQ(peer::Receive(client.get(), 18), peer::Greeting());
    EXPECT_TRUE(Events().empty());  // connected only once the reply is checked

    // Only the first three words of the reply are checked.
    ASSERT_TRUE(peer::SendAll(client.get(), peer::Reply(0xFFFFFFFF)));
    ASSERT_TRUE(Serve(server, [] { return !Events().empty(); }));
    EXPECT_EQ(peer::Receive(client.get(), 12), peer::Accept());
    const HeardEvent connected = Events()[0];
    EXPECT_EQ(connected.type, kNetworkEventConnect);
    EXPECT_EQ(connected.id, serverSlot);
    EXPECT_EQ(connected.socket, clientSlot);
    EXPECT_EQ(connected.port, serverPort);
    // The two ports of a connect event differ: port is the one the server listens on, otherPort
    // the one the client's system chose for its end.
    EXPECT_EQ(connected.otherPort, peer::BoundPort(client.get()));
    EXPECT_EQ(connected.ip, name);

    // The peer sends a framed message, but the event holds the payload alone.
    ASSERT_TRUE(peer::SendAll(client.get(), peer::Frame(peer::Text("from the client"))));
    ASSERT_TRUE(Serve(server, [] { return Events().size() == 2; }));
    EXPECT_EQ(Events()[1].type, kNetworkEventData);
    // A data event names the client's slot as its id. Connect and disconnect events name the
    // server's slot there and put the client's slot in socket.
    EXPECT_EQ(Events()[1].id, clientSlot);
    EXPECT_EQ(Events()[1].bytes, peer::Text("from the client"));
    EXPECT_EQ(Events()[1].ip, name);
    EXPECT_EQ(Events()[1].port, serverPort);

    // Drops the connect line so that the exact comparison below sees only what the disconnect
    // logs.
    console.Clear();
    client.Reset();
    ASSERT_TRUE(Serve(server, [] { return Events().size() == 3; }));
    const HeardEvent& gone = Events()[2];
    EXPECT_EQ(gone.type, kNetworkEventDisconnect);
    EXPECT_EQ(gone.id, serverSlot);
    EXPECT_EQ(gone.socket, clientSlot);
    EXPECT_EQ(gone.port, serverPort);
    EXPECT_EQ(gone.ip, name);
    EXPECT_EQ(console.Text(), Format("Client(%d) Disconnected: %s\n", clientSlot, name));
    EXPECT_EQ(server->m_ClientCount, 0);
    // The index saved at the start is needed here: the slot is free again, so a search for the
    // client would find nothing.
    EXPECT_FALSE(g_NetworkSlots.slots[clientSlot].used);
}

// GoogleTest needs parameter names that are unique and made of letters, digits or underscores, so
// the address texts themselves would not do.
INSTANTIATE_TEST_SUITE_P(Loopback, ServerHandshakeTest, ::testing::Values(peer::kLoopbackV4, peer::kLoopbackV6),
                         [](const auto& info) { return std::string(info.param.family == AF_INET ? "IPv4" : "IPv6"); });

TEST_F(ServerTest, AWrongReplyFailsTheLoginAndFreesTheSlot)
{
    zvServer* server = SlotServer(kSocketKindTcp);
    ASSERT_NE(server, nullptr);
    peer::Fd client = Join(server);
    const int32_t clientSlot = ClientSlot();
    EXPECT_EQ(peer::Receive(client.get(), 18), peer::Greeting());
    console.Clear();
    // The first two words are right and the third is wrong, so the failure comes from the third
    // word alone. The fourth is not checked by the server.
    ASSERT_TRUE(peer::SendAll(client.get(), peer::Words({kHandshakeReplyWord1, kHandshakeReplyWord2, 17, 0})));
    // A failed login posts no event, so the falling client count is the sign to wait for.
    ASSERT_TRUE(Serve(server, [&] { return server->m_ClientCount == 0; }));
    EXPECT_EQ(console.Text(), "ERROR: login failed\n");
    EXPECT_FALSE(g_NetworkSlots.slots[clientSlot].used);
    EXPECT_TRUE(peer::PeerClosed(client.get()));
    // Neither a connect nor a disconnect: the client never joined.
    for (int i = 0; i < 20; ++i) Network_ServerSelect(server);
    EXPECT_TRUE(Events().empty());
}

TEST_F(ServerTest, AFullServerRefusesTheNextClientAndKeepsItsCount)
{
    // Room for one client, which the first peer fills.
    zvServer* server = SlotServer(kSocketKindTcp, 1);
    ASSERT_NE(server, nullptr);
    peer::Fd first = Join(server);
    console.Clear();
    // Connected by hand, since the helper would wait for a rise in the count that a refusal never
    // brings.
    peer::Fd second = peer::ConnectTcp(AF_INET, server->m_Listening->m_Port);
    ASSERT_TRUE(Serve(server, [&] { return !console.Text().empty(); }));
    // Asking for far more bytes than the refusal has makes the read go on to the end of the
    // stream, so equality also shows that nothing follows it.
    EXPECT_EQ(peer::Receive(second.get(), 100), peer::Refusal());  // 6 bytes, then the end
    EXPECT_EQ(console.Text(), "Client Refused: ::ffff:127.0.0.1\n");
    EXPECT_EQ(server->m_ClientCount, 1);
    EXPECT_EQ(UsedSlots(), 2u);  // the server's and the first client's
    EXPECT_EQ(peer::Receive(first.get(), 18), peer::Greeting());
}

TEST_F(ServerTest, AClientGoneBeforeItsHandshakeCompletedPostsNoDisconnect)
{
    zvServer* server = SlotServer(kSocketKindTcp);
    ASSERT_NE(server, nullptr);
    peer::Fd client = Join(server);
    const int32_t clientSlot = ClientSlot();
    // Reading the greeting first matters for the close below: a TCP socket closed with unread
    // bytes may reset the connection instead of ending it in the ordinary way.
    EXPECT_EQ(peer::Receive(client.get(), 18), peer::Greeting());
    client.Reset();
    ASSERT_TRUE(Serve(server, [&] { return server->m_ClientCount == 0; }));
    // Searched for, not compared whole, because the console still holds the line logged when the
    // client connected.
    EXPECT_NE(console.Text().find(Format("Client(%d) Disconnected: %s\n", clientSlot, "::ffff:127.0.0.1")),
              std::string::npos);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(g_NetworkSlots.slots[clientSlot].used);
}

TEST_F(ServerTest, ARawServerTakesClientsAsTheyComeAndPassesTheirBytesOn)
{
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, true, &serverSlot);
    ASSERT_NE(server, nullptr);
    peer::Fd client = Join(server);
    // Without a handshake the connect event is posted as the client is taken, so no further passes
    // are needed after joining.
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].type, kNetworkEventConnect);
    EXPECT_EQ(Events()[0].id, serverSlot);
    EXPECT_EQ(Events()[0].socket, ClientSlot());
    // No greeting: the first bytes are the client's.
    ASSERT_TRUE(peer::SendAll(client.get(), peer::Text("raw bytes")));
    ASSERT_TRUE(Serve(server, [] { return Events().size() == 2; }));
    EXPECT_EQ(Events()[1].bytes, peer::Text("raw bytes"));
    // Not one byte may come back: a raw client gets neither greeting nor accept.
    EXPECT_TRUE(peer::Receive(client.get(), 1, 50).empty());
}

TEST_F(ServerTest, ADatagramServerDeliversEachDatagramWithItsSender)
{
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindUdp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(server->m_Listening->m_ReplyBuffer, nullptr);
    int farPort = 0;
    peer::Fd far = peer::BindUdp(AF_INET, &farPort);
    ASSERT_TRUE(peer::SendDatagram(far.get(), AF_INET, server->m_Listening->m_Port, peer::Frame(peer::Text("udp"))));
    ASSERT_TRUE(PumpUntil([&] { server->ServeUDP(); }, [] { return !Events().empty(); }));
    const HeardEvent& event = Events()[0];
    // Datagrams have no connection, so the very first event is data. Its id is the server's slot,
    // as no client slot exists, and its port is the sender's, where a stream client's data event
    // carries the server's port.
    EXPECT_EQ(event.type, kNetworkEventData);
    EXPECT_EQ(event.id, serverSlot);
    EXPECT_EQ(event.bytes, peer::Text("udp"));
    EXPECT_EQ(event.ip, "::ffff:127.0.0.1");
    EXPECT_EQ(event.port, farPort);
    EXPECT_EQ(server->m_Listening->m_OtherPort, farPort);
}

// Without an IPv6 multicast route the group cannot be joined; the server
// says so and serves without it.
TEST_F(ServerTest, ADatagramServerThatCannotJoinTheGroupServesWithoutIt)
{
    // Has to be set before the server is made, since the group is joined during its set-up. The
    // code comes back in the log in hexadecimal: 0x2743 is 10051.
    sockets().joinError = kSocketENETUNREACH;
    zvServer* server = SlotServer(kSocketKindUdp);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(console.Text(), "Error (0x00002743): Could not set socket option\n");
    int farPort = 0;
    peer::Fd far = peer::BindUdp(AF_INET, &farPort);
    ASSERT_TRUE(peer::SendDatagram(far.get(), AF_INET, server->m_Listening->m_Port, peer::Text("still served")));
    ASSERT_TRUE(PumpUntil([&] { server->ServeUDP(); }, [] { return !Events().empty(); }));
    // Bytes sent without a frame are delivered as they are, while the framed datagram in the test
    // before arrives stripped of its frame.
    EXPECT_EQ(Events()[0].bytes, peer::Text("still served"));
}

// The runner's own servers listen on loopback only.
TEST_F(ServerTest, AServerBoundToLoopbackTakesLoopbackClients)
{
    zvServer server(false);
    // Port 0 lets the system pick a free port, which m_Port holds once listening has succeeded.
    // This server lives on the stack and takes no slot.
    ASSERT_EQ(server.Listen(kSocketKindTcp, 0, 4, "127.0.0.1"), 0);
    SocketAddress bound;
    // Goes in as the room available and comes back as the size of the address, which the text
    // conversion then needs.
    uint32_t length = kSocketAddressCapacity;
    ASSERT_EQ(Sockets_Service().LocalAddress(server.m_Listening->m_Handle, &bound, &length), 0);
    char text[kSocketPeerNameSize];
    ASSERT_EQ(Sockets_Service().NumericHost(bound, length, text, sizeof text), 0);
    EXPECT_STREQ(text, "::ffff:127.0.0.1");
    peer::Fd client = peer::ConnectTcp(AF_INET, server.m_Listening->m_Port);
    ASSERT_TRUE(Serve(&server, [&] { return server.m_ClientCount == 1; }));
    EXPECT_EQ(peer::Receive(client.get(), 18), peer::Greeting());

    zvServer nowhere(false);
    EXPECT_EQ(nowhere.Listen(kSocketKindTcp, 0, 4, "not an address"), -1);
    // A failed Listen leaves no listening socket behind, so m_Listening must be checked before its
    // port or handle is read.
    EXPECT_EQ(nowhere.m_Listening, nullptr);
}

TEST_F(ServerTest, ServersOfTheOtherKindsAndOnABusyPortFailToListen)
{
    zvServer other(false);
    EXPECT_EQ(other.Listen(kSocketKindStreamOther, 0, 4), -1);
    EXPECT_EQ(other.Listen(kSocketKindBluetooth, 0, 4), -1);
    EXPECT_EQ(other.m_Listening, nullptr);
    // Two calls failed but only one line was logged: one of the two kinds is turned down without a
    // message.
    EXPECT_EQ(console.Text(), "Error: Can't open main server socket\n");

    zvServer* first = SlotServer(kSocketKindTcp);
    ASSERT_NE(first, nullptr);
    console.Clear();
    zvServer second(false);
    // The port belongs to a server that is still listening, so the retry with address reuse fails
    // as well.
    EXPECT_LT(second.Listen(kSocketKindTcp, first->m_Listening->m_Port, 4), 0);
    EXPECT_EQ(second.m_Listening, nullptr);
    EXPECT_NE(console.Text().find("Can't bind port even with SO_REUSEADDR\ncannot bind port "), std::string::npos);
}

TEST_F(ServerTest, AClientWhoseGreetingCouldNotBeSentIsDroppedWhole)
{
    zvServer* server = SlotServer(kSocketKindTcp);
    ASSERT_NE(server, nullptr);
    // 18 is the length of the greeting, so that is the send which falls short. It is set before
    // the peer connects because the greeting goes out as soon as the client is taken.
    sockets().shortSendOf = 18;
    peer::Fd client = peer::ConnectTcp(AF_INET, server->m_Listening->m_Port);
    ASSERT_TRUE(Serve(server, [&] { return console.Text().find("send error") != std::string::npos; }));
    EXPECT_EQ(server->m_ClientCount, 0);
    // Only the server's own slot is left; the dropped client's has been given back.
    EXPECT_EQ(UsedSlots(), 1u);
    EXPECT_TRUE(peer::PeerClosed(client.get()));
}

TEST_F(ServerTest, TheDebuggersClientTakesNoSlotAndConnectsTheLink)
{
    zvServer* server = SlotServer(kSocketKindTcp);
    ASSERT_NE(server, nullptr);
    server->m_Listening->m_Debugger = true;
    int32_t pingSlot = -1;
    // Puts the link in the state of a running search, with its ping socket in a real slot. The
    // connection must then end the search and free that slot, both checked below.
    g_DebugLink.pingSocket = SlotSocket(kSocketKindUdp, &pingSlot);
    g_DebugLink.pingSlot = pingSlot;
    g_DebugLink.searching = true;

    // The debugger is counted as a client although it has no slot, which is why the helper works
    // here and why the log shows -1.
    peer::Fd debugger = Join(server);
    EXPECT_EQ(console.Text(), "Client(-1) Connected: ::ffff:127.0.0.1\n");
    EXPECT_EQ(ClientSlot(), -1);
    EXPECT_EQ(peer::Receive(debugger.get(), 18), peer::Greeting());
    console.Clear();
    ASSERT_TRUE(peer::SendAll(debugger.get(), peer::Reply()));
    ASSERT_TRUE(Serve(server, [] { return DebuggerConnected; }));
    EXPECT_EQ(peer::Receive(debugger.get(), 12), peer::Accept());
    // The order is part of the check: the ping socket goes first, then the link is reported as
    // connected.
    EXPECT_EQ(console.Text(), "DebuggerDestroyIPSocket " + std::to_string(pingSlot) + "\nDebugger connected\n");
    EXPECT_FALSE(g_NetworkSlots.slots[pingSlot].used);
    EXPECT_FALSE(g_DebugLink.searching);

    // Debugger packets go to the debugger, never to the script: an
    // acknowledgement request is answered on the debugger's socket.
    ASSERT_TRUE(peer::SendAll(debugger.get(), peer::Words({kDebugFrameMagic, 44, 16, 15})));
    for (int i = 0; i < 20; ++i) Network_ServerSelect(server);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(peer::Receive(debugger.get(), 16), peer::Words({kDebugFrameMagic, 16, 15, 0xFFFFFFFF}));

    // A packet shorter than its header ends the connection, and the link.
    console.Clear();
    // Here the size word claims 8 bytes, and that is the figure the log line repeats, although 12
    // bytes were sent.
    ASSERT_TRUE(peer::SendAll(debugger.get(), peer::Words({kDebugFrameMagic, 44, 8})));
    ASSERT_TRUE(Serve(server, [] { return !DebuggerConnected; }));
    EXPECT_EQ(console.Text(),
              "Debugger frame of 8 bytes from ::ffff:127.0.0.1 is shorter than its header: connection closed\n"
              "Client(-1) Disconnected: ::ffff:127.0.0.1\n"
              "Debugger disconnected\n");
    EXPECT_EQ(server->m_ClientCount, 0);
    EXPECT_TRUE(peer::PeerClosed(debugger.get()));
    EXPECT_TRUE(Events().empty());
}

// A debugger need not wait for the accept before its first request, and a
// stream keeps no boundaries: its handshake reply, whole or in pieces, and
// the request that follows in the same write are each read as what they are
// (the request used to be taken as part of the reply and lost, and a reply
// in pieces failed the login).
TEST_F(ServerTest, ADebuggersFirstRequestIsServedHoweverItsHandshakeReplyArrives)
{
    const peer::Bytes reply = peer::Reply();
    const peer::Bytes request = peer::Words({kDebugFrameMagic, 44, 16, 15});
    const struct {
        const char* name;
        // The reply has 16 bytes. Cutting after 5 splits its second word, leaving 11 to travel
        // with the request. Cutting after 12 completes the three checked words but leaves 4 bytes,
        // which must still be taken as the reply's end and not as the start of the request.
        std::vector<peer::Bytes> writes;
    } cases[] = {
        {"reply and request in one write", {peer::Concat({reply, request})}},
        {"reply in two pieces, the request after the second",
         {peer::Bytes(reply.begin(), reply.begin() + 5), peer::Concat({peer::Bytes(reply.begin() + 5, reply.end()), request})}},
        {"reply's header whole, its last word with the request",
         {peer::Bytes(reply.begin(), reply.begin() + 12), peer::Concat({peer::Bytes(reply.begin() + 12, reply.end()), request})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvServer* server = SlotServer(kSocketKindTcp);
        ASSERT_NE(server, nullptr);
        server->m_Listening->m_Debugger = true;
        peer::Fd debugger = Join(server);
        ASSERT_EQ(peer::Receive(debugger.get(), 18), peer::Greeting());
        for (const peer::Bytes& bytes : c.writes) {
            ASSERT_TRUE(peer::SendAll(debugger.get(), bytes));
            // Passes between the writes let the server read each piece by itself; without them the
            // pieces could gather and arrive as one.
            for (int i = 0; i < 5; ++i) Network_ServerSelect(server);
        }
        EXPECT_TRUE(DebuggerConnected);
        EXPECT_EQ(peer::Receive(debugger.get(), 12), peer::Accept());
        EXPECT_EQ(peer::Receive(debugger.get(), 16), peer::Words({kDebugFrameMagic, 16, 15, 0xFFFFFFFF}));
        // DebuggerConnected is shared by all cases, so this connection has to end before the next
        // case checks it again.
        debugger.Reset();
        ASSERT_TRUE(Serve(server, [&] { return server->m_ClientCount == 0; }));
    }
}

// The peer's side of a server: accepts one connection and plays the
// handshake with the given greeting, recording the reply.
class PeerServer {
public:
    explicit PeerServer(peer::Bytes greeting) : m_greeting(std::move(greeting))
    {
        // Listening starts before the thread does, so port() is valid as soon as the object
        // exists, and a client that connects before the accept waits in the queue.
        m_listening = peer::ListenTcp(AF_INET, &m_port);
        // The thread works on this object's members, so the object must outlive it; the
        // destructor's join sees to that.
        m_thread = std::thread([this] {
            peer::Fd client = peer::AcceptWithin(m_listening.get());
            if (!client.valid()) return;
            peer::SendAll(client.get(), m_greeting);
            m_reply = peer::Receive(client.get(), 16);
            // Only an exact reply earns the accept. A client that rejects the greeting closes
            // without answering, and the recorded reply stays empty.
            if (m_reply == peer::Reply()) peer::SendAll(client.get(), peer::Accept());
            peer::PeerClosed(client.get());
        });
    }
    ~PeerServer() { Join(); }
    int port() const { return m_port; }
    // After the thread ended.
    const peer::Bytes& reply() const { return m_reply; }
    void Join()
    {
        // Tests join early to read the reply and the destructor joins again, so a second call must
        // do nothing. Destroying a thread that is still joinable would end the program.
        if (m_thread.joinable()) m_thread.join();
    }

private:
    peer::Bytes m_greeting;
    peer::Fd m_listening;
    int m_port = 0;
    // Written by the thread without a lock; joining is what makes it ready to read.
    peer::Bytes m_reply;
    std::thread m_thread;
};

using ClientHandshakeTest = ServerTest;

TEST_F(ClientHandshakeTest, TheBlockingHandshakeAnswersTheGreetingAndEndsConnected)
{
    PeerServer server(peer::Greeting());
    zvSocket* socket = SlotSocket(kSocketKindTcp);
    EXPECT_EQ(Network_ConnectBlocking(socket, "127.0.0.1", server.port()), 0);
    EXPECT_EQ(console.Text(), "Socket Connected.\n");
    // Closing lets the peer's thread see the end of the connection and finish, so the join that
    // follows does not hold the test up.
    socket->Close();
    server.Join();
    EXPECT_EQ(server.reply(), peer::Reply());
}

TEST_F(ClientHandshakeTest, TheBlockingHandshakeFailsOnAnyOtherGreeting)
{
    PeerServer server(peer::Text("Quillmoor-Connecx"));
    zvSocket* socket = SlotSocket(kSocketKindTcp);
    EXPECT_EQ(Network_ConnectBlocking(socket, "127.0.0.1", server.port()), -1);
    EXPECT_EQ(socket->m_Handle, kInvalidSocket);
    server.Join();
    EXPECT_TRUE(server.reply().empty());
}

// Five seconds on the runner's clock without a greeting: -1. Meanwhile the
// runner's own server keeps greeting its clients, and the clock only moves
// once one was greeted.
TEST_F(ClientHandshakeTest, TheBlockingHandshakeGivesUpAfterFiveSecondsWhileServersKeepAnswering)
{
    UseTestClock();
    int silentPort = 0;
    // Listens but never accepts. The system still completes the TCP connection, so the time is
    // spent waiting for the greeting, not for the connect.
    peer::Fd silent = peer::ListenTcp(AF_INET, &silentPort);
    zvServer* server = SlotServer(kSocketKindTcp);
    ASSERT_NE(server, nullptr);
    const int serverPort = server->m_Listening->m_Port;
    peer::Bytes greeted;
    std::thread other([&] {
        peer::Fd fd = peer::ConnectTcp(AF_INET, serverPort);
        greeted = peer::Receive(fd.get(), 18, 10000);
        // Until this is set the clock stands still, so the handshake can time out only after the
        // server greeted this peer. From then on about 50 readings of 100,000 microseconds use up
        // the five seconds, with no real wait of that length.
        TestClock::Get().step = 100'000;  // a tenth of a second at every reading
    });
    zvSocket* socket = SlotSocket(kSocketKindTcp);
    const int64_t start = Timing_Time();
    EXPECT_EQ(Network_ConnectBlocking(socket, "127.0.0.1", silentPort), -1);
    EXPECT_GE(Timing_Time() - start, kHandshakeWaitMicroseconds);
    other.join();
    EXPECT_EQ(greeted, peer::Greeting());
    EXPECT_EQ(socket->m_Handle, kInvalidSocket);
}

// The runner's client and the runner's server in one process: the blocking
// handshake serves the server while it waits.
TEST_F(ClientHandshakeTest, TheRunnersClientConnectsToItsOwnServer)
{
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    int32_t clientSlot = -1;
    zvSocket* socket = SlotSocket(kSocketKindTcp, &clientSlot);
    ASSERT_EQ(Network_ConnectBlocking(socket, "localhost", server->m_Listening->m_Port), 0);
    // Exactly one event: the server's connect. The blocking handshake reports the client's side
    // through its return value and posts nothing for it.
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].type, kNetworkEventConnect);
    EXPECT_EQ(Events()[0].id, serverSlot);
    const int32_t accepted = Events()[0].socket;
    EXPECT_NE(accepted, clientSlot);

    // A frame each way.
    const peer::Bytes ping = peer::Text("ping");
    ASSERT_GT(socket->SendFramed(ping.data(), 4), 0);
    ASSERT_TRUE(Serve(server, [] { return Events().size() == 2; }));
    EXPECT_EQ(Events()[1].id, accepted);
    EXPECT_EQ(Events()[1].bytes, ping);
    const peer::Bytes pong = peer::Text("pong!");
    ASSERT_GT(g_NetworkSlots.slots[accepted].socket->SendFramed(pong.data(), 5), 0);
    // Server passes read only the server's end of the connection, so the client's socket has to be
    // read by its own call.
    ASSERT_TRUE(PumpUntil([&] { socket->ReceiveStream(nullptr); }, [] { return Events().size() == 3; }));
    // Data events name the slot of the socket that received: the client's here, the accepted one
    // for the frame sent the other way.
    EXPECT_EQ(Events()[2].id, clientSlot);
    EXPECT_EQ(Events()[2].bytes, pong);
}

TEST_F(ClientHandshakeTest, ThePolledHandshakeRunsFrameByFrameAndPostsItsResult)
{
    // With this set, the connect call below returns 0 at once despite its name, and only marks the
    // handshake as wanted; polling does the rest.
    g_SocketLayer.nonBlockingConnect = true;
    int32_t serverSlot = -1;
    zvServer* server = SlotServer(kSocketKindTcp, kServerDefaultMaxClients, false, &serverSlot);
    ASSERT_NE(server, nullptr);
    int32_t clientSlot = -1;
    zvSocket* socket = SlotSocket(kSocketKindTcp, &clientSlot);
    ASSERT_EQ(Network_ConnectBlocking(socket, "127.0.0.1", server->m_Listening->m_Port), 0);
    EXPECT_TRUE(socket->m_HandshakeWanted);
    EXPECT_TRUE(Events().empty());
    // Looks through all events, because the server's connect event lands in the same list and must
    // not end the wait.
    const auto result = [&] {
        for (const HeardEvent& event : Events())
            if (event.type == kNetworkEventConnectResult) return true;
        return false;
    };
    // Both ends share this one thread, so each round gives the client a poll and the server a
    // pass; either alone would leave the other waiting.
    ASSERT_TRUE(PumpUntil(
        [&] {
            socket->PollConnect();
            Network_ServerSelect(server);
        },
        result));
    const std::string log = console.Text();
    EXPECT_NE(log.find("handshake start "), std::string::npos);
    // The greeting's 18 bytes are peeked at until all are there and only then read. Searching for
    // fragments leaves room for polls that found too little and logged lines of their own.
    EXPECT_NE(log.find("handshake wait1 peek 18\nhandshake wait1 read 18\n"), std::string::npos);
    EXPECT_NE(log.find("handshake wait2 peek 12\nSocket Connected.\n"), std::string::npos);
    const HeardEvent& last = Events().back();
    EXPECT_EQ(last.type, kNetworkEventConnectResult);
    EXPECT_EQ(last.id, clientSlot);
    EXPECT_EQ(last.succeeded, 1);
    // The server posts its connect once it has checked the reply, and the client succeeds only on
    // the accept that follows, so this order is fixed.
    EXPECT_EQ(Events().front().type, kNetworkEventConnect);
    EXPECT_EQ(Events().front().id, serverSlot);
    EXPECT_FALSE(socket->m_HandshakeRunning);
}

TEST_F(ClientHandshakeTest, ThePolledHandshakeFailsWhenNoGreetingComesInTime)
{
    UseTestClock();
    g_SocketLayer.nonBlockingConnect = true;
    // Milliseconds, while the clock counts microseconds: 1000 becomes the limit of 1000000 seen in
    // the log below.
    g_SocketLayer.connectTimeout = 1000;
    int port = 0;
    peer::Fd silent = peer::ListenTcp(AF_INET, &port);
    zvSocket* socket = SlotSocket(kSocketKindTcp);
    ASSERT_EQ(Network_ConnectBlocking(socket, "127.0.0.1", port), 0);
    // Brings the handshake to the step that waits for the greeting, so each later poll logs only
    // that step.
    ASSERT_TRUE(PumpUntil([&] { socket->PollConnect(); }, [&] { return socket->m_ClientHandshakeStep == 1; }));
    console.Clear();
    socket->PollConnect();
    EXPECT_EQ(console.Text(), "handshake wait1 peek 0\nhandshake wait1 0 < 18\n");
    // One microsecond over the limit. The test clock moves only when told to, so the elapsed time
    // in the log is exactly 1000001.
    TestClock::Get().Jump(1'000'001);
    console.Clear();
    socket->PollConnect();
    EXPECT_EQ(console.Text(), "handshake wait1 peek 0\nhandshake wait1 time_expired 1000001 1000000\n");
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].type, kNetworkEventConnectResult);
    // A time-out is reported by the same event type as a success, with this field at 0, and the
    // socket's handle is gone by then.
    EXPECT_EQ(Events()[0].succeeded, 0);
    EXPECT_EQ(socket->m_Handle, kInvalidSocket);
    EXPECT_FALSE(socket->m_HandshakeRunning);
}

} // namespace

} // namespace server_test
