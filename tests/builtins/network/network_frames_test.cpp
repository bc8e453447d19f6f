// How a game's frames share out what its peers send, in games played in the
// test's process on a clock the test moves: a frame with time to spare reads
// on past its least budget, and a frame without reads its least, the last
// small parts of it going to each socket in turn, frame after frame, over
// the game's own sockets and over a server's clients alike. The game counts
// each frame's messages per slot and checks each slot's numbers are in
// order; its Step event, after the frame's poll, writes
//   "frame C0 C1 C2 C3 bad=B"
// (the messages of slots 0 to 3 in the frame, and the numbers out of order
// so far).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/builtins/network/network_game.h"

namespace network_frames_test {

namespace {

using namespace netgame;

std::string N(int n) { return Number(n); }
std::string If(const std::string& test, const std::string& body, const std::string& label)
{
    return test + "bf " + label + "\n" + body + label + ":\n";
}
std::string Differs(const std::string& a, const std::string& b) { return a + b + "set.v.v ne\n"; }
std::string Plus(const std::string& a, int n) { return a + N(n) + "add.v.v\n"; }
std::string Cell(const std::string& column, int row) { return Fn("ds_grid_get", {Var("g"), column, N(row)}); }
std::string SetCell(const std::string& column, int row, const std::string& value)
{
    return Do(Fn("ds_grid_set", {Var("g"), column, N(row), value}));
}

// The game around the sockets its create code makes.
std::string CountingGame(const std::string& sockets)
{
    const std::string create = Set("g", Fn("ds_grid_create", {N(64), N(2)})) + Set("bad", N(0)) + sockets;
    const std::string data =
        Set("id", Field("id")) + Set("v", Fn("buffer_read", {Field("buffer"), N(5)})) +
        If(Differs(Var("v"), Cell(Var("id"), 0)), Set("bad", Plus(Var("bad"), 1)), "inorder") +
        SetCell(Var("id"), 0, Plus(Var("v"), 1)) + SetCell(Var("id"), 1, Plus(Cell(Var("id"), 1), 1));
    const std::string net = IfEquals(Field("type"), 3, data, "data") +
                            IfEquals(Field("type"), 1, Show(Join({Text("joined="), Field("socket")})), "joined");
    const std::string step = Show(Join({Text("frame "), Cell(N(0), 1), Text(" "), Cell(N(1), 1), Text(" "),
                                        Cell(N(2), 1), Text(" "), Cell(N(3), 1), Text(" bad="), Var("bad")})) +
                             Do(Fn("ds_grid_set_region", {Var("g"), N(0), N(1), N(63), N(1), N(0)}));
    return "object o\nevent 0 0 create\nevent 3 0 step\nevent 7 68 net\nroom r0 speed 1000\ninstance 0 0 0\n"
           "roomorder 0\n" +
           Code("create", create) + Code("step", step) + Code("net", net);
}

peer::Bytes NumberedFrames(uint32_t count)
{
    peer::Bytes all;
    for (uint32_t n = 0; n < count; ++n) all = peer::Concat({all, peer::Frame(peer::Words({n}))});
    return all;
}

// One frame's line: the messages of slots 0 to 3, and the numbers out of
// order so far.
struct FrameLine {
    std::map<int32_t, int> bySlot;
    int bad = -1;
};

class FrameShares : public NetworkGameTest {
protected:
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        UseTestClock();
    }

    // Three TCP sockets of the game's own (slots 0 to 2), each connected to
    // a listener of the test.
    void PlayOwnSockets()
    {
        std::vector<peer::Fd> listening;
        std::string sockets;
        for (int i = 0; i < 3; ++i) {
            int port = 0;
            listening.push_back(peer::ListenTcp(AF_INET, &port));
            const std::string s = "s" + std::to_string(i);
            sockets += Set(s, Fn("network_create_socket", {N(0)})) +
                       Named("connect" + std::to_string(i),
                             Fn("network_connect_raw", {Var(s), Text("127.0.0.1"), N(port)}));
        }
        Play(CountingGame(sockets));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(Has("connect" + std::to_string(i) + "=0")) << All();
            peers.push_back(peer::AcceptWithin(listening[static_cast<size_t>(i)].get()));
            ASSERT_TRUE(peers.back().valid());
            slots.push_back(i);
        }
    }

