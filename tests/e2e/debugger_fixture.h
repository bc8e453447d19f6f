// The debugger link end to end: Orvane plays a game with "-debugport" on a
// port the system handed out, and a second process's worth of debugger talks
// to it over TCP on 127.0.0.1, in three forms: the project's client library
// (tools/debugger), a packet client of the tests' own (DebugPeer: the
// packets written and read byte by byte here), and the program
// orvane-debugger driven through its standard input (DebuggerProgram).

#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "tests/support/game_protocol_peer.h"
#include "tools/debugger/debugger_client.h"
#include "tools/gamedata/assembler.h"

extern char** environ;

namespace debugger_e2e {

using namespace e2e;
using namespace std::chrono_literals;

// One object "o" with the events (type, code), one instance of it in a room
// of speed 60, the game's only room.
inline void AddOneObjectRoom(gamedata::GameDataBuilder& b, const std::vector<std::pair<int, int>>& events)
{
    gamedata::ObjectInfo o;
    o.name = "o";
    for (const auto& [type, code] : events) o.events.push_back({type, 0, code});
    b.AddObject(o);
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 60;
    room.instances.push_back({});
    b.AddRoom(room);
    b.Header().roomOrder = {0};
}

// A reply's fields, read in order; a read past the end fails the rest.
class Fields {
public:
    // A reply shorter than its header (none came) has no fields.
    Fields(const peer::Bytes& bytes, size_t at) : m_bytes(bytes), m_at(at), m_ok(at <= bytes.size()) {}
    bool ok() const { return m_ok; }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint64_t U64() { return Take(8); }
    double F64()
    {
        const uint64_t bits = Take(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void Skip(size_t n)
    {
        if (!m_ok || n > m_bytes.size() - m_at) m_ok = false;
        else m_at += n;
    }
    std::string String()
    {
        const uint32_t n = U32();
        if (!m_ok || n == 0 || n > m_bytes.size() - m_at) {
            m_ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), n - 1);
        m_at += n;
        return text;
    }
    // A global's name in a game state: a counted string, or the word 0 (a
    // name sent before), read as "".
    std::string NameOrZero()
    {
        if (m_ok && m_bytes.size() - m_at >= 4 && Peek32() == 0) {
            m_at += 4;
            return {};
        }
        return String();
    }
    // One value of the value encoding: its kind word, then what the kind
    // carries.
    void SkipValue()
    {
        switch (U32() & 0xFFFFFFu) {
        case 0:
        case 13:
        case 2:
        case 3:
        case 6:
        case 10: Skip(8); break;
        case 1: String(); break;
        case 7: Skip(4); break;
        default: break;
        }
    }

private:
    uint32_t Peek32() const
    {
        uint32_t word;
        std::memcpy(&word, m_bytes.data() + m_at, 4);
        return word;
    }
    uint64_t Take(size_t n)
    {
        uint64_t value = 0;
        if (!m_ok || n > m_bytes.size() - m_at) {
            m_ok = false;
            return 0;
        }
        std::memcpy(&value, m_bytes.data() + m_at, n);
        m_at += n;
        return value;
    }
    const peer::Bytes& m_bytes;
    size_t m_at;
    bool m_ok = true;
};

// The debugger's side written by hand: the handshake, request packets
// (0xBE11C0DE, 44, total length, command, payload) and their replies
// (0xBE11C0DE, total length, command, answer).
class DebugPeer {
public:
    bool Connect(int port)
    {
        for (int i = 0; i < 300 && !m_fd.valid(); ++i) {
            m_fd = peer::ConnectTcp(AF_INET, port);
            if (!m_fd.valid()) std::this_thread::sleep_for(100ms);
        }
        if (!m_fd.valid() || peer::Receive(m_fd.get(), kHandshakeGreetingSize) != peer::Greeting()) return false;
        return peer::SendAll(m_fd.get(), peer::Reply()) && peer::Receive(m_fd.get(), 12) == peer::Accept();
    }
    int fd() const { return m_fd.get(); }
    void Close() { m_fd.Reset(); }

