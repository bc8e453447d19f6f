#pragma once
// The "Resource.." family called by game code: a game made by the builder
// from a description (its scripts, objects, timelines and rooms) plus one
// code entry per case, loaded through the real loader, which registers the
// builtin families; each case's entry runs on the interpreter and what it
// returns is the case's value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_data.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/scripts.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tests/support/value_helpers.h"

class ResourceBuiltinsTest : public GameCodeTest {
protected:
    void TearDown() override
    {
        Release();
        GameCodeTest::TearDown();
    }

    // The game: the description's directives, then one code entry per body
    // (assembly that leaves one value on the stack), run in order. The
    // values stay valid until the next call or the end of the test.
    const std::vector<RValue>& Eval(const std::string& game, const std::vector<std::string>& bodies)
    {
        Release();
        Unload();
        // The bodies come first, so that their code indices are 0, 1, ...
        std::string description;
        for (size_t i = 0; i < bodies.size(); ++i)
            description += "code case" + std::to_string(i) + "\n" + bodies[i] + "ret.v\nend\n";
        description += game;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        EXPECT_TRUE(LoadGameBytes(bytes));
        m_loaded = true;
        Script_Prepare();
        for (size_t i = 0; i < bodies.size(); ++i) {
            const int32_t slot = Code_AddCode(static_cast<int32_t>(i));
            RValue result = RValue_Unset();
            Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
            m_values.push_back(result);
        }
        return m_values;
    }
    // The values as texts ("-1", "<undefined>", ...), the bodies run one
    // after another in one game, each seeing what the earlier ones changed.
    std::vector<std::string> Sequence(const std::string& game, const std::vector<std::string>& bodies)
    {
        std::vector<std::string> texts;
        for (const RValue& v : Eval(game, bodies)) texts.push_back(ValueText(v));
        return texts;
    }
    // As Sequence, each body in a game of its own.
    std::vector<std::string> Texts(const std::string& game, const std::vector<std::string>& bodies)
    {
        std::vector<std::string> texts;
        for (const std::string& body : bodies) texts.push_back(ValueText(Eval(game, {body})[0]));
        return texts;
    }

private:
    void Release()
    {
        for (RValue& v : m_values) RValue_Release(&v);
        m_values.clear();
    }

    std::vector<RValue> m_values;
};
