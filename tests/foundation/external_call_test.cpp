// Native library functions: definition limits, the name fallbacks, calls
// with each kind of signature, and loading only from the bundle area.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dynlib/dynlib.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace external_call_test {

namespace {

constexpr int32_t R = EXTERNAL_KIND_REAL;
constexpr int32_t S = EXTERNAL_KIND_STRING;

class ExternalCall : public ::testing::Test {
protected:
    // Puts the test library into the bundle area under a name.
    void Ship(const std::string& name)
    {
        std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Bundle() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    bool Logged(const std::string& text) const { return console.Text().find(text) != std::string::npos; }

    double CallReal(int32_t index, std::initializer_list<double> args)
    {
        RValue values[16];
        int32_t n = 0;
        for (double a : args) values[n++] = RValue_Real(a);
        RValue result = RValue_Unset();
        External_Call(index, n, values, &result);
        EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
        return result.val;
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(ExternalCall, SixteenRealsAreTheLimitAndStringsOnlyUpToFour)
{
    Ship("mylib.so");
    const int32_t reals[17] = {};
    const int32_t sum16 = DLL_Define("mylib.so", "sum16", 0, 16, reals, R);
    ASSERT_GE(sum16, 0);
    EXPECT_EQ(CallReal(sum16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 136.0);

    EXPECT_EQ(DLL_Define("mylib.so", "sum16", 0, 17, reals, R), -1);
    EXPECT_TRUE(Logged("ERROR :: DLL_Define :: function sum16 has too many parameters (limit 16) - has 17\n"));

    const int32_t fiveWithString[5] = {R, R, S, R, R};
    EXPECT_EQ(DLL_Define("mylib.so", "sum16", 0, 5, fiveWithString, R), -1);
    EXPECT_TRUE(Logged(
        "ERROR :: DLL_Define :: function sum16 has more than 4 parameters and they are not all numbers\n"));
}

TEST_F(ExternalCall, MixedKindsAndStringResults)
{
    Ship("mylib.so");
    const int32_t rsr[3] = {R, S, R};
    const int32_t mixed = DLL_Define("mylib.so", "mixed", 0, 3, rsr, R);
    const int32_t s[1] = {S};
    const int32_t greet = DLL_Define("mylib.so", "greet", 0, 1, s, S);
    const int32_t nothing = DLL_Define("mylib.so", "nothing", 0, 0, nullptr, S);
    ASSERT_GE(mixed, 0);
    ASSERT_GE(greet, 0);
    ASSERT_GE(nothing, 0);

    RValue args[3] = {RValue_Real(1.0), StringValue("four"), RValue_Int32(2)};
    RValue result = RValue_Unset();
    External_Call(mixed, 3, args, &result);
    EXPECT_EQ(result.val, 7.0);
    RValue_Release(&args[1]);

    RValue name = StringValue("world");
    External_Call(greet, 1, &name, &result);
    EXPECT_EQ(ValueText(result), "hello world");
    RValue_Release(&name);
    // A null text from the library gives a usable empty string.
    External_Call(nothing, 0, nullptr, &result);
    EXPECT_EQ(ValueText(result), "");
    RValue_Release(&result);
}

TEST_F(ExternalCall, WrongIndexOrCountGivesZeroWithoutCalling)
{
    Ship("mylib.so");
    const int32_t rr[2] = {R, R};
    const int32_t add = DLL_Define("mylib.so", "add2", 0, 2, rr, R);
    ASSERT_GE(add, 0);
    EXPECT_EQ(CallReal(add, {2, 3}), 5.0);
    EXPECT_EQ(CallReal(add, {2, 3, 4}), 0.0);
    EXPECT_EQ(CallReal(add + 1, {2, 3}), 0.0);
    EXPECT_EQ(CallReal(-1, {2, 3}), 0.0);
}

TEST_F(ExternalCall, FreedLibraryGivesZeroAndLoadsAnewOnDefinition)
{
    Ship("mylib.so");
    const int32_t rr[2] = {R, R};
    const int32_t add = DLL_Define("mylib.so", "add2", 0, 2, rr, R);
    DLL_Free("mylib.so");
    EXPECT_EQ(CallReal(add, {2, 3}), 0.0);
    const int32_t again = DLL_Define("mylib.so", "add2", 0, 2, rr, R);
    ASSERT_GT(again, add);
    EXPECT_EQ(CallReal(again, {2, 3}), 5.0);
}

TEST_F(ExternalCall, NameFallbacksFindThePlatformBuild)
{
    // A ".dll" name is tried with ".so", and the cut name with the fallback
    // endings.
    Ship("mylib_win8.so");
    const int32_t rr[2] = {R, R};
    const int32_t add = DLL_Define("mylib.dll", "add2", 0, 2, rr, R);
    ASSERT_GE(add, 0);
    EXPECT_EQ(CallReal(add, {1, 1}), 2.0);
    EXPECT_EQ(DLL_Define("mylib.dll", "missing_entry", 0, 0, nullptr, R), -1);
    EXPECT_EQ(DLL_Define("nodot", "add2", 0, 2, rr, R), -1);
}

TEST_F(ExternalCall, OnlyTheBundleAreaIsSearched)
{
    // A library the game could have written itself (save area), an absolute
    // path and a ".." path are all refused.
    std::filesystem::create_directories(Storage_AreaPath(StorageArea::Save));
    std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, Storage_AreaPath(StorageArea::Save) + "/saved.so");
    std::filesystem::copy_file(NATIVE_TEST_LIBRARY_PATH, sandbox.Root() + "/outside.so");
    const int32_t rr[2] = {R, R};
    EXPECT_EQ(DLL_Define("saved.so", "add2", 0, 2, rr, R), -1);
    EXPECT_EQ(DLL_Define(NATIVE_TEST_LIBRARY_PATH, "add2", 0, 2, rr, R), -1);
    EXPECT_EQ(DLL_Define("../outside.so", "add2", 0, 2, rr, R), -1);
    EXPECT_TRUE(Logged("Couldn't load DLL - error"));
}

TEST_F(ExternalCall, NoExternalCallsStopsBeforeTheLibrary)
{
    Ship("mylib.so");
    const int32_t rr[2] = {R, R};
    const int32_t add = DLL_Define("mylib.so", "add2", 0, 2, rr, R);
    g_NoExternalCalls = true;
    EXPECT_EQ(CallReal(add, {2, 3}), 0.0);
    g_NoExternalCalls = false;
}

TEST_F(ExternalCall, ResetReleasesEachLibraryOnceAndEmptiesTheTable)
{
    Ship("mylib.so");
    // Two definitions share the one load of the file.
    const int32_t init = DLL_Define("mylib.so", "ext_init", 0, 0, nullptr, R);
    const int32_t count = DLL_Define("mylib.so", "init_count", 0, 0, nullptr, R);
    ASSERT_GE(init, 0);
    ASSERT_GE(count, 0);
    EXPECT_EQ(CallReal(init, {}), 1.0);
    EXPECT_EQ(CallReal(count, {}), 1.0);
    g_NoExternalCalls = true;

    g_ExternalCalls.Reset();
    EXPECT_EQ(g_ExternalFunctions, nullptr);
    EXPECT_EQ(g_ExternalCount, 0);
    EXPECT_EQ(g_ExternalCapacity, 0);
    EXPECT_FALSE(g_NoExternalCalls);

    // The library was released: a new definition loads it afresh, with its
    // own data at their start values.
    const int32_t again = DLL_Define("mylib.so", "init_count", 0, 0, nullptr, R);
    ASSERT_EQ(again, 0);
    EXPECT_EQ(CallReal(again, {}), 0.0);
}

// Stands in for a library that exports its functions only under decorated
// names: the plain names are missing, "_add2@16" and "_mixed@20" (two reals
// of 8 bytes, a string of 4) are the test library's add2 and mixed.
const char* DecoratedOnly(const char* name)
{
    if (std::string(name) == "_add2@16") return "add2";
    if (std::string(name) == "_mixed@20") return "mixed";
    if (std::string(name) == "add2" || std::string(name) == "mixed") return nullptr;
    return name;
}

TEST_F(ExternalCall, DecoratedNameResolvesWhenThePlainOneIsMissing)
{
    Ship("mylib.so");
    DynLib_SetNameMap(DecoratedOnly);
    const int32_t rr[2] = {R, R};
    const int32_t rsr[3] = {R, S, R};
    const int32_t add = DLL_Define("mylib.so", "add2", 0, 2, rr, R);
    const int32_t mixed = DLL_Define("mylib.so", "mixed", 0, 3, rsr, R);
    // The byte count is part of the name: a wrong count finds nothing.
    const int32_t wrongCount = DLL_Define("mylib.so", "add2", 0, 1, rr, R);
    DynLib_SetNameMap(nullptr);
    ASSERT_GE(add, 0);
    ASSERT_GE(mixed, 0);
    EXPECT_EQ(wrongCount, -1);
    EXPECT_EQ(CallReal(add, {2, 3}), 5.0);
    RValue args[3] = {RValue_Real(1.0), StringValue("abc"), RValue_Real(2.0)};
    RValue result = RValue_Unset();
    External_Call(mixed, 3, args, &result);
    EXPECT_EQ(result.val, 6.0);
    RValue_Release(&args[1]);
}

} // namespace

} // namespace external_call_test
