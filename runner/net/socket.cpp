/*
 * Carries sockets through their life over the platform's socket service: making and binding a
 * server's, connecting a client's, sending datagrams and waiting on groups of handles.
 * SetupServerSocket must come before Bind, which needs the handle it makes. Connect makes its own
 * handle, and with the non-blocking switch on PollConnect has to be called each frame until it
 * posts the outcome. Address texts reach Connect and SendTo through Address_Parse. Lookups and
 * connects leave their result in g_SocketLayer.lastError, while counted byte areas keep
 * g_SocketLayer.heldBytes in step with their capacity.
 */
#include "runner/net/socket.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "runner/data/buffer.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/net/game_protocol.h"
#include "runner/net/handshake.h"
#include "runner/net/socket_slots.h"

SocketLayerState g_SocketLayer;

namespace {

constexpr const char* kLocalHostName = "localhost";

// The %x formats take an unsigned value, so a code of -1 prints as ffffffff.
unsigned Code(int32_t code) { return static_cast<unsigned>(code); }

// The text goes through "%s", so a percent sign in it is never read as a format.
void Log(const char* text) { DebugConsole->Output("%s", text); }

// Leaves the caller's handle invalid, so closing again does nothing. Without that a second close
// could hit a number the system has since given to another socket.
void CloseHandle(SocketHandle* handle)
{
    if (*handle == kInvalidSocket) return;
    SocketService& sockets = Sockets_Service();
    sockets.Shutdown(*handle);
    sockets.Close(*handle);
    *handle = kInvalidSocket;
}

// The last match wins when a lookup gives several of one family; null when there is none. The
// result points into the vector and is good only while that stays unchanged.
const SocketAddressInfo* LastOfFamily(const std::vector<SocketAddressInfo>& results, SocketFamily family)
{
    const SocketAddressInfo* found = nullptr;
    for (const SocketAddressInfo& result : results)
        if (result.family == family) found = &result;
    return found;
}

} // namespace

void SocketByteArea::Allocate(int32_t size)
{
    // The old bytes leave the layer's total before the new ones are added. The old content is
    // lost, even when the new allocation then fails.
    Free();
    // Noted before the allocation is tried, because Shrink comes back to this size. A negative
    // size counts as 0.
    first = size > 0 ? size : 0;
    if (size <= 0) return;
    // The first size is the layer's own (one per socket), never a peer's:
    // it is counted, and never refused for the total.
    data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
    // Capacity is still 0 here after Free, so a failed allocation leaves an empty area and an
    // unchanged total.
    if (!data) return;
    capacity = size;
    if (counted) g_SocketLayer.heldBytes += size;
}

// On success the bytes may have moved, so a pointer taken from data before the call must be
// fetched again. The first size is left alone, which lets Shrink undo the growth.
bool SocketByteArea::GrowTo(int64_t size)
{
    if (size <= capacity) return true;
    if (size > kMaxMessageLength) return false;
    // Only the increase is checked, since the present capacity is already in the total. Growing
    // from 65536 to 98304 adds 32768, so it is refused once heldBytes is above 268435456 - 32768 =
    // 268402688.
    if (counted && g_SocketLayer.heldBytes + (size - capacity) > kSocketHeldBytesLimit) return false;
    // Made beside the old block, so that a failure leaves the content as it was; both exist until
    // the copy is done. Unlike in Allocate, the bytes past the old capacity are not cleared.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!grown) return false;
    // An empty area has no block, and memcpy must not be given a null source.
    if (capacity > 0) std::memcpy(grown.get(), data.get(), static_cast<size_t>(capacity));
    // Has to run before capacity is updated, as the difference is taken from the old value.
    if (counted) g_SocketLayer.heldBytes += size - capacity;
    data = std::move(grown);
    capacity = static_cast<int32_t>(size);
    return true;
}

void SocketByteArea::Shrink()
{
    // Allocate drops the content, so this may run only once nothing in the area is still needed.
    // An area that never grew keeps both its block and its bytes.
    if (capacity > first) Allocate(first);
}

void SocketByteArea::Free()
{
    // Capacity is exactly what this area added to the total, and it is set to 0 below, so a
    // repeated Free (the destructor's, for one) subtracts nothing.
    if (counted) g_SocketLayer.heldBytes -= capacity;
    data.reset();
    capacity = 0;
}

