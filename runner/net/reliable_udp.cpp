#include "runner/net/reliable_udp.h"

#include <climits>
#include <initializer_list>
#include <cstring>

#include "runner/data/buffer.h"
#include "runner/foundation/console.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/timing.h"
#include "runner/net/game_protocol.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"

ReliablePeerTable g_ReliablePeers;
ReliablePendingSends g_ReliablePending;

namespace {

using PendingList = std::list<ReliablePendingSend>;

uint32_t Checksum(const uint8_t* datagram, int32_t length)
{
    CRC32_InitTable();
    return CRC32_Update(0xFFFFFFFFu, datagram + 4, static_cast<size_t>(length - 4));
}

// The buffer a pending send holds, unless a script deleted it (and another
// buffer may have taken its slot since).
IBuffer* PendingBuffer(const ReliablePendingSend& send)
{
    IBuffer* buffer = Buffer_Get(send.buffer);
    return buffer != nullptr && buffer->m_Serial == send.bufferSerial ? buffer : nullptr;
}

// The pending send's datagram, raw, to its destination through its slot's
// socket: the bytes sent or a negative result.
int32_t SendPending(const ReliablePendingSend& send)
{
    zvSocket* socket = Network_SlotSocket(send.slot);
    const IBuffer* buffer = PendingBuffer(send);
    if (socket == nullptr || buffer == nullptr || !send.hasParsed) return -1;
    const int32_t length = buffer->GetUsedSize();
    const int32_t result = socket->SendToAddress(send.parsed, buffer->GetData(), length);
    return result < 0 ? result : length;
}

void FreePending(PendingList::iterator send)
{
    if (PendingBuffer(*send) != nullptr) Buffer_Free(send->buffer);
    g_ReliablePending.bySequence.erase(send->sequence);
    g_ReliablePending.sends.erase(send);
}

// Sends a datagram of the kind around a payload and keeps it as a pending
// send, whatever the send gave: the send's result.
int32_t SendReliable(uint32_t kind, int32_t slot, const char* text, int32_t port, const uint8_t* payload,
                     int32_t length)
{
    if (length < 0 || length > INT32_MAX - kReliableHeaderSize) return -1;
    const int32_t total = length + kReliableHeaderSize;
    const int32_t index = Buffer_AllocIndex();
    if (index < 0) return -1;
    auto* buffer = new Buffer_Fast(total, 1);
    Buffer_SetSlot(index, buffer);
    uint8_t* bytes = buffer->GetData();
    const uint32_t sequence = g_ReliablePeers.nextSequence++;
    Protocol_WriteWord(bytes + 4, kind);
    Protocol_WriteWord(bytes + 8, sequence);
    if (length > 0) std::memcpy(bytes + kReliableHeaderSize, payload, static_cast<size_t>(length));
    Protocol_WriteWord(bytes, Checksum(bytes, total));
    buffer->RaiseUsed(total);

    ReliablePendingSend send;
    send.sequence = sequence;
    send.buffer = index;
    send.bufferSerial = buffer->m_Serial;
    send.address = text != nullptr ? text : "";
    send.port = port;
    send.slot = slot;
    send.sent = send.firstSent = Timing_Time();
    send.hasParsed = Address_Parse(text, &send.parsed);
    if (send.hasParsed) SocketAddress_SetPort(&send.parsed, static_cast<uint16_t>(port));
    g_ReliablePending.sends.push_back(std::move(send));
    const auto kept = std::prev(g_ReliablePending.sends.end());
    g_ReliablePending.bySequence[sequence] = kept;
    return SendPending(*kept);
}

int32_t Unacknowledged(const ReliablePeer& peer)
{
    return peer.head >= peer.tail ? peer.head - peer.tail : peer.head - peer.tail + kReliableRingSize;
}

// The numbers not yet acknowledged, in the order they came, as one
// acknowledgement list to the peer through the slot they came in on.
void FlushAcks(ReliablePeer& peer)
{
    const int32_t count = Unacknowledged(peer);
    if (count < 1) return;
    uint8_t list[kReliableRingSize * 4];
    for (int32_t i = 0; i < count; ++i)
        Protocol_WriteWord(list + i * 4, peer.received[(peer.tail + i) % kReliableRingSize]);
    SendReliable(kReliableKindAcks, peer.slot, peer.address.c_str(), peer.port, list, count * 4);
    peer.tail = peer.head;
    peer.lastAck = Timing_Time();
}

std::string PeerKey(int32_t slot, int32_t port, const char* text)
{
    return std::to_string(slot) + ' ' + std::to_string(port) + ' ' + text;
}

std::list<ReliablePeer>& ListOf(const ReliablePeer& peer)
{
    return peer.live ? g_ReliablePeers.livePeers : g_ReliablePeers.newPeers;
}

void ForgetPeer(std::list<ReliablePeer>::iterator peer)
{
    g_ReliablePeers.byKey.erase(peer->key);
    ListOf(*peer).erase(peer);
}

// Makes room for a new peer: a sender that comes once and never again (or a
// forged one) must not cost a record for ever. The one silent longest of
// the peers that never completed an exchange goes, else of the live ones;
// what it is owed of acknowledgements goes to it first, since a sender that
// got none would send those datagrams again and, forgotten, they would be
// taken as new.
void CrowdOut()
{
    ReliablePeerTable& table = g_ReliablePeers;
    const auto oldest = table.newPeers.empty() ? table.livePeers.begin() : table.newPeers.begin();
    FlushAcks(*oldest);
    ForgetPeer(oldest);
    ++table.crowdedOut;
}

// Notes a number from a sender: its peer, or null for a number its ring
// holds already.
ReliablePeer* NoteReceived(int32_t slot, const char* text, int32_t port, uint32_t number)
{
    ReliablePeerTable& table = g_ReliablePeers;
    const int64_t now = Timing_Time();
    std::string key = PeerKey(slot, port, text);
    ReliablePeer* peer = nullptr;
    if (const auto found = table.byKey.find(key); found != table.byKey.end()) {
        peer = &*found->second;
        for (uint32_t seen : peer->received) {
            if (seen == number) {
                DebugConsole->Output("Already received packet %d from %s:%d\n", static_cast<int32_t>(number), text,
                                     port);
                return nullptr;
            }
        }
        // Heard from now: to the end of its list, where the peers heard
        // from last are.
        std::list<ReliablePeer>& list = ListOf(*peer);
        list.splice(list.end(), list, found->second);
    } else {
        if (table.Count() >= kReliableMaxPeers) CrowdOut();
        // The first datagram ever from a peer is taken without a look.
        ReliablePeer& added = table.newPeers.emplace_back();
        added.address = text;
        added.port = port;
        added.slot = slot;
        added.lastAck = now;
        added.key = std::move(key);
        table.byKey.emplace(added.key, std::prev(table.newPeers.end()));
        peer = &added;
    }
    peer->lastHeard = now;
    peer->received[peer->head] = number;
    peer->head = static_cast<uint8_t>((peer->head + 1) % kReliableRingSize);
    // One more number would overwrite one not yet acknowledged, which the
    // sender would resend and, no longer in the ring, be taken twice: the
    // list goes now rather than at the end of the second.
    if (Unacknowledged(*peer) == kReliableRingSize - 1) FlushAcks(*peer);
    return peer;
}

// The peer's exchange completed: it goes to the live ones, which new
// senders crowd out only when no other is left.
void MakeLive(ReliablePeer& peer)
{
    if (peer.live) return;
    ReliablePeerTable& table = g_ReliablePeers;
    const auto at = table.byKey.find(peer.key);
    if (at == table.byKey.end()) return;
    table.livePeers.splice(table.livePeers.end(), table.newPeers, at->second);
    peer.live = true;
}

// An acknowledgement list frees only what was sent to its sender through
// the slot it came in on: numbers are sequential, so any other host could
// name them. How many it freed.
int32_t FreeAcknowledged(int32_t slot, const char* text, int32_t port, const uint8_t* list, int32_t count)
{
    SocketAddress from;
    if (!Address_Parse(text, &from)) return 0;
    int32_t freed = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto found = g_ReliablePending.bySequence.find(Protocol_ReadWord(list + i * 4));
        if (found == g_ReliablePending.bySequence.end()) continue;
        const ReliablePendingSend& send = *found->second;
        if (send.slot != slot || send.port != port || !send.hasParsed || !SocketAddress_SameHost(send.parsed, from))
            continue;
        FreePending(found->second);
        ++freed;
    }
    return freed;
}

