// Players that come and go: two or three Orvane runs of one game share the
// simulated service; a run that ends (by a game end, or killed) is noticed
// by the others, a full session refuses a join, a finder whose partner died
// gives up, and sessions a store kept from runs long gone are cleared.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "session_games.h"

namespace session_players_e2e_test {
namespace {

using namespace session_games;

constexpr const char* kAlpha = "0x9000000000000";
constexpr const char* kBravo = "0x9000000000001";

// The first run creates and the next finds; `endOn` of each.
std::string Pair(std::vector<std::pair<std::string, int>> host, std::vector<std::pair<std::string, int>> client)
{
    return SessionGame({{Create(), std::move(host), "", ""}, {Find(), std::move(client), "", ""}}, 30);
}

bool Precedes(const std::string& console, const std::string& first, const std::string& second)
{
    const size_t a = console.find(first);
    const size_t b = console.find(second, a == std::string::npos ? 0 : a);
    return a != std::string::npos && b != std::string::npos;
}

// Host or client goes, by a game end or killed: the other hears its user
// leave; a client whose host went becomes the host, and hears itself named
// the session's owner.
TEST_F(Sessions, APlayerWhoGoesIsNoticedByTheOther)
{
    struct Case {
        const char* name;
        bool hostGoes;
        bool killed;
    } const cases[] = {{"the host ends its game", true, false},
                       {"the host is killed", true, true},
                       {"the client ends its game", false, false},
                       {"the client is killed", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "data");
        const std::vector<std::pair<std::string, int>> none;
        const std::string game =
            c.hostGoes ? Pair(c.killed ? none : std::vector<std::pair<std::string, int>>{{"connection_info", 1}},
                              {{"session_owner_changed", 1}})
                       : Pair({{"session_player_left", 1}},
                              c.killed ? none : std::vector<std::pair<std::string, int>>{{"connection_info", 1}});
        Runs runs(root, std::chrono::seconds(90));
        const int host = StartHost(runs, WriteDescription("first", game));
        const int client = runs.Start(WriteDescription("first", game));
        const int goes = c.hostGoes ? host : client;
        if (c.killed) {
            ASSERT_TRUE(runs.WaitFor(goes, "event connection_info "));
            runs.Signal(goes, SIGKILL);
        }
        const std::vector<RunResult> results = runs.Finish();
        const RunResult& gone = results[static_cast<size_t>(goes)];
        const RunResult& stays = results[static_cast<size_t>(c.hostGoes ? client : host)];
        EXPECT_EQ(gone.exitCode, c.killed ? 128 + SIGKILL : 0) << gone.console;
        EXPECT_EQ(stays.exitCode, 0) << stays.console;
        EXPECT_EQ(stays.console.find("frame limit"), std::string::npos) << stays.console;
        const std::string left = Capture(gone.console, "me=(\\S+)");
        const std::string self = Capture(stays.console, "me=(\\S+)");
        ASSERT_FALSE(left.empty());
        ASSERT_NE(left, self);
        const std::vector<std::string> leaves = Events(stays.console, "session_player_left");
        ASSERT_EQ(leaves.size(), 1u) << stays.console;
        EXPECT_NE(leaves[0].find(" user=" + left + " "), std::string::npos) << leaves[0];
        if (c.hostGoes) {
            EXPECT_TRUE(Precedes(stays.console, "event session_player_left ",
                                 "event session_owner_changed user=undefined owner=undefined newowner=" + self + " "))
                << stays.console;
        } else {
            EXPECT_TRUE(Events(stays.console, "session_owner_changed").empty()) << stays.console;
        }
    }
}

// Three runs: the host is killed once both others joined; the two left hear
// it leave, agree on one of them as the new owner, and each hears the
// other's join once.
TEST_F(Sessions, AKilledHostsPlayersElectOneOfThemAndGoOn)
{
    const Role finder{Find(), {{"session_owner_changed", 1}}, "", ""};
    const std::string game = SessionGame({{Create(), {}, "", ""}, finder, finder}, 200);
    Runs runs(root, std::chrono::seconds(90));
    const int host = StartHost(runs, WriteDescription("first", game));
    runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(host, "event connection_info "));
    runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(host, "event connection_info ", 2));
    runs.Signal(host, SIGKILL);
    const std::vector<RunResult> results = runs.Finish();
    EXPECT_EQ(results[0].exitCode, 128 + SIGKILL);
    std::string owners[2];
    std::string selves[2];
    for (int i = 0; i < 2; ++i) {
        const RunResult& r = results[static_cast<size_t>(i + 1)];
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console;
        selves[i] = Capture(r.console, "me=(\\S+)");
        // The host's leave; the other may leave later, by its own game end.
        EXPECT_EQ(Count(r.console, "event session_player_left user=" + std::string(kAlpha) + " "), 1u) << r.console;
        owners[i] = Capture(r.console, "event session_owner_changed [^\n]*newowner=(\\S+) ");
    }
    EXPECT_NE(selves[0], selves[1]);
    EXPECT_FALSE(owners[0].empty());
    EXPECT_EQ(owners[0], owners[1]) << results[1].console << results[2].console;
    EXPECT_TRUE(owners[0] == selves[0] || owners[0] == selves[1]) << owners[0];
    for (int i = 0; i < 2; ++i) {
        const std::string& console = results[static_cast<size_t>(i + 1)].console;
        const std::string other = selves[1 - i];
        const std::string after = From(console, "event session_owner_changed ");
        const std::vector<std::string> joins = Events(after, "session_player_joined");
        ASSERT_EQ(joins.size(), 1u) << console;
        EXPECT_NE(joins[0].find(" user=" + other + " "), std::string::npos) << joins[0];
    }
}

