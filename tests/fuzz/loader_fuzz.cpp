// Feeds arbitrary bytes to the game data loader: both passes, then every
// table the loader exposes. Damaged files must fail the load without reading
// or writing outside the image.

#include <cstddef>
#include <cstdint>

#include "runner/core/game_data.h"
#include "runner/core/game_options.h"
#include "runner/core/room_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fatal load error fails the load instead of ending the process.
    static const bool once = [] {
        GameFile_SetFatalLoadHandler([](const char*) {});
        return true;
    }();
    (void)once;

    GameFile_SetImageCopy(data, size);
    LoadGameData_FirstPass();
    if (LoadGameData()) {
        volatile uint32_t sink = 0;
        CodeChunkEntry entry;
        for (int32_t i = 0; Code_GetEntry(i, &entry); ++i) {
            for (uint32_t pos = 0; pos + 4 <= entry.length; pos += 4) sink = sink + entry.bytecode[pos];
            for (const char* p = entry.name; p != nullptr && *p != 0; ++p) sink = sink + static_cast<uint8_t>(*p);
        }
        for (int32_t i = 0; const char* text = Code_GetString(i); ++i) sink = sink + static_cast<uint8_t>(text[0]);
        for (int i = 0; i < Room_Count(); ++i) {
            if (const char* name = Room_GetName(i)) sink = sink + static_cast<uint8_t>(name[0]);
        }
        for (const auto& lang : g_Languages.languages) {
            for (const char* text : lang.texts) {
                if (text != nullptr) sink = sink + static_cast<uint8_t>(text[0]);
            }
        }
        (void)sink;
    }
    Runner_FreeGameFile();
    return 0;
}
