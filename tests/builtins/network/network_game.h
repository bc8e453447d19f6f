#pragma once
// Games of the network builtins played in the test's process: built by the
// game-data builder, loaded by the real loader and stepped by the run loop,
// on the POSIX sockets (wrapped by the link tests' switches) and, where a
// test says so, on a clock that moves only when the test says. The game's
// console lines are what the test reads; its peers are plain sockets on
// loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "tests/net/net_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_game.h"
#include "tests/support/played_game.h"

class NetworkGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSockets::Get().Clear();
        Sockets_InstallService(&TestSockets::Get());
        // A fatal error ends the game, not the test program.
        GameChangedFlag = true;
    }

    TestSockets& sockets() { return TestSockets::Get(); }

    static void UseTestClock()
    {
        TestClock::Get().step = 0;
        PerformanceClock_InstallService(&TestClock::Get());
    }

    // One object "o" with a create event and the Networking event, which
    // writes its lines (netgame::EventLines) and then runs `afterEvent`; one
    // instance in one room.
    static std::string Game(const std::string& create, const std::string& afterEvent = {})
    {
        return "object o\nevent 0 0 create\nevent 7 68 net\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
               netgame::Code("create", create) + netgame::Code("net", netgame::EventLines() + afterEvent);
    }

    void Play(const std::string& description)
    {
        seen = console.Lines().size();
        PlayDescribedGame(description);
    }

    // The frame step of the run loop (the clock is not read to pace it).
    static void Step(int frames = 1)
    {
        for (int i = 0; i < frames && GameStateCode == GAME_STATE_RUNNING; ++i) Run_FrameStep();
    }

    // Steps frames until done() holds or five seconds pass; whether it held.
    template <typename Done>
    bool StepUntil(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            Step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Everything the console received, start-up lines left out.
    std::string All() const { return console.GameText(); }
    // The lines since the game started, each without its line end.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (size_t i = seen; i < console.Lines().size(); ++i) {
            std::string line = console.Lines()[i];
            if (ConsoleCapture::IsGameStartLine(line)) continue;
            while (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // The lines that start with the prefix.
    std::vector<std::string> LinesStarting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    bool Has(const std::string& line) const
    {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }
    // The error reports (each logged as one "ERROR!!! :: " entry) that hold
    // the text.
    size_t Reported(const std::string& text) const
    {
        size_t n = 0;
        for (size_t i = seen; i < console.Lines().size(); ++i) {
            const std::string& line = console.Lines()[i];
            if (line.rfind("ERROR!!! :: ", 0) == 0 && line.find(text) != std::string::npos) ++n;
        }
        return n;
    }
    size_t Count(const std::string& text) const
    {
        const std::string all = All();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }

    ConsoleCapture console;
    size_t seen = 0;
};

// A port of 127.0.0.1 that nothing uses now (UDP and TCP alike).
inline int FreeLoopbackPort()
{
    for (;;) {
        int port = 0;
        peer::Fd tcp = peer::ListenTcp(AF_INET, &port);
        peer::Fd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_storage address = peer::Address(AF_INET, port);
        if (tcp.valid() &&
            bind(udp.get(), reinterpret_cast<const sockaddr*>(&address), peer::AddressLength(AF_INET)) == 0)
            return port;
    }
}
