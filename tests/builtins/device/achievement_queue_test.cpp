// The achievement and score posting queue in running games: the cache file
// in the save area is read at every game start and rewritten as the queue
// stands; with an online service (a switch only tests set) the frame's
// posting step posts the head, removes it once delivered, sends it to the
// back with a 600-frame pause when it failed, and drops records of unknown
// kind; the posting builtins check their arguments and queue nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/builtins/device/achievement_queue.h"
#include "runner/gamefile/run_state.h"
#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"
#include "tools/gamedata/builder.h"

namespace achievement_queue_test {

namespace {

using general::Call;
using general::Num;
using general::Str;
using machine_game::Show;

struct Post {
    int32_t kind;
    std::string name;
    int32_t value;
    bool operator==(const Post&) const = default;
};

std::string UInt32(uint32_t v)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    return bytes;
}

// A record as the cache file holds it.
std::string Record(const Post& p)
{
    return UInt32(static_cast<uint32_t>(p.kind)) + p.name + std::string(1, '\0') +
           UInt32(static_cast<uint32_t>(p.value));
}

std::string Records(const std::vector<Post>& posts)
{
    std::string bytes;
    for (const Post& p : posts) bytes += Record(p);
    return bytes;
}

// The queue from head to tail, checked against its backward links.
std::vector<Post> Queue()
{
    std::vector<Post> posts;
    const AchievementRecord* previous = nullptr;
    for (const AchievementRecord* r = g_AchievementQueue.head; r != nullptr; previous = r, r = r->next) {
        EXPECT_EQ(r->previous, previous);
        posts.push_back({r->kind, r->name, r->value});
    }
    EXPECT_EQ(g_AchievementQueue.tail, previous);
    EXPECT_EQ(g_AchievementQueue.count, static_cast<int32_t>(posts.size()));
    return posts;
}

// A game whose step does nothing; the posting step runs in its frames.
std::string PlainGame(const std::string& create = "")
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\ncode create\n" + create +
           "exit.i\nend\n";
}

class Achievements : public DeviceGameTest {
protected:
    void TearDown() override
    {
        DeviceGameTest::TearDown();
        g_AchievementService.available.store(false);
    }

    std::string CachePath() const { return sandbox.Save() + "/playerachievementcache.dat"; }
    void WriteCache(const std::string& bytes) const { StorageSandbox::Write(CachePath(), bytes); }
    std::string Cache() const { return StorageSandbox::Read(CachePath()); }
    bool CacheExists() const { return std::filesystem::exists(CachePath()); }

    // One tick (one frame of the running game); what it logged.
    std::string Tick()
    {
        const size_t seen = console.Text().size();
        int exitCode = 0;
        EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return console.Text().substr(seen);
    }
};

TEST_F(Achievements, TheCacheIsReadAtStartAndRewrittenAsTheQueueStands)
{
    const std::vector<Post> posts = {{1, "best", 1200}, {2, "", 7}, {9, "odd", -5}};
    const std::string bytes = Records(posts);
    // A name of n bytes takes n + 9.
    ASSERT_EQ(bytes.size(), 13u + 9u + 12u);
    WriteCache(bytes);
    Start(PlainGame());
    EXPECT_EQ(Queue(), posts);
    EXPECT_EQ(Cache(), bytes);
    // Without a service nothing is posted, whatever the frames.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Tick().find("Post "), std::string::npos);
    EXPECT_EQ(g_AchievementQueue.postState, kAchievementIdle);
    EndGame();
    EXPECT_EQ(Cache(), bytes) << "the end of the run saves it again";
    EXPECT_EQ(g_AchievementQueue.count, 0) << "the game's end frees the records";
}

