#pragma once
// The far side of the runner's sockets in tests: plain POSIX sockets on
// loopback (127.0.0.1, or ::1 where the machine has it) on ports the system
// hands out, speaking the game protocol's frames and handshake byte by byte.
// Every wait is bounded; nothing reaches the network.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/net/game_protocol.h"

namespace peer {

using Bytes = std::vector<uint8_t>;

// A descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void Reset()
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A loopback address text and its family.
struct Loopback {
    const char* text;  // what the runner is given
    int family;
};
constexpr Loopback kLoopbackV4{"127.0.0.1", AF_INET};
constexpr Loopback kLoopbackV6{"::1", AF_INET6};

inline sockaddr_storage Address(int family, int port)
{
    sockaddr_storage storage{};
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(static_cast<uint16_t>(port));
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
    }
    return storage;
}

inline socklen_t AddressLength(int family) { return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }

inline int BoundPort(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return storage.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

// Whether the machine's loopback speaks IPv6 (containers may lack ::1).
inline bool HasIPv6Loopback()
{
    Fd fd(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    const sockaddr_storage address = Address(AF_INET6, 0);
    return bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), AddressLength(AF_INET6)) == 0;
}

// A listening TCP socket on loopback; *port is the port it got.
inline Fd ListenTcp(int family, int* port)
{
    Fd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_storage address = Address(family, 0);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), AddressLength(family)) != 0 ||
        listen(fd.get(), 16) != 0)
        return Fd();
    *port = BoundPort(fd.get());
    return fd;
}

// A UDP socket bound on loopback; *port is the port it got.
inline Fd BindUdp(int family, int* port)
{
    Fd fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_storage address = Address(family, 0);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), AddressLength(family)) != 0) return Fd();
    *port = BoundPort(fd.get());
    return fd;
}

// A loopback port that nothing listens on.
inline int ClosedPort()
{
    int port = 0;
    { Fd fd = ListenTcp(AF_INET, &port); }
    return port;
}

inline bool Readable(int fd, int milliseconds)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, milliseconds) > 0;
}

inline Fd AcceptWithin(int listening, int milliseconds = 5000)
{
    if (!Readable(listening, milliseconds)) return Fd();
    return Fd(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
}

inline Fd ConnectTcp(int family, int port)
{
    Fd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_storage address = Address(family, port);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), AddressLength(family)) != 0) return Fd();
    const int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool SendAll(int fd, const void* bytes, size_t length)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t sent = send(fd, at, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}
inline bool SendAll(int fd, const Bytes& bytes) { return SendAll(fd, bytes.data(), bytes.size()); }

inline bool SendDatagram(int fd, int family, int port, const Bytes& bytes)
{
    const sockaddr_storage address = Address(family, port);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                  AddressLength(family)) == static_cast<ssize_t>(bytes.size());
}

// Up to count bytes, waiting at most milliseconds for each piece; fewer when
// the peer closed or went quiet.
inline Bytes Receive(int fd, size_t count, int milliseconds = 5000)
{
    Bytes bytes;
    uint8_t chunk[4096];
    while (bytes.size() < count && Readable(fd, milliseconds)) {
        const size_t want = count - bytes.size() < sizeof chunk ? count - bytes.size() : sizeof chunk;
        const ssize_t got = recv(fd, chunk, want, 0);
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

// True when the peer closed the connection (within the wait).
inline bool PeerClosed(int fd, int milliseconds = 5000)
{
    uint8_t byte = 0;
    return Readable(fd, milliseconds) && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes bytes(words.size() * 4);
    size_t at = 0;
    for (uint32_t word : words) {
        Protocol_WriteWord(bytes.data() + at, word);
        at += 4;
    }
    return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A game frame around a payload.
inline Bytes Frame(const Bytes& payload)
{
    return Concat({Words({kFrameMagic, kFrameHeaderSize, static_cast<uint32_t>(payload.size())}), payload});
}

inline Bytes Greeting() { return Bytes(kHandshakeGreeting, kHandshakeGreeting + kHandshakeGreetingSize); }
inline Bytes Reply(uint32_t last = 0) { return Words({kHandshakeReplyWord1, kHandshakeReplyWord2, 16, last}); }
inline Bytes Accept() { return Words({kHandshakeAcceptWord1, kHandshakeAcceptWord2, 12}); }
inline Bytes Refusal() { return Text("QL:BYE"); }

} // namespace peer
