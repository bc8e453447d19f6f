// The network builtins in games played in the test's process: the family's
// registration, the slot table's limits and the misuse messages, the sends'
// checks, address texts, the data event's buffer, slots destroyed during
// their own events, which instances the events reach, and non-blocking
// connects on a clock the test moves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/builtins/network/network_builtins.h"
#include "runner/data/buffer.h"
#include "runner/foundation/builtin_registry.h"
#include "tests/builtins/network/network_game.h"
#include "tests/support/registration_table.h"

namespace network_builtins_test {

namespace {

using namespace netgame;

const char* const kTable = R"(
network_create_socket 1 0  network_create_socket_ext 2 0  network_create_server 3 0
network_create_server_raw 3 0  network_connect 3 0  network_connect_raw 3 0  network_send_packet 3 0
network_send_raw 3 0  network_send_broadcast 4 0  network_send_udp 5 0  network_send_udp_raw 5 0
network_resolve 1 0  network_destroy 1 0  network_set_timeout 3 0  network_set_config 2 0
)";

TEST(NetworkFamily, RegistersItsNamesInOrder)
{
    Code_Function_FreeAll();
    InitNetworkingFunctions();
    ExpectRegisteredInOrder(kTable, 15);
}

std::string N(int n) { return Number(n); }

class NetworkBuiltins : public NetworkGameTest {};

TEST_F(NetworkBuiltins, SlotsRunOutWithTheirOwnMessages)
{
    std::string create;
    for (int i = 0; i < 64; ++i) create += Do(Fn("network_create_socket", {N(0)}));
    create += Named("socket", Fn("network_create_socket", {N(0)}));
    create += Named("server", Fn("network_create_server", {N(0), N(0), N(4)}));
    Play(Game(create));
    EXPECT_TRUE(Has("socket=-1")) << All();
    EXPECT_TRUE(Has("server=-1")) << All();
    EXPECT_EQ(Reported("Cannot allocate any more sockets"), 1u) << All();
    EXPECT_EQ(Reported("Cannot allocate anymore sockets"), 1u) << All();
    EXPECT_EQ(Reported(""), 2u) << All();
    for (const NetworkSlot& slot : g_NetworkSlots.slots) EXPECT_TRUE(slot.used);
}

// Each create reports and gives its result; the servers that fail leave
// their slots free for the next.
TEST_F(NetworkBuiltins, ServersAndSocketsOfEachKindAndMaximum)
{
    struct Case {
        const char* name;
        std::string call;
        const char* result;
    };
    const Case cases[] = {
        {"max1015", Fn("network_create_server", {N(0), N(0), N(1015)}), "-1"},
        {"max1014", Fn("network_create_server", {N(0), N(0), N(1014)}), "0"},
        {"max0", Fn("network_create_server", {N(0), N(0), N(0)}), "-1"},
        {"bluetooth_server", Fn("network_create_server", {N(2), N(0), N(4)}), "-1"},
        {"kind3_server", Fn("network_create_server", {N(3), N(0), N(4)}), "-1"},
        {"kind4_server", Fn("network_create_server_raw", {N(4), N(0), N(4)}), "-1"},
        {"udp_server", Fn("network_create_server_raw", {N(1), N(0), N(4)}), "1"},
        // Bluetooth is reported, and the socket still takes its slot.
        {"bluetooth_socket", Fn("network_create_socket", {N(2)}), "2"},
        {"udp_socket", Fn("network_create_socket", {N(1)}), "3"},
        {"stream_other_ext", Fn("network_create_socket_ext", {N(3), N(1)}), "4"},
    };
    std::string create;
    for (const Case& c : cases) create += Named(c.name, c.call);
    Play(Game(create));
    for (const Case& c : cases) EXPECT_TRUE(Has(std::string(c.name) + "=" + c.result)) << c.name << "\n" << All();
    EXPECT_EQ(Reported("Maximum number of clients for server must be less than 1014 on this platform"), 1u) << All();
    EXPECT_EQ(Reported("Maximum number of clients for server cannot be less than 1"), 1u) << All();
    EXPECT_EQ(Reported("Error: Bluetooth not yet implemented"), 2u) << All();
    EXPECT_EQ(Count("Error: Can't open main server socket\n"), 2u) << All();
    EXPECT_EQ(Reported(""), 4u) << All();
    EXPECT_EQ(g_NetworkSlots.slots[0].server->m_MaxClients, 1014);
    // Kinds 1 and 4 have their platform socket from the start; a kind 3
    // socket gets one from the _ext form but is not bound.
    EXPECT_NE(g_NetworkSlots.slots[3].socket->m_Handle, kInvalidSocket);
    EXPECT_EQ(g_NetworkSlots.slots[2].socket->m_Handle, kInvalidSocket);
    EXPECT_NE(g_NetworkSlots.slots[4].socket->m_Handle, kInvalidSocket);
    for (int32_t slot = 5; slot < kNetworkSlotCount; ++slot) EXPECT_FALSE(g_NetworkSlots.slots[slot].used);
}

TEST_F(NetworkBuiltins, ASocketThatCannotBindGivesItsSlotBack)
{
    // A port held without address reuse by another socket.
    int port = 0;
    peer::Fd holder = peer::BindUdp(AF_INET, &port);
    peer::Fd wildcard(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int off = 0;
    setsockopt(wildcard.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(static_cast<uint16_t>(port));
    bind(wildcard.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
    Play(Game(Named("bound", Fn("network_create_socket_ext", {N(1), N(port)})) +
              Named("next", Fn("network_create_socket", {N(0)}))));
    EXPECT_TRUE(Has("bound=-1")) << All();
    EXPECT_TRUE(Has("next=0")) << All();
    EXPECT_NE(All().find("Can't bind port even with SO_REUSEADDR"), std::string::npos) << All();
}

// Misuse that names a message reports it; other bad indices and slots
// touch no socket and give -1 where a result is returned, quietly.
TEST_F(NetworkBuiltins, MisuseOfConnectsAndSettings)
{
    const std::string create =
        Set("srv", Fn("network_create_server", {N(0), N(0), N(4)})) +
        Named("config7", Fn("network_set_config", {N(7), N(0)})) +
        Named("connect_negative", Fn("network_connect", {N(-1), Text("127.0.0.1"), N(1)})) +
        Named("connect_count", Fn("network_connect", {N(1), Text("127.0.0.1")})) +
        Named("connect_64", Fn("network_connect", {N(64), Text("127.0.0.1"), N(1)})) +
        Named("connect_unused", Fn("network_connect", {N(5), Text("127.0.0.1"), N(1)})) +
        Named("connect_server", Fn("network_connect", {Var("srv"), Text("127.0.0.1"), N(1)})) +
        Named("raw_negative", Fn("network_connect_raw", {N(-3), Text("127.0.0.1"), N(1)})) +
        Named("raw_server", Fn("network_connect_raw", {Var("srv"), Text("127.0.0.1"), N(1)})) +
        Named("hard_server", Fn("network_set_config", {N(4), Var("srv")})) +
        Named("hard_64", Fn("network_set_config", {N(4), N(64)})) +
        Named("reliable_server", Fn("network_set_config", {N(2), Var("srv")})) +
        Named("timeout_64", Fn("network_set_timeout", {N(64), N(10), N(10)})) +
        Named("timeout_server", Fn("network_set_timeout", {Var("srv"), N(10), N(10)})) +
        Do(Fn("network_destroy", {N(99)})) + Do(Fn("network_destroy", {N(-1)})) + Show(Text("done"));
    Play(Game(create));
    const std::vector<std::string> expected = {
        "config7=-1",        "connect_negative=0", "connect_count=0",   "connect_64=-1",
        "connect_unused=-1", "connect_server=-1",  "raw_negative=0",    "raw_server=-1",
        "hard_server=-1",    "hard_64=-1",         "reliable_server=0", "timeout_64=0",
        "timeout_server=0",  "done"};
    for (const std::string& line : expected) EXPECT_TRUE(Has(line)) << line << "\n" << All();
    EXPECT_EQ(Reported("network_set_config : unknown parameter"), 1u) << All();
    EXPECT_EQ(Reported("Illegal socket index"), 2u) << All();
    EXPECT_EQ(Reported("Illegal argument count"), 1u) << All();
    EXPECT_EQ(Reported(""), 4u) << All();
    EXPECT_FALSE(g_NetworkSlots.slots[0].server->m_Listening->m_Reliable);
    EXPECT_EQ(g_NetworkSlots.slots[0].server->m_Listening->m_ReceiveTimeout, 10u);
}

// A send names a used slot of 0 to 63 and a buffer that exists, or gives -1
// without a message; only the broadcast reports a buffer that is not there.
TEST_F(NetworkBuiltins, SendsToNoSocketOrFromNoBufferGiveMinusOne)
{
    const std::string create = Set("b", Fn("buffer_create", {N(8), N(0), N(1)})) +
                               Set("u", Fn("network_create_socket", {N(1)}));  // slot 0
    struct Target {
        const char* name;
        std::string slot;
        std::string buffer;
    };
    const Target targets[] = {
        {"negative", N(-1), Var("b")}, {"64", N(64), Var("b")},    {"unused", N(9), Var("b")},
        {"no_buffer", Var("u"), N(7)}, {"negative_buffer", Var("u"), N(-1)},
    };
    std::string sends;
    for (const Target& t : targets) {
        const std::string name = t.name;
        sends += Named("packet_" + name, Fn("network_send_packet", {t.slot, t.buffer, N(4)}));
        sends += Named("raw_" + name, Fn("network_send_raw", {t.slot, t.buffer, N(4)}));
        sends += Named("udp_" + name, Fn("network_send_udp", {t.slot, Text("127.0.0.1"), N(9), t.buffer, N(4)}));
        sends += Named("udp_raw_" + name, Fn("network_send_udp_raw", {t.slot, Text("127.0.0.1"), N(9), t.buffer, N(4)}));
        sends += Named("broadcast_" + name, Fn("network_send_broadcast", {t.slot, N(9), t.buffer, N(4)}));
    }
    Play(Game(create + sends));
    for (const Target& t : targets)
        for (const char* send : {"packet_", "raw_", "udp_", "udp_raw_", "broadcast_"})
            EXPECT_TRUE(Has(send + std::string(t.name) + "=-1")) << send << t.name << "\n" << All();
    EXPECT_EQ(Reported("Illegal Buffer ID"), 2u) << All();
    EXPECT_EQ(Reported(""), 2u) << All();
}

// A server slot's sends go through its listening socket; a size beyond the
// buffer sends the buffer's size.
TEST_F(NetworkBuiltins, AServerSlotSendsThroughItsListeningSocketAndNoMoreThanTheBuffer)
{
    int farPort = 0;
    peer::Fd far = peer::BindUdp(AF_INET, &farPort);
    const int serverPort = FreeLoopbackPort();
    const std::string create =
        Set("srv", Fn("network_create_server", {N(1), N(serverPort), N(4)})) +
        Set("b", Fn("buffer_create", {N(4), N(0), N(1)})) + Do(Fn("buffer_write", {Var("b"), N(11), Text("abc")})) +
        Named("raw", Fn("network_send_udp_raw", {Var("srv"), Text("127.0.0.1"), N(farPort), Var("b"), N(100)})) +
        Named("framed", Fn("network_send_udp", {Var("srv"), Text("127.0.0.1"), N(farPort), Var("b"), N(100)}));
    Play(Game(create));
    EXPECT_TRUE(Has("raw=4")) << All();
    EXPECT_TRUE(Has("framed=16")) << All();
    for (const peer::Bytes& expected :
         {peer::Text(std::string("abc", 4)), peer::Frame(peer::Text(std::string("abc", 4)))}) {
        ASSERT_TRUE(peer::Readable(far.get(), 5000));
        uint8_t bytes[64];
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(far.get(), bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_GT(got, 0);
        EXPECT_EQ(peer::Bytes(bytes, bytes + got), expected);
        EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port), serverPort);
    }
}

TEST_F(NetworkBuiltins, ResolveGivesTheNumericTextOrNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "::ffff:127.0.0.1"}, {"localhost", "::ffff:127.0.0.1"}, {"::1", "::1"},
        {"10.1.2.3", "::ffff:10.1.2.3"},   {"no such host", ""},               {"", ""},
        {"300.1.1.1", ""},
    };
    std::string create;
    for (const auto& [text, _] : cases) create += Show(Join({Text(std::string("[") + text + "]="), Fn("network_resolve", {Text(text)})}));
    Play(Game(create));
    for (const auto& [text, resolved] : cases)
        EXPECT_TRUE(Has(std::string("[") + text + "]=" + resolved)) << text << "\n" << All();
}

// A data event's buffer is the script's during the event only; a script may
// destroy the receiving slot (a server's client, a datagram server, a plain
// socket) during its own event: the slot goes, its peer sees the end, and
// nothing more is read from it.
TEST_F(NetworkBuiltins, ASlotDestroyedDuringItsOwnDataEventEndsCleanly)
{
    enum class Kind { ServersClient, DatagramServer, DatagramSocket };
    for (Kind kind : {Kind::ServersClient, Kind::DatagramServer, Kind::DatagramSocket}) {
        SCOPED_TRACE(static_cast<int>(kind));
        console.Clear();
        const int port = FreeLoopbackPort();
        const std::string create =
            kind == Kind::ServersClient    ? Do(Fn("network_create_server_raw", {N(0), N(port), N(4)}))
            : kind == Kind::DatagramServer ? Do(Fn("network_create_server", {N(1), N(port), N(4)}))
                                           : Do(Fn("network_create_socket_ext", {N(1), N(port)}));
        Play(Game(create, IfEquals(Field("type"), 3, Do(Fn("network_destroy", {Field("id")})), "kept")));
        peer::Fd far;
        if (kind == Kind::ServersClient) {
            far = peer::ConnectTcp(AF_INET, port);
            ASSERT_TRUE(far.valid());
            ASSERT_TRUE(StepUntil([&] { return !LinesStarting("net type=1").empty(); })) << All();
            ASSERT_TRUE(peer::SendAll(far.get(), peer::Text(std::string("hello", 6))));
        } else {
            int farPort = 0;
            far = peer::BindUdp(AF_INET, &farPort);
            // Two datagrams in one pass: the first one's event destroys the
            // slot, the second is never read.
            ASSERT_TRUE(peer::SendDatagram(far.get(), AF_INET, port, peer::Text(std::string("hello", 6))));
            ASSERT_TRUE(peer::SendDatagram(far.get(), AF_INET, port, peer::Text(std::string("again", 6))));
        }
        ASSERT_TRUE(StepUntil([&] { return Has("data=hello"); })) << All();
        Step(3);
        EXPECT_EQ(LinesStarting("data=").size(), 1u) << All();
        const std::vector<std::string> buffers = LinesStarting("buffer=");
        ASSERT_EQ(buffers.size(), 1u);
        EXPECT_EQ(Buffer_Get(std::stoi(buffers[0].substr(7))), nullptr) << "the event's buffer is gone after it";
        const int32_t slot = kind == Kind::ServersClient ? 1 : 0;
        EXPECT_FALSE(g_NetworkSlots.slots[slot].used);
        EXPECT_TRUE(g_NetworkSlots.retiredSockets.empty());
        EXPECT_TRUE(g_NetworkSlots.retiredServers.empty());
        if (kind == Kind::ServersClient) {
            EXPECT_TRUE(peer::PeerClosed(far.get()));
            // The server goes on taking clients.
            peer::Fd next = peer::ConnectTcp(AF_INET, port);
            ASSERT_TRUE(StepUntil([&] { return LinesStarting("net type=1").size() == 2; })) << All();
        }
        Runner_UnloadGame();
    }
}

// Connections and connect results skip instances that would not outlive a
// room change or game end under way (unless they or the room are
// persistent); data reaches every instance. The first object's handler ends
// the game, so the later objects see the event with the end under way.
TEST_F(NetworkBuiltins, EventsWhileTheGameEndsReachWhatOutlivesIt)
{
    enum class Trigger { Connect, ConnectResult, Data };
    struct Case {
        Trigger trigger;
        bool persistentRoom;
        std::vector<std::string> reached;
    };
    const Case cases[] = {
        {Trigger::Connect, false, {"first", "kept"}},
        {Trigger::Connect, true, {"first", "plain", "kept"}},
        {Trigger::ConnectResult, false, {"first", "kept"}},
        {Trigger::Data, false, {"first", "plain", "kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.trigger) * 10 + (c.persistentRoom ? 1 : 0));
        const int port = FreeLoopbackPort();
        int listenPort = 0;
        peer::Fd listening = peer::ListenTcp(AF_INET, &listenPort);
        std::string create;
        switch (c.trigger) {
        case Trigger::Connect: create = Do(Fn("network_create_server_raw", {N(0), N(port), N(4)})); break;
        case Trigger::ConnectResult:
            create = Do(Fn("network_set_config", {N(1), N(1)})) + Set("s", Fn("network_create_socket", {N(0)})) +
                     Do(Fn("network_connect_raw", {Var("s"), Text("127.0.0.1"), N(listenPort)}));
            break;
        case Trigger::Data: create = Do(Fn("network_create_socket_ext", {N(1), N(port)})); break;
        }
        auto heard = [](const std::string& who) { return Show(Join({Text(who + " type="), Field("type")})); };
        const std::string game =
            "object first\nevent 0 0 create\nevent 7 68 first\nobject plain\nevent 7 68 plain\n"
            "object kept persistent\nevent 7 68 kept\nroom r0 speed 1000" +
            std::string(c.persistentRoom ? " persistent" : "") +
            "\ninstance 0 0 0\ninstance 1 0 0\ninstance 2 0 0\nroomorder 0\n" + Code("create", create) +
            Code("first", heard("first") + Do(Fn("game_end"))) + Code("plain", heard("plain")) +
            Code("kept", heard("kept"));
        Play(game);
        peer::Fd far;
        if (c.trigger == Trigger::Connect) far = peer::ConnectTcp(AF_INET, port);
        if (c.trigger == Trigger::Data) {
            int farPort = 0;
            far = peer::BindUdp(AF_INET, &farPort);
            ASSERT_TRUE(peer::SendDatagram(far.get(), AF_INET, port, peer::Text("x")));
        }
        ASSERT_TRUE(StepUntil([&] { return GameStateCode != GAME_STATE_RUNNING; })) << All();
        std::vector<std::string> reached;
        for (const std::string& line : Lines())
            if (line.find(" type=") != std::string::npos) reached.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(reached, c.reached) << All();
        Runner_UnloadGame();
        console.Clear();
    }
}

class NonBlockingConnects : public NetworkGameTest {
protected:
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        UseTestClock();
    }
};

// With the switch on a raw connect returns 0 at once and the poll reports
// it: connected against a listener, failed once the time-out passed with no
// answer.
TEST_F(NonBlockingConnects, ARawConnectReportsThroughTheConnectResult)
{
    int port = 0;
    peer::Fd listening = peer::ListenTcp(AF_INET, &port);
    const std::string create = Do(Fn("network_set_config", {N(1), N(1)})) +
                               Do(Fn("network_set_config", {N(0), N(2000)})) +
                               Set("s", Fn("network_create_socket", {N(0)})) +
                               Named("connect", Fn("network_connect_raw", {Var("s"), Text("127.0.0.1"), N(port)}));
    Play(Game(create));
    EXPECT_TRUE(Has("connect=0")) << All();
    ASSERT_TRUE(StepUntil([&] { return !LinesStarting("net type=4").empty(); })) << All();
    const std::string expected = "net type=4 id=0 socket=0 port=" + std::to_string(port) +
                                 " other_port=undefined ip=::ffff:127.0.0.1 size=undefined succeeded=1";
    EXPECT_EQ(LinesStarting("net type=4"), std::vector<std::string>{expected}) << All();
    Runner_UnloadGame();

    // Nothing answers: the connect waits out its time-out on the runner's
    // clock, then fails.
    console.Clear();
    Play(Game(create));
    sockets().neverReady = true;
    Step(3);
    TestClock::Get().Jump(2'000'000);
    Step();
    EXPECT_TRUE(LinesStarting("net type=4").empty()) << All();
    TestClock::Get().Jump(1);
    Step();
    EXPECT_EQ(LinesStarting("net type=4"),
              std::vector<std::string>{"net type=4 id=0 socket=0 port=" + std::to_string(port) +
                                       " other_port=undefined ip=::ffff:127.0.0.1 size=undefined succeeded=0"})
        << All();
    EXPECT_EQ(g_NetworkSlots.slots[0].socket->m_Handle, kInvalidSocket);
}

// With the switch on network_connect returns 0 at once and the poll runs
// the handshake, here against the game's own server: the server announces
// the client once its reply came, and the client's result follows.
TEST_F(NonBlockingConnects, AConnectRunsItsHandshakeFromThePoll)
{
    const int port = FreeLoopbackPort();
    const std::string create = Set("srv", Fn("network_create_server", {N(0), N(port), N(4)})) +
                               Set("s", Fn("network_create_socket", {N(0)})) +
                               Do(Fn("network_set_config", {N(1), N(1)})) +
                               Named("connect", Fn("network_connect", {Var("s"), Text("127.0.0.1"), N(port)}));
    Play(Game(create));
    EXPECT_TRUE(Has("connect=0")) << All();
    ASSERT_TRUE(StepUntil([&] { return !LinesStarting("net type=4").empty(); })) << All();
    EXPECT_EQ(LinesStarting("net type=4"),
              std::vector<std::string>{"net type=4 id=1 socket=1 port=" + std::to_string(port) +
                                       " other_port=undefined ip=::ffff:127.0.0.1 size=undefined succeeded=1"})
        << All();
    const std::vector<std::string> connects = LinesStarting("net type=1");
    ASSERT_EQ(connects.size(), 1u) << All();
    EXPECT_EQ(connects[0].rfind("net type=1 id=0 socket=2 port=" + std::to_string(port) + " other_port=", 0), 0u);
    EXPECT_NE(All().find("handshake start"), std::string::npos);
    EXPECT_NE(All().find("Socket Connected.\n"), std::string::npos);
}

} // namespace

} // namespace network_builtins_test
