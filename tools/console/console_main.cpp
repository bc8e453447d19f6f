// orvane-console ORVANE [ARGUMENTS...]: runs the Orvane program with the
// arguments, prints every text of the game's debug console to standard output
// as it arrives, and exits with Orvane's exit code. The game's folder needs
// an options.ini with DebugOutputFile=1 in section [RovURI] for the game to
// write its console. SIGINT, SIGTERM, SIGHUP (the terminal closed) and
// SIGQUIT are passed on to Orvane, which ends its game and sends its last
// text (SIGQUIT ends it at once); the tool prints what arrives and exits with
// Orvane's status. Should the tool itself be killed, Orvane gets SIGHUP and
// ends its game.

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/console/file_console_reader.h"

namespace {

volatile sig_atomic_t g_childPid = 0;
volatile sig_atomic_t g_earlySignal = 0;

void Forward(int signalNumber)
{
    if (g_childPid > 0) kill(static_cast<pid_t>(g_childPid), signalNumber);
    else g_earlySignal = signalNumber;
}

void InstallForwarding()
{
    struct sigaction action{};
    action.sa_handler = Forward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
}

constexpr const char kHelp[] =
    "Usage: orvane-console ORVANE [ARGUMENTS...]\n"
    "Runs the program ORVANE with the ARGUMENTS and prints every text of the game's\n"
    "debug console as it arrives; exits with ORVANE's exit code. The game's folder\n"
    "needs an options.ini with DebugOutputFile=1 in section [RovURI]. Interrupts and\n"
    "hang-ups are passed on to ORVANE, which ends its game and sends its last text.\n"
    "\n"
    "  --help     (first) print this text and exit\n"
    "  --version  (first) print the program's version and exit\n";

} // namespace

int main(int argc, char** argv)
{
    // Only in the first place: later arguments are ORVANE's own.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvane-console %s\n", RUNNER_VERSION);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ORVANE [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    // Orvane runs in a process group of its own, so every signal from the
    // terminal reaches it through this tool, once.
    InstallForwarding();
    const std::vector<std::string> args(argv + 2, argv + argc);
    const int code = console_tool::RunWithConsole(
        argv[1], args, {},
        [](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        },
        [](int pid) {
            g_childPid = pid;
            // A signal that came before the child existed is passed on now.
            if (g_earlySignal != 0) kill(static_cast<pid_t>(pid), g_earlySignal);
        });
    if (code == 127) std::fprintf(stderr, "%s: could not start %s\n", argv[0], argv[1]);
    return code;
}
