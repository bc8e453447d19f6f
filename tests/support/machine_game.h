#pragma once
// Pieces for tests that start a game made by the game-data builder through
// the runner's state machine, the way the shell starts one, and read what
// its code showed on the debug console.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"

namespace machine_game {

// Assembly that shows the value `value` pushes on the debug console.
inline std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
// Assembly that pushes the value of `key` in the event's async_load map.
inline std::string Find(const std::string& key)
{
    return general::Str(key) + "push.b.v self.async_load\ncall.i ds_map_find_value, 2\n";
}

// Builds the game of `description` into the bundle of `sandbox` as the game
// file and points the command line at it; the next tick of the state
// machine starts it.
inline void StartGame(const StorageSandbox& sandbox, const std::string& description, const std::string& options = "")
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
    const std::string path = sandbox.Bundle() + "/game.win";
    StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
    CommandLine_SetText(("-game \"" + path + "\"" + (options.empty() ? "" : " " + options)).c_str());
    g_RunnerState = RUNNER_STATE_START;
}

// The console's lines from `from` on, joined, without the start-up's and
// the end's own.
inline std::string WithoutStartupLines(const std::vector<std::string>& lines, size_t from = 0)
{
    std::string text;
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("Game launching") != std::string::npos || line.rfind("Checking if INIFile", 0) == 0 ||
            line.rfind("Total memory used", 0) == 0 || ConsoleCapture::IsGameStartLine(line))
            continue;
        text += line;
    }
    return text;
}

// Ends the game the state machine runs, if any: asks it to end and ticks
// until it has, then leaves the machine at its first state.
inline void EndGame()
{
    if (g_RunnerState != RUNNER_STATE_FIRST) {
        GameStateCode = -100;
        int exitCode = -1;
        for (int tick = 0; tick < 1000 && Runner_StateMachine(&exitCode); ++tick) {
        }
        g_RunnerState = RUNNER_STATE_FIRST;
    }
}

} // namespace machine_game
