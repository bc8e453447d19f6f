#pragma once
// The socket layer: one record per socket (zvSocket) over the platform's
// socket service, the layer's settings, address texts, binding, timed and
// non-blocking connects, datagrams to one peer or to the local IPv6
// all-nodes group, the sets a server waits on, and the error lines.
//
// Every socket is an IPv6 socket with the IPv4-mapped range switched on, so
// IPv4 peers are reached as ::ffff:a.b.c.d. Sockets stay non-blocking except
// after a blocking connect; no receive ever waits. The game protocol on top
// (frames, delivery, the handshake) is in framing.cpp and handshake.cpp, the
// server in server.h. Runner thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets/sockets.h"
#include "runner/data/buffer.h"
#include "runner/net/game_protocol.h"

struct zvServer;
struct zvSocket;

// Socket kinds as the builtins name them. Kind 3 is made like TCP and read
// as a stream; kind 4 is a TCP socket read as datagrams; neither can serve.
enum : int32_t {
    kSocketKindTcp = 0,
    kSocketKindUdp = 1,
    kSocketKindBluetooth = 2,
    kSocketKindStreamOther = 3,
    kSocketKindDatagramOther = 4,
};
inline bool SocketKind_IsStream(int32_t kind) { return kind == kSocketKindTcp || kind == kSocketKindStreamOther; }

// Handshake states of a server's client.
enum : int32_t {
    kHandshakeNone = 0,
    kHandshakeGreetingSent = 1,  // the reply is awaited
    kHandshakeConnected = 2,
    kHandshakeClosed = 3,
};

// The layer's settings and what its calls leave behind; each game starts
// from the defaults.
struct SocketLayerState {
    // The last address lookup's or connect's result.
    int32_t lastError = 0;
    // How long a connect (and each step of the polled handshake) may take,
    // milliseconds.
    int32_t connectTimeout = 50000;
    // Connects return at once and the per-frame poll finds their outcome.
    bool nonBlockingConnect = false;
    // The sender address of the last datagram received (kept when the next
    // one's address cannot be written as text).
    char senderText[256] = {};
    // What the receive areas of all the sockets hold now, bytes. Each area
    // counts itself as it grows and goes, so a reset leaves the count to
    // them.
    int64_t heldBytes = 0;

    void Reset()
    {
        const int64_t held = heldBytes;
        *this = SocketLayerState{};
        heldBytes = held;
    }
};
extern SocketLayerState g_SocketLayer;

// What the receive areas of all the sockets may hold together: peers that
// announce large messages and send them slowly, or never, make the areas
// grow only as their bytes arrive, and all of them together no further than
// this. A growth past it fails, and so does one the system cannot give; the
// connection that asked for it ends, never the game.
constexpr int64_t kSocketHeldBytesLimit = int64_t{256} << 20;
// An area grown past this for a message goes back to the size it was made
// with once the message is delivered (smaller ones are kept, so a stream of
// middling messages does not allocate for each).
constexpr int32_t kSocketAreaKept = 1 << 20;

// A growable byte area (the receive and send buffers). A receive area
// counts what it holds in the layer's total (g_SocketLayer.heldBytes); a
// send area holds the game's own messages and is not counted.
struct SocketByteArea {
    std::unique_ptr<uint8_t[]> data;
    int32_t capacity = 0;
    int32_t first = 0;  // the size it was made with
    bool counted = true;

    explicit SocketByteArea(bool countedArea = true) : counted(countedArea) {}
    ~SocketByteArea() { Free(); }
    SocketByteArea(const SocketByteArea&) = delete;
    SocketByteArea& operator=(const SocketByteArea&) = delete;

    // A new cleared area of that size (none for 0, or when the system has
    // no memory for it).
    void Allocate(int32_t size);
    // Grows to at least size, keeping the content; false (unchanged) when
    // size is above the layer's message limit, when a counted area would
    // take the total past kSocketHeldBytesLimit, or when the system has no
    // memory for it.
    bool GrowTo(int64_t size);
    // Back to the size it was made with, cleared.
    void Shrink();
    void Free();
};

