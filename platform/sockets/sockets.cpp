/*
 * Holds the pointer to the service in force and the helpers that read and build raw address
 * records. The helpers look at the family first, then copy fields at the offsets of that family's
 * system record, so the rest of the program needs no system headers to handle addresses. Ports are
 * swapped between host and network order here and nowhere else in the helpers' callers' view.
 */
#include "platform/sockets/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<SocketService*> g_service{nullptr};

// The copies into SocketAddress below rely on this size.
static_assert(sizeof(SocketAddress) >= sizeof(sockaddr_storage), "an address holds every family");
static_assert(sizeof(sockaddr_in6) == kSocketAddressIPv6Length, "the IPv6 record's length");

// Copied out rather than read through a cast pointer, as the bytes are not a sockaddr object. A
// fresh record is all zeros, which is AF_UNSPEC, so the helpers treat it as having no family.
sa_family_t RawFamily(const SocketAddress& address)
{
    sa_family_t family = 0;
    std::memcpy(&family, address.bytes + offsetof(sockaddr, sa_family), sizeof family);
    return family;
}

} // namespace

SocketService& Sockets_Service()
{
    // The acquire pairs with the release in Sockets_InstallService, so a thread that sees the
    // pointer also sees the service fully built.
    SocketService* service = g_service.load(std::memory_order_acquire);
    return service != nullptr ? *service : Sockets_DefaultService();
}

void Sockets_InstallService(SocketService* service) { g_service.store(service, std::memory_order_release); }

SocketFamily SocketAddress_Family(const SocketAddress& address)
{
    switch (RawFamily(address)) {
    case AF_INET: return SocketFamily::IPv4;
    case AF_INET6: return SocketFamily::IPv6;
    default: return SocketFamily::Unspecified;
    }
}

uint16_t SocketAddress_Port(const SocketAddress& address)
{
    in_port_t port = 0;
    switch (RawFamily(address)) {
    case AF_INET: std::memcpy(&port, address.bytes + offsetof(sockaddr_in, sin_port), sizeof port); break;
    case AF_INET6: std::memcpy(&port, address.bytes + offsetof(sockaddr_in6, sin6_port), sizeof port); break;
    default: return 0;
    }
    return ntohs(port);
}

void SocketAddress_SetPort(SocketAddress* address, uint16_t port)
{
    const in_port_t raw = htons(port);
    switch (RawFamily(*address)) {
    case AF_INET: std::memcpy(address->bytes + offsetof(sockaddr_in, sin_port), &raw, sizeof raw); break;
    case AF_INET6: std::memcpy(address->bytes + offsetof(sockaddr_in6, sin6_port), &raw, sizeof raw); break;
    // Another family has no known place for a port, so its bytes stay unchanged.
    default: break;
    }
}

SocketAddress SocketAddress_IPv6Any(uint16_t port)
{
    sockaddr_in6 record{};
    record.sin6_family = AF_INET6;
    record.sin6_port = htons(port);
    record.sin6_addr = in6addr_any;
    SocketAddress address;
    std::memcpy(address.bytes, &record, sizeof record);
    return address;
}

SocketAddress SocketAddress_IPv6AllNodes(uint16_t port)
{
    sockaddr_in6 record{};
    record.sin6_family = AF_INET6;
    record.sin6_port = htons(port);
    record.sin6_addr.s6_addr[0] = 0xFF;
    record.sin6_addr.s6_addr[1] = 0x02;
    record.sin6_addr.s6_addr[15] = 0x01;
    SocketAddress address;
    std::memcpy(address.bytes, &record, sizeof record);
    return address;
}

bool SocketAddress_IsIPv6AllNodes(const SocketAddress& address)
{
    if (RawFamily(address) != AF_INET6) return false;
    // The port 0 here does not matter, because only the 16 address bytes are compared.
    const SocketAddress group = SocketAddress_IPv6AllNodes(0);
    const size_t at = offsetof(sockaddr_in6, sin6_addr);
    return std::memcmp(address.bytes + at, group.bytes + at, sizeof(in6_addr)) == 0;
}

bool SocketAddress_IPv4Bytes(const SocketAddress& address, uint8_t out[4])
{
    if (RawFamily(address) != AF_INET) return false;
    std::memcpy(out, address.bytes + offsetof(sockaddr_in, sin_addr), 4);
    return true;
}

bool SocketAddress_SameHost(const SocketAddress& a, const SocketAddress& b)
{
    const sa_family_t family = RawFamily(a);
    if (family != RawFamily(b)) return false;
    switch (family) {
    case AF_INET: {
        const size_t at = offsetof(sockaddr_in, sin_addr);
        return std::memcmp(a.bytes + at, b.bytes + at, sizeof(in_addr)) == 0;
    }
    case AF_INET6: {
        const size_t at = offsetof(sockaddr_in6, sin6_addr);
        return std::memcmp(a.bytes + at, b.bytes + at, sizeof(in6_addr)) == 0;
    }
    // Two records without a known family never match, even when their bytes are equal.
    default: return false;
    }
}
