// Reliable UDP in games played in the test's process, against plain UDP
// sockets on loopback that speak its datagrams byte by byte, on a clock
// that moves only when the test says: what a receiver takes, drops and
// acknowledges, and what a sender returns, resends and lets go.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "runner/data/buffer.h"
#include "runner/foundation/digest.h"
#include "runner/net/reliable_udp.h"
#include "tests/builtins/network/network_game.h"
#include "tests/support/heap_peak.h"

namespace reliable_udp_test {

namespace {

using namespace netgame;

std::string N(int n) { return Number(n); }

// A datagram of the kind and number around a payload, its checksum right
// unless told otherwise.
peer::Bytes Datagram(uint32_t kind, uint32_t number, const peer::Bytes& payload, bool rightChecksum = true)
{
    peer::Bytes bytes = peer::Concat({peer::Words({0, kind, number}), payload});
    CRC32_InitTable();
    const uint32_t crc = CRC32_Update(0xFFFFFFFFu, bytes.data() + 4, bytes.size() - 4);
    Protocol_WriteWord(bytes.data(), rightChecksum ? crc : crc ^ 1);
    return bytes;
}

// A plain datagram: the checksum and kind 0, then the payload.
peer::Bytes Plain(const peer::Bytes& payload)
{
    peer::Bytes bytes = peer::Concat({peer::Words({0, 0}), payload});
    CRC32_InitTable();
    Protocol_WriteWord(bytes.data(), CRC32_Update(0xFFFFFFFFu, bytes.data() + 4, bytes.size() - 4));
    return bytes;
}

// A text and its NUL, as buffer_read reads a text.
peer::Bytes Payload(const std::string& text) { return peer::Text(std::string(text.c_str(), text.size() + 1)); }

// One datagram that reached a peer socket, or none within the wait.
struct Arrival {
    peer::Bytes bytes;
    bool arrived = false;
    uint32_t Kind() const { return Protocol_ReadWord(bytes.data() + 4); }
    uint32_t Number() const { return Protocol_ReadWord(bytes.data() + 8); }
    std::vector<uint32_t> Acknowledged() const
    {
        std::vector<uint32_t> numbers;
        for (size_t at = 12; at + 4 <= bytes.size(); at += 4) numbers.push_back(Protocol_ReadWord(bytes.data() + at));
        return numbers;
    }
    bool ChecksumRight() const
    {
        CRC32_InitTable();
        return bytes.size() >= 12 &&
               CRC32_Update(0xFFFFFFFFu, bytes.data() + 4, bytes.size() - 4) == Protocol_ReadWord(bytes.data());
    }
};

Arrival Next(int fd, int milliseconds = 2000)
{
    Arrival arrival;
    if (!peer::Readable(fd, milliseconds)) return arrival;
    uint8_t bytes[2048];
    const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
    if (got < 0) return arrival;
    arrival.bytes.assign(bytes, bytes + got);
    arrival.arrived = true;
    return arrival;
}

class ReliableUdp : public NetworkGameTest {
protected:
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        UseTestClock();
        far = peer::BindUdp(AF_INET, &farPort);
        port = FreeLoopbackPort();
    }

    // A game whose bound UDP socket (slot 0, at `port`) has reliable UDP on.
    void PlayReceiver(const std::string& more = {})
    {
        Play(Game(Set("s", Fn("network_create_socket_ext", {N(1), N(port)})) +
                  Do(Fn("network_set_config", {N(2), Var("s")})) + more));
    }
    void Send(const peer::Bytes& bytes, int fd = -1)
    {
        ASSERT_TRUE(peer::SendDatagram(fd < 0 ? far.get() : fd, AF_INET, port, bytes));
    }
    // Steps until the lines starting with the prefix number `count`.
    bool StepUntilLines(const std::string& prefix, size_t count)
    {
        return StepUntil([&] { return LinesStarting(prefix).size() >= count; });
    }
    std::string From(int fromPort) const { return "::ffff:127.0.0.1:" + std::to_string(fromPort); }

