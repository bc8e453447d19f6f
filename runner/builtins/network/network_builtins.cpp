/*
 * Turns script calls into work on sockets and servers, which scripts know only by a slot number in
 * the shared g_NetworkSlots table. A create call takes a free slot, fills it with a socket or a
 * server and returns the number; later calls hand that number back, and small lookups turn it into
 * a zvSocket or null. Sending also works on a server's slot, through its listening socket, while
 * connecting needs a slot without a server. Results are mostly preset to a failure value, so an
 * early return already answers the script. InitNetworkingFunctions empties the table and registers
 * the script names.
 */
#include "runner/builtins/network/network_builtins.h"

#include <cstdint>

#include "runner/data/buffer.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/net/handshake.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"

using builtin::SetReal;
using builtin::SetText;

namespace {

// 64 * 1024 is 65536 bytes, allocated for each socket that NewSlotSocket makes. CreateServer does
// not go through that helper, so this size does not apply there.
constexpr int32_t kSocketReceiveArea = 64 * 1024;
// The most clients a server may take; a larger maximum is refused with this
// number in its message.
constexpr int32_t kMaxServerClients = 1014;

// The socket a send or a time-out of argument 0 acts on: a used slot's own,
// or a server slot's listening socket; null (no message: the sends give -1
// and the time-outs 0 quietly) otherwise.
zvSocket* TargetSocket(RValue* args) { return Network_SlotSocket(Arg_GetInt32(args, 0)); }

// The socket of a used slot that is no server: the one a connect, the
// reliable switch or the hard close acts on.
zvSocket* PlainSocket(int32_t slot)
{
    // The range check must come before the table is indexed, because the slot number comes
    // straight from the script.
    if (slot < 0 || slot >= kNetworkSlotCount) return nullptr;
    const NetworkSlot& entry = g_NetworkSlots.slots[slot];
    // A server slot gives null even though it has a listening socket, which keeps connects and
    // per-socket switches off it. TargetSocket is the lookup that accepts both kinds.
    return entry.used && entry.server == nullptr ? entry.socket : nullptr;
}

// The bytes a send takes of a buffer: at most its size.
int32_t SendLength(const IBuffer& buffer, int32_t size) { return size > buffer.m_Size ? buffer.m_Size : size; }

// A socket record of the kind in a new slot, with its receive area; null
// (reported) when every slot is taken.
zvSocket* NewSlotSocket(int32_t kind, int32_t* slotOut)
{
    if (kind == kSocketKindBluetooth) Error_Report("Error: Bluetooth not yet implemented", false);
    // The slot is taken before the record is built, so a full table returns with nothing to free.
    const int32_t slot = Network_AllocSlot();
    if (slot < 0) {
        Error_Report("Cannot allocate any more sockets", false);
        return nullptr;
    }
    auto* socket = new zvSocket();
    socket->Init(kind);
    // The record carries its own slot number, and the table points back at the record; both links
    // have to name the same slot.
    socket->m_Slot = slot;
    socket->AllocReceiveBuffer(kSocketReceiveArea);
    // From here the table holds the socket, so a caller that fails later gives everything back
    // with Network_DestroySocket(slot).
    g_NetworkSlots.slots[slot].socket = socket;
    *slotOut = slot;
    return socket;
}

// Returns the new slot number, or -1 when no slot is free. No port is bound here;
// F_NetworkCreateSocketExt does that.
void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const int32_t kind = Arg_GetInt32(args, 0);
    int32_t slot = -1;
    zvSocket* socket = NewSlotSocket(kind, &slot);
    if (socket == nullptr) return;
    // Other kinds leave this function without a handle being opened, yet the script still receives
    // their slot number.
    if (kind == kSocketKindUdp || kind == kSocketKindDatagramOther)
        socket->m_Handle =
            Sockets_Service().Open(SocketFamily::IPv6, kind == kSocketKindUdp ? SocketType::Datagram : SocketType::Stream);
    SetReal(&result, slot);
}

// Unlike F_NetworkCreateSocket, this opens a handle whatever the kind is, then binds it to the
// port in argument 1 on the IPv6 any-address.
void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const int32_t kind = Arg_GetInt32(args, 0);
    const int32_t port = Arg_GetInt32(args, 1);
    int32_t slot = -1;
    zvSocket* socket = NewSlotSocket(kind, &slot);
    if (socket == nullptr) return;
    socket->m_Handle =
        Sockets_Service().Open(SocketFamily::IPv6, kind == kSocketKindUdp ? SocketType::Datagram : SocketType::Stream);
    // The first test short-circuits, so for kSocketKindStreamOther no bind is tried and the port
    // goes unused. When a bind fails, the slot is released before returning, otherwise it would
    // stay taken while the script only sees -1.
    if (kind != kSocketKindStreamOther && socket->Bind(SocketAddress_IPv6Any(static_cast<uint16_t>(port))) != 0) {
        Network_DestroySocket(slot);
        return;
    }
    SetReal(&result, slot);
}