    bool Send(uint32_t command, const peer::Bytes& payload = {}) { return SendBytes(Packet(command, payload)); }
    // Request packets as they are, in one write.
    bool SendBytes(const peer::Bytes& packets) { return peer::SendAll(m_fd.get(), packets); }
    static peer::Bytes Packet(uint32_t command, const peer::Bytes& payload = {})
    {
        return peer::Concat({peer::Words({0xBE11C0DEu, 44u, static_cast<uint32_t>(16 + payload.size()), command}), payload});
    }
    // The next reply whole, header included; empty when none came (a
    // loaded machine may take seconds to answer).
    peer::Bytes Reply()
    {
        peer::Bytes head = peer::Receive(m_fd.get(), 8, 20000);
        if (head.size() != 8) return {};
        uint32_t length;
        std::memcpy(&length, head.data() + 4, 4);
        if (length < 12 || length > (64u << 20)) return {};
        peer::Bytes rest = peer::Receive(m_fd.get(), length - 8, 20000);
        if (rest.size() != length - 8) return {};
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    peer::Bytes Request(uint32_t command, const peer::Bytes& payload = {})
    {
        return Send(command, payload) ? Reply() : peer::Bytes{};
    }

    // The bytecode address of each code object that an object's event runs,
    // by the code's name, from the game structure (command 2): its version,
    // code and objects sections.
    std::map<std::string, uint64_t> EventCodeAddresses()
    {
        const peer::Bytes reply = Request(2);
        Fields f(reply, 12);
        std::map<std::string, uint64_t> addresses;
        f.Skip(12);  // VER_, 9, 18
        f.U32();     // CODE
        const uint32_t codes = f.U32();
        for (uint32_t i = 0; i < codes && f.ok(); ++i) {
            f.U32();
            f.String();
            const uint32_t n = f.U32();
            f.Skip((n + 3) / 4 * 4);
        }
        f.U32();  // OBJ_
        const uint32_t objects = f.U32();
        for (uint32_t i = 0; i < objects && f.ok(); ++i) {
            f.Skip(24);
            f.String();
            for (int type = 0; type < 15 && f.ok(); ++type) {
                const uint32_t handlers = f.U32();
                for (uint32_t k = 0; k < handlers && f.ok(); ++k) {
                    f.Skip(8);
                    const uint64_t address = f.U64();
                    addresses[f.String()] = address;
                }
            }
        }
        return f.ok() ? addresses : std::map<std::string, uint64_t>{};
    }

    bool SetBreakpoint(uint64_t address, bool set = true)
    {
        return Send(9, peer::Concat({peer::Words({1}), peer::Words({static_cast<uint32_t>(address),
                                                                   static_cast<uint32_t>(address >> 32), set ? 1u : 0u,
                                                                   0u})}));
    }

    // The globals of a running game's state (sub-command 11 with its flag
    // 8): per global's index the name the answer sent with it, "" where it
    // sent 0 (a name sent before). Empty when the game stands paused.
    std::map<int32_t, std::string> GlobalNames()
    {
        const peer::Bytes reply = Request(11, peer::Words({8}));
        Fields f(reply, 12);
        std::map<int32_t, std::string> names;
        if (f.U32() != 0) return {};
        const uint32_t count = f.U32();
        for (uint32_t i = 0; i < count && f.ok(); ++i) {
            const auto index = static_cast<int32_t>(f.U32());
            names[index] = f.NameOrZero();
            f.SkipValue();
        }
        return f.ok() ? names : std::map<int32_t, std::string>{};
    }

    // Where the game stands: paused, and the running code's address and
    // offset (address ~0 between frames).
    struct Where {
        bool paused = false;
        uint64_t address = ~0ull;
        uint32_t offset = 0;
    };
    Where GameState()
    {
        const peer::Bytes reply = Request(11, peer::Words({0}));
        Fields f(reply, 12);
        Where w;
        w.paused = f.U32() != 0;
        if (w.paused) {
            f.U32();
            f.U64();
            w.address = f.U64();
            if (w.address != ~0ull) w.offset = f.U32();
        }
        return w;
    }
    // Waits until the game stands stopped in the code at the address, at an
    // offset from `first` up to (not including) `end`.
    bool WaitStoppedIn(uint64_t address, uint32_t first, uint32_t end)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const Where w = GameState();
            if (w.paused && w.address == address && w.offset >= first && w.offset < end) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    bool WaitStoppedAt(uint64_t address, uint32_t offset) { return WaitStoppedIn(address, offset, offset + 1); }

    // Sets a list's element to a number (sub-command 17); whether it was.
    bool SetListElement(uint32_t list, uint32_t element, double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const peer::Bytes reply = Request(
            17, peer::Words({0, list, element, 0, 0, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}));
        Fields answer(reply, 12);
        return answer.U32() == 1 && answer.ok();
    }

    // A watch (sub-command 10) of assembled code whose variable names are
    // fixed up with the scope kind (0 global, 1 self, 2 local), answered as
    // text ("Unable to evaluate" for a failure) or a number.
    std::string Watch(const std::string& assembly, uint32_t scopeKind = 0)
    {
        return WatchAnswer(SendBytes(WatchRequest(assembly, scopeKind)) ? Reply() : peer::Bytes{});
    }
    // The request packet of such a watch, and its reply read as Watch reads
    // it.
    static peer::Bytes WatchRequest(const std::string& assembly, uint32_t scopeKind = 0)
    {
        const gamedata::Assembly a = gamedata::Assemble(assembly);
        peer::Bytes code;
        for (uint32_t word : a.words) code = peer::Concat({code, peer::Words({word})});
        std::map<std::string, std::vector<uint32_t>> references, calls;
        for (const gamedata::Reference& r : a.references) {
            if (r.kind == gamedata::ReferenceKind::Variable) references[r.name].push_back(4 * r.word);
            if (r.kind == gamedata::ReferenceKind::Function) calls[r.name].push_back(4 * r.word);
        }
        peer::Bytes fixups = peer::Words({static_cast<uint32_t>(references.size())});
        for (const auto& [name, offsets] : references) {
            fixups = peer::Concat({fixups, CountedString(name), peer::Words({static_cast<uint32_t>(offsets.size())})});
            for (uint32_t offset : offsets) fixups = peer::Concat({fixups, peer::Words({scopeKind, offset})});
        }
        // The functions the code calls, by name.
        fixups = peer::Concat({fixups, peer::Words({static_cast<uint32_t>(calls.size())})});
        for (const auto& [name, offsets] : calls) {
            fixups = peer::Concat({fixups, CountedString(name), peer::Words({static_cast<uint32_t>(offsets.size())})});
            for (uint32_t offset : offsets) fixups = peer::Concat({fixups, peer::Words({offset})});
        }
        return Packet(10, peer::Concat({peer::Words({1, 7}), CountedString(assembly),
                                        peer::Words({static_cast<uint32_t>(code.size())}), code, fixups,
                                        peer::Words({0, 0})}));
    }
    static std::string WatchAnswer(const peer::Bytes& reply)
    {
        Fields f(reply, 12);
        if (f.U32() != 1 || f.U32() != 7) return "<no answer>";
        const uint32_t kind = f.U32();
        if (kind == 1) return f.String();
        if (kind == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", f.F64());
            return text;
        }
        return "<kind " + std::to_string(kind) + ">";
    }

    // The status's event tags (kind, text).
    std::vector<std::pair<uint16_t, std::string>> Tags()
    {
        const peer::Bytes reply = Request(1, peer::Words({0, 0}));
        Fields f(reply, 12);
        f.Skip(8);
        f.Skip(4 * f.U32());
        f.Skip(4 + 4 + 8);  // frames per second, memory, 0
        std::vector<std::pair<uint16_t, std::string>> tags;
        const uint16_t n = f.U16();
        for (uint16_t i = 0; i < n && f.ok(); ++i) {
            const uint16_t kind = f.U16();
            tags.emplace_back(kind, f.String());
        }
        return tags;
    }

    static peer::Bytes CountedString(const std::string& text)
    {
        peer::Bytes bytes = peer::Words({static_cast<uint32_t>(text.size() + 1)});
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    }

private:
    peer::Fd m_fd;
};

// orvane-debugger as a user runs it: its commands written to its standard
// input one a line, what it prints read back up to its next prompt.
class DebuggerProgram {
public:
    DebuggerProgram() = default;
    DebuggerProgram(const DebuggerProgram&) = delete;
    DebuggerProgram& operator=(const DebuggerProgram&) = delete;
    ~DebuggerProgram()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
    }

