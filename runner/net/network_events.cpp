// The Networking events and the per-frame poll that makes them: each event
// fills the one network event map, and is performed at once on every
// instance whose object handles it, with async_load naming the map.

#include <algorithm>
#include <cstdint>

#include "runner/data/async_requests.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/run_state.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/world/events.h"
#include "runner/world/room.h"

namespace {

constexpr int32_t kNetworkingSubtype = 68;

// Performs the Networking event on the instances of every object that
// handles it, object by object in the event's list and in each object's
// instance order. Connections and connect results skip instances that
// would not survive a room change or game end under way; data reaches
// every instance.
void PerformNetworkingEvent(bool data)
{
    const int32_t map = g_DsTables.netEventMap;
    g_NetworkSlots.eventMapSerial = DsMap_Serial(map);
    // Instances made by the event's own code wait for the next one.
    const int64_t pass = g_EventPassCounter++;
    int32_t& asyncLoad = g_AsyncRequests.asyncLoad;
    const int32_t outer = asyncLoad;
    asyncLoad = map;
    ++g_NetworkSlots.performing;
    const EventObjectList& list = EventObjectLists(EVENT_OTHER, kNetworkingSubtype);
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Lookup(list.objects[k]);
        if (object == nullptr) continue;
        for (auto* node = object->m_Instances.m_pFirst; node != nullptr;) {
            auto* next = node->next;
            CInstance* instance = node->element;
            node = next;
            if (instance == nullptr || instance->m_bMarked || instance->m_bDeactivated ||
                instance->m_CreationStamp > pass)
                continue;
            if (!data && GameStateCode != GAME_STATE_RUNNING && !instance->m_bPersistent && !Run_RoomPersistent)
                continue;
            PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_OTHER, kNetworkingSubtype);
        }
    }
    --g_NetworkSlots.performing;
    // An event made inside another (a connect's handshake serving the
    // runner's own servers) gives the outer one its map back.
    asyncLoad = outer;
}

// The peer of a slot: its socket's, or a server slot's listening socket's
// (a datagram server's last sender).
void AddSlotPeer(int32_t slot)
{
    const zvSocket* socket = Network_SlotSocket(slot);
    NetEventMap_AddString(socket != nullptr ? socket->m_PeerName : "");
    NetEventMap_AddReal("port", socket != nullptr ? socket->m_Port : 0);
}

} // namespace

void Network_ClearEventMap()
{
    {
        DS_AutoMutex lock;
        int32_t& index = g_DsTables.netEventMap;
        if (index == -1) return;  // the first key makes it
        CDS_Map* map = DsMap_Get(index);
        if (map != nullptr && map->m_serial == g_NetworkSlots.eventMapSerial) {
            map->Clear();
            return;
        }
        // A script destroyed it (and another map may hold its index now,
        // which is the script's and stays as it is): the first key makes a
        // new one.
        index = -1;
    }
    Error_Report("Data structure with index does not exist.", false);
}

void Network_PostConnectEvent(int32_t serverSlot, int32_t clientSlot, int32_t port, int32_t otherPort,
                              const char* text, bool connected)
{
    Network_ClearEventMap();
    NetEventMap_AddReal("type", connected ? kNetworkEventConnect : kNetworkEventDisconnect);
    NetEventMap_AddReal("id", serverSlot);
    NetEventMap_AddReal("socket", clientSlot);
    NetEventMap_AddReal("port", port);
    NetEventMap_AddReal("other_port", otherPort);
    NetEventMap_AddString(text != nullptr ? text : "");
    PerformNetworkingEvent(false);
}

void Network_PostConnectResult(int32_t slot, bool succeeded)
{
    Network_ClearEventMap();
    NetEventMap_AddReal("type", kNetworkEventConnectResult);
    NetEventMap_AddReal("socket", slot);
    NetEventMap_AddReal("id", slot);
    NetEventMap_AddReal("succeeded", succeeded ? 1 : 0);
    AddSlotPeer(slot);
    PerformNetworkingEvent(false);
}

