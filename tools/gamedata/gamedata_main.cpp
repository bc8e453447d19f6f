// gamedata DESCRIPTION OUTPUT: writes the game data file that the
// description names (see BuildFromDescription for the format), and beside
// it the audio groups' files the description gives and the game's
// debug-information file (OUTPUT with the extension ".zvdebug": each code's
// source and line table, which a debugger reads).

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/gamedata/builder.h"
#include "tools/gamedata/side_files.h"

namespace {

constexpr const char kHelp[] =
    "Usage: gamedata DESCRIPTION OUTPUT\n"
    "Builds the game data file OUTPUT from the text description DESCRIPTION (one\n"
    "directive a line; tools/gamedata/README.md lists them), and writes the audio\n"
    "groups' files the description gives beside OUTPUT. A bad description is named\n"
    "by its line on standard error and nothing is written (exit code 1). A call of\n"
    "a name that is no builtin of the runner and no script of the game is named\n"
    "by its line as a warning: the game is written, and the runner refuses it as\n"
    "it loads (\"Unable to find function NAME\").\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << kHelp;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "gamedata " << RUNNER_VERSION << "\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: gamedata DESCRIPTION OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gamedata: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    gamedata::SideFiles sideFiles;
    std::vector<uint8_t> debugInfo;
    std::string error;
    std::vector<std::string> warnings;
    if (!gamedata::BuildFromDescription(text.str(), &bytes, &sideFiles, &debugInfo, &error, &warnings)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    for (const std::string& warning : warnings) std::cerr << argv[1] << ": " << warning << "\n";
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "gamedata: cannot write " << argv[2] << "\n";
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[2]).parent_path();
    // The runner reads it from the game file's name with ".zvdebug" for its
    // extension.
    sideFiles.emplace_back(std::filesystem::path(argv[2]).filename().replace_extension(".zvdebug").string(),
                           std::move(debugInfo));
    for (const auto& [name, content] : sideFiles) {
        const std::string path = (folder / name).string();
        std::ofstream side(path, std::ios::binary);
        side.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        if (!side) {
            std::cerr << "gamedata: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
