// Feeds arbitrary bytes to the debug-information reader, beside a game with
// a few code entries loaded from a builder-made file: every source text and
// line table it offers must lie inside its image.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runner/gamefile/game_data.h"
#include "runner/run/loader.h"
#include "tools/gamedata/builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        GameFile_SetFatalLoadHandler([](const char*) {});
        gamedata::GameDataBuilder b;
        for (const char* name : {"tesl_a", "tesl_b", "tesl_c"})
            b.AddCode(gamedata::AssembleCode(name, "push.i.e 1\npopz.i\nexit.i\n"));
        b.AddRoom("rm");
        const auto bytes = b.Build();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        return LoadGameData();
    }();
    if (!once) abort();
    auto image = std::make_unique<uint8_t[]>(size);
    if (size > 0) std::memcpy(image.get(), data, size);
    if (DebugInfo_Load(std::move(image), size)) {
        volatile uint32_t sink = 0;
        for (int32_t i = -1; i < 5; ++i) {
            if (const char* source = DebugInfo_GetSource(i)) sink = sink + static_cast<uint32_t>(std::strlen(source));
            uint32_t words = 0;
            if (const uint8_t* table = DebugInfo_GetLineTable(i, &words))
                for (uint32_t w = 0; w < words; ++w) sink = sink + table[4 * w];
        }
        (void)sink;
    }
    return 0;
}
