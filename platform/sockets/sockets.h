#pragma once
// The socket service: the platform's sockets as the runner's networking layer
// calls them (create, options, bind, listen, accept, connect, send, receive,
// the pending-byte count, the pending socket error, shutdown, close, numeric
// address lookups and a timed readiness wait). An installable service: the
// default backend refuses every socket; a host installs the POSIX one at
// start-up, and tests wrap it to force what loopback never does.
//
// Results follow one convention: 0 (or a count) for success, -1 for failure
// with the reason in LastError(). Reasons are the error codes of the game
// protocol's original socket library (10004 interrupted, 10035 would block,
// 10061 refused, ...: the SocketError values), so that the networking layer's
// error lines read the same on every platform. Address lookups return their
// own code (0, or one of the lookup codes below).
//
// Threads: the runner thread makes every call (and, while a modal dialog
// holds it, the debugger's service work item); the service keeps no state
// shared between sockets, and LastError() is the calling thread's.

#include <cstddef>
#include <cstdint>
#include <vector>

using SocketHandle = int64_t;
constexpr SocketHandle kInvalidSocket = -1;

// The error codes the service reports (LastError, PendingError, lookups).
// A platform error with no counterpart is 20000 plus its own number.
enum SocketError : int32_t {
    kSocketENOMEM = 8,
    kSocketEINTR = 10004,
    kSocketEBADF = 10009,
    kSocketEACCES = 10013,
    kSocketEFAULT = 10014,
    kSocketEINVAL = 10022,
    kSocketEMFILE = 10024,
    kSocketEWOULDBLOCK = 10035,
    kSocketEINPROGRESS = 10036,
    kSocketEALREADY = 10037,
    kSocketENOTSOCK = 10038,
    kSocketEDESTADDRREQ = 10039,
    kSocketEMSGSIZE = 10040,
    kSocketEPROTOTYPE = 10041,
    kSocketENOPROTOOPT = 10042,
    kSocketEPROTONOSUPPORT = 10043,
    kSocketESOCKTNOSUPPORT = 10044,
    kSocketEOPNOTSUPP = 10045,
    kSocketEAFNOSUPPORT = 10047,
    kSocketEADDRINUSE = 10048,
    kSocketEADDRNOTAVAIL = 10049,
    kSocketENETDOWN = 10050,
    kSocketENETUNREACH = 10051,
    kSocketENETRESET = 10052,
    kSocketECONNABORTED = 10053,
    kSocketECONNRESET = 10054,
    kSocketENOBUFS = 10055,
    kSocketEISCONN = 10056,
    kSocketENOTCONN = 10057,
    kSocketESHUTDOWN = 10058,
    kSocketETIMEDOUT = 10060,
    kSocketECONNREFUSED = 10061,
    kSocketEHOSTUNREACH = 10065,
    kSocketSERVICE_NOT_FOUND = 10108,
    kSocketTYPE_NOT_FOUND = 10109,
    // Address lookups.
    kSocketHOST_NOT_FOUND = 11001,
    kSocketTRY_AGAIN = 11002,
    kSocketNO_RECOVERY = 11003,
    kSocketNO_DATA = 11004,
    kSocketOtherBase = 20000,
};

enum class SocketFamily : int32_t { Unspecified = 0, IPv4 = 4, IPv6 = 6 };
enum class SocketType : int32_t { Stream, Datagram };

enum class SocketOption : int32_t {
    NoDelay,         // TCP_NODELAY: value 0 or 1
    Linger,          // SO_LINGER: value is the on switch; the time is always 0 seconds (a hard close)
    V6Only,          // IPV6_V6ONLY: value 0 lets an IPv6 socket reach IPv4 peers through mapped addresses
    ReuseAddress,    // SO_REUSEADDR
    ReceiveTimeout,  // SO_RCVTIMEO, value in milliseconds
    SendTimeout,     // SO_SNDTIMEO, value in milliseconds
    Broadcast,       // SO_BROADCAST
    NonBlocking,     // the socket's non-blocking mode: value 1 on, 0 off
};

// An address as the platform lays it out (large enough for every family),
// with its length kept beside it by the caller.
struct SocketAddress {
    alignas(8) uint8_t bytes[128] = {};
};
// The length of an IPv6 address record (what bind and sendto are given).
constexpr uint32_t kSocketAddressIPv6Length = 28;
constexpr uint32_t kSocketAddressCapacity = sizeof(SocketAddress);

SocketFamily SocketAddress_Family(const SocketAddress& address);
// The port of an IPv4 or IPv6 address in host order; 0 for any other family.
uint16_t SocketAddress_Port(const SocketAddress& address);
// Sets the port of an IPv4 or IPv6 address (host order).
void SocketAddress_SetPort(SocketAddress* address, uint16_t port);
// The IPv6 wildcard address (::) at a port.
SocketAddress SocketAddress_IPv6Any(uint16_t port);
// The link-local all-nodes group ff02::1 at a port.
SocketAddress SocketAddress_IPv6AllNodes(uint16_t port);
// True for an IPv6 address equal to ff02::1 (any port).
bool SocketAddress_IsIPv6AllNodes(const SocketAddress& address);
// The four bytes of an IPv4 address; false for another family.
bool SocketAddress_IPv4Bytes(const SocketAddress& address, uint8_t out[4]);
// Whether two addresses name the same host (family and address bytes; the
// ports and an IPv6 scope are not compared).
bool SocketAddress_SameHost(const SocketAddress& a, const SocketAddress& b);

