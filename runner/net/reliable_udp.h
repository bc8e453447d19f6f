#pragma once
// Reliable UDP: an optional layer of a UDP socket (network_set_config 2 and
// 3). Each datagram network_send_udp sends through it carries a 12-byte
// header (a CRC-32 of the rest, its kind and a sequence number); the sender
// keeps a copy until the receiver acknowledges the number and resends it
// every 3 seconds meanwhile, giving up after 10 resends; the receiver drops
// datagrams whose checksum is wrong or whose number it has seen, and sends
// back what it received, at most once a second per peer, or at once when
// the peer's ring of numbers is full. A peer silent for 30 seconds is
// forgotten, and at most 1024 are kept, so senders that come and go (or are
// forged) cost nothing for long: a new sender beyond them takes the place
// of a peer that never completed an exchange (acknowledged a datagram sent
// to it), which a forged sender never does, and only when there is none of
// those the place of a live one; either way the peer is sent what it is
// owed of acknowledgements first, so that it never sends a datagram again
// that would then be taken as new.
// Runner thread only; runner/net/README.md gives the wire.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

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
// A datagram resent this often without its acknowledgement is given up, as
// is one whose first send is longer ago than its resends could take (a
// backlog resends one a frame).
constexpr int32_t kReliableMaxResends = 10;
constexpr int64_t kReliableGiveUpAfter = (kReliableMaxResends + 1) * kReliableResendInterval;
// A peer heard nothing from for this long is forgotten (its ring with it).
constexpr int64_t kReliablePeerSilence = 30'000'000;  // microseconds
// The most peers kept; a new one beyond them takes the place of the one
// silent longest of those that never completed an exchange (else of the live
// ones).
constexpr size_t kReliableMaxPeers = 1024;

// One sender seen: the numbers received from it, those from tail up to head
// not yet acknowledged.
struct ReliablePeer {
    std::string address;  // as the datagram receive path wrote it
    int32_t port = 0;
    int32_t slot = -1;    // the local socket's slot the datagrams came in on
    uint32_t received[kReliableRingSize] = {};
    uint8_t tail = 0;
    uint8_t head = 0;
    int64_t lastAck = 0;    // microseconds
    int64_t lastHeard = 0;  // microseconds of its last numbered datagram
    std::string key;        // its entry in the table's index
    // It acknowledged a datagram sent to it: an exchange completed, which
    // takes a sender that receives at its address.
    bool live = false;
};

// The peers that never completed an exchange and the live ones, each the
// one heard from longest ago first, and the sequence counter, which lives
// as long as the process: numbers never repeat while it runs.
struct ReliablePeerTable {
    std::list<ReliablePeer> newPeers;
    std::list<ReliablePeer> livePeers;
    std::unordered_map<std::string, std::list<ReliablePeer>::iterator> byKey;
    uint32_t nextSequence = 1;
    // Peers forgotten for new ones since the last frame's pass (it logs them).
    int32_t crowdedOut = 0;

    size_t Count() const { return newPeers.size() + livePeers.size(); }
    void Reset()
    {
        byKey.clear();
        newPeers.clear();
        livePeers.clear();
        nextSequence = 1;
        crowdedOut = 0;
    }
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
    int64_t sent = 0;       // microseconds of the last (re)send
    int64_t firstSent = 0;  // microseconds of the first send
    int32_t resends = 0;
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
// Each frame, after every socket was polled: peers silent for too long
// forgotten, acknowledgements to every peer whose last one is more than a
// second old, then datagrams past their resends given up and at most one
// resend of a datagram unacknowledged for more than 3 seconds.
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
