// The online services in Orvane: with "XboxLive=1" and the package files
// beside the game, the simulated service signs the user in and the game
// hears the sign-in and the account picker; without the files the family's
// names answer the "not available" stub.

#include <fstream>
#include <regex>

#include "tests/e2e/e2e_support.h"

namespace online_e2e_test {

namespace {

using namespace e2e;

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Found(const std::string& key)
{
    return "push.s \"" + key + "\"\nconv.s.v\npush.b.v self.async_load\ncall.i ds_map_find_value, 2\n";
}
std::string Picker() { return "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\ncall.i xboxone_show_account_picker, 2\n"; }

// Each System event shows its type and opens the picker (which answers -1
// once the user is signed in); the picker's Dialog event ends the game.
std::string PickerGame()
{
    return "object o\nevent 0 0 o_create\nevent 7 75 o_system\nevent 7 63 o_dialog\nroom r0 speed 1000\n"
           "instance 0 0 0\nroomorder 0\n" +
           Code("o_create", Show("call.i xboxone_get_user_count, 0\n")) +
           Code("o_system", Say("system") + Show(Found("event_type")) + Say("picker") + Show(Picker())) +
           Code("o_dialog", Say("dialog") + Show(Found("type")) + Show(Found("pad_index")) + Call("game_end"));
}

class Online : public Orvane {
protected:
    std::string Write(bool package)
    {
        const std::string path = WriteDescription("game", PickerGame());
        std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
        if (package) {
            std::ofstream(root / "bundle" / "xboxservices.config")
                << R"({"users": [{"id": "2533274790395904", "gamertag": "Player", "silentSignIn": "failure"}]})";
            std::ofstream(root / "bundle" / "Microsoft.Xbox.Services.dll") << "";
        }
        return path;
    }
};

TEST_F(Online, TheSignInAndThePickerReachTheGame)
{
    const RunResult r = Run({"-game", Write(true)});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The silent sign-in fails; the picker opened then signs the user in,
    // and its Dialog event follows the sign-in's System event.
    const std::regex order("system\nuser sign in failed\npicker\n[0-9]+\nXbox Live sign-in succeeded\nsystem\n"
                           "user signed in\npicker\n-1\ndialog\nxboxone_accountpicker\n-1\n");
    EXPECT_TRUE(std::regex_search(r.console, order)) << r.console;
    EXPECT_EQ(Count(r.console, "Silent Xbox Live sign-in failed\n"), 1u) << r.console;
    EXPECT_EQ(Count(r.console, "not available"), 0u) << r.console;
}

TEST_F(Online, WithoutThePackageTheNamesAreNotAvailable)
{
    const std::string description = "object o\nevent 0 0 o_create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                                    Code("o_create", Show("call.i xboxone_get_user_count, 0\n") +
                                                         Show("call.i uwp_was_terminated, 0\n") + Call("game_end"));
    const std::string path = WriteDescription("game", description);
    std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Function not available without Xbox Live\n-1\n0\n"), std::string::npos) << r.console;
}

// Statistics in a game: the user added, a statistic set and flushed; the
// flush's event asks for the leaderboard, whose event ends the game.
TEST_F(Online, AFlushedStatisticLeadsTheLeaderboard)
{
    auto is = [](const std::string& event, const std::string& label) {
        return Found("event") + "push.s \"" + event + "\"\nconv.s.v\nset.v.v eq\nbf " + label + "\n";
    };
    const std::string user = "push.i 0\nconv.i.v\ncall.i xboxone_get_user, 1\n";
    const std::string board = "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
                              "push.i 10\nconv.i.v\npush.s \"score\"\nconv.s.v\n" +
                              user + "call.i xboxone_stats_get_leaderboard, 6\n";
    const std::string create = Show(user + "call.i xboxone_stats_add_user, 1\n") +
                               Show("push.i 300\nconv.i.v\npush.s \"score\"\nconv.s.v\n" + user +
                                    "call.i xboxone_stats_set_stat_int, 3\n") +
                               Show("push.i 1\nconv.i.v\n" + user + "call.i xboxone_stats_flush_user, 2\n");
    const std::string social = Say("social") + Show(Found("event")) + is("StatisticUpdateComplete", "notflushed") +
                               Show(board) + "notflushed:\n" + is("GetLeaderboardComplete", "done") +
                               Show(Found("numentries")) + Show(Found("Player0")) + Show(Found("Rank0")) +
                               Show(Found("Score0")) + Show(Found("error")) + Call("game_end") + "done:\n";
    const std::string description = "object o\nevent 0 0 o_create\nevent 7 70 o_social\nroom r0 speed 1000\n"
                                    "instance 0 0 0\nroomorder 0\n" +
                                    Code("o_create", create) + Code("o_social", social);
    const std::string path = WriteDescription("game", description);
    std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
    std::ofstream(root / "bundle" / "xboxservices.config")
        << R"({"users": [{"id": "2533274790395904", "gamertag": "Player", "signedIn": true,
                          "statistics": {"score": 10}},
                         {"id": "2533274790395905", "gamertag": "Rival", "statistics": {"score": 200}}]})";
    std::ofstream(root / "bundle" / "Microsoft.Xbox.Services.dll") << "";
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::regex order("0\n0\n0\n[\\s\\S]*social\nLocalUserAdded\nsocial\nStatisticUpdateComplete\n0\n"
                           "social\nGetLeaderboardComplete\n2\nPlayer\n1\n300 \n0\n");
    EXPECT_TRUE(std::regex_search(r.console, order)) << r.console;
}

// The builder knows the online family's names as the runner's builtins: a
// game calling them is built by the gamedata tool without a warning, and
// Orvane plays it (without the services each answers as it does then).
TEST_F(Online, AGameOfTheFamilysNamesBuildsWithoutWarningsAndPlays)
{
    const fs::path description = root / "game.txt";
    std::ofstream(description) << "header flags 32768\nobject o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\n"
                                  "roomorder 0\ncode c js {\n"
                                  "    show_debug_message(\"users \" + xboxone_get_user_count());\n"
                                  "    show_debug_message(\"user \" + xboxone_get_user(0));\n"
                                  "    show_debug_message(\"signed in \" + xboxlive_user_is_signed_in(0));\n"
                                  "    show_debug_message(\"stats \" + xboxone_stats_setup(0, 0));\n"
                                  "    game_end();\n}\n";
    const fs::path game = root / "bundle" / "game.win";
    const Shell built =
        RunShell(root, "", "'" + description.string() + "' '" + game.string() + "'", GAMEDATA_TOOL_PATH);
    EXPECT_EQ(built.code, 0) << built.err;
    EXPECT_EQ(built.err, "");
    std::ofstream(root / "bundle" / "options.ini") << options;
    const RunResult r = Run({"-game", game.string()});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::regex answers("users -1\n[\\s\\S]*user -1\n[\\s\\S]*signed in -1\n[\\s\\S]*stats -1\n");
    EXPECT_TRUE(std::regex_search(r.console, answers)) << r.console;
}

} // namespace

} // namespace online_e2e_test