zvSocket::~zvSocket() { Release(); }

void zvSocket::Init(int32_t kind)
{
    // The handles are overwritten, not closed: a record that still has open ones needs Release
    // first, or they stay open with no owner.
    m_Handle = kInvalidSocket;
    m_BroadcastHandle = kInvalidSocket;
    m_Kind = kind;
    m_Flags = 0;
    m_AddressLength = 0;
    m_Address = SocketAddress{};
    m_HandshakeState = kHandshakeNone;
    m_Debugger = m_Connecting = m_HandshakeWanted = m_HandshakeRunning = m_Reliable = false;
    m_ClientHandshakeStep = m_HandshakeReceived = 0;
    m_HandshakeStart = m_ConnectStart = 0;
    m_ReplyBuffer.reset();
    // Truly freed rather than just forgotten, because the receive area must take its bytes off the
    // layer's total.
    m_Receive.Free();
    m_Send.Free();
    m_Slot = -1;
    std::memset(m_PeerName, 0, sizeof m_PeerName);
    m_Port = m_OtherPort = 0;
    m_ReceiveTimeout = m_SendTimeout = kSocketDefaultTimeout;
    m_ExpectedLength = m_ReceivedLength = m_MessageStart = 0;
    m_ProtocolFault = false;
    g_SocketLayer.lastError = 0;
}

void zvSocket::AllocReceiveBuffer(int32_t size)
{
    m_Receive.Allocate(size);
    // These are positions in the area just replaced, so a message received only in part is dropped
    // with it.
    m_ExpectedLength = m_ReceivedLength = m_MessageStart = 0;
}

// When an option fails the handle stays open in the record, to be closed by Close or Release.
// m_Debugger and the two timeouts are read here, so they must be set beforehand to have an effect.
int32_t zvSocket::SetupServerSocket()
{
    if (m_Kind != kSocketKindTcp && m_Kind != kSocketKindUdp) return -1;
    SocketService& sockets = Sockets_Service();
    const bool tcp = m_Kind == kSocketKindTcp;
    // A handle that is already there is kept and only configured again.
    if (m_Handle == kInvalidSocket) {
        m_Handle = sockets.Open(SocketFamily::IPv6, tcp ? SocketType::Stream : SocketType::Datagram);
        if (m_Handle == kInvalidSocket) {
            Log("Error: Can't create socket\n");
            return -1;
        }
    }
    int32_t result = 0;
    if (tcp) {
        result = sockets.SetOption(m_Handle, SocketOption::NoDelay, 1);
        if (result != 0) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", Code(sockets.LastError()));
            return result;
        }
        // Debugger sockets get the same option value that SetHardClose sets.
        result = sockets.SetOption(m_Handle, SocketOption::Linger, m_Debugger ? 1 : 0);
        if (result != 0) {
            DebugConsole->Output("Error (0x%08x): Could not set socket option\n", Code(sockets.LastError()));
            return result;
        }
    }
    // Must be switched off before Bind: the system does not let it change on a bound socket, and
    // IPv4 peers come in only through the mapped range.
    result = sockets.SetOption(m_Handle, SocketOption::V6Only, 0);
    if (result != 0) return result;
    // Without an IPv6 multicast route (containers, machines without IPv6)
    // the group cannot be joined; the server still takes datagrams sent to
    // it, so it goes on without the group.
    if (!tcp && sockets.JoinAllNodes(m_Handle) != 0)
        DebugConsole->Output("Error (0x%08x): Could not set socket option\n", Code(sockets.LastError()));
    // A failure here is only logged; the setup goes on and its result does not show it.
    if (sockets.SetOption(m_Handle, SocketOption::NonBlocking, 1) != 0) Log("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(m_ReceiveTimeout, m_SendTimeout);
}

// The fields take the new values even when the system refuses them, so they tell what was asked
// for. The send timeout is not tried once the receive timeout has failed.
int32_t zvSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs)
{
    m_ReceiveTimeout = receiveMs;
    m_SendTimeout = sendMs;
    SocketService& sockets = Sockets_Service();
    int32_t result = sockets.SetOption(m_Handle, SocketOption::ReceiveTimeout, static_cast<int32_t>(receiveMs));
    if (result == 0) result = sockets.SetOption(m_Handle, SocketOption::SendTimeout, static_cast<int32_t>(sendMs));
    return result;
}

