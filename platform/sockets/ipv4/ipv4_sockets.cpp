/*
 * A socket service that lets callers written for IPv6 addresses work over IPv4 sockets. It opens
 * only IPv4 sockets, rewrites the addresses passed to bind, connect and send into their IPv4 form,
 * and leaves the system work to the POSIX service. Addresses coming back from the system are
 * passed on as that service reports them, while lookup results are converted to IPv4. The wrapper
 * keeps no state of its own.
 */
#include "platform/sockets/ipv4/ipv4_sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/sockets/posix/posix_sockets.h"

namespace {

// The IPv4 form of an address, with its length; false when it has none (the
// address then goes to the system as it is, which refuses its family).
bool ToIPv4(const SocketAddress& address, SocketAddress* out, uint32_t* length)
{
    // On false neither out nor length has been written, so callers can pass their own length
    // variable and still use its original value in the fallback.
    switch (SocketAddress_Family(address)) {
    case SocketFamily::IPv4:
        *out = address;
        *length = sizeof(sockaddr_in);
        return true;
    case SocketFamily::IPv6: {
        sockaddr_in6 v6{};
        // Copied rather than cast, so that the byte buffer's alignment and type do not matter.
        std::memcpy(&v6, address.bytes, sizeof v6);
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        // Both ports are in network byte order, so no conversion is needed.
        v4.sin_port = v6.sin6_port;
        const uint8_t* b = v6.sin6_addr.s6_addr;
        static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (SocketAddress_IsIPv6AllNodes(address)) {
            // The all-nodes group becomes 255.255.255.255.
            v4.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        } else if (IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr)) {
            v4.sin_addr.s_addr = htonl(INADDR_ANY);
        } else if (std::memcmp(b, kMappedPrefix, sizeof kMappedPrefix) == 0) {
            std::memcpy(&v4.sin_addr, b + 12, 4);
        } else {
            // An ordinary IPv6 address such as 2001:db8::1 has no IPv4 counterpart.
            return false;
        }
        *out = SocketAddress{};
        std::memcpy(out->bytes, &v4, sizeof v4);
        *length = sizeof v4;
        return true;
    }
    default: return false;
    }
}

class IPv4Sockets final : public SocketService {
public:
    // The requested family is ignored: a caller asking for IPv6 gets an IPv4 socket too.
    SocketHandle Open(SocketFamily, SocketType type) override { return Posix().Open(SocketFamily::IPv4, type); }

    int32_t SetOption(SocketHandle socket, SocketOption option, int32_t value) override
    {
        // The option belongs to IPv6 sockets and would be refused on an IPv4 one, so it is
        // reported as set without asking the system.
        if (option == SocketOption::V6Only) return 0;
        return Posix().SetOption(socket, option, value);
    }

    // Broadcasts go to the IPv4 broadcast address: there is no group.
    int32_t JoinAllNodes(SocketHandle) override { return 0; }

    int32_t Bind(SocketHandle socket, const SocketAddress& address, uint32_t length) override
    {
        SocketAddress v4;
        // The conversion also replaces length with the size of sockaddr_in, which has to match the
        // converted address.
        if (ToIPv4(address, &v4, &length)) return Posix().Bind(socket, v4, length);
        return Posix().Bind(socket, address, length);
    }

    int32_t Listen(SocketHandle socket, int32_t backlog) override { return Posix().Listen(socket, backlog); }

    int32_t LocalAddress(SocketHandle socket, SocketAddress* address, uint32_t* length) override
    {
        return Posix().LocalAddress(socket, address, length);
    }

    SocketHandle Accept(SocketHandle socket, SocketAddress* peer, uint32_t* length) override
    {
        return Posix().Accept(socket, peer, length);
    }

    int32_t Connect(SocketHandle socket, const SocketAddress& address, uint32_t length) override
    {
        SocketAddress v4;
        if (ToIPv4(address, &v4, &length)) return Posix().Connect(socket, v4, length);
        return Posix().Connect(socket, address, length);
    }