    // Starts it with the arguments; the text up to its first prompt (or its
    // end) is returned. A program started before ends first.
    std::string Start(const std::vector<std::string>& args)
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        for (int* fd : {&m_in, &m_out})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<std::string> all = {ORVANE_DEBUGGER_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, ORVANE_DEBUGGER_PATH, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return ReadToPrompt();
    }

    // One command; what it printed before the next prompt.
    std::string Command(const std::string& line)
    {
        const std::string text = line + "\n";
        size_t written = 0;
        // A program that has ended makes the write fail (EPIPE) rather than
        // end the test's process: the test then says what it missed.
        signal(SIGPIPE, SIG_IGN);
        while (m_in >= 0 && written < text.size()) {
            const ssize_t n = write(m_in, text.data() + written, text.size() - written);
            if (n <= 0) return {};
            written += static_cast<size_t>(n);
        }
        return ReadToPrompt();
    }
    // The command again until its output holds `expected` (a stopped game
    // is reached some frames after the resume); the last output.
    std::string CommandUntil(const std::string& line, const std::string& expected, int tries = 200)
    {
        std::string output;
        for (int i = 0; i < tries; ++i) {
            output = Command(line);
            if (output.find(expected) != std::string::npos) break;
            std::this_thread::sleep_for(25ms);
        }
        return output;
    }

