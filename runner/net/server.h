#pragma once
// Servers: a bound listening socket (TCP) or receiving socket (UDP), the set
// of it and every accepted client, and one pass of the server's loop per
// call. A handshaking server greets each new client, checks its reply and
// accepts it; a raw one takes clients as they come. Each client takes a
// socket slot (none for the debugger's), is named by its numeric address,
// and is announced, served and said goodbye to through the Networking
// events. Runner thread only (and the debugger's dialog service while the
// runner thread waits in a modal dialog).

#include <cstdint>
#include <memory>

#include "runner/net/socket.h"

constexpr int32_t kServerDefaultMaxClients = 1014;
constexpr int32_t kServerReceiveArea = 64 * 1024;
constexpr int32_t kServerReceiveGrowth = 32 * 1024;
constexpr int32_t kServerReplyBufferSize = 128 * 1024;
constexpr int32_t kServerClientReceiveArea = 4 * 1024;

struct zvServer {
    std::unique_ptr<zvSocket> m_Listening;
    std::unique_ptr<zvSocketSet> m_Set;
    std::unique_ptr<zvSocketSet> m_Scratch;
    SocketByteArea m_Receive;  // datagrams
    int32_t m_ReplyBufferSize = kServerReplyBufferSize;
    int32_t m_Slot = -1;
    bool m_Raw = false;  // no handshake, no frame expected
    int32_t m_Kind = kSocketKindTcp;
    int32_t m_MaxClients = kServerDefaultMaxClients;
    int32_t m_ClientCount = 0;

    explicit zvServer(bool raw);
    // Release.
    ~zvServer();
    zvServer(const zvServer&) = delete;
    zvServer& operator=(const zvServer&) = delete;

    // Binds a server of the kind (0, 1, 3, 4) to the port on every address
    // (a game's server serves its network), or on the address of a text
    // ("127.0.0.1": the runner's own servers, which serve this machine
    // only): 0, or a negative result (the server then has no listening
    // socket).
    int32_t Listen(int32_t kind, int32_t port, int32_t maxClients, const char* address = nullptr);
    // One pass of the datagram loop: the pending datagrams of every ready
    // socket the budget's round reads, each up to its share (no budget: a
    // frame's whole), to Network_ServerReceive.
    void ServeUDP(ReceiveBudget* budget = nullptr);
    // Deletes the listening socket, the sets (with any debugger client still
    // in them: those have no slot to own them) and the receive area.
    void Release();
};

// One pass of a TCP server's loop: new clients accepted (or refused), ready
// clients read, each up to its share of the budget's round (no budget: a
// frame's whole budget shared between the server's clients), gone clients
// said goodbye to. A round that reads again accepts no one and reads only
// the clients that took all of their part in the round before.
void Network_ServerSelect(zvServer* server, ReceiveBudget* budget = nullptr);
// One complete message of a server's client or datagram peer: the reply of
// a client's handshake, a debugger packet, or a message for the script.
void Network_ServerReceive(zvServer* server, zvSocket* socket, const uint8_t* bytes, int32_t length);
