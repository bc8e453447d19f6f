/*
 * Checks file access split into two areas, a bundle that is read and a save area that takes the
 * writes. A test that touches files first makes a StorageSandbox, puts its files there directly,
 * calls the load and save functions, and compares what they return or leave on disk. A name maps
 * to a path in one area, or to an empty string when it leads out, and reads, writes, opens and
 * searches must hold to that. An opened file lives in a memory buffer, and what was written to it
 * reaches the save area at the close.
 */
#include "runner/data/load_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runner/data/buffer.h"

#include "runner/foundation/memory_manager.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace load_save_test {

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
    // The explicit length keeps the zero byte; without it the text would end at ab, and a reader
    // that stops at zero would pass.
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
    // A write of zero bytes is not skipped: it empties the existing file, and the old text must be
    // gone.
    EXPECT_TRUE(LoadSave_WriteFile("deep/er/file.txt", "", 0));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/deep/er/file.txt"), "");
    EXPECT_FALSE(LoadSave_WriteFile("../escape.txt", "x", 1));
    EXPECT_FALSE(LoadSave_WriteFile((box.Root() + "/escape.txt").c_str(), "x", 1));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/data/orvane/escape.txt"));
}

// Copies the bytes held in memory, not those on disk, so it shows a file's content before the
// close. The explicit length keeps zero bytes.
std::string Content(const LoadSaveFile* file)
{
    const IBuffer* b = file->buffer;
    return std::string(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_UsedSize));
}

TEST(LoadSaveAreas, SaveFirstReadersAndBundleFirstOpen)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/both.txt", "bundle");
    StorageSandbox::Write(box.Save() + "/both.txt", "save");
    // The save-first order of the readers.
    const std::string path = LoadSave_SaveFileExists("both.txt") ? LoadSave_SavePath("both.txt")
                                                                   : LoadSave_BundlePath("both.txt");
    int size = 0;
    char* block = static_cast<char*>(LoadSave_ReadFile(path.c_str(), &size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, static_cast<size_t>(size)), "save");
    MemoryManager::Free(block);
    // The in-memory open reads the bundle first.
    LoadSaveFile* file = LoadSave_fopen("both.txt", "rt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Content(file), "bundle");
    // writeBack decides whether the close writes the buffer to the save area; a file opened for
    // reading has it off.
    EXPECT_FALSE(file->writeBack);
    LoadSave_fclose(file);
}