// The host is killed; its client becomes the host and advertises the
// session again, and a run that finds later (playing the dead run's user,
// free again) meets it there: never the run that died.
TEST_F(Sessions, AFinderAfterTheHostsDeathMeetsTheNewHost)
{
    const std::string game = SessionGame({{Create(), {}, "", ""},
                                          {Find(), {{"connection_info", 2}}, "", ""},
                                          {Find(), {{"connection_info", 1}}, "", ""}},
                                         60);
    Runs runs(root, std::chrono::seconds(90));
    const int host = StartHost(runs, WriteDescription("first", game));
    const int client = runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(client, "event connection_info "));
    runs.Signal(host, SIGKILL);
    ASSERT_TRUE(runs.WaitFor(client, "event session_owner_changed "));
    runs.Start(WriteDescription("first", game));
    const std::vector<RunResult> results = runs.Finish();
    const RunResult& newHost = results[1];
    const RunResult& late = results[2];
    for (const RunResult* r : {&newHost, &late}) {
        EXPECT_EQ(r->exitCode, 0) << r->console;
        EXPECT_EQ(r->console.find("frame limit"), std::string::npos) << r->console;
    }
    EXPECT_NE(newHost.console.find("event session_owner_changed user=undefined owner=undefined newowner=" +
                                   std::string(kBravo) + " "),
              std::string::npos)
        << newHost.console;
    const std::vector<std::string> found = Events(late.console, "session_find_results");
    ASSERT_EQ(found.size(), 1u) << late.console;
    EXPECT_NE(found[0].find(" owner=" + std::string(kBravo) + " newowner=undefined num=1 "), std::string::npos)
        << found[0];
    const std::vector<std::string> connected = Events(late.console, "connection_info");
    ASSERT_EQ(connected.size(), 1u) << late.console;
    EXPECT_NE(connected[0].find(" user=" + std::string(kBravo) + " "), std::string::npos) << connected[0];
    EXPECT_EQ(Capture(late.console, "me=(\\S+)"), kAlpha);
    EXPECT_EQ(late.console.find("event session_player_left user=" + std::string(kAlpha) + " "), std::string::npos)
        << late.console;
    const std::vector<std::string> joins = Events(From(newHost.console, "event session_owner_changed "),
                                                  "session_player_joined");
    ASSERT_EQ(joins.size(), 1u) << newHost.console;
    EXPECT_NE(joins[0].find(" user=" + std::string(kAlpha) + " "), std::string::npos) << newHost.console;
}