    peer::Fd far;
    int farPort = 0;
    int port = 0;
};

TEST_F(ReliableUdp, AWrongChecksumAndAnUnknownKindAreDropped)
{
    PlayReceiver();
    Send(Datagram(1, 1, Payload("bad"), false));
    Send(Datagram(7, 2, Payload("odd")));
    Send(Plain(Payload("plain")));
    Send(Datagram(1, 3, Payload("good")));
    ASSERT_TRUE(StepUntilLines("data=", 2)) << All();
    EXPECT_EQ(LinesStarting("data="), (std::vector<std::string>{"data=plain", "data=good"}));
    EXPECT_EQ(Count("RELY: crc on incoming packet from " + From(farPort) + " does not match, discarding!\n"), 1u)
        << All();
    EXPECT_EQ(Count("RELY: malformed packet from " + From(farPort) + " (unknown type).  discarding!\n"), 1u) << All();
}

// The checksum, the kind and the number are read only from bytes that
// arrived: a datagram shorter than its header is dropped as malformed.
TEST_F(ReliableUdp, ADatagramShorterThanItsHeaderIsDropped)
{
    PlayReceiver();
    const peer::Bytes data = Datagram(1, 9, {});
    const peer::Bytes acks = Datagram(2, 10, {});
    std::vector<peer::Bytes> shorts;
    for (size_t length = 1; length < 8; ++length) shorts.emplace_back(data.begin(), data.begin() + length);
    // Eight bytes with a right checksum over them, of kinds that need twelve.
    for (uint32_t kind : {1u, 2u}) {
        peer::Bytes eight = peer::Words({0, kind});
        CRC32_InitTable();
        Protocol_WriteWord(eight.data(), CRC32_Update(0xFFFFFFFFu, eight.data() + 4, 4));
        shorts.push_back(eight);
    }
    for (const peer::Bytes& bytes : shorts) Send(bytes);
    // A whole header with nothing after it: an empty payload, and an empty
    // list.
    Send(data);
    Send(acks);
    Send(Datagram(1, 11, Payload("after")));
    ASSERT_TRUE(StepUntilLines("data=", 2)) << All();
    EXPECT_EQ(LinesStarting("net type=3").size(), 2u);
    EXPECT_TRUE(Has("data=after")) << All();
    EXPECT_EQ(Count("RELY: malformed packet from " + From(farPort) + " (too short).  discarding!\n"), 9u) << All();
}

// A number seen before from the same address, port and socket is dropped;
// the first datagram from a peer is taken whatever its number, and another
// peer's numbers are its own.
TEST_F(ReliableUdp, ASecondArrivalOfANumberIsDropped)
{
    PlayReceiver();
    int otherPort = 0;
    peer::Fd other = peer::BindUdp(AF_INET, &otherPort);
    Send(Datagram(1, 500, Payload("first")));
    Send(Datagram(1, 500, Payload("again")));
    Send(Datagram(1, 500, Payload("other peer")), other.get());
    Send(Datagram(1, 7, Payload("lower")));
    ASSERT_TRUE(StepUntilLines("data=", 3)) << All();
    Step(2);
    EXPECT_EQ(LinesStarting("data="), (std::vector<std::string>{"data=first", "data=other peer", "data=lower"}))
        << All();
    EXPECT_EQ(Count("Already received packet 500 from " + From(farPort) + "\n"), 1u) << All();
}

// After 300 numbers the ring holds the last 255: an older number is taken
// again. A ring about to overwrite numbers not yet acknowledged sends its
// list at once, without waiting for the second to pass.
TEST_F(ReliableUdp, TheRingHoldsTheLast255NumbersAndIsAcknowledgedBeforeItOverflows)
{
    PlayReceiver();
    for (uint32_t first = 1; first <= 300; first += 50) {
        for (uint32_t n = first; n < first + 50; ++n) Send(Datagram(1, n, Payload("n")));
        ASSERT_TRUE(StepUntilLines("data=", first + 49)) << first;
    }
    // The clock never moved: this list went because the ring was full.
    const Arrival list = Next(far.get());
    ASSERT_TRUE(list.arrived);
    EXPECT_TRUE(list.ChecksumRight());
    EXPECT_EQ(list.Kind(), 2u);
    std::vector<uint32_t> first254;
    for (uint32_t n = 1; n <= 254; ++n) first254.push_back(n);
    EXPECT_EQ(list.Acknowledged(), first254);
    EXPECT_FALSE(Next(far.get(), 100).arrived);

    Send(Datagram(1, 46, Payload("still held")));
    Send(Datagram(1, 45, Payload("old again")));
    ASSERT_TRUE(StepUntilLines("data=", 301));
    Step(2);
    EXPECT_TRUE(Has("data=old again"));
    EXPECT_FALSE(Has("data=still held"));
    EXPECT_EQ(Count("Already received packet 46 from "), 1u);
}

// Acknowledgements go at most once a second per peer: what came since the
// last list, in the order it came.
TEST_F(ReliableUdp, AReceiverAcknowledgesOnceASecond)
{
    PlayReceiver();
    for (uint32_t n : {21u, 22u, 23u}) Send(Datagram(1, n, Payload("x")));
    ASSERT_TRUE(StepUntilLines("data=", 3));
    TestClock::Get().Jump(1'000'000);
    Step();
    EXPECT_FALSE(Next(far.get(), 100).arrived) << "a second has not passed";
    TestClock::Get().Jump(1);
    Step();
    Arrival list = Next(far.get());
    ASSERT_TRUE(list.arrived);
    EXPECT_EQ(list.Kind(), 2u);
    EXPECT_EQ(list.Acknowledged(), (std::vector<uint32_t>{21, 22, 23}));
    const uint32_t listNumber = list.Number();

    Send(Datagram(1, 24, Payload("x")));
    ASSERT_TRUE(StepUntilLines("data=", 4));
    TestClock::Get().Jump(600'000);
    Step();
    EXPECT_FALSE(Next(far.get(), 100).arrived);
    TestClock::Get().Jump(400'001);
    Step();
    list = Next(far.get());
    ASSERT_TRUE(list.arrived);
    EXPECT_EQ(list.Acknowledged(), std::vector<uint32_t>{24});
    // Numbers come from one counter: the second list has the next one.
    EXPECT_EQ(list.Number(), listNumber + 1);
}

// Senders of their own, one reliable datagram each, numbered from `first`
// on: sockets bound to an address of 127.0.0.0/8 that the test gives each
// batch, on ports the system hands out. The game takes them all.
class ReliablePeers : public ReliableUdp {
protected:
    std::vector<peer::Fd> SendFromSenders(int count, uint8_t address, uint32_t first)
    {
        const size_t before = LinesStarting("data=").size();
        std::vector<peer::Fd> senders;
        for (int i = 0; i < count; ++i) {
            peer::Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000000u | address);
            EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            Send(Datagram(1, first + static_cast<uint32_t>(i), Payload("s")), fd.get());
            senders.push_back(std::move(fd));
        }
        EXPECT_TRUE(StepUntilLines("data=", before + static_cast<size_t>(count))) << All();
        return senders;
    }
    // The far socket's datagram (number 1, the text as its payload), the
    // list that acknowledges it a second later, and the far socket's
    // acknowledgement of that list (number 2): the far socket is a live
    // peer, and nothing waits for an acknowledgement.
    void MakeFarLive(const std::string& text)
    {
        Send(Datagram(1, 1, Payload(text)));
        ASSERT_TRUE(StepUntilLines("data=" + text, 1)) << All();
        TestClock::Get().Jump(kReliableAckInterval + 1);
        Step();
        const Arrival list = Next(far.get());
        ASSERT_TRUE(list.arrived);
        ASSERT_EQ(list.Acknowledged(), std::vector<uint32_t>{1});
        Send(Datagram(2, 2, peer::Words({list.Number()})));
        ASSERT_TRUE(StepUntil([] { return g_ReliablePending.sends.empty(); })) << All();
        ASSERT_EQ(g_ReliablePeers.livePeers.size(), 1u);
    }
    // The sum of the counts of the console's lines that match, whose first
    // group is the count.
    int Sum(const std::string& pattern) const
    {
        int sum = 0;
        const std::string all = All();
        const std::regex re(pattern);
        for (auto it = std::sregex_iterator(all.begin(), all.end(), re); it != std::sregex_iterator(); ++it)
            sum += std::stoi((*it)[1]);
        return sum;
    }
};

// A peer silent for 30 seconds is forgotten, and the memory its record held
// comes back; the acknowledgement lists sent to peers that never answer are
// given up once older than their resends could take. A peer still heard
// from stays.
TEST_F(ReliablePeers, SilentPeersAreForgottenAndTheirMemoryComesBack)
{
    PlayReceiver();
    HeapPeak heap;
    // A hundred at a time: the system's queue of one socket holds no more.
    std::vector<std::vector<peer::Fd>> senders;
    for (uint8_t batch = 0; batch < 3; ++batch)
        senders.push_back(SendFromSenders(100, static_cast<uint8_t>(20 + batch), 1 + batch * 100u));
    EXPECT_EQ(g_ReliablePeers.Count(), 300u);
    // A second later each gets its list, which no one acknowledges.
    TestClock::Get().Jump(kReliableAckInterval + 1);
    Step();
    EXPECT_EQ(g_ReliablePending.sends.size(), 300u);
    const int64_t held = heap.Held();
    // One peer keeps talking, every 10 seconds.
    for (uint32_t n = 1000; n < 1004; ++n) {
        TestClock::Get().Jump(10'000'000);
        Send(Datagram(1, n, Payload("still here")));
        ASSERT_TRUE(StepUntilLines("data=still here", n - 999)) << All();
    }
    // A frame resends one datagram still within its resends, which lets
    // the lists given up behind it go in the next frames.
    Step(5);
    EXPECT_EQ(Count("RELY: 300 peers silent for 30 seconds forgotten\n"), 1u) << All();
    ASSERT_EQ(g_ReliablePeers.Count(), 1u);
    ASSERT_EQ(g_ReliablePeers.newPeers.size(), 1u);
    EXPECT_EQ(g_ReliablePeers.newPeers.front().port, farPort);
    EXPECT_EQ(g_ReliablePeers.byKey.size(), 1u);
    for (const ReliablePendingSend& send : g_ReliablePending.sends) EXPECT_EQ(send.port, farPort);
    EXPECT_EQ(Sum("RELY: ([0-9]+) packets never acknowledged, dropped\n"), 300) << All();
    if (heap.Counting()) {
        EXPECT_GE(held - heap.Held(), 300 * static_cast<int64_t>(sizeof(ReliablePeer)));
    }
}

// At most 1024 peers are kept. A peer that acknowledged a datagram sent to
// it is live, and however many new senders come it stays, with the numbers
// it sent; a new sender takes the place of the one silent longest of those
// that never completed an exchange, which is sent what it is owed of
// acknowledgements at once, so that a sender that keeps to the protocol
// never sends those numbers again.
TEST_F(ReliablePeers, AtMost1024AreKeptAndNewSendersNeverCrowdOutALivePeer)
{
    PlayReceiver();
    MakeFarLive("live");
    if (HasFatalFailure()) return;

    std::vector<std::vector<peer::Fd>> batches;
    for (uint8_t batch = 0; batch < 11; ++batch)
        batches.push_back(SendFromSenders(100, static_cast<uint8_t>(30 + batch), 100 + batch * 100u));
    EXPECT_EQ(g_ReliablePeers.Count(), kReliableMaxPeers);
    EXPECT_EQ(g_ReliablePeers.byKey.size(), kReliableMaxPeers);
    ASSERT_EQ(g_ReliablePeers.livePeers.size(), 1u);
    EXPECT_EQ(g_ReliablePeers.livePeers.front().port, farPort);
    EXPECT_EQ(Sum("RELY: ([0-9]+) peers forgotten to keep at most 1024\n"), 1100 - 1023) << All();
    // The first sender crowded out got its list before any second passed;
    // the last one kept got none yet.
    const Arrival owed = Next(batches.front().front().get());
    ASSERT_TRUE(owed.arrived);
    EXPECT_EQ(owed.Kind(), 2u);
    EXPECT_EQ(owed.Acknowledged(), std::vector<uint32_t>{100});
    EXPECT_FALSE(Next(batches.back().back().get(), 100).arrived);

    Send(Datagram(1, 1, Payload("live again")));
    Send(Datagram(1, 100, Payload("first again")), batches.front().front().get());
    Send(Datagram(1, 1199, Payload("last again")), batches.back().back().get());
    ASSERT_TRUE(StepUntilLines("data=first again", 1)) << All();
    Step(2);
    EXPECT_FALSE(Has("data=live again"));
    EXPECT_FALSE(Has("data=last again"));
    EXPECT_EQ(Count("Already received packet 1 from " + From(farPort) + "\n"), 1u) << All();
    EXPECT_EQ(Count("Already received packet 1199 from "), 1u) << All();
}

// A live peer (one that acknowledged a datagram sent to it) that falls
// silent for longer than the peers' expiry is forgotten like any other, its
// ring with it; when it sends again from the same address and port it is a
// new peer, whose numbers are taken without a look at what it sent before.
TEST_F(ReliablePeers, ALivePeerSilentPastTheExpiryIsForgottenAndThenTakenAsNew)
{
    PlayReceiver();
    MakeFarLive("before");
    if (HasFatalFailure()) return;

    TestClock::Get().Jump(kReliablePeerSilence);
    Step();
    EXPECT_EQ(g_ReliablePeers.livePeers.size(), 1u) << "not silent for longer than the expiry yet";
    TestClock::Get().Jump(1);
    Step();
    EXPECT_EQ(Count("RELY: 1 peers silent for 30 seconds forgotten\n"), 1u) << All();
    EXPECT_EQ(g_ReliablePeers.Count(), 0u);

    Send(Datagram(1, 1, Payload("after")));
    ASSERT_TRUE(StepUntilLines("data=after", 1)) << All();
    EXPECT_EQ(Count("Already received packet 1 from "), 0u) << All();
    ASSERT_EQ(g_ReliablePeers.newPeers.size(), 1u);
    EXPECT_EQ(g_ReliablePeers.newPeers.front().port, farPort);
    EXPECT_TRUE(g_ReliablePeers.livePeers.empty());
}

class ReliableSends : public ReliableUdp {
protected:
    // A game whose UDP socket (slot 0) has reliable UDP on and sends each
    // text to the far socket, showing each result.
    void PlaySender(const std::vector<std::string>& texts, const std::string& more = {})
    {
        std::string create = Set("s", Fn("network_create_socket", {N(1)})) +
                             Do(Fn("network_set_config", {N(2), Var("s")}));
        for (const std::string& text : texts)
            create += Set("b", Fn("buffer_create", {N(static_cast<int>(text.size())), N(0), N(1)})) +
                      Do(Fn("buffer_write", {Var("b"), N(13), Text(text)})) +
                      Show(Join({Text("sent="), Fn("network_send_udp", {Var("s"), Text("127.0.0.1"), N(farPort),
                                                                        Var("b"), N(100)})})) +
                      Do(Fn("buffer_delete", {Var("b")}));
        Play(Game(create + more));
    }
    // The sender's local port, where acknowledgements go.
    int SenderPort() const
    {
        SocketAddress address;
        uint32_t length = kSocketAddressCapacity;
        Sockets_Service().LocalAddress(g_NetworkSlots.slots[0].socket->m_Handle, &address, &length);
        return SocketAddress_Port(address);
    }
    void AckFrom(int fd, std::initializer_list<uint32_t> numbers, uint32_t listNumber)
    {
        peer::Bytes list;
        for (uint32_t n : numbers) list = peer::Concat({list, peer::Words({n})});
        ASSERT_TRUE(peer::SendDatagram(fd, AF_INET, SenderPort(), Datagram(2, listNumber, list)));
    }
};

TEST_F(ReliableSends, ASendReturnsItsPayloadsSizeAndResendsOldestFirstOnePerFrame)
{
    PlaySender({"ten bytes!", "second", "third"});
    EXPECT_EQ(LinesStarting("sent="), (std::vector<std::string>{"sent=10", "sent=6", "sent=5"})) << All();
    std::vector<uint32_t> numbers;
    for (const char* text : {"ten bytes!", "second", "third"}) {
        const Arrival sent = Next(far.get());
        ASSERT_TRUE(sent.arrived);
        EXPECT_TRUE(sent.ChecksumRight());
        EXPECT_EQ(sent.Kind(), 1u);
        EXPECT_EQ(peer::Bytes(sent.bytes.begin() + 12, sent.bytes.end()), peer::Text(text));
        numbers.push_back(sent.Number());
    }
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[1] + 1);

    TestClock::Get().Jump(3'000'000);
    Step();
    EXPECT_FALSE(Next(far.get(), 100).arrived) << "3 seconds have not passed";
    TestClock::Get().Jump(1);
    for (uint32_t number : numbers) {
        Step();
        const Arrival again = Next(far.get());
        ASSERT_TRUE(again.arrived);
        EXPECT_EQ(again.Number(), number);
        EXPECT_FALSE(Next(far.get(), 50).arrived) << "one resend a frame";
    }
    Step();
    EXPECT_FALSE(Next(far.get(), 100).arrived) << "each resent datagram waits 3 seconds again";
    EXPECT_EQ(g_ReliablePending.sends.size(), 3u);
}

// A datagram never acknowledged is resent 10 times, 3 seconds apart, and
// then given up; datagrams older than their resends could take (a backlog
// resends one a frame) are given up at once, however many wait, and take no
// frame's resend.
TEST_F(ReliableSends, ADatagramNeverAcknowledgedIsGivenUpAfterItsResends)
{
    PlaySender({"lonely"});
    ASSERT_TRUE(Next(far.get()).arrived);
    int resent = 0;
    for (int i = 0; i < 12; ++i) {
        TestClock::Get().Jump(kReliableResendInterval + 1);
        Step();
        if (Next(far.get(), 100).arrived) ++resent;
    }
    EXPECT_EQ(resent, kReliableMaxResends);
    EXPECT_TRUE(g_ReliablePending.sends.empty());
    EXPECT_EQ(Count("RELY: 1 packets never acknowledged, dropped\n"), 1u) << All();
}

TEST_F(ReliableSends, DatagramsOlderThanTheirResendsCouldTakeAreGivenUpAtOnce)
{
    PlaySender({"a", "b", "c"});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Next(far.get()).arrived);
    TestClock::Get().Jump(kReliableGiveUpAfter + 1);
    Step();
    EXPECT_FALSE(Next(far.get(), 100).arrived);
    EXPECT_TRUE(g_ReliablePending.sends.empty());
    EXPECT_EQ(Count("RELY: 3 packets never acknowledged, dropped\n"), 1u) << All();
}