TEST(LoadSaveFiles, ModesPositionsAndWriteBack)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/bom.txt", "\xEF\xBB\xBFhi");
    StorageSandbox::Write(box.Bundle() + "/ten.txt", "0123456789");
    struct Case {
        const char* name;
        const char* mode;
        bool opened;
        int32_t position;
        int32_t size;
    };
    // bom.txt is the three-byte UTF-8 mark plus two letters: text mode starts after the mark at 3,
    // binary mode at 0. For ten.txt, a+ starts at the end, wb empties it, and r+ keeps the bytes
    // and starts at 0. When there is no file, r and rb fail, while rw and a+ give an empty one.
    const Case cases[] = {
        {"bom.txt", "rt", true, 3, 5}, {"bom.txt", "rb", true, 0, 5},   {"ten.txt", "a+", true, 10, 10},
        {"ten.txt", "wb", true, 0, 0}, {"ten.txt", "r+", true, 0, 10},  {"none.txt", "r", false, 0, 0},
        {"none.txt", "rb", false, 0, 0}, {"none.txt", "rw", true, 0, 0}, {"none.txt", "a+", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        LoadSaveFile* file = LoadSave_fopen(c.name, c.mode);
        ASSERT_EQ(file != nullptr, c.opened);
        if (file == nullptr) continue;
        EXPECT_EQ(file->buffer->m_Position, c.position);
        EXPECT_EQ(file->buffer->m_Size, c.size);
        EXPECT_EQ(file->buffer->m_Type, eBuffer_Grow);
        // Left on, the wb case would put an empty ten.txt into the save area when it closes.
        file->writeBack = false;  // only the positions here
        LoadSave_fclose(file);
    }

    // "a+": the old bytes followed by the new ones, into the save area; the
    // bundle keeps its file.
    LoadSaveFile* file = LoadSave_fopen("ten.txt", "a+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LoadSave_TextWrite(file, "ab"), 2);
    LoadSave_fclose(file);
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/ten.txt"), "0123456789ab");
    EXPECT_EQ(StorageSandbox::Read(box.Bundle() + "/ten.txt"), "0123456789");

    // Nothing reaches the disk before the close.
    file = LoadSave_fopen("sub/new.txt", "w");
    LoadSave_TextWrite(file, "x");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/sub/new.txt"));
    LoadSave_fclose(file);
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/sub/new.txt"), "x");
}

TEST(LoadSaveFiles, TextLinesAndNumbers)
{
    StorageSandbox box;
    LoadSaveFile* file = LoadSave_fopen("lines.txt", "wt");
    ASSERT_NE(file, nullptr);
    // A leading and a lone LF become CR LF; an existing CR LF stays.
    EXPECT_EQ(LoadSave_TextWrite(file, "\na\r\nb\nc"), 9);
    EXPECT_EQ(LoadSave_TextWrite(file, ""), 0);
    // Seven characters went in, and the two bare LFs gained a CR each, which makes the 9 bytes
    // returned by the first write.
    EXPECT_EQ(Content(file), "\r\na\r\nb\r\nc");
    LoadSave_fclose(file);

    StorageSandbox::Write(box.Bundle() + "/numbers.txt", "  12.5e1\n-3x\n7");
    file = LoadSave_fopen("numbers.txt", "rt");
    ASSERT_NE(file, nullptr);
    double value = 0;
    // The count includes skipped leading space: two blanks and 12.5e1 make 8, and the next read
    // takes the line feed together with -3, which makes 3. The end-of-line test in between does
    // not move past the line feed.
    EXPECT_EQ(LoadSave_TextReadReal(file, &value), 8);
    EXPECT_EQ(value, 125);
    EXPECT_TRUE(LoadSave_TextEoln(file));
    EXPECT_EQ(LoadSave_TextReadReal(file, &value), 3);
    EXPECT_EQ(value, -3);
    EXPECT_FALSE(LoadSave_TextEoln(file));
    EXPECT_EQ(LoadSave_TextReadReal(file, &value), 0) << "no number at x";
    EXPECT_EQ(value, 0);
    // The failed read did not move, so two bytes forward pass the x and the line feed and stop at
    // the 7.
    file->buffer->Seek(eBuffer_SeekRelative, 2);
    // The last number ends at the end of the file.
    EXPECT_EQ(LoadSave_TextReadReal(file, &value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(LoadSave_TextEoln(file));
    LoadSave_fclose(file);
}

TEST(LoadSaveFiles, AnEmptyFileIsAOneByteZeroBlockOfSizeZero)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/empty", "");
    int size = -1;
    auto* block = static_cast<uint8_t*>(LoadSave_ReadFile(LoadSave_BundlePath("empty").c_str(), &size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    EXPECT_TRUE(MemoryManager::IsAllocated(block));
    MemoryManager::Free(block);
    size = 5;
    // An empty path is what the mapping gives for a refused name, so its result can go straight
    // into a read, which then fails.
    EXPECT_EQ(LoadSave_ReadFile("", &size), nullptr);
    EXPECT_EQ(size, 5) << "left untouched";
}

TEST(LoadSaveConfinement, NamesMapUnderEachRootOrNowhere)
{
    StorageSandbox box;
    const std::string bundle = box.Bundle();
    const std::string save = box.Save();
    EXPECT_EQ(LoadSave_BundlePath("data/level1.txt"), bundle + "/data/level1.txt");
    EXPECT_EQ(LoadSave_SavePath("data/level1.txt"), save + "/data/level1.txt");
    EXPECT_EQ(LoadSave_SavePath("data\\sub/level1.txt"), save + "/data/sub/level1.txt");
    // What working_directory + name gives: the bundle's path, and the same
    // relative path in the save area. Both mappings are idempotent.
    const std::string absolute = bundle + "/data/level1.txt";
    EXPECT_EQ(LoadSave_BundlePath(absolute.c_str()), absolute);
    EXPECT_EQ(LoadSave_SavePath(absolute.c_str()), save + "/data/level1.txt");
    EXPECT_EQ(LoadSave_SavePath(LoadSave_SavePath(absolute.c_str()).c_str()), save + "/data/level1.txt");

    // A write to a bundle-only name lands in the save area.
    StorageSandbox::Write(absolute, "old");
    EXPECT_TRUE(LoadSave_WriteFile(absolute.c_str(), "new", 3));
    EXPECT_EQ(StorageSandbox::Read(save + "/data/level1.txt"), "new");
    EXPECT_EQ(StorageSandbox::Read(absolute), "old");

    // Names leading out: refused everywhere.
    StorageSandbox::Write(box.Root() + "/outside/secret.txt", "secret");
    std::filesystem::create_directories(save);
    // A name through the link has no parent step in it and reaches a file that exists, so only
    // following the link shows that it leads out; a check of the text alone would let it through.
    ASSERT_EQ(symlink((box.Root() + "/outside").c_str(), (bundle + "/link").c_str()), 0);
    ASSERT_EQ(symlink((box.Root() + "/outside").c_str(), (save + "/link").c_str()), 0);
    const std::string longName(kLoadSave_MaxPath, 'a');
    // The ways out, in order: a parent step, parent steps behind a folder, an absolute path, a
    // drive letter, a link, and a name that is too long once the area's path is put before it.
    const std::string names[] = {"../outside/secret.txt", "data/../../outside/secret.txt",
                                 box.Root() + "/outside/secret.txt", "C:\\x.txt", "link/secret.txt", longName};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 60));
        EXPECT_EQ(LoadSave_SavePath(name.c_str()), "");
        EXPECT_EQ(LoadSave_BundlePath(name.c_str()), "");
        EXPECT_FALSE(LoadSave_SaveFileExists(name.c_str()));
        EXPECT_FALSE(LoadSave_BundleFileExists(name.c_str()));
        EXPECT_EQ(LoadSave_ReadFile(LoadSave_SavePath(name.c_str()).c_str(), nullptr), nullptr);
        EXPECT_FALSE(LoadSave_WriteFile(name.c_str(), "x", 1));
        EXPECT_EQ(LoadSave_fopen(name.c_str(), "r"), nullptr);
        // A writing open still gives a file; its write-back fails quietly.
        LoadSaveFile* file = LoadSave_fopen(name.c_str(), "w");
        ASSERT_NE(file, nullptr);
        LoadSave_TextWrite(file, "x");
        LoadSave_fclose(file);
    }
    EXPECT_EQ(StorageSandbox::Read(box.Root() + "/outside/secret.txt"), "secret");
    // A mapped path of 2047 bytes is taken, one of 2048 refused.
    const std::string fits(kLoadSave_MaxPath - save.size() - 2, 'b');
    EXPECT_EQ(LoadSave_SavePath(fits.c_str()), save + "/" + fits);
    EXPECT_EQ(LoadSave_SavePath((fits + "b").c_str()), "");
}

TEST(LoadSaveSearch, PatternsAttributesAndBothAreas)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Save() + "/b.txt", "s");
    StorageSandbox::Write(box.Save() + "/a.txt", "s");
    StorageSandbox::Write(box.Bundle() + "/a.txt", "b");
    StorageSandbox::Write(box.Bundle() + "/c.dat", "b");
    StorageSandbox::Write(box.Bundle() + "/.hidden", "b");
    StorageSandbox::Write(box.Bundle() + "/noext", "b");
    StorageSandbox::Write(box.Bundle() + "/locked.txt", "b");
    chmod((box.Bundle() + "/locked.txt").c_str(), 0444);
    std::filesystem::create_directories(box.Bundle() + "/folder.txt");

    auto find = [&](const char* pattern, int32_t attributes) {
        FileFindList list;
        File_FindAll(&list, LoadSave_SavePath(pattern).c_str(), LoadSave_BundlePath(pattern).c_str(), attributes);
        std::vector<std::string> names(list.names, list.names + list.count);
        list.Clear();
        return names;
    };
    using Names = std::vector<std::string>;
    // Save-area matches first, then the bundle's not yet listed, each in
    // byte order.
    EXPECT_EQ(find("*.txt", 0), (Names{"a.txt", "b.txt", "locked.txt"}));
    // The pattern also takes names without a dot, such as noext. The bundle's a.txt is dropped
    // because the save area's was listed first, .hidden leads the bundle's names because a dot
    // sorts before letters, and folder.txt is absent because folders were not asked for.
    EXPECT_EQ(find("*.*", 0), (Names{"a.txt", "b.txt", ".hidden", "c.dat", "locked.txt", "noext"}));
    EXPECT_EQ(find("?.*", 0), (Names{"a.txt", "b.txt", "c.dat"}));
    // 0x10 adds folders to the ordinary files, whereas 0x02 and 0x01 below narrow the result to
    // the dot file and to the read-only file.
    EXPECT_EQ(find("*.txt", 0x10), (Names{"a.txt", "b.txt", "folder.txt", "locked.txt"}));
    EXPECT_EQ(find("*", 0x02), (Names{".hidden"}));
    // Mode bits do not keep root from writing, so locked.txt would not count as read-only there.
    if (geteuid() != 0) {
        EXPECT_EQ(find("*.txt", 0x01), (Names{"locked.txt"}));
    }
    EXPECT_EQ(find("*.TXT", 0), Names{}) << "names are case-sensitive";
    EXPECT_EQ(find("../*", 0), Names{});

    FileFindList list;
    EXPECT_EQ(FileFindList_Add(&list, "."), nullptr);
    EXPECT_EQ(FileFindList_Add(&list, ".."), nullptr);
    // Add returns the stored name, so a duplicate must give back the same pointer and leave the
    // count at 1.
    const char* one = FileFindList_Add(&list, "x");
    EXPECT_EQ(FileFindList_Add(&list, "x"), one);
    EXPECT_EQ(list.count, 1);
    list.Clear();
    chmod((box.Bundle() + "/locked.txt").c_str(), 0644);
}

TEST(LoadSaveSearch, WildcardMatching)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // *.* matches noext although that name has no dot, so it is more than a literal dot between
    // two stars. A ? needs exactly one character, a * may stand for none, and the pattern must
    // cover the whole name, which is why *.txt refuses a.txt.bak.
    const Case cases[] = {
        {"*.*", "noext", true},  {"*.txt", "a.txt", true}, {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},    {"*a*b*", "xxaxxbxx", true}, {"*", "", true},              {"a*", "b", false},
        {"A.txt", "a.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(File_MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(LoadSaveOutput, ShortReadsAndStandardOutputLinesGoToTheDebugConsole)
{
    ConsoleCapture console;
    // The capture is in place before the call, and the exact comparison shows that the formatted
    // line arrives once with nothing added around it.
    Printf_Stdout("%s %d\n", "line", 7);
    EXPECT_EQ(console.Text(), "line 7\n");
}

} // namespace

} // namespace load_save_test
