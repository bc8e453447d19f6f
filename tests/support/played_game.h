#pragma once
// Plays a game made by the game-data builder from a description, as
// start-up does: the runner's globals, the loader, the game's preparation,
// then play in its first room. The reset between tests unloads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"

inline void PlayDescribedGame(const std::string& description)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
    Runner_InitGlobals();
    Code_Function_FreeAll();
    ASSERT_TRUE(LoadGameBytes(bytes));
    Variable_InitGlobalDeclared();
    ASSERT_TRUE(PrepareGame());
    Run_Start();
}
