// The file-socket console, seen from the tool's side of the protocol.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runner/foundation/console.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace file_console_test {

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileConsoleOn = true;
        FileConsole_Exit.Reset();
        unsetenv("ORVANE_CONSOLE_READER");
        ASSERT_TRUE(FileConsole_Init());
        m_folder = m_sandbox.Temp();
        // Text left pending by an earlier test of this process goes out and
        // is taken, so that every test starts with nothing pending.
        FileConsole_WriteData(false);
        fs::remove(Data());
    }
    void TearDown() override
    {
        FileConsoleOn = false;
        FileConsole_Exit.Reset();
    }

    fs::path Data() const { return m_folder / "gamedebug.txt"; }
    fs::path Lock() const { return m_folder / "gamedebug.lock"; }
    fs::path ToolData() const { return m_folder / "tooldebug.txt"; }
    fs::path ToolLock() const { return m_folder / "tooldebug.lock"; }

    // The tool takes the data file: reads it and deletes it to ask for more.
    std::string Take()
    {
        std::string bytes = ReadBytes(Data());
        fs::remove(Data());
        return bytes;
    }

    // A tool that reads: it takes the first file, which the runner notices
    // at its next write.
    void ToolTakesAFile()
    {
        DebugConsole->Output("hello");
        EXPECT_EQ(Take(), std::string("hello\0", 6));
        FileConsole_Poll(false);
    }

    // On a tool's thread: returns once a forced write has begun to wait for
    // the tool, however late either thread runs, or once `written` says the
    // write is over (it did not wait).
    static void UntilTheWriteWaits(const std::atomic<bool>& written)
    {
        while (std::atomic_ref<int32_t>(FileConsole_Exit.waits).load() == 0 && !written.load())
            std::this_thread::yield();
    }

    StorageSandbox m_sandbox;
    fs::path m_folder;
};

TEST_F(FileConsoleTest, FirstLineIsWrittenAndLaterOnesWaitForTheToolToTakeIt)
{
    DebugConsole->Output("first\n");
    ASSERT_TRUE(fs::exists(Data()));
    EXPECT_FALSE(fs::exists(Lock()));
    DebugConsole->Output("second\n");
    DebugConsole->Output("third %d\n", 3);
    EXPECT_EQ(Take(), std::string("first\n\0", 7));

    // Nothing arrives until the next write: the next line or the next poll.
    EXPECT_FALSE(fs::exists(Data()));
    FileConsole_Poll(false);
    EXPECT_EQ(Take(), std::string("second\nthird 3\n\0", 16));
}

TEST_F(FileConsoleTest, LineLongerThan2047BytesArrivesCutTo2047)
{
    const std::string longLine(3000, 'x');
    DebugConsole->Output("%s", longLine.c_str());
    const std::string bytes = Take();
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(bytes, std::string(2047, 'x') + std::string(1, '\0'));
}

TEST_F(FileConsoleTest, LockFileHoldsLockAndAZeroByteAndOutlivesTheDataWrite)
{
    // The lock path is a pipe, so the test sees what the runner writes into
    // the lock file while it exists.
    ASSERT_EQ(mkfifo(Lock().c_str(), 0600), 0);
    std::string lockBytes;
    std::string dataWhenLockClosed;
    std::thread reader([&] {
        const int fd = open(Lock().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char buffer[64];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) lockBytes.append(buffer, static_cast<size_t>(n));
        // The lock is closed only once the data file is complete.
        dataWhenLockClosed = ReadBytes(Data());
        close(fd);
    });
    DebugConsole->Output("line");
    reader.join();

    EXPECT_EQ(lockBytes, std::string("lock\0", 5));
    EXPECT_EQ(dataWhenLockClosed, std::string("line\0", 5));
    EXPECT_FALSE(fs::exists(Lock()));
    EXPECT_EQ(Take(), std::string("line\0", 5));
}

TEST_F(FileConsoleTest, FailedWriteKeepsTheTextAndItsMessageWaitsForTheNextWrite)
{
    // A folder in the lock file's place: the lock cannot be created.
    fs::create_directory(Lock());
    ConsoleCapture capture;
    DebugConsole->Output("kept\n");
    EXPECT_FALSE(fs::exists(Data()));
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[1], "File socket: could not create lock file");

    fs::remove(Lock());
    FileConsole_Poll(false);
    EXPECT_EQ(Take(), std::string("kept\nFile socket: could not create lock file\0", 45));
}

