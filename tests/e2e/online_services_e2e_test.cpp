// The simulated service's files and users as two Orvane runs of one game
// meet them: damaged files kept beside and begun again, a leaderboard over
// many configured users, and a sign-out written to the service's file while
// the games run.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "session_games.h"

namespace online_services_e2e_test {
namespace {

using namespace session_games;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AddUser() { return Named("added", Fn("xboxone_stats_add_user", {User()})); }

// The statistic "score" set to the value and flushed.
std::string FlushScore(double value)
{
    return Named("set", Fn("xboxone_stats_set_stat_int", {User(), Text("score"), Number(value)})) +
           Named("flush", Fn("xboxone_stats_flush_user", {User(), Number(1)}));
}

std::string Once(const std::string& key, const std::string& text, const std::string& body, const std::string& label)
{
    return IfText(Field(key), text, body, label);
}

// Writes a file of the save area as the service's own writers do: under the
// file's lock, replaced whole by a rename.
void WriteLocked(const fs::path& folder, const std::string& name, const std::string& lock, const std::string& text)
{
    const int fd = open((folder / lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::ofstream(folder / (name + ".new"), std::ios::binary) << text;
    fs::rename(folder / (name + ".new"), folder / name);
    close(fd);
}

// Each file of the service damaged before the runs: both meet as usual, the
// statistic flushed is stored in a new file, and each damaged file is kept
// beside, as it was, said once on a console.
TEST_F(Sessions, DamagedFilesAreKeptBesideAndBegunAgain)
{
    const fs::path save = SaveArea("first");
    const std::pair<std::string, std::string> damaged[] = {
        {"onlinesim-sessions.json", R"({"format": 1, "counter": 3, "sessions": [{"scid": "hello")"},
        {"onlinesim.json", R"({"users": {"2533274790395904": {"signedIn": tru)"},
        {"onlinestats.json",
         R"({"users": {"2533274790395999": {"statistics": {"score": {"type": 1, "integer": 77}}}}} and more)"}};
    for (const auto& [name, text] : damaged) std::ofstream(save / name, std::ios::binary) << text;
    const Role host{Create() + AddUser(),
                    {{"connection_info", 1}, {"StatisticUpdateComplete", 1}},
                    Once("event", "LocalUserAdded", FlushScore(42), "added"),
                    ""};
    const std::string game = SessionGame({host, {Find(), {{"connection_info", 1}}, "", ""}}, 30);
    Runs runs(root, std::chrono::seconds(90));
    StartHost(runs, WriteDescription("first", game));
    runs.Start(WriteDescription("first", game));
    const std::vector<RunResult> results = runs.Finish();
    std::string consoles;
    for (const RunResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console;
        consoles += r.console;
    }
    EXPECT_EQ(Capture(results[1].console, "event session_find_results [^\n]* owner=(\\S+) newowner=undefined num=1 "), "0x9000000000000");
    EXPECT_TRUE(std::regex_search(results[0].console, std::regex(" error=0 [^\n]*stat=StatisticUpdateComplete\n")))
        << results[0].console;
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(save / (name + ".damaged")), text);
        EXPECT_EQ(Count(consoles, name + " could not be read: kept as " + name + ".damaged, a new one started\n"), 1u)
            << consoles;
    }
    const std::string stats = ReadAll(save / "onlinestats.json");
    EXPECT_NE(stats.find("\"2533274790395904\""), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"integer\": 42"), std::string::npos) << stats;
    EXPECT_NE(ReadAll(save / "onlinesim-sessions.json").find("\"sessions\":[]"), std::string::npos);
}

// A sessions file whose counters are out of range (below 0, 2^53 or more,
// up to where moving one on would overflow) or not numbers is damaged: a
// run that advertises a session (and so files a ticket) keeps it beside, as
// it was, and begins a new one.
TEST_F(Sessions, CountersOutOfRangeAreDamage)
{
    const fs::path save = SaveArea("first");
    const std::string session = R"({"scid": "s", "template": "t", "name": "n", "changeNumber": %, "hostDeviceToken": "",
                                     "members": []})";
    auto store = [&](const std::string& counter, const std::string& more, const std::string& change) {
        std::string text = R"({"format": 1, "counter": )" + counter + more + R"(, "sessions": [)" + session + "]}";
        text.replace(text.find('%'), 1, change);
        return text;
    };
    const std::string max = "9223372036854775807";
    const std::string cases[] = {
        store("3", R"(, "nextTicket": )" + max, "1"),
        store("3", R"(, "nextMatch": )" + max, "1"),
        store("3", R"(, "nextTicket": -5)", "1"),
        store("3", R"(, "nextTicket": "seven")", "1"),
        store("9007199254740992", "", "1"),
        store("3", "", "9007199254740992"),
    };
    const std::string game =
        WriteDescription("first", SessionGame({{Create(), {{"session_created", 1}}, "", ""}}, 30));
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        fs::remove_all(save);
        fs::create_directories(save);
        std::ofstream(save / "onlinesim-sessions.json", std::ios::binary) << text;
        const RunResult run = Run({"-game", game});
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(run.console.find("frame limit"), std::string::npos) << run.console;
        EXPECT_EQ(Events(run.console, "session_created").size(), 1u) << run.console;
        EXPECT_EQ(ReadAll(save / "onlinesim-sessions.json.damaged"), text);
        EXPECT_EQ(Count(run.console, "onlinesim-sessions.json could not be read: kept as "
                                     "onlinesim-sessions.json.damaged, a new one started\n"),
                  1u)
            << run.console;
        EXPECT_NE(ReadAll(save / "onlinesim-sessions.json").find("\"nextTicket\":1,"), std::string::npos)
            << ReadAll(save / "onlinesim-sessions.json");
    }
}

// 20,000 configured users with seeded scores and one that flushes the
// highest: the other run's leaderboard ranks it first and the best seed
// second.
TEST_F(Sessions, ALeaderboardRanksManyUsers)
{
    std::string users = R"({"users": [{"id": "2533274790395904", "gamertag": "Alpha", "signedIn": true},
                                      {"id": "2533274790395905", "gamertag": "Bravo", "signedIn": true})";
    for (int i = 0; i < 20000; ++i)
        users += R"(, {"id": ")" + std::to_string(1000000 + i) + R"(", "gamertag": "U)" + std::to_string(i) +
                 R"(", "statistics": {"score": )" + std::to_string(i * 10) + "}}";
    std::ofstream(root / "bundle" / "xboxservices.config") << users + "]}";
    const std::string flushed = WriteFile("flushed", Text("yes"));
    const Role flusher{AddUser(), {},
                       Once("event", "LocalUserAdded", FlushScore(1e7), "added") +
                           Once("event", "StatisticUpdateComplete", flushed, "flushed"),
                       Fn("file_exists", {Text("end")}) + "conv.v.b\nbf going_on\n" + Do(Fn("game_end")) +
                           "going_on:\n"};
    const std::string ask = Set("asked", Number(1)) +
                            Named("asking", Fn("xboxone_stats_get_leaderboard",
                                               {User(), Text("score"), Number(3), Number(0), Number(0), Number(0)}));
    auto found = [](const std::string& key) { return Field(key); };
    const std::string board =
        Named("board", Join({found("numentries"), Text(" "), found("Player0"), Text(" "), found("Rank0"), Text(" "),
                             found("Score0"), Text(" "), found("Player1"), Text(" "), found("Rank1"), Text(" "),
                             found("Score1")})) +
        WriteFile("end", Text("yes"));
    const Role reader{AddUser() + Set("asked", Number(0)),
                      {{"GetLeaderboardComplete", 1}},
                      Once("event", "GetLeaderboardComplete", board, "board"),
                      IfEquals(Var("asked"), 0,
                               Fn("file_exists", {Text("flushed")}) + "conv.v.b\nbf not_flushed\n" + ask +
                                   "not_flushed:\n",
                               "not_asked")};
    const std::string game = SessionGame({flusher, reader}, 5);
    Runs runs(root, std::chrono::seconds(120));
    const int first = runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(first, "added=0\n"));
    const int second = runs.Start(WriteDescription("first", game));
    const std::vector<RunResult> results = runs.Finish();
    for (const RunResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.console.substr(0, 4000);
        EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console.substr(0, 4000);
    }
    // Each score is its columns' text, a blank after each.
    EXPECT_TRUE(std::regex_search(results[static_cast<size_t>(second)].console,
                                  std::regex("board=3 Alpha 1 10000000 +U19999 2 199990 *\n")))
        << results[static_cast<size_t>(second)].console.substr(0, 4000);
}