// What the receive passes of one frame take at least over all the game's
// sockets together, when that much is waiting: peers that never pause, one
// or sixty, would otherwise hold the frame for as long as they send. The
// frame's poll hands it out in fair shares (ReceiveBudget); a pass given no
// budget (a frame's whole) takes this much.
constexpr int32_t kReceiveMessagesPerFrame = 256;
constexpr int64_t kReceiveBytesPerFrame = 1 << 20;
// The least part of the bytes a pass is given while the budget lasts.
constexpr int64_t kReceiveLeastBytes = 1024;
// Beyond the least, a frame reads on while its poll (the events it performs
// included) has taken less than this part of the frame's time at the game's
// speed: each later round is given as many least budgets as the time left
// would take at the pace of the frame so far, one at least. What is left
// then stays queued, in order, for the next frames. A message larger than a
// share is read on over as many passes as it needs.
constexpr double kReceiveFrameShare = 0.5;
// Whatever the clock says, a frame takes at most this many times the least.
constexpr int32_t kReceiveMostLeasts = 64;

// What one receive pass may take, counted down as it reads (a datagram is
// read whole, so the bytes may end below 0). A pass given nothing reads
// nothing.
struct ReceiveShare {
    int32_t messages = kReceiveMessagesPerFrame;
    int64_t bytes = kReceiveBytesPerFrame;
    // The pass took all it was given: its socket may have more.
    bool Spent() const { return messages <= 0 || bytes <= 0; }
};

// A frame's receive work over all its sockets, handed out in rounds: in each
// round every pass may take an equal part of what is left, and only the
// sockets whose pass took all of its part are read again in the next round,
// so that the frame's budget is used while no peer takes another's part.
// While the frame's time lasts, each later round is given more (TopUp).
// Runner thread only.
struct ReceiveBudget {
    int32_t messages = kReceiveMessagesPerFrame;
    int64_t bytes = kReceiveBytesPerFrame;
    // Microseconds (the runner's clock): when the frame's reading began, and
    // after which no round is given more (0: none is).
    int64_t begun = 0;
    int64_t until = 0;
    // The least budgets given this frame, the first one counted, and what
    // its passes took.
    int32_t leasts = 1;
    int64_t messagesTaken = 0;
    int64_t bytesTaken = 0;
    // The current round (a number no earlier round of the game had), its part
    // of a pass, and the passes of it that took all of their part.
    uint32_t round = 0;
    ReceiveShare part;
    int32_t spentPasses = 0;
    // The round reads only the sockets that took all of their part in the
    // round before.
    bool again = false;
    // Moves on every frame: where the walks of the rounds that read again
    // start (over the slots, and over each server's clients), so that the
    // last small parts go to each socket in turn.
    uint32_t turn = 0;

    // A least budget for a new frame whose reading begins now, which may
    // take more until that time (0: it may not).
    void Refill(int64_t now = 0, int64_t moreUntil = 0);
    // Before a later round: while the frame's time lasts (and below its
    // most), what is left becomes at least as many least budgets as the time
    // left would take at the pace of the frame so far (one at least);
    // whether it did.
    bool TopUp();
    // Starts a round that shares what is left between that many passes
    // (again: the round before's spent ones); false when nothing is left.
    bool StartRound(int32_t passes, bool readAgain);
    // Whether the round reads the socket.
    bool Reads(const zvSocket& socket) const;
    // What a pass may take now: the round's part, no more than what is left.
    ReceiveShare Give() const;
    // Counts what the pass took of what it was given, and notes on the socket
    // whether it took all of it.
    void Take(zvSocket* socket, const ReceiveShare& given, const ReceiveShare& left);
};

constexpr int32_t kSocketPeerNameSize = 64;
constexpr uint32_t kSocketDefaultTimeout = 120;

// Where a stream's complete messages go (ReceiveStreamTo): the bytes stay
// valid only during the call.
using SocketMessageSink = void (*)(void* context, zvSocket* socket, const uint8_t* bytes, int32_t length);

