// Awkward and hostile peers end to end: Orvane plays games made by the
// builder while threads of the test, plain sockets on 127.0.0.1 on ports the
// system hands out, flood them without a pause, cut the handshake's messages
// into pieces, send behind the accept, or come from a thousand and more
// addresses. Where the game is the server it listens on port 0, and the test
// reads the port the system gave it from the process's sockets. Each game
// writes what it saw on its console.

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>

#include "e2e_support.h"
#include "tests/support/game_protocol_peer.h"
#include "tests/support/network_game.h"
#include "tests/support/process_sockets.h"

namespace network_peers_e2e_test {

namespace {

using namespace e2e;
using namespace netgame;

std::string N(int n) { return Number(n); }
std::string Increment(const std::string& name) { return Set(name, Var(name) + "push.i.e 1\nadd.i.v\n"); }
// Runs `body` when the test leaves true; `label` must be unique in its code.
std::string If(const std::string& test, const std::string& body, const std::string& label)
{
    return test + "bf " + label + "\n" + body + label + ":\n";
}
std::string Greater(const std::string& a, const std::string& b) { return a + b + "set.v.v gt\n"; }
std::string Differs(const std::string& a, const std::string& b) { return a + b + "set.v.v ne\n"; }

// One object with a create event, a Step event, the Networking event and an
// alarm that ends a game still going after `seconds` (about); one instance.
// A speed holds the game to that many frames a second.
std::string PeerGame(const std::string& create, const std::string& step, const std::string& net, int speed = 0,
                     int seconds = 20)
{
    // Without a speed the game's frames are not held to a pace.
    const std::string header = speed > 0 ? "header speed " + std::to_string(speed) + "\n" : "";
    const int rate = speed > 0 ? speed : 1000;
    return header + "object o\nevent 0 0 create\nevent 3 0 step\nevent 2 0 alarm\nevent 7 68 net\nroom r0 speed " +
           std::to_string(rate) + "\ninstance 0 0 0\nroomorder 0\n" +
           netgame::Code("create", create + Do(Fn("action_set_alarm", {N(rate * seconds), N(0)}))) +
           netgame::Code("step", step) + netgame::Code("alarm", Show(Text("timeout")) + Do(Fn("game_end"))) +
           netgame::Code("net", net);
}

std::vector<std::smatch> MatchAll(const std::string& console, const std::regex& re)
{
    std::vector<std::smatch> found;
    for (auto it = std::sregex_iterator(console.begin(), console.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back(*it);
    return found;
}

// An Orvane run in the background: its console as it arrives, its process
// id, and its end (killed when it outlives its limit).
class BackgroundGame {
public:
    BackgroundGame(const std::string& path, const fs::path& root)
    {
        m_thread = std::thread([this, path, root] {
            const int code = console_tool::RunWithConsole(
                ORVANE_PATH, {"-game", path},
                {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
                [this](const std::string& text) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_result.console += text;
                    m_changed.notify_all();
                },
                [this](int pid) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_pid = pid;
                    m_changed.notify_all();
                });
            std::lock_guard<std::mutex> lock(m_mutex);
            m_result.exitCode = code;
            m_done = true;
            m_changed.notify_all();
        });
    }
    ~BackgroundGame() { Finish(std::chrono::seconds(0)); }
    BackgroundGame(const BackgroundGame&) = delete;
    BackgroundGame& operator=(const BackgroundGame&) = delete;

    // Whether the console showed the text within the limit (false at once
    // when the game ended without it).
    bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            return m_result.console.find(text) != std::string::npos || m_done;
        }) && m_result.console.find(text) != std::string::npos;
    }
    int Pid()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_pid > 0 || m_done; });
        return m_pid;
    }
    std::string Console()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_result.console;
    }
    // Waits for the end, at most `limit`; a game still running then is
    // killed.
    RunResult Finish(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_changed.wait_for(lock, limit, [&] { return m_done; }) && m_pid > 0) kill(-m_pid, SIGKILL);
        }
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_result;
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    RunResult m_result;
    int m_pid = 0;
    bool m_done = false;
};

