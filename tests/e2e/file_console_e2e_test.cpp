// The file console of a game played directly, with no tool reading: the first
// text goes out in "gamedebug.txt" and stays there, the later ones gather,
// and at its exit Orvane leaves every line in the file, as plain text.

#include "e2e_support.h"

#include <sys/wait.h>

#include <iterator>

namespace file_console_e2e_test {

namespace {

using namespace e2e;

class FileConsoleDirect : public Orvane {
protected:
    // Runs Orvane on the game without the console tool; its exit code.
    int RunDirectly(const std::string& path)
    {
        const std::string command = "TMPDIR='" + (root / "tmp").string() + "' XDG_DATA_HOME='" +
                                    (root / "data").string() + "' ORVANE_CONSOLE_READER= '" + ORVANE_PATH +
                                    "' -game '" + path + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The console file of the game, as Orvane left it.
    std::string Kept(const std::string& path)
    {
        const char* old = std::getenv("TMPDIR");
        const std::string saved = old != nullptr ? old : "";
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        const std::string folder = console_tool::ConsoleFolderOf(path);
        if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
        std::ifstream in(fs::path(folder) / "gamedebug.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(FileConsoleDirect, EveryLineStaysInTheFileWithoutTerminators)
{
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += Say("line " + std::to_string(i));
    const std::string path = WriteDescription(
        "game", "object o\nevent 0 0 create\nevent 7 3 game_end\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                    Code("create", lines + Call("game_end")) + Code("game_end", Say("last words")));
    EXPECT_EQ(RunDirectly(path), 0);
    const std::string kept = Kept(path);
    EXPECT_EQ(kept.find('\0'), std::string::npos);
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += "line " + std::to_string(i) + "\n";
    const size_t at = kept.find(expected);
    EXPECT_NE(at, std::string::npos) << kept;
    EXPECT_NE(kept.find("last words\n", at), std::string::npos) << kept;
}

} // namespace

} // namespace file_console_e2e_test