// A client is killed and its user comes back in a new run at once: the new
// run hears the host join once and never its own user leave; the host hears
// the old member leave and the new one join, each once.
TEST_F(Sessions, AKilledPlayersUserComesBackAndEachJoinIsToldOnce)
{
    // The host ends first: it hears no other leave.
    const std::string game = SessionGame({{Create(), {{"connection_info", 2}}, "", "", 100},
                                          {Find(), {}, "", ""},
                                          {Find(), {{"connection_info", 1}}, "", "", 400}});
    Runs runs(root, std::chrono::seconds(90));
    StartHost(runs, WriteDescription("first", game));
    const int killed = runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(killed, "event connection_info "));
    runs.Signal(killed, SIGKILL);
    // Its user is free once the process is gone.
    ASSERT_TRUE(runs.WaitEnd(killed));
    runs.Start(WriteDescription("first", game));
    const std::vector<RunResult> results = runs.Finish();
    const RunResult& back = results[2];
    EXPECT_EQ(results[0].exitCode, 0) << results[0].console;
    EXPECT_EQ(back.exitCode, 0) << back.console;
    EXPECT_EQ(Capture(back.console, "me=(\\S+)"), kBravo) << "the killed run's user";
    EXPECT_EQ(back.console.find("event session_player_left user=" + std::string(kBravo) + " "), std::string::npos)
        << back.console;
    ASSERT_EQ(Events(back.console, "session_find_results").size(), 1u) << back.console;
    const std::vector<std::string> joins = Events(back.console, "session_player_joined");
    ASSERT_EQ(joins.size(), 1u) << back.console;
    EXPECT_NE(joins[0].find(" user=" + std::string(kAlpha) + " "), std::string::npos) << joins[0];
    const std::string& hosted = results[0].console;
    EXPECT_EQ(Events(hosted, "session_player_joined").size(), 2u) << hosted;
    EXPECT_EQ(Events(hosted, "session_player_left").size(), 1u) << hosted;
    EXPECT_TRUE(Precedes(hosted, "event session_player_left user=" + std::string(kBravo),
                         "event session_player_joined user=" + std::string(kBravo)))
        << hosted;
}

// A session of two places, full: a third run's join by its handle is
// refused (the session destroyed for it), and the session keeps its two.
TEST_F(Sessions, AFullSessionRefusesAJoinByHandle)
{
    Configure(R"(, "sessionTemplates": {"tmpl": {"maxMembers": 2}})");
    // The host counts its members once the third tried, then the finder
    // ends too.
    auto once = [](const std::string& file, const std::string& then, const std::string& label) {
        return Fn("file_exists", {Text(file)}) + "conv.v.b\nbf " + label + "\n" + then + Do(Fn("game_end")) + label +
               ":\n";
    };
    const Role host{Create(), {},
                    IfText(Field("status"), "session_created",
                           Set("sid", Field("sessionid")) + WriteFile("handle", Field("correlationid")), "created"),
                    once("tried",
                         Named("members", Fn("ds_map_find_value",
                                             {Fn("xboxone_matchmaking_session_get_users", {Var("sid")}),
                                              Text("num_results")})) +
                             WriteFile("counted", Text("yes")),
                         "host_waits")};
    const Role finder{Find(), {}, "", once("counted", "", "finder_waits")};
    const Role joiner{JoinByHandle(), {{"session_destroyed", 1}},
                      IfText(Field("status"), "session_destroyed", WriteFile("tried", Text("yes")), "refused"), ""};
    const std::string game = SessionGame({host, finder, joiner}, 5);
    Runs runs(root, std::chrono::seconds(90));
    const int first = StartHost(runs, WriteDescription("first", game));
    runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(first, "event connection_info "));
    runs.Start(WriteDescription("first", game));
    const std::vector<RunResult> results = runs.Finish();
    for (const RunResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console;
    }
    const RunResult& refused = results[2];
    EXPECT_NE(refused.console.find("join=0\n"), std::string::npos) << refused.console;
    EXPECT_EQ(Events(refused.console, "session_destroyed").size(), 1u) << refused.console;
    EXPECT_TRUE(Events(refused.console, "session_player_joined").empty()) << refused.console;
    EXPECT_NE(results[0].console.find("members=2\n"), std::string::npos) << results[0].console;
    EXPECT_EQ(Events(results[0].console, "session_player_joined").size(), 1u) << results[0].console;
}

