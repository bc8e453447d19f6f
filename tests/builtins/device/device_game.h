#pragma once
// Games of the device family's builtins, started through the runner's state
// machine as the shell starts them (every family registered), in a storage
// sandbox of their own; the test reads what the code showed and what it
// asked of the shell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/run/runner_state_machine.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

class DeviceGameTest : public ::testing::Test {
protected:
    void TearDown() override { EndGame(); }

    // Ends the running game; no game change it asked for is started.
    static void EndGame()
    {
        StartupSettings& s = g_Startup;
        for (char** request : {&s.changeTarget, &s.changeReturn, &s.changeFolder, &s.returnGame})
            Startup_SetText(request, nullptr);
        Run_GameChangePending = false;
        machine_game::EndGame();
        Startup_Reset();
    }

    // A game whose one instance runs `body` as its creation code.
    static std::string CreationGame(const std::string& body)
    {
        return "object o\nroom r0 speed 1000\ninstance 0 0 0 code body\nroomorder 0\ncode body\n" + body +
               "exit.i\nend\n";
    }

    // Starts the game (with the command line's extra options) and runs its
    // start, which runs the creation code. All the console received since,
    // but the start-up's lines.
    std::string Start(const std::string& description, const std::string& options = "")
    {
        const size_t seen = console.Lines().size();
        machine_game::StartGame(sandbox, description);
        if (!options.empty()) CommandLine_SetText((std::string(CommandLine_Text()) + " " + options).c_str());
        int exitCode = 0;
        EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return machine_game::WithoutStartupLines(console.Lines(), seen);
    }

    // Runs each value's code in one game's creation code, showing each
    // after a line "="; the line each showed, in order.
    std::vector<std::string> Results(const std::vector<std::string>& values)
    {
        std::string body;
        for (const std::string& value : values)
            body += machine_game::Show("push.s \"=\"\nconv.s.v\n") + machine_game::Show(value);
        const std::string out = Start(CreationGame(body));
        std::vector<std::string> lines, results;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(out.substr(at, end - at));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == "=") results.push_back(lines[++i]);
        return results;
    }

    // The text's last line, whole, without its line end.
    static std::string LastLine(std::string text)
    {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t start = text.rfind('\n');
        return start == std::string::npos ? text : text.substr(start + 1);
    }

    // How often `what` stands in the console's text.
    size_t Occurrences(const std::string& what) const
    {
        const std::string text = console.Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // How many runtime error reports carry `message`: the console's copy of
    // each report ("ERROR!!! :: " up to its "at" line).
    size_t Reports(const std::string& message) const
    {
        const std::string text = console.Text();
        size_t n = 0;
        for (size_t at = text.find("ERROR!!! :: "); at != std::string::npos; at = text.find("ERROR!!! :: ", at + 1)) {
            const size_t end = text.find("\nat ", at);
            if (text.substr(at, end == std::string::npos ? std::string::npos : end - at).find(message) !=
                std::string::npos)
                ++n;
        }
        return n;
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};
