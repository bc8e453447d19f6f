// Orvane end to end: the program runs as a child process on a game file made
// by the builder; the test checks its exit code and plays the tool's side of
// the file console to read the game's debug output.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/gamedata/builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string console;  // every text that arrived through the file console
};

class Orvane : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("orvane_e2e_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "bundle");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "data");
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes the game and an options file that switches the file console on.
    std::string WriteGame(const std::string& name, const gamedata::GameDataBuilder& b)
    {
        const fs::path path = root / "bundle" / (name + ".win");
        const std::vector<uint8_t> bytes = b.Build();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\n";
        return path.string();
    }

    // Runs Orvane with the arguments; reads "gamedebug.txt" from the game's
    // temporary folder whenever the runner has finished writing one.
    RunResult Run(const std::vector<std::string>& args, const std::string& gameName)
    {
        const std::string tmp = "TMPDIR=" + (root / "tmp").string();
        const std::string data = "XDG_DATA_HOME=" + (root / "data").string();
        std::vector<std::string> envText = {tmp, data};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) envText.push_back(entry);
        }
        std::vector<char*> env;
        for (auto& e : envText) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> argText = {ORVANE_PATH};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);

        RunResult result;
        pid_t pid;
        if (posix_spawn(&pid, ORVANE_PATH, nullptr, nullptr, argv.data(), env.data()) != 0) return result;
        const fs::path folder = root / "tmp" / ("orvane-" + std::to_string(getuid())) / gameName;
        int status = 0;
        for (;;) {
            Collect(folder, &result.console);
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Collect(folder, &result.console);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    static void Collect(const fs::path& folder, std::string* console)
    {
        const fs::path text = folder / "gamedebug.txt";
        if (!fs::exists(text) || fs::exists(folder / "gamedebug.lock")) return;
        std::ifstream in(text, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        in.close();
        *console += s.str();
        fs::remove(text);
    }

    // A code entry that does nothing.
    static int Code(gamedata::GameDataBuilder& b, const std::string& name)
    {
        return b.AddCode(gamedata::AssembleCode(name, "exit.i\n"));
    }

    fs::path root;
};

TEST_F(Orvane, MissingGameShowsTheMessageAndExitsWithOne)
{
    const std::string missing = (root / "bundle" / "nothing.win").string();
    const std::string err = (root / "stderr.txt").string();
    const std::string command = std::string("TMPDIR=") + (root / "tmp").string() + " '" + ORVANE_PATH + "' -game '" +
                                missing + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("Unable to find game!!: " + missing), std::string::npos) << s.str();
}

TEST_F(Orvane, HeadlessExitsWithZeroAfterTheFirstRoomsCreationCode)
{
    gamedata::GameDataBuilder b;
    const int roomCode = Code(b, "gml_RoomCC_r0_Create");
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.creationCode = roomCode;
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    const std::string path = WriteGame("first", b);
    const RunResult r = Run({"-debugoutput", "log.txt", "-game", path, "-headless"}, "first");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("Run_Start\n"), std::string::npos) << r.console;
    // The exit came inside the first room's start, before play began.
    EXPECT_EQ(r.console.find("Total memory used = "), std::string::npos) << r.console;
}

TEST_F(Orvane, DebugOutputShowsTheStartUpLines)
{
    gamedata::GameDataBuilder b;
    gamedata::RoomInfo room;
    room.name = "r0";
    room.creationCode = Code(b, "roomcode");
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    const std::string path = WriteGame("lines", b);
    const RunResult r = Run({"-debugoutput", "log.txt", "-game", path, "-headless"}, "lines");
    EXPECT_EQ(r.exitCode, 0);
    // The file console opens when the options are read: what comes after.
    for (const char* line : {"Reading File ", "IFF wad found\n", "HighScore..", "Fini\n", "Do The Work\n",
                             "Run_Start\n"})
        EXPECT_NE(r.console.find(line), std::string::npos) << line;
}

// A game ends with the room switch to a room that does not exist (the fatal
// "Unexisting room number" of the room switch is not built yet, so a damaged
// room order stands in): an aborted start exits with 1.
TEST_F(Orvane, GameThatCannotLoadExitsWithOne)
{
    gamedata::GameDataBuilder b;
    b.AddRoom("r0");
    b.Header().roomOrder = {5};
    const std::string path = WriteGame("broken", b);
    const RunResult r = Run({"-game", path, "-headless"}, "broken");
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace
