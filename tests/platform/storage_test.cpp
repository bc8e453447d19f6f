/*
 * Tests the storage layer on real folders inside a StorageSandbox. The path of the game file gives
 * the bundle area and the game name, and that name together with the environment gives the save
 * and temp areas; names are then mapped into an area, and files are replaced inside it. Areas are
 * worked out anew when asked for, so a test may change a variable or the game file midway. The
 * environment, the working folder, the creation mask and the chosen game file belong to the whole
 * process, not to one test.
 */
#include "platform/storage/storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/storage_sandbox.h"

namespace storage_test {

namespace fs = std::filesystem;

namespace {

TEST(StorageAreas, FollowTheGameFileAndTheEnvironment)
{
    StorageSandbox box("mygame.win");
    const std::string name = Storage_GameName();
    EXPECT_EQ(box.Bundle(), box.Root() + "/bundle");
    EXPECT_EQ(box.Save(), box.Root() + "/data/orvane/" + name);
    // Save and temp both end in the game name; temp also carries the user id, because a temporary
    // folder can be shared between users.
    EXPECT_EQ(box.Temp(), box.Root() + "/tmp/orvane-" + std::to_string(getuid()) + "/" + name);

    // Unset or relative variables fall back to the usual places.
    const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    // HOME points into the sandbox before XDG_DATA_HOME loses its effect, so the fallback lands
    // there and not in the real home folder. The old value is put back at the end because later
    // tests run in the same process.
    setenv("HOME", (box.Root() + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    unsetenv("TMPDIR");
    EXPECT_EQ(box.Save(), box.Root() + "/home/.local/share/orvane/" + name);
    EXPECT_EQ(box.Temp(), "/tmp/orvane-" + std::to_string(getuid()) + "/" + name);
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(StorageAreas, OnlyTheWritableAreasAreCreated)
{
    StorageSandbox box;
    // Asking for an area's path does not create the folder; that takes an explicit call.
    EXPECT_FALSE(fs::exists(box.Save()));
    EXPECT_TRUE(Storage_CreateArea(StorageArea::Save));
    EXPECT_TRUE(Storage_CreateArea(StorageArea::Temp));
    EXPECT_TRUE(fs::is_directory(box.Save()));
    EXPECT_TRUE(fs::is_directory(box.Temp()));
    // Comparing all permission bits, not just the owner's, also proves that group and others got
    // none.
    EXPECT_EQ(fs::status(box.Save()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Bundle));
}

// Backslashes count as slashes, empty and single-dot parts vanish, and a name with a .. part is
// refused outright. The save area does not have to exist for a name to be mapped into it.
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
    // For example, ./a//b/./c.txt splits into ., a, nothing, b, . and c.txt, which leaves
    // a/b/c.txt. The name a\..\b.txt is refused although it would end up inside the area, so a ..
    // is rejected, not resolved. Absolute names pass when they lie below the area's own path; the
    // save area also takes bundle paths, but the bundle does not take save paths.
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
        // The bundle's own path of a name: the same relative path in the
        // save area (what working_directory + name gives a writer).
        {StorageArea::Save, bundle + "/data/level1.txt", save + "/data/level1.txt"},
        {StorageArea::Save, bundle, ""},
        {StorageArea::Save, bundle + "/../x.txt", ""},
        {StorageArea::Bundle, save + "/x.txt", ""},
        {StorageArea::Save, save + "/../x.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Storage_MapName(c.area, c.name.c_str()), c.expected);
    }
    // A null name gets the same empty answer as a refused one, so callers need a single test for
    // both.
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
    // The target does not exist, so a check that only asks whether the path exists would take this
    // for a new file; opening it for writing would then create the target outside.
    fs::create_symlink(outside + "/not-yet.txt", save + "/dangling.txt");
    fs::create_directory_symlink(save + "/inner", save + "/in");

    EXPECT_EQ(Storage_MapName(StorageArea::Save, "out/secret.txt"), "");
    // Nothing called new exists below the link, so the check has to judge the nearest part that
    // does exist, here the link itself.
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "out/new/file.txt"), "");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "secret.txt"), "");
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "dangling.txt"), "");
    // A link that stays inside is fine, and the answer keeps the link's name instead of the folder
    // it leads to.
    EXPECT_EQ(Storage_MapName(StorageArea::Save, "in/file.txt"), save + "/in/file.txt");
}

TEST(StorageMapper, AcceptsAnAreaReachedThroughALink)
{
    StorageSandbox box;
    fs::create_directories(box.Root() + "/real-data");
    fs::create_directory_symlink(box.Root() + "/real-data", box.Root() + "/linked-data");
    // Here the link lies above the area, not inside it. Mapped paths keep the spelling with the
    // link, for relative and absolute names alike, so a check that resolves a name's links must
    // resolve the area's path as well before comparing.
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
    // A folder gives false just like a missing name, so false alone does not mean that the name is
    // free.
    EXPECT_FALSE(Storage_IsFile(box.Bundle()));
    EXPECT_FALSE(Storage_IsFile(box.Bundle() + "/b.txt"));
    EXPECT_FALSE(Storage_IsFile(""));
}