void LogMalformed(const char* text, int32_t port, const char* why)
{
    DebugConsole->Output("RELY: malformed packet from %s:%d (%s).  discarding!\n", text, port, why);
}

} // namespace

void ReliablePendingSends::Reset()
{
    while (!sends.empty()) FreePending(sends.begin());
    *this = ReliablePendingSends{};
}

int32_t Reliable_Send(int32_t slot, const char* text, int32_t port, const IBuffer* source, int32_t length)
{
    if (source == nullptr) return -1;
    if (length > source->m_Size) length = source->m_Size;
    const int32_t result = SendReliable(kReliableKindData, slot, text, port, source->GetData(), length);
    if (result < 0) return result;
    if (result <= kReliableHeaderSize) return -4;
    return result - kReliableHeaderSize;
}

const uint8_t* Reliable_Receive(int32_t slot, const uint8_t* datagram, int32_t length, const char* sender,
                                int32_t port)
{
    if (sender == nullptr) sender = "";
    // The checksum and the kind are read only from bytes that arrived.
    if (length < kReliablePlainHeaderSize) {
        LogMalformed(sender, port, "too short");
        return nullptr;
    }
    if (Checksum(datagram, length) != Protocol_ReadWord(datagram)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", sender, port);
        return nullptr;
    }
    const uint32_t kind = Protocol_ReadWord(datagram + 4) & 0xFF;
    if (kind == kReliableKindPlain) return datagram + kReliablePlainHeaderSize;
    if (kind != kReliableKindData && kind != kReliableKindAcks) {
        LogMalformed(sender, port, "unknown type");
        return nullptr;
    }
    if (length < kReliableHeaderSize) {
        LogMalformed(sender, port, "too short");
        return nullptr;
    }
    ReliablePeer* peer = NoteReceived(slot, sender, port, Protocol_ReadWord(datagram + 8));
    if (peer == nullptr) return nullptr;
    if (kind == kReliableKindData) return datagram + kReliableHeaderSize;
    if (FreeAcknowledged(slot, sender, port, datagram + kReliableHeaderSize, (length - kReliableHeaderSize) / 4) > 0)
        MakeLive(*peer);
    return nullptr;
}