// Shared body of both server builtins, which differ only in the raw flag given to zvServer. The
// client limit is checked before a slot is taken, so a refused call leaves the table unchanged.
void CreateServer(RValue& result, RValue* args, bool raw)
{
    SetReal(&result, -1);
    const int32_t kind = Arg_GetInt32(args, 0);
    const int32_t port = Arg_GetInt32(args, 1);
    const int32_t maximum = Arg_GetInt32(args, 2);
    // The limit itself passes: 1014 is accepted and 1015 is refused.
    if (maximum > kMaxServerClients) {
        char message[128];
        std::snprintf(message, sizeof message,
                      "Maximum number of clients for server must be less than %d on this platform", kMaxServerClients);
        Error_Report(message, false);
        return;
    }
    if (maximum < 1) {
        Error_Report("Maximum number of clients for server cannot be less than 1", false);
        return;
    }
    if (kind == kSocketKindBluetooth) Error_Report("Error: Bluetooth not yet implemented", false);
    const int32_t slot = Network_AllocSlot();
    if (slot < 0) {
        Error_Report("Cannot allocate anymore sockets", false);
        return;
    }
    auto* server = new zvServer(raw);
    // The server goes into the table before Listen runs, so that the failure path can release
    // server and slot together through Network_DestroySocket.
    g_NetworkSlots.slots[slot].server = server;
    if (server->Listen(kind, port, maximum) != 0) {
        Network_DestroySocket(slot);
        return;
    }
    server->m_Slot = slot;
    // The listening socket gets the same slot number as its server. It is touched only after
    // Listen has returned 0.
    server->m_Listening->m_Slot = slot;
    SetReal(&result, slot);
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateServer(result, args, false);
}

void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateServer(result, args, true);
}

// The checks both connects make: the socket of a used plain slot, or null
// with the result set (a report for a wrong count or a negative index).
zvSocket* ConnectTarget(RValue& result, int argc, RValue* args)
{
    // Misuse that is reported leaves this 0, while a slot without a plain socket changes it to -1:
    // slot -3 gives a report and 0, an unused slot 5 gives a quiet -1.
    SetReal(&result, 0);
    if (argc != 3) {
        Error_Report("Illegal argument count", false);
        return nullptr;
    }
    const int32_t slot = Arg_GetInt32(args, 0);
    if (slot < 0) {
        Error_Report("Illegal socket index", false);
        return nullptr;
    }
    zvSocket* socket = PlainSocket(slot);
    if (socket == nullptr) SetReal(&result, -1);
    return socket;
}

// Goes through Network_ConnectBlocking, where F_NetworkConnectRaw calls the socket's own Connect;
// the value that call returns replaces the one ConnectTarget set.
void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    zvSocket* socket = ConnectTarget(result, argc, args);
    if (socket == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    SetReal(&result, Network_ConnectBlocking(socket, text, port));
}

void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    zvSocket* socket = ConnectTarget(result, argc, args);
    if (socket == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    SetReal(&result, socket->Connect(text, port));
}

// Sends through SendFramed, so the socket adds its framing to the bytes; F_NetworkSendRaw hands
// them over as they are. A missing socket or buffer gives -1 without a report.
void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 1));
    const int32_t size = Arg_GetInt32(args, 2);
    zvSocket* socket = TargetSocket(args);
    if (socket == nullptr || buffer == nullptr) return;
    SetReal(&result, static_cast<double>(socket->SendFramed(buffer->GetData(), SendLength(*buffer, size))));
}

void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 1));
    const int32_t size = Arg_GetInt32(args, 2);
    zvSocket* socket = TargetSocket(args);
    // A negative size must stop here: SendLength only caps from above, and the cast to size_t
    // would turn -1 into an enormous count.
    if (socket == nullptr || buffer == nullptr || size < 0) return;
    const int32_t length = SendLength(*buffer, size);
    // Writes straight to the handle, past the zvSocket send methods, and returns what Send
    // answers.
    SetReal(&result, static_cast<double>(
                         Sockets_Service().Send(socket->m_Handle, buffer->GetData(), static_cast<size_t>(length))));
}

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const int32_t port = Arg_GetInt32(args, 1);
    const IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 2));
    const int32_t size = Arg_GetInt32(args, 3);
    // The buffer is checked before the socket, so a bad buffer is reported even when the slot is
    // bad too.
    if (buffer == nullptr) {
        Error_Report("Illegal Buffer ID", false);
        return;
    }
    zvSocket* socket = TargetSocket(args);
    if (socket == nullptr) return;
    const int32_t length = SendLength(*buffer, size);
    const int32_t sent = socket->Broadcast(port, buffer->GetData(), length);
    // Success answers with the capped length, not with Broadcast's own number: asking for 500
    // bytes of a 200-byte buffer gives 200. Negative values pass through unchanged.
    SetReal(&result, sent < 0 ? sent : length);
}

