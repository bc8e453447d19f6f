#pragma once
// The fuzz targets whose input becomes part of a game file: a game is built
// by the game-data builder around the input, loaded by the real loader and
// prepared as start-up does, played for a few frames by the run loop and
// unloaded again, one game per input. Fatal errors end the game, not the
// process (as in a game started by a game change), so that one input can
// report many; reports go to the debug console only.
//
// A chunk of outside data whose offsets are file offsets (a path entry's, an
// image's name) is added at the end of the game file with its body at file
// offset kChunkBodyAt, whatever the size of the game before it (a padding
// chunk that the loader passes over fills the gap), so that an input, and
// each seed, can name its own places.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace played_fuzz {

constexpr uint32_t kChunkBodyAt = 0x10000;

// Once per process: the files a game writes stay in a folder of the run.
inline void Once(const char* name)
{
    std::string folder = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) abort();
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    Runner_ResetAll();
}

// The game of the description (the fixed part of a target's game); ends the
// process when the description is wrong.
inline std::vector<uint8_t> Build(const std::string& description)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(description, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    return bytes;
}

// The game with a chunk of that tag added at its end, its body at
// kChunkBodyAt.
inline std::vector<uint8_t> WithChunk(std::vector<uint8_t> game, const char tag[4], const uint8_t* body, size_t size)
{
    auto word = [&game](uint32_t value) {
        for (int i = 0; i < 4; ++i) game.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    if (game.size() + 16 > kChunkBodyAt) abort();  // the fixed game has outgrown its room
    const uint32_t padding = kChunkBodyAt - static_cast<uint32_t>(game.size()) - 16;
    game.insert(game.end(), {'D', 'A', 'F', 'L'});
    word(padding);
    game.resize(game.size() + padding, 0);
    game.insert(game.end(), tag, tag + 4);
    word(static_cast<uint32_t>(size));
    game.insert(game.end(), body, body + size);
    const uint32_t form = static_cast<uint32_t>(game.size() - 8);
    std::memcpy(game.data() + 4, &form, 4);
    return game;
}

// Loads, prepares and starts the game in its first room; false when the
// loader or the preparation refuses it.
inline bool Start(const std::vector<uint8_t>& game)
{
    // Each game starts as in a fresh process: no error of the last one.
    Error_Reset();
    GameFile_SetFatalLoadHandler([](const char*) {});
    GameChangedFlag = true;
    Runner_InitGlobals();
    Code_Function_FreeAll();
    GameFile_SetImageCopy(game.data(), game.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) return false;
    Variable_InitGlobalDeclared();
    if (!PrepareGame()) return false;
    ErrorDisplayFlag = false;
    GameChangedFlag = true;
    Run_Start();
    return true;
}

// Up to n frames, while the game runs.
inline void Frames(int n)
{
    for (int i = 0; i < n && GameStateCode == GAME_STATE_RUNNING; ++i) Run_Frame();
}

// The game goes, whatever state it was left in.
inline void End() { Runner_UnloadGame(); }

} // namespace played_fuzz
