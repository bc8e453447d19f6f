// Where a game's files live, end to end: games of the same file name in
// different folders keep their saves apart, a temporary folder that is not
// private is refused, and a game played without the console tool exits with
// its first text left in the temporary folder.

#include "e2e_support.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace storage_e2e_test {

namespace {

using namespace e2e;

// Saves the game as "slot.sav" and says which game it is.
std::string SavingGame(const std::string& who)
{
    return "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("c", "push.s \"slot.sav\"\nconv.s.v\ncall.i game_save, 1\npopz.v\n" + Say(who) + Call("game_end"));
}

class Storage : public Orvane {
protected:
    // Writes the game into a folder of its own, as game.win.
    std::string WriteIn(const std::string& folder, const std::string& description)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        const fs::path dir = root / folder;
        fs::create_directories(dir);
        std::ofstream(dir / "game.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir / "options.ini") << "[RovURI]\nDebugOutputFile=1\n";
        return (dir / "game.win").string();
    }
    fs::path UserTemp() const { return root / "tmp" / ("orvane-" + std::to_string(getuid())); }
};

TEST_F(Storage, TwoGamesNamedGameWinKeepTheirSavesApart)
{
    const RunResult one = Run({"-game", WriteIn("one", SavingGame("game one"))});
    const RunResult two = Run({"-game", WriteIn("two", SavingGame("game two"))});
    EXPECT_EQ(one.exitCode, 0) << one.console;
    EXPECT_EQ(two.exitCode, 0) << two.console;
    EXPECT_NE(one.console.find("game one\n"), std::string::npos) << one.console;
    EXPECT_NE(two.console.find("game two\n"), std::string::npos) << two.console;

    std::vector<std::string> saves;
    for (const auto& entry : fs::directory_iterator(root / "data" / "orvane")) {
        EXPECT_EQ(entry.path().filename().string().rfind("game-", 0), 0u) << entry.path();
        EXPECT_TRUE(fs::is_regular_file(entry.path() / "slot.sav")) << entry.path();
        saves.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(saves.size(), 2u);
    // Each console folder is the game's own too.
    size_t consoles = 0;
    for (const auto& entry : fs::directory_iterator(UserTemp())) {
        (void)entry;
        ++consoles;
    }
    EXPECT_EQ(consoles, 2u);
}

TEST_F(Storage, SavingAgainReplacesTheOldSaveWhole)
{
    const std::string path = WriteIn("game", SavingGame("saved"));
    ASSERT_EQ(Run({"-game", path}).exitCode, 0);
    fs::path save;
    for (const auto& entry : fs::directory_iterator(root / "data" / "orvane")) save = entry.path() / "slot.sav";
    ASSERT_TRUE(fs::is_regular_file(save));
    // A second name of the first save shows whether the next save wrote
    // over it in place (a stop then would have left a truncated save).
    std::ofstream(save, std::ios::binary | std::ios::app) << "first run";
    fs::create_hard_link(save, root / "first-save");
    const RunResult again = Run({"-game", path});
    EXPECT_EQ(again.exitCode, 0) << again.console;
    std::ifstream in(root / "first-save", std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(old.substr(old.size() - 9), "first run");
    EXPECT_NE(fs::file_size(save), fs::file_size(root / "first-save"));
}

TEST_F(Storage, ATemporaryFolderOpenToOthersIsNotUsed)
{
    // Someone made the user's folder first and left it open to all.
    fs::create_directories(UserTemp());
    ASSERT_EQ(chmod(UserTemp().c_str(), 0777), 0);
    const RunResult r = Play(SavingGame("unheard"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.console, "");
    EXPECT_TRUE(fs::is_empty(UserTemp()));
}

TEST_F(Storage, PlayedWithoutTheToolTheGameEndsAndLeavesItsFirstText)
{
    const std::string path = WriteIn("direct", SavingGame("said once"));
    std::vector<std::string> envText = {"TMPDIR=" + (root / "tmp").string(),
                                        "XDG_DATA_HOME=" + (root / "data").string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
            entry.rfind("ORVANE_CONSOLE_READER=", 0) != 0)
            envText.push_back(entry);
    }
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argText = {ORVANE_PATH, "-game", path};
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ORVANE_PATH, nullptr, nullptr, argv.data(), env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Nothing took the first text: it is still there for a tool to read.
    size_t found = 0;
    for (const auto& entry : fs::directory_iterator(UserTemp())) {
        std::string text;
        if (console_tool::TakeText(entry.path().string(), &text)) {
            ++found;
            EXPECT_FALSE(text.empty());
        }
    }
    EXPECT_EQ(found, 1u);
}

} // namespace

} // namespace storage_e2e_test