int32_t zvSocket::SetHardClose()
{
    SocketService& sockets = Sockets_Service();
    const int32_t result = sockets.SetOption(m_Handle, SocketOption::Linger, 1);
    if (result != 0) {
        DebugConsole->Output("Error (0x%08x): Could not set socket option\n", Code(sockets.LastError()));
        return result;
    }
    return 0;
}

// The first try goes without address reuse, so a port already taken shows in the log before the
// retry. The option's own result is not looked at, as the second bind tells whether it helped.
int32_t zvSocket::Bind(const SocketAddress& address)
{
    SocketService& sockets = Sockets_Service();
    int32_t result = sockets.Bind(m_Handle, address, kSocketAddressIPv6Length);
    if (result != 0) {
        DebugConsole->Output("Error (0x%8x): Can't bind port\n", Code(sockets.LastError()));
        Log("Setting SO_REUSEADDR and retrying...");
        sockets.SetOption(m_Handle, SocketOption::ReuseAddress, 1);
        result = sockets.Bind(m_Handle, address, kSocketAddressIPv6Length);
        if (result != 0)
            DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", Code(sockets.LastError()));
    }
    return result;
}

void zvSocket::Close() { CloseHandle(&m_Handle); }

// May be called more than once: the areas are then empty and both handles invalid, so the
// destructor's call finds nothing left to do.
void zvSocket::Release()
{
    m_Receive.Free();
    m_Send.Free();
    CloseHandle(&m_Handle);
    CloseHandle(&m_BroadcastHandle);
}

void zvSocket::SetPeerName(const char* text)
{
    // Looks at no more than 63 bytes of the text, leaving the last of the 64 for the terminator: a
    // text of 70 characters keeps its first 63.
    const size_t length = strnlen(text, sizeof m_PeerName - 1);
    std::memcpy(m_PeerName, text, length);
    m_PeerName[length] = '\0';
}

int32_t zvSocket::Connect(const char* text, int32_t port)
{
    SocketAddress address;
    // The call returns -1, while the lookup's own code stays in the layer's last error.
    if (!Address_Parse(text, &address)) return -1;
    SocketAddress_SetPort(&address, static_cast<uint16_t>(port));
    SocketService& sockets = Sockets_Service();
    // The peer's name is the numeric form of the parsed address, not the text given: "localhost"
    // is stored as its mapped address. A failure returns before a socket is opened.
    const int32_t named = sockets.NumericHost(address, kSocketAddressCapacity, m_PeerName, sizeof m_PeerName);
    if (named != 0) return named;
    m_Port = port;

    // A handle left from before is used again; a failed connect closes its own, so the next one
    // starts afresh.
    if (m_Handle == kInvalidSocket) m_Handle = sockets.Open(SocketFamily::IPv6, SocketType::Stream);
    sockets.SetOption(m_Handle, SocketOption::NoDelay, 1);
    sockets.SetOption(m_Handle, SocketOption::V6Only, 0);
    if (sockets.SetOption(m_Handle, SocketOption::NonBlocking, 1) != 0)
        DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(sockets.LastError()));

    int32_t result = sockets.Connect(m_Handle, address, kSocketAddressCapacity);
    g_SocketLayer.lastError = result;
    if (result < 0) {
        const int32_t error = sockets.LastError();
        // On a non-blocking socket this code means that the connect is under way, so it is not a
        // failure. The code is read before Close, whose calls could replace it.
        if (error != kSocketEWOULDBLOCK) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", Code(error));
            Close();
            return result;
        }
        g_SocketLayer.lastError = 0;
    }

    // Here 0 means only that the connect has started. PollConnect counts the timeout from
    // m_ConnectStart and posts the real outcome.
    if (g_SocketLayer.nonBlockingConnect) {
        m_Connecting = true;
        m_ConnectStart = Timing_Time();
        return 0;
    }

    SocketWaitEntry entry;
    entry.handle = m_Handle;
    entry.read = entry.write = true;
    // The setting is in milliseconds and the wait in microseconds: 50000 becomes 50000000. The
    // product is made in 64 bits because settings above 2147483 would overflow 32.
    const int32_t ready =
        sockets.Wait(&entry, 1, static_cast<int64_t>(g_SocketLayer.connectTimeout) * 1000);
    if (ready == 1) {
        int32_t error = 0;
        // Readiness alone does not mean connected, so the socket's pending error decides. When
        // even that query fails, the query's own error stands in for it.
        if (sockets.PendingError(m_Handle, &error) != 0) error = sockets.LastError();
        if (error == 0) {
            // Back to blocking mode for the connected socket. The last error is already 0 here,
            // and that is what the call returns.
            sockets.SetOption(m_Handle, SocketOption::NonBlocking, 0);
        } else {
            // Ready with an error: the peer refused or could not be reached.
            // That is a failed connect, never a connected socket.
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", Code(error));
            Close();
            g_SocketLayer.lastError = -1;
        }
    } else {
        // Any wait result other than 1 ends here, a failed wait as well as a real timeout.
        Log("Socket timeout connecting\n");
        Close();
        g_SocketLayer.lastError = -1;
    }
    return g_SocketLayer.lastError;
}

