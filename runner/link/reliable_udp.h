#pragma once
// Reliable UDP: an optional layer of a UDP socket (network_set_config 2 and
// 3). Each datagram network_send_udp sends through it carries a 12-byte
// header (a CRC-32 of the rest, its kind and a sequence number); the sender
// keeps a copy until the receiver acknowledges the number and resends it
// every 3 seconds meanwhile; the receiver drops datagrams whose checksum is
// wrong or whose number it has seen, and sends back what it received, at
// most once a second per peer, or at once when the peer's ring of numbers
// is full. Runner thread only; runner/link/README.md gives the wire.

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sockets/sockets.h"

class IBuffer;

constexpr int32_t kReliableHeaderSize = 12;
constexpr int32_t kReliablePlainHeaderSize = 8;
// Datagram kinds (the low byte of the second word).
enum : uint32_t {
    kReliableKindPlain = 0,
    kReliableKindData = 1,
    kReliableKindAcks = 2,
};
constexpr int32_t kReliableRingSize = 255;
constexpr int64_t kReliableAckInterval = 1'000'000;     // microseconds
constexpr int64_t kReliableResendInterval = 3'000'000;  // microseconds

// One sender seen: the numbers received from it, those from tail up to head
// not yet acknowledged.
struct ReliablePeer {
    std::string address;  // as the datagram receive path wrote it
    int32_t port = 0;
    int32_t slot = -1;    // the local socket's slot the datagrams came in on
    uint32_t received[kReliableRingSize] = {};
    uint8_t tail = 0;
    uint8_t head = 0;
    int64_t lastAck = 0;  // microseconds
};

// The peers and the sequence counter live as long as the process: numbers
// never repeat while it runs.
struct ReliablePeerTable {
    std::vector<ReliablePeer> peers;
    uint32_t nextSequence = 1;

    void Reset() { *this = ReliablePeerTable{}; }
};
extern ReliablePeerTable g_ReliablePeers;

// One reliable datagram sent and not yet acknowledged: its whole bytes in a
// fast buffer of the runner's table.
struct ReliablePendingSend {
    uint32_t sequence = 0;
    int32_t buffer = -1;
    uint64_t bufferSerial = 0;  // tells the buffer from a later one in its slot
    std::string address;
    int32_t port = 0;
    int32_t slot = -1;
    int64_t sent = 0;  // microseconds of the last (re)send
    // The destination as an address, to tell whose acknowledgement this is.
    SocketAddress parsed;
    bool hasParsed = false;
};

// The pending sends, oldest first. They name the game's buffers and socket
// slots, so they end with the game (before its buffers).
struct ReliablePendingSends {
    std::list<ReliablePendingSend> sends;
    std::unordered_map<uint32_t, std::list<ReliablePendingSend>::iterator> bySequence;

    // Frees every pending send with its buffer.
    void Reset();
};
extern ReliablePendingSends g_ReliablePending;

// Sends length bytes of a buffer (at most its size) to an address text and
// port through the socket of a slot, as a reliable data datagram, and keeps
// it until acknowledged: the payload bytes sent, a negative send result, or
// -4 when no more than the header went out.
int32_t Reliable_Send(int32_t slot, const char* text, int32_t port, const IBuffer* source, int32_t length);
// What a datagram received on a slot with reliable UDP on delivers: the
// position of its payload, or null when it is dropped (too short, a wrong
// checksum, a number seen before, an acknowledgement list, an unknown
// kind).
const uint8_t* Reliable_Receive(int32_t slot, const uint8_t* datagram, int32_t length, const char* sender,
                                int32_t port);
// Each frame, after every socket was polled: acknowledgements to every peer
// whose last one is more than a second old, then at most one resend of a
// datagram unacknowledged for more than 3 seconds.
void Reliable_Update();

// Sends a runner buffer as one raw datagram through the socket of a slot
// (its own, or a server slot's listening socket); length -1 sends the
// buffer's used size, a larger length at most its size. The bytes sent, a
// negative send result, or -1 for a slot or buffer that does not exist.
int32_t Network_SendBufferRaw(int32_t slot, const char* text, int32_t port, int32_t buffer, int32_t length);
// The UDP sends of the builtins: framed (through reliable UDP when the
// slot's socket has it on) or raw, size bytes of a buffer (at most its
// size). The bytes sent, a negative result, or -1 for an index outside 0 to
// 63, an unused slot or a buffer that does not exist.
int32_t Network_SendUDP(int32_t slot, const char* text, int32_t port, int32_t buffer, int32_t size, bool framed);