// A last record cut short anywhere ends the read: the records before it are
// queued, and the file is rewritten without the rest.
TEST_F(Achievements, ATruncatedLastRecordEndsTheRead)
{
    const std::vector<Post> whole = {{1, "first", 10}, {2, "second", 20}};
    const std::string last = Record({3, "third", 30});
    struct Case {
        const char* what;
        size_t kept;  // bytes of the last record
    };
    const Case cases[] = {
        {"inside the kind", 2},
        {"after the kind", 4},
        {"inside the name", 7},
        {"before the value", 10},
        {"inside the value", last.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCache(Records(whole) + last.substr(0, c.kept));
        Start(PlainGame());
        EXPECT_EQ(Queue(), whole);
        EXPECT_EQ(Cache(), Records(whole));
        EndGame();
    }
    // No records at all: an empty queue, and no file left.
    WriteCache(last.substr(0, 3));
    Start(PlainGame());
    EXPECT_TRUE(Queue().empty());
    EndGame();
    EXPECT_FALSE(CacheExists());
}

TEST_F(Achievements, TheTwoThousandAndFiftiethRecordOfALoadIsDropped)
{
    std::vector<Post> posts;
    for (int i = 0; i < 2050; ++i) posts.push_back({2, "a" + std::to_string(i), i});
    WriteCache(Records(posts));
    Start(PlainGame());
    posts.pop_back();
    EXPECT_EQ(g_AchievementQueue.count, 2049);
    EXPECT_EQ(Queue().back(), posts.back());
    EXPECT_EQ(Cache(), Records(posts));
}

// With a service: kind 1 is posted as a high score, kinds 2 and 3 as
// achievements; a delivered post leaves the queue, a failed one goes to the
// back and nothing is posted for 600 frames; a record of another kind is
// dropped with the same pause. Every change is in the cache at once.
TEST_F(Achievements, ThePostingStepPostsTheHeadAndReactsToTheOutcome)
{
    WriteCache(Records({{1, "score", 10}, {2, "medal", 1}, {9, "odd", 0}, {3, "late", 2}}));
    g_AchievementService.available.store(true);
    Start(PlainGame());
    AchievementQueueState& q = g_AchievementQueue;

    EXPECT_EQ(Tick(), "Post High Score score\n");
    EXPECT_EQ(q.postState, kAchievementPosting);
    EXPECT_EQ(Tick(), "") << "the post is under way";
    Achievement_PostCompleted(true);
    Tick();
    EXPECT_EQ(q.postState, kAchievementIdle);
    EXPECT_EQ(Cache(), Records({{2, "medal", 1}, {9, "odd", 0}, {3, "late", 2}}));

    EXPECT_EQ(Tick(), "Post Achievement medal\n");
    Achievement_PostCompleted(false);
    Tick();
    EXPECT_EQ(q.postState, kAchievementBackOff);
    EXPECT_EQ(q.backOff, kAchievementBackOffFrames);
    EXPECT_EQ(q.current, nullptr);
    EXPECT_EQ(Cache(), Records({{9, "odd", 0}, {3, "late", 2}, {2, "medal", 1}}));
    // The pause: 600 frames counted down, then one to leave it.
    std::string posted;
    for (int i = 0; i < kAchievementBackOffFrames + 1; ++i) posted += Tick();
    EXPECT_EQ(posted, "");
    EXPECT_EQ(q.postState, kAchievementIdle);

    EXPECT_EQ(Tick(), "") << "the unknown kind is dropped, not posted";
    EXPECT_EQ(q.postState, kAchievementBackOff);
    EXPECT_EQ(q.backOff, kAchievementBackOffFrames);
    EXPECT_EQ(Queue(), (std::vector<Post>{{3, "late", 2}, {2, "medal", 1}}));
    EXPECT_EQ(Cache(), Records({{3, "late", 2}, {2, "medal", 1}}));
    q.backOff = 0;
    Tick();
    EXPECT_EQ(Tick(), "Post Achievement late\n");
    // An outcome while no post is under way changes nothing.
    Achievement_PostCompleted(true);
    Achievement_PostCompleted(false);
    Tick();
    EXPECT_EQ(q.postState, kAchievementIdle);
    EXPECT_EQ(Queue(), (std::vector<Post>{{2, "medal", 1}}));
}

// Without a service the step returns before the lock: a frame runs while
// another thread holds it.
TEST_F(Achievements, WithoutAServiceTheStepTakesNoLock)
{
    WriteCache(Records({{1, "score", 10}}));
    Start(PlainGame());
    std::atomic<bool> held{false}, release{false}, timedOut{false};
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> guard(AchievementQueue_Lock());
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        timedOut = !release;
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Tick(), "");
    release = true;
    holder.join();
    EXPECT_FALSE(timedOut) << "the frame waited for the lock";
    EXPECT_EQ(g_AchievementQueue.count, 1);
}

