// The game protocol's receive paths on a socket of its own (no server): a
// stream cut at its frames, unframed streams, datagrams, and the delivery of
// each message to the script as a buffer, with the peer a plain socket on
// loopback.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runner/data/buffer.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/net/game_protocol.h"
#include "tests/net/net_fixture.h"

namespace framing_test {

namespace {

// A TCP socket of the runner in a slot, connected to a peer's socket.
class StreamTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        int port = 0;
        peer::Fd listening = peer::ListenTcp(AF_INET, &port);
        socket = SlotSocket(kSocketKindTcp, &slot);
        ASSERT_EQ(socket->Connect("127.0.0.1", port), 0);
        far = peer::AcceptWithin(listening.get());
        ASSERT_TRUE(far.valid());
    }

    // Sends the bytes and runs receive passes until count data events came
    // (or five seconds passed).
    void SendAndReceive(const peer::Bytes& bytes, size_t events)
    {
        ASSERT_TRUE(peer::SendAll(far.get(), bytes));
        PumpUntil([&] { socket->ReceiveStream(nullptr); }, [&] { return Events().size() >= events; });
    }

    // The payloads of the data events so far.
    std::vector<std::string> Payloads() const
    {
        std::vector<std::string> payloads;
        for (const HeardEvent& event : Events()) {
            EXPECT_EQ(event.type, kNetworkEventData);
            EXPECT_EQ(static_cast<size_t>(event.size), event.bytes.size());
            payloads.emplace_back(event.bytes.begin(), event.bytes.end());
        }
        return payloads;
    }

    zvSocket* socket = nullptr;
    int32_t slot = -1;
    peer::Fd far;
};

TEST_F(StreamTest, AFrameSplitOverManyWritesIsDeliveredOnceWhole)
{
    const peer::Bytes frame = peer::Frame(peer::Text("a payload that arrives in pieces"));
    // Cuts inside the header too: a header's bytes wait for the rest.
    const size_t cuts[] = {1, 5, 11, 12, 20, frame.size()};
    size_t at = 0;
    for (size_t cut : cuts) {
        ASSERT_TRUE(peer::SendAll(far.get(), frame.data() + at, cut - at));
        at = cut;
        // Each piece is read before the next is sent.
        uint32_t pending = 0;
        PumpUntil([] {}, [&] {
            Sockets_Service().Pending(socket->m_Handle, &pending);
            return pending > 0;
        });
        socket->ReceiveStream(nullptr);
        if (at < frame.size()) {
            EXPECT_TRUE(Events().empty()) << "after " << at << " bytes";
        }
    }
    ASSERT_EQ(Payloads(), std::vector<std::string>{"a payload that arrives in pieces"});
    EXPECT_EQ(Events()[0].id, slot);
    EXPECT_EQ(Events()[0].ip, "::ffff:127.0.0.1");
}

TEST_F(StreamTest, TwoFramesInOneWriteAreDeliveredApart)
{
    SendAndReceive(peer::Concat({peer::Frame(peer::Text("first")), peer::Frame(peer::Text("second!"))}), 2);
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"first", "second!"}));
}

TEST_F(StreamTest, AFrameWithAnEmptyPayloadGivesAnEventOfSizeZero)
{
    SendAndReceive(peer::Concat({peer::Frame({}), peer::Frame(peer::Text("next"))}), 2);
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"", "next"}));
    EXPECT_TRUE(Events()[0].bufferExisted);
}

TEST_F(StreamTest, AStreamWithoutAFrameIsDeliveredAsItArrives)
{
    SendAndReceive(peer::Text("GET / HTTP/1.0\r\n"), 1);
    SendAndReceive(peer::Text("more"), 2);
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"GET / HTTP/1.0\r\n", "more"}));
}

TEST_F(StreamTest, ALargeFrameGrowsTheReceiveAreaAndArrivesWhole)
{
    peer::Bytes payload(300 * 1024);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    SendAndReceive(peer::Frame(payload), 1);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].bytes, payload);
    EXPECT_GE(socket->m_Receive.capacity, static_cast<int32_t>(payload.size() + 12));
}

