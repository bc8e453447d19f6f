// Feeds arbitrary bytes, in arbitrary pieces, to the game protocol's stream
// readers of a running game: the framed reader of a socket of the game's
// own, the game's handshaking server reading a client, and the client's
// handshake, polled frame by frame or blocking. The far side is a plain
// socket of the target on 127.0.0.1 that sends the pieces, with a network
// poll (what each frame runs) after each, then closes; the game's
// Networking event reads its map and the message's buffer.
//
// Input: a selector byte (its value modulo 4: 0 a socket of the game's own
// after a raw connect, 1 a client of the game's server, 2 the polled
// handshake, 3 the blocking one), then pieces, each a length byte (the
// piece's length less one) and its bytes; a piece cut short by the end of
// the input is sent as it is.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sockets/posix/posix_sockets.h"
#include "runner/net/server.h"
#include "runner/net/socket_slots.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/networking_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

struct Harness {
    int listening = -1;  // where the game's sockets connect
    int port = 0;
    int server = -1;  // the game's server's slot
    int serverPort = 0;
};

int Listen(int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        abort();
    *port = ntohs(address.sin_port);
    return fd;
}

int Accept(int listening)
{
    pollfd entry{listening, POLLIN, 0};
    if (poll(&entry, 1, 5000) <= 0) return -1;
    return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

void SendAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

using Pieces = std::vector<std::vector<uint8_t>>;

Pieces Cut(const uint8_t* data, size_t size)
{
    Pieces pieces;
    size_t at = 0;
    while (at < size) {
        const size_t length = static_cast<size_t>(data[at++]) + 1;
        const size_t n = length < size - at ? length : size - at;
        pieces.emplace_back(data + at, data + at + n);
        at += n;
    }
    return pieces;
}

// Sends each piece with a poll after it, closes, and polls until the game
// has read everything (a poll reads a share at most).
void Feed(int fd, const Pieces& pieces)
{
    for (const std::vector<uint8_t>& piece : pieces) {
        SendAll(fd, piece.data(), piece.size());
        Network_Poll();
    }
    close(fd);
    for (int i = 0; i < 8; ++i) Network_Poll();
}

// A socket of the game's own, connected to the harness (raw, or with the
// handshake polled or blocking); its slot, or -1.
int GameSocket(const Harness& h, const char* connect, bool polled)
{
    const int slot = static_cast<int>(CallReal("network_create_socket", {Real(0)}));
    if (slot < 0) return -1;
    Do("network_set_config", {Real(1), Real(polled ? 1 : 0)});
    Do(connect, {Real(slot), Text("127.0.0.1"), Real(h.port)});
    Do("network_set_config", {Real(1), Real(0)});
    return slot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness h = [] {
        fuzz_game::Start("stream-fuzz", kNetworkingGame);
        Sockets_InstallService(&Sockets_PosixService());
        Harness made;
        made.listening = Listen(&made.port);
        made.server = static_cast<int>(CallReal("network_create_server", {Real(0), Real(0), Real(4)}));
        const zvServer* server = made.server >= 0 ? g_NetworkSlots.slots[made.server].server : nullptr;
        if (server == nullptr || !server->m_Listening) abort();
        made.serverPort = server->m_Listening->m_Port;
        // A polled handshake still short when its peer stops gives up soon.
        Do("network_set_config", {Real(0), Real(200)});
        return made;
    }();
    if (size < 1) return 0;
    const Pieces pieces = Cut(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
    case 2: {
        const bool polled = data[0] % 4 == 2;
        const int slot = GameSocket(h, polled ? "network_connect" : "network_connect_raw", polled);
        const int fd = Accept(h.listening);
        if (fd >= 0) Feed(fd, pieces);
        if (slot >= 0) Do("network_destroy", {Real(slot)});
        break;
    }
    case 1: {
        const int fd = Connect(h.serverPort);
        if (fd < 0) break;
        Feed(fd, pieces);
        // The server says goodbye to its client once it has read the close.
        const zvServer* server = g_NetworkSlots.slots[h.server].server;
        for (int i = 0; i < 50 && server->m_ClientCount > 0; ++i) Network_Poll();
        break;
    }
    default: {
        // The blocking handshake waits inside the connect: the harness sends
        // from a thread of its own meanwhile.
        std::thread far([&pieces] {
            const int fd = Accept(h.listening);
            if (fd < 0) return;
            for (const std::vector<uint8_t>& piece : pieces) SendAll(fd, piece.data(), piece.size());
            close(fd);
        });
        const int slot = GameSocket(h, "network_connect", false);
        far.join();
        for (int i = 0; i < 8; ++i) Network_Poll();
        if (slot >= 0) Do("network_destroy", {Real(slot)});
        break;
    }
    }
    ErrorFlag = false;
    return 0;
}
