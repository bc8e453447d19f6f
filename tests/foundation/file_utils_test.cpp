/*
 * Checks the hash-newline conversion and the path and directory helpers against fixed inputs and
 * exact results. Conversion cases go through a helper that sets the global header format for one
 * call, and path results through another that copies the returned text and frees it. The directory
 * checks work mainly inside a sandbox folder and ask the file system itself whether a folder was
 * made.
 */
#include "runner/foundation/file_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/memory_manager.h"
#include "tests/support/storage_sandbox.h"

namespace file_utils_test {

namespace {

// Runs the conversion on a heap copy of exactly the text's size, so that a
// read past the terminator is caught.
std::string Convert(const std::string& text, bool newFormat, int* count)
{
    g_GameHeader.newFormat = newFormat;
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    *count = String_ConvertHashNewlines(copy.get());
    // The flag is global, so it is put back to false; left at true, it would carry over to
    // whatever runs next in this process.
    g_GameHeader.newFormat = false;
    return copy.get();
}

TEST(HashNewlines, CountCharactersAndRewriteLegacyTexts)
{
    struct Case {
        std::string text;
        bool newFormat;
        std::string expected;
        int count;
    };
    // In the old format # becomes \r and \# becomes a plain #, so #\## turns into \r#\r and counts
    // 3; in the new format the text stays as it is. The count is of characters after the rewrite,
    // not of bytes.
    const Case cases[] = {
        {"a#b", false, "a\rb", 3},
        {"a\\#b", false, "a#b", 3},
        {"#\\##", false, "\r#\r", 3},
        {"a#b", true, "a#b", 3},
        {"a\\#b", true, "a\\#b", 4},
        {"\xC3\xA9t\xC3\xA9#", false, "\xC3\xA9t\xC3\xA9\r", 4},
        {"\xE2\x82\xAC", true, "\xE2\x82\xAC", 1},
        // 4-byte characters are one character each.
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 1},
        {"a\xF0\x9F\x98\x80#b", false, "a\xF0\x9F\x98\x80\rb", 4},
        // A sequence cut short by the terminator ends the text.
        {"a\xE2\x82", true, "a\xE2\x82", 2},
        {"a\xF0\x9F", false, "a\xF0\x9F", 2},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int count = -1;
        EXPECT_EQ(Convert(c.text, c.newFormat, &count), c.expected);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(String_ConvertHashNewlines(nullptr), 0);
}

std::string Take(char* text)
{
    // A null result gets its own text, so it cannot pass for an empty string in a comparison.
    std::string s = text != nullptr ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

TEST(PathParts, DirectoryAndDrive)
{
    // The text is cut at the last separator of either kind, so a/b\c gives a/b and a/b/ loses only
    // its final slash. With no separator the result is empty, not null.
    const std::pair<const char*, const char*> directories[] = {
        {"folder/file.txt", "folder"}, {"a\\b\\c.txt", "a\\b"}, {"a/b\\c", "a/b"},
        {"file.txt", ""},              {"/file", ""},           {"a/b/", "a/b"},
        {"", ""},
    };
    for (const auto& [path, expected] : directories) EXPECT_EQ(Take(Path_GetDirectory(path)), expected) << path;
    EXPECT_EQ(Path_GetDirectory(nullptr), nullptr);

    EXPECT_EQ(Take(Path_GetDrive("C:\\games\\x")), "C:");
    EXPECT_EQ(Take(Path_GetDrive("d:")), "d:");
    EXPECT_EQ(Take(Path_GetDrive("/home/x")), "");
    EXPECT_EQ(Take(Path_GetDrive("1:x")), "");
    EXPECT_EQ(Take(Path_GetDrive("")), "");
}

TEST(Directories, CreateAllMakesMissingParentsOnly)
{
    StorageSandbox box;
    const std::string root = box.Root();
    EXPECT_TRUE(Directory_Exists(root.c_str()));
    EXPECT_FALSE(Directory_Exists((root + "/none").c_str()));
    EXPECT_FALSE(Directory_Exists(nullptr));

    EXPECT_TRUE(Directory_CreateAll((root + "/a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
    EXPECT_TRUE(Directory_CreateAll((root + "/a/b").c_str()));
    EXPECT_TRUE(Directory_CreateAll((root + "/d\\").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/d"));
    EXPECT_TRUE(Directory_CreateAll((root + "/e/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/e"));
    // A bare drive counts as present and needs no folder made, whereas the equally short name "ab"
    // below is refused and must leave nothing behind.
    EXPECT_TRUE(Directory_CreateAll("C:"));

    StorageSandbox::Write(root + "/file", "x");
    // A plain file in the place of a parent makes the call fail.
    EXPECT_FALSE(Directory_CreateAll((root + "/file/sub").c_str()));
    EXPECT_FALSE(Directory_CreateAll("no-such-folder-xy"));
    EXPECT_FALSE(Directory_CreateAll("ab"));
    EXPECT_FALSE(std::filesystem::exists("ab"));
    EXPECT_FALSE(Directory_CreateAll(""));
    EXPECT_FALSE(Directory_CreateAll(nullptr));
}

} // namespace

} // namespace file_utils_test