    int64_t Send(SocketHandle socket, const void* bytes, size_t length) override
    {
        return Posix().Send(socket, bytes, length);
    }

    // Sending to the all-nodes group first turns on the socket's broadcast option, on every such
    // send; if that fails, nothing is sent and the result is -1. Other addresses leave the option
    // alone.
    int64_t SendTo(SocketHandle socket, const void* bytes, size_t length, const SocketAddress& address,
                   uint32_t addressLength) override
    {
        SocketAddress v4;
        if (!ToIPv4(address, &v4, &addressLength)) return Posix().SendTo(socket, bytes, length, address, addressLength);
        // The all-nodes group is the broadcast address here, which the
        // system sends to only from a socket that asked for it.
        if (SocketAddress_IsIPv6AllNodes(address) && Posix().SetOption(socket, SocketOption::Broadcast, 1) != 0)
            return -1;
        return Posix().SendTo(socket, bytes, length, v4, addressLength);
    }

    int64_t Receive(SocketHandle socket, void* bytes, size_t capacity) override
    {
        return Posix().Receive(socket, bytes, capacity);
    }

    int64_t ReceiveFrom(SocketHandle socket, void* bytes, size_t capacity, SocketAddress* from,
                        uint32_t* length) override
    {
        return Posix().ReceiveFrom(socket, bytes, capacity, from, length);
    }

    int32_t Pending(SocketHandle socket, uint32_t* bytes) override { return Posix().Pending(socket, bytes); }
    int32_t PendingError(SocketHandle socket, int32_t* error) override { return Posix().PendingError(socket, error); }
    int32_t Shutdown(SocketHandle socket) override { return Posix().Shutdown(socket); }
    int32_t Close(SocketHandle socket) override { return Posix().Close(socket); }

    int32_t Wait(SocketWaitEntry* entries, size_t count, int64_t timeoutMicroseconds) override
    {
        return Posix().Wait(entries, count, timeoutMicroseconds);
    }

    int32_t ResolveAddress(const char* host, SocketFamily family, bool numericOnly,
                           std::vector<SocketAddressInfo>* results) override
    {
        // An IPv6 lookup is the layer asking for the mapped form of an IPv4
        // address it found; any other is a host's IPv4 addresses, by name too.
        const bool v6 = family == SocketFamily::IPv6;
        // The numeric-only flag is passed on for IPv6 lookups alone; for any other family it is
        // dropped, so a host name is resolved even when the caller set it.
        const int32_t code =
            Posix().ResolveAddress(host, v6 ? SocketFamily::IPv6 : SocketFamily::IPv4, v6 && numericOnly, results);
        if (code != 0) return code;
        // Each result is rewritten to IPv4 and those without such a form are left out, so the list
        // can come back shorter, in the same order.
        std::vector<SocketAddressInfo> found;
        for (const SocketAddressInfo& result : *results) {
            SocketAddressInfo info;
            if (!ToIPv4(result.address, &info.address, &info.length)) continue;
            info.family = SocketFamily::IPv4;
            found.push_back(info);
        }
        // Worked out before the list is overwritten, because it needs the original. Two plain IPv6
        // results leave nothing and give host not found, while a successful lookup that was empty
        // from the start stays a success.
        const bool none = found.empty() && !results->empty();
        *results = std::move(found);
        return none ? kSocketHOST_NOT_FOUND : 0;
    }

    int32_t NumericHost(const SocketAddress& address, uint32_t length, char* text, size_t capacity) override
    {
        return Posix().NumericHost(address, length, text, capacity);
    }

    int32_t LastError() override { return Posix().LastError(); }

private:
    static SocketService& Posix() { return Sockets_PosixService(); }
};

} // namespace

SocketService& Sockets_IPv4Service()
{
    // Built on the first call, which C++ makes safe between threads, and shared by all callers.
    static IPv4Sockets service;
    return service;
}
