// orvane-console [ORVANE] [ARGUMENTS...]: runs the Orvane program with the
// arguments, prints every text of the game's debug console to standard output
// as it arrives, and exits with Orvane's exit code. The runner writes its
// console for the tool without an options file in the game's folder: the
// tool says in Orvane's environment that it reads. An error, which the game's
// console tells twice (its box as the shell shows it, then its own line),
// is printed once. ORVANE is found as a shell finds a program (a name with a
// '/' is a path, another name is looked for on PATH), else beside the tool,
// else in the build tree the tool was built in; without it (the first
// argument is an option) the program is "Orvane". SIGINT, SIGTERM, SIGHUP
// (the terminal closed) and SIGQUIT are passed on to Orvane, which ends its
// game and sends its last text (SIGQUIT ends it at once); the tool prints
// what arrives and exits with Orvane's status. Should the tool itself be
// killed, Orvane gets SIGHUP and ends its game.

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/console/console_echo.h"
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
    "Usage: orvane-console [ORVANE] [ARGUMENTS...]\n"
    "Runs the program ORVANE with the ARGUMENTS and prints every text of the game's\n"
    "debug console as it arrives (an error once); exits with ORVANE's exit code.\n"
    "The game's folder needs no options.ini: the game writes its console for this\n"
    "tool. ORVANE is a path, or a name looked for on PATH, then beside this tool,\n"
    "then in the build tree this tool was built in; without it (the first argument\n"
    "is an option, such as -game) the program is Orvane. Interrupts\n"
    "and hang-ups are passed on to ORVANE, which ends its game and sends its last\n"
    "text.\n"
    "\n"
    "  --help     (first) print this text and exit\n"
    "  --version  (first) print the program's version and exit\n";

constexpr const char kDefaultProgram[] = "Orvane";

bool Executable(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The folder of this program ("" when it cannot be read).
std::string OwnFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string() : std::string(path, static_cast<size_t>(slash - path));
}

// The program to run for a name: a name with a '/' as it is; another the
// first of that name on PATH (an empty entry is the current folder), else
// the one beside this tool, else the one of the build tree this tool lies
// in (the tool in <tree>/tools/console, Orvane in <tree>/orvane). Empty when
// there is none.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        for (std::string rest = path;;) {
            const size_t colon = rest.find(':');
            const std::string folder = rest.substr(0, colon);
            const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
            if (Executable(candidate)) return candidate;
            if (colon == std::string::npos) break;
            rest.erase(0, colon + 1);
        }
    }
    const std::string own = OwnFolder();
    if (own.empty()) return {};
    if (Executable(own + "/" + name)) return own + "/" + name;
    const std::string inTree = "/tools/console";
    if (own.size() > inTree.size() && own.compare(own.size() - inTree.size(), inTree.size(), inTree) == 0) {
        const std::string tree = own.substr(0, own.size() - inTree.size());
        if (Executable(tree + "/orvane/" + name) && access((tree + "/CMakeCache.txt").c_str(), F_OK) == 0)
            return tree + "/orvane/" + name;
    }
    return {};
}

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
        std::fprintf(stderr, "usage: %s [ORVANE] [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    // The program may be left out: the arguments start with an option.
    const bool named = argv[1][0] != '-';
    const std::string name = named ? argv[1] : kDefaultProgram;
    const std::string program = FindProgram(name);
    if (program.empty()) {
        std::fprintf(stderr, "%s: cannot find %s on PATH or beside %s; give its path as the first argument\n",
                     argv[0], name.c_str(), argv[0]);
        return 127;
    }
    // Orvane runs in a process group of its own, so every signal from the
    // terminal reaches it through this tool, once.
    InstallForwarding();
    const std::vector<std::string> args(argv + (named ? 2 : 1), argv + argc);
    console_tool::ConsoleEcho echo;
    const int code = console_tool::RunWithConsole(
        program, args, {},
        [&echo](const std::string& text) {
            const std::string shown = echo.Take(text);
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            std::fflush(stdout);
        },
        [](int pid) {
            g_childPid = pid;
            // A signal that came before the child existed is passed on now.
            if (g_earlySignal != 0) kill(static_cast<pid_t>(pid), g_earlySignal);
        });
    if (code == 127) std::fprintf(stderr, "%s: could not start %s\n", argv[0], program.c_str());
    return code;
}
