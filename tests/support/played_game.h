#pragma once
// Plays a game made by the game-data builder from a description, as
// start-up does: the runner's globals, the loader, the game's preparation,
// then play in its first room. The reset between tests unloads it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/side_files.h"

// The files the description keeps beside the data file (the audio groups'
// files) are written into `folder` when one is given: the bundle of the
// test's storage sandbox, where a game finds them.
inline void PlayDescribedGame(const std::string& description, const std::string& folder = {})
{
    std::vector<uint8_t> bytes;
    gamedata::SideFiles sideFiles;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &sideFiles, &error)) << error;
    if (!folder.empty()) {
        for (const auto& [name, content] : sideFiles) {
            std::ofstream out(folder + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
            ASSERT_TRUE(out.good()) << name;
        }
    }
    Runner_InitGlobals();
    Code_Function_FreeAll();
    ASSERT_TRUE(LoadGameBytes(bytes));
    Variable_InitGlobalDeclared();
    ASSERT_TRUE(PrepareGame());
    Run_Start();
}