// An acknowledgement frees only what was sent to its sender; a number with
// nothing pending is passed over. Another host naming the numbers frees
// nothing.
TEST_F(ReliableSends, OnlyTheDestinationsAcknowledgementFreesASend)
{
    PlaySender({"one", "two", "three"});
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(Next(far.get()).Number());
    int otherPort = 0;
    peer::Fd other = peer::BindUdp(AF_INET, &otherPort);
    AckFrom(other.get(), {numbers[0], numbers[1], numbers[2]}, 1);
    AckFrom(far.get(), {999999, numbers[1]}, 1);
    ASSERT_TRUE(StepUntil([] { return g_ReliablePending.sends.size() < 3; }));
    Step(2);
    ASSERT_EQ(g_ReliablePending.sends.size(), 2u);
    EXPECT_EQ(g_ReliablePending.sends.front().sequence, numbers[0]);
    EXPECT_EQ(g_ReliablePending.sends.back().sequence, numbers[2]);

    TestClock::Get().Jump(3'000'001);
    Step(3);
    std::vector<uint32_t> resent;
    for (Arrival a = Next(far.get(), 200); a.arrived; a = Next(far.get(), 200))
        if (a.Kind() == 1) resent.push_back(a.Number());
    EXPECT_EQ(resent, (std::vector<uint32_t>{numbers[0], numbers[2]}));
}

