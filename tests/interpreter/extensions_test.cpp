// Extensions loaded from their chunk through the real loader: their functions
// are defined from the game's bundle, called by bytecode under their function
// ids, and their initialisation and finalisation functions run.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/external_call.h"
#include "runner/interpreter/extensions.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/variables.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace extensions_test {

namespace {

using gamedata::ExtensionFileInfo;
using gamedata::ExtensionFunctionInfo;
using gamedata::ExtensionPackageInfo;

// The argument kind declared for both parameters of add2, which the tests call with reals.
constexpr int32_t kNumber = 2;

// Uses one name both for the function as the game calls it and for the symbol in the library. The
// index is the number Extension_CallFunction takes, and leaving out kinds declares a function
// without arguments.
ExtensionFunctionInfo Function(const char* name, int32_t index, std::vector<int32_t> kinds = {})
{
    ExtensionFunctionInfo f;
    f.name = name;
    f.externalName = name;
    f.index = index;
    f.argumentKinds = std::move(kinds);
    return f;
}

// Each test fills a builder, loads it with LoadGame and runs Extension_Prepare before it calls a
// library function or runs a pass.
class Extensions : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        // The copy's name has to match the fileName that LibraryFile gives. copy_file throws if
        // the target exists, but gtest builds a new fixture, and so a new sandbox, for each test.
        std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Bundle() + "/extlib.so");
    }

    // The test library as one file of a package; init and final name the
    // file's initialisation and finalisation functions.
    static ExtensionFileInfo LibraryFile(const char* init, const char* final)
    {
        ExtensionFileInfo file;
        file.fileName = "extlib.so";
        file.initFunction = init;
        file.finalFunction = final;
        // Indices start at 1 while positions in the list start at 0, so add2 has index 3 but is
        // m_functions[2]. The tests call init_count and final_count by their numbers 4 and 5, so
        // renumbering here means changing those calls too.
        file.functions = {Function("ext_init", 1), Function("ext_final", 2),
                          Function("add2", 3, {kNumber, kNumber}), Function("init_count", 4),
                          Function("final_count", 5)};
        return file;
    }

    // Reads val directly and releases nothing, which suits only functions that return a real.
    double CallNumber(int32_t index)
    {
        RValue result = RValue_Unset();
        EXPECT_TRUE(Extension_CallFunction(index, 0, nullptr, &result));
        EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
        return result.val;
    }

    // Runs the nth code entry as the loader left it, with calls already bound, so the game must be
    // loaded first. The length is in bytes and must be a multiple of 4, since all of it is copied
    // into length / 4 words.
    RValue RunEntry(int32_t n)
    {
        CodeChunkEntry entry{};
        EXPECT_TRUE(Code_GetEntry(n, &entry));
        std::vector<uint32_t> words(entry.length / 4);
        std::memcpy(words.data(), entry.bytecode, entry.length);
        auto code = MakeCode(words, entry.name);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }

    StorageSandbox sandbox;
};

TEST_F(Extensions, LoadedFunctionsAreCalledByBytecodeAndInitAndFinalRun)
{
    gamedata::GameDataBuilder builder;
    ExtensionPackageInfo package{"Tools", "", "", {LibraryFile("ext_init", "ext_final")}};
    builder.AddExtension(package);
    // The reserved package leaves the table at preparation.
    ExtensionFileInfo reserved;
    // This is the same library file that the first package uses, so a file absent from the bundle
    // cannot explain why the package goes.
    reserved.fileName = "extlib.so";
    reserved.functions = {Function("hidden", 9)};
    builder.AddExtension({"ZorvLabs", "", "", {reserved}});
    builder.AddCode(gamedata::AssembleCode("main", "push.d 2.5\nconv.d.v\npush.d 4\nconv.d.v\ncall.i add2, 2\nret.v"));
    ASSERT_TRUE(LoadGame(builder));

    ASSERT_EQ(g_ExtensionPackageCount, 2);
    // Taken before preparation and compared again after it, so this relies on the file object of a
    // kept package staying in place.
    const CExtensionFile* file = g_ExtensionPackages[0]->m_files[0];
    EXPECT_STREQ(g_ExtensionPackages[0]->m_pName, "Tools");
    EXPECT_STREQ(file->m_pFileName, "extlib.so");
    EXPECT_STREQ(file->m_pInitFunction, "ext_init");
    EXPECT_STREQ(file->m_pFinalFunction, "ext_final");
    ASSERT_EQ(file->m_functionCount, 5);
    EXPECT_EQ(file->m_functions[2]->m_argumentCount, 2);
    // The lookup already works before preparation and gives the declared index, not the position
    // in the file.
    EXPECT_EQ(Extension_FindFunction("add2"), 3);

    Extension_Prepare();
    // The slot becomes null and the table is not closed up, so a walk over the packages has to
    // expect null entries.
    EXPECT_EQ(g_ExtensionPackages[1], nullptr);
    EXPECT_EQ(Extension_FindFunction("hidden"), -1);
    EXPECT_EQ(g_ExtensionFunctionCount, 5);
    // The function table is addressed by index: entry 3 is the object at position 2 of the file.
    EXPECT_EQ(g_ExtensionFunctions[3], file->m_functions[2]);

    Extension_CallInitFunctions();
    EXPECT_EQ(CallNumber(4), 1.0) << "the initialisation function ran once";

    // The code's call was bound by the loader to function id 3 + 500000.
    const RValue sum = RunEntry(0);
    EXPECT_EQ(RValue_Kind(&sum), VALUE_REAL);
    EXPECT_EQ(sum.val, 6.5);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();

    EXPECT_TRUE(Extension_CallFinalFunctions());
    // The library's functions can still be called after the finalisation pass.
    EXPECT_EQ(CallNumber(5), 1.0) << "the finalisation function ran once";
    EXPECT_FALSE(Extension_CallFunction(6, 0, nullptr, nullptr)) << "past the highest index";
}

