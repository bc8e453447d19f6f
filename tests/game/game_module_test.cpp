/*
 * Loads the game module at run time, as a separate shared library, and checks that its two entry
 * points describe a game with no compiled code. One init call fills a zeroed info block, variable
 * calls follow, and a second init must give an identical block.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "game/compiled_code_info.h"

namespace game_module_test {

namespace {

TEST(GameModule, StubDescribesNoCompiledGame)
{
    // The module fills this struct through a pointer, so both sides must agree on its layout;
    // codeEntryCount, for instance, has only bytes 20 to 23.
    static_assert(offsetof(CompiledCodeInfo, fixedNumber) == 8);
    static_assert(offsetof(CompiledCodeInfo, codeEntryCount) == 20);
    static_assert(offsetof(CompiledCodeInfo, variableTable) == 24);
    static_assert(offsetof(CompiledCodeInfo, callStackHead) == 48);

    void* module = dlopen(GAME_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto init = reinterpret_cast<InitLLVM_t>(dlsym(module, "InitLLVM"));
    auto setVar = reinterpret_cast<SetLLVMVar_t>(dlsym(module, "SetLLVMVar"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(setVar, nullptr);

    CompiledCodeInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(init(&info), 0);
    EXPECT_EQ(info.compiledGame, nullptr);
    EXPECT_EQ(info.fixedNumber, 2072u);
    EXPECT_EQ(info.entryCount, 0u);
    EXPECT_EQ(info.entryCountCopy, 0u);
    EXPECT_EQ(info.codeEntryCount, 0u);
    // These assertions stop the test before the dereferences below; an empty table is a real
    // pointer whose first entry is null.
    ASSERT_NE(info.variableTable, nullptr);
    ASSERT_NE(info.functionTable, nullptr);
    ASSERT_NE(info.codeTable, nullptr);
    ASSERT_NE(info.callStackHead, nullptr);
    EXPECT_EQ(info.variableTable[0], nullptr);
    EXPECT_EQ(info.functionTable[0], nullptr);
    EXPECT_EQ(*info.callStackHead, nullptr);

    // SetLLVMVar takes any number of calls, before and after the game starts,
    // and keeps nothing.
    void* globals = &info;
    double epsilon = 1e-10;
    setVar(0, &globals);
    setVar(1, &epsilon);
    setVar(0, &globals);
    EXPECT_EQ(epsilon, 1e-10);
    CompiledCodeInfo again;
    // memcmp also compares padding, so both blocks start zeroed.
    std::memset(&again, 0, sizeof again);
    EXPECT_EQ(init(&again), 0);
    // Equal bytes mean equal table addresses too.
    EXPECT_EQ(std::memcmp(&info, &again, sizeof info), 0);

    // Only the two exports leave the module.
    EXPECT_EQ(dlsym(module, "g_functionCount"), nullptr);
    dlclose(module);
}

} // namespace

} // namespace game_module_test