// Links in the save area in the place of the service's locks and files,
// each pointing to a file outside that does not exist: a run that signs
// in, makes a session and flushes a statistic creates nothing outside. A
// lock that is a link is not taken (the sessions then fail; the
// statistics go on without it, as they do when no lock can be made; the
// first user's lock taken by nobody, the run plays the next); a file that
// is a link is kept beside as a damaged one and begun again.
TEST_F(Sessions, LinksInThePlaceOfTheServicesFilesAreNotFollowed)
{
    const fs::path save = SaveArea("first");
    const fs::path outside = root / "outside";
    struct Case {
        const char* what;
        std::vector<std::string> links;
        const char* session;  // the status of the session's answer
        const char* user;
    } const cases[] = {
        {"the locks",
         {"onlinesim.lock", "onlinestats.lock", "onlinesim-sessions.lock", "onlinesim-user-2533274790395904.lock"},
         "session_destroyed",
         "0x9000000000001"},
        {"the files",
         {"onlinesim.json", "onlinestats.json", "onlinesim-sessions.json", "onlinesim.json.tmp", "onlinestats.json.tmp"},
         "session_created",
         "0x9000000000000"},
    };
    const std::string description =
        "object o\nevent 0 0 create\nevent 2 0 limit\nevent 2 1 done\nevent 7 70 social\n"
        "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
        netgame::Code("create", Named("me", User()) + Create() + AddUser() +
                                    Do(Fn("action_set_alarm", {Number(30000), Number(0)}))) +
        netgame::Code("limit", Show(Text("frame limit")) + Do(Fn("game_end"))) +
        netgame::Code("done", Do(Fn("game_end"))) +
        netgame::Code("social", EventLine() + Once("event", "LocalUserAdded", FlushScore(42), "added") +
                                    Once("event", "StatisticUpdateComplete",
                                         Do(Fn("action_set_alarm", {Number(100), Number(1)})), "flushed"));
    const std::string game = WriteDescription("first", description);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(save);
        fs::remove_all(outside);
        fs::create_directories(save);
        fs::create_directories(outside);
        for (const std::string& name : c.links) fs::create_symlink(outside / name, save / name);
        const RunResult run = Run({"-game", game});
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(run.console.find("frame limit"), std::string::npos) << run.console;
        EXPECT_TRUE(fs::is_empty(outside)) << fs::directory_iterator(outside)->path();
        EXPECT_NE(run.console.find("me=" + std::string(c.user) + "\n"), std::string::npos) << run.console;
        EXPECT_TRUE(std::regex_search(run.console, std::regex(" error=0 [^\n]*stat=StatisticUpdateComplete\n")))
            << run.console;
        EXPECT_EQ(Events(run.console, c.session).size(), 1u) << run.console;
    }
    // The files that were links were set aside, and the service's own are
    // files.
    for (const char* name : {"onlinestats.json", "onlinesim-sessions.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_symlink(save / (std::string(name) + ".damaged")));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(save / name)));
    }
}