// What a header announces is never reserved: the area grows as the bytes
// arrive, to twice what arrived at most, and the sockets' total follows it;
// an area grown past 1 MiB for a message goes back to its first size once
// the message is delivered.
TEST_F(StreamTest, TheAreaGrowsAsTheBytesArriveAndShrinksAfterALargeMessage)
{
    const int64_t heldBefore = g_SocketLayer.heldBytes;
    const int32_t first = socket->m_Receive.capacity;
    peer::Bytes payload(3 << 20);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 11);
    const peer::Bytes frame = peer::Frame(payload);
    const size_t part = 100 * 1024;
    ASSERT_TRUE(peer::SendAll(far.get(), frame.data(), part));
    ASSERT_TRUE(PumpUntil([&] { socket->ReceiveStream(nullptr); },
                          [&] { return socket->m_ReceivedLength == static_cast<int32_t>(part); }));
    EXPECT_GE(socket->m_Receive.capacity, static_cast<int32_t>(part));
    EXPECT_LE(socket->m_Receive.capacity, static_cast<int32_t>(2 * part));
    EXPECT_EQ(g_SocketLayer.heldBytes - heldBefore, socket->m_Receive.capacity - first);

    std::thread rest([&] { peer::SendAll(far.get(), frame.data() + part, frame.size() - part); });
    PumpUntil([&] { socket->ReceiveStream(nullptr); }, [] { return !Events().empty(); });
    rest.join();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].bytes, payload);
    EXPECT_EQ(socket->m_Receive.capacity, first);
    EXPECT_EQ(g_SocketLayer.heldBytes, heldBefore);
}

TEST_F(StreamTest, AFrameAboveTheLimitClosesTheConnectionWithoutAnEvent)
{
    // A header that asks for 4 GB: nothing is reserved for it.
    ASSERT_TRUE(peer::SendAll(far.get(), peer::Words({kFrameMagic, 12, 0xFFFFFFF0})));
    PumpUntil([&] { socket->ReceiveStream(nullptr); }, [&] { return socket->m_Handle == kInvalidSocket; });
    EXPECT_EQ(socket->m_Handle, kInvalidSocket);
    EXPECT_TRUE(Events().empty());
    EXPECT_LT(socket->m_Receive.capacity, 1 << 20);
    EXPECT_EQ(console.Text(),
              "Frame of 4294967292 bytes from ::ffff:127.0.0.1 is above the limit of 67108864 bytes: connection "
              "closed\n");
    EXPECT_TRUE(peer::PeerClosed(far.get()));
}

// A pass takes at most its share of what a peer sent, 256 messages, and
// the next passes take the rest, in order: a peer that never pauses cannot
// hold a frame.
TEST_F(StreamTest, APassTakesAtMostItsShareOfMessagesAndTheNextOnesTheRest)
{
    peer::Bytes all;
    for (uint32_t n = 0; n < 600; ++n) all = peer::Concat({all, peer::Frame(peer::Words({n}))});
    ASSERT_TRUE(peer::SendAll(far.get(), all));
    uint32_t pending = 0;
    ASSERT_TRUE(PumpUntil([] {}, [&] {
        Sockets_Service().Pending(socket->m_Handle, &pending);
        return pending == all.size();
    }));
    for (size_t events : {256u, 512u, 600u}) {
        EXPECT_TRUE(socket->ReceiveStream(nullptr));
        EXPECT_EQ(Events().size(), events);
    }
    for (uint32_t n = 0; n < Events().size(); ++n) EXPECT_EQ(Events()[n].bytes, peer::Words({n})) << n;
}

