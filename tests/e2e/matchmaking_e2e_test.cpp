// Two Orvane runs of one game file on one machine meet in a session: each
// signs in as a user of its own, starts matchmaking and finds in one hopper;
// the simulated service, sharing its sessions through the save area, puts
// them in one session. Each writes its Social events on its own console and
// ends on the last event it expects, or at a frame limit.

#include <fstream>
#include <regex>

#include "e2e_support.h"
#include "tests/support/network_game.h"

namespace matchmaking_e2e_test {
namespace {

using namespace e2e;
using namespace netgame;

std::string User() { return Fn("xboxone_get_user", {Number(0)}); }

// Runs `body` when the value is the text.
std::string IfText(const std::string& value, const std::string& text, const std::string& body,
                   const std::string& label)
{
    return value + Text(text) + "set.v.v eq\nbf " + label + "\n" + body + label + ":\n";
}

// Lines the runner's own threads write (the online services log as they
// go), which may fall between two lines of the game's, never a game's event.
const std::string kRunnerLines = "(?:(?!social )[^\n]*\n)*";

// One line per Social event: "social STATUS owner=O num=N user=U at=A:P".
std::string SocialLine()
{
    return Show(Join({Text("social "), Field("status"), Text(" owner="), Field("sessionOwner0"), Text(" num="),
                      Field("num_results"), Text(" user="), Field("userid"), Text(" at="), Field("address"),
                      Text(":"), Field("port")}));
}

// Starts matchmaking and finds; with `creates`, the first run of the game
// creates a session instead (and leaves a file in the save area that makes
// a later run find). Ends 100 frames after the other player's connection
// (so that an event told twice would show), or after 3000 frames.
std::string FinderGame(bool creates = false)
{
    const std::string find =
        Named("find", Fn("xboxone_matchmaking_find", {User(), Text("tmpl"), Text("hopper"), Text("assoc")}));
    const std::string create =
        Named("create", Fn("xboxone_matchmaking_create", {User(), Number(1), Text("tmpl"), Text("hopper"), Text("assoc")})) +
        Do(Fn("file_text_close", {Fn("file_text_open_write", {Text("created")})}));
    const std::string request =
        creates ? Fn("file_exists", {Text("created")}) + "conv.v.b\nbf creates\n" + find + "b requested\ncreates:\n" +
                      create + "requested:\n"
                : find;
    const std::string start = Named("me", User()) + Named("start", Fn("xboxone_matchmaking_start", {User()})) +
                              request + Do(Fn("action_set_alarm", {Number(3000), Number(0)}));
    return "object o\nevent 0 0 create\nevent 2 0 alarm\nevent 2 1 done\nevent 7 70 social\nroom r0 speed 1000\n"
           "instance 0 0 0\nroomorder 0\n" +
           netgame::Code("create", start) + netgame::Code("alarm", Show(Text("frame limit")) + Do(Fn("game_end"))) +
           netgame::Code("done", Do(Fn("game_end"))) +
           netgame::Code("social", SocialLine() + IfText(Field("status"), "connection_info",
                                                         Do(Fn("action_set_alarm", {Number(100), Number(1)})), "end"));
}

// The creator leaves its session once the finder is connected, and ends 60
// frames later; the finder ends when it hears the session's new
// owner.
std::string LeaverGame()
{
    const std::string request =
        Fn("file_exists", {Text("created")}) + "conv.v.b\nbf creates\n" + Set("role", Number(0)) +
        Named("find", Fn("xboxone_matchmaking_find", {User(), Text("tmpl"), Text("hopper"), Text("assoc")})) +
        "b requested\ncreates:\n" + Set("role", Number(1)) +
        Named("create", Fn("xboxone_matchmaking_create", {User(), Number(1), Text("tmpl"), Text("hopper"), Text("assoc")})) +
        Do(Fn("file_text_close", {Fn("file_text_open_write", {Text("created")})})) + "requested:\n";
    const std::string start = Named("me", User()) + Named("start", Fn("xboxone_matchmaking_start", {User()})) +
                              request + Do(Fn("action_set_alarm", {Number(1500), Number(0)}));
    const std::string leave = IfEquals(Var("role"), 1,
                                       Named("leave", Fn("xboxone_matchmaking_session_leave", {Field("sessionid")})) +
                                           Do(Fn("action_set_alarm", {Number(60), Number(1)})),
                                       "creator");
    const std::string social = SocialLine() + Named("newowner", Field("sessionOwner")) +
                               IfText(Field("status"), "connection_info", leave, "connected") +
                               IfText(Field("status"), "session_owner_changed", Do(Fn("game_end")), "owner");
    return "object o\nevent 0 0 create\nevent 2 0 alarm\nevent 2 1 done\nevent 7 70 social\nroom r0 speed 1000\n"
           "instance 0 0 0\nroomorder 0\n" +
           netgame::Code("create", start) + netgame::Code("alarm", Show(Text("frame limit")) + Do(Fn("game_end"))) +
           netgame::Code("done", Do(Fn("game_end"))) + netgame::Code("social", social);
}

class Matchmaking : public Orvane {
protected:
    void SetUp() override
    {
        Orvane::SetUp();
        options = "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
        std::ofstream(root / "bundle" / "xboxservices.config")
            << R"({"users": [{"id": "2533274790395904", "gamertag": "Alpha", "signedIn": true},
                             {"id": "2533274790395905", "gamertag": "Bravo", "signedIn": true}]})";
        std::ofstream(root / "bundle" / "Microsoft.Xbox.Services.dll") << "";
    }
};