// A thread of the test that runs a peer and is told to stop when the test
// is over.
class PeerThread {
public:
    template <typename Body>
    explicit PeerThread(Body body) : m_thread([this, body] { body(m_stop); }) {}
    ~PeerThread()
    {
        m_stop = true;
        m_thread.join();
    }
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Sends all the bytes unless the peer goes or the test stops first.
bool SendWhile(int fd, const peer::Bytes& bytes, const std::atomic<bool>& stop)
{
    size_t at = 0;
    while (at < bytes.size()) {
        if (stop) return false;
        pollfd entry{fd, POLLOUT, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        const ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (sent <= 0) return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

// Game frames whose payloads are the numbers 0, 1, 2, ... (four bytes each),
// as fast as the socket takes them, until the game goes or the test ends.
void FloodFrames(int fd, const std::atomic<bool>& stop)
{
    uint32_t next = 0;
    for (;;) {
        peer::Bytes batch;
        for (int i = 0; i < 256; ++i) {
            const peer::Bytes frame = peer::Frame(peer::Words({next++}));
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        if (!SendWhile(fd, batch, stop)) return;
    }
}

// The game's side of a flood: each data event's four-byte number checked
// against the one expected, the events of each frame counted, and after 40
// frames that had data "flood total=T bad=B max=M" (M: the most events one
// frame had) and the end of the game.
const std::string kFloodCounters = Set("expect", N(0)) + Set("bad", N(0)) + Set("perframe", N(0)) +
                                   Set("maxframe", N(0)) + Set("frames", N(0)) + Set("total", N(0)) +
                                   Set("started", N(0));
const std::string kFloodStep = IfEquals(
    Var("started"), 1,
    Increment("frames") + If(Greater(Var("perframe"), Var("maxframe")), Set("maxframe", Var("perframe")), "newmax") +
        Set("perframe", N(0)) +
        IfEquals(Var("frames"), 40,
                 Show(Join({Text("flood total="), Var("total"), Text(" bad="), Var("bad"), Text(" max="),
                            Var("maxframe")})) +
                     Do(Fn("game_end")),
                 "enough"),
    "running");
const std::string kFloodNet =
    IfEquals(Field("type"), 3,
             Set("v", Fn("buffer_read", {Field("buffer"), N(5)})) +
                 If(Differs(Var("v"), Var("expect")), Increment("bad"), "inorder") +
                 Set("expect", Var("v") + "push.i.e 1\nadd.i.v\n") + Increment("perframe") + Increment("total") +
                 Set("started", N(1)),
             "data");

struct FloodSeen {
    int total = -1, bad = -1, max = -1;
};
FloodSeen FloodLine(const std::string& console)
{
    FloodSeen seen;
    std::smatch m;
    if (std::regex_search(console, m, std::regex("flood total=([0-9]+) bad=([0-9]+) max=([0-9]+)\n"))) {
        seen.total = std::stoi(m[1]);
        seen.bad = std::stoi(m[2]);
        seen.max = std::stoi(m[3]);
    }
    return seen;
}

// What a frame reads at least when that much waits (256 messages, or 1 MB),
// and at most whatever its time (64 times that).
constexpr int kLeastMessages = 256;
constexpr int kMostMessages = 64 * kLeastMessages;
constexpr long kMostBytes = 64L << 20;

// A peer that sends without a pause gets a share of each frame: at least
// 256 messages (or 1 MB), more while the frame has time for them, never
// past the frame's most, and the rest in the next frames, in order: the
// game's frames go on (40 of them, each with its share) while the flood
// never stops, and every number arrives once, none skipped. Over TCP,
// whether the game is the server (with its handshake) or a client (a raw
// connect), and over UDP, where the system itself may drop datagrams a full
// queue cannot hold, so only the share is checked.
TEST_F(Orvane, APeerThatNeverPausesGetsAShareOfEachFrame)
{
    // The game's server, on a port the system hands out: the peer connects,
    // answers the greeting and floods.
    {
        const std::string create = kFloodCounters + Named("server", Fn("network_create_server", {N(0), N(0), N(4)}));
        BackgroundGame game(WriteDescription("server", PeerGame(create, kFloodStep, kFloodNet)), root);
        ASSERT_TRUE(game.WaitFor("server=0\n")) << game.Console();
        const int port = process_sockets::ListeningTcpPort(game.Pid());
        ASSERT_GT(port, 0);
        PeerThread flood([port](const std::atomic<bool>& stop) {
            peer::Fd fd = peer::ConnectTcp(AF_INET, port);
            if (peer::Receive(fd.get(), kHandshakeGreetingSize) != peer::Greeting()) return;
            if (!peer::SendAll(fd.get(), peer::Reply())) return;
            if (peer::Receive(fd.get(), kHandshakeAcceptSize) != peer::Accept()) return;
            FloodFrames(fd.get(), stop);
        });
        const RunResult r = game.Finish();
        EXPECT_EQ(r.exitCode, 0) << r.console;
        const FloodSeen seen = FloodLine(r.console);
        EXPECT_EQ(seen.bad, 0) << r.console;
        EXPECT_GE(seen.max, kLeastMessages) << r.console;
        EXPECT_LE(seen.max, kMostMessages) << r.console;
        EXPECT_GT(seen.total, 2 * kLeastMessages) << r.console;
    }
    // A client of the test's server.
    {
        int port = 0;
        peer::Fd listening = peer::ListenTcp(AF_INET, &port);
        const std::string create =
            kFloodCounters + Set("a", Fn("network_create_socket", {N(0)})) +
            Named("connect", Fn("network_connect_raw", {Var("a"), Text("127.0.0.1"), N(port)}));
        PeerThread flood([&listening](const std::atomic<bool>& stop) {
            peer::Fd fd = peer::AcceptWithin(listening.get(), 30000);
            if (fd.valid()) FloodFrames(fd.get(), stop);
        });
        const RunResult r = Play(PeerGame(create, kFloodStep, kFloodNet));
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("connect=0\n"), std::string::npos) << r.console;
        const FloodSeen seen = FloodLine(r.console);
        EXPECT_EQ(seen.bad, 0) << r.console;
        EXPECT_GE(seen.max, kLeastMessages) << r.console;
        EXPECT_LE(seen.max, kMostMessages) << r.console;
        EXPECT_GT(seen.total, 2 * kLeastMessages) << r.console;
    }
    // A UDP socket: it says hello first, so the peer learns where to send.
    {
        int port = 0;
        peer::Fd udp = peer::BindUdp(AF_INET, &port);
        const std::string create =
            kFloodCounters + Set("u", Fn("network_create_socket", {N(1)})) + TextBuffer("hi", Text("hi")) +
            Do(Fn("network_send_udp_raw", {Var("u"), Text("127.0.0.1"), N(port), Var("hi"), N(3)}));
        PeerThread flood([&udp](const std::atomic<bool>& stop) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            uint8_t hello[16];
            if (!peer::Readable(udp.get(), 30000) ||
                recvfrom(udp.get(), hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0)
                return;
            for (uint32_t next = 0; !stop; ++next) {
                const peer::Bytes number = peer::Words({next});
                sendto(udp.get(), number.data(), number.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        });
        const RunResult r = Play(PeerGame(create, kFloodStep, kFloodNet));
        EXPECT_EQ(r.exitCode, 0) << r.console;
        const FloodSeen seen = FloodLine(r.console);
        EXPECT_GE(seen.max, 1) << r.console;
        EXPECT_LE(seen.max, kMostMessages) << r.console;
    }
}

// The game's side of a crowd of clients of its server (63, one a slot),
// handshaking or raw: it counts each frame's events and their payload
// bytes, checks each client's data against what the client sends (framed:
// the numbers 0, 1, 2, ...; raw: the bytes k mod 251, k counted from the
// client's first byte), and keeps the frame of each client's first and last
// data event (frames counted from 1) in a grid. Once `expected` events
// (framed) or payload bytes (raw) came it writes "crowd max=M bytes=B bad=X
// total=T first=F last=L" (M and B: the most events and bytes one frame had;
// F: the latest frame in which a client was first heard; L: the earliest in
// which one was last heard) and ends. A raw server sends each new client one
// byte, so the client knows it was taken.
std::string CrowdGame(bool raw, int expected)
{
    const std::string field = "push.v self.g\n";
    auto cell = [&](const std::string& column) { return Fn("ds_grid_get", {Var("g"), Var("id"), column}); };
    auto setCell = [&](const std::string& column, const std::string& value) {
        return Do(Fn("ds_grid_set", {Var("g"), Var("id"), column, value}));
    };
    const std::string create =
        Set("g", Fn("ds_grid_create", {N(64), N(3)})) + Set("frame", N(0)) + Set("perframe", N(0)) +
        Set("maxframe", N(0)) + Set("bytes", N(0)) + Set("maxbytes", N(0)) + Set("total", N(0)) + Set("bad", N(0)) +
        Named("server", Fn(raw ? "network_create_server_raw" : "network_create_server", {N(0), N(0), N(63)}));
    // A frame's counts, closed by its Step event (after the frame's poll).
    const std::string closeFrame =
        If(Greater(Var("perframe"), Var("maxframe")), Set("maxframe", Var("perframe")), "most") +
        If(Greater(Var("bytes"), Var("maxbytes")), Set("maxbytes", Var("bytes")), "mostbytes");
    const std::string step = closeFrame + Set("perframe", N(0)) + Set("bytes", N(0)) + Increment("frame");
    std::string check;
    if (raw) {
        // The first and the last byte of the piece, against the count of the
        // client's bytes before it.
        const std::string at = cell(N(0));
        check = If(Differs(Fn("buffer_peek", {Field("buffer"), N(0), N(1)}), at + N(251) + "mod.v.v\n"),
                   Increment("bad"), "firstbyte") +
                If(Differs(Fn("buffer_peek", {Field("buffer"), Var("size") + N(1) + "sub.v.v\n", N(1)}),
                           at + Var("size") + "add.v.v\n" + N(1) + "sub.v.v\n" + N(251) + "mod.v.v\n"),
                   Increment("bad"), "lastbyte") +
                setCell(N(0), at + Var("size") + "add.v.v\n") + Set("total", Var("total") + Var("size") + "add.v.v\n");
    } else {
        check = Set("v", Fn("buffer_read", {Field("buffer"), N(5)})) +
                If(Differs(Var("v"), cell(N(0))), Increment("bad"), "inorder") +
                setCell(N(0), Var("v") + N(1) + "add.v.v\n") + Increment("total");
    }
    const std::string data =
        Set("id", Field("id")) + Set("size", Field("size")) + Increment("perframe") +
        Set("bytes", Var("bytes") + Var("size") + "add.v.v\n") + check +
        IfEquals(cell(N(1)), 0, setCell(N(1), Var("frame") + N(1) + "add.v.v\n"), "firstheard") +
        setCell(N(2), Var("frame") + N(1) + "add.v.v\n") +
        IfEquals(Var("total"), expected,
                 closeFrame +
                     Show(Join({Text("crowd max="), Var("maxframe"), Text(" bytes="), Var("maxbytes"), Text(" bad="),
                                Var("bad"), Text(" total="), Var("total"), Text(" first="),
                                Fn("ds_grid_get_max", {field, N(1), N(1), N(63), N(1)}), Text(" last="),
                                Fn("ds_grid_get_min", {field, N(1), N(2), N(63), N(2)})})) +
                     Do(Fn("game_end")),
                 "all");
    std::string net = IfEquals(Field("type"), 3, data, "data");
    if (raw) net += WelcomeRawClients();
    return PeerGame(create, step, net);
}

struct CrowdSeen {
    long max = -1, bytes = -1, bad = -1, total = -1, first = -1, last = -1;
};
CrowdSeen CrowdLine(const std::string& console)
{
    CrowdSeen seen;
    std::smatch m;
    if (std::regex_search(console, m,
                          std::regex("crowd max=([0-9]+) bytes=([0-9]+) bad=([0-9]+) total=([0-9]+) first=([0-9]+) "
                                     "last=([0-9]+)\n"))) {
        seen.max = std::stol(m[1]);
        seen.bytes = std::stol(m[2]);
        seen.bad = std::stol(m[3]);
        seen.total = std::stol(m[4]);
        seen.first = std::stol(m[5]);
        seen.last = std::stol(m[6]);
    }
    return seen;
}

// Writes each client's bytes, a chunk a client in turn, as fast as the game
// takes them; false when a client went or the limit passed first.
bool SendInTurns(const std::vector<peer::Fd>& clients, const std::vector<peer::Bytes>& owed, size_t chunk)
{
    std::vector<size_t> at(clients.size(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (size_t left = clients.size(); left > 0;) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::vector<pollfd> waiting;
        for (size_t i = 0; i < clients.size(); ++i)
            if (at[i] < owed[i].size()) waiting.push_back({clients[i].get(), POLLOUT, 0});
        if (poll(waiting.data(), waiting.size(), 100) < 0) return false;
        left = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (at[i] >= owed[i].size()) continue;
            const size_t n = std::min(chunk, owed[i].size() - at[i]);
            const ssize_t sent = send(clients[i].get(), owed[i].data() + at[i], n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (sent > 0) at[i] += static_cast<size_t>(sent);
            if (at[i] < owed[i].size()) ++left;
        }
    }
    return true;
}

// 63 clients of a game's server flood it at once, framed after the
// handshake and raw: a frame takes at most its most over all of them
// together (64 times its least: 16,384 messages, 64 MB), every client is
// heard before any client's flood was read to its end (none waits for
// another's), and then everything arrives, each client's bytes in order,
// none lost.
TEST_F(Orvane, ACrowdOfClientsSharesEachFramesBudgetAndEveryoneIsHeard)
{
    constexpr int kClients = 63;
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "framed");
        // Framed: 1,000 messages a client; raw: 128 KB.
        const int perClient = raw ? 128 * 1024 : 1000;
        BackgroundGame game(WriteDescription(raw ? "raw" : "framed", CrowdGame(raw, kClients * perClient)), root);
        ASSERT_TRUE(game.WaitFor("server=0\n")) << game.Console();
        const int port = process_sockets::ListeningTcpPort(game.Pid());
        ASSERT_GT(port, 0);
        std::vector<peer::Fd> clients;
        std::vector<peer::Bytes> owed;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(peer::ConnectTcp(AF_INET, port));
            const int fd = clients.back().get();
            if (raw) {
                ASSERT_EQ(peer::Receive(fd, 1).size(), 1u) << i << game.Console();
                peer::Bytes stream(static_cast<size_t>(perClient));
                for (size_t k = 0; k < stream.size(); ++k) stream[k] = static_cast<uint8_t>(k % 251);
                owed.push_back(std::move(stream));
            } else {
                ASSERT_EQ(peer::Receive(fd, kHandshakeGreetingSize), peer::Greeting()) << i << game.Console();
                ASSERT_TRUE(peer::SendAll(fd, peer::Reply()));
                ASSERT_EQ(peer::Receive(fd, kHandshakeAcceptSize), peer::Accept()) << i << game.Console();
                peer::Bytes frames;
                for (uint32_t n = 0; n < static_cast<uint32_t>(perClient); ++n) {
                    const peer::Bytes frame = peer::Frame(peer::Words({n}));
                    frames.insert(frames.end(), frame.begin(), frame.end());
                }
                owed.push_back(std::move(frames));
            }
        }
        EXPECT_TRUE(SendInTurns(clients, owed, 1024)) << game.Console();
        const RunResult r = game.Finish();
        EXPECT_EQ(r.exitCode, 0) << r.console;
        const CrowdSeen seen = CrowdLine(r.console);
        EXPECT_EQ(seen.total, static_cast<long>(kClients) * perClient) << r.console;
        EXPECT_EQ(seen.bad, 0) << r.console;
        // A frame's most.
        EXPECT_LE(seen.max, kMostMessages) << r.console;
        EXPECT_LE(seen.bytes, kMostBytes) << r.console;
        EXPECT_GT(seen.first, 0) << r.console;
        EXPECT_LT(seen.first, seen.last) << "a client waited for another's flood to end\n" << r.console;
    }
}

// A frame with time to spare reads on past its least: a game of one frame
// a second, whose frame has half a second for its messages, reads more than
// 256 of the 3,000 that one client sends at once, in order.
TEST_F(Orvane, AFrameWithTimeToSpareReadsPastItsLeast)
{
    constexpr int kSent = 3000;
    const std::string create = kFloodCounters + Named("server", Fn("network_create_server", {N(0), N(0), N(4)}));
    const std::string step =
        If(Greater(Var("perframe"), Var("maxframe")), Set("maxframe", Var("perframe")), "newmax") +
        Set("perframe", N(0)) +
        IfEquals(Var("total"), kSent,
                 Show(Join({Text("read total="), Var("total"), Text(" bad="), Var("bad"), Text(" max="),
                            Var("maxframe")})) +
                     Do(Fn("game_end")),
                 "all");
    BackgroundGame game(WriteDescription("server", PeerGame(create, step, kFloodNet, 1, 60)), root);
    ASSERT_TRUE(game.WaitFor("server=0\n")) << game.Console();
    const int port = process_sockets::ListeningTcpPort(game.Pid());
    ASSERT_GT(port, 0);
    peer::Fd fd = peer::ConnectTcp(AF_INET, port);
    ASSERT_EQ(peer::Receive(fd.get(), kHandshakeGreetingSize, 30000), peer::Greeting()) << game.Console();
    ASSERT_TRUE(peer::SendAll(fd.get(), peer::Reply()));
    ASSERT_EQ(peer::Receive(fd.get(), kHandshakeAcceptSize, 30000), peer::Accept()) << game.Console();
    peer::Bytes frames;
    for (uint32_t n = 0; n < kSent; ++n) frames = peer::Concat({frames, peer::Frame(peer::Words({n}))});
    ASSERT_TRUE(peer::SendAll(fd.get(), frames));
    const RunResult r = game.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.console;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.console, m, std::regex("read total=([0-9]+) bad=([0-9]+) max=([0-9]+)\n")))
        << r.console;
    EXPECT_EQ(std::stoi(m[2]), 0) << r.console;
    EXPECT_GT(std::stoi(m[3]), kLeastMessages) << r.console;
}

// The address space of a process, bytes (0 when it cannot be read).
long long AddressSpace(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) * 1024;
    return 0;
}

// Whether the peer ended the connection (closed it, or reset it with bytes
// it never read).
bool Ended(int fd)
{
    if (!peer::Readable(fd, 30000)) return false;
    uint8_t byte = 0;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A client of the handshaking server, taken.
peer::Fd JoinedClient(int port)
{
    peer::Fd fd = peer::ConnectTcp(AF_INET, port);
    if (peer::Receive(fd.get(), kHandshakeGreetingSize, 30000) != peer::Greeting() ||
        !peer::SendAll(fd.get(), peer::Reply()) ||
        peer::Receive(fd.get(), kHandshakeAcceptSize, 30000) != peer::Accept())
        return peer::Fd();
    return fd;
}

// Peers that announce the largest message a frame may have and send little
// of it make the game hold what they sent, not what they announced: forty
// that each announce 64 MiB and send one byte leave the game's address
// space as it was (it would have grown by 2.5 GiB). Peers that send more
// than all the sockets may hold together (256 MiB) are dropped as the
// memory they ask for is refused, each with its disconnect event, while the
// game goes on and an honest client's messages still come back to it.
TEST_F(Orvane, PeersAnnouncingHugeMessagesMakeTheGameHoldOnlyWhatTheySent)
{
    constexpr uint32_t kAnnounced = static_cast<uint32_t>(kMaxMessageLength) - kFrameHeaderSize;
    constexpr int kSmall = 40;
    constexpr int kLarge = 5;
    constexpr size_t kLargeSends = 40u << 20;
    const std::string create = Named("server", Fn("network_create_server", {N(0), N(0), N(63)}));
    const std::string net =
        IfEquals(Field("type"), 1, Show(Join({Text("joined="), Field("socket")})), "joined") +
        IfEquals(Field("type"), 2, Show(Join({Text("left="), Field("socket")})), "left") +
        IfEquals(Field("type"), 3,
                 Do(Fn("network_send_packet", {Field("id"), Field("buffer"), Field("size")})) +
                     If(Fn("buffer_read", {Field("buffer"), N(11)}) + Text("end") + "set.v.v eq\n",
                        Do(Fn("game_end")), "end"),
                 "data");
    BackgroundGame game(WriteDescription("server", PeerGame(create, "", net, 0, 120)), root);
    ASSERT_TRUE(game.WaitFor("server=0\n")) << game.Console();
    const int pid = game.Pid();
    const int port = process_sockets::ListeningTcpPort(pid);
    ASSERT_GT(port, 0);
    peer::Fd honest = JoinedClient(port);
    ASSERT_TRUE(honest.valid()) << game.Console();
    auto roundTrip = [&](const std::string& text) {
        const peer::Bytes message = peer::Frame(peer::Text(text + std::string(1, '\0')));
        return peer::SendAll(honest.get(), message) && peer::Receive(honest.get(), message.size(), 30000) == message;
    };
    ASSERT_TRUE(roundTrip("first")) << game.Console();
    const long long before = AddressSpace(pid);
    ASSERT_GT(before, 0);

    const peer::Bytes header = peer::Words({kFrameMagic, kFrameHeaderSize, kAnnounced});
    std::vector<peer::Fd> small;
    for (int i = 0; i < kSmall; ++i) {
        small.push_back(JoinedClient(port));
        ASSERT_TRUE(small.back().valid()) << i << game.Console();
        ASSERT_TRUE(peer::SendAll(small.back().get(), peer::Concat({header, peer::Bytes(1, 'x')})));
    }
    // Two round trips: every header sent before them was read by the frame
    // that answered the second.
    ASSERT_TRUE(roundTrip("second")) << game.Console();
    ASSERT_TRUE(roundTrip("third")) << game.Console();
    const long long grown = AddressSpace(pid) - before;
    EXPECT_LT(grown, 256LL << 20) << "the game's address space grew by " << grown << " bytes";

    // Larger ones send 40 MiB each, a piece of each in turn while the game
    // takes them; the game ends the connections it cannot hold.
    std::vector<peer::Fd> large;
    for (int i = 0; i < kLarge; ++i) {
        large.push_back(JoinedClient(port));
        ASSERT_TRUE(large.back().valid()) << i << game.Console();
        ASSERT_TRUE(peer::SendAll(large.back().get(), header));
    }
    const peer::Bytes piece(64 * 1024, 'y');
    std::vector<size_t> sent(kLarge, 0);
    std::vector<bool> going(kLarge, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (bool more = true; more && std::chrono::steady_clock::now() < end;) {
        more = false;
        for (int i = 0; i < kLarge; ++i) {
            if (!going[i] || sent[i] >= kLargeSends) continue;
            more = true;
            pollfd entry{large[i].get(), POLLOUT, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            const size_t n = std::min(piece.size(), kLargeSends - sent[i]);
            const ssize_t put = send(large[i].get(), piece.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put > 0)
                sent[i] += static_cast<size_t>(put);
            else if (put < 0 && errno != EAGAIN && errno != EINTR)
                going[i] = false;
        }
    }
    // Everything they sent is read, or dropped with its connection.
    const auto waitFor = [&](auto done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    EXPECT_TRUE(waitFor([&] {
        long queued = 0;
        for (const process_sockets::SocketRow& row : process_sockets::Rows(pid, {"tcp", "tcp6"}))
            if (row.port == port) queued += row.receiveQueue;
        return queued == 0;
    })) << game.Console();
    ASSERT_TRUE(roundTrip("fourth")) << game.Console();

    // At most three of them hold their 64 MiB: the others were refused.
    const std::string console = game.Console();
    const size_t refused = Count(console, "No memory for a message of 67108864 bytes from ");
    EXPECT_GE(refused, static_cast<size_t>(kLarge - 3)) << console.substr(0, 20000);
    EXPECT_LE(refused, static_cast<size_t>(kLarge)) << console;
    std::vector<int> joined;
    std::set<int> left;
    for (const std::smatch& m : MatchAll(console, std::regex("joined=([0-9]+)\n"))) joined.push_back(std::stoi(m[1]));
    for (const std::smatch& m : MatchAll(console, std::regex("left=([0-9]+)\n"))) left.insert(std::stoi(m[1]));
    ASSERT_EQ(joined.size(), static_cast<size_t>(1 + kSmall + kLarge)) << console;
    EXPECT_EQ(left.size(), refused) << console;
    for (int i = 0; i < kLarge; ++i) {
        if (left.count(joined[static_cast<size_t>(1 + kSmall + i)]) > 0) {
            EXPECT_TRUE(Ended(large[static_cast<size_t>(i)].get())) << "large client " << i;
        }
    }

    small.clear();
    large.clear();
    EXPECT_TRUE(waitFor([&] { return Count(game.Console(), "left=") == static_cast<size_t>(kSmall + kLarge); }))
        << game.Console();
    ASSERT_TRUE(peer::SendAll(honest.get(), peer::Frame(peer::Text(std::string("end", 4)))));
    const RunResult r = game.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("timeout"), std::string::npos) << r.console;
}

// How a peer of the test serves one connection of the handshake.
enum class Serve {
    SplitGreeting,      // the greeting in two pieces, 50 ms apart
    SplitAccept,        // the accept in two pieces, 50 ms apart
    AcceptAndMessage,   // the accept and a game message in one piece
    CloseInGreeting,    // ten bytes of the greeting, then the close
    StallInAccept,      // five bytes of the accept, then nothing
};

void ServeHandshake(int listening, Serve how, const std::string& message, const std::atomic<bool>& stop)
{
    peer::Fd fd = peer::AcceptWithin(listening, 30000);
    if (!fd.valid()) return;
    const peer::Bytes greeting = peer::Greeting();
    const peer::Bytes accept = peer::Accept();
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    if (how == Serve::SplitGreeting) {
        peer::SendAll(fd.get(), greeting.data(), 10);
        pause();
        peer::SendAll(fd.get(), greeting.data() + 10, greeting.size() - 10);
    } else if (how == Serve::CloseInGreeting) {
        peer::SendAll(fd.get(), greeting.data(), 10);
        return;
    } else {
        peer::SendAll(fd.get(), greeting);
    }
    if (peer::Receive(fd.get(), kHandshakeReplySize) != peer::Reply()) return;
    switch (how) {
    case Serve::SplitAccept:
        peer::SendAll(fd.get(), accept.data(), 5);
        pause();
        peer::SendAll(fd.get(), accept.data() + 5, accept.size() - 5);
        break;
    case Serve::AcceptAndMessage:
        peer::SendAll(fd.get(), peer::Concat({accept, peer::Frame(peer::Text(message + std::string(1, '\0')))}));
        break;
    case Serve::StallInAccept:
        peer::SendAll(fd.get(), accept.data(), 5);
        break;
    default:
        peer::SendAll(fd.get(), accept);
    }
    // The connection stays open until the test is over.
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The client's handshake takes each message as soon as it is whole, however
// many pieces it came in, and leaves what follows it (a message the server
// sent at once behind its accept) to the game: four connects that block and
// four that go on frame by frame, each to a peer of its own. A peer that
// closes in the middle fails the blocking connect; one that never finishes
// its accept fails the polled one at the connect timeout (1.5 s here).
TEST_F(Orvane, TheClientHandshakeTakesMessagesInPiecesAndLeavesWhatFollows)
{
    const Serve serves[] = {Serve::SplitGreeting,   Serve::SplitAccept,   Serve::AcceptAndMessage,
                            Serve::CloseInGreeting, Serve::SplitGreeting, Serve::SplitAccept,
                            Serve::AcceptAndMessage, Serve::StallInAccept};
    std::vector<peer::Fd> listening;
    std::vector<int> ports;
    std::vector<std::unique_ptr<PeerThread>> peers;
    for (size_t i = 0; i < std::size(serves); ++i) {
        int port = 0;
        listening.push_back(peer::ListenTcp(AF_INET, &port));
        ports.push_back(port);
        const std::string message = i < 4 ? "behind a blocking accept" : "behind a polled accept";
        const int fd = listening.back().get();
        const Serve how = serves[i];
        peers.push_back(std::make_unique<PeerThread>(
            [fd, how, message](const std::atomic<bool>& stop) { ServeHandshake(fd, how, message, stop); }));
    }
    std::string create = Do(Fn("network_set_config", {N(0), N(1500)}));
    for (size_t i = 0; i < std::size(serves); ++i) {
        const std::string k = std::to_string(i);
        if (i == 4) create += Do(Fn("network_set_config", {N(1), N(1)}));
        create += Set("s" + k, Fn("network_create_socket", {N(0)})) +
                  Named("connect" + k, Fn("network_connect", {Var("s" + k), Text("127.0.0.1"), N(ports[i])}));
    }
    create += Set("events", N(0));
    // Two messages and four connect results, then the end.
    const std::string net =
        EventLines() + Increment("events") + IfEquals(Var("events"), 6, Do(Fn("game_end")), "last");
    const RunResult r = Play(PeerGame(create, "", net));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("timeout"), std::string::npos) << r.console;
    for (const char* line : {"connect0=0\n", "connect1=0\n", "connect2=0\n", "connect3=-1\n", "connect4=0\n",
                             "connect5=0\n", "connect6=0\n", "connect7=0\n"})
        EXPECT_NE(r.console.find(line), std::string::npos) << line << r.console;
    for (int slot : {4, 5, 6})
        EXPECT_NE(r.console.find("net type=4 id=" + std::to_string(slot) + " socket=" + std::to_string(slot)),
                  std::string::npos)
            << slot << r.console;
    const std::regex result("net type=4 id=([0-9]+) socket=[0-9]+ port=[0-9]+ other_port=undefined "
                            "ip=::ffff:127.0.0.1 size=undefined succeeded=([01])\n");
    std::map<int, int> succeeded;
    for (const std::smatch& m : MatchAll(r.console, result)) succeeded[std::stoi(m[1])] = std::stoi(m[2]);
    EXPECT_EQ(succeeded, (std::map<int, int>{{4, 1}, {5, 1}, {6, 1}, {7, 0}})) << r.console;
    const std::regex data("net type=3 id=([0-9]+) [^\n]*\ndata=([^\n]*)\n");
    std::map<int, std::string> messages;
    for (const std::smatch& m : MatchAll(r.console, data)) messages[std::stoi(m[1])] = m[2];
    EXPECT_EQ(messages, (std::map<int, std::string>{{2, "behind a blocking accept"}, {6, "behind a polled accept"}}))
        << r.console;
    EXPECT_EQ(Count(r.console, "Socket Connected.\n"), 6u) << r.console;
}

// A game's server that greets each new client with a message from its
// connect event: the client game hears it on a socket that connected
// blocking and on one that connected frame by frame, after the polled
// connect's result. Both games are Orvane; the server's port is the one the
// system handed out.
TEST_F(Orvane, AServersMessageFromItsConnectEventReachesBothKindsOfClient)
{
    const std::string serverCreate =
        Named("server", Fn("network_create_server", {N(0), N(0), N(4)})) + Set("gone", N(0));
    const std::string serverNet =
        EventLines() +
        IfEquals(Field("type"), 1,
                 TextBuffer("w", Join({Text("welcome "), Field("socket")})) +
                     Do(Fn("network_send_packet", {Field("socket"), Var("w"), Fn("buffer_tell", {Var("w")})})) +
                     Do(Fn("buffer_delete", {Var("w")})),
                 "connected") +
        IfEquals(Field("type"), 2, Increment("gone") + IfEquals(Var("gone"), 2, Do(Fn("game_end")), "both"), "left");
    BackgroundGame server(WriteDescription("server", PeerGame(serverCreate, "", serverNet)), root);
    ASSERT_TRUE(server.WaitFor("server=0\n")) << server.Console();
    const int port = process_sockets::ListeningTcpPort(server.Pid());
    ASSERT_GT(port, 0);

    const std::string clientCreate =
        Set("a", Fn("network_create_socket", {N(0)})) +
        Named("blocking", Fn("network_connect", {Var("a"), Text("127.0.0.1"), N(port)})) +
        Do(Fn("network_set_config", {N(0), N(5000)})) + Do(Fn("network_set_config", {N(1), N(1)})) +
        Set("c", Fn("network_create_socket", {N(0)})) +
        Named("polled", Fn("network_connect", {Var("c"), Text("127.0.0.1"), N(port)})) + Set("heard", N(0));
    const std::string clientNet =
        EventLines() + IfEquals(Field("type"), 3,
                                Increment("heard") + IfEquals(Var("heard"), 2,
                                                              Do(Fn("network_destroy", {Var("a")})) +
                                                                  Do(Fn("network_destroy", {Var("c")})) +
                                                                  Do(Fn("game_end")),
                                                              "both"),
                                "data");
    const RunResult client = Play(PeerGame(clientCreate, "", clientNet));
    const RunResult served = server.Finish();
    EXPECT_EQ(client.exitCode, 0) << client.console;
    EXPECT_EQ(served.exitCode, 0) << served.console;
    EXPECT_EQ(client.console.find("timeout"), std::string::npos) << client.console;
    EXPECT_NE(client.console.find("blocking=0\n"), std::string::npos) << client.console;
    EXPECT_NE(client.console.find("polled=0\n"), std::string::npos) << client.console;
    // Slots: the server is 0, its clients 1 and 2; the client's sockets 0 and 1.
    EXPECT_NE(client.console.find("net type=3 id=0 socket=undefined port=" + std::to_string(port)), std::string::npos)
        << client.console;
    EXPECT_NE(client.console.find("data=welcome 1\n"), std::string::npos) << client.console;
    const size_t result = client.console.find("net type=4 id=1 socket=1");
    const size_t second = client.console.find("data=welcome 2\n");
    ASSERT_NE(result, std::string::npos) << client.console;
    EXPECT_NE(client.console.find("succeeded=1\n", result), std::string::npos) << client.console;
    EXPECT_LT(result, second) << client.console;
    EXPECT_EQ(Count(served.console, "net type=1"), 2u) << served.console;
}

// The CRC-32 of reliable datagrams: reflected 0xEDB88320, start all ones, no
// final complement.
uint32_t Crc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

peer::Bytes ReliableData(uint32_t number, const peer::Bytes& payload)
{
    peer::Bytes bytes = peer::Concat({peer::Words({0, 1, number}), payload});
    Protocol_WriteWord(bytes.data(), Crc(bytes.data() + 4, bytes.size() - 4));
    return bytes;
}

// Reliable UDP from 1,500 senders (each its own address and port, as forged
// ones would be): every datagram reaches the game once, while the game keeps
// at most 1,024 peers and forgets the rest, the one silent longest first.
TEST_F(Orvane, ReliableUdpKeepsAtMostItsPeersWhateverTheSenders)
{
    constexpr int kBatches = 15;
    constexpr int kPerBatch = 100;
    int port = 0;
    peer::Fd udp = peer::BindUdp(AF_INET, &port);
    const std::string create =
        Set("u", Fn("network_create_socket_ext", {N(1), N(0)})) + Do(Fn("network_set_config", {N(2), Var("u")})) +
        TextBuffer("hi", Text("hi")) +
        Do(Fn("network_send_udp_raw", {Var("u"), Text("127.0.0.1"), N(port), Var("hi"), N(3)})) + Set("heard", N(0)) +
        Set("ending", N(0));
    // Every hundredth datagram is announced, so the test sends the next
    // hundred only when the game took these (a full queue would drop them);
    // the game ends the frame after the last.
    const std::string net = IfEquals(
        Field("type"), 3,
        Increment("heard") +
            IfEquals(Var("heard") + Number(kPerBatch) + "mod.v.v\n", 0, Named("heard", Var("heard")), "hundred"),
        "data");
    const std::string step = IfEquals(Var("heard"), kBatches * kPerBatch,
                                      Increment("ending") + IfEquals(Var("ending"), 2, Do(Fn("game_end")), "end"),
                                      "all");
    BackgroundGame game(WriteDescription("game", PeerGame(create, step, net)), root);
    sockaddr_storage to{};
    socklen_t toLength = sizeof to;
    uint8_t hello[16];
    ASSERT_TRUE(peer::Readable(udp.get(), 30000)) << game.Console();
    ASSERT_GT(recvfrom(udp.get(), hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&to), &toLength), 0);
    uint32_t number = 1;
    for (int batch = 0; batch < kBatches; ++batch) {
        // A hundred senders at once on an address of the batch's own, so no
        // two senders of the run share an address and port.
        std::vector<peer::Fd> senders;
        for (int i = 0; i < kPerBatch; ++i) {
            peer::Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(10 + batch));
            ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            const peer::Bytes datagram = ReliableData(number++, peer::Text("x"));
            ASSERT_EQ(sendto(fd.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), toLength),
                      static_cast<ssize_t>(datagram.size()));
            senders.push_back(std::move(fd));
        }
        ASSERT_TRUE(game.WaitFor("heard=" + std::to_string((batch + 1) * kPerBatch) + "\n")) << game.Console();
    }
    const RunResult r = game.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("timeout"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Already received"), std::string::npos) << r.console;
    int forgotten = 0;
    for (const std::smatch& m : MatchAll(r.console, std::regex("RELY: ([0-9]+) peers forgotten to keep at most 1024\n")))
        forgotten += std::stoi(m[1]);
    EXPECT_EQ(forgotten, kBatches * kPerBatch - 1024) << r.console;
}

// A plain reliable datagram (kind 0): the checksum, the kind, the payload.
peer::Bytes ReliablePlain(const peer::Bytes& payload)
{
    peer::Bytes bytes = peer::Concat({peer::Words({0, 0}), payload});
    Protocol_WriteWord(bytes.data(), Crc(bytes.data() + 4, bytes.size() - 4));
    return bytes;
}

// Sends a datagram to the port on 127.0.0.1 from a socket of its own.
void SendUdp(int port, const peer::Bytes& datagram)
{
    int unused = 0;
    peer::Fd fd = peer::BindUdp(AF_INET, &unused);
    EXPECT_TRUE(peer::SendDatagram(fd.get(), AF_INET, port, datagram));
}

// A reliable game's code for its Networking event: each payload but the
// forged senders' "x" is shown as "got=TEXT", and "end" ends the game.
std::string ShowPayloads()
{
    const std::string text = Fn("buffer_read", {Field("buffer"), N(11)});
    return IfEquals(Field("type"), 3,
                    Set("t", text) +
                        If(Differs(Var("t"), Text("x")), Show(Join({Text("got="), Var("t")})), "forged") +
                        If(Var("t") + Text("end") + "set.v.v eq\n", Do(Fn("game_end")), "end"),
                    "data");
}

// A real peer, a second game, sends two reliable datagrams; as soon as they
// arrived 2,000 forged senders (one datagram each, from an address and port
// of its own, sent from this process) crowd the game's peers. The game
// delivers each of the real peer's datagrams once: crowded out or not, the
// peer was told what arrived, so it never sends them again (its resends
// would come 3 seconds after its sends).
TEST_F(Orvane, ForgedSendersNeverCostARealPeerItsStream)
{
    const std::string receiverCreate = Set("u", Fn("network_create_socket_ext", {N(1), N(0)})) +
                                       Do(Fn("network_set_config", {N(2), Var("u")})) + Named("server", Var("u"));
    BackgroundGame receiver(WriteDescription("receiver", PeerGame(receiverCreate, "", ShowPayloads())), root);
    ASSERT_TRUE(receiver.WaitFor("server=0\n")) << receiver.Console();
    const int receiverPid = receiver.Pid();
    const int port = process_sockets::BoundUdpPort(receiverPid);
    ASSERT_GT(port, 0);

    std::string sends;
    for (const char* text : {"A", "B"})
        sends += TextBuffer("b", Text(text)) +
                 Named(std::string("sent") + text,
                       Fn("network_send_udp", {Var("p"), Text("127.0.0.1"), N(port), Var("b"), N(2)}));
    const std::string peerCreate =
        Set("p", Fn("network_create_socket", {N(1)})) + Do(Fn("network_set_config", {N(2), Var("p")})) + sends;
    BackgroundGame realPeer(WriteDescription("peer", PeerGame(peerCreate, "", ShowPayloads())), root);
    ASSERT_TRUE(receiver.WaitFor("got=B\n")) << receiver.Console();

    // A hundred forged senders at a time, each batch once the game's queue
    // was read (a full queue would drop them), on an address of the batch's
    // own.
    uint32_t number = 1000;
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<peer::Fd> senders;
        for (int i = 0; i < 100; ++i) {
            peer::Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(40 + batch));
            ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            ASSERT_TRUE(peer::SendDatagram(fd.get(), AF_INET, port, ReliableData(number++, peer::Text("x"))));
            senders.push_back(std::move(fd));
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (process_sockets::UdpReceiveQueue(receiverPid, port) > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Past the time the peer's resends would take to arrive.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    SendUdp(port, ReliablePlain(peer::Text(std::string("end", 4))));
    const int peerPort = process_sockets::BoundUdpPort(realPeer.Pid());
    ASSERT_GT(peerPort, 0);
    SendUdp(peerPort, ReliablePlain(peer::Text(std::string("end", 4))));

    const RunResult r = receiver.Finish();
    const RunResult p = realPeer.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(p.exitCode, 0) << p.console;
    EXPECT_NE(p.console.find("sentA=2\nsentB=2\n"), std::string::npos) << p.console;
    EXPECT_EQ(Count(r.console, "got=A\n"), 1u) << r.console;
    EXPECT_EQ(Count(r.console, "got=B\n"), 1u) << r.console;
    int forgotten = 0;
    for (const std::smatch& m : MatchAll(r.console, std::regex("RELY: ([0-9]+) peers forgotten to keep at most 1024\n")))
        forgotten += std::stoi(m[1]);
    EXPECT_GT(forgotten, 500) << "the forged senders crowded the peers out\n" << r.console;
}

} // namespace

} // namespace network_peers_e2e_test
