// The ini_* builtins called by game code, on test-owned areas: the one open
// INI read from the bundle and written to the save area, values and their
// conversions, an INI from a text that writes no file, and the reports
// without an open INI.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/builtins/data/file_builtins.h"
#include "runner/builtins/data/ini_builtins.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ini_file.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace ini_builtins_test {

namespace {

using namespace general;

// The fixture points the builtins at test-owned areas and runs game code against them. The bodies
// given to one Run share the open INI, so a file opened in the first body is still open in the
// next, and the order of the bodies is part of a case.
class IniBuiltins : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        // Bodies call the builtins by name, so the names must be registered before the first Run.
        InitFileFunctions();
    }
    std::vector<std::string> Run(const std::vector<std::string>& bodies)
    {
        Error_Reset();
        // Noted before the evaluation, so that whatever the bodies report counts as new output.
        m_seen = console.Lines().size();
        std::vector<std::string> texts;
        for (const RValue& v : Eval(bodies)) texts.push_back(ValueText(v));
        return texts;
    }
    // Leaves m_seen where it is: repeated calls after one Run give the same text, which lets a
    // case search it for several messages.
    std::string NewOutput() const
    {
        std::string text;
        const auto& lines = console.Lines();
        for (size_t i = m_seen; i < lines.size(); ++i) text += lines[i];
        return text;
    }

    StorageSandbox box;
    size_t m_seen = 0;
};

// The fallback is assembly text, not a value, so a case picks its type by passing Num or Str.
std::string Read(const char* builtin, const char* section, const char* key, const std::string& fallback)
{
    return Call(builtin, {Str(section), Str(key), fallback});
}

TEST_F(IniBuiltins, BundleCopyIsReadAndTheChangedCopyLandsInTheSaveArea)
{
    StorageSandbox::Write(box.Bundle() + "/cfg.ini", "[a]\r\nn=\"12abc\"\r\ns=\"text\"\r\n");
    const auto v = Run({Do("ini_open", {Str("cfg.ini")}) + Read("ini_read_real", "a", "n", Num(0)),
                        Read("ini_read_string", "a", "s", Num(0)), Read("ini_read_string", "a", "none", Num(2.5)),
                        Read("ini_read_string", "a", "none", Num(5)), Read("ini_read_real", "b", "x", Num(7)),
                        Do("ini_write_real", {Str("b"), Str("r"), Num(1.5)}) + Read("ini_read_string", "b", "r", Num(0)),
                        Call("ini_key_exists", {Str("a"), Str("s")}), Call("ini_section_exists", {Str("zz")}),
                        Do("ini_key_delete", {Str("a"), Str("s")}) + Call("ini_key_exists", {Str("a"), Str("s")}),
                        Call("ini_close"), Call("ini_close")});
    // "12abc" read as a real gives its leading number 12. A missing string key gives the default
    // as text: 2.5 becomes "2.50" but 5 stays "5". The written real 1.5 is stored with six
    // decimals.
    const std::vector<std::string> head{"12", "text", "2.50", "5", "7", "1.500000", "1", "0", "0"};
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.begin() + 9), head);
    // ini_close returned the whole text, which holds the written key and no longer the deleted
    // one.
    EXPECT_NE(v[9].find("r=\"1.500000\""), std::string::npos) << v[9];
    EXPECT_EQ(v[9].find("s=\"text\""), std::string::npos) << v[9];
    EXPECT_EQ(v[10], "") << "nothing is open any more";
    EXPECT_EQ(StorageSandbox::Read(box.Bundle() + "/cfg.ini"), "[a]\r\nn=\"12abc\"\r\ns=\"text\"\r\n");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/cfg.ini"), v[9]);
}

TEST_F(IniBuiltins, FromATextWritesNoFile)
{
    const auto v = Run({Do("ini_open_from_string", {Str("[s]\r\nk=\"1\"\r\n")}) +
                            Do("ini_write_string", {Str("s"), Str("k"), Str("two")}) + Call("ini_close")});
    EXPECT_NE(v[0].find("k=\"two\""), std::string::npos) << v[0];
    // is_empty throws for a missing directory, so existence is tested first.
    EXPECT_TRUE(!std::filesystem::exists(box.Save()) || std::filesystem::is_empty(box.Save()));
}

TEST_F(IniBuiltins, WithoutAnOpenIniEachBuiltinReports)
{
    const auto v = Run({Read("ini_read_real", "a", "b", Num(3)), Read("ini_read_string", "a", "b", Num(3)),
                        Do("ini_write_string", {Str("a"), Str("b"), Str("c")}) + Num(0),
                        Do("ini_key_delete", {Str("a"), Str("b")}) + Num(0)});
    EXPECT_EQ(v[0], "3");
    // Here the string read gives "0" and not its default 3, while the real read above does give
    // its default.
    EXPECT_EQ(v[1], "0");
    EXPECT_NE(NewOutput().find("Trying to read from undefined INI file"), std::string::npos);
    EXPECT_NE(NewOutput().find("Trying to change undefined INI file"), std::string::npos);
}

TEST_F(IniBuiltins, AnIniLeftOpenAtGameEndIsNotWritten)
{
    // There is no ini_close here; the Reset below plays the game end with the change still
    // unsaved.
    Run({Do("ini_open", {Str("left.ini")}) + Do("ini_write_string", {Str("a"), Str("b"), Str("c")}) + Num(0)});
    g_FileBuiltins.Reset();
    EXPECT_EQ(g_OpenIniFile, nullptr);
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/left.ini"));
}

TEST_F(IniBuiltins, TypedEntriesOfCompiledCode)
{
    // The typed entries are plain C++ calls, so this case needs no body and no Run.
    EXPECT_EQ(ZVTESL_ini_close(), nullptr) << "nothing open";
    EXPECT_EQ(ZVTESL_ini_read_real("s", "k", 4), 4);
    ZVTESL_ini_open("typed.ini");
    ZVTESL_ini_write_real("s", "k", 2.25);
    EXPECT_EQ(ZVTESL_ini_read_real("s", "k", 0), 2.25);
    char* text = ZVTESL_ini_close();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "[s]\r\nk=\"2.250000\"\r\n");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/typed.ini"), text);
    // The text from ini_close belongs to the caller and goes back through the MemoryManager.
    MemoryManager::Free(text);
}

} // namespace

} // namespace ini_builtins_test
