// The headless host: the process arguments become the runner's command line,
// and the runner's state machine is stepped tick after tick until the
// application exits.

#include <string>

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

int main(int argc, char** argv)
{
    const std::string line = JoinArguments(argc, argv);
    CommandLine_SetText(line.empty() ? nullptr : line.c_str());
    int exitCode = 0;
    while (Runner_StateMachine(&exitCode)) {
    }
    return exitCode;
}