    // A raw server of the game (slot 0) and three clients of the test
    // (slots 1 to 3, in the order they joined).
    void PlayServersClients()
    {
        const int port = FreeLoopbackPort();
        Play(CountingGame(Named("server", Fn("network_create_server_raw", {N(0), N(port), N(8)}))));
        ASSERT_TRUE(Has("server=0")) << All();
        for (int i = 0; i < 3; ++i) {
            peers.push_back(peer::ConnectTcp(AF_INET, port));
            ASSERT_TRUE(StepUntil([&] { return Has("joined=" + std::to_string(i + 1)); })) << All();
            slots.push_back(i + 1);
        }
    }

    // Each peer sends `count` numbered messages; waits until the game's
    // sockets hold them all, so that each frame's share is exact.
    void SendFromEachPeer(uint32_t count)
    {
        for (const peer::Fd& fd : peers) ASSERT_TRUE(peer::SendAll(fd.get(), NumberedFrames(count)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int32_t slot : slots) {
            uint32_t pending = 0;
            while (std::chrono::steady_clock::now() < end) {
                Sockets_Service().Pending(g_NetworkSlots.slots[slot].socket->m_Handle, &pending);
                if (pending >= count * 16u) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_GE(pending, count * 16u) << "slot " << slot;
        }
    }

    // The last frame's line.
    FrameLine LastFrame() const
    {
        FrameLine line;
        const std::vector<std::string> frames = LinesStarting("frame ");
        if (frames.empty()) return line;
        std::istringstream in(frames.back().substr(6));
        for (int32_t slot = 0; slot < 4; ++slot) in >> line.bySlot[slot];
        std::string bad;
        in >> bad;
        if (bad.rfind("bad=", 0) == 0) line.bad = std::stoi(bad.substr(4));
        return line;
    }

    // Frames with nothing to read until the next one is the poll's
    // frame number 1 of the slots' cycle (its later rounds start at slot 1,
    // a server's at its first client).
    void StepToTheCyclesSecondFrame()
    {
        for (int i = 0; i < kNetworkSlotCount && g_NetworkSlots.frames % kNetworkSlotCount != 1; ++i) Step();
        ASSERT_EQ(g_NetworkSlots.frames % kNetworkSlotCount, 1u);
    }

    std::vector<peer::Fd> peers;
    std::vector<int32_t> slots;
};

// 200 messages wait on each of three sockets and a frame has no time to
// spare: it takes its least budget, 256 messages, 85 from each and the one
// left over from the socket where the frame's later rounds start, which
// moves on every frame: the next frame's extra message goes to the next
// socket. So over the game's own sockets (read at their own slots) and over
// a server's clients (read at the server's slot) alike.
TEST_F(FrameShares, TheMessageLeftOverInAFrameGoesToEachSocketInTurn)
{
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "a server's clients" : "the game's own sockets");
        peers.clear();
        slots.clear();
        if (server)
            PlayServersClients();
        else
            PlayOwnSockets();
        if (HasFatalFailure()) return;
        StepToTheCyclesSecondFrame();
        SendFromEachPeer(200);
        // Every reading of the clock is past the frame's share.
        TestClock::Get().step = 1'000'000;
        const int32_t low = slots.front();
        std::map<int32_t, int> first = {{low, 85}, {low + 1, 85}, {low + 2, 85}};
        std::map<int32_t, int> second = first;
        first[1] = 86;
        second[2] = 86;
        Step();
        FrameLine line = LastFrame();
        for (int32_t slot : slots) EXPECT_EQ(line.bySlot[slot], first[slot]) << "first frame, slot " << slot;
        Step();
        line = LastFrame();
        for (int32_t slot : slots) EXPECT_EQ(line.bySlot[slot], second[slot]) << "second frame, slot " << slot;
        EXPECT_EQ(line.bad, 0);
        TestClock::Get().step = 0;
        Runner_UnloadGame();
    }
}

// With time to spare (the clock stands still) a frame reads on past its
// least budget: 1,800 messages waiting on three sockets are all read in one
// frame, each socket's in order.
TEST_F(FrameShares, AFrameWithTimeToSpareReadsOnPastItsLeast)
{
    PlayOwnSockets();
    SendFromEachPeer(600);
    Step();
    const FrameLine line = LastFrame();
    for (int32_t slot : slots) EXPECT_EQ(line.bySlot.at(slot), 600) << "slot " << slot;
    EXPECT_EQ(line.bad, 0);
}

} // namespace

} // namespace network_frames_test
