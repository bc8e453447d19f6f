// The names a compiled-code module refers to get their ids when a game
// loads: variables the built-in variable's id or the user variable's
// (added when the game has none of that name), functions the script's,
// the extension function's or the builtin's id, else -1. Games are started
// through the runner's state machine with a module installed, as the host
// installs the shipped one.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "game/compiled_code_info.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/interpreter/variables.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/variable_names.h"
#include "runner/run/runner_reset.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"

namespace compiled_code_references_test {
namespace {

// The module's tables, as a compiled game would hold them: entries the
// runner writes into, each table ending with a null.
struct ModuleTables {
    std::vector<CompiledCodeReference> variables, functions;
    std::vector<void*> variableTable, functionTable;
    // What InitLLVM writes besides the tables.
    uint32_t codeEntryCount = 0;
    bool nullTables = false;

    void Seal()
    {
        variableTable.clear();
        functionTable.clear();
        for (CompiledCodeReference& r : variables) variableTable.push_back(&r);
        for (CompiledCodeReference& r : functions) functionTable.push_back(&r);
        variableTable.push_back(nullptr);
        functionTable.push_back(nullptr);
    }
};
ModuleTables* g_tables = nullptr;

int32_t TestInitLLVM(CompiledCodeInfo* d)
{
    d->fixedNumber = 2072;
    d->codeEntryCount = g_tables->codeEntryCount;
    d->entryCount = d->entryCountCopy =
        static_cast<uint32_t>(g_tables->variables.size() + g_tables->functions.size());
    if (!g_tables->nullTables) {
        d->variableTable = g_tables->variableTable.data();
        d->functionTable = g_tables->functionTable.data();
    }
    return static_cast<int32_t>(d->entryCount);
}

void TestSetLLVMVar(int32_t, void*) {}

CompiledCodeReference Ref(const char* name) { return {name, 12345}; }

class CompiledReferences : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
        Startup_Reset();
        CompiledCode_SetModule(nullptr, nullptr);
        g_tables = nullptr;
    }

    // A game whose code sets global.hearts (so the file names that global),
    // with the script scr_hello and an extension function add2 of index 3;
    // its first room shows that it started.
    static gamedata::GameDataBuilder Game(uint8_t bytecodeVersion = 17, uint32_t infoFlags = 0)
    {
        gamedata::GameDataBuilder b;
        b.Header().bytecodeVersion = bytecodeVersion;
        b.Header().infoFlags = infoFlags;
        const int script = b.AddCode(gamedata::AssembleCode("scr_hello", "push.i 1\nconv.i.v\nret.v\n"));
        b.AddScript("scr_hello", script);
        gamedata::ExtensionFunctionInfo add2;
        add2.name = add2.externalName = "add2";
        add2.index = 3;
        add2.argumentKinds = {2, 2};
        gamedata::ExtensionFileInfo file;
        file.fileName = "extlib.so";
        file.functions = {add2};
        b.AddExtension({"Tools", "", "", {file}});
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        room.creationCode = b.AddCode(gamedata::AssembleCode(
            "tesl_RoomCC_r0_Create", "push.i 3\nconv.i.v\npop.v.v global.hearts\n" +
                                         machine_game::Show("push.s \"started\"\nconv.s.v\n") + "exit.i\n"));
        b.AddRoom(room);
        b.Header().roomOrder = {0};
        return b;
    }

    // Writes the game and has the state machine start it with the module
    // installed.
    void Start(InitLLVM_t init)
    {
        std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Bundle() + "/extlib.so",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::vector<uint8_t> bytes = Game().Build();
        const std::string path = sandbox.Bundle() + "/game.win";
        StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
        CommandLine_SetText(("-game \"" + path + "\"").c_str());
        CompiledCode_SetModule(init, &TestSetLLVMVar);
        g_RunnerState = RUNNER_STATE_START;
        int exitCode = 0;
        ASSERT_TRUE(Runner_StateMachine(&exitCode));
        ASSERT_TRUE(g_GameRunning);
        ASSERT_NE(console.Text().find("started\n"), std::string::npos) << console.Text();
    }

