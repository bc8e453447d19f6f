// A game's server under a crowd of clients, as a player's game meets it:
// Orvane plays a game made by the builder (a server for 63 clients whose
// Networking event reads each message; 60 frames a second unless --speed=N
// says otherwise) while this process, the second one, is the crowd on
// 127.0.0.1: 63 clients that connect (answering the handshake), stay silent
// for a few seconds (the unloaded frames), then send honest traffic, 10
// game frames each a frame of the game's speed for 5 seconds, and then all
// flood it with game frames without a pause, 4,096 each (64 KB; the
// system's buffers take about that much of a client at once). With --raw
// the server is raw (it sends each new client a byte, so the client knows
// it was taken: its listening queue holds 5), there is no honest traffic,
// and its 63 clients send 64 KB of raw bytes each, all at once. The game
// writes a line a frame: the microseconds since the frame before, its data
// events and the bytes they held, and the total so far. The run ends once
// the game has read all that was sent.
//
// main prints, for the quiet frames (every client connected, none sending),
// the honest ones and the busy ones (frames with data from the flood, during
// it and while its backlog is read), the median, 99th percentile and
// longest frame; for the honest traffic its pace against the quiet frames
// (the quiet median over the honest one; goal: at least 0.9), the messages
// waiting before each frame's sends (their median, and the least in the last
// second; goal: no growth, one frame's at most) and how long the last of it
// took to read once it stopped; for the flood the
// events and bytes a busy frame took, the messages read a second while a
// backlog waited (goal, with these cheap events: at least 100,000), the
// flooded pace against the quiet frames (goal: at least 0.5) and how long
// the backlog took to read once the flood stopped. Several rounds (--rounds=N,
// default 3) give the medians of each figure; --orvane=PATH plays another
// build of Orvane (a comparison of two builds).
//   bench_network_crowd [--rounds=N] [--speed=N] [--raw] [--orvane=PATH]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_protocol_peer.h"
#include "tests/support/network_game.h"
#include "tests/support/process_sockets.h"
#include "tools/console/file_console_reader.h"
#include "tools/gamedata/builder.h"