// The bytes' share, 1 MB a pass: a message larger than the share is read
// over several passes and delivered once, whole; an unframed stream is
// passed on in pieces of at most the share, one a pass. The peer sends while
// the passes read (the system's queue holds less).
TEST_F(StreamTest, APassTakesAtMostItsShareOfBytes)
{
    peer::Bytes payload(static_cast<size_t>(2 * kReceiveBytesPerFrame + 5));
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13);
    std::thread framed([&] { peer::SendAll(far.get(), peer::Frame(payload)); });
    int passes = 0;
    ASSERT_TRUE(PumpUntil([&] { passes += socket->ReceiveStream(nullptr) ? 1 : 0; }, [] { return !Events().empty(); }));
    framed.join();
    EXPECT_GE(passes, 3) << "2 MB and more take three passes at least";
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].bytes, payload);

    const size_t rawBytes = static_cast<size_t>(3 * kReceiveBytesPerFrame + 1000);
    std::thread raw([&] { peer::SendAll(far.get(), peer::Bytes(rawBytes, 'r')); });
    size_t received = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const size_t before = Events().size();
            socket->ReceiveStream(nullptr);
            size_t piece = 0;
            for (size_t i = before; i < Events().size(); ++i) piece += Events()[i].bytes.size();
            EXPECT_LE(piece, static_cast<size_t>(kReceiveBytesPerFrame));
            received += piece;
        },
        [&] { return received == rawBytes; }));
    raw.join();
    EXPECT_GE(Events().size(), 5u);
}

// The data event's buffer holds the payload during the event and is gone
// after it.
TEST_F(StreamTest, TheDataEventsBufferIsDeletedAfterTheEvent)
{
    SendAndReceive(peer::Frame(peer::Text("kept only for the event")), 1);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_TRUE(Events()[0].bufferExisted);
    EXPECT_EQ(Buffer_Get(Events()[0].buffer), nullptr);
}

TEST_F(StreamTest, NetworkDebugDumpsWhatIsReadAndWritten)
{
    g_Startup.networkDebug = true;
    const peer::Bytes payload = peer::Text("Hello, world 0123");  // 17 bytes: a second line
    SendAndReceive(peer::Frame(payload), 1);
    EXPECT_EQ(console.Text(),
              "RCV : "
              "00000000 ::  de c0 ad de 0c 00 00 00 11 00 00 00 48 65 6c 6c\t . . . . . . . . . . . . H e l l\n"
              "00000010 ::  6f 2c 20 77 6f 72 6c 64 20 30 31 32 33\t o . . w o r l d . 0 1 2 3\n");
    console.Clear();
    EXPECT_EQ(socket->SendFramed(payload.data(), 3), 15);
    EXPECT_EQ(console.Text(), "WRI : 00000000 ::  48 65 6c\t H e l\n");
    EXPECT_EQ(peer::Receive(far.get(), 15), peer::Frame(peer::Text("Hel")));
}

// Datagrams on a UDP socket of the runner, from a peer's UDP socket.
class DatagramTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        socket = SlotSocket(kSocketKindUdp, &slot);
        Sockets_Service().SetOption(socket->m_Handle, SocketOption::V6Only, 0);
        ASSERT_EQ(socket->Bind(SocketAddress_IPv6Any(0)), 0);
        SocketAddress bound;
        uint32_t length = kSocketAddressCapacity;
        Sockets_Service().LocalAddress(socket->m_Handle, &bound, &length);
        port = SocketAddress_Port(bound);
        far = peer::BindUdp(AF_INET, &farPort);
    }

    void Send(const peer::Bytes& datagram) { ASSERT_TRUE(peer::SendDatagram(far.get(), AF_INET, port, datagram)); }

    // Receive passes until the datagrams sent are all read (the last one is
    // a marker).
    void ReceiveUntilMarker()
    {
        Send(peer::Text("marker"));
        PumpUntil([&] { socket->ReceiveDatagrams(); },
                  [&] { return !Events().empty() && Events().back().bytes == peer::Text("marker"); });
    }

    zvSocket* socket = nullptr;
    int32_t slot = -1;
    int port = 0;
    int farPort = 0;
    peer::Fd far;
};

