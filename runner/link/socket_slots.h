#pragma once
// The socket slot table that names every socket and server by a small index,
// and the posters of the Networking events. The socket layer, the servers and
// the handshake take and free slots and post events through these calls.
//
// interim: replaced by the network builtins' slot table and event posters
// (`InitNetworkingFunctions`, `Network_Poll`, `Network_DestroySocket`): only
// what the layer below calls is here. The table owns its sockets and servers;
// the posters keep each event's values in postedEvents (the data event with
// a copy of its buffer's bytes) instead of performing the Networking event.

#include <cstdint>
#include <string>
#include <vector>

struct zvSocket;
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

// One posted event's values, as the event's map would hold them.
struct NetworkPostedEvent {
    int32_t type = 0;
    int32_t id = -1;         // the server slot (1, 2) or the receiving slot (3, 4)
    int32_t socket = -1;     // the client's slot (1, 2), the slot (4)
    int32_t port = 0;
    int32_t otherPort = 0;   // 1, 2
    std::string ip;
    int32_t buffer = -1;     // 3
    int32_t size = 0;        // 3
    std::vector<uint8_t> bytes;  // 3: the buffer's content during the event
    bool bufferExisted = false;  // 3: the buffer index named a buffer during the event
    int32_t succeeded = 0;   // 4
};

struct NetworkSlotTable {
    NetworkSlot slots[kNetworkSlotCount];
    std::vector<NetworkPostedEvent> postedEvents;
    // The debugger's discovery ping: its socket slot (-1 none) and whether it
    // is being sent. interim: replaced by the debugger link's state
    // (`Debug_SendUDPPing`).
    int32_t pingSlot = -1;
    bool searching = false;

    // Releases and deletes every socket and server of the table and forgets
    // the events (a game's end).
    void Reset();
};
extern NetworkSlotTable g_NetworkSlots;

// Takes the first free slot (used, no client flag, no socket, no server);
// -1 when all are taken.
int32_t Network_AllocSlot();
// Frees the used slot whose socket this is, releasing and deleting the
// socket and any server of the slot; the slot, or -1.
int32_t Network_FreeSocketSlot(zvSocket* socket);
// Releases and deletes a slot's socket or server and frees the slot
// (nothing for an unused slot). A server's clients stay in their slots as
// plain sockets; a socket leaves every server's set that holds it.
void Network_DestroySocket(int32_t slot);

// A client connected (connected true: type 1) or went (type 2).
void Network_PostConnectEvent(int32_t serverSlot, int32_t clientSlot, int32_t port, int32_t otherPort,
                              const char* text, bool connected);
// A non-blocking connect (with its handshake, when asked for) ended.
void Network_PostConnectResult(int32_t slot, bool succeeded);
// A message arrived in a buffer; the buffer is deleted after the event.
void Network_PostDataEvent(int32_t slot, int32_t buffer, int32_t size);
