// Every way the runner ends the process goes through the shell's exit
// operation, so that a host can do its own leave-taking first. A recording
// shell stands in for such a host: it writes the code it was handed and ends
// the process with a code of its own, which only it uses.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/headless/headless_shell.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/error.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"

namespace shell_exit_test {

namespace {

constexpr int kShellExitCode = 77;

class RecordingShell : public HeadlessShell {
public:
    [[noreturn]] void ExitApplication(int code) override
    {
        std::fprintf(stderr, "shell exit %d\n", code);
        std::fflush(stderr);
        std::_Exit(kShellExitCode);
    }
};

RecordingShell g_recordingShell;

// The interpreter's array index check meets a negative index.
const char kNegativeIndex[] = "push.i -1\nbreak.e -1\npopz.i\n";

std::string RoomWithCreationCode(const std::string& body)
{
    return "room r0 speed 1000 code rc\nroomorder 0\ncode rc\n" + body + "exit.i\nend\n";
}

// Plays the game as the host does, tick after tick, with the recording shell
// in force; returns only when the runner did not end the process itself.
void PlayWithRecordingShell(const std::string& commandLine)
{
    Shell_InstallService(&g_recordingShell);
    CommandLine_SetText(commandLine.c_str());
    int exitCode = 0;
    while (Runner_StateMachine(&exitCode)) {
    }
    std::fprintf(stderr, "runner returned %d\n", exitCode);
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(ShellExitDeathTest, EveryProcessExitOfTheRunnerGoesThroughTheShell)
{
    struct Case {
        const char* what;
        std::string game;  // description; empty: no game file at all
        const char* options;
        const char* expected;  // what the shell was handed, after the message shown
    };
    const Case cases[] = {
        {"interpreter error", RoomWithCreationCode(kNegativeIndex), "", "must be positive(.|\n)*shell exit -1\n"},
        // Without dialogs the report goes only to the game's console.
        {"interpreter error without dialogs", RoomWithCreationCode(kNegativeIndex), " -headless", "shell exit -1\n"},
        {"fatal load error", RoomWithCreationCode("call.i no_such_function, 0\npopz.v\n"), "",
         "Unable to find function no_such_function(.|\n)*shell exit 1\n"},
        {"missing game file", "", "", "Unable to find game!!(.|\n)*shell exit 1\n"},
        {"headless exit after the room's creation code", RoomWithCreationCode(""), " -headless", "shell exit 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StorageSandbox sandbox;
        const std::string path = sandbox.Root() + "/bundle/game.win";
        if (!c.game.empty()) {
            std::vector<uint8_t> bytes;
            std::string error;
            ASSERT_TRUE(gamedata::BuildFromDescription(c.game, &bytes, &error)) << error;
            StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
        }
        EXPECT_EXIT(PlayWithRecordingShell("-game " + path + c.options), ::testing::ExitedWithCode(kShellExitCode),
                    c.expected);
    }
}

// The fatal entry of compiled code and of the value conversions has no
// instruction of its own to reach it from a game's bytecode.
TEST(ShellExitDeathTest, FatalRuntimeErrorEndsThroughTheShellWithCode1)
{
    EXPECT_EXIT(
        {
            Shell_InstallService(&g_recordingShell);
            HeadlessFlag = true;
            ZVError("stop");
        },
        ::testing::ExitedWithCode(kShellExitCode), "shell exit 1\n");
}

} // namespace

} // namespace shell_exit_test
