#include "runner/net/server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/data/buffer.h"
#include "runner/foundation/console.h"
#include "runner/net/game_protocol.h"
#include "runner/net/socket_slots.h"
#include "runner/probes/debugger_link.h"

namespace {

void Log(const char* text) { DebugConsole->Output("%s", text); }

// Names an accepted client: the numeric text of the listening socket's last
// peer address, and that address's port.
void NamePeer(zvSocket* client, const zvSocket& listening)
{
    Sockets_Service().NumericHost(listening.m_Address, listening.m_AddressLength, client->m_PeerName,
                                  sizeof client->m_PeerName);
    client->m_OtherPort = SocketAddress_Port(listening.m_Address);
}

// A client that will not be served again: a debugger client is the server's
// own (no slot holds it); any other is its slot's, which a script may have
// destroyed already during the client's event (the slot table then keeps
// the record until the poll is over).
void FreeClient(zvSocket* client)
{
    if (client->m_Debugger)
        delete client;
    else
        Network_FreeSocketSlot(client);
}

void AcceptClient(zvServer* server)
{
    SocketService& sockets = Sockets_Service();
    zvSocket& listening = *server->m_Listening;
    listening.m_AddressLength = kSocketAddressCapacity;
    const SocketHandle handle = sockets.Accept(listening.m_Handle, &listening.m_Address, &listening.m_AddressLength);
    if (handle == kInvalidSocket) {
        Winsock_LogLastError();
        return;
    }
    auto client = std::make_unique<zvSocket>();
    client->Init(server->m_Kind);
    client->m_Handle = handle;
    client->AllocReceiveBuffer(kServerClientReceiveArea);

    int32_t slot = -1;
    bool refused = server->m_ClientCount >= server->m_MaxClients;
    if (!refused) {
        if (listening.m_Debugger) {
            client->m_Debugger = true;
        } else {
            slot = Network_AllocSlot();
            refused = slot < 0;
        }
    }
    if (refused) {
        NamePeer(client.get(), listening);
        DebugConsole->Output("Client Refused: %s\n", client->m_PeerName);
        if (sockets.Send(handle, kHandshakeRefusal, kHandshakeRefusalSize) != kHandshakeRefusalSize) Log("send error");
        client->Close();
        return;
    }

    // From here the slot (or, for the debugger's client, the server's set)
    // owns the client.
    zvSocket* accepted = client.release();
    if (slot >= 0) {
        NetworkSlot& entry = g_NetworkSlots.slots[slot];
        entry.serverClient = true;
        entry.socket = accepted;
        accepted->m_Slot = slot;
    }
    ++server->m_ClientCount;
    server->m_Set->Add(accepted);
    NamePeer(accepted, listening);
    DebugConsole->Output("Client(%d) Connected: %s\n", slot, accepted->m_PeerName);
    accepted->m_Port = listening.m_Port;

    if (!server->m_Raw) {
        accepted->m_HandshakeState = kHandshakeGreetingSent;
        if (sockets.Send(handle, kHandshakeGreeting, kHandshakeGreetingSize) != kHandshakeGreetingSize) {
            // A client that never got its greeting is dropped whole: kept, it
            // would hold its slot and a place in the count until the game
            // ends.
            Log("send error");
            server->m_Set->Remove(accepted);
            --server->m_ClientCount;
            FreeClient(accepted);
            return;
        }
    }
    if (accepted->m_Debugger)
        accepted->m_ReplyBuffer = std::make_unique<Buffer_Standard>(server->m_ReplyBufferSize, eBuffer_Grow, 1);
    if (server->m_Raw) {
        accepted->m_HandshakeState = kHandshakeConnected;
        Network_PostConnectEvent(server->m_Slot, slot, accepted->m_Port, accepted->m_OtherPort, accepted->m_PeerName,
                                 true);
    }
}

void ServeClient(zvServer* server, zvSocket* client, ReceiveBudget& budget)
{
    ReceiveShare share = budget.Give();
    // A handshake's reply is one small message a connection: it is read
    // whatever the frame has left, so that a flood of other clients never
    // keeps a new one out.
    if (client->m_HandshakeState == kHandshakeGreetingSent) {
        share.messages = std::max(share.messages, 1);
        share.bytes = std::max<int64_t>(share.bytes, kHandshakeReplySize);
    }
    const ReceiveShare given = share;
    const bool read = client->ReceiveStream(server, &share);
    budget.Take(client, given, share);
    if (read) {
        // A failed login closed the client during its pass; it goes now that
        // the pass is over.
        if (client->m_Handle == kInvalidSocket && client->m_HandshakeState == kHandshakeClosed) FreeClient(client);
        return;
    }
    // Ready with nothing to read: the peer closed (or broke the protocol).
    DebugConsole->Output("Client(%d) Disconnected: %s\n", client->m_Slot, client->m_PeerName);
    const int32_t state = client->m_HandshakeState;
    const int32_t port = client->m_Port;
    const int32_t otherPort = client->m_OtherPort;
    const std::string name = client->m_PeerName;
    // Only a debugger that completed its handshake was ever connected.
    if (client->m_Debugger && state > kHandshakeGreetingSent) Debug_ClientDisconnected();
    --server->m_ClientCount;
    server->m_Set->Remove(client);
    client->Close();
    client->m_HandshakeState = kHandshakeClosed;
    if (client->m_Debugger) {
        delete client;
        return;
    }
    const int32_t slot = Network_FreeSocketSlot(client);
    if (state > kHandshakeGreetingSent)
        Network_PostConnectEvent(server->m_Slot, slot, port, otherPort, name.c_str(), false);
}

} // namespace