TEST_F(FileConsoleTest, ToolInputIsLeftAloneWhileItsLockExistsAndRemovedOnTheNextPollAfter)
{
    std::ofstream(ToolLock()) << "lock";
    std::ofstream(ToolData()) << "command";
    FileConsole_Poll(false);
    EXPECT_TRUE(fs::exists(ToolData()));

    fs::remove(ToolLock());
    FileConsole_Poll(false);
    EXPECT_FALSE(fs::exists(ToolData()));
}

TEST_F(FileConsoleTest, InitDeletesStaleFilesOfAnEarlierRun)
{
    for (const auto& path : {Data(), Lock(), ToolData(), ToolLock()}) std::ofstream(path) << "stale";
    ASSERT_TRUE(FileConsole_Init());
    for (const auto& path : {Data(), Lock(), ToolData(), ToolLock()}) EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(FileConsoleTest, ForcedWriteGivesUpAfterItsWaitAndKeepsTheText)
{
    ToolTakesAFile();
    DebugConsole->Output("one");
    DebugConsole->Output("two");
    FileConsole_Exit.forcedWaitMs = 20;
    EXPECT_FALSE(FileConsole_WriteData(true));
    EXPECT_EQ(FileConsole_Exit.waits, 1);
    EXPECT_TRUE(FileConsole_Exit.gaveUp);
    // The tool is not reading: the next forced write does not wait again.
    DebugConsole->Output("three");
    EXPECT_FALSE(FileConsole_WriteData(true));
    EXPECT_EQ(FileConsole_Exit.waits, 1);
    EXPECT_EQ(Take(), std::string("one\0", 4));
    EXPECT_TRUE(FileConsole_WriteData(true));
    EXPECT_EQ(Take(), std::string("twothree\0", 9));
}

TEST_F(FileConsoleTest, ForcedWriteWaitsForTheToolToTakeThePreviousFile)
{
    ToolTakesAFile();
    DebugConsole->Output("one");
    DebugConsole->Output("two");
    std::string taken;
    std::atomic<bool> written{false};
    std::thread tool([&] {
        // Takes the first file only once the runner has started to wait.
        UntilTheWriteWaits(written);
        taken = ReadBytes(Data());
        fs::remove(Data());
    });
    EXPECT_TRUE(FileConsole_WriteData(true));
    written = true;
    tool.join();
    EXPECT_EQ(FileConsole_Exit.waits, 1);
    EXPECT_EQ(taken, std::string("one\0", 4));
    EXPECT_EQ(Take(), std::string("two\0", 4));
}

// Suites named ...DeathTest run first, while the process is still small.
using FileConsoleTestDeathTest = FileConsoleTest;

TEST_F(FileConsoleTestDeathTest, PendingTextGoesOutWhenTheProcessExits)
{
    ToolTakesAFile();
    DebugConsole->Output("one");
    EXPECT_EXIT(
        {
            DebugConsole->Output("last words");
            // The tool takes the first file while the process is exiting.
            std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                fs::remove(Data());
            }).detach();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(Take(), std::string("last words\0", 11));
}

TEST_F(FileConsoleTest, LinesFromSeveralThreadsAllArriveWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) DebugConsole->Output("thread %d line %03d\n", t, i);
        });
    for (auto& thread : threads) thread.join();

    std::string all = Take();
    FileConsole_Poll(false);
    all += Take();
    std::vector<int> seen(kThreads, 0);
    size_t start = 0;
    int count = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line[0] == '\0') line.erase(0, 1);  // the first file's terminator
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, seen[t]++) << "lines of one thread stay in order";
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// Nothing ever takes the first file, as when Orvane is played directly: the
// exit makes one forced write that does not wait, and the lines that no tool
// took stay in the file, one after another, without terminators.
TEST_F(FileConsoleTest, WithoutAToolTheExitNeverWaitsAndTheFileKeepsEveryLine)
{
    DebugConsole->Output("one\n");
    DebugConsole->Output("two\n");
    FileConsole_Poll(true);  // the shutdown's forced write
    FileConsole_ExitWrite();  // the exit hook's
    EXPECT_EQ(FileConsole_Exit.forcedWrites, 1);
    EXPECT_EQ(FileConsole_Exit.waits, 0);
    EXPECT_EQ(ReadBytes(Data()), "one\ntwo\n");
    EXPECT_FALSE(fs::exists(Lock()));

    // A line logged after the shutdown's write gets the exit hook's write,
    // which does not wait either, and joins the file too.
    DebugConsole->Output("late\n");
    FileConsole_ExitWrite();
    EXPECT_EQ(FileConsole_Exit.forcedWrites, 2);
    EXPECT_EQ(FileConsole_Exit.waits, 0);
    EXPECT_EQ(Take(), "one\ntwo\nlate\n");
}