std::string Capture(const std::string& console, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(console, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// Both find, meet in the session the service makes and hear of each other:
// the same owner, then the other's user joined at its address, once. Neither
// waits for the host's connection to time out.
TEST_F(Matchmaking, TwoFindersOfOneGameMeetAndHearOfEachOther)
{
    const auto [first, second] = PlayPair(FinderGame(), "", "find=");
    for (const RunResult* r : {&first, &second}) {
        EXPECT_EQ(r->exitCode, 0) << r->console;
        EXPECT_EQ(r->console.find("frame limit"), std::string::npos) << r->console;
        EXPECT_EQ(r->console.find("timed out"), std::string::npos) << r->console;
        EXPECT_NE(r->console.find("start=0\nfind=0\n"), std::string::npos) << r->console;
    }
    const std::string me[2] = {Capture(first.console, "me=(\\S+)"), Capture(second.console, "me=(\\S+)")};
    ASSERT_FALSE(me[0].empty());
    ASSERT_NE(me[0], me[1]) << "two processes take two users";
    const std::string owner[2] = {Capture(first.console, "social session_find_results owner=(\\S+) num=1 "),
                                  Capture(second.console, "social session_find_results owner=(\\S+) num=1 ")};
    EXPECT_FALSE(owner[0].empty()) << first.console;
    EXPECT_EQ(owner[0], owner[1]) << first.console << second.console;
    const RunResult* runs[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const std::string other = me[1 - i];
        // The match first, then the other's join: each told once.
        const std::regex heard("social session_find_results [^\n]*\n[\\s\\S]*"
                               "social session_player_joined owner=undefined num=undefined user=" + other +
                               " [^\n]*\n" + kRunnerLines +
                               "social connection_info owner=undefined num=undefined user=" + other + " at=127\\.0\\.0\\.1:12345\n");
        EXPECT_TRUE(std::regex_search(runs[i]->console, heard)) << runs[i]->console;
        EXPECT_EQ(Count(runs[i]->console, "social session_player_joined "), 1u) << runs[i]->console;
        EXPECT_EQ(Count(runs[i]->console, "social connection_info "), 1u) << runs[i]->console;
        EXPECT_EQ(Count(runs[i]->console, "social session_find_results "), 1u) << runs[i]->console;
    }
}

// One run creates a session and the other finds it: the creator hears
// the session made, then the finder's user joined and connected; the
// finder hears the match with the creator as owner, then the creator's
// connection.
TEST_F(Matchmaking, AFinderJoinsTheSessionAnotherRunCreated)
{
    const auto [creator, finder] = PlayPair(FinderGame(true), "", "social session_created");
    EXPECT_NE(creator.console.find("create=0\n"), std::string::npos) << creator.console;
    EXPECT_NE(finder.console.find("find=0\n"), std::string::npos) << finder.console;
    for (const RunResult* r : {&creator, &finder}) {
        EXPECT_EQ(r->exitCode, 0) << r->console;
        EXPECT_EQ(r->console.find("frame limit"), std::string::npos) << r->console;
        EXPECT_EQ(r->console.find("timed out"), std::string::npos) << r->console;
    }
    const std::string host = Capture(creator.console, "me=(\\S+)");
    const std::string guest = Capture(finder.console, "me=(\\S+)");
    ASSERT_FALSE(host.empty());
    ASSERT_NE(host, guest);
    EXPECT_TRUE(std::regex_search(creator.console,
                                  std::regex("social session_created [^\n]*\n[\\s\\S]*social session_player_joined "
                                             "owner=undefined num=undefined user=" + guest +
                                             " [^\n]*\n" + kRunnerLines + "social connection_info [^\n]*user=" + guest +
                                             " at=127\\.0\\.0\\.1:12345\n")))
        << creator.console;
    EXPECT_TRUE(std::regex_search(finder.console,
                                  std::regex("social session_find_results owner=" + host +
                                             " num=1 [^\n]*\n[\\s\\S]*social connection_info [^\n]*user=" + host +
                                             " at=127\\.0\\.0\\.1:12345\n")))
        << finder.console;
    for (const RunResult* r : {&creator, &finder})
        EXPECT_EQ(Count(r->console, "social session_player_joined "), 1u) << r->console;
}

// The host leaves: the other run hears its user leave, and becomes the
// session's new owner.
TEST_F(Matchmaking, TheHostsLeaveMigratesTheSessionToTheOtherRun)
{
    const auto [creator, finder] = PlayPair(LeaverGame(), "", "social session_created");
    for (const RunResult* r : {&creator, &finder}) {
        EXPECT_EQ(r->exitCode, 0) << r->console;
        EXPECT_EQ(r->console.find("frame limit"), std::string::npos) << r->console;
    }
    const std::string host = Capture(creator.console, "me=(\\S+)");
    const std::string guest = Capture(finder.console, "me=(\\S+)");
    ASSERT_NE(host, guest);
    EXPECT_NE(creator.console.find("leave=1\n"), std::string::npos) << creator.console;
    EXPECT_NE(creator.console.find("social session_left "), std::string::npos) << creator.console;
    EXPECT_TRUE(std::regex_search(finder.console,
                                  std::regex("social session_player_left [^\n]*user=" + host +
                                             "[\\s\\S]*social session_owner_changed [^\n]*\n" + kRunnerLines +
                                             "newowner=" + guest + "\n")))
        << finder.console;
}

} // namespace
} // namespace matchmaking_e2e_test
