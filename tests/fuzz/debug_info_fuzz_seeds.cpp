// debug_info_fuzz_seeds DIR: writes debug-information files made by the
// game-data builder, as the debug-information fuzzer's seed corpus.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"

// Builds one file per row of a fixed table with BuildDebugInfo and writes them into DIR as seed0,
// seed1 and seed2. The rows run from three codes, one with an empty source and one without line
// entries, down to a file with no codes.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: debug_info_fuzz_seeds DIR\n";
        return 2;
    }
    const std::vector<std::vector<gamedata::DebugCode>> files = {
        {{"x = 1;\n", {{0, 0}, {8, 4}}}, {"", {{0, 0}}}, {"show_debug_message(x);\n", {}}},
        {{"a\n", {}}},
        {},
    };
    int n = 0;
    for (const auto& codes : files) {
        const auto bytes = gamedata::BuildDebugInfo(codes);
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