// The two parts run in order, so a connect that completes in this call takes its first handshake
// step in the same call.
void zvSocket::PollConnect()
{
    SocketService& sockets = Sockets_Service();
    if (m_Connecting) {
        SocketWaitEntry entry;
        entry.handle = m_Handle;
        entry.write = true;
        // A zero timeout only looks and never holds up the frame. A record without a handle counts
        // as not ready, so the timeout below ends its connect.
        const int32_t ready = m_Handle == kInvalidSocket ? 0 : sockets.Wait(&entry, 1, 0);
        if (ready == 1) {
            int32_t error = 0;
            if (sockets.PendingError(m_Handle, &error) != 0) error = sockets.LastError();
            m_ConnectStart = 0;
            m_Connecting = false;
            if (error != 0) {
                // Refused or unreachable: the socket is left without a
                // handle and the script hears of the failure.
                Close();
                Network_PostConnectResult(m_Slot, false);
            } else if (m_HandshakeWanted) {
                // No result is posted yet: with a handshake wanted, the script hears of success
                // only when the last step is done.
                m_ClientHandshakeStep = 0;
                m_HandshakeRunning = true;
            } else {
                Network_PostConnectResult(m_Slot, true);
            }
        } else if (Timing_Time() - m_ConnectStart > static_cast<int64_t>(g_SocketLayer.connectTimeout) * 1000) {
            // Clock values are microseconds and the setting milliseconds, so the default of 50000
            // gives up after 50 seconds. The handle is closed before the result is posted.
            m_Connecting = false;
            Close();
            Network_PostConnectResult(m_Slot, false);
        }
    }
    if (m_HandshakeRunning) {
        // 0 is failure and 2 completion; other values leave the handshake running for the next
        // call.
        const int32_t step = Network_HandshakeStep(this);
        if (step == 0) {
            m_Connecting = false;
            Close();
            m_HandshakeRunning = false;
            Network_PostConnectResult(m_Slot, false);
        } else if (step == 2) {
            Network_PostConnectResult(m_Slot, true);
            m_HandshakeRunning = false;
        }
    }
}

int32_t zvSocket::SendTo(const char* text, int32_t port, const uint8_t* bytes, int32_t length)
{
    // An address that does not parse fails the send: the lookup's code is a
    // positive number, which a caller would take for bytes sent.
    // A numeric text is parsed once a socket (the resolver is asked up to
    // twice a parse): a game sends to the same peers over and over.
    if (text == nullptr) text = "";
    SocketAddress address;
    // Clears the last error as a successful parse would, so a caller sees no difference between a
    // remembered address and a fresh one.
    if (m_SendToParsed && m_SendToText == text) {
        address = m_SendToAddress;
        g_SocketLayer.lastError = 0;
    } else {
        if (!Address_Parse(text, &address)) return -1;
        // A text with "://" goes to the resolver as a name, whose address may change, so it is
        // looked up on each send. It also ends the use of the address remembered before; a text
        // that fails to parse does not.
        m_SendToParsed = std::strstr(text, "://") == nullptr;
        if (m_SendToParsed) {
            m_SendToText = text;
            m_SendToAddress = address;
        }
    }
    // Set after the address was stored, so one remembered address serves sends to any port.
    SocketAddress_SetPort(&address, static_cast<uint16_t>(port));
    return SendToAddress(address, bytes, length);
}

