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
