#pragma once
// A game made by the game-data builder, started and played frame by frame
// through the runner's state machine, with the input the app shell would
// queue between the frames (key events under the input-event lock, the
// mouse's buttons as the pointer read leaves them). What the game's code
// shows on the debug console is read per tick, without the start-up's own
// lines.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "platform/shell/input_event_lock.h"
#include "platform/shell/launched_urls.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/input/io_state.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace input_game {

using namespace general;
using machine_game::Find;
using machine_game::Show;

// One key event: kind 0 down, 1 up, 2 character.
struct KeyIn {
    int32_t kind, key;
};

// The game: one object whose instance runs `create` at its creation and
// `step` every frame, with further handlers (event type, subtype, code); one
// room at speed 1000; header lines first.
struct Game {
    std::string create;
    std::string step;
    std::vector<std::tuple<int, int, std::string>> events = {};
    std::string header = {};
};

inline std::string Describe(const Game& g)
{
    std::string d = g.header + "object o\nevent 0 0 o_create\nevent 3 0 o_step\n";
    for (size_t i = 0; i < g.events.size(); ++i)
        d += "event " + std::to_string(std::get<0>(g.events[i])) + " " + std::to_string(std::get<1>(g.events[i])) +
             " o_event" + std::to_string(i) + "\n";
    d += "room r0 speed 1000 size 320 240\ninstance 0 0 0\nroomorder 0\n";
    d += "code o_create\n" + g.create + "exit.i\nend\n";
    d += "code o_step\n" + g.step + "exit.i\nend\n";
    for (size_t i = 0; i < g.events.size(); ++i)
        d += "code o_event" + std::to_string(i) + "\n" + std::get<2>(g.events[i]) + "exit.i\nend\n";
    return d;
}

class InputGameTest : public ::testing::Test {
protected:
    // Errors are logged, not shown in a box that would end the game.
    void SetUp() override { HeadlessFlag = true; }
    void TearDown() override
    {
        machine_game::EndGame();
    }

    // Starts the game: what its creation showed.
    std::string Start(const Game& game)
    {
        machine_game::StartGame(sandbox, machine_game_description = Describe(game));
        return Tick();
    }
    // One frame, after the input the app shell queued for it (buttons: the
    // mouse's held buttons, bit 0 left; -1 leaves them). What it showed.
    std::string Frame(const std::vector<KeyIn>& keys = {}, int32_t buttons = -1)
    {
        {
            InputEventLock lock;
            for (const KeyIn& k : keys) AddKeyEvent(k.kind, k.key);
            if (buttons >= 0) g_InputState.deviceButtons[0] = buttons;
        }
        return Tick();
    }
    std::string Tick()
    {
        const size_t from = console.Lines().size();
        int exitCode = 0;
        running = Runner_StateMachine(&exitCode);
        return machine_game::WithoutStartupLines(console.Lines(), from);
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
    std::string machine_game_description;
    bool running = true;
};

} // namespace input_game
