#include "orvane/program_options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/window/sdl/sdl_window.h"
#include "runner/gamefile/startup_settings.h"

namespace {

constexpr const char kUsage[] =
    "Usage: Orvane [-game FILE] [OPTION...]\n"
    "Plays a game data file in a window, or headless where no display can show one.\n"
    "\n";

constexpr const char kOwnOptions[] =
    "  --print-host        print the host this environment gives (\"window DRIVER\" or\n"
    "                      \"headless\") and exit\n"
    "  --help              print this text and exit\n"
    "  --version           print the program's version and exit\n";

bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

} // namespace

int Orvane_ProgramOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (Is(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            std::fputs(CommandLine_OptionsHelp().c_str(), stdout);
            std::fputs(kOwnOptions, stdout);
            return 0;
        }
        if (Is(argv[i], "--version")) {
            std::printf("Orvane %s\n", RUNNER_VERSION);
            return 0;
        }
        if (Is(argv[i], "--print-host")) {
            // The test the program chooses its host by: scripts ask it
            // rather than guess from the environment.
            std::string driver;
            if (window::SdlWindow_DisplayAvailable(&driver)) std::printf("window %s\n", driver.c_str());
            else std::printf("headless\n");
            return 0;
        }
    }
    // A typo such as "-gmae" would otherwise play another game without a
    // word; the runner still passes the token over, as it always has.
    for (int i = 1; i < argc; ++i) {
        const int values = CommandLine_OptionValues(argv[i]);
        if (values >= 0) i += values;
        else
            std::fprintf(stderr, "Orvane: %s %s (ignored; Orvane --help lists the options)\n",
                         argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i]);
    }
    return -1;
}