void Network_PostDataEvent(int32_t slot, int32_t buffer, int32_t size)
{
    Network_ClearEventMap();
    NetEventMap_AddReal("type", kNetworkEventData);
    NetEventMap_AddReal("id", slot);
    NetEventMap_AddReal("buffer", buffer);
    NetEventMap_AddReal("size", size);
    AddSlotPeer(slot);
    PerformNetworkingEvent(true);
}

int32_t Network_Readers()
{
    int32_t readers = 0;
    for (const NetworkSlot& entry : g_NetworkSlots.slots) {
        if (!entry.used) continue;
        if (entry.socket != nullptr || (entry.server != nullptr && !SocketKind_IsStream(entry.server->m_Kind)))
            ++readers;
    }
    return readers;
}

namespace {

// Rounds a frame runs at most for each least budget it is given: each round
// after the first reads only sockets that took all of their part, and what
// is left shrinks with each, so a few always suffice; the limit only bounds
// the walks over the table.
constexpr int32_t kReceiveRoundsPerLeast = 16;

// One round over the slots, from `first` on in turn: the first round of a
// frame also looks at each connect and handshake.
void ReceiveRound(int32_t first, bool connects)
{
    ReceiveBudget& budget = g_NetworkSlots.receive;
    for (int32_t k = 0; k < kNetworkSlotCount; ++k) {
        const NetworkSlot& entry = g_NetworkSlots.slots[(first + k) % kNetworkSlotCount];
        if (!entry.used) continue;
        // Each step may perform events whose code destroys the slot (or
        // makes another in it): the entry is read again after each.
        if (zvSocket* socket = entry.socket) {
            if (connects) socket->PollConnect();
            const bool stream = SocketKind_IsStream(socket->m_Kind);
            if (entry.used && entry.socket == socket && entry.server == nullptr && !entry.serverClient &&
                socket->m_Receive.capacity > 0 && socket->m_Handle != kInvalidSocket && !socket->m_Connecting &&
                !socket->m_HandshakeRunning && budget.Reads(*socket) &&
                (stream || socket->m_Kind == kSocketKindUdp || socket->m_Kind == kSocketKindDatagramOther)) {
                ReceiveShare share = budget.Give();
                const ReceiveShare given = share;
                if (stream)
                    socket->ReceiveStream(nullptr, &share);
                else
                    socket->ReceiveDatagrams(&share);
                // A socket whose slot its events destroyed is kept until the
                // poll is over.
                budget.Take(socket, given, share);
            }
        }
        if (zvServer* server = entry.used ? entry.server : nullptr; server != nullptr && server->m_Listening) {
            if (SocketKind_IsStream(server->m_Kind))
                Network_ServerSelect(server, &budget);
            else
                server->ServeUDP(&budget);
        }
    }
}

// The part of the frame's time the poll may take beyond its least budget,
// microseconds: a share of the frame at the game's speed.
int64_t ReceiveTime()
{
    double rate = Room_FrameRate();
    if (!(rate > 0)) rate = 30.0;
    return std::max<int64_t>(1, static_cast<int64_t>(kReceiveFrameShare * 1'000'000.0 / rate));
}

} // namespace

void Network_Poll()
{
    ReceiveBudget& budget = g_NetworkSlots.receive;
    const int64_t now = Timing_Time();
    budget.Refill(now, now + ReceiveTime());
    budget.StartRound(Network_Readers(), false);
    ReceiveRound(0, true);
    // What is left goes to the sockets that took all of their part, with
    // more for each round while the frame's time lasts. These rounds start
    // at another slot each frame (and each server's walk at another client),
    // so that the last small parts go to each socket in turn.
    budget.turn = g_NetworkSlots.frames++;
    const int32_t first = static_cast<int32_t>(budget.turn % kNetworkSlotCount);
    for (int32_t round = 1; round < kReceiveRoundsPerLeast * budget.leasts && budget.spentPasses > 0; ++round) {
        budget.TopUp();
        if (!budget.StartRound(budget.spentPasses, true)) break;
        ReceiveRound(first, false);
    }
    Reliable_Update();
    // No pass is running now: the records of slots destroyed during events go.
    if (g_NetworkSlots.performing == 0) {
        g_NetworkSlots.retiredSockets.clear();
        g_NetworkSlots.retiredServers.clear();
    }
}