// A global never assigned reads as a reference to the extension function of
// its name (the reference is its own receiver); calling it calls the
// function.
TEST_F(Extensions, FunctionReferenceCallsTheExtensionFunction)
{
    gamedata::GameDataBuilder builder;
    builder.AddExtension({"Tools", "", "", {LibraryFile("", "")}});
    // The first push of global.add2 supplies the receiver and the second the function to call;
    // call.v 2 counts only the two numbers below them.
    builder.AddCode(gamedata::AssembleCode("main", "push.d 2.5\nconv.d.v\npush.d 4\nconv.d.v\n"
                                                   "push.v global.add2\npush.v global.add2\ncall.v 2\nret.v"));
    ASSERT_TRUE(LoadGame(builder));
    Extension_Prepare();
    const RValue sum = RunEntry(0);
    EXPECT_EQ(RValue_Kind(&sum), VALUE_REAL);
    EXPECT_EQ(sum.val, 6.5);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(Extensions, AScriptOfTheInitialisationNameRunsInstead)
{
    gamedata::GameDataBuilder builder;
    builder.AddExtension({"Tools", "", "", {LibraryFile("scr_setup", "")}});
    // The script is tied to this code by the index AddCode returns. Its store of 7 in global.setup
    // is the trace that shows it ran.
    const int code = builder.AddCode(gamedata::AssembleCode("tesl_Script_scr_setup",
                                                            "push.i.e 7\npop.v.i global.setup\nexit.i"));
    builder.AddScript("scr_setup", code);
    ASSERT_TRUE(LoadGame(builder));
    // The script writes a global variable, so the global object must exist before the
    // initialisation pass runs it.
    g_pGlobal = ZVObjectBase::Allocate(4, VALUE_UNSET, true);
    Script_Prepare();
    Extension_Prepare();

    EXPECT_GE(Script_FindByName("scr_setup"), 0);
    Extension_CallInitFunctions();
    EXPECT_EQ(ValueText(*Variable_Slot(g_pGlobal, Variable_FindGlobalSlot("setup"))), "7");
    EXPECT_EQ(CallNumber(4), 0.0) << "no library initialisation ran";
    EXPECT_TRUE(Extension_CallFinalFunctions()) << "an empty name is skipped";
}

TEST_F(Extensions, AMissingInitialisationFunctionStopsThePass)
{
    gamedata::GameDataBuilder builder;
    // Only the second file names a real initialisation function, so a pass that carried on after
    // the first failure would raise init_count to 1.
    builder.AddExtension({"Tools", "", "", {LibraryFile("no_such_init", "no_such_final"), LibraryFile("ext_init", "")}});
    ASSERT_TRUE(LoadGame(builder));
    Extension_Prepare();

    Extension_CallInitFunctions();
    EXPECT_TRUE(Reported("Could not locate initialization function no_such_init")) << console.Text();
    EXPECT_EQ(CallNumber(4), 0.0) << "the second file's initialisation was not reached";
    // Clears the error left by the initialisation pass before the finalisation pass is tried.
    Error_Reset();
    EXPECT_FALSE(Extension_CallFinalFunctions());
    EXPECT_TRUE(Reported("Could not locate finalization function no_such_final")) << console.Text();
}

} // namespace

} // namespace extensions_test
