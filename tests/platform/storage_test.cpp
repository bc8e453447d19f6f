#include "platform/storage/storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "tests/support/storage_sandbox.h"

namespace fs = std::filesystem;

namespace {

TEST(StorageAreas, FollowTheGameFileAndTheEnvironment)
{
    StorageSandbox box("mygame.win");
    EXPECT_EQ(Storage_GameName(), "mygame");
    EXPECT_EQ(box.Bundle(), box.Root() + "/bundle");
    EXPECT_EQ(box.Save(), box.Root() + "/data/orvane/mygame");
    EXPECT_EQ(box.Temp(), box.Root() + "/tmp/orvane-" + std::to_string(getuid()) + "/mygame");

    // Unset or relative variables fall back to the usual places.
    const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", (box.Root() + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    unsetenv("TMPDIR");
    EXPECT_EQ(box.Save(), box.Root() + "/home/.local/share/orvane/mygame");
    EXPECT_EQ(box.Temp(), "/tmp/orvane-" + std::to_string(getuid()) + "/mygame");
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(StorageAreas, OnlyTheWritableAreasAreCreated)
{
    StorageSandbox box;
    EXPECT_FALSE(fs::exists(box.Save()));
    EXPECT_TRUE(Storage_CreateArea(StorageArea::Save));
    EXPECT_TRUE(Storage_CreateArea(StorageArea::Temp));
    EXPECT_TRUE(fs::is_directory(box.Save()));
    EXPECT_TRUE(fs::is_directory(box.Temp()));
    EXPECT_EQ(fs::status(box.Save()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Bundle));
}

TEST(StorageMapper, ResolvesNamesInsideTheAreaAndRefusesTheRest)
{
    StorageSandbox box;
    const std::string save = box.Save();
    const std::string bundle = box.Bundle();
    struct Case {
        StorageArea area;
        std::string name;
        std::string expected;  // empty: refused
    };
    const Case cases[] = {
        {StorageArea::Save, "scores.ini", save + "/scores.ini"},
        {StorageArea::Save, "levels\\one.csv", save + "/levels/one.csv"},
        {StorageArea::Save, "./a//b/./c.txt", save + "/a/b/c.txt"},
        {StorageArea::Bundle, "data/level.csv", bundle + "/data/level.csv"},
        {StorageArea::Save, save + "/x.txt", save + "/x.txt"},
        {StorageArea::Bundle, bundle + "\\x.txt", bundle + "/x.txt"},
        {StorageArea::Save, "", ""},
        {StorageArea::Save, "../x.txt", ""},
        {StorageArea::Save, "a/../../x.txt", ""},
        {StorageArea::Save, "a\\..\\b.txt", ""},
        {StorageArea::Save, "a/..", ""},
        {StorageArea::Save, "C:\\game\\x.txt", ""},
        {StorageArea::Save, "/etc/passwd", ""},
        {StorageArea::Save, box.Root() + "/x.txt", ""},
        {StorageArea::Save, bundle + "/x.txt", ""},
        {StorageArea::Bundle, save + "/x.txt", ""},
        {StorageArea::Save, save + "/../x.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Storage_MapName(c.area, c.name.c_str()), c.expected);
    }
    EXPECT_EQ(Storage_MapName(StorageArea::Save, nullptr), "");
}

TEST(StorageMapper, RefusesSymbolicLinksThatLeadOut)
{
    StorageSandbox box;
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Save));
    const std::string save = box.Save();
    const std::string outside = box.Root() + "/outside";
    fs::create_directories(outside);
    StorageSandbox::Write(outside + "/secret.txt", "s");
    fs::create_directories(save + "/inner");
    fs::create_directory_symlink(outside, save + "/out");
    fs::create_symlink(outside + "/secret.txt", save + "/secret.txt");
    fs::create_symlink(outside + "/not-yet.txt", save + "/dangling.txt");
    fs::create_directory_symlink(save + "/inner", save + "/in");

    EXPECT_EQ(Storage_MapName(StorageArea::Save, "out/secret.txt"), "");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "out/new/file.txt"), "");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "secret.txt"), "");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "dangling.txt"), "");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "in/file.txt"), save + "/in/file.txt");
}

TEST(StorageMapper, AcceptsAnAreaReachedThroughALink)
{
    StorageSandbox box;
    fs::create_directories(box.Root() + "/real-data");
    fs::create_directory_symlink(box.Root() + "/real-data", box.Root() + "/linked-data");
    setenv("XDG_DATA_HOME", (box.Root() + "/linked-data").c_str(), 1);
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Save));
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "a.txt"), box.Save() + "/a.txt");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, (box.Save() + "/a.txt").c_str()), box.Save() + "/a.txt");
}

TEST(StorageMapper, IsFileTellsFilesFromFoldersAndMissingNames)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/a.txt", "x");
    EXPECT_TRUE(Storage_IsFile(box.Bundle() + "/a.txt"));
    EXPECT_FALSE(Storage_IsFile(box.Bundle()));
    EXPECT_FALSE(Storage_IsFile(box.Bundle() + "/b.txt"));
    EXPECT_FALSE(Storage_IsFile(""));
}

} // namespace