// Pending sends name the game's buffers: a buffer a script deleted (and the
// slot another buffer took since) is never sent for them, and a game's end
// frees them all.
TEST_F(ReliableSends, PendingSendsEndWithTheGameAndNeverSendAnotherBuffer)
{
    // Each text's buffer takes slot 0 and the copy of its datagram the next
    // free one (1, then 2). The script deletes slot 1 and makes buffers of
    // its own, the second of which takes slot 1.
    PlaySender({"lost", "kept"}, Do(Fn("buffer_delete", {N(1)})) +
                                     Set("pad", Fn("buffer_create", {N(4), N(0), N(1)})) +
                                     Set("mine", Fn("buffer_create", {N(4), N(0), N(1)})) +
                                     Do(Fn("buffer_write", {Var("mine"), N(13), Text("MINE")})));
    ASSERT_EQ(g_ReliablePending.sends.size(), 2u);
    EXPECT_EQ(g_ReliablePending.sends.front().buffer, 1);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Next(far.get()).arrived);
    TestClock::Get().Jump(3'000'001);
    Step(3);
    std::vector<peer::Bytes> resent;
    for (Arrival a = Next(far.get(), 200); a.arrived; a = Next(far.get(), 200))
        resent.emplace_back(a.bytes.begin() + 12, a.bytes.end());
    EXPECT_EQ(resent, std::vector<peer::Bytes>{peer::Text("kept")});
    ASSERT_NE(Buffer_Get(1), nullptr);
    EXPECT_EQ(peer::Bytes(Buffer_Get(1)->GetData(), Buffer_Get(1)->GetData() + 4), peer::Text("MINE"));
    ASSERT_EQ(g_ReliablePending.sends.size(), 1u);
    const int32_t held = g_ReliablePending.sends.front().buffer;
    ASSERT_NE(Buffer_Get(held), nullptr);

    const uint32_t next = g_ReliablePeers.nextSequence;
    Runner_UnloadGame();
    EXPECT_TRUE(g_ReliablePending.sends.empty());
    EXPECT_TRUE(g_ReliablePending.bySequence.empty());
    for (int32_t i = 0; i < Buffer_TableCount; ++i) EXPECT_EQ(Buffer_Get(i), nullptr) << i;
    // The numbers go on from where they were: they live for the process.
    EXPECT_EQ(g_ReliablePeers.nextSequence, next);
}