    static int32_t BuiltinIndex(const char* name)
    {
        for (int32_t i = 0; i < Builtin_Count; ++i)
            if (std::string(Builtin_Table[i].Name()) == name) return i;
        return -1;
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(CompiledReferences, NamesGetTheIdsTheInterpreterUses)
{
    ModuleTables tables;
    tables.variables = {Ref("x"), Ref("hearts"), Ref("compiled_only"), Ref(nullptr), Ref("compiled_only")};
    tables.functions = {Ref("scr_hello"), Ref("add2"), Ref("show_debug_message"), Ref("no_such_function"),
                        Ref(nullptr)};
    tables.Seal();
    g_tables = &tables;
    Start(&TestInitLLVM);
    ASSERT_NE(g_pCompiledCodeInfo, nullptr) << "the descriptor lives as long as the game";

    const int32_t hearts = Variable_FindGlobalSlot("hearts");
    ASSERT_GE(hearts, 0);
    const int32_t added = Variable_FindGlobalSlot("compiled_only");
    ASSERT_GE(added, 0) << "a name the game's file does not hold is added";
    struct Expected {
        const char* what;
        int32_t id;
    };
    const Expected variables[] = {
        {"built-in x", Variable_BuiltinFind("x")},
        {"the game's global", hearts + kVariableSlotBase},
        {"added global", added + kVariableSlotBase},
        {"no name", -1},
        {"the same name again, not added twice", added + kVariableSlotBase},
    };
    EXPECT_GE(Variable_BuiltinFind("x"), 0);
    EXPECT_STREQ(Variable_BuiltinVariableName(tables.variables[0].id), "x");
    for (size_t i = 0; i < std::size(variables); ++i)
        EXPECT_EQ(tables.variables[i].id, variables[i].id) << variables[i].what;

    const Expected functions[] = {
        {"script", 0 + kScriptFunctionBase},
        {"extension function", 3 + kExtensionFunctionBase},
        {"builtin", BuiltinIndex("show_debug_message")},
        {"unknown", -1},
        {"no name", -1},
    };
    EXPECT_GE(BuiltinIndex("show_debug_message"), 0);
    for (size_t i = 0; i < std::size(functions); ++i)
        EXPECT_EQ(tables.functions[i].id, functions[i].id) << functions[i].what;
}

// Older games keep their user variables in one list of their own; with the
// script object system the global object's variables are instance names.
// A compiled name joins the list the game's own code uses.
TEST_F(CompiledReferences, VariablesJoinTheNameListOfTheGame)
{
    struct Case {
        const char* what;
        uint8_t bytecodeVersion;
        uint32_t infoFlags;
        int32_t (*idOf)(const char* name);
    };
    const Case cases[] = {
        {"older game", 14, 0, [](const char* name) { return Variable_FindOrAddName(name); }},
        {"script objects", 17, gamedata::kHeaderScriptObjects,
         [](const char* name) { return Variable_FindInstanceSlot(name) + kVariableSlotBase; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleTables tables;
        tables.variables = {Ref("hearts"), Ref("compiled_only")};
        tables.Seal();
        g_tables = &tables;
        // The loader alone: an older game's bytecode is not for playing.
        Runner_ResetAll();
        Runner_InitGlobals();
        Code_Function_FreeAll();
        CompiledCode_SetModule(&TestInitLLVM, &TestSetLLVMVar);
        CompiledCode_Bind();
        ASSERT_TRUE(LoadGame(Game(c.bytecodeVersion, c.infoFlags)));
        EXPECT_EQ(Variable_FindGlobalSlot("compiled_only"), -1);
        const int32_t hearts = c.idOf("hearts"), added = c.idOf("compiled_only");
        EXPECT_GE(hearts, kVariableSlotBase);
        EXPECT_GE(added, kVariableSlotBase);
        EXPECT_NE(hearts, added);
        EXPECT_EQ(tables.variables[0].id, hearts);
        EXPECT_EQ(tables.variables[1].id, added);
    }
}

// The shipped module describes no compiled game: its empty tables add no
// variable, and the game plays its bytecode as without a module.
TEST_F(CompiledReferences, TheShippedModuleChangesNothing)
{
    Start(nullptr);
    const int32_t globalsWithout = g_VariableNames.globalNames.used;
    const int32_t instancesWithout = Variable_InstanceNameCount();
    machine_game::EndGame();
    Startup_Reset();

    void* module = dlopen(GAME_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto init = reinterpret_cast<InitLLVM_t>(dlsym(module, "InitLLVM"));
    ASSERT_NE(init, nullptr);
    Start(init);
    ASSERT_NE(g_pCompiledCodeInfo, nullptr);
    EXPECT_EQ(g_pCompiledCodeInfo->compiledGame, nullptr);
    EXPECT_EQ(g_VariableNames.globalNames.used, globalsWithout);
    EXPECT_EQ(Variable_InstanceNameCount(), instancesWithout);
    machine_game::EndGame();
    CompiledCode_SetModule(nullptr, nullptr);
    dlclose(module);
}

// A descriptor without tables, or with counts and no tables behind them,
// binds nothing and the game plays its bytecode.
TEST_F(CompiledReferences, ADescriptorWithoutTablesPlaysTheBytecode)
{
    ModuleTables tables;
    tables.variables = {Ref("x")};
    tables.nullTables = true;
    tables.codeEntryCount = 5;
    g_tables = &tables;
    Start(&TestInitLLVM);
    ASSERT_NE(g_pCompiledCodeInfo, nullptr);
    EXPECT_EQ(g_pCompiledCodeInfo->variableTable, nullptr);
    EXPECT_EQ(tables.variables[0].id, 12345) << "no table reached the runner";
}

} // namespace
} // namespace compiled_code_references_test
