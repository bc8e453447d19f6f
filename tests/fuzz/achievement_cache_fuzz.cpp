// Feeds arbitrary bytes to the achievement cache's reader as the cache file
// of a game's save area, then writes the queue back: every record must come
// from inside the file's image, and a record cut short must end the read.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/storage/storage.h"
#include "runner/builtins/device/achievement_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char root[] = "/tmp/achievement-fuzz-XXXXXX";
        if (mkdtemp(root) == nullptr) abort();
        setenv("XDG_DATA_HOME", (std::string(root) + "/data").c_str(), 1);
        setenv("TMPDIR", (std::string(root) + "/tmp").c_str(), 1);
        Storage_SetGameFile((std::string(root) + "/game.win").c_str());
        if (!Storage_CreateArea(StorageArea::Save)) abort();
        return Storage_AreaPath(StorageArea::Save) + "/player" + kAchievementCacheName;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
    AchievementQueue_Init();
    Achievement_LoadCache();
    // Each record's bytes are its kind, its name and its NUL, its value: all
    // of them read from the file.
    size_t bytes = 0;
    for (const AchievementRecord* r = g_AchievementQueue.head; r != nullptr; r = r->next)
        bytes += std::strlen(r->name) + 9;
    if (bytes > size) abort();
    Achievement_SaveCache();
    AchievementQueue_Init();
    return 0;
}
