#pragma once
// A game started through the runner's state machine with the libcurl HTTP
// transport, for tests whose game talks to a server of the test's own on
// 127.0.0.1: the game runs until every request has been answered and
// delivered, and the test reads what the console received.

#include <gtest/gtest.h>

#include <string>

#include "platform/http/curl/curl_transport.h"
#include "platform/shell/blocking_message.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/data/async_requests.h"
#include "runner/data/http_builtins.h"
#include "runner/http/http_request.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

class HttpGameTest : public ::testing::Test {
protected:
    void SetUp() override { Http_InstallService(&Http_CurlTransport()); }
    void TearDown() override
    {
        EndGame();
        Http_InstallService(nullptr);
    }

    static void EndGame()
    {
        machine_game::EndGame();
        Startup_Reset();
    }

    // Builds the game of `description` into the bundle, starts it (with the
    // command line's further options) and runs two frames, waits until every
    // request has been answered, then runs two frames more, so every answer
    // is delivered. All the console received but the start-up's lines.
    std::string RunUntilAnswered(const std::string& description, const std::string& options = "")
    {
        const size_t seen = console.Lines().size();
        machine_game::StartGame(sandbox, description, options);
        int exitCode = 0;
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(Runner_StateMachine(&exitCode));
        g_HttpRequests.WaitForIdle();
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(Runner_StateMachine(&exitCode));
        EXPECT_EQ(g_AsyncRequests.head, nullptr) << "every request was delivered";
        return machine_game::WithoutStartupLines(console.Lines(), seen);
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};