int32_t zvSocket::SendToAddress(const SocketAddress& address, const uint8_t* bytes, int32_t length)
{
    // A negative length is sent as 0 bytes; cast directly to size_t it would become a huge count.
    const int64_t sent = Sockets_Service().SendTo(m_Handle, bytes, static_cast<size_t>(length < 0 ? 0 : length),
                                                  address, kSocketAddressCapacity);
    if (sent < 0) return -2;
    if (sent < length) return -3;
    return 0;
}

int32_t zvSocket::Broadcast(int32_t port, const uint8_t* bytes, int32_t length)
{
    SocketService& sockets = Sockets_Service();
    // Opened on the first broadcast and kept for later ones until Release. It is separate from
    // m_Handle, so a stream socket can broadcast too.
    if (m_BroadcastHandle == kInvalidSocket) {
        m_BroadcastHandle = sockets.Open(SocketFamily::IPv6, SocketType::Datagram);
        if (m_BroadcastHandle == kInvalidSocket) return static_cast<int32_t>(kInvalidSocket);
        sockets.SetOption(m_BroadcastHandle, SocketOption::V6Only, 0);
        sockets.JoinAllNodes(m_BroadcastHandle);
    }
    const SocketAddress group = SocketAddress_IPv6AllNodes(static_cast<uint16_t>(port));
    const int64_t sent = sockets.SendTo(m_BroadcastHandle, bytes, static_cast<size_t>(length < 0 ? 0 : length), group,
                                        kSocketAddressIPv6Length);
    if (sent < 0) return -2;
    if (sent < length) return -3;
    return 0;
}

bool Address_Parse(const char* text, SocketAddress* address)
{
    *address = SocketAddress{};
    if (text == nullptr) text = "";
    // The local name is turned into digits because a text without "://" is looked up as numeric
    // only, which no host name would pass.
    const char* host = std::strcmp(text, kLocalHostName) == 0 ? "127.0.0.1" : text;
    const bool numericOnly = std::strstr(host, "://") == nullptr;
    SocketService& sockets = Sockets_Service();
    std::vector<SocketAddressInfo> results;
    int32_t code = sockets.ResolveAddress(host, SocketFamily::Unspecified, numericOnly, &results);
    g_SocketLayer.lastError = code;
    if (code != 0) return false;

    // An IPv6 result is preferred wherever it stands in the list. Only its own length is copied,
    // over an address cleared at the start.
    if (const SocketAddressInfo* v6 = LastOfFamily(results, SocketFamily::IPv6)) {
        std::memcpy(address->bytes, v6->address.bytes, v6->length);
        return true;
    }
    if (const SocketAddressInfo* v4 = LastOfFamily(results, SocketFamily::IPv4)) {
        uint8_t b[4] = {};
        SocketAddress_IPv4Bytes(v4->address, b);
        char mapped[64];
        std::snprintf(mapped, sizeof mapped, "0000:0000:0000:0000:0000:FFFF:%04x:%04x", b[0] << 8 | b[1],
                      b[2] << 8 | b[3]);
        code = sockets.ResolveAddress(mapped, SocketFamily::IPv6, numericOnly, &results);
        g_SocketLayer.lastError = code;
        if (code != 0 || results.empty()) return false;
        std::memcpy(address->bytes, results[0].address.bytes, results[0].length);
        return true;
    }
    return true;
}

bool Address_ToText(const char* text, char* out, size_t capacity)
{
    // Emptied first, so a failed lookup leaves an empty text and not the caller's old one.
    if (capacity > 0) out[0] = '\0';
    SocketAddress address;
    if (!Address_Parse(text, &address)) return false;
    char name[kSocketPeerNameSize] = {};
    if (Sockets_Service().NumericHost(address, kSocketAddressCapacity, name, sizeof name) != 0) return false;
    std::snprintf(out, capacity, "%s", name);
    return true;
}

