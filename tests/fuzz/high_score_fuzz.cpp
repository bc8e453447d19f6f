// Feeds arbitrary bytes to the high-score reader as the file it reads, then
// writes the table again: names and scores must come only from inside the
// stored length.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runner/session/high_score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char root[] = "/tmp/hiscore-fuzz-XXXXXX";
        if (mkdtemp(root) == nullptr) abort();
        setenv("XDG_DATA_HOME", (std::string(root) + "/data").c_str(), 1);
        setenv("TMPDIR", (std::string(root) + "/tmp").c_str(), 1);
        HighScore_InitStrings();
        return std::string(root) + "/hiscore.dat";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
    HighScore_Clear();
    HighScore_Load(path.c_str());
    volatile size_t sink = 0;
    for (const HighScoreEntry& e : g_HighScore.table)
        sink = sink + static_cast<size_t>(e.score) + (e.name != nullptr ? e.name[0] : 0);
    HighScore_Add("fuzz", 1);
    HighScore_Save(path.c_str());
    (void)sink;
    return 0;
}