namespace {

namespace fs = std::filesystem;
using namespace netgame;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 63;
constexpr auto kQuiet = std::chrono::seconds(3);
// The honest traffic: messages a client sends each frame, for how long.
constexpr int kHonestPerFrame = 10;
constexpr auto kHonest = std::chrono::seconds(5);
// What each client floods: 16 chunks of 4 KB (256 frames, or raw bytes).
constexpr int kChunks = 16;
// A framed message's payload (its number).
constexpr long kPayload = 4;

std::string N(double n) { return Number(n); }

// One line a frame, "frame DT EVENTS BYTES TOTAL", from its Step event.
std::string CrowdGame(bool raw, int speed)
{
    const std::string create =
        Set("last", Fn("get_timer")) + Set("events", N(0)) + Set("bytes", N(0)) + Set("total", N(0)) +
        Named("server", Fn(raw ? "network_create_server_raw" : "network_create_server", {N(0), N(0), N(kClients)}));
    const std::string step =
        Set("now", Fn("get_timer")) +
        Show(Join({Text("frame "), Var("now") + Var("last") + "sub.v.v\n", Text(" "), Var("events"), Text(" "),
                   Var("bytes"), Text(" "), Var("total")})) +
        Set("last", Var("now")) + Set("events", N(0)) + Set("bytes", N(0));
    // The message is read as a game reads one: its first word.
    std::string net = IfEquals(Field("type"), 3,
                               Set("v", Fn("buffer_read", {Field("buffer"), N(raw ? 1 : 5)})) +
                                   Set("events", Var("events") + N(1) + "add.v.v\n") +
                                   Set("bytes", Var("bytes") + Field("size") + "add.v.v\n") +
                                   Set("total", Var("total") + Field("size") + "add.v.v\n"),
                               "data");
    if (raw) net += WelcomeRawClients();
    return "header speed " + std::to_string(speed) +
           "\nobject o\nevent 0 0 create\nevent 3 0 step\nevent 7 68 net\nroom r0 speed " + std::to_string(speed) +
           "\ninstance 0 0 0\nroomorder 0\n" + netgame::Code("create", create) + netgame::Code("step", step) +
           netgame::Code("net", net);
}

struct Frame {
    double ms = 0;
    long events = 0, bytes = 0, total = 0;
    Clock::time_point arrived;
};

// Orvane on the game, its frame lines as they arrive; killed at the end.
class Game {
public:
    Game(const std::string& orvane, const fs::path& root, const std::string& gamePath)
    {
        m_thread = std::thread([this, orvane, root, gamePath] {
            console_tool::RunWithConsole(
                orvane, {"-game", gamePath},
                {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(),
                 "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"},
                [this](const std::string& text) { Take(text); },
                [this](int pid) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_pid = pid;
                    m_changed.notify_all();
                });
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        });
    }
    ~Game()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pid > 0 && !m_done) kill(-m_pid, SIGKILL);
        }
        m_thread.join();
    }
    // Whether done() held within the limit (it runs under the lock).
    template <typename Done>
    bool WaitUntil(Done done, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done() || m_done; }) && done();
    }
    int Pid()
    {
        WaitUntil([&] { return m_pid > 0; }, std::chrono::seconds(30));
        return m_pid;
    }
    bool Said(const std::string& text)
    {
        return WaitUntil([&] { return m_text.find(text) != std::string::npos; }, std::chrono::seconds(30));
    }
    long Total()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return TotalLocked();
    }
    // Whether the game read `total` within the limit.
    bool WaitForTotal(long total, std::chrono::seconds limit)
    {
        return WaitUntil([&] { return TotalLocked() >= total; }, limit);
    }
    size_t FrameCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // The clients the game took so far.
    int Taken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int taken = 0;
        for (size_t at = m_text.find("Connected:"); at != std::string::npos; at = m_text.find("Connected:", at + 1))
            ++taken;
        return taken;
    }

private:
    long TotalLocked() const { return m_frames.empty() ? 0 : m_frames.back().total; }
    void Take(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += text;
        for (size_t end; (end = m_text.find('\n', m_parsed)) != std::string::npos; m_parsed = end + 1) {
            Frame f;
            double us = 0;
            if (std::sscanf(m_text.c_str() + m_parsed, "frame %lf %ld %ld %ld", &us, &f.events, &f.bytes,
                            &f.total) == 4) {
                f.ms = us / 1000.0;
                f.arrived = Clock::now();
                m_frames.push_back(f);
            }
        }
        m_changed.notify_all();
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    size_t m_parsed = 0;
    std::vector<Frame> m_frames;
    int m_pid = 0;
    bool m_done = false;
};

peer::Fd NonBlocking(peer::Fd fd)
{
    if (fd.valid()) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    return fd;
}

// The clients of the handshaking server, each joined in turn.
std::vector<peer::Fd> JoinFramed(int port)
{
    std::vector<peer::Fd> clients;
    for (int i = 0; i < kClients; ++i) {
        peer::Fd fd = peer::ConnectTcp(AF_INET, port);
        if (peer::Receive(fd.get(), kHandshakeGreetingSize) != peer::Greeting() ||
            !peer::SendAll(fd.get(), peer::Reply()) ||
            peer::Receive(fd.get(), kHandshakeAcceptSize) != peer::Accept()) {
            std::fprintf(stderr, "bench_network_crowd: client %d was not taken\n", i);
            std::exit(1);
        }
        clients.push_back(NonBlocking(std::move(fd)));
    }
    return clients;
}