TEST_F(DatagramTest, AFramedDatagramDeliversItsPayloadAndAPlainOneItsWhole)
{
    Send(peer::Frame(peer::Text("framed")));
    Send(peer::Text("plain datagram"));
    ReceiveUntilMarker();
    ASSERT_EQ(Events().size(), 3u);
    EXPECT_EQ(Events()[0].bytes, peer::Text("framed"));
    EXPECT_EQ(Events()[1].bytes, peer::Text("plain datagram"));
    EXPECT_EQ(Events()[0].id, slot);
    EXPECT_EQ(Events()[0].ip, "::ffff:127.0.0.1");
    EXPECT_EQ(Events()[0].port, farPort);
    EXPECT_STREQ(g_SocketLayer.senderText, "::ffff:127.0.0.1");
}

TEST_F(DatagramTest, AFrameThatClaimsMoreThanArrivedIsDropped)
{
    // The length word says 100, 4 bytes came: the script never sees memory
    // beyond the datagram.
    Send(peer::Concat({peer::Words({kFrameMagic, 12, 100}), peer::Text("four")}));
    ReceiveUntilMarker();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].bytes, peer::Text("marker"));
    EXPECT_EQ(console.Text(), "Frame from ::ffff:127.0.0.1 claims 100 bytes but 4 arrived: dropped\n");
}

TEST_F(DatagramTest, AnEmptyDatagramIsIgnoredAndTheOnesBehindItAreRead)
{
    Send({});
    Send(peer::Text("after the empty one"));
    ReceiveUntilMarker();
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0].bytes, peer::Text("after the empty one"));
}

// A socket whose datagrams never stop gives a pass 256 of them, and the
// next pass as many again; a datagram server's socket the same.
TEST_F(DatagramTest, APassTakesAtMostItsShareOfDatagrams)
{
    sockets().endlessDatagram = peer::Text("again");
    socket->ReceiveDatagrams();
    EXPECT_EQ(Events().size(), 256u);
    socket->ReceiveDatagrams();
    EXPECT_EQ(Events().size(), 512u);
    Events().clear();
    sockets().endlessDatagram.clear();

    zvServer* server = SlotServer(kSocketKindUdp);
    ASSERT_NE(server, nullptr);
    int farPortOfServer = 0;
    peer::Fd wake = peer::BindUdp(AF_INET, &farPortOfServer);
    // A real datagram makes the server's socket ready; the endless ones
    // follow it.
    ASSERT_TRUE(peer::SendDatagram(wake.get(), AF_INET, server->m_Listening->m_Port, peer::Text("wake")));
    ASSERT_TRUE(peer::Readable(static_cast<int>(server->m_Listening->m_Handle), 5000));
    sockets().endlessDatagram = peer::Text("again");
    server->ServeUDP();
    EXPECT_EQ(Events().size(), 256u);
    // Datagrams of 60,000 bytes: the bytes' share, 1 MB, ends the pass first.
    Events().clear();
    sockets().endlessDatagram = peer::Bytes(60000, 'd');
    socket->ReceiveDatagrams();
    EXPECT_EQ(Events().size(), static_cast<size_t>((kReceiveBytesPerFrame + 59999) / 60000));
}

TEST(NetworkDumpBytes, WritesSixteenBytesALineWithLettersAndDigitsShown)
{
    ConsoleCapture console;
    const uint8_t bytes[] = {'A', 'z', '0', '9', ' ', '\n', 0x00, 0xFF, '-', 'q'};
    Network_DumpBytes(bytes, sizeof bytes);
    EXPECT_EQ(console.Text(), "00000000 ::  41 7a 30 39 20 0a 00 ff 2d 71\t A z 0 9 . . . . . q\n");
    console.Clear();
    Network_DumpBytes(bytes, 0);
    EXPECT_EQ(console.Text(), "");
}

} // namespace

} // namespace framing_test