void Reliable_Update()
{
    const int64_t now = Timing_Time();
    ReliablePeerTable& table = g_ReliablePeers;
    // The peers heard from longest ago are first: those silent too long go.
    int32_t forgotten = 0;
    for (std::list<ReliablePeer>* list : {&table.newPeers, &table.livePeers}) {
        while (!list->empty() && now - list->front().lastHeard > kReliablePeerSilence) {
            ForgetPeer(list->begin());
            ++forgotten;
        }
    }
    if (forgotten > 0)
        DebugConsole->Output("RELY: %d peers silent for %d seconds forgotten\n", forgotten,
                             static_cast<int32_t>(kReliablePeerSilence / 1'000'000));
    if (table.crowdedOut > 0) {
        DebugConsole->Output("RELY: %d peers forgotten to keep at most %d\n", table.crowdedOut,
                             static_cast<int32_t>(kReliableMaxPeers));
        table.crowdedOut = 0;
    }
    for (std::list<ReliablePeer>* list : {&table.newPeers, &table.livePeers})
        for (ReliablePeer& peer : *list)
            if (now - peer.lastAck > kReliableAckInterval) FlushAcks(peer);

    // At most one resend a frame; a resend that fails drops its datagram and
    // lets the next one be tried, as does one past its resends, which never
    // takes the frame's resend.
    PendingList& sends = g_ReliablePending.sends;
    int32_t givenUp = 0;
    while (!sends.empty() && now - sends.front().sent > kReliableResendInterval) {
        const auto oldest = sends.begin();
        if (oldest->resends >= kReliableMaxResends || now - oldest->firstSent > kReliableGiveUpAfter) {
            FreePending(oldest);
            ++givenUp;
            continue;
        }
        if (SendPending(*oldest) < 0) {
            FreePending(oldest);
            continue;
        }
        oldest->sent = now;
        ++oldest->resends;
        sends.splice(sends.end(), sends, oldest);
        break;
    }
    if (givenUp > 0)
        DebugConsole->Output("RELY: %d packets never acknowledged, dropped\n", givenUp);
}

int32_t Network_SendBufferRaw(int32_t slot, const char* text, int32_t port, int32_t buffer, int32_t length)
{
    zvSocket* socket = Network_SlotSocket(slot);
    const IBuffer* held = Buffer_Get(buffer);
    if (socket == nullptr || held == nullptr) return -1;
    if (length == -1)
        length = held->GetUsedSize();
    else if (length > held->m_Size)
        length = held->m_Size;
    return socket->SendDatagram(text, port, held->GetData(), length, false);
}

int32_t Network_SendUDP(int32_t slot, const char* text, int32_t port, int32_t buffer, int32_t size, bool framed)
{
    if (slot < 0 || slot >= kNetworkSlotCount || !g_NetworkSlots.slots[slot].used) return -1;
    const IBuffer* held = Buffer_Get(buffer);
    if (held == nullptr) return -1;
    const int32_t length = size > held->m_Size ? held->m_Size : size;
    const zvSocket* own = g_NetworkSlots.slots[slot].socket;
    if (framed && own != nullptr && own->m_Reliable) return Reliable_Send(slot, text, port, held, length);
    zvSocket* socket = Network_SlotSocket(slot);
    if (socket == nullptr) return -1;
    return socket->SendDatagram(text, port, held->GetData(), length, framed);
}
