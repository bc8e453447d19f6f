// orvane-console ORVANE [ARGUMENTS...]: runs the Orvane program with the
// arguments, prints every text of the game's debug console to standard output
// as it arrives, and exits with Orvane's exit code. The game's folder needs
// an options.ini with DebugOutputFile=1 in section [RovURI] for the game to
// write its console.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/console/file_console_reader.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ORVANE [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    const int code = console_tool::RunWithConsole(argv[1], args, {}, [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
    if (code == 127) std::fprintf(stderr, "%s: could not start %s\n", argv[0], argv[1]);
    return code;
}