    // Attaches it to the runner at the port, starting it again while the
    // runner does not listen yet; what it said up to its first prompt.
    std::string Attach(int port, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        std::string text;
        for (int i = 0; i < 300; ++i) {
            text = Start(args);
            if (text.find("attached: ") != std::string::npos || text.find("cannot connect") == std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
        return text;
    }

    // Its exit code once its input ended (-1 if it outlives the wait).
    int Finish()
    {
        if (m_in >= 0) close(m_in);
        m_in = -1;
        ReadToPrompt();
        return Wait();
    }
    const std::string& Everything() const { return m_all; }

private:
    std::string ReadToPrompt()
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "> ") == 0) {
                text.resize(text.size() - 2);
                break;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        m_all += text;
        return text;
    }
    int Wait()
    {
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_all;
};

class Debugger : public Orvane {
protected:
    // A test that ended early (a failed assertion) may leave its game held,
    // stopped at a breakpoint or waiting for a debugger that is gone: it is
    // ended after a short wait, so that the failure is reported at once
    // (the run's future would otherwise wait for the game for ever).
    void TearDown() override
    {
        if (run.valid()) Finish(5s);
        Orvane::TearDown();
    }

    // Starts Orvane with the arguments; its console collects in `console`.
    void Start(const std::vector<std::string>& args)
    {
        run = std::async(std::launch::async, [this, args] {
            return console_tool::RunWithConsole(
                ORVANE_PATH, args,
                {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
                [this](const std::string& text) {
                    std::lock_guard<std::mutex> lock(mutex);
                    console += text;
                },
                [this](int id) { pid = id; });
        });
    }
    // Starts the game at the path with a link on a port the system hands
    // out (-debugport 0), which is returned once the runner's console names
    // it (0 when it does not within the wait); `wait`: held by -debugwait.
    int StartLinked(const std::string& path, bool wait, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"-game", path, "-debugport", "0"};
        if (wait) args.push_back("-debugwait");
        args.insert(args.end(), extra.begin(), extra.end());
        Start(args);
        const std::string listening = "Debugger listening on 127.0.0.1 port ";
        // A loaded machine may take many seconds to start a sanitizer build.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = Console();
            if (const size_t at = text.find(listening); at != std::string::npos && text.find('\n', at) != std::string::npos)
                return std::atoi(text.c_str() + at + listening.size());
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no link\n" << Console();
        return 0;
    }
    // The exit code, or that of the kill (128 + SIGKILL) when the run
    // outlives the limit.
    int Finish(std::chrono::seconds limit = 60s)
    {
        if (run.wait_for(limit) != std::future_status::ready) {
            // Its process group is known once it has started.
            while (run.wait_for(100ms) != std::future_status::ready)
                if (pid > 0) kill(-pid, SIGKILL);
        }
        return run.get();
    }
    std::string Console()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return console;
    }
    // Connects, retrying while the runner is still starting.
    bool Attach(debugger::Client& client, int port)
    {
        std::string error;
        for (int i = 0; i < 100; ++i) {
            // A loaded machine may take seconds to answer the handshake.
            if (client.Connect(port, &error, 20000)) return true;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << error << "\n" << Console();
        return false;
    }
    // Asks for the game state until the game stands paused in code at the
    // offset of the code at the address.
    bool WaitStoppedAt(debugger::Client& client, uint64_t address, int32_t offset)
    {
        for (int i = 0; i < 300; ++i) {
            debugger::GameState state;
            if (!client.GetGameState(&state)) return false;
            if (state.paused && state.hasFrame && state.address == address &&
                state.offset == static_cast<uint32_t>(offset))
                return true;
            last = state;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string Watch(debugger::Client& client, const std::string& expression)
    {
        debugger::WatchCode watch;
        std::string error;
        EXPECT_TRUE(debugger::VariableWatch(expression, &watch, &error)) << error;
        debugger::Value value;
        EXPECT_TRUE(client.Watch(watch, &value)) << client.LastError();
        return value.ToString();
    }
    // Waits until the console shows the text (the game reached that far).
    bool ConsoleShows(const std::string& text, std::chrono::seconds limit = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Console().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // What the last game-state answer that was not the stop waited for said.
    debugger::GameState last;
    std::atomic<int> pid{0};
    std::mutex mutex;
    std::string console;
    // Last, so that it goes first: its wait ends the thread that appends to
    // `console` before the console goes.
    std::future<int> run;
};

} // namespace debugger_e2e
