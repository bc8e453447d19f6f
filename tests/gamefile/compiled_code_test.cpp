// Binding the game-code module at game load: the descriptor it fills, the
// call-stack chain error reports walk, and the global object handed to it.

#include "runner/gamefile/compiled_code.h"

#include <gtest/gtest.h>

#include "runner/gamefile/game_data.h"
#include "runner/objects/object_base.h"
#include "runner/run/loader.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"

namespace compiled_code_test {

namespace {

// Plays a game-code module with two fake callbacks that record their calls in the variables here.
// The one test registers them, binds, loads a game and frees it, and checks after each stage what
// the runner holds. The free must clear both the descriptor and the chain pointer, and a bind
// without callbacks must leave the descriptor null.
CallStackRecord* g_chainHead = nullptr;
int g_initCalls = 0;
int32_t g_lastWhich = -1;
void* g_lastValue = nullptr;

int32_t FakeInit(CompiledCodeInfo* d)
{
    ++g_initCalls;
    EXPECT_EQ(d->fixedNumber, 0u) << "the runner hands over a zero-filled descriptor";
    d->fixedNumber = 2072;
    // This stores the address of the head pointer, so a later change of the head shows without
    // another bind.
    d->callStackHead = reinterpret_cast<void**>(&g_chainHead);
    return 0;
}

void FakeSetVar(int32_t which, void* value)
{
    g_lastWhich = which;
    g_lastValue = value;
}

TEST(CompiledCodeModule, BindsAtLoadAndHearsOfTheGlobalObject)
{
    g_initCalls = 0;
    CompiledCode_SetModule(FakeInit, FakeSetVar);
    CompiledCode_Bind();
    ASSERT_NE(g_pCompiledCodeInfo, nullptr);
    EXPECT_EQ(g_initCalls, 1);
    EXPECT_EQ(g_pCompiledCodeInfo->fixedNumber, 2072u);
    EXPECT_EQ(CallStackHead, &g_chainHead) << "error reports walk the module's chain";

    gamedata::GameDataBuilder builder;
    ASSERT_TRUE(LoadGame(builder));
    ASSERT_NE(g_pGlobal, nullptr) << "the load makes the object that holds the globals";
    EXPECT_EQ(g_lastWhich, 0);
    // The setter receives the address of the g_pGlobal variable, not the object it points to.
    EXPECT_EQ(g_lastValue, &g_pGlobal);

    Runner_FreeGameFile();
    EXPECT_EQ(g_pCompiledCodeInfo, nullptr);
    EXPECT_EQ(CallStackHead, nullptr);
    CompiledCode_SetModule(nullptr, nullptr);
    CompiledCode_Bind();
    EXPECT_EQ(g_pCompiledCodeInfo, nullptr) << "without a module nothing is bound";
}

} // namespace

} // namespace compiled_code_test