// One run flushes a rising score every frame while the other asks for the
// leaderboard three times a frame: every answer the reader gets, in the
// order of its calls, ranks a score no older than the answer before it.
TEST_F(Sessions, LeaderboardAnswersComeInCallOrderWhileAnotherRunFlushes)
{
    constexpr int kAnswers = 600;
    const std::string flush = Set("score", Var("score") + Number(1) + "add.v.v\n") +
                              Do(Fn("xboxone_stats_set_stat_int", {User(), Text("score"), Var("score")})) +
                              Do(Fn("xboxone_stats_flush_user", {User(), Number(0)})) +
                              Fn("file_exists", {Text("end")}) + "conv.v.b\nbf flushing\n" + Do(Fn("game_end")) +
                              "flushing:\n";
    const std::string ask =
        Do(Fn("xboxone_stats_get_leaderboard", {User(), Text("score"), Number(1), Number(0), Number(0), Number(0)}));
    const std::string answer =
        Show(Join({Text("board error="), Field("error"), Text(" n="), Field("numentries"), Text(" "), Field("Player0"),
                   Text("="), Field("Score0")})) +
        Set("answers", Var("answers") + Number(1) + "add.v.v\n") +
        IfEquals(Var("answers"), kAnswers, WriteFile("end", Text("yes")) + Do(Fn("game_end")), "enough");
    const std::string description =
        "object o\nevent 0 0 create\nevent 2 0 limit\nevent 3 0 step\nevent 7 70 social\n"
        "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
        netgame::Code("create", Set("added", Number(0)) + Set("score", Number(0)) + Set("answers", Number(0)) +
                                    Set("role", Number(1)) + Fn("file_exists", {Text("role0")}) +
                                    "conv.v.b\nbt chosen\n" + WriteFile("role0", Text("taken")) +
                                    Set("role", Number(0)) + "chosen:\n" + Named("me", User()) +
                                    Do(Fn("xboxone_stats_add_user", {User()})) +
                                    Do(Fn("action_set_alarm", {Number(60000), Number(0)}))) +
        netgame::Code("limit", Show(Text("frame limit")) + Do(Fn("game_end"))) +
        netgame::Code("step", IfEquals(Var("added"), 1,
                                       IfEquals(Var("role"), 0, flush, "flusher") +
                                           IfEquals(Var("role"), 1, ask + ask + ask, "reader"),
                                       "ready")) +
        netgame::Code("social", IfText(Field("event"), "LocalUserAdded", Set("added", Number(1)), "added") +
                                    IfEquals(Var("role"), 1,
                                             IfText(Field("event"), "GetLeaderboardComplete", answer, "board"),
                                             "reading"));
    Runs runs(root, std::chrono::seconds(240));
    const int flusher = runs.Start(WriteDescription("first", description));
    ASSERT_TRUE(runs.WaitFor(flusher, "me="));
    const int reader = runs.Start(WriteDescription("first", description));
    const std::vector<RunResult> results = runs.Finish();
    for (const RunResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.console.substr(0, 4000);
        EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console.substr(0, 4000);
    }
    const std::string& console = results[static_cast<size_t>(reader)].console;
    const std::regex line("board error=(\\S+) n=(\\S+) (\\S+)=(\\S*)[^\n]*\n");
    size_t answers = 0, ranked = 0, older = 0;
    long long newest = -1;
    for (std::sregex_iterator it(console.begin(), console.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        ++answers;
        EXPECT_EQ(m[1].str(), "0") << m.str();
        // Before the first flush lands the board is empty: an older answer.
        const long long score = m[2].str() == "0" ? 0 : std::stoll(m[4].str());
        if (m[2].str() != "0") {
            EXPECT_EQ(m[3].str(), "Alpha") << m.str();
            ++ranked;
        }
        if (score < newest) ++older;
        newest = std::max(newest, score);
    }
    EXPECT_EQ(answers, static_cast<size_t>(kAnswers)) << console.substr(0, 4000);
    EXPECT_GT(ranked, 0u) << console.substr(0, 4000);
    EXPECT_EQ(older, 0u) << "answers that showed an older score after a newer one";
}

// A sign-out written to the service's file while both games run: the run
// of that user hears "user signed out" and its user is no longer signed in;
// the other run's user stays signed in.
TEST_F(Sessions, ASignOutWrittenToTheServicesFileSignsThatUserOut)
{
    const fs::path save = SaveArea("first");
    const std::string signedIn = Fn("xboxone_user_is_signed_in", {User()});
    const std::string description =
        "object o\nevent 0 0 create\nevent 2 0 limit\nevent 2 1 done\nevent 2 2 poll\nevent 7 75 system\n"
        "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
        netgame::Code("create", Named("me", User()) + Show(Text("ready")) +
                                    Do(Fn("action_set_alarm", {Number(30000), Number(0)})) +
                                    Do(Fn("action_set_alarm", {Number(10), Number(2)}))) +
        netgame::Code("limit", Show(Text("frame limit")) + Do(Fn("game_end"))) +
        netgame::Code("done", Do(Fn("game_end"))) +
        netgame::Code("poll", Fn("file_exists", {Text("end")}) + "conv.v.b\nbf going_on\n" +
                                  Named("signedin", signedIn) + Do(Fn("game_end")) + "going_on:\n" +
                                  Do(Fn("action_set_alarm", {Number(10), Number(2)}))) +
        netgame::Code("system", Show(Join({Text("system "), Field("event_type"), Text(" user="), Field("user"),
                                           Text(" signedin="), signedIn})));
    Runs runs(root, std::chrono::seconds(90));
    const int alpha = runs.Start(WriteDescription("first", description));
    ASSERT_TRUE(runs.WaitFor(alpha, "ready\n"));
    const int bravo = runs.Start(WriteDescription("first", description));
    ASSERT_TRUE(runs.WaitFor(bravo, "ready\n"));
    WriteLocked(save, "onlinesim.json", "onlinesim.lock", R"({"users": {"2533274790395904": {"signedIn": false}}})");
    EXPECT_TRUE(runs.WaitFor(alpha, "system user signed out "));
    std::ofstream(save / "end") << "yes";
    const std::vector<RunResult> results = runs.Finish();
    const RunResult& out = results[static_cast<size_t>(alpha)];
    const RunResult& in = results[static_cast<size_t>(bravo)];
    for (const RunResult* r : {&out, &in}) {
        EXPECT_EQ(r->exitCode, 0) << r->console;
        EXPECT_EQ(r->console.find("frame limit"), std::string::npos) << r->console;
    }
    EXPECT_EQ(Count(out.console, "system user signed out user=0x9000000000000 signedin=0\n"), 1u) << out.console;
    EXPECT_NE(out.console.find("signedin=0\n"), std::string::npos) << out.console;
    EXPECT_EQ(in.console.find("user signed out"), std::string::npos) << in.console;
    EXPECT_NE(in.console.find("signedin=1\n"), std::string::npos) << in.console;
}

} // namespace
} // namespace online_services_e2e_test
