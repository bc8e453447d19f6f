#pragma once
// The sprite resource builtins called by game code: a game made by the
// builder (its sprites, objects and one code entry per step), loaded through
// the real loader, whose steps run one at a time on the interpreter so that
// a test can look at the sprites and instances between them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/game_data.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/scripts.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tests/support/test_room.h"
#include "tests/support/value_helpers.h"

class SpriteBuiltinsTest : public GameCodeTest {
protected:
    // Loads the builder's game (which has no code of its own) with one code
    // entry per step, assembly that leaves one value on the stack; step i is
    // code index i. The steps run in an empty room.
    void Load(gamedata::GameDataBuilder game, const std::vector<std::string>& steps)
    {
        Unload();
        for (size_t i = 0; i < steps.size(); ++i)
            game.AddCode(gamedata::AssembleCode("step" + std::to_string(i), steps[i] + "ret.v\n"));
        ASSERT_TRUE(LoadGameBytes(game.Build()));
        m_loaded = true;
        EnterTestRoom();
        Script_Prepare();
        m_slots.clear();
        for (size_t i = 0; i < steps.size(); ++i) m_slots.push_back(Code_AddCode(static_cast<int32_t>(i)));
    }
    // Runs step i; its value as text ("-1", "<undefined>", ...).
    std::string Run(size_t i)
    {
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, g_ppCodeTable[m_slots.at(i)], &result);
        std::string text = ValueText(result);
        RValue_Release(&result);
        return text;
    }
    // Loads and runs every step in order.
    std::vector<std::string> RunAll(gamedata::GameDataBuilder builder, const std::vector<std::string>& steps)
    {
        Load(std::move(builder), steps);
        std::vector<std::string> texts;
        for (size_t i = 0; i < steps.size(); ++i) texts.push_back(Run(i));
        return texts;
    }

private:
    std::vector<int32_t> m_slots;
};