// The clients of the raw server, each taken in turn (its byte read).
std::vector<peer::Fd> JoinRaw(int port)
{
    std::vector<peer::Fd> clients;
    for (int i = 0; i < kClients; ++i) {
        peer::Fd fd = peer::ConnectTcp(AF_INET, port);
        if (peer::Receive(fd.get(), 1).size() != 1) {
            std::fprintf(stderr, "bench_network_crowd: client %d was not taken\n", i);
            std::exit(1);
        }
        clients.push_back(NonBlocking(std::move(fd)));
    }
    return clients;
}

// Every client sends its chunks without a pause, as fast as the game takes
// them: the payload bytes sent (the game counts payload bytes).
long Flood(const std::vector<peer::Fd>& clients, bool raw)
{
    peer::Bytes chunk;
    for (uint32_t n = 0; n < (raw ? 1024u : 256u); ++n) {
        const peer::Bytes piece = raw ? peer::Words({n}) : peer::Frame(peer::Words({n}));
        chunk.insert(chunk.end(), piece.begin(), piece.end());
    }
    const size_t total = chunk.size() * kChunks;
    std::vector<size_t> at(clients.size(), 0);
    std::vector<pollfd> entries;
    for (const peer::Fd& fd : clients) entries.push_back({fd.get(), POLLOUT, 0});
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (std::any_of(at.begin(), at.end(), [&](size_t a) { return a < total; }) && Clock::now() < limit) {
        if (poll(entries.data(), entries.size(), 10) <= 0) continue;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!(entries[i].revents & POLLOUT) || at[i] >= total) continue;
            const size_t from = at[i] % chunk.size();
            const ssize_t sent =
                send(clients[i].get(), chunk.data() + from, chunk.size() - from, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) at[i] += static_cast<size_t>(sent);
            if (at[i] >= total) entries[i].events = 0;
        }
    }
    const long perClient = raw ? static_cast<long>(total) : 256L * 4 * kChunks;
    return perClient * static_cast<long>(clients.size());
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Each client sends kHonestPerFrame frames a frame of the game's speed, for
// kHonest, whatever the game takes (what the system cannot take yet waits in
// this process, in order). The messages sent, and the messages waiting (sent
// and not yet read by the game) before each frame's sends: their median, and
// the least in the last second (a backlog that grows never comes down to one
// frame's messages; a frame the system held back raises the median alone).
struct Honest {
    long sent = 0;
    double waitingMedian = 0, waitingLastSecond = 0;
};
template <typename ReadTotal>
Honest HonestTraffic(const std::vector<peer::Fd>& clients, int speed, ReadTotal readTotal)
{
    // What each client could not hand to the system yet.
    std::vector<peer::Bytes> unsent(clients.size());
    std::vector<uint32_t> next(clients.size(), 0);
    Honest honest;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / speed));
    const auto start = Clock::now();
    const long frames = static_cast<long>(std::chrono::duration<double>(kHonest).count() * speed);
    std::vector<double> unread;
    for (long frame = 0; frame < frames; ++frame) {
        std::this_thread::sleep_until(start + period * frame);
        // What the game has not read yet of the frames before.
        unread.push_back(static_cast<double>(honest.sent - readTotal() / kPayload));
        for (size_t i = 0; i < clients.size(); ++i) {
            for (int k = 0; k < kHonestPerFrame; ++k) {
                const peer::Bytes message = peer::Frame(peer::Words({next[i]++}));
                unsent[i].insert(unsent[i].end(), message.begin(), message.end());
            }
            const ssize_t sent =
                send(clients[i].get(), unsent[i].data(), unsent[i].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) unsent[i].erase(unsent[i].begin(), unsent[i].begin() + sent);
        }
        honest.sent += static_cast<long>(clients.size()) * kHonestPerFrame;
    }
    honest.waitingMedian = Percentile(unread, 0.5);
    if (!unread.empty())
        honest.waitingLastSecond =
            *std::min_element(unread.end() - std::min<long>(speed, static_cast<long>(unread.size())), unread.end());
    // What the system could not take yet goes now.
    for (size_t i = 0; i < clients.size(); ++i)
        if (!unsent[i].empty()) peer::SendAll(clients[i].get(), unsent[i]);
    return honest;
}

