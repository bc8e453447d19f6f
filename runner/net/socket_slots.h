#pragma once
// The socket slot table that names every socket and server of a game by a
// small index, the per-frame poll that drives them, and the Networking
// events (an "other" event, subtype 68) through which connections,
// disconnections, connect results and received data reach the game's
// instances. The builtins (builtins/network/), the servers and the
// handshake take and free slots here; every event is performed at once,
// inside the poll or the call that caused it.
//
// A slot destroyed while an event is being performed may belong to a
// socket or server whose receive pass is still running further up the
// stack: its handles close at once, and its record is kept until the poll
// is over (ARCHITECTURE.md, runner/net/README.md).

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/net/socket.h"

struct zvServer;

constexpr int32_t kNetworkSlotCount = 64;

struct NetworkSlot {
    bool used = false;
    bool serverClient = false;  // a client accepted by a server, served by its server's loop
    zvSocket* socket = nullptr;  // owned by the table
    zvServer* server = nullptr;  // owned by the table
};

// Networking event types.
enum : int32_t {
    kNetworkEventConnect = 1,
    kNetworkEventDisconnect = 2,
    kNetworkEventData = 3,
    kNetworkEventConnectResult = 4,
};

struct NetworkSlotTable {
    NetworkSlot slots[kNetworkSlotCount];
    // Events being performed (nested when an event's code makes another
    // one): while above 0, destroyed records go to the retired lists.
    int32_t performing = 0;
    // Records whose slots went while a pass over them may still be running:
    // their handles are closed; they are deleted after the poll.
    std::vector<std::unique_ptr<zvSocket>> retiredSockets;
    std::vector<std::unique_ptr<zvServer>> retiredServers;
    // The serial of the event map the last event filled: a map a script
    // destroyed, whose index another map took since, is never cleared.
    uint64_t eventMapSerial = 0;
    // What is left of this frame's receive work over all the sockets (the
    // poll refills it; a blocking handshake's wait serves the servers from
    // it too), and the frames polled, which say where the poll's later
    // rounds start.
    ReceiveBudget receive;
    uint32_t frames = 0;

    // Destroys every slot and deletes the retired records (a game's end and
    // its start).
    void Reset();
};
extern NetworkSlotTable g_NetworkSlots;

// Takes the first free slot (used, no client flag, no socket, no server);
// -1 when all are taken.
int32_t Network_AllocSlot();
// Frees the used slot whose socket this is, releasing the socket and any
// server of the slot; the slot, or -1.
int32_t Network_FreeSocketSlot(zvSocket* socket);
// Releases a slot's socket or server and frees the slot (nothing for an
// index outside 0 to 63 or an unused slot). A server's clients stay in
// their slots as plain sockets; a socket leaves every server's set that
// holds it.
void Network_DestroySocket(int32_t slot);
// The socket a slot sends through: its own, or a server slot's listening
// socket; null for an index outside 0 to 63, an unused slot or a slot
// without either.
zvSocket* Network_SlotSocket(int32_t slot);

// One frame of networking: every used slot's connect and handshake, its
// receives or its server's loop, then reliable UDP's acknowledgements and
// resends; the events are performed as they come. The receives of all the
// slots together take at most the frame's budget, in fair shares (one
// round that shares it between every socket, then rounds that share what
// is left between the sockets that took all of their part).
void Network_Poll();
// The sockets a round of the whole table shares the budget between: every
// used slot's socket and every datagram server's (a TCP server's listening
// socket only takes new clients).
int32_t Network_Readers();

// Empties the network event map, making it on first use ("Data structure
// with index does not exist." when a script destroyed it).
void Network_ClearEventMap();
// A client connected (connected true: type 1) or went (type 2).
void Network_PostConnectEvent(int32_t serverSlot, int32_t clientSlot, int32_t port, int32_t otherPort,
                              const char* text, bool connected);
// A non-blocking connect (with its handshake, when asked for) ended.
void Network_PostConnectResult(int32_t slot, bool succeeded);
// A message arrived in a buffer; the caller deletes the buffer after the
// event.
void Network_PostDataEvent(int32_t slot, int32_t buffer, int32_t size);