TEST(StorageIdentity, GamesWithTheSameFileNameInOtherFoldersKeepApart)
{
    StorageSandbox box;
    fs::create_directories(box.Root() + "/one");
    fs::create_directories(box.Root() + "/two");
    fs::create_directory_symlink(box.Root() + "/one", box.Root() + "/also-one");

    // Only the folders were made, not the game files, so the identity comes from the path and
    // needs no file to read.
    Storage_SetGameFile((box.Root() + "/one/game.win").c_str());
    const std::string one = Storage_GameName();
    const std::string oneSave = box.Save();
    const std::string oneTemp = box.Temp();
    // The 17 characters are 5 for game- and 12 lower-case hex digits after it.
    EXPECT_EQ(one.size(), 17u) << one;
    EXPECT_EQ(one.rfind("game-", 0), 0u) << one;
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef", 5), std::string::npos) << one;

    Storage_SetGameFile((box.Root() + "/two/game.win").c_str());
    EXPECT_NE(Storage_GameName(), one);
    EXPECT_NE(box.Save(), oneSave);
    EXPECT_NE(box.Temp(), oneTemp);

    // The same game reached through a link, or named relative to the
    // working folder, is the same game.
    Storage_SetGameFile((box.Root() + "/also-one/game.win").c_str());
    EXPECT_EQ(Storage_GameName(), one);
    const fs::path before = fs::current_path();
    // The working folder is changed back before the name is asked for, so the relative path has to
    // be resolved when it is set, not when it is used.
    fs::current_path(box.Root() + "/one");
    Storage_SetGameFile("game.win");
    fs::current_path(before);
    EXPECT_EQ(Storage_GameName(), one);

    // Another stem in the same folder is another game.
    Storage_SetGameFile((box.Root() + "/one/other.win").c_str());
    EXPECT_EQ(Storage_GameName().substr(0, 6), "other-");
    // The prefix is 6 characters here against 5 before; the digits after it are the same as for
    // game.win, so they follow from the folder and the stem is what tells the two games apart.
    EXPECT_EQ(Storage_GameName().substr(6), one.substr(5));
}

// The user's folder in the shared temporary folder, prepared by a test the
// way another user (or an accident) could have left it.
class StorageTempFolder : public ::testing::Test {
protected:
    // Spells the path out by hand so that a test can prepare the folder before a storage call
    // makes it.
    std::string UserFolder() const
    {
        return box.Root() + "/tmp/orvane-" + std::to_string(getuid());
    }
    // gtest builds a new fixture object for each TEST_F, so the sandbox is set up afresh for each
    // body.
    StorageSandbox box;
};

TEST_F(StorageTempFolder, IsMadePrivateAndAcceptedAgain)
{
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Temp));
    for (const std::string& folder : {UserFolder(), box.Temp()}) {
        struct stat st{};
        // lstat looks at the entry itself, so a link to a good folder could not pass for one. The
        // mask 07777 covers the set-id and sticky bits along with the permissions.
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(st.st_uid, geteuid()) << folder;
    }
    // The folders exist now, so this call has to accept them as they are instead of making them.
    EXPECT_TRUE(Storage_CreateArea(StorageArea::Temp));

    // A creation mask that takes the owner's bits away still gives 0700.
    fs::remove_all(UserFolder());
    // Under mask 0277 a folder asked for with 0700 comes out as 0700 & ~0277 = 0500, which lacks
    // the owner's write bit, so the mode must be set again after the folder is made. The mask is
    // put back before the checks, so that a failed one cannot leave it in force.
    const mode_t old = umask(0277);
    const bool made = Storage_CreateArea(StorageArea::Temp);
    umask(old);
    EXPECT_TRUE(made);
    struct stat st{};
    ASSERT_EQ(lstat(box.Temp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(StorageTempFolder, OpenToOthersIsRefusedAndLeftAsItIs)
{
    // A single search bit for others, as in 0701, or access for the group alone, as in 0770, is
    // already enough for a refusal.
    for (const mode_t mode : {0777, 0755, 0701, 0770}) {
        SCOPED_TRACE(mode);
        fs::remove_all(UserFolder());
        fs::create_directories(UserFolder());
        // Set apart from the creation because the process's mask would cut bits off the mode.
        ASSERT_EQ(chmod(UserFolder().c_str(), mode), 0);
        EXPECT_FALSE(Storage_CreateArea(StorageArea::Temp));
        EXPECT_FALSE(fs::exists(box.Temp()));
        struct stat st{};
        ASSERT_EQ(lstat(UserFolder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    // The game's own folder opened to others is refused too.
    fs::remove_all(UserFolder());
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Temp));
    // The user's folder above it is still 0700, so both levels have to be checked, not just the
    // outer one.
    ASSERT_EQ(chmod(box.Temp().c_str(), 0777), 0);
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Temp));
}

TEST_F(StorageTempFolder, ALinkInItsPlaceIsRefused)
{
    // A link to a private folder of ours is still refused: whoever made the
    // link chose where the writes go.
    const std::string elsewhere = box.Root() + "/elsewhere";
    fs::create_directories(elsewhere);
    // Owner and mode are right on the target, which leaves the link as the only reason to refuse.
    ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
    fs::create_directories(box.Root() + "/tmp");
    fs::create_directory_symlink(elsewhere, UserFolder());
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Temp));
    // Had the link been followed, the game's folder would have been made in here.
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // The same for the game's folder inside the user's folder.
    fs::remove(UserFolder());
    // The remove above took away the link, not the folder it pointed to, so elsewhere can serve
    // again as a target.
    fs::create_directories(UserFolder());
    ASSERT_EQ(chmod(UserFolder().c_str(), 0700), 0);
    fs::create_directory_symlink(elsewhere, box.Temp());
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Temp));
}