zvServer::zvServer(bool raw) : m_Raw(raw) { m_Receive.Allocate(kServerReceiveArea); }

zvServer::~zvServer() { Release(); }

int32_t zvServer::Listen(int32_t kind, int32_t port, int32_t maxClients, const char* address)
{
    m_MaxClients = maxClients;
    m_Kind = kind;
    if (kind == kSocketKindBluetooth || kind < 0 || kind > kSocketKindDatagramOther) return -1;

    auto socket = std::make_unique<zvSocket>();
    socket->Init(kind);
    socket->SetupServerSocket();
    if (socket->m_Handle == kInvalidSocket) {
        Log("Error: Can't open main server socket\n");
        return -1;
    }
    SocketAddress where = SocketAddress_IPv6Any(static_cast<uint16_t>(port));
    if (address != nullptr) {
        if (!Address_Parse(address, &where)) {
            Log("cannot bind port ");
            return -1;
        }
        SocketAddress_SetPort(&where, static_cast<uint16_t>(port));
    }
    const int32_t bound = socket->Bind(where);
    if (bound != 0) {
        Log("cannot bind port ");
        return bound;
    }
    SocketService& sockets = Sockets_Service();
    if (SocketKind_IsStream(kind)) {
        const int32_t listening = sockets.Listen(socket->m_Handle, 5);
        if (listening != 0) {
            Log("Error: Can't listen to socket\n");
            Log("cannot listen on selected port");
            return listening;
        }
    } else {
        socket->m_ReplyBuffer = std::make_unique<Buffer_Standard>(m_ReplyBufferSize, eBuffer_Grow, 1);
    }
    // Port 0 asks the system for a port: the server keeps the one it got, so
    // that its clients and events name a port that can be reached.
    if (port == 0) {
        SocketAddress bound_address;
        uint32_t length = kSocketAddressCapacity;
        if (sockets.LocalAddress(socket->m_Handle, &bound_address, &length) == 0)
            port = SocketAddress_Port(bound_address);
    }
    socket->m_Port = port;
    m_Set = std::make_unique<zvSocketSet>();
    m_Scratch = std::make_unique<zvSocketSet>();
    m_Listening = std::move(socket);
    m_Set->Add(m_Listening.get());
    return 0;
}

void zvServer::ServeUDP(ReceiveBudget* budget)
{
    if (!m_Listening || !m_Set) return;
    ReceiveBudget whole;
    ReceiveBudget& frame = budget != nullptr ? *budget : whole;
    if (budget == nullptr) frame.StartRound(1, false);
    if (!frame.Reads(*m_Listening)) return;
    m_Set->CopyTo(m_Scratch.get());
    if (m_Scratch->SelectReadable(0) <= 0) return;
    for (uint32_t i = 0; i < m_Scratch->capacity; ++i) {
        zvSocket* socket = m_Scratch->sockets[i];
        if (socket == nullptr || m_Set->sockets[i] != socket || !m_Scratch->HasHandle(socket->m_Handle)) continue;
        if (!frame.Reads(*socket)) continue;
        // Its share of the frame; the rest waits for a later pass.
        ReceiveShare left = frame.Give();
        const ReceiveShare given = left;
        while (!left.Spent()) {
            int32_t port = 0;
            const int64_t got = Socket_ReceiveDatagram(socket, &m_Receive, &port);
            if (got <= 0) break;
            --left.messages;
            left.bytes -= got;
            if (g_SocketLayer.senderText[0] != '\0')
                socket->SetPeerName(g_SocketLayer.senderText);
            socket->m_Port = port;
            socket->m_OtherPort = port;
            Network_ServerReceive(this, socket, m_Receive.data.get(), static_cast<int32_t>(got));
        }
        frame.Take(socket, given, left);
    }
}