// A finder matched with one that is stopped and then killed before it
// joins: its QOS wait gives up after the configured time-out, and the
// game hears the find fail.
TEST_F(Sessions, AFinderWhosePartnerDiesBeforeJoiningGivesUp)
{
    const fs::path save = SaveArea("first");
    const std::string game =
        SessionGame({{Find(), {}, "", ""}, {Find(), {{"session_find_results", 1}}, "", ""}}, 5);
    Runs runs(root, std::chrono::seconds(90));
    const int partner = runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(partner, "create match ticket succeeded"));
    // Stopped where it holds none of the service's locks: a process stopped
    // inside one would hold up the other's service, which no real service
    // would.
    bool outside = false;
    for (int i = 0; i < 1000 && !outside; ++i) {
        ASSERT_TRUE(runs.Stop(partner));
        outside = true;
        for (const char* name : {"onlinesim-sessions.lock", "onlinesim.lock", "onlinestats.lock"}) {
            const int fd = open((save / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            outside = outside && fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0) close(fd);
        }
        if (!outside) {
            runs.Signal(partner, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(outside);
    const int finder = runs.Start(WriteDescription("first", game));
    ASSERT_TRUE(runs.WaitFor(finder, "findsession (XSMTS_FindSession_QOS): request id 0\n"));
    runs.Signal(partner, SIGKILL);
    const std::vector<RunResult> results = runs.Finish();
    const RunResult& r = results[static_cast<size_t>(finder)];
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("findsession (XSMTS_FindSession_QOS) timed out: request id 0\n"), std::string::npos)
        << r.console;
    const std::vector<std::string> found = Events(r.console, "session_find_results");
    ASSERT_EQ(found.size(), 1u) << r.console;
    EXPECT_NE(found[0].find(" num=0 error=-1 "), std::string::npos) << found[0];
}

// A store that kept 20,000 sessions of runs long gone: the two runs meet
// as in an empty one, and once they ended the store holds nothing.
TEST_F(Sessions, SessionsOfRunsLongGoneAreCleared)
{
    const fs::path save = SaveArea("first");
    {
        std::ofstream store(save / "onlinesim-sessions.json");
        store << R"({"format": 1, "counter": 20000, "sessions": [)";
        for (int i = 0; i < 20000; ++i) {
            const std::string device = "{gone-" + std::to_string(i % 50) + "}";
            store << (i ? "," : "") << R"({"scid": "hello", "template": "tmpl", "name": "gone-)" << i
                  << R"(", "changeNumber": 1, "hostDeviceToken": ")" << device << R"(", "members": [{"xuid": ")"
                  << 1000 + i << R"(", "address": "sda:1", "deviceToken": ")" << device
                  << R"(", "gamertag": "Gone"}]})";
        }
        store << R"(], "tickets": [{"id": "t", "device": "{gone-0}", "scid": "hello", "hopper": "hopper",
                     "template": "tmpl", "name": "gone-0", "preserve": 1, "expires": 99999999999999999}]})";
    }
    const std::string game = Pair({{"connection_info", 1}}, {{"connection_info", 1}});
    Runs runs(root, std::chrono::seconds(120));
    StartHost(runs, WriteDescription("first", game));
    runs.Start(WriteDescription("first", game));
    const std::vector<RunResult> results = runs.Finish();
    for (const RunResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("frame limit"), std::string::npos) << r.console;
        // The console names the game's folders, whose names hold this
        // test's own ("...LongGone...").
        std::string heard = r.console;
        const std::string folder = root.string();
        for (size_t at = heard.find(folder); at != std::string::npos; at = heard.find(folder, at))
            heard.erase(at, folder.size());
        EXPECT_EQ(heard.find("Gone"), std::string::npos) << "no member of a gone run is heard of";
    }
    EXPECT_EQ(Capture(results[1].console, "event session_find_results [^\n]* owner=(\\S+) "), kAlpha);
    std::ifstream in(save / "onlinesim-sessions.json");
    const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(left.find("\"sessions\":[]"), std::string::npos) << left.substr(0, 400);
    EXPECT_EQ(left.find("gone"), std::string::npos) << left.substr(0, 400);
}

} // namespace
} // namespace session_players_e2e_test