struct zvSocket {
    SocketHandle m_Handle = kInvalidSocket;
    SocketHandle m_BroadcastHandle = kInvalidSocket;
    int32_t m_Kind = kSocketKindTcp;
    int32_t m_Flags = 0;
    // The last accepted peer's address (a listening socket).
    uint32_t m_AddressLength = 0;
    SocketAddress m_Address;
    int32_t m_HandshakeState = kHandshakeNone;
    bool m_Debugger = false;          // carries the debugger link
    bool m_Connecting = false;        // a non-blocking connect is waited for
    bool m_HandshakeWanted = false;   // the polled handshake starts once connected
    bool m_HandshakeRunning = false;  // the polled handshake runs
    bool m_Reliable = false;          // reliable UDP is on
    int32_t m_ClientHandshakeStep = 0;
    // The bytes of the awaited handshake message gathered so far, at the
    // start of the receive area.
    int32_t m_HandshakeReceived = 0;
    int64_t m_HandshakeStart = 0;  // microseconds
    int64_t m_ConnectStart = 0;    // microseconds
    // Debugger replies are built here (debugger clients, datagram servers'
    // sockets).
    std::unique_ptr<IBuffer> m_ReplyBuffer;
    SocketByteArea m_Receive;
    SocketByteArea m_Send{false};
    int32_t m_Slot = -1;
    char m_PeerName[kSocketPeerNameSize] = {};
    int32_t m_Port = 0;       // local port (servers, their clients) or the peer's
    // The last numeric address text SendTo parsed, and its address.
    std::string m_SendToText;
    SocketAddress m_SendToAddress;
    bool m_SendToParsed = false;
    int32_t m_OtherPort = 0;  // the peer's port as a server sees it
    uint32_t m_ReceiveTimeout = kSocketDefaultTimeout;
    uint32_t m_SendTimeout = kSocketDefaultTimeout;
    // The message being received: 0 none yet (or a header being completed),
    // -1 unframed, above 0 its total bytes. Its bytes start at
    // m_MessageStart in the receive area, whose bytes end at
    // m_ReceivedLength.
    int32_t m_ExpectedLength = 0;
    int32_t m_ReceivedLength = 0;
    int32_t m_MessageStart = 0;
    // A receive pass of this socket is running.
    bool m_Reading = false;
    // The peer broke the protocol (a frame above the limit, a debugger frame
    // shorter than its header): the connection is to be ended.
    bool m_ProtocolFault = false;
    // The receive round whose part this socket's pass took whole (0: none).
    uint32_t m_SpentRound = 0;

    zvSocket() = default;
    // Closes both handles and frees the areas (Release).
    ~zvSocket();
    zvSocket(const zvSocket&) = delete;
    zvSocket& operator=(const zvSocket&) = delete;

    // Forgets everything (the handles too, without closing them: a new
    // record's start) and takes the kind; clears the layer's last error.
    void Init(int32_t kind);
    void AllocReceiveBuffer(int32_t size);
    // Makes and configures a server's socket (kinds 0 and 1): -1 for any
    // other kind or when no socket can be made, else the first failing
    // option's result or 0.
    int32_t SetupServerSocket();
    int32_t SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    // A close that drops unsent data at once.
    int32_t SetHardClose();
    // Binds, retrying once with the address reuse option; the last bind's
    // result.
    int32_t Bind(const SocketAddress& address);
    void Close();
    // Frees the areas and closes both handles.
    void Release();
    // Keeps at most 63 characters of the text as the peer name.
    void SetPeerName(const char* text);

    // Connects to an address text and port: 0, or a negative result (the
    // socket is then left without a handle, so the next connect makes a new
    // one). Blocking connects wait at most the connect timeout; with the
    // non-blocking switch on the poll finds the outcome.
    int32_t Connect(const char* text, int32_t port);
    // One frame's look at a non-blocking connect and the polled handshake;
    // posts the connect result.
    void PollConnect();
    // 0, -2 when the send failed, -3 when fewer bytes went than asked; -1
    // when the text is no address.
    int32_t SendTo(const char* text, int32_t port, const uint8_t* bytes, int32_t length);
    // As SendTo, to an address already parsed (port included).
    int32_t SendToAddress(const SocketAddress& address, const uint8_t* bytes, int32_t length);
    // To ff02::1 at the port through a socket of its own: 0, -2, -3, or -1
    // when that socket cannot be made.
    int32_t Broadcast(int32_t port, const uint8_t* bytes, int32_t length);