// Two reliable sockets of one game talk to each other through the poll:
// each datagram is delivered once, the acknowledgement lists free the
// sender's copies, and the lists themselves are acknowledged in turn (a
// list that acknowledges a list is sent at once by a peer whose last list
// is more than a second old, so one list is always on its way).
TEST_F(ReliableUdp, TwoReliableSocketsOfOneGameDeliverOnceAndLetGo)
{
    const std::string create =
        Set("a", Fn("network_create_socket_ext", {N(1), N(port)})) + Do(Fn("network_set_config", {N(2), Var("a")})) +
        Set("c", Fn("network_create_socket", {N(1)})) + Do(Fn("network_set_config", {N(2), Var("c")})) +
        TextBuffer("b", Text("hello")) +
        Named("sent", Fn("network_send_udp", {Var("c"), Text("127.0.0.1"), N(port), Var("b"), N(6)}));
    Play(Game(create));
    ASSERT_TRUE(StepUntilLines("data=hello", 1)) << All();
    ASSERT_EQ(g_ReliablePending.sends.size(), 1u);
    EXPECT_EQ(g_ReliablePending.sends.front().slot, 1) << "c's datagram waits for a's list";
    const uint32_t data = g_ReliablePending.sends.front().sequence;

    TestClock::Get().Jump(1'000'001);
    ASSERT_TRUE(StepUntil([&] {
        return g_ReliablePending.sends.size() == 1 && g_ReliablePending.sends.front().sequence != data;
    })) << "a's list freed c's datagram";
    EXPECT_EQ(g_ReliablePending.sends.front().slot, 0);
    const uint32_t aList = g_ReliablePending.sends.front().sequence;

    // c's list (a's list acknowledged) frees a's list, and a answers it.
    TestClock::Get().Jump(1'000'001);
    ASSERT_TRUE(StepUntil([&] {
        return g_ReliablePending.sends.size() == 1 && g_ReliablePending.sends.front().sequence > aList + 1;
    })) << "c's list freed a's, and a's answer freed c's";
    EXPECT_EQ(g_ReliablePending.sends.front().slot, 0);
    Step(3);
    EXPECT_EQ(g_ReliablePending.sends.size(), 1u);
    EXPECT_EQ(LinesStarting("data=").size(), 1u);
}

} // namespace

} // namespace reliable_udp_test
