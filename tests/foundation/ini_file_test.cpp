/*
 * Tests reading, changing and writing INI data, both from text and from files. Opening a text
 * yields the object that the global delete functions also act on, and the fixture destroys it
 * after each test. Serialising writes the lists from their head, where new sections and keys are
 * put, so the order turns round with each pass. The file tests follow the lookup from the save
 * area to the bundle, and show that changes go to the save area.
 */
#include "runner/foundation/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/foundation/memory_manager.h"
#include "tests/support/storage_sandbox.h"

namespace ini_file_test {

namespace {

// Parses texts as the open INI object and closes it afterwards.
class IniFileTest : public ::testing::Test {
protected:
    // Clearing the pointer keeps the next test from meeting a deleted object. Tests that opened no
    // text pass null to delete, which does nothing.
    void TearDown() override
    {
        delete g_OpenIniFile;
        g_OpenIniFile = nullptr;
    }

    // The caller owns the buffer from Serialise, so it is copied and then released through the
    // same memory manager.
    static std::string Serialised(IniFile& ini)
    {
        char* text = ini.Serialise();
        std::string s(text);
        MemoryManager::Free(text);
        return s;
    }
};

// Null means that there is no such key, which keeps it apart from a key whose value is empty.
const char* ValueOf(IniFile* ini, const char* section, const char* key)
{
    IniKey* found = ini->FindKey(section, key);
    return found != nullptr ? found->value : nullptr;
}

TEST_F(IniFileTest, ParsesSectionsKeysAndValues)
{
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* expected;  // null: no such key
    };
    // Names are case-sensitive, and the later of two equal sections or keys wins. Unquoted values
    // end at ; or # and lose trailing blanks, while quotes keep both. An empty value before a line
    // break leaves no key, but at the end of the text it gives an empty one. Keys before the first
    // section are dropped.
    const Case cases[] = {
        {"\xEF\xBB\xBF[a]\r\nk=v\r\n", "a", "k", "v"},
        {"[a]\nk=1\n[A]\nK=2\n", "a", "k", "1"},
        {"[a]\nk=1\n[A]\nK=2\n", "A", "K", "2"},
        {"[a]\nk=1\n[A]\nK=2\n", "a", "K", nullptr},
        {"[s]\nk=first\n[s]\nk=second\n", "s", "k", "second"},
        {"[s]\nk=1\nk=2\n", "s", "k", "2"},
        {"[s]\nk=value   ; note\n", "s", "k", "value"},
        {"[s]\nk=v#c\n", "s", "k", "v"},
        {"[s]\nk=\"a ; b\"  ; c\n", "s", "k", "a ; b"},
        {"[s]\nk='  x  '\n", "s", "k", "  x  "},
        {"[s]\nk=\"open\n", "s", "k", "open"},
        {"[s]\nk=\nj=2\n", "s", "k", nullptr},
        {"[s]\nk=\nj=2\n", "s", "j", "2"},
        {"[s]\nk= ;only a comment\nj=2\n", "s", "k", nullptr},
        {"[s]\n#comment\nkey=v\n", "s", "key", "v"},
        {"[s]\n;comment\r\nkey=v\n", "s", "key", "v"},
        {"[s]\rk=v\rj=w", "s", "j", "w"},
        {"[s]\n  key \t= v\n", "s", "key", "v"},
        {"[my section]\nk=v", "my section", "k", "v"},
        {"x=1\n[s]\ny=2\n", "s", "x", nullptr},
        {"[s]\nk=v\n[t\nj=w\n", "s", "k", "v"},
        {"[s]\nk=v\n[t\nj=w\n", "s", "j", nullptr},
        {"[s]\nk=v", "s", "k", "v"},
        {"[s]\nk=", "s", "k", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IniFile* ini = IniFile_OpenFromString(c.text);
        const char* value = ValueOf(ini, c.section, c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.expected);
        }
    }
    // A header without its closing bracket creates no section and ends the parsing, while what was
    // read before it is kept.
    EXPECT_EQ(IniFile_OpenFromString("[s]\nk=v\n[t\nj=w\n")->FindSection("t"), nullptr);
    EXPECT_EQ(IniFile_OpenFromString("no sections = here")->Sections(), nullptr);
}

TEST_F(IniFileTest, SerialisesQuotedValuesNewestFirst)
{
    IniFile* ini = IniFile_OpenFromString("[a] k=v");
    EXPECT_EQ(ini->TextLength(), 12u);
    EXPECT_EQ(Serialised(*ini), "[a]\r\nk=\"v\"\r\n");

    // Each read and write reverses the order; a second one restores it.
    const std::string original = "[s1]\r\nk1=\"a\"\r\nk2=\"b\"\r\n[s2]\r\nk3=\"c\"\r\n";
    ini = IniFile_OpenFromString(original.c_str());
    const std::string once = Serialised(*ini);
    EXPECT_EQ(once, "[s2]\r\nk3=\"c\"\r\n[s1]\r\nk2=\"b\"\r\nk1=\"a\"\r\n");
    EXPECT_EQ(ini->TextLength(), once.size());
    ini = IniFile_OpenFromString(once.c_str());
    EXPECT_EQ(Serialised(*ini), original);
}

TEST_F(IniFileTest, WrittenValuesReadBackUnchanged)
{
    // These values hold blanks, comment signs, quotes, backslashes and line breaks, which a plain
    // reading could trim, cut short or split.
    const char* values[] = {
        "trailing blanks  ", "a;b #c", "", "  lead", "C:\\dir\\", "say \"hi\"", "\"", "two\r\nlines",
        "a\nb\rc", "back\\slash \"q\"\\", "@\"not escaped\"",
    };
    IniFile* ini = IniFile_OpenFromString("");
    for (size_t i = 0; i < std::size(values); ++i)
        ini->WriteKey("s", ("k" + std::to_string(i)).c_str(), values[i]);
    const std::string text = Serialised(*ini);
    EXPECT_EQ(ini->TextLength(), text.size());
    // A plain value keeps the plain quoted form.
    EXPECT_NE(text.find("k0=\"trailing blanks  \"\r\n"), std::string::npos);

    IniFile* back = IniFile_OpenFromString(text.c_str());
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i]);
        const char* value = ValueOf(back, "s", ("k" + std::to_string(i)).c_str());
        ASSERT_NE(value, nullptr);
        // The empty k2 must come back as an empty value, unlike a bare k= before a line break,
        // which gives no key.
        EXPECT_STREQ(value, values[i]);
    }
}

