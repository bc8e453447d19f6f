// The files the runner writes for a game (saved games and every other file
// through LoadSave_WriteFile, INI files, high scores) replace the old file
// whole: a second name of the old file (a hard link) still shows the old
// contents afterwards, which an in-place write would have overwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/session/high_score.h"
#include "runner/data/load_save.h"
#include "runner/foundation/ini_file.h"
#include "runner/foundation/memory_manager.h"
#include "tests/support/storage_sandbox.h"

namespace file_replacement_test {

namespace fs = std::filesystem;

namespace {

class FileReplacement : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Storage_CreateArea(StorageArea::Save)); }

    // Puts an old file under the name and a second name to watch it by.
    std::string Old(const char* name)
    {
        const std::string path = box.Save() + "/" + name;
        StorageSandbox::Write(path, "old file");
        fs::create_hard_link(path, OldView());
        return path;
    }
    std::string OldView() const { return box.Save() + "/old-view"; }
    // Files in the save area besides the given ones: none may be left over.
    size_t FileCount() const
    {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(box.Save())) {
            (void)entry;
            ++n;
        }
        return n;
    }

    StorageSandbox box;
};

TEST_F(FileReplacement, WholeFileWritesOfSavedGamesAndOtherFiles)
{
    const std::string path = Old("slot.sav");
    ASSERT_TRUE(LoadSave_WriteFile("slot.sav", "new save", 8));
    EXPECT_EQ(StorageSandbox::Read(path), "new save");
    EXPECT_EQ(StorageSandbox::Read(OldView()), "old file");
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(FileReplacement, IniFiles)
{
    const std::string path = Old("settings.ini");
    {
        IniFile ini("settings.ini", true);
        ASSERT_TRUE(ini.WriteKey("game", "level", "3"));
        MemoryManager::Free(ini.Serialise());
    }
    EXPECT_NE(StorageSandbox::Read(path).find("level="), std::string::npos) << StorageSandbox::Read(path);
    EXPECT_EQ(StorageSandbox::Read(OldView()), "old file");
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(FileReplacement, HighScores)
{
    const std::string path = Old("hiscore.dat");
    HighScore_Clear();
    HighScore_Add("Alice", 300);
    ASSERT_EQ(HighScore_Save(path.c_str()), 1);
    EXPECT_EQ(StorageSandbox::Read(path).substr(0, 4), "HISC");
    EXPECT_EQ(StorageSandbox::Read(OldView()), "old file");
    EXPECT_EQ(FileCount(), 2u);
    HighScore_Clear();
}

} // namespace

} // namespace file_replacement_test
