// Feeds arbitrary datagrams to a running game's UDP socket with reliable UDP
// on, from four senders of the target's own on 127.0.0.1, on a clock that
// moves only when the input says: the checks on receipt, the rings of
// numbers, the acknowledgement lists (received, and sent back), the resends
// and the forgetting of silent peers all run as each frame's network poll
// runs them. The game's Networking event reads its map and the message's
// buffer, and the game also sends reliable datagrams of its own, which the
// input may acknowledge.
//
// Input: operations, each a byte whose low two bits say what:
//   0  a datagram: bits 2-3 name the sender, then a length byte and that many
//      bytes (fewer when the input ends first);
//   1  the clock moves on by the next byte times 100 ms, then a poll;
//   2  the game sends a reliable datagram to the sender of bits 2-3 (at most
//      four an input);
//   3  a poll.
// Each input ends with the clock moved on past every resend and silence, so
// the next one starts with no peer and nothing pending.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sockets/posix/posix_sockets.h"
#include "platform/threads/performance_clock.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/networking_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

// Microseconds that move only when the input says.
class InputClock final : public PerformanceClock {
public:
    std::atomic<int64_t> now{1'000'000'000};
    bool QueryFrequency(int64_t* ticksPerSecond) override
    {
        *ticksPerSecond = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* ticks) override
    {
        *ticks = now.load();
        return true;
    }
    void WaitTimeout(uint32_t) override {}
};

struct Harness {
    InputClock clock;
    int senders[4] = {-1, -1, -1, -1};
    int senderPorts[4] = {};
    int slot = -1;  // the game's reliable socket
    int port = 0;   // its port
    int buffer = -1;
};

int BindUdp(int* port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        abort();
    *port = ntohs(address.sin_port);
    return fd;
}

// What the game sent the senders is read and dropped, so their queues never
// fill.
void Drain(const Harness& h)
{
    uint8_t bytes[2048];
    for (int fd : h.senders)
        while (recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
        }
}

// Polls until the game's socket has nothing pending (a poll reads a share
// at most).
void PollAll(const Harness& h)
{
    for (int i = 0; i < 8; ++i) {
        Network_Poll();
        const zvSocket* socket = Network_SlotSocket(h.slot);
        uint32_t pending = 0;
        if (socket == nullptr || Sockets_Service().Pending(socket->m_Handle, &pending) != 0 || pending == 0) break;
    }
    Drain(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness h;
    static const bool once = [] {
        fuzz_game::Start("reliable-udp-fuzz", kNetworkingGame);
        Sockets_InstallService(&Sockets_PosixService());
        PerformanceClock_InstallService(&h.clock);
        for (int i = 0; i < 4; ++i) h.senders[i] = BindUdp(&h.senderPorts[i]);
        h.slot = static_cast<int>(CallReal("network_create_socket_ext", {Real(1), Real(0)}));
        const zvSocket* socket = Network_SlotSocket(h.slot);
        if (socket == nullptr) abort();
        SocketAddress bound;
        uint32_t length = kSocketAddressCapacity;
        if (Sockets_Service().LocalAddress(socket->m_Handle, &bound, &length) != 0) abort();
        h.port = SocketAddress_Port(bound);
        Do("network_set_config", {Real(2), Real(h.slot)});
        h.buffer = static_cast<int>(CallReal("buffer_create", {Real(16), Real(1), Real(1)}));
        Do("buffer_write", {Real(h.buffer), Real(11), Text("fuzz")});
        return true;
    }();
    (void)once;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(h.port));
    int sends = 0;
    for (size_t at = 0; at < size;) {
        const uint8_t op = data[at++];
        const int sender = (op >> 2) & 3;
        switch (op & 3) {
        case 0: {
            const size_t length = at < size ? data[at++] : 0;
            const size_t n = length < size - at ? length : size - at;
            sendto(h.senders[sender], data + at, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            at += n;
            break;
        }
        case 1:
            h.clock.now += (at < size ? data[at++] : 0) * 100'000;
            PollAll(h);
            break;
        case 2:
            if (++sends <= 4)
                Do("network_send_udp", {Real(h.slot), Text("127.0.0.1"), Real(h.senderPorts[sender]), Real(h.buffer),
                                        Real(5)});
            break;
        default:
            PollAll(h);
        }
    }
    PollAll(h);
    // Past every resend and silence: the peers are forgotten and the sends
    // given up, so each input starts afresh.
    for (int i = 0; i < 3 && (g_ReliablePeers.Count() != 0 || !g_ReliablePending.sends.empty()); ++i) {
        h.clock.now += kReliableGiveUpAfter + kReliablePeerSilence;
        PollAll(h);
    }
    if (g_ReliablePeers.Count() != 0 || !g_ReliablePending.sends.empty()) abort();
    ErrorFlag = false;
    return 0;
}