// The end of a run saves the queue and the next run reads it: posts survive
// a game change (here into the same game, whose save area the next run
// shares), and a post delivered before it is not read again.
TEST_F(Achievements, QueuedPostsSurviveAGameChange)
{
    WriteCache(Records({{1, "score", 10}, {2, "medal", 1}}));
    g_AchievementService.available.store(true);
    Start(PlainGame(Show(Str("started"))), "-exit \"" + sandbox.Bundle() + "/game.win\"");
    EXPECT_EQ(Tick(), "Post High Score score\n");
    Achievement_PostCompleted(true);
    Tick();
    EXPECT_EQ(Tick(), "Post Achievement medal\n");
    // The game ends with the post under way: the record stays queued.
    GameStateCode = GAME_STATE_END;
    for (int i = 0; i < 20 && Occurrences("started\n") < 2; ++i) Tick();
    ASSERT_EQ(Occurrences("started\n"), 2u) << console.Text();
    EXPECT_EQ(Queue(), (std::vector<Post>{{2, "medal", 1}}));
    EXPECT_EQ(g_AchievementQueue.postState, kAchievementIdle) << "the new list starts the step again";
    EXPECT_EQ(g_AchievementQueue.current, nullptr);
    EXPECT_EQ(Tick(), "Post Achievement medal\n");
    Achievement_PostCompleted(true);
    Tick();
    EXPECT_FALSE(CacheExists()) << "an empty queue leaves no file to read again";
}

TEST_F(Achievements, ThePostingBuiltinsCheckTheirArgumentsAndQueueNothing)
{
    struct Case {
        std::string call;
        const char* report;  // or none
    };
    const Case cases[] = {
        {Call("achievement_post", {Str("a"), Num(1)}), nullptr},
        {Call("achievement_post", {Str("a"), Str("b")}), "Illegal argument type"},
        {Call("achievement_post", {Num(5), Num(1)}), "Illegal argument type"},
        {Call("achievement_post", {Str("a")}), "Illegal argument count"},
        {Call("achievement_increment", {Str("a"), Str("b")}), "Illegal argument type"},
        {Call("Zorv_PostAchievement", {Str("a")}), "Illegal argument count"},
        {Call("achievement_post_score", {Str("s"), Num(12.7)}), nullptr},
        {Call("achievement_post_score", {Str("s"), Str("12")}), "Illegal argument type"},
        {Call("Zorv_PostScore", {Str("s"), Num(1), Num(2)}), "Illegal argument count"},
        {Call("achievement_event", {Num(5)}), nullptr},
    };
    for (bool service : {false, true}) {
        SCOPED_TRACE(service ? "with a service" : "without");
        g_AchievementService.available.store(service);
        std::string create = Show(Call("achievement_available")) + Show(Call("Zorv_AchievementsAvailable"));
        for (const Case& c : cases) create += Show(c.call);
        const std::string shown = Start(PlainGame(create));
        // The answers, among the reports' lines: the two availabilities, then
        // 0 for every call.
        std::vector<std::string> answers;
        for (size_t at = 0, end; at < shown.size(); at = end + 1) {
            end = shown.find('\n', at);
            if (end == std::string::npos) end = shown.size();
            const std::string line = shown.substr(at, end - at);
            if (line == "0" || line == "1") answers.push_back(line);
        }
        std::vector<std::string> expected(2, service ? "1" : "0");
        expected.resize(2 + std::size(cases), "0");
        EXPECT_EQ(answers, expected) << shown;
        for (const char* message : {"Illegal argument type", "Illegal argument count"}) {
            size_t reported = 0;
            for (const Case& c : cases) reported += c.report != nullptr && std::string(c.report) == message;
            EXPECT_EQ(Reports(message), reported * (service ? 2 : 1)) << message;
        }
        EXPECT_EQ(Occurrences("Calling F_Zorv_AchievementEvent\n"), service ? 2u : 1u);
        EXPECT_EQ(g_AchievementQueue.count, 0);
        EndGame();
        EXPECT_FALSE(CacheExists());
    }
}

} // namespace

} // namespace achievement_queue_test