struct Figures {
    double quietMedian = 0, quietP99 = 0, quietMax = 0;
    double honestMedian = 0, honestP99 = 0, honestMax = 0;
    double honestWaitingMedian = 0, honestWaitingLastSecond = 0, honestDrainMs = 0;
    double busyMedian = 0, busyP99 = 0, busyMax = 0;
    double eventsPerFrame = 0, maxEvents = 0, maxBytes = 0;
    double readRate = 0;
    double drainSeconds = 0;
};


Figures Round(const std::string& orvane, bool raw, int speed)
{
    const fs::path root = fs::temp_directory_path() / ("bench_network_crowd_" + std::to_string(getpid()));
    fs::remove_all(root);
    for (const char* folder : {"bundle", "tmp", "data"}) fs::create_directories(root / folder);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(CrowdGame(raw, speed), &bytes, &error)) {
        std::fprintf(stderr, "bench_network_crowd: %s\n", error.c_str());
        std::exit(1);
    }
    const fs::path gamePath = root / "bundle" / "crowd.win";
    std::ofstream(gamePath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\n";

    Figures fig;
    {
        Game game(orvane, root, gamePath.string());
        if (!game.Said("server=0\n")) {
            std::fprintf(stderr, "bench_network_crowd: the game's server did not start\n");
            std::exit(1);
        }
        const int port = process_sockets::ListeningTcpPort(game.Pid());
        const std::vector<peer::Fd> clients = raw ? JoinRaw(port) : JoinFramed(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const size_t quietFrom = game.FrameCount();
        std::this_thread::sleep_for(kQuiet);
        const size_t quietTo = game.FrameCount();
        long honestBytes = 0;
        size_t honestFrom = quietTo, honestTo = quietTo;
        if (!raw) {
            honestFrom = game.FrameCount();
            const Honest honest = HonestTraffic(clients, speed, [&] { return game.Total(); });
            honestTo = game.FrameCount();
            const auto stoppedHonest = Clock::now();
            honestBytes = honest.sent * kPayload;
            if (!game.WaitForTotal(honestBytes, std::chrono::seconds(120)))
                std::fprintf(stderr, "bench_network_crowd: the game read %ld of the %ld honest bytes\n", game.Total(),
                             honestBytes);
            fig.honestWaitingMedian = honest.waitingMedian;
            fig.honestWaitingLastSecond = honest.waitingLastSecond;
            fig.honestDrainMs = std::chrono::duration<double, std::milli>(Clock::now() - stoppedHonest).count();
        }
        const size_t floodFrom = game.FrameCount();
        const long sent = honestBytes + Flood(clients, raw);
        const auto stopped = Clock::now();
        if (!game.WaitForTotal(sent, std::chrono::seconds(120)))
            std::fprintf(stderr, "bench_network_crowd: the game read %ld of %ld bytes from the %d clients it took\n",
                         game.Total(), sent, game.Taken());
        const std::vector<Frame> frames = game.Frames();
        std::vector<double> quiet, honest, busy;
        Clock::time_point drained = stopped;
        double busyMs = 0, busyEvents = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i >= quietFrom && i < quietTo) quiet.push_back(frames[i].ms);
            // The honest frames after the first half second, when every
            // client is sending.
            if (i >= honestFrom + static_cast<size_t>(speed / 2) && i < honestTo) honest.push_back(frames[i].ms);
            if (i < floodFrom || frames[i].events == 0) continue;
            busy.push_back(frames[i].ms);
            busyMs += frames[i].ms;
            busyEvents += static_cast<double>(frames[i].events);
            fig.maxEvents = std::max(fig.maxEvents, static_cast<double>(frames[i].events));
            fig.maxBytes = std::max(fig.maxBytes, static_cast<double>(frames[i].bytes));
            drained = std::max(drained, frames[i].arrived);
        }
        if (!busy.empty()) fig.eventsPerFrame = busyEvents / static_cast<double>(busy.size());
        if (busyMs > 0) fig.readRate = busyEvents / (busyMs / 1000.0);
        fig.quietMedian = Percentile(quiet, 0.5);
        fig.quietP99 = Percentile(quiet, 0.99);
        fig.quietMax = Percentile(quiet, 1.0);
        fig.honestMedian = Percentile(honest, 0.5);
        fig.honestP99 = Percentile(honest, 0.99);
        fig.honestMax = Percentile(honest, 1.0);
        fig.busyMedian = Percentile(busy, 0.5);
        fig.busyP99 = Percentile(busy, 0.99);
        fig.busyMax = Percentile(busy, 1.0);
        fig.drainSeconds = std::chrono::duration<double>(drained - stopped).count();
    }
    fs::remove_all(root);
    return fig;
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3, speed = 60;
    bool raw = false;
    std::string orvane = ORVANE_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.rfind("--speed=", 0) == 0) speed = std::max(1, std::atoi(arg.c_str() + 8));
        else if (arg == "--raw") raw = true;
        else if (arg.rfind("--orvane=", 0) == 0) orvane = arg.substr(9);
        else {
            std::fprintf(stderr, "usage: bench_network_crowd [--rounds=N] [--speed=N] [--raw] [--orvane=PATH]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    std::vector<Figures> all;
    for (int r = 0; r < rounds; ++r) all.push_back(Round(orvane, raw, speed));
    auto median = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : all) v.push_back(f.*field);
        return Median(v);
    };
    std::printf("%d %s clients, game speed %d, medians of %d rounds (ms)\n", kClients, raw ? "raw" : "framed", speed,
                rounds);
    std::printf("quiet frames:  median %7.2f  p99 %7.2f  longest %7.2f\n", median(&Figures::quietMedian),
                median(&Figures::quietP99), median(&Figures::quietMax));
    const double quiet = median(&Figures::quietMedian);
    if (!raw) {
        std::printf("honest frames: median %7.2f  p99 %7.2f  longest %7.2f\n", median(&Figures::honestMedian),
                    median(&Figures::honestP99), median(&Figures::honestMax));
        const double honest = median(&Figures::honestMedian);
        std::printf("honest traffic (%d messages a client a frame): pace %.2f of the quiet frames (goal: at least "
                    "0.9); messages waiting before each frame's sends: median %.0f, the least in its last second %.0f "
                    "(goal: no growth, at most one frame's %d); read %.0f ms after it stopped\n",
                    kHonestPerFrame, honest > 0 ? quiet / honest : 0.0, median(&Figures::honestWaitingMedian),
                    median(&Figures::honestWaitingLastSecond), kClients * kHonestPerFrame,
                    median(&Figures::honestDrainMs));
    }
    std::printf("busy frames:   median %7.2f  p99 %7.2f  longest %7.2f\n", median(&Figures::busyMedian),
                median(&Figures::busyP99), median(&Figures::busyMax));
    std::printf("busy frame:    %.0f events on average, at most %.0f events and %.0f payload bytes\n",
                median(&Figures::eventsPerFrame), median(&Figures::maxEvents), median(&Figures::maxBytes));
    const double busy = median(&Figures::busyMedian);
    if (quiet > 0 && busy > 0)
        std::printf("flood: pace %.2f of the quiet frames (goal: at least 0.5); ratio to the quiet median: busy "
                    "median %.2f, p99 %.2f, longest %.2f\n",
                    quiet / busy, busy / quiet, median(&Figures::busyP99) / quiet, median(&Figures::busyMax) / quiet);
    std::printf("flood: %.0f events read a second while a backlog waited (goal, framed: at least 100,000)\n",
                median(&Figures::readRate));
    std::printf("backlog read %.2f s after the flood stopped\n", median(&Figures::drainSeconds));
    return 0;
}