// A tool that stopped reading (the wait for it ran out) leaves the same: the
// file keeps what it did not take.
TEST_F(FileConsoleTest, AfterTheToolStoppedReadingTheFileKeepsWhatItDidNotTake)
{
    ToolTakesAFile();
    DebugConsole->Output("one\n");
    DebugConsole->Output("two\n");
    FileConsole_Exit.forcedWaitMs = 20;
    FileConsole_Poll(true);
    EXPECT_TRUE(FileConsole_Exit.gaveUp);
    FileConsole_ExitWrite();
    EXPECT_EQ(Take(), "one\ntwo\n");
}

// Many lines waiting behind an untaken file all arrive whole, in order.
TEST_F(FileConsoleTest, ThousandsOfWaitingLinesAllStayInOrder)
{
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        DebugConsole->Output("%s", line.c_str());
        expected += line;
    }
    FileConsole_ExitWrite();
    EXPECT_EQ(Take(), expected);
}

TEST_F(FileConsoleTest, WithAToolTheExitWaitsOnceAndTheHookAddsNothing)
{
    ToolTakesAFile();
    DebugConsole->Output("one");
    DebugConsole->Output("two");
    std::string taken;
    std::atomic<bool> written{false};
    std::thread tool([&] {
        UntilTheWriteWaits(written);
        taken = Take();
    });
    // "one" was written at once: the forced write waits for the tool.
    FileConsole_Poll(true);
    written = true;
    tool.join();
    FileConsole_ExitWrite();
    EXPECT_EQ(FileConsole_Exit.forcedWrites, 1);
    EXPECT_EQ(FileConsole_Exit.waits, 1);
    EXPECT_EQ(taken, std::string("one\0", 4));
    EXPECT_EQ(Take(), std::string("two\0", 4));
}

TEST_F(FileConsoleTest, TheConsoleToolAnnouncesItselfBeforeItTakesAFile)
{
    setenv("ORVANE_CONSOLE_READER", "1", 1);
    ASSERT_TRUE(FileConsole_Init());
    unsetenv("ORVANE_CONSOLE_READER");
    EXPECT_TRUE(FileConsole_Exit.toolSeen);
    DebugConsole->Output("one");
    DebugConsole->Output("two");
    std::atomic<bool> written{false};
    std::thread tool([&] {
        UntilTheWriteWaits(written);
        fs::remove(Data());
    });
    EXPECT_TRUE(FileConsole_WriteData(true));
    written = true;
    tool.join();
    EXPECT_EQ(FileConsole_Exit.waits, 1);
    EXPECT_EQ(Take(), std::string("two\0", 4));
}

TEST_F(FileConsoleTest, APlantedLinkIsNeverWrittenThrough)
{
    // Links in the lock's and the data file's places, to files of the
    // player outside the folder: one that exists and one not yet made.
    const std::string victim = m_sandbox.Root() + "/victim.txt";
    const std::string unborn = m_sandbox.Root() + "/unborn.txt";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, Lock());
    DebugConsole->Output("one");
    EXPECT_EQ(ReadBytes(victim), "precious");
    EXPECT_FALSE(fs::exists(Data()));

    fs::remove(Lock());
    fs::create_symlink(unborn, Data());
    FileConsole_Poll(false);
    EXPECT_FALSE(fs::exists(unborn));
    EXPECT_EQ(ReadBytes(victim), "precious");

    // Once the links are gone, the text kept meanwhile goes out.
    fs::remove(Data());
    FileConsole_Poll(false);
    EXPECT_EQ(Take(), std::string("oneFile socket: could not create lock file\0", 43));
}

TEST(FileConsoleInit, ATemporaryFolderOpenToOthersIsRefused)
{
    StorageSandbox sandbox;
    const std::string user = sandbox.Root() + "/tmp/orvane-" + std::to_string(getuid());
    fs::create_directories(user);
    ASSERT_EQ(chmod(user.c_str(), 0777), 0);
    ConsoleCapture capture;
    EXPECT_FALSE(FileConsole_Init());
    EXPECT_EQ(capture.Text(), "ERROR - Aborting console output connection\n");
    EXPECT_FALSE(fs::exists(sandbox.Temp()));
}

TEST(FileConsoleInit, WithoutATemporaryFolderTheConsoleStaysOff)
{
    StorageSandbox sandbox;
    // A file where the temporary folder should be made.
    const std::string blocker = sandbox.Root() + "/blocker";
    std::ofstream(blocker) << "x";
    setenv("TMPDIR", blocker.c_str(), 1);
    ConsoleCapture capture;
    EXPECT_FALSE(FileConsole_Init());
    EXPECT_EQ(capture.Text(), "ERROR - Aborting console output connection\n");
}

} // namespace

} // namespace file_console_test
