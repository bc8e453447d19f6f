// The game protocol on the socket record: a stream cut into messages at its
// 12-byte frames, datagrams read whole, each message handed to a server or
// to the script as a buffer, and frames and datagrams sent.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/data/buffer.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/net/game_protocol.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"

namespace {

// Whether the first count bytes (fewer than a header) agree with the start
// of a game or debugger frame header, or, while the server waits for it, of
// a client's handshake reply.
bool IsHeaderStart(const uint8_t* bytes, int32_t count, bool replyAwaited)
{
    uint8_t game[8];
    uint8_t debug[8];
    uint8_t reply[8];
    Protocol_WriteWord(game, kFrameMagic);
    Protocol_WriteWord(game + 4, kFrameHeaderSize);
    Protocol_WriteWord(debug, kDebugFrameMagic);
    Protocol_WriteWord(debug + 4, kDebugFrameHeaderWord);
    Protocol_WriteWord(reply, kHandshakeReplyWord1);
    Protocol_WriteWord(reply + 4, kHandshakeReplyWord2);
    const size_t compared = static_cast<size_t>(count < 8 ? count : 8);
    return std::memcmp(bytes, game, compared) == 0 || std::memcmp(bytes, debug, compared) == 0 ||
           (replyAwaited && std::memcmp(bytes, reply, compared) == 0);
}

void ToServerOrScript(void* context, zvSocket* socket, const uint8_t* bytes, int32_t length)
{
    if (context != nullptr)
        Network_ServerReceive(static_cast<zvServer*>(context), socket, bytes, length);
    else
        socket->DeliverData(length, bytes);
}

bool IsLetterOrDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

bool zvSocket::ParseHeader()
{
    // A header may arrive in pieces (a stream keeps no boundaries): what came
    // of it stays in the area until the rest is there.
    const uint8_t* start = m_Receive.data.get() + m_MessageStart;
    const int32_t have = m_ReceivedLength - m_MessageStart;
    if (have < static_cast<int32_t>(kFrameHeaderSize)) {
        m_ExpectedLength = IsHeaderStart(start, have, m_HandshakeState == kHandshakeGreetingSent) ? 0 : -1;
        return true;
    }

    const uint32_t magic = Protocol_ReadWord(start);
    const uint32_t size = Protocol_ReadWord(start + 4);
    const uint32_t length = Protocol_ReadWord(start + 8);
    int64_t expected = -1;
    if (magic == kFrameMagic && size == kFrameHeaderSize) {
        expected = int64_t{kFrameHeaderSize} + length;
    } else if (m_HandshakeState == kHandshakeGreetingSent && magic == kHandshakeReplyWord1) {
        // The client's handshake reply is a message of its own bytes alone: a
        // client need not wait for the accept, and what it sends after the
        // reply (in the same read, or the reply itself in pieces) is read as
        // the messages it is.
        expected = kHandshakeReplySize;
    } else if (magic == kDebugFrameMagic && size == kDebugFrameHeaderWord) {
        expected = length;
        if (expected < kDebugFrameMinimum) {
            DebugConsole->Output("Debugger frame of %u bytes from %s is shorter than its header: connection closed\n",
                                 length, m_PeerName);
            m_ProtocolFault = true;
            return false;
        }
    }
    if (expected > kMaxMessageLength) {
        DebugConsole->Output("Frame of %lld bytes from %s is above the limit of %lld bytes: connection closed\n",
                             static_cast<long long>(expected), m_PeerName, static_cast<long long>(kMaxMessageLength));
        m_ProtocolFault = true;
        return false;
    }
    // The area grows as the message's bytes arrive (ReceiveStreamTo), never
    // for a length that was only announced.
    m_ExpectedLength = static_cast<int32_t>(expected);
    return true;
}

void ReceiveBudget::Refill(int64_t now, int64_t moreUntil)
{
    messages = kReceiveMessagesPerFrame;
    bytes = kReceiveBytesPerFrame;
    begun = now;
    until = moreUntil;
    leasts = 1;
    messagesTaken = bytesTaken = 0;
    spentPasses = 0;
    again = false;
}

bool ReceiveBudget::TopUp()
{
    if (until == 0 || leasts >= kReceiveMostLeasts) return false;
    const int64_t now = Timing_Time();
    if (now >= until) return false;
    // The least budgets the frame's passes took so far, and the time they
    // took: the time left takes as many more at that pace.
    int32_t more = kReceiveMostLeasts - leasts;
    const double used = std::max(static_cast<double>(messagesTaken) / kReceiveMessagesPerFrame,
                                 static_cast<double>(bytesTaken) / static_cast<double>(kReceiveBytesPerFrame));
    if (used > 0 && now > begun) {
        const double fit = static_cast<double>(until - now) * used / static_cast<double>(now - begun);
        more = std::clamp(static_cast<int32_t>(std::min(fit, static_cast<double>(more))), 1, more);
    }
    messages = std::max(messages, more * kReceiveMessagesPerFrame);
    bytes = std::max(bytes, more * kReceiveBytesPerFrame);
    leasts += more;
    return true;
}

bool ReceiveBudget::StartRound(int32_t passes, bool readAgain)
{
    // Numbers are never 0 (no socket's mark), and wrap only after billions
    // of rounds.
    if (++round == 0) round = 1;
    spentPasses = 0;
    again = readAgain;
    if (messages <= 0 || bytes <= 0) return false;
    if (passes < 1) passes = 1;
    // Where the equal parts would be tiny, the passes in turn take small
    // ones until nothing is left (a piece of a stream is never cut smaller).
    part.messages = std::max(messages / passes, 1);
    part.bytes = std::max(bytes / passes, std::min<int64_t>(bytes, kReceiveLeastBytes));
    return true;
}

bool ReceiveBudget::Reads(const zvSocket& socket) const
{
    return messages > 0 && bytes > 0 && (!again || socket.m_SpentRound + 1 == round);
}

ReceiveShare ReceiveBudget::Give() const
{
    ReceiveShare share;
    share.messages = std::max(std::min(part.messages, messages), 0);
    share.bytes = std::max<int64_t>(std::min(part.bytes, bytes), 0);
    return share;
}

void ReceiveBudget::Take(zvSocket* socket, const ReceiveShare& given, const ReceiveShare& left)
{
    messages -= given.messages - left.messages;
    bytes -= given.bytes - left.bytes;
    messagesTaken += given.messages - left.messages;
    bytesTaken += given.bytes - left.bytes;
    const bool spent = left.Spent() && given.messages > 0 && given.bytes > 0;
    if (spent) ++spentPasses;
    if (socket != nullptr) socket->m_SpentRound = spent ? round : 0;
}

bool zvSocket::ReceiveStream(zvServer* server, ReceiveShare* share)
{
    const bool read = ReceiveStreamTo(&ToServerOrScript, server, share);
    // A socket of its own (no server to say goodbye) ends a broken
    // connection here.
    if (m_ProtocolFault && server == nullptr) Close();
    return read;
}

bool zvSocket::ReceiveStreamTo(SocketMessageSink sink, void* context, ReceiveShare* share)
{
    if (m_Receive.capacity == 0 || m_ProtocolFault) return false;
    // A pass of this socket is running further up the stack (an event of it
    // blocks in a connect that serves the servers): this one reads nothing,
    // so that the messages keep their order.
    if (m_Reading) return true;
    if (m_Receive.capacity < static_cast<int32_t>(kFrameHeaderSize) && !m_Receive.GrowTo(kFrameHeaderSize)) return false;
    struct Pass {
        bool& reading;
        explicit Pass(bool& flag) : reading(flag) { reading = true; }
        ~Pass() { reading = false; }
    } pass(m_Reading);
    ReceiveShare whole;
    ReceiveShare& left = share != nullptr ? *share : whole;
    SocketService& sockets = Sockets_Service();
    bool read = false;
    // The area holds the current message from m_MessageStart on (and, within
    // a pass, the messages that came with it in one read) up to
    // m_ReceivedLength. The pass ends at its share; the rest stays queued for
    // a later one.
    for (;;) {
        if (m_ExpectedLength == 0 && m_ReceivedLength > m_MessageStart && !ParseHeader()) break;
        if (m_ExpectedLength > 0 && m_ReceivedLength - m_MessageStart >= m_ExpectedLength) {
            if (left.messages <= 0) break;
            const int32_t at = m_MessageStart;
            const int32_t length = m_ExpectedLength;
            m_MessageStart += length;
            m_ExpectedLength = 0;
            if (m_MessageStart == m_ReceivedLength) m_MessageStart = m_ReceivedLength = 0;
            --left.messages;
            read = true;
            sink(context, this, m_Receive.data.get() + at, length);
            // The message ended the connection (a failed login).
            if (m_Handle == kInvalidSocket) return read;
            // It could not be delivered whole: the stream cannot go on in order.
            if (m_ProtocolFault) break;
            // A large message's area goes back once it is delivered.
            if (m_ReceivedLength == 0 && m_Receive.capacity > kSocketAreaKept) m_Receive.Shrink();
            continue;
        }
        if (left.Spent()) break;
        if (m_ReceivedLength == m_Receive.capacity) {
            if (m_MessageStart > 0) {
                // What was delivered makes room.
                uint8_t* area = m_Receive.data.get();
                std::memmove(area, area + m_MessageStart, static_cast<size_t>(m_ReceivedLength - m_MessageStart));
                m_ReceivedLength -= m_MessageStart;
                m_MessageStart = 0;
            } else if (m_ExpectedLength > 0) {
                // A message larger than the area makes it grow only once the
                // area is full of what arrived, to twice that at most (and
                // never past the message): what a peer makes the runner hold
                // follows what it sent, not what it announced.
                if (!m_Receive.GrowTo(std::min<int64_t>(m_ExpectedLength, int64_t{m_Receive.capacity} * 2))) {
                    DebugConsole->Output("No memory for a message of %d bytes from %s (the sockets hold %lld bytes): "
                                         "connection closed\n",
                                         m_ExpectedLength, m_PeerName, static_cast<long long>(g_SocketLayer.heldBytes));
                    m_ProtocolFault = true;
                    break;
                }
            } else if (!m_Receive.GrowTo(int64_t{m_Receive.capacity} * 2)) {
                // An unframed stream that never pauses is passed on in pieces
                // of the largest area it may have rather than held without end.
                const int32_t length = m_ReceivedLength;
                m_ExpectedLength = m_ReceivedLength = 0;
                --left.messages;
                sink(context, this, m_Receive.data.get(), length);
                if (m_Handle == kInvalidSocket) return read;
                continue;
            }
        }
        // A read takes no more than the share's bytes, and no byte past the
        // messages the pass may still deliver: the current one (whole, once
        // its header says how long it is) and, after it, a header's bytes for
        // each of the others (no message is shorter). So a read brings many
        // small messages at once, and a pass never takes a message from the
        // system that it cannot deliver.
        const int32_t have = m_ReceivedLength - m_MessageStart;
        int64_t most = m_Receive.capacity;
        if (m_ExpectedLength > 0)
            most = int64_t{m_ExpectedLength} - have + int64_t{left.messages - 1} * kFrameHeaderSize;
        else if (m_ExpectedLength == 0)
            most = int64_t{left.messages} * kFrameHeaderSize - have;
        const int64_t want = std::min<int64_t>({most, left.bytes, m_Receive.capacity - m_ReceivedLength});
        if (want <= 0) break;
        const int64_t got = sockets.Receive(m_Handle, m_Receive.data.get() + m_ReceivedLength, static_cast<size_t>(want));
        if (got <= 0) break;
        m_ReceivedLength += static_cast<int32_t>(got);
        left.bytes -= got;
        read = true;
    }
    if (m_ProtocolFault) return false;
    // What came without a frame (a handshake reply, a raw stream) is passed
    // on as it is at the end of the pass.
    if (m_ExpectedLength < 0 && m_ReceivedLength > m_MessageStart) {
        const int32_t at = m_MessageStart;
        const int32_t length = m_ReceivedLength - m_MessageStart;
        m_ExpectedLength = m_ReceivedLength = m_MessageStart = 0;
        --left.messages;
        sink(context, this, m_Receive.data.get() + at, length);
    }
    return read;
}

int64_t Socket_ReceiveDatagram(zvSocket* socket, SocketByteArea* area, int32_t* port)
{
    SocketService& sockets = Sockets_Service();
    // A UDP datagram is at most 65,535 bytes: an area that large takes any
    // of them without a look at what is pending (a call per datagram).
    const bool sized = socket->m_Kind == kSocketKindUdp && area->capacity >= 65535;
    for (;;) {
        uint32_t pending = 0;
        if (!sized) sockets.Pending(socket->m_Handle, &pending);
        while (static_cast<int64_t>(pending) > area->capacity &&
               area->GrowTo(int64_t{area->capacity} + kServerReceiveGrowth)) {
        }
        if (area->capacity == 0) return 0;
        SocketAddress from;
        uint32_t fromLength = kSocketAddressCapacity;
        const int64_t got = sockets.ReceiveFrom(socket->m_Handle, area->data.get(),
                                                static_cast<size_t>(area->capacity), &from, &fromLength);
        if (got < 0) return got;
        // An empty datagram reads as nothing pending and would stop every
        // later read: it is taken off the queue and ignored. On a stream
        // socket nothing read means the peer closed.
        if (got == 0) {
            if (socket->m_Kind == kSocketKindUdp) continue;
            return 0;
        }
        char text[sizeof g_SocketLayer.senderText];
        if (sockets.NumericHost(from, fromLength, text, sizeof text) == 0)
            std::snprintf(g_SocketLayer.senderText, sizeof g_SocketLayer.senderText, "%s", text);
        const SocketFamily family = SocketAddress_Family(from);
        *port = family == SocketFamily::IPv4 || family == SocketFamily::IPv6 ? SocketAddress_Port(from) : 0;
        return got;
    }
}

void zvSocket::ReceiveDatagrams(ReceiveShare* share)
{
    ReceiveShare whole;
    ReceiveShare& left = share != nullptr ? *share : whole;
    while (!left.Spent()) {
        int32_t port = 0;
        const int64_t got = Socket_ReceiveDatagram(this, &m_Receive, &port);
        if (got <= 0) return;
        --left.messages;
        left.bytes -= got;
        if (g_SocketLayer.senderText[0] != '\0')
            SetPeerName(g_SocketLayer.senderText);
        m_Port = port;

        const uint8_t* datagram = m_Receive.data.get();
        const uint8_t* start = datagram;
        if (m_Reliable) {
            start = Reliable_Receive(m_Slot, datagram, static_cast<int32_t>(got), g_SocketLayer.senderText, port);
            if (start == nullptr) continue;
        }
        DeliverData(static_cast<int32_t>(got - (start - datagram)), start);
    }
}

int32_t zvSocket::ReceiveExact(int32_t* have, int32_t count)
{
    if (count <= 0 || !m_Receive.GrowTo(count)) return -1;
    SocketService& sockets = Sockets_Service();
    while (*have < count) {
        const int64_t got = sockets.Receive(m_Handle, m_Receive.data.get() + *have, static_cast<size_t>(count - *have));
        if (got > 0) {
            *have += static_cast<int32_t>(got);
            continue;
        }
        // Nothing read: the peer closed, or nothing is pending yet.
        if (got == 0 || sockets.LastError() != kSocketEWOULDBLOCK) return -1;
        break;
    }
    return *have;
}

int64_t zvSocket::SendFramed(const uint8_t* bytes, int32_t length)
{
    if (length < 0 || !m_Send.GrowTo(int64_t{length} + kFrameHeaderSize)) return -1;
    if (g_Startup.networkDebug) {
        DebugConsole->Output("WRI : ");
        Network_DumpBytes(bytes, length);
    }
    uint8_t* out = m_Send.data.get();
    Protocol_WriteFrameHeader(out, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(out + kFrameHeaderSize, bytes, static_cast<size_t>(length));
    return Sockets_Service().Send(m_Handle, out, static_cast<size_t>(length) + kFrameHeaderSize);
}

int32_t zvSocket::SendDatagram(const char* text, int32_t port, const uint8_t* bytes, int32_t length, bool framed)
{
    const int32_t header = framed ? static_cast<int32_t>(kFrameHeaderSize) : 0;
    if (length < 0 || int64_t{length} + header > kMaxMessageLength) return -1;
    if (!framed) {
        // Nothing to put in front: the bytes go as they are.
        const int32_t result = SendTo(text, port, bytes, length);
        return result < 0 ? result : length;
    }
    if (!m_Send.GrowTo(int64_t{length} + header)) return -1;
    uint8_t* out = m_Send.data.get();
    Protocol_WriteFrameHeader(out, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(out + header, bytes, static_cast<size_t>(length));
    const int32_t result = SendTo(text, port, out, length + header);
    return result < 0 ? result : length + header;
}

void zvSocket::DeliverData(int32_t length, const uint8_t* bytes)
{
    if (bytes == nullptr) bytes = m_Receive.data.get();
    if (length < 0 || (bytes == nullptr && length > 0)) return;
    if (g_Startup.networkDebug) {
        DebugConsole->Output("RCV : ");
        Network_DumpBytes(bytes, length);
    }

    // The payload goes straight into the event's buffer, which is filled
    // before any script runs: nothing can read into the bytes meanwhile.
    const uint8_t* payload = bytes;
    int32_t size = length;
    if (length >= static_cast<int32_t>(kFrameHeaderSize) && Protocol_ReadWord(payload) == kFrameMagic &&
        Protocol_ReadWord(payload + 4) == kFrameHeaderSize) {
        // The length word is the peer's claim: a frame that claims more than
        // arrived would hand the script memory past the message.
        const uint32_t claimed = Protocol_ReadWord(payload + 8);
        if (int64_t{claimed} + kFrameHeaderSize > length) {
            DebugConsole->Output("Frame from %s claims %u bytes but %d arrived: dropped\n", m_PeerName, claimed,
                                 length - static_cast<int32_t>(kFrameHeaderSize));
            return;
        }
        payload += kFrameHeaderSize;
        size = static_cast<int32_t>(claimed);
    }

    // The buffer is the script's for the event only. An empty payload still
    // makes an event, with an empty buffer and "size" 0.
    const int32_t index = Buffer_Create(size, eBuffer_Fixed, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr || buffer->m_Size < size) {
        if (buffer != nullptr) Buffer_Free(index);
        // A stream that lost a message cannot go on in order: its connection
        // ends (a datagram is only dropped).
        const bool stream = SocketKind_IsStream(m_Kind);
        DebugConsole->Output("No buffer for a message of %d bytes from %s: %s\n", size, m_PeerName,
                             stream ? "connection closed" : "dropped");
        if (stream) m_ProtocolFault = true;
        return;
    }
    if (size > 0) std::memcpy(buffer->GetData(), payload, static_cast<size_t>(size));
    buffer->RaiseUsed(size);
    const uint64_t serial = buffer->m_Serial;
    Network_PostDataEvent(m_Slot, index, size);

    // The script may have deleted the buffer itself (and the slot may hold
    // another one since); one still in use by others stays theirs.
    buffer = Buffer_Get(index);
    if (buffer == nullptr || buffer->m_Serial != serial) return;
    if (buffer->m_UseCount > 0) {
        DebugConsole->Output("Cannot delete buffer, it's in use by %d others\n", buffer->m_UseCount);
        return;
    }
    Buffer_Free(index);
}

void Protocol_WriteReply(uint8_t reply[kHandshakeReplySize])
{
    Protocol_WriteWord(reply, kHandshakeReplyWord1);
    Protocol_WriteWord(reply + 4, kHandshakeReplyWord2);
    Protocol_WriteWord(reply + 8, kHandshakeReplySize);
    Protocol_WriteWord(reply + 12, 0);
}

void Protocol_WriteAccept(uint8_t accept[kHandshakeAcceptSize])
{
    Protocol_WriteWord(accept, kHandshakeAcceptWord1);
    Protocol_WriteWord(accept + 4, kHandshakeAcceptWord2);
    Protocol_WriteWord(accept + 8, kHandshakeAcceptSize);
}

void Network_DumpBytes(const uint8_t* bytes, int32_t length)
{
    for (int32_t offset = 0; offset < length; offset += 16) {
        const int32_t count = length - offset < 16 ? length - offset : 16;
        char line[128];
        int32_t at = std::snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(offset));
        for (int32_t i = 0; i < count; ++i) at += std::snprintf(line + at, sizeof line - at, " %02x", bytes[offset + i]);
        line[at++] = '\t';
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t c = bytes[offset + i];
            line[at++] = ' ';
            line[at++] = IsLetterOrDigit(c) ? static_cast<char>(c) : '.';
        }
        line[at++] = '\n';
        line[at] = '\0';
        DebugConsole->Output("%s", line);
    }
}
