#pragma once
// The "Math.." family called by game code: each case is the code of one
// entry of a game made by the builder, loaded through the real loader and
// run on the interpreter; what the code returns is the case's value.
// Fatal reports end the game (as in a game started by a game change), so a
// case can read the message.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/builtins/general/math_family.h"
#include "runner/objects/builtin_variables.h"
#include "runner/builtins/general/misc_builtins.h"
#include "runner/interpreter/scripts.h"
#include "runner/run/loader.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tests/support/value_helpers.h"

namespace general {

// Assembly that pushes one argument value.
inline std::string Str(const std::string& text)
{
    std::string quoted;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            quoted += hex;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return "push.s \"" + quoted + "\"\nconv.s.v\n";
}
inline std::string Num(double d)
{
    char line[64];
    std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", d);
    return line;
}
inline std::string Int32(int32_t i) { return "push.i " + std::to_string(i) + "\nconv.i.v\n"; }
inline std::string Int64(int64_t i) { return "push.l " + std::to_string(i) + "\nconv.l.v\n"; }
inline std::string Bool(bool b) { return std::string("push.b ") + (b ? "true" : "false") + "\nconv.b.v\n"; }
inline std::string Local(const std::string& name) { return "push.l.v local." + name + "\n"; }
inline std::string SetLocal(const std::string& name) { return "pop.v.v local." + name + "\n"; }
// A local's element read by an indexed read in script code.
inline std::string Element(const std::string& name, int32_t index)
{
    return "push.i " + std::to_string(index) + "\npush.v local." + name + "[]\n";
}

// Assembly of a call whose arguments (each the assembly of one push) are
// given in the call's order; the result stays on the stack.
inline std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// A call whose result is dropped.
inline std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    return Call(name, args) + "popz.v\n";
}

} // namespace general

// A test that loads games made by the builder through the real loader and
// runs their code entries on the interpreter: the builtin variables are
// made; the reset between tests unloads whatever game is loaded.
class GameCodeTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Variable_InitBuiltIns();
        Code_Function_FreeAll();
    }

    // How often `what` stands in the console's text.
    size_t Occurrences(const std::string& what) const
    {
        const std::string text = console.Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Frees the loaded game's code and file (set m_loaded once one is
    // loaded), if any, so that the test can load another; the builtins and
    // built-in variables stay. The reset between tests unloads the rest.
    void Unload()
    {
        if (!m_loaded) return;
        Script_FreeAll();
        Code_FreeTable();
        Runner_FreeGameFile();
        m_loaded = false;
    }

    bool m_loaded = false;
};

class GeneralBuiltinsTest : public GameCodeTest {
protected:
    void SetUp() override
    {
        GameCodeTest::SetUp();
        InitMathFunctions();
    }
    void TearDown() override
    {
        for (RValue& v : m_values) RValue_Release(&v);
        m_values.clear();
        GameCodeTest::TearDown();
    }

public:
    // Runs each body (assembly that leaves one value on the stack) as the
    // code of an entry of one game; returns the values in order. They stay
    // valid until the test ends.
    const std::vector<RValue>& Eval(const std::vector<std::string>& bodies)
    {
        Unload();
        std::string description;
        for (size_t i = 0; i < bodies.size(); ++i)
            description += "code c" + std::to_string(i) + "\n" + bodies[i] + "ret.v\nend\n";
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        EXPECT_TRUE(LoadGameBytes(bytes));
        m_loaded = true;
        Script_Prepare();
        for (RValue& v : m_values) RValue_Release(&v);
        m_values.clear();
        for (size_t i = 0; i < bodies.size(); ++i) {
            const int32_t slot = Code_AddCode(static_cast<int32_t>(i));
            RValue result = RValue_Unset();
            Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
            m_values.push_back(result);
        }
        return m_values;
    }
    RValue EvalOne(const std::string& body) { return Eval({body})[0]; }

private:
    std::vector<RValue> m_values;
};
