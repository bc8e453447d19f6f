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

constexpr const char kFiles[] =
    "\n"
    "A game reads its data from the folder of its game file and writes its saves,\n"
    "high scores and other files into its save area,\n"
    "$XDG_DATA_HOME/orvane/NAME-DIGEST (XDG_DATA_HOME defaults to ~/.local/share):\n"
    "NAME is the game file's name without its extension, DIGEST 12 hex digits of a\n"
    "digest of the game file's folder. A game file built into another folder, or\n"
    "named otherwise, has another save area, which starts empty. The debug console\n"
    "names it as the game starts (\"Storage directory = ...\"); orvane-console\n"
    "shows that console.\n";

bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

} // namespace

int Orvane_ProgramOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (Is(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            std::fputs(CommandLine_OptionsHelp().c_str(), stdout);
            std::fputs(kOwnOptions, stdout);
            std::fputs(kFiles, stdout);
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
    // word; the runner still passes the token over, as it always has. So
    // would a value left out or mistyped ("-debugport abc", "-game" at the
    // end): the runner still reads the line as it always has.
    for (int i = 1; i < argc; ++i) {
        const int values = CommandLine_OptionValues(argv[i]);
        if (values < 0) {
            std::fprintf(stderr, "Orvane: %s %s (ignored; Orvane --help lists the options)\n",
                         argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i]);
            continue;
        }
        for (int k = 0; k < values; ++k) {
            const std::string problem = CommandLine_ValueProblem(argv[i], k, i + 1 + k < argc ? argv[i + 1 + k] : nullptr);
            if (!problem.empty())
                std::fprintf(stderr, "Orvane: %s: %s (Orvane --help lists the options)\n", argv[i], problem.c_str());
        }
        i += values;
    }
    return -1;
}
