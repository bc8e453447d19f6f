// Datagrams between two sockets of one game on 127.0.0.1, sent by the
// network builtins and delivered as Networking events by the frame's poll
// (Network_Poll), beside the anchor, a plain sendto/recvfrom loop over two
// bare UDP sockets in the same run:
//   raw_16 / raw_1k: network_send_udp_raw, 16-byte and 1 KB payloads;
//   reliable_16 / reliable_1k: network_send_udp with reliable UDP on at
//     both ends (the header, the checksum, the pending copy, the receiver's
//     ring and the acknowledgements the poll sends and takes);
//   plain_16 / plain_1k: sendto and recvfrom of the same payloads;
//   echo_raw / echo_plain: one 16-byte datagram there and back, the game's
//     side answering from its Networking event.
// Each iteration sends a batch of datagrams that the receiver's queue holds
// whole, then polls until every one was delivered; a batch that does not
// arrive within a second ends the run. The game's event is a native function
// that counts (and, for the echo, answers through network_send_udp_raw).
// main prints the ratios (goals: the raw builtin path at most 2 per datagram
// against the plain loop; reliable at most 1.5 against the raw path) of the
// medians of rounds in which every case runs once, in turn (bench/rounds.h).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/sockets/posix/posix_sockets.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"
#include "bench/rounds.h"

namespace {

constexpr int kBatch = 64;  // datagrams an iteration: the receiver's queue holds them all

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_network: %s\n", what);
    std::exit(1);
}

int32_t BuiltinId(const char* name)
{
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) Fail(name);
    return id;
}

// A builtin called as the game's code calls it; its number result.
double Call(int32_t id, std::vector<RValue> args)
{
    RValue result = RValue_Unset();
    Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : -1000;
    RValue_Release(&result);
    for (RValue& arg : args) RValue_Release(&arg);
    return value;
}

RValue Text(const char* text)
{
    RValue value = RValue_Unset();
    builtin::SetText(&value, text);
    return value;
}

struct Events {
    int64_t delivered = 0;
    bool echo = false;  // the receiving slot answers each datagram
    int32_t echoSlot = -1;
    int32_t sendRaw = -1;
};
Events g_events;

// The Networking event of the game's one instance.
void OnNetworking(CInstance*, CInstance*, CCode*, RValue*)
{
    const CDS_Map* map = DsMap_Get(g_AsyncRequests.asyncLoad);
    if (map == nullptr) Fail("an event without its map");
    ++g_events.delivered;
    if (!g_events.echo) return;
    double id = -1, buffer = -1, size = 0, port = 0;
    std::string ip;
    map->ForEach([&](const CDS_MapElement* element) {
        const std::string key = RValue_GetCString(&element->m_key);
        if (key == "ip") ip = RValue_GetCString(&element->m_value);
        else if (key == "id") id = element->m_value.val;
        else if (key == "buffer") buffer = element->m_value.val;
        else if (key == "size") size = element->m_value.val;
        else if (key == "port") port = element->m_value.val;
    });
    if (static_cast<int32_t>(id) != g_events.echoSlot) return;
    Call(g_events.sendRaw,
         {RValue_Real(id), Text(ip.c_str()), RValue_Real(port), RValue_Real(buffer), RValue_Real(size)});
}

// A game of one instance handling the Networking event, played as start-up
// plays it; the builtins are the game's.
struct Game {
    Game()
    {
        gamedata::GameDataBuilder b;
        gamedata::CodeEntry code;
        code.name = "net";
        code.words = {0x9D0F0000u};  // exit.i; the native function runs instead
        const int net = b.AddCode(code);
        gamedata::ObjectInfo listener;
        listener.name = "listener";
        listener.events.push_back({7, 68, net});
        const int object = b.AddObject(listener);
        b.Header().roomOrder = {0};
        b.Header().lastInstanceId = 100001;
        b.AddRoom(gamedata::RoomInfo{"r0", "", 64, 64, 1000, false, 0, true, -1, {{0, 0, object, 100001}}});
        const std::vector<uint8_t> bytes = b.Build();
        Runner_InitGlobals();
        Code_Function_FreeAll();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) Fail("the game did not load");
        Variable_InitGlobalDeclared();
        static CompiledFunctionRecord record{"net", &OnNetworking};
        for (int32_t i = 0; i < g_CodeTableCount; ++i)
            if (CCode* c = g_ppCodeTable[i]; c != nullptr && std::strcmp(c->i_pName, "net") == 0) c->i_pFunc = &record;
        if (!PrepareGame()) Fail("the game did not start");
        Run_Start();
    }
};

int LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail("getsockname");
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// Two UDP sockets of the game: a sender and a bound receiver, each in a
// slot, a buffer of the payload, reliable UDP on at both ends or off.
struct Pair {
    Pair(int32_t payload, bool reliable) : size(payload)
    {
        sendUdp = BuiltinId("network_send_udp");
        sendRaw = BuiltinId("network_send_udp_raw");
        sender = static_cast<int32_t>(Call(BuiltinId("network_create_socket_ext"), {RValue_Real(1), RValue_Real(0)}));
        receiver =
            static_cast<int32_t>(Call(BuiltinId("network_create_socket_ext"), {RValue_Real(1), RValue_Real(0)}));
        if (sender < 0 || receiver < 0) Fail("no sockets");
        port = LocalPort(static_cast<int>(g_NetworkSlots.slots[receiver].socket->m_Handle));
        senderPort = LocalPort(static_cast<int>(g_NetworkSlots.slots[sender].socket->m_Handle));
        const int32_t config = BuiltinId("network_set_config");
        Call(config, {RValue_Real(reliable ? 2 : 3), RValue_Real(sender)});
        Call(config, {RValue_Real(reliable ? 2 : 3), RValue_Real(receiver)});
        buffer = Buffer_Create(payload, eBuffer_Fixed, 1);
        std::memset(Buffer_Get(buffer)->GetData(), 0x5A, static_cast<size_t>(payload));
        g_events.sendRaw = sendRaw;
    }
    ~Pair()
    {
        Network_DestroySocket(sender);
        Network_DestroySocket(receiver);
        Buffer_Free(buffer);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    double Send(int32_t builtin, int32_t from, int to) const
    {
        return Call(builtin, {RValue_Real(from), Text("127.0.0.1"), RValue_Real(to), RValue_Real(buffer),
                              RValue_Real(size)});
    }

    // Polls until `target` events were delivered; false after a second.
    static bool PollUntil(int64_t target)
    {
        const double start = Seconds();
        while (g_events.delivered < target) {
            Network_Poll();
            if (Seconds() - start > 1.0) return false;
        }
        return true;
    }

    int32_t size;
    int32_t sendUdp = -1, sendRaw = -1;
    int32_t sender = -1, receiver = -1;
    int port = 0, senderPort = 0;
    int32_t buffer = -1;
};

void BM_Builtin(benchmark::State& state, int32_t payload, bool reliable)
{
    Pair pair(payload, reliable);
    g_events.echo = false;
    const int32_t builtin = reliable ? pair.sendUdp : pair.sendRaw;
    for (auto _ : state) {
        const int64_t target = g_events.delivered + kBatch;
        for (int i = 0; i < kBatch; ++i)
            if (pair.Send(builtin, pair.sender, pair.port) != payload) Fail("a send failed");
        if (!Pair::PollUntil(target)) Fail("a batch was not delivered");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

// Two bare UDP sockets on 127.0.0.1.
struct PlainPair {
    PlainPair()
    {
        for (int& fd : fds) {
            fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("plain socket");
        }
        for (int k = 0; k < 2; ++k) {
            to[k].sin_family = AF_INET;
            to[k].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to[k].sin_port = htons(static_cast<uint16_t>(LocalPort(fds[k])));
        }
    }
    ~PlainPair()
    {
        for (int fd : fds) close(fd);
    }
    PlainPair(const PlainPair&) = delete;
    PlainPair& operator=(const PlainPair&) = delete;

    void Send(int from, const std::vector<uint8_t>& bytes) const
    {
        const int other = 1 - from;
        if (sendto(fds[from], bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to[other]),
                   sizeof to[other]) != static_cast<ssize_t>(bytes.size()))
            Fail("sendto");
    }
    // One datagram (waiting for it): its size.
    ssize_t Receive(int at, std::vector<uint8_t>& area) const
    {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        return recvfrom(fds[at], area.data(), area.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    }

    int fds[2] = {-1, -1};
    sockaddr_in to[2] = {};
};

void BM_Plain(benchmark::State& state, int32_t payload)
{
    PlainPair pair;
    const std::vector<uint8_t> bytes(static_cast<size_t>(payload), 0x5A);
    std::vector<uint8_t> area(64 * 1024);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) pair.Send(0, bytes);
        for (int i = 0; i < kBatch; ++i)
            if (pair.Receive(1, area) != payload) Fail("recvfrom");
        benchmark::DoNotOptimize(area.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

// One datagram from the sender to the receiving slot, whose event answers
// through network_send_udp_raw; the answer is the sender's event.
void BM_EchoRaw(benchmark::State& state)
{
    Pair pair(16, false);
    g_events.echo = true;
    g_events.echoSlot = pair.receiver;
    for (auto _ : state) {
        const int64_t target = g_events.delivered + 2;
        if (pair.Send(pair.sendRaw, pair.sender, pair.port) != 16) Fail("a send failed");
        if (!Pair::PollUntil(target)) Fail("no answer");
    }
    g_events.echo = false;
}

void BM_EchoPlain(benchmark::State& state)
{
    PlainPair pair;
    const std::vector<uint8_t> bytes(16, 0x5A);
    std::vector<uint8_t> area(64 * 1024);
    for (auto _ : state) {
        pair.Send(0, bytes);
        const ssize_t got = pair.Receive(1, area);
        pair.Send(1, std::vector<uint8_t>(area.begin(), area.begin() + got));
        if (pair.Receive(0, area) != 16) Fail("recvfrom");
    }
}

// The cases, a batch (or a round trip) an iteration, and the datagrams of one.
const struct {
    const char* name;
    int perIteration;
} kCases[] = {{"BM_Network/plain_16", kBatch}, {"BM_Network/raw_16", kBatch},  {"BM_Network/reliable_16", kBatch},
              {"BM_Network/plain_1k", kBatch}, {"BM_Network/raw_1k", kBatch},  {"BM_Network/reliable_1k", kBatch},
              {"BM_Network/echo_plain", 1},    {"BM_Network/echo_raw", 1}};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    Sockets_InstallService(&Sockets_PosixService());
    Game game;
    // Each case a bounded number of batches a round.
    benchmark::RegisterBenchmark("BM_Network/plain_16", BM_Plain, 16)->Iterations(300);
    benchmark::RegisterBenchmark("BM_Network/raw_16", BM_Builtin, 16, false)->Iterations(300);
    benchmark::RegisterBenchmark("BM_Network/reliable_16", BM_Builtin, 16, true)->Iterations(300);
    benchmark::RegisterBenchmark("BM_Network/plain_1k", BM_Plain, 1024)->Iterations(300);
    benchmark::RegisterBenchmark("BM_Network/raw_1k", BM_Builtin, 1024, false)->Iterations(300);
    benchmark::RegisterBenchmark("BM_Network/reliable_1k", BM_Builtin, 1024, true)->Iterations(300);
    benchmark::RegisterBenchmark("BM_Network/echo_plain", BM_EchoPlain)->Iterations(5000);
    benchmark::RegisterBenchmark("BM_Network/echo_raw", BM_EchoRaw)->Iterations(5000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<std::string> names;
    for (const auto& c : kCases) names.push_back(c.name);
    const std::map<std::string, bench::RoundTimes> times = bench::RunInRounds(rounds, names);
    benchmark::Shutdown();
    std::printf("\ncase                    ns per datagram (per round trip for the echoes), wall time: median "
                "(fastest-slowest)\n");
    std::map<std::string, double> median;
    for (const auto& c : kCases) {
        auto it = times.find(c.name);
        if (it == times.end()) continue;
        const bench::Spread r = it->second.Real();
        median[c.name] = r.median / c.perIteration;
        std::printf("%-22s %10.0f (%.0f-%.0f)\n", c.name + 11, r.median / c.perIteration, r.fastest / c.perIteration,
                    r.slowest / c.perIteration);
    }
    const auto ratio = [&](const char* over, const char* under) {
        const double a = median[std::string("BM_Network/") + over], b = median[std::string("BM_Network/") + under];
        return b > 0 ? a / b : 0.0;
    };
    std::printf("\nnetwork_send_udp_raw / plain loop, per datagram: 16 bytes %.2f, 1 KB %.2f (goal at most 2)\n",
                ratio("raw_16", "plain_16"), ratio("raw_1k", "plain_1k"));
    std::printf("reliable network_send_udp / network_send_udp_raw: 16 bytes %.2f, 1 KB %.2f (goal at most 1.5)\n",
                ratio("reliable_16", "raw_16"), ratio("reliable_1k", "raw_1k"));
    std::printf("echo round trip, builtins and events / plain loop: %.2f\n", ratio("echo_raw", "echo_plain"));
    return 0;
}