void zvServer::Release()
{
    // Clients with no slot (the debugger's) belong to the server.
    if (m_Set) {
        for (zvSocket*& socket : m_Set->sockets) {
            if (socket != nullptr && socket != m_Listening.get() && socket->m_Slot < 0) {
                delete socket;
                socket = nullptr;
            }
        }
    }
    m_Listening.reset();
    m_Set.reset();
    m_Scratch.reset();
    m_Receive.Free();
}

void Network_ServerSelect(zvServer* server, ReceiveBudget* budget)
{
    if (!server->m_Listening || !server->m_Set) return;
    ReceiveBudget whole;
    ReceiveBudget& frame = budget != nullptr ? *budget : whole;
    if (budget == nullptr) frame.StartRound(server->m_ClientCount, false);
    zvSocketSet& scratch = *server->m_Scratch;
    server->m_Set->CopyTo(&scratch);
    const int32_t ready = scratch.SelectReadable(0);
    if (ready == 0) return;
    // A failed wait says nothing of any socket: none is taken for ready (a
    // client taken for ready with nothing to read would be dropped).
    if (ready < 0) {
        Winsock_LogLastError();
        return;
    }
    // Clients fill the first free entries: the walk ends after the last one.
    // A round that reads again starts at another entry each frame, as the
    // poll's walk over the slots does.
    uint32_t span = scratch.capacity;
    while (span > 0 && scratch.sockets[span - 1] == nullptr) --span;
    const uint32_t start = frame.again && span > 0 ? frame.turn % span : 0;
    for (uint32_t k = 0; k < span; ++k) {
        const uint32_t i = (start + k) % span;
        zvSocket* socket = scratch.sockets[i];
        // An entry cleared during this pass names a socket that is gone.
        if (socket == nullptr || server->m_Set->sockets[i] != socket || !scratch.HasHandle(socket->m_Handle)) continue;
        // A round that reads again takes no new client: the frame's first
        // did. A client whose own pass is running further up the stack (its
        // event blocks in a connect that serves the servers) waits for it.
        if (socket == server->m_Listening.get()) {
            if (!frame.again) AcceptClient(server);
        } else if (!socket->m_Reading &&
                   (frame.Reads(*socket) || socket->m_HandshakeState == kHandshakeGreetingSent)) {
            ServeClient(server, socket, frame);
        }
    }
}

void Network_ServerReceive(zvServer* server, zvSocket* socket, const uint8_t* bytes, int32_t length)
{
    if (socket->m_HandshakeState == kHandshakeGreetingSent) {
        if (length >= 12 && Protocol_ReadWord(bytes) == kHandshakeReplyWord1 &&
            Protocol_ReadWord(bytes + 4) == kHandshakeReplyWord2 && Protocol_ReadWord(bytes + 8) == kHandshakeReplySize) {
            uint8_t accept[kHandshakeAcceptSize];
            Protocol_WriteAccept(accept);
            Sockets_Service().Send(socket->m_Handle, accept, sizeof accept);
            if (socket->m_Debugger)
                Debug_ClientConnected();
            else
                Network_PostConnectEvent(server->m_Slot, socket->m_Slot, socket->m_Port, socket->m_OtherPort,
                                         socket->m_PeerName, true);
            socket->m_HandshakeState = kHandshakeConnected;
        } else {
            Log("ERROR: login failed\n");
            if (server->m_Set->Remove(socket)) --server->m_ClientCount;
            // Its slot is freed once its receive pass is over (the server's
            // loop), since that pass still reads the record.
            socket->Close();
            socket->m_HandshakeState = kHandshakeClosed;
        }
        return;
    }
    if (socket->m_HandshakeState == kHandshakeConnected || server->m_Kind == kSocketKindUdp ||
        server->m_Kind == kSocketKindDatagramOther) {
        if (socket->m_Debugger && length >= 8 && Protocol_ReadWord(bytes) == kDebugFrameMagic &&
            Protocol_ReadWord(bytes + 4) == kDebugFrameHeaderWord) {
            if (socket->m_ReplyBuffer) socket->m_ReplyBuffer->Seek(eBuffer_SeekStart, 0);
            Debug_ClientPacket(socket, socket->m_ReplyBuffer.get(), bytes, length);
            return;
        }
        socket->DeliverData(length, bytes);
    }
}