// Passes slot and buffer on as plain numbers, so their lookup is left to Network_SendUDP, whose
// answer replaces the -1. The framed flag is the only difference between the two builtins.
void SendUDP(RValue& result, RValue* args, bool framed)
{
    SetReal(&result, -1);
    const int32_t slot = Arg_GetInt32(args, 0);
    const char* text = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    const int32_t buffer = Arg_GetInt32(args, 3);
    const int32_t size = Arg_GetInt32(args, 4);
    SetReal(&result, Network_SendUDP(slot, text, port, buffer, size, framed));
}

void F_NetworkSendUDP(RValue& result, CInstance*, CInstance*, int, RValue* args) { SendUDP(result, args, true); }

void F_NetworkSendUDPRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) { SendUDP(result, args, false); }

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char text[kSocketPeerNameSize] = {};
    const char* name = Arg_GetString(args, 0);
    // A name that cannot be resolved gives the script an empty string; the reset also drops
    // anything a failed call may have written.
    if (!Address_ToText(name, text, sizeof text)) text[0] = '\0';
    SetText(&result, text);
}

// Leaves the result untouched, so scripts get no success value from here.
void F_NetworkDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Network_DestroySocket(Arg_GetInt32(args, 0));
}

// Argument 1 is the receive time-out and argument 2 the send one; both are set in one call.
void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    const uint32_t receive = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    const uint32_t send = static_cast<uint32_t>(Arg_GetInt32(args, 2));
    zvSocket* socket = TargetSocket(args);
    if (socket != nullptr) SetReal(&result, socket->SetTimeouts(receive, send));
}

// Argument 0 decides what argument 1 means: a setting's value for 0 and 1, a slot number for 2, 3
// and 4.
void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    const int32_t parameter = Arg_GetInt32(args, 0);
    switch (parameter) {
    // Parameters 0 and 1 write to the shared g_SocketLayer, not to one socket.
    case 0: g_SocketLayer.connectTimeout = Arg_GetInt32(args, 1); break;
    case 1: g_SocketLayer.nonBlockingConnect = Arg_GetBool(args, 1); break;
    case 2:
    case 3:
        // Parameter 2 switches m_Reliable on and 3 switches it off. A slot without a plain socket
        // is ignored, and the result stays 0 either way.
        if (zvSocket* socket = PlainSocket(Arg_GetInt32(args, 1))) socket->m_Reliable = parameter == 2;
        break;
    case 4:
        // Here a missing plain socket does show, as -1.
        if (zvSocket* socket = PlainSocket(Arg_GetInt32(args, 1)))
            SetReal(&result, socket->SetHardClose());
        else
            SetReal(&result, -1);
        break;
    default:
        Error_Report("network_set_config : unknown parameter", false);
        SetReal(&result, -1);
        break;
    }
}

} // namespace

void InitNetworkingFunctions()
{
    // Each game starts with no socket: whatever a slot still holds goes.
    for (int32_t slot = 0; slot < kNetworkSlotCount; ++slot) Network_DestroySocket(slot);
    // The number in each row is the argument count and must cover the highest index its function
    // reads: the UDP sends read args 0 to 4, hence 5.
    static constexpr BuiltinRow kRows[] = {
        {"network_create_socket", F_NetworkCreateSocket, 1, false},
        {"network_create_socket_ext", F_NetworkCreateSocketExt, 2, false},
        {"network_create_server", F_NetworkCreateServer, 3, false},
        {"network_create_server_raw", F_NetworkCreateServerRaw, 3, false},
        {"network_connect", F_NetworkConnect, 3, false},
        {"network_connect_raw", F_NetworkConnectRaw, 3, false},
        {"network_send_packet", F_NetworkSendPacket, 3, false},
        {"network_send_raw", F_NetworkSendRaw, 3, false},
        {"network_send_broadcast", F_NetworkSendBroadcast, 4, false},
        {"network_send_udp", F_NetworkSendUDP, 5, false},
        {"network_send_udp_raw", F_NetworkSendUDPRaw, 5, false},
        {"network_resolve", F_NetworkResolve, 1, false},
        {"network_destroy", F_NetworkDestroy, 1, false},
        {"network_set_timeout", F_NetworkSetTimeout, 3, false},
        {"network_set_config", F_NetworkSetConfig, 2, false},
    };
    Code_Function_AddRows(kRows);
}
