// The achievement cache through Orvane: every game start reads
// "playerachievementcache.dat" from the game's save area and every run's end
// writes it back as the queue stands, so whole records are kept across runs
// and game changes, a truncated last record is left out, and a queue with
// no records leaves no file.

#include "e2e_support.h"

namespace achievement_cache_e2e_test {

namespace {

using namespace e2e;

std::string UInt32(uint32_t v)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    return bytes;
}

std::string Record(uint32_t kind, const std::string& name, uint32_t value)
{
    return UInt32(kind) + name + std::string(1, '\0') + UInt32(value);
}

// Shows its save area ("<folder>\") and ends.
std::string SaveIdGame()
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", "push.b.v self.game_save_id\ncall.i show_debug_message, 1\npopz.v\n" + Say("started") +
                              "call.i game_end, 0\npopz.v\n");
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Orvane, TheAchievementCacheIsReadAtStartAndWrittenAtTheEndOfEveryRun)
{
    const std::string game = WriteDescription("game", SaveIdGame());
    const RunResult first = Run({"-game", game});
    ASSERT_EQ(first.exitCode, 0) << first.console;
    // The save area, from the game's own answer.
    const size_t end = first.console.find("\\\n");
    ASSERT_NE(end, std::string::npos) << first.console;
    const fs::path save = first.console.substr(first.console.rfind('\n', end) + 1, end - first.console.rfind('\n', end) - 1);
    const fs::path cache = save / "playerachievementcache.dat";
    EXPECT_FALSE(fs::exists(cache)) << "no queue, no file";
    fs::create_directories(save);

    const std::string whole = Record(1, "best", 900) + Record(2, "", 3);
    std::ofstream(cache, std::ios::binary) << whole + Record(3, "cut", 1).substr(0, 6);
    // Two runs: the game, then itself again as the game its end changes to.
    const RunResult twice = Run({"-game", game, "-exit", game});
    EXPECT_EQ(twice.exitCode, 0) << twice.console;
    EXPECT_EQ(Count(twice.console, "started\n"), 2u) << twice.console;
    EXPECT_EQ(ReadFile(cache), whole);

    std::ofstream(cache, std::ios::binary) << Record(3, "cut", 1).substr(0, 3);
    const RunResult cut = Run({"-game", game});
    EXPECT_EQ(cut.exitCode, 0) << cut.console;
    EXPECT_FALSE(fs::exists(cache)) << "a file of no whole record leaves an empty queue";
}

} // namespace

} // namespace achievement_cache_e2e_test
