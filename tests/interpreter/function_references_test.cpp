// A global never assigned reads as a reference to the function of its name;
// calling the reference runs that function. Games made by the builder,
// through the real loader and the interpreter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/scripts.h"
#include "tests/builtins/general/general_fixture.h"

namespace function_references_test {

namespace {

using FunctionReferences = GameCodeTest;

TEST_F(FunctionReferences, ScriptReferenceRunsTheScriptWithTheArguments)
{
    // The script gives its second argument; the reference is its own
    // receiver.
    // The builder names no built-in variable: argument[] is reached by id.
    const std::string argument = "self." + std::to_string(Variable_BuiltinFind("argument")) + "[]";
    const std::string description = "script twice twice_code\ncode twice_code\n"
                                    "push.i.e 1\npush.v " + argument + "\nret.v\nend\n"
                                    "code c\npush.i.e 8\nconv.i.v\npush.i.e 7\nconv.i.v\n"
                                    "push.v global.twice\npush.v global.twice\ncall.v 2\nret.v\nend\n";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
    ASSERT_TRUE(LoadGameBytes(bytes));
    m_loaded = true;
    Script_Prepare();
    const int32_t slot = Code_AddCode(1);
    RValue result = RValue_Unset();
    Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
    EXPECT_EQ(ValueText(result), "8");
    RValue_Release(&result);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace function_references_test
