// Feeds arbitrary bytes to the saved-game reader of a running game: each
// input is queued as a buffer and applied as game_load_buffer would. A
// damaged save must be refused and leave the game as it was; one that is
// applied is undone by loading the game's own save again.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/save_game_game.h"

namespace {

bool Apply(int32_t index)
{
    Buffer_Get(index)->m_Position = 0;
    return LoadGame_QueueBuffer(index) && LoadGame_ApplyQueued();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t goodSave = [] {
        StartSaveFuzzGame();
        return SaveFuzzGame_Save();
    }();
    if (size > (1u << 20)) return 0;
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(static_cast<int32_t>(size), eBuffer_Grow, 1);
    Buffer_SetSlot(index, buffer);
    buffer->WriteBytes(data, 1, static_cast<int32_t>(size));
    ErrorFlag = false;
    if (Apply(index) && !Apply(goodSave)) abort();  // the game's own save is always taken
    Buffer_Free(index);
    return 0;
}
