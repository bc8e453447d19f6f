// Files that cannot be had, end to end: a game played by Orvane meets files
// of its save area too large for the memory it may take, and names of its
// save area where a folder stands; each operation fails on its own with the
// result the game expects, says why on the debug console, and leaves the
// file as it was, and the game goes on to its next line.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "e2e_support.h"
#include "platform/storage/storage.h"

namespace file_failures_e2e_test {

namespace {

using namespace e2e;

// The builds whose allocator can be told to refuse large blocks.
#if defined(__SANITIZE_ADDRESS__)
#define E2E_ALLOCATOR_OPTIONS "ASAN_OPTIONS"
#elif defined(__SANITIZE_THREAD__)
#define E2E_ALLOCATOR_OPTIONS "TSAN_OPTIONS"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define E2E_ALLOCATOR_OPTIONS "ASAN_OPTIONS"
#elif __has_feature(thread_sanitizer)
#define E2E_ALLOCATOR_OPTIONS "TSAN_OPTIONS"
#endif
#endif

class FileFailures : public Orvane {
protected:
    // Writes the game (JavaScript in its one instance's Create event) and
    // makes its save area, where the test then puts what the game meets.
    fs::path WriteGameAndSaveArea(const std::string& create)
    {
        gamePath = WriteDescription("game", "header flags 32768\nobject o\nevent 0 0 c\nroom r0 speed 1000\n"
                                            "instance 0 0 0\nroomorder 0\ncode c js {\n" +
                                                create + "\n}\n");
        Storage_SetGameFile(gamePath.c_str());
        const fs::path save = root / "data" / "orvane" / Storage_GameName();
        fs::create_directories(save);
        return save;
    }
    // A file of `bytes` zero bytes that takes no room on the disk.
    static void SparseFile(const fs::path& path, uintmax_t bytes)
    {
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, bytes);
    }

    std::string gamePath;
};

// Files of 1 GiB in the save area, read while the allocator refuses any block
// above 512 MiB (as a machine without room for one does): the sanitizer
// builds' allocator is told so and returns no block instead of ending the
// process, so every large block the runner asks for fails for real, and any
// that a path would still take by throwing would end the run with the
// sanitizer's report. A build without one has no such switch: the test is
// skipped there (an address-space limit would depend on the machine's
// threads and libraries).
TEST_F(FileFailures, FilesTooLargeForMemoryFailTheirOwnOperationAndStayAsTheyWere)
{
#ifndef E2E_ALLOCATOR_OPTIONS
    GTEST_SKIP() << "the allocator of this build cannot be told to refuse large blocks";
#else
    const fs::path save = WriteGameAndSaveArea(R"(
        ini_open("big.ini");
        show_debug_message("ini " + ini_read_string("s", "k", "none"));
        ini_write_string("s", "k", "v");
        ini_close();
        show_debug_message("read " + file_text_open_read("big.txt"));
        show_debug_message("append " + file_text_open_append("big.txt"));
        show_debug_message("binary " + file_bin_open("big.txt", 2));
        show_debug_message("csv " + load_csv("big.csv"));
        var b = buffer_create(4, 1, 1);
        buffer_load_ext(b, "big.bin", 0);
        show_debug_message("into a buffer " + buffer_get_size(b));
        show_debug_message("small " + file_text_readln(file_text_open_read("small.txt")));
        show_debug_message("last");
        buffer_load("big.bin");
        show_debug_message("not reached");
    )");
    const uintmax_t big = uintmax_t{1} << 30;
    for (const char* name : {"big.ini", "big.txt", "big.csv", "big.bin"}) SparseFile(save / name, big);
    std::ofstream(save / "small.txt") << "fits";
    const char* inherited = std::getenv(E2E_ALLOCATOR_OPTIONS);
    const std::string allocator = std::string(E2E_ALLOCATOR_OPTIONS "=") + (inherited != nullptr ? inherited : "") +
                                  ":allocator_may_return_null=1:max_allocation_size_mb=512";
    RunResult r;
    r.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", gamePath},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), allocator},
        [&](const std::string& text) { r.console += text; });

    // The game ended on the load error of buffer_load, as a file that cannot
    // be loaded ends it; nothing ended the process before.
    EXPECT_EQ(r.exitCode, 1) << r.console;
    const std::string lines = WithoutKeyboardLines(r.console);
    const std::string area = save.string();
    for (const std::string& line : std::vector<std::string>{
             "INI file big.ini was not read: it is larger than 16777216 bytes or does not fit in memory",
             "ini none",
             "INI file big.ini was not written: it could not be read when it was opened",
             "File " + area + "/big.txt was not read: its 1073741824 bytes do not fit in memory",
             "ERROR!!! :: Failed to open file: " + area + "/big.txt",
             "read -1",
             "append -1",
             "Error opening binary file big.txt",
             "binary -1",
             "csv -1",
             "File " + area + "/big.bin was not read: its 1073741824 bytes do not fit in memory",
             "into a buffer 4",
             "small fits",
             "last",
             "Cannot load buffer file big.bin",
         })
        EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << lines;
    EXPECT_FALSE(HasLine(lines, "not reached")) << lines;
    EXPECT_EQ(lines.find("AddressSanitizer"), std::string::npos) << lines;
    // Nothing opened as empty was written back over its file.
    for (const char* name : {"big.ini", "big.txt", "big.csv", "big.bin"})
        EXPECT_EQ(fs::file_size(save / name), big) << name;
#endif
}

// Where a folder stands at a file's name, every way a game writes a file
// fails: the game gets the result it always gets, and the console says which
// file was lost and why. A write elsewhere says nothing.
TEST_F(FileFailures, AWriteThatFailsSaysSoOnTheConsole)
{
    const fs::path save = WriteGameAndSaveArea(R"(
        var f = file_text_open_write("notes.txt");
        file_text_write_string(f, "lost");
        show_debug_message("text " + file_text_close(f));
        ini_open("cfg.ini");
        ini_write_string("s", "k", "v");
        ini_close();
        var b = buffer_create(4, 1, 1);
        show_debug_message("buffer " + buffer_save(b, "data.bin"));
        var h = file_bin_open("data.bin", 1);
        file_bin_write_byte(h, 65);
        file_bin_close(h);
        f = file_text_open_write("kept.txt");
        file_text_write_string(f, "kept");
        file_text_close(f);
        show_debug_message("end");
        game_end();
    )");
    for (const char* name : {"notes.txt", "cfg.ini", "data.bin"}) fs::create_directories(save / name);
    const RunResult r = Run({"-game", gamePath});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string lines = WithoutKeyboardLines(r.console);
    const std::string because = std::string(" was not written: ") + std::strerror(EISDIR);
    for (const std::string& line : std::vector<std::string>{
             "File " + save.string() + "/notes.txt" + because,
             "text 0",
             "File " + save.string() + "/cfg.ini" + because,
             "buffer 0",
             "end",
         })
        EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << lines;
    EXPECT_EQ(Count(lines, "File " + save.string() + "/data.bin" + because + "\n"), 2u) << lines;
    EXPECT_EQ(Count(lines, " was not written: "), 4u) << "only the writes that failed say so\n" << lines;
    std::ifstream kept(save / "kept.txt");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "kept");
    for (const char* name : {"notes.txt", "cfg.ini", "data.bin"}) EXPECT_TRUE(fs::is_directory(save / name)) << name;
}

}  // namespace

} // namespace file_failures_e2e_test
