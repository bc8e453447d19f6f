// interim: replaced by the network builtins' slot table and event posters
// (`InitNetworkingFunctions`, `Network_Poll`).

#include "runner/link/socket_slots.h"

#include "runner/data/buffer.h"
#include "runner/link/server.h"
#include "runner/link/socket.h"

// Keeps the table through which sockets and servers are reached by index, and turns network
// happenings into stored events. A slot is claimed with Network_AllocSlot and given up either by
// socket pointer in Network_FreeSocketSlot or by index in Network_DestroySocket, which also takes
// sockets out of the servers' sets. The posters fill in an event, in two cases with the peer found
// by SlotPeer, and pass it to Keep, which bounds the list.
NetworkSlotTable g_NetworkSlots;

namespace {

// The most events kept; the oldest go first.
constexpr size_t kPostedEventsKept = 4096;

void Keep(NetworkPostedEvent event)
{
    std::vector<NetworkPostedEvent>& events = g_NetworkSlots.postedEvents;
    if (events.size() >= kPostedEventsKept) events.erase(events.begin());
    events.push_back(std::move(event));
}

// The peer of a slot: its socket's, or a server slot's listening socket's
// (a datagram server's last sender).
void SlotPeer(int32_t slot, NetworkPostedEvent* event)
{
    // On an early return the event keeps its default empty ip and port 0, and is still posted.
    if (slot < 0 || slot >= kNetworkSlotCount) return;
    const NetworkSlot& entry = g_NetworkSlots.slots[slot];
    const zvSocket* socket = entry.socket;
    if (socket == nullptr && entry.server != nullptr) socket = entry.server->m_Listening.get();
    if (socket == nullptr) return;
    event->ip = socket->m_PeerName;
    event->port = socket->m_Port;
}

} // namespace

void NetworkSlotTable::Reset()
{
    // Slots may go in any order: destroying a server or one of its clients first unlinks it from
    // the other.
    for (int32_t slot = 0; slot < kNetworkSlotCount; ++slot) Network_DestroySocket(slot);
    postedEvents.clear();
    postedEvents.shrink_to_fit();
    pingSlot = -1;
    searching = false;
}

int32_t Network_AllocSlot()
{
    for (int32_t slot = 0; slot < kNetworkSlotCount; ++slot) {
        NetworkSlot& entry = g_NetworkSlots.slots[slot];
        if (!entry.used) {
            // Marked used before it holds anything, so a second call made before the caller stores
            // its socket gets another slot.
            entry = NetworkSlot{};
            entry.used = true;
            return slot;
        }
    }
    return -1;
}

int32_t Network_FreeSocketSlot(zvSocket* socket)
{
    for (int32_t slot = 0; slot < kNetworkSlotCount; ++slot) {
        NetworkSlot& entry = g_NetworkSlots.slots[slot];
        if (!entry.used || entry.socket != socket) continue;
        delete entry.socket;
        delete entry.server;
        entry = NetworkSlot{};
        return slot;
    }
    return -1;
}

void Network_DestroySocket(int32_t slot)
{
    if (slot < 0 || slot >= kNetworkSlotCount || !g_NetworkSlots.slots[slot].used) return;
    NetworkSlot& entry = g_NetworkSlots.slots[slot];
    entry.used = false;
    entry.serverClient = false;
    if (entry.server != nullptr) {
        zvServer* server = entry.server;
        // Its clients stay in their slots as plain sockets.
        for (NetworkSlot& other : g_NetworkSlots.slots) {
            if (!other.serverClient || other.socket == nullptr || !server->m_Set) continue;
            // Remove succeeds only for this server's own clients, so another server's clients keep
            // their flag and count.
            if (server->m_Set->Remove(other.socket)) {
                --server->m_ClientCount;
                other.serverClient = false;
            }
        }
        delete server;
    } else if (entry.socket != nullptr) {
        zvSocket* socket = entry.socket;
        // The socket must leave the sets before it is deleted, or a set would keep a dangling
        // pointer.
        for (NetworkSlot& other : g_NetworkSlots.slots)
            if (other.server != nullptr && other.server->m_Set && other.server->m_Set->Remove(socket))
                --other.server->m_ClientCount;
        socket->Close();
        socket->m_HandshakeState = kHandshakeClosed;
        delete socket;
    }
    // The loops above test these pointers without looking at used, so a stale one would be
    // followed.
    entry.socket = nullptr;
    entry.server = nullptr;
}

void Network_PostConnectEvent(int32_t serverSlot, int32_t clientSlot, int32_t port, int32_t otherPort,
                              const char* text, bool connected)
{
    NetworkPostedEvent event;
    event.type = connected ? kNetworkEventConnect : kNetworkEventDisconnect;
    event.id = serverSlot;
    event.socket = clientSlot;
    event.port = port;
    event.otherPort = otherPort;
    // A std::string must not be assigned a null pointer.
    event.ip = text != nullptr ? text : "";
    Keep(std::move(event));
}

void Network_PostConnectResult(int32_t slot, bool succeeded)
{
    NetworkPostedEvent event;
    event.type = kNetworkEventConnectResult;
    event.id = event.socket = slot;
    event.succeeded = succeeded ? 1 : 0;
    SlotPeer(slot, &event);
    Keep(std::move(event));
}

void Network_PostDataEvent(int32_t slot, int32_t buffer, int32_t size)
{
    NetworkPostedEvent event;
    event.type = kNetworkEventData;
    event.id = slot;
    event.buffer = buffer;
    event.size = size;
    SlotPeer(slot, &event);
    if (const IBuffer* held = Buffer_Get(buffer)) {
        event.bufferExisted = true;
        // With size 10 and a buffer of 6, six bytes are copied while event.size stays 10.
        const int32_t kept = size < held->m_Size ? size : held->m_Size;
        if (kept > 0) event.bytes.assign(held->GetData(), held->GetData() + kept);
    }
    Keep(std::move(event));
}