    // The game protocol (framing.cpp).
    // Tells what the message at the receive area's message start is from
    // what of it is there (its length once its header is whole): false when
    // the peer broke the protocol.
    bool ParseHeader();
    // Reads what a stream has pending, up to the share (null: a frame's
    // least budget), counting it down, and passes each complete message to
    // the server (Network_ServerReceive), else to DeliverData. False when
    // nothing was read (the peer closed) or the peer broke the protocol.
    bool ReceiveStream(zvServer* server, ReceiveShare* share = nullptr);
    // As ReceiveStream, each message to the sink instead.
    bool ReceiveStreamTo(SocketMessageSink sink, void* context, ReceiveShare* share = nullptr);
    // Reads the pending datagrams, up to the share (as ReceiveStream), and
    // delivers each.
    void ReceiveDatagrams(ReceiveShare* share = nullptr);
    // Gathers a message of count bytes at the start of the receive area,
    // *have of them being there already: reads what is pending, never more
    // than the message misses (what follows it stays queued for the framed
    // reader). The bytes there now, or -1 when the peer closed (or the
    // connection failed) before the message was whole.
    int32_t ReceiveExact(int32_t* have, int32_t count);
    // One frame (header and payload) with one send; the send's result.
    int64_t SendFramed(const uint8_t* bytes, int32_t length);
    // One datagram (framed or not) to an address text: the bytes sent with
    // the header, or a negative result.
    int32_t SendDatagram(const char* text, int32_t port, const uint8_t* bytes, int32_t length, bool framed);
    // Hands one message to the script as a buffer (a frame gives its
    // payload); bytes null means the receive area.
    void DeliverData(int32_t length, const uint8_t* bytes = nullptr);
};

// Reads the next non-empty datagram of a socket into an area (grown in
// 32 KB steps to hold it): its length, or 0 or below when none is pending
// (or a stream socket's peer closed). Empty datagrams on the way are taken
// off the queue and ignored. The sender's numeric address becomes the
// layer's sender text (kept when it cannot be written) and its port *port.
int64_t Socket_ReceiveDatagram(zvSocket* socket, SocketByteArea* area, int32_t* port);

// The address of a text (the local host name is 127.0.0.1; an IPv4 address
// becomes its IPv4-mapped IPv6 form; an IPv6 address stays). False when the
// text is no numeric address; the lookup's code is the layer's last error.
bool Address_Parse(const char* text, SocketAddress* address);
// The numeric text of an address text's address (at most 63 characters),
// as Address_Parse reads it; false when it is no address.
bool Address_ToText(const char* text, char* out, size_t capacity);

// Logs the line of the calling thread's last socket error, for the codes
// that have one.
void Winsock_LogLastError();
// The line of a code ("" for codes without one).
const char* Winsock_ErrorText(int32_t code);

// What a server waits on: up to 1024 handles and 1024 socket entries.
constexpr uint32_t kSocketSetCapacity = 1024;
struct zvSocketSet {
    uint32_t capacity = kSocketSetCapacity;
    uint32_t count = 0;
    SocketHandle handles[kSocketSetCapacity] = {};
    zvSocket* sockets[kSocketSetCapacity] = {};

    // Puts the socket in the first free entry and its handle in the set,
    // unless the handle is there already or the set is full. Always 0.
    int32_t Add(zvSocket* socket);
    // Clears the socket's entry and takes its handle out; true when the
    // socket was there.
    bool Remove(zvSocket* socket);
    void CopyTo(zvSocketSet* scratch) const;
    bool HasHandle(SocketHandle handle) const;
    // Waits for reading on every handle (at most timeoutMicroseconds) and
    // keeps only the ready ones, as a select leaves its set: the number
    // ready, or -1 (the set is then empty).
    int32_t SelectReadable(int64_t timeoutMicroseconds);
};