// One result of an address lookup.
struct SocketAddressInfo {
    SocketFamily family = SocketFamily::Unspecified;
    SocketAddress address;
    uint32_t length = 0;
};

// One socket of a readiness wait: what is asked (read, write) and, after the
// wait, whether it is ready for either (an error or a hang-up counts as
// ready, as the socket then has something to report).
struct SocketWaitEntry {
    SocketHandle handle = kInvalidSocket;
    bool read = false;
    bool write = false;
    bool ready = false;
};

class SocketService {
public:
    virtual ~SocketService() = default;

    // A new socket of the family and type (a stream is TCP, a datagram UDP);
    // kInvalidSocket on failure.
    virtual SocketHandle Open(SocketFamily family, SocketType type) = 0;
    virtual int32_t SetOption(SocketHandle socket, SocketOption option, int32_t value) = 0;
    // Joins the IPv6 link-local all-nodes group ff02::1 on the default
    // interface (a datagram socket).
    virtual int32_t JoinAllNodes(SocketHandle socket) = 0;
    virtual int32_t Bind(SocketHandle socket, const SocketAddress& address, uint32_t length) = 0;
    virtual int32_t Listen(SocketHandle socket, int32_t backlog) = 0;
    // The address a socket is bound to (the port the system chose for port
    // 0); *length as for Accept.
    virtual int32_t LocalAddress(SocketHandle socket, SocketAddress* address, uint32_t* length) = 0;
    // A new connection of a listening socket, in the listening socket's
    // blocking mode; *length is the capacity of *peer in, the peer address's
    // length out. kInvalidSocket when none.
    virtual SocketHandle Accept(SocketHandle socket, SocketAddress* peer, uint32_t* length) = 0;
    // A connect on a non-blocking socket that has not completed yet fails
    // with kSocketEWOULDBLOCK; its outcome is found by a write wait and
    // PendingError.
    virtual int32_t Connect(SocketHandle socket, const SocketAddress& address, uint32_t length) = 0;
    // Bytes sent, or -1. A closed peer fails the send; it never raises a
    // signal.
    virtual int64_t Send(SocketHandle socket, const void* bytes, size_t length) = 0;
    virtual int64_t SendTo(SocketHandle socket, const void* bytes, size_t length, const SocketAddress& address,
                           uint32_t addressLength) = 0;
    // Bytes received; 0 when a stream's peer closed or for an empty
    // datagram; -1 with kSocketEWOULDBLOCK when nothing is pending. Never
    // waits, whatever the socket's mode.
    virtual int64_t Receive(SocketHandle socket, void* bytes, size_t capacity) = 0;
    // As Receive, with the sender's address (*length: capacity in, length
    // out).
    virtual int64_t ReceiveFrom(SocketHandle socket, void* bytes, size_t capacity, SocketAddress* from,
                                uint32_t* length) = 0;
    // The bytes that a receive would take now (FIONREAD: on a datagram
    // socket, the size of the next datagram).
    virtual int32_t Pending(SocketHandle socket, uint32_t* bytes) = 0;
    // The socket's pending error (SO_ERROR) as a SocketError code, 0 for
    // none; the error is cleared by reading it.
    virtual int32_t PendingError(SocketHandle socket, int32_t* error) = 0;
    // Ends both directions.
    virtual int32_t Shutdown(SocketHandle socket) = 0;
    virtual int32_t Close(SocketHandle socket) = 0;
    // Waits at most timeoutMicroseconds (0: a look without waiting) until one
    // of the entries is ready, and marks each entry. The number of entries
    // ready, or -1. Any number of sockets, whatever their handles.
    virtual int32_t Wait(SocketWaitEntry* entries, size_t count, int64_t timeoutMicroseconds) = 0;
    // The addresses of a host text: numericOnly takes address texts only (no
    // name service); family Unspecified takes every family. 0, or a lookup
    // code (kSocketHOST_NOT_FOUND when the text is no address).
    virtual int32_t ResolveAddress(const char* host, SocketFamily family, bool numericOnly,
                                   std::vector<SocketAddressInfo>* results) = 0;
    // The numeric host text of an address, without port or brackets
    // ("::ffff:127.0.0.1", "::1"), NUL-terminated in text. 0, or a lookup
    // code.
    virtual int32_t NumericHost(const SocketAddress& address, uint32_t length, char* text, size_t capacity) = 0;
    // The reason of the calling thread's last failure.
    virtual int32_t LastError() = 0;
};

// The service in force (the default backend's unless a host installed
// another).
SocketService& Sockets_Service();
// Puts a service in force; null puts the default back. It must outlive its
// use.
void Sockets_InstallService(SocketService* service);
// The default service: defined by the default backend that the program links
// (platform_sockets_null).
SocketService& Sockets_DefaultService();
