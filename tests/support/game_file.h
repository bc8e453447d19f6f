#pragma once
// Loads a game data file built by the game-data builder through the real
// loader: both passes, as start-up runs them.

#include <cstdint>
#include <vector>

#include "runner/core/game_data.h"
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