TEST_F(StorageTempFolder, OwnedByAnotherUserIsRefused)
{
    // Root is not held back by ordinary permission bits, so the refusals below must come from
    // comparing the owner.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directories(UserFolder());
    ASSERT_EQ(chmod(UserFolder().c_str(), 0700), 0);
    // The id needs no account behind it; it only has to differ from the caller's.
    ASSERT_EQ(chown(UserFolder().c_str(), 4242, 4242), 0);
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Temp));
    EXPECT_FALSE(fs::exists(box.Temp()));

    // The game's folder given away inside a good user's folder.
    ASSERT_EQ(chown(UserFolder().c_str(), geteuid(), getegid()), 0);
    fs::create_directories(box.Temp());
    // The mode is the accepted one, so the owner is all that can be wrong with this folder.
    ASSERT_EQ(chmod(box.Temp().c_str(), 0700), 0);
    ASSERT_EQ(chown(box.Temp().c_str(), 4242, 4242), 0);
    EXPECT_FALSE(Storage_CreateArea(StorageArea::Temp));
}

TEST(StorageReplaceFile, ReplacesByRenameSoTheOldFileIsNeverWrittenInPlace)
{
    StorageSandbox box;
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Save));
    const std::string path = box.Save() + "/slot.sav";
    StorageSandbox::Write(path, "old contents");
    // A second name of the old file sees what an in-place write would do.
    fs::create_hard_link(path, box.Save() + "/old-view");

    // The new bytes go to another file that is then renamed onto the path. That changes only what
    // the name slot.sav refers to; the old file lives on under old-view, while a write in place
    // would have shown through both names.
    ASSERT_TRUE(Storage_ReplaceFile(path, "new", 3));
    EXPECT_EQ(StorageSandbox::Read(path), "new");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/old-view"), "old contents");
    // Nothing but the two names is left in the folder.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(box.Save())) {
        (void)entry;
        ++files;
    }
    // These are slot.sav and old-view; a temporary file left behind would make it 3.
    EXPECT_EQ(files, 2u);

    // Empty contents and a first file are fine too.
    ASSERT_TRUE(Storage_ReplaceFile(box.Save() + "/empty", "", 0));
    EXPECT_TRUE(fs::is_regular_file(box.Save() + "/empty"));
    EXPECT_EQ(fs::file_size(box.Save() + "/empty"), 0u);
}

TEST(StorageReplaceFile, ALinkAtTheNameIsReplacedNotWrittenThrough)
{
    StorageSandbox box;
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Save));
    const std::string victim = box.Root() + "/victim.txt";
    StorageSandbox::Write(victim, "precious");
    fs::create_symlink(victim, box.Save() + "/scores.ini");
    // A rename replaces the link itself, where opening the name for writing would follow it to
    // victim.txt.
    ASSERT_TRUE(Storage_ReplaceFile(box.Save() + "/scores.ini", "x=1", 3));
    EXPECT_EQ(StorageSandbox::Read(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(box.Save() + "/scores.ini"));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/scores.ini"), "x=1");
}

TEST(StorageReplaceFile, AFailedWriteKeepsTheOldFileAndLeavesNothing)
{
    StorageSandbox box;
    ASSERT_TRUE(Storage_CreateArea(StorageArea::Save));
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(box.Save() + "/taken/inner");
    // A rename cannot put a file over a folder, so this can fail as late as the last step, when a
    // temporary file may already exist and has to be removed again.
    EXPECT_FALSE(Storage_ReplaceFile(box.Save() + "/taken", "x", 1));
    EXPECT_TRUE(fs::is_directory(box.Save() + "/taken/inner"));
    // A missing folder fails before anything is written.
    EXPECT_FALSE(Storage_ReplaceFile(box.Save() + "/missing/file", "x", 1));
    EXPECT_FALSE(Storage_ReplaceFile("", "x", 1));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(box.Save())) {
        (void)entry;
        ++files;
    }
    // The one entry is the folder taken; a temporary file left in the save area by a failed call
    // would raise the count.
    EXPECT_EQ(files, 1u);
}

} // namespace

} // namespace storage_test
