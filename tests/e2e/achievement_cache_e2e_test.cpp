// The achievement cache through Orvane: every game start reads
// "playerachievementcache.dat" from the game's save area and every run's end
// writes it back as the queue stands, so whole records are kept across runs
// and game changes, a truncated last record is left out, and a queue with
// no records leaves no file; a large cache is read once and written at most
// once at start.

#include <sys/inotify.h>
#include <unistd.h>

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

// The save area, from the game's own answer (SaveIdGame).
fs::path SaveArea(const RunResult& run)
{
    const size_t end = run.console.find("\\\n");
    if (end == std::string::npos) return {};
    const size_t start = run.console.rfind('\n', end) + 1;
    return run.console.substr(start, end - start);
}

TEST_F(Orvane, TheAchievementCacheIsReadAtStartAndWrittenAtTheEndOfEveryRun)
{
    const std::string game = WriteDescription("game", SaveIdGame());
    const RunResult first = Run({"-game", game});
    ASSERT_EQ(first.exitCode, 0) << first.console;
    const fs::path save = SaveArea(first);
    ASSERT_FALSE(save.empty()) << first.console;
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

// A link in the place of the cache, to a cache outside the save area or to
// another file in it: the run neither reads its records (the cut one would
// have it write them back in the link's place) nor writes through the
// link, and the file it points to stays as it was.
TEST_F(Orvane, ALinkInThePlaceOfTheCacheIsNotFollowed)
{
    const std::string game = WriteDescription("game", SaveIdGame());
    const RunResult first = Run({"-game", game});
    ASSERT_EQ(first.exitCode, 0) << first.console;
    const fs::path save = SaveArea(first);
    ASSERT_FALSE(save.empty()) << first.console;
    fs::create_directories(save);
    const std::string records = Record(1, "best", 900) + Record(3, "cut", 1).substr(0, 6);
    for (const fs::path& target : {root / "outside.dat", save / "other.dat"}) {
        SCOPED_TRACE(target);
        std::ofstream(target, std::ios::binary) << records;
        fs::remove(save / "playerachievementcache.dat");
        fs::create_symlink(target, save / "playerachievementcache.dat");
        const RunResult run = Run({"-game", game});
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(ReadFile(target), records);
        // The link may go with the run's end (an empty queue leaves no
        // file); no file of records takes its place.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(save / "playerachievementcache.dat")));
    }
}

// How often a file of that name was put in place in the folder (written
// under another name and renamed there) while `run` ran, and how often it
// was written to under its own name.
struct Writes {
    int renamed = 0;
    int inPlace = 0;
};
template <typename Run>
Writes WatchWrites(const fs::path& folder, const std::string& name, Run run)
{
    Writes writes;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_MODIFY), 0);
    run();
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name == event->name) {
                if (event->mask & IN_MOVED_TO) ++writes.renamed;
                if (event->mask & IN_MODIFY) ++writes.inPlace;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(fd);
    return writes;
}

// A cache of thousands of records is read once at start and written at
// most once there, whole, by a rename: not at all when it holds the queue as
// it stands, once when records past the queue's limit or a cut record at its
// end make it hold more; the end of the run writes it once more.
TEST_F(Orvane, ALargeAchievementCacheIsReadOnceAndWrittenOnceAtStart)
{
    const std::string game = WriteDescription("game", SaveIdGame());
    const RunResult first = Run({"-game", game});
    ASSERT_EQ(first.exitCode, 0) << first.console;
    const fs::path save = SaveArea(first);
    ASSERT_FALSE(save.empty()) << first.console;
    fs::create_directories(save);
    const fs::path cache = save / "playerachievementcache.dat";
    auto records = [](int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i) bytes += Record(1 + i % 3, "medal" + std::to_string(i), static_cast<uint32_t>(i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::string file;
        std::string kept;  // the file after the run
        int renamed;       // at start and at the end
    };
    const Case cases[] = {
        {"2,000 records", records(2000), records(2000), 1},
        {"2,100 records, past the limit", records(2100), records(2049), 2},
        {"2,000 records and a cut one", records(2000) + Record(1, "cut", 1).substr(0, 7), records(2000), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(cache, std::ios::binary) << c.file;
        RunResult r;
        const Writes writes =
            WatchWrites(save, cache.filename().string(), [&] { r = Run({"-game", game}); });
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(writes.renamed, c.renamed);
        EXPECT_EQ(writes.inPlace, 0);
        EXPECT_EQ(ReadFile(cache), c.kept);
    }
}

} // namespace

} // namespace achievement_cache_e2e_test
