#include "runner/net/socket_slots.h"

#include "runner/net/server.h"
#include "runner/net/socket.h"

NetworkSlotTable g_NetworkSlots;

namespace {

// A socket whose slot went: its handles close now, so its peer sees the end
// at once. While an event is being performed a receive pass may still be
// reading the record further up the stack: it is kept until the poll is
// over.
void Dispose(zvSocket* socket)
{
    socket->Release();
    if (g_NetworkSlots.performing > 0)
        g_NetworkSlots.retiredSockets.emplace_back(socket);
    else
        delete socket;
}

void Dispose(zvServer* server)
{
    if (g_NetworkSlots.performing > 0) {
        // The server's loop may be walking its sets: they stay whole; only
        // the listening socket's handles close.
        if (server->m_Listening) server->m_Listening->Release();
        g_NetworkSlots.retiredServers.emplace_back(server);
    } else {
        delete server;
    }
}

} // namespace

void NetworkSlotTable::Reset()
{
    // Nothing runs a pass at a game's end: every record goes now.
    performing = 0;
    for (int32_t slot = 0; slot < kNetworkSlotCount; ++slot) Network_DestroySocket(slot);
    retiredSockets.clear();
    retiredServers.clear();
    eventMapSerial = 0;
    receive = ReceiveBudget{};
    frames = 0;
}

int32_t Network_AllocSlot()
{
    for (int32_t slot = 0; slot < kNetworkSlotCount; ++slot) {
        NetworkSlot& entry = g_NetworkSlots.slots[slot];
        if (!entry.used) {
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
        zvSocket* held = entry.socket;
        zvServer* server = entry.server;
        entry = NetworkSlot{};
        if (held != nullptr) Dispose(held);
        if (server != nullptr) Dispose(server);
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
    zvServer* server = entry.server;
    zvSocket* socket = entry.socket;
    entry.socket = nullptr;
    entry.server = nullptr;
    if (server != nullptr) {
        // Its clients stay in their slots as plain sockets.
        for (NetworkSlot& other : g_NetworkSlots.slots) {
            if (!other.serverClient || other.socket == nullptr || !server->m_Set) continue;
            if (server->m_Set->Remove(other.socket)) {
                --server->m_ClientCount;
                other.serverClient = false;
            }
        }
        Dispose(server);
    } else if (socket != nullptr) {
        for (NetworkSlot& other : g_NetworkSlots.slots)
            if (other.server != nullptr && other.server->m_Set && other.server->m_Set->Remove(socket))
                --other.server->m_ClientCount;
        socket->Close();
        socket->m_HandshakeState = kHandshakeClosed;
        Dispose(socket);
    }
}

zvSocket* Network_SlotSocket(int32_t slot)
{
    if (slot < 0 || slot >= kNetworkSlotCount) return nullptr;
    const NetworkSlot& entry = g_NetworkSlots.slots[slot];
    if (!entry.used) return nullptr;
    if (entry.server != nullptr) return entry.server->m_Listening.get();
    return entry.socket;
}
