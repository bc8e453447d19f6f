#pragma once
// Loads a game data file built by the game-data builder through the real
// loader: both passes, as start-up runs them.

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runner/gamefile/game_data.h"
#include "runner/run/loader.h"
#include "tools/gamedata/builder.h"

inline void SetGameImage(const std::vector<uint8_t>& bytes) { GameFile_SetImageCopy(bytes.data(), bytes.size()); }

inline bool LoadGameBytes(const std::vector<uint8_t>& bytes)
{
    SetGameImage(bytes);
    LoadGameData_FirstPass();
    return LoadGameData();
}

inline bool LoadGame(const gamedata::GameDataBuilder& builder) { return LoadGameBytes(builder.Build()); }

// Instruction words for hand-made bytecode.
namespace words {
// push.v of a plain variable whose scope is in the low field.
constexpr uint32_t PushVar(int16_t scope) { return 0xC0050000u | static_cast<uint16_t>(scope); }
constexpr uint32_t kVarOperand = 0xA0000000u;  // plain variable, scope from the low field
constexpr uint32_t Call(int argc) { return 0xD9020000u | static_cast<uint16_t>(argc); }
constexpr uint32_t PushString() { return 0xC0060000u; }
constexpr uint32_t kExit = 0x9D0F0000u;
} // namespace words

// Reading and patching a built game file's bytes.
namespace filebytes {
// Body offset of the first chunk with the tag.
inline uint32_t ChunkBodyAt(const std::vector<uint8_t>& b, const char* tag)
{
    for (size_t pos = 8; pos + 8 <= b.size();) {
        uint32_t length;
        std::memcpy(&length, b.data() + pos + 4, 4);
        if (std::memcmp(b.data() + pos, tag, 4) == 0) return static_cast<uint32_t>(pos + 8);
        pos += 8 + length;
    }
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

inline uint32_t Get(const std::vector<uint8_t>& b, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
} // namespace filebytes