TEST_F(IniFileTest, WriteKeyAndDeletionsChangeTheLists)
{
    IniFile* ini = IniFile_OpenFromString("[a]\nk=1\n");
    EXPECT_FALSE(ini->Dirty());
    // A null section or key is refused with false, but the object counts as changed afterwards.
    EXPECT_FALSE(ini->WriteKey(nullptr, "k", "v"));
    EXPECT_FALSE(ini->WriteKey("a", nullptr, "v"));
    EXPECT_TRUE(ini->Dirty());

    EXPECT_TRUE(ini->WriteKey("a", "k", "2"));
    // A null value is accepted and stored as an empty one.
    EXPECT_TRUE(ini->WriteKey("a", "j", nullptr));
    EXPECT_TRUE(ini->WriteKey("b", "x", "y"));
    EXPECT_STREQ(ValueOf(ini, "a", "k"), "2");
    EXPECT_STREQ(ValueOf(ini, "a", "j"), "");
    // New sections and keys go to the head of their lists, so b now stands before a, and j before
    // k.
    EXPECT_STREQ(ini->Sections()->name, "b");
    EXPECT_STREQ(ini->FindSection("a")->keys->key, "j");

    // The delete functions take no object and work on the open one; their result tells whether
    // anything was there to remove.
    EXPECT_TRUE(IniFile_DeleteKey("a", "k"));
    EXPECT_FALSE(IniFile_DeleteKey("a", "k"));
    EXPECT_EQ(ValueOf(ini, "a", "k"), nullptr);
    EXPECT_TRUE(IniFile_DeleteSection("a"));
    EXPECT_FALSE(IniFile_DeleteSection("a"));
    EXPECT_EQ(ini->FindSection("a"), nullptr);
    EXPECT_EQ(Serialised(*ini), "[b]\r\nx=\"y\"\r\n");
}

TEST_F(IniFileTest, FilesComeFromTheSaveAreaThenTheBundleAndGoToTheSaveArea)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/opts.ini", "[s]\nk=bundle\n");
    {
        IniFile ini("opts.ini", true);
        EXPECT_STREQ(ValueOf(&ini, "s", "k"), "bundle");
    }
    // With the same name now in both areas, the save copy must hide the bundled one.
    StorageSandbox::Write(box.Save() + "/opts.ini", "[s]\nk=save\n");
    {
        IniFile ini("opts.ini", false);
        EXPECT_STREQ(ValueOf(&ini, "s", "k"), "save");
        ini.WriteKey("s", "k", "changed");
        // The text itself is not needed here but still has to be freed. By the end of this scope
        // the change must be in the save area, with the bundled file left as it was.
        MemoryManager::Free(ini.Serialise());
    }
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/opts.ini"), "[s]\r\nk=\"changed\"\r\n");
    EXPECT_EQ(StorageSandbox::Read(box.Bundle() + "/opts.ini"), "[s]\nk=bundle\n");

    IniFile missing("dir/new.ini", true);
    // A missing file makes Parse return false and leaves no sections, yet the object can still be
    // written to.
    EXPECT_FALSE(missing.Parse());
    EXPECT_EQ(missing.Sections(), nullptr);
    missing.WriteKey("s", "k", "v");
    // This section and key act as a command, not as data: only the value NOW writes the file, with
    // its folder, and the pair does not appear in the output.
    missing.WriteKey("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/dir/new.ini"));
    missing.WriteKey("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/dir/new.ini"), "[s]\r\nk=\"v\"\r\n");
    EXPECT_FALSE(missing.Dirty());

    // A name that leads out of the areas is neither read nor written.
    StorageSandbox::Write(box.Root() + "/outside.ini", "[s]\nk=v\n");
    IniFile outside("../../../outside.ini", true);
    EXPECT_EQ(outside.Sections(), nullptr);
    outside.WriteKey("s", "k", "w");
    MemoryManager::Free(outside.Serialise());
    EXPECT_EQ(StorageSandbox::Read(box.Root() + "/outside.ini"), "[s]\nk=v\n");
}

} // namespace

} // namespace ini_file_test
