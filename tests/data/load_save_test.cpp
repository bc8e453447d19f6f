#include "runner/data/load_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/foundation/memory_manager.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace {

TEST(LoadSave, NamesMapIntoTheirAreas)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/level.csv", "a");
    StorageSandbox::Write(box.Save() + "/save.dat", "b");
    EXPECT_EQ(LoadSave_BundlePath("level.csv"), box.Bundle() + "/level.csv");
    EXPECT_EQ(LoadSave_SavePath("sub\\save.dat"), box.Save() + "/sub/save.dat");
    EXPECT_EQ(LoadSave_SavePath("../save.dat"), "");
    EXPECT_TRUE(LoadSave_BundleFileExists("level.csv"));
    EXPECT_FALSE(LoadSave_SaveFileExists("level.csv"));
    EXPECT_TRUE(LoadSave_SaveFileExists("save.dat"));
    EXPECT_FALSE(LoadSave_BundleFileExists("save.dat"));
}

TEST(LoadSave, ReadsWholeFilesIntoBlocks)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/a.bin", std::string("ab\0c", 4));
    StorageSandbox::Write(box.Bundle() + "/empty", "");
    int size = -1;
    auto* bytes = static_cast<char*>(LoadSave_ReadFile((box.Bundle() + "/a.bin").c_str(), &size));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size), std::string("ab\0c", 4));
    MemoryManager::Free(bytes);

    void* empty = LoadSave_ReadFile((box.Bundle() + "/empty").c_str(), &size);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0);
    MemoryManager::Free(empty);

    EXPECT_EQ(LoadSave_ReadFile((box.Bundle() + "/none").c_str(), &size), nullptr);
    EXPECT_EQ(LoadSave_ReadFile(box.Bundle().c_str(), &size), nullptr);
    EXPECT_EQ(LoadSave_ReadFile(nullptr, &size), nullptr);
}

TEST(LoadSave, WritesIntoTheSaveAreaOnly)
{
    StorageSandbox box;
    EXPECT_TRUE(LoadSave_WriteFile("deep/er/file.txt", "hello", 5));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/deep/er/file.txt"), "hello");
    EXPECT_TRUE(LoadSave_WriteFile("deep/er/file.txt", "", 0));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/deep/er/file.txt"), "");
    EXPECT_FALSE(LoadSave_WriteFile("../escape.txt", "x", 1));
    EXPECT_FALSE(LoadSave_WriteFile((box.Root() + "/escape.txt").c_str(), "x", 1));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/data/orvane/escape.txt"));
}

} // namespace
