// Networking end to end: two Orvane runs on 127.0.0.1, a server game and a
// client game, each writing its Networking events on its console (one line
// per event, netgame::EventLines). The server binds a port the system hands
// out; once it says it listens, the test reads that port from its sockets
// and writes it into the client game, which starts then. Each
// game ends itself, or after an alarm of a few seconds, and the pair is
// killed if it outlives the test's limit.

#include <regex>

#include "e2e_support.h"
#include "tests/support/network_game.h"
#include "tests/support/process_sockets.h"

namespace network_e2e_test {

namespace {

using namespace e2e;
using namespace netgame;

std::string N(int n) { return Number(n); }

std::string Increment(const std::string& name) { return Set(name, Var(name) + "push.i.e 1\nadd.i.v\n"); }

// One object with a create event, an alarm that ends a game still waiting
// after about 15 seconds, and the Networking event; one instance.
std::string NetGame(const std::string& create, const std::string& afterEvent)
{
    return "object o\nevent 0 0 create\nevent 2 0 alarm\nevent 7 68 net\nroom r0 speed 1000\ninstance 0 0 0\n"
           "roomorder 0\n" +
           netgame::Code("create", create + Do(Fn("action_set_alarm", {N(15000), N(0)}))) +
           netgame::Code("alarm", Show(Text("timeout")) + Do(Fn("game_end"))) +
           netgame::Code("net", EventLines() + afterEvent);
}

std::vector<std::string> LinesOf(const std::string& console)
{
    std::vector<std::string> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Matching(const std::string& console, const std::string& pattern)
{
    const std::regex re(pattern);
    std::vector<std::string> found;
    for (const std::string& line : LinesOf(console))
        if (std::regex_match(line, re)) found.push_back(line);
    return found;
}

size_t Where(const std::string& console, const std::string& text, size_t from = 0)
{
    return console.find(text, from);
}

// A handshaking server and its client: the server hears each client once,
// after its handshake; a data event carries its keys and its buffer, which
// is gone after the event; a client that closes is heard going. Then the
// server's slot is destroyed as its second client arrives: that client
// stays in its slot as a plain socket, whose messages still arrive and
// which still answers.
TEST_F(Orvane, AServerAndItsClientsTalkThroughTheNetworkingEvents)
{
    const std::string serverCreate = Set("srv", Fn("network_create_server", {N(0), N(0), N(4)})) +
                                     Named("server", Var("srv")) + Set("connects", N(0)) + Set("datas", N(0));
    const std::string serverEvent =
        IfEquals(Field("type"), 1,
                 Increment("connects") +
                     IfEquals(Var("connects"), 2, Do(Fn("network_destroy", {Var("srv")})) + Show(Text("server destroyed")),
                              "second_client"),
                 "connected") +
        IfEquals(Field("type"), 2, Named("after", Fn("buffer_exists", {Var("lastbuf")})), "gone") +
        IfEquals(Field("type"), 3,
                 Set("lastbuf", Field("buffer")) + Increment("datas") +
                     TextBuffer("r", Join({Text("pong"), Var("datas")})) +
                     Named("reply", Fn("network_send_packet", {Field("id"), Var("r"), Fn("buffer_tell", {Var("r")})})) +
                     Do(Fn("buffer_delete", {Var("r")})) +
                     IfEquals(Var("datas"), 2, Do(Fn("game_end")), "last"),
                 "data");
    int port = 0;
    auto makeClient = [&](int serverPid) {
        port = process_sockets::ListeningTcpPort(serverPid);
        const std::string clientCreate =
            Set("a", Fn("network_create_socket", {N(0)})) +
            Named("connect", Fn("network_connect", {Var("a"), Text("127.0.0.1"), N(port)})) + TextBuffer("b", Text("one")) +
            Named("sent", Fn("network_send_packet", {Var("a"), Var("b"), Fn("buffer_tell", {Var("b")})})) +
            Set("n", N(0));
        const std::string clientEvent = IfEquals(
            Field("type"), 3,
            Increment("n") +
                IfEquals(Var("n"), 1,
                         Do(Fn("network_destroy", {Var("a")})) + Set("c", Fn("network_create_socket", {N(0)})) +
                             Named("connect2", Fn("network_connect", {Var("c"), Text("127.0.0.1"), N(port)})) +
                             TextBuffer("b2", Text("two")) +
                             Named("sent2", Fn("network_send_packet", {Var("c"), Var("b2"), Fn("buffer_tell", {Var("b2")})})),
                         "first_answer") +
                IfEquals(Var("n"), 2, Do(Fn("game_end")), "second_answer"),
            "data");
        return NetGame(clientCreate, clientEvent);
    };
    const auto [server, client] = PlayPair(NetGame(serverCreate, serverEvent), makeClient, "server=0\n");
    const std::string p = std::to_string(port);
    ASSERT_NE(port, 0) << server.console;
    EXPECT_EQ(server.exitCode, 0) << server.console;
    EXPECT_EQ(client.exitCode, 0) << client.console;
    EXPECT_EQ(server.console.find("timeout"), std::string::npos) << server.console;
    EXPECT_EQ(client.console.find("timeout"), std::string::npos) << client.console;

    // The server: each client heard once, after its handshake.
    const std::string ip = " ip=::ffff:127.0.0\\.1";
    const std::vector<std::string> connects =
        Matching(server.console, "net type=1 id=0 socket=[12] port=" + p + " other_port=[0-9]+" + ip +
                                     " size=undefined succeeded=undefined");
    EXPECT_EQ(connects.size(), 2u) << server.console;
    EXPECT_EQ(Count(server.console, "net type=1"), 2u) << server.console;
    EXPECT_LT(Where(server.console, "Client(1) Connected: ::ffff:127.0.0.1\n"), Where(server.console, "net type=1"))
        << server.console;
    const std::vector<std::string> gone = Matching(
        server.console, "net type=2 id=0 socket=1 port=" + p + " other_port=[0-9]+" + ip + " size=undefined succeeded=undefined");
    EXPECT_EQ(gone.size(), 1u) << server.console;
    EXPECT_EQ(Count(server.console, "net type=2"), 1u) << server.console;
    // Data: the keys of a data event, its text, and no buffer after it.
    const std::vector<std::string> data = Matching(
        server.console, "net type=3 id=[12] socket=undefined port=" + p + " other_port=undefined" + ip +
                            " size=4 succeeded=undefined");
    EXPECT_EQ(data.size(), 2u) << server.console;
    const size_t one = Where(server.console, "data=one\n");
    const size_t left = Where(server.console, "net type=2");
    const size_t destroyed = Where(server.console, "server destroyed\n");
    const size_t two = Where(server.console, "data=two\n");
    ASSERT_NE(one, std::string::npos) << server.console;
    ASSERT_NE(two, std::string::npos) << server.console;
    EXPECT_LT(one, left);
    EXPECT_NE(Where(server.console, "after=0\n", left), std::string::npos) << server.console;
    EXPECT_LT(left, destroyed);
    EXPECT_LT(destroyed, two) << "the second client's message came after its server was destroyed";
    EXPECT_EQ(Count(server.console, "reply=18\n"), 2u) << server.console;

    // The client: connected blocking, each answer heard on its own socket.
    EXPECT_NE(Where(client.console, "connect=0\nsent=16\n"), std::string::npos) << client.console;
    EXPECT_NE(Where(client.console, "connect2=0\nsent2=16\n"), std::string::npos) << client.console;
    EXPECT_EQ(Matching(client.console, "net type=3 id=0 socket=undefined port=" + p + " other_port=undefined" + ip +
                                           " size=6 succeeded=undefined")
                  .size(),
              2u)
        << client.console;
    EXPECT_LT(Where(client.console, "data=pong1\n"), Where(client.console, "data=pong2\n")) << client.console;
}

// Reliable UDP between two runs: each side's datagram arrives once with the
// sender's address, and a reliable send gives its payload's size.
TEST_F(Orvane, ReliableDatagramsGoBothWays)
{
    const std::string serverCreate = Set("s", Fn("network_create_socket_ext", {N(1), N(0)})) +
                                     Do(Fn("network_set_config", {N(2), Var("s")})) + Named("server", Var("s"));
    const std::string serverEvent = IfEquals(
        Field("type"), 3,
        TextBuffer("r", Text("pong")) +
            Named("reply", Fn("network_send_udp", {Var("s"), Field("ip"), Field("port"), Var("r"),
                                                   Fn("buffer_tell", {Var("r")})})) +
            Do(Fn("game_end")),
        "data");
    int port = 0;
    auto makeClient = [&](int serverPid) {
        port = process_sockets::BoundUdpPort(serverPid);
        const std::string clientCreate =
            Set("c", Fn("network_create_socket", {N(1)})) + Do(Fn("network_set_config", {N(2), Var("c")})) +
            TextBuffer("b", Text("hello")) +
            Named("sent", Fn("network_send_udp", {Var("c"), Text("127.0.0.1"), N(port), Var("b"), Fn("buffer_tell", {Var("b")})}));
        const std::string clientEvent = IfEquals(Field("type"), 3, Do(Fn("game_end")), "data");
        return NetGame(clientCreate, clientEvent);
    };
    const auto [server, client] = PlayPair(NetGame(serverCreate, serverEvent), makeClient, "server=0\n");
    const std::string p = std::to_string(port);
    ASSERT_NE(port, 0) << server.console;
    EXPECT_EQ(server.exitCode, 0) << server.console;
    EXPECT_EQ(client.exitCode, 0) << client.console;
    EXPECT_EQ(Matching(server.console, "net type=3 id=0 socket=undefined port=[0-9]+ other_port=undefined ip=::ffff:127.0.0\\.1 "
                                       "size=6 succeeded=undefined")
                  .size(),
              1u)
        << server.console;
    EXPECT_NE(Where(server.console, "data=hello\n"), std::string::npos) << server.console;
    EXPECT_NE(Where(server.console, "reply=5\n"), std::string::npos) << server.console;
    EXPECT_NE(Where(client.console, "sent=6\n"), std::string::npos) << client.console;
    EXPECT_EQ(Matching(client.console, "net type=3 id=0 socket=undefined port=" + p +
                                           " other_port=undefined ip=::ffff:127.0.0\\.1 size=5 succeeded=undefined")
                  .size(),
              1u)
        << client.console;
    EXPECT_NE(Where(client.console, "data=pong\n"), std::string::npos) << client.console;
}

// An instance that a Networking event's own code makes waits for the next
// event: at the first connection the server's first instance makes a third
// instance of its object, which comes after the second in the object's
// list; the connection is heard by the two that were there, the data that
// follows by all three.
TEST_F(Orvane, AnInstanceMadeByANetworkingEventWaitsForTheNextEvent)
{
    const std::string server =
        "object o\nevent 2 0 alarm\nevent 7 68 net\nroom r0 speed 1000\ninstance 0 0 0 code setup\ninstance 0 0 0\n"
        "roomorder 0\n" +
        netgame::Code("setup", Set("srv", Fn("network_create_server", {N(0), N(0), N(4)})) + Named("server", Var("srv")) +
                                   N(0) + "pop.v.v global.made\n" + Do(Fn("action_set_alarm", {N(15000), N(0)}))) +
        netgame::Code("alarm", Show(Text("timeout")) + Do(Fn("game_end"))) +
        // Each instance says which event it heard (the data itself is read
        // by none: the first reader would leave nothing for the second).
        netgame::Code("net", Show(Join({Text("net type="), Field("type")})) +
                                 IfEquals(Field("type"), 1,
                                          IfEquals("push.v global.made\n", 0,
                                                   N(1) + "pop.v.v global.made\n" +
                                                       Named("made", Fn("instance_create_depth", {N(0), N(0), N(0), N(0)})),
                                                   "first"),
                                          "connect") +
                                 IfEquals(Field("type"), 3, Do(Fn("game_end")), "data"));
    auto makeClient = [](int serverPid) {
        const int port = process_sockets::ListeningTcpPort(serverPid);
        return NetGame(Set("a", Fn("network_create_socket", {N(0)})) +
                           Named("connect", Fn("network_connect", {Var("a"), Text("127.0.0.1"), N(port)})) +
                           TextBuffer("b", Text("one")) +
                           Named("sent", Fn("network_send_packet", {Var("a"), Var("b"), Fn("buffer_tell", {Var("b")})})) +
                           Do(Fn("game_end")),
                       "");
    };
    const auto [played, client] = PlayPair(server, makeClient, "server=0\n");
    EXPECT_EQ(played.exitCode, 0) << played.console;
    EXPECT_EQ(client.exitCode, 0) << client.console;
    EXPECT_EQ(played.console.find("timeout"), std::string::npos) << played.console;
    EXPECT_EQ(Count(played.console, "made="), 1u) << played.console;
    EXPECT_EQ(Count(played.console, "net type=1"), 2u) << played.console;
    EXPECT_EQ(Count(played.console, "net type=3"), 3u) << played.console;
}

} // namespace

} // namespace network_e2e_test
