// The headless host: the process arguments become the runner's command line,
// and the runner's state machine is stepped tick after tick until the
// application exits.

#include <string>

#include "game/compiled_code_info.h"
#include "orvane/shell/game_host.h"
#include "platform/http/curl/curl_transport.h"
#include "platform/shell/stop_request.h"
#include "runner/core/compiled_code.h"
#include "runner/core/runner_state_machine.h"
#include "runner/core/startup_settings.h"

namespace {

// Arguments are joined with blanks; an argument that holds a separator is
// quoted so that the tokenizer gives it back whole.
std::string JoinArguments(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        bool separator = arg.empty();
        for (char c : arg) separator = separator || static_cast<signed char>(c) <= 32 || c == '&';
        if (separator) line += '"' + arg + '"';
        else line += arg;
    }
    return line;
}

} // namespace

// The game-code module's exports, linked by import.
extern "C" int32_t InitLLVM(CompiledCodeInfo* descriptor);
extern "C" void SetLLVMVar(int32_t which, void* value);

int main(int argc, char** argv)
{
    // SIGINT, SIGTERM and SIGHUP end the game as a game end does, so that
    // its last debug text still reaches the tool; the exit code is 128 + the
    // signal.
    StopRequest_InstallHandlers();
    CompiledCode_SetModule(InitLLVM, SetLLVMVar);
    Http_InstallTransport(&Http_CurlTransport());
    const std::string line = JoinArguments(argc, argv);
    CommandLine_SetText(line.empty() ? nullptr : line.c_str());
    int exitCode = 0;
    // Headless: no window and no device; the host still hands the page's
    // size over before every step.
    GameHost host;
    while (host.Tick(&exitCode)) {
    }
    return exitCode;
}