const char* Winsock_ErrorText(int32_t code)
{
    // The texts are literals, so nobody frees them, and each one brings its own line end.
    switch (code) {
    case kSocketEINTR: return "Error (WSAEINTR): interrupted system call\n";
    case kSocketEBADF: return "Error (WSAEBADF): bad file number\n";
    case kSocketEACCES: return "Error (WSAEACCES): permission denied\n";
    case kSocketEFAULT: return "Error (WSAEFAULT): bad address\n";
    case kSocketEINVAL: return "Error (WSAEINVAL): invalid argument\n";
    case kSocketEMFILE: return "Error (WSAEMFILE): too many open files\n";
    case kSocketEWOULDBLOCK: return "Error (WSAEWOULDBLOCK): operation would block\n";
    case kSocketEINPROGRESS: return "Error (WSAEINPROGRESS): operation now in progress\n";
    case kSocketEALREADY: return "Error (WSAEALREADY): operation already in progress\n";
    case kSocketENOTSOCK: return "Error (WSAENOTSOCK): socket operation on non-socket\n";
    case kSocketEDESTADDRREQ: return "Error (WSAEDESTADDRREQ): destination address required\n";
    case kSocketEPROTOTYPE: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
    case kSocketEPROTONOSUPPORT: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
    case kSocketEOPNOTSUPP: return "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
    case kSocketETIMEDOUT: return "Error (WSAETIMEDOUT): Connection timed out.\n";
    case kSocketECONNREFUSED: return "Error (WSAECONNREFUSED): Connection refused.\n";
    case kSocketSERVICE_NOT_FOUND: return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n";
    default: return "";
    }
}

void Winsock_LogLastError()
{
    // To be called right after the failed socket call, since a later one may replace the code it
    // reads.
    const char* text = Winsock_ErrorText(Sockets_Service().LastError());
    if (*text != '\0') Log(text);
}

// The two arrays are filled separately: sockets has gaps wherever Remove cleared an entry, while
// handles stays packed at the front. An index in one therefore says nothing about the other.
int32_t zvSocketSet::Add(zvSocket* socket)
{
    for (uint32_t i = 0; i < capacity; ++i) {
        if (sockets[i] == nullptr) {
            sockets[i] = socket;
            break;
        }
    }
    if (!HasHandle(socket->m_Handle) && count < capacity) handles[count++] = socket->m_Handle;
    return 0;
}

// The handle is found by the socket's present m_Handle, so Remove must come before Close;
// afterwards the old number would no longer match and would stay in the set.
bool zvSocketSet::Remove(zvSocket* socket)
{
    uint32_t entry = 0;
    while (entry < capacity && sockets[entry] != socket) ++entry;
    if (entry == capacity) return false;
    sockets[entry] = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (handles[i] == socket->m_Handle) {
            // Closes the gap and keeps the order: with 5 handles, taking out index 1 moves 5 - 1 -
            // 1 = 3 of them down.
            std::memmove(handles + i, handles + i + 1, (count - i - 1) * sizeof handles[0]);
            --count;
            break;
        }
    }
    return true;
}

void zvSocketSet::CopyTo(zvSocketSet* scratch) const
{
    scratch->capacity = capacity;
    scratch->count = count;
    // The packed handles need only their first count entries copied, but the sockets are copied
    // whole because their used entries may lie anywhere.
    std::memcpy(scratch->handles, handles, count * sizeof handles[0]);
    std::memcpy(scratch->sockets, sockets, sizeof sockets);
}

bool zvSocketSet::HasHandle(SocketHandle handle) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (handles[i] == handle) return true;
    return false;
}

// Overwrites the handle list, so a set that is needed again must be copied with CopyTo and the
// wait done on the copy. The socket entries are not touched.
int32_t zvSocketSet::SelectReadable(int64_t timeoutMicroseconds)
{
    std::vector<SocketWaitEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].handle = handles[i];
        entries[i].read = true;
    }
    // An empty set returns 0 at once, without waiting out the timeout.
    const int32_t ready = count == 0 ? 0 : Sockets_Service().Wait(entries.data(), count, timeoutMicroseconds);
    uint32_t kept = 0;
    // Ready handles are packed in place, which works because kept never passes i. From 5, 7 and 9
    // with 7 and 9 ready, the list becomes 7, 9 and count 2; a timeout or failure keeps none.
    if (ready > 0)
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].ready) handles[kept++] = handles[i];
    count = kept;
    return ready;
}
