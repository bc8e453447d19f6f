#include "runner/net/handshake.h"

#include <cstring>

#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/net/game_protocol.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"

namespace {

bool IsGreeting(const zvSocket& socket, int32_t got)
{
    return got == kHandshakeGreetingSize &&
           std::memcmp(socket.m_Receive.data.get(), kHandshakeGreeting, kHandshakeGreetingSize) == 0;
}

bool IsAccept(const zvSocket& socket, int32_t got)
{
    uint8_t accept[kHandshakeAcceptSize];
    Protocol_WriteAccept(accept);
    return got == kHandshakeAcceptSize && std::memcmp(socket.m_Receive.data.get(), accept, sizeof accept) == 0;
}

void SendReply(zvSocket* socket)
{
    uint8_t reply[kHandshakeReplySize];
    Protocol_WriteReply(reply);
    Sockets_Service().Send(socket->m_Handle, reply, sizeof reply);
}

uint32_t PendingBytes(const zvSocket& socket)
{
    uint32_t pending = 0;
    Sockets_Service().Pending(socket.m_Handle, &pending);
    return pending;
}

// One pass of every server in the slot table, so that the runner's own
// servers answer while a blocking handshake waits (a game may connect to
// itself). What they read comes out of the frame's budget, shared afresh at
// each pass; a client's handshake reply is read whatever is left.
void ServeLocalServers()
{
    ReceiveBudget& budget = g_NetworkSlots.receive;
    budget.StartRound(Network_Readers(), false);
    for (NetworkSlot& slot : g_NetworkSlots.slots) {
        if (!slot.used || slot.server == nullptr || !slot.server->m_Listening) continue;
        if (SocketKind_IsStream(slot.server->m_Kind))
            Network_ServerSelect(slot.server, &budget);
        else
            slot.server->ServeUDP(&budget);
    }
}

} // namespace

int32_t Network_WaitForBytes(zvSocket* socket, int32_t count)
{
    const int64_t start = Timing_Time();
    // A message may come in pieces (a stream keeps no boundaries): they are
    // gathered until it is whole, never past its end.
    int32_t have = 0;
    for (;;) {
        // An event of the servers served meanwhile may have destroyed the
        // socket's slot: nothing more can come.
        if (socket->m_Handle == kInvalidSocket) return have;
        // A peer that closed sends nothing more: no wait for it.
        if (socket->ReceiveExact(&have, count) < 0 || have >= count) return have;
        if (Timing_Time() - start >= kHandshakeWaitMicroseconds) return have;
        ServeLocalServers();
        // A short wait for the bytes instead of a spin; the clock alone says
        // when the wait is over.
        SocketWaitEntry entry;
        entry.handle = socket->m_Handle;
        entry.read = true;
        Sockets_Service().Wait(&entry, 1, 1000);
    }
}

int32_t Network_ConnectBlocking(zvSocket* socket, const char* text, int32_t port)
{
    const int32_t connected = socket->Connect(text, port);
    if (connected != 0) return connected;
    if (g_SocketLayer.nonBlockingConnect) {
        socket->m_HandshakeWanted = true;
        return 0;
    }
    const int32_t greeting = Network_WaitForBytes(socket, kHandshakeGreetingSize);
    if (IsGreeting(*socket, greeting)) {
        SendReply(socket);
        // What the server sends after its accept (a message of its connect
        // event) stays queued for the framed reader.
        if (IsAccept(*socket, Network_WaitForBytes(socket, kHandshakeAcceptSize))) {
            DebugConsole->Output("Socket Connected.\n");
            return 0;
        }
    }
    socket->Close();
    return -1;
}

int32_t Network_HandshakeStep(zvSocket* socket)
{
    const int64_t now = Timing_Time();
    const int64_t limit = static_cast<int64_t>(g_SocketLayer.connectTimeout) * 1000;
    const bool expired = now - socket->m_HandshakeStart > limit;
    // Each message is taken as soon as its bytes are there (gathered over as
    // many frames as its pieces take), never more: a server's first message,
    // sent in its connect event right behind the accept, stays queued for
    // the framed reader. A message still short when the time is up, or cut
    // off by the peer's close, fails the handshake.
    int32_t& have = socket->m_HandshakeReceived;
    switch (socket->m_ClientHandshakeStep) {
    case 0:
        socket->m_HandshakeStart = now;
        have = 0;
        DebugConsole->Output("handshake start %lld\n", static_cast<long long>(now));
        socket->m_ClientHandshakeStep = 1;
        return 1;
    case 1: {
        DebugConsole->Output("handshake wait1 peek %d\n", static_cast<int32_t>(PendingBytes(*socket)));
        if (socket->ReceiveExact(&have, kHandshakeGreetingSize) < 0) break;
        if (have < kHandshakeGreetingSize) {
            if (expired) {
                DebugConsole->Output("handshake wait1 time_expired %lld %lld\n",
                                     static_cast<long long>(now - socket->m_HandshakeStart),
                                     static_cast<long long>(limit));
                break;
            }
            DebugConsole->Output("handshake wait1 %d < %d\n", have, kHandshakeGreetingSize);
            return 1;
        }
        DebugConsole->Output("handshake wait1 read %d\n", have);
        if (!IsGreeting(*socket, have)) break;
        SendReply(socket);
        socket->m_HandshakeStart = Timing_Time();
        have = 0;
        socket->m_ClientHandshakeStep = 3;
        return 1;
    }
    case 3: {
        DebugConsole->Output("handshake wait2 peek %d\n", static_cast<int32_t>(PendingBytes(*socket)));
        if (socket->ReceiveExact(&have, kHandshakeAcceptSize) < 0) break;
        if (have < kHandshakeAcceptSize) {
            if (expired) break;
            return 1;
        }
        if (!IsAccept(*socket, have)) break;
        DebugConsole->Output("Socket Connected.\n");
        return 2;
    }
    default: break;
    }
    socket->Close();
    return 0;
}
