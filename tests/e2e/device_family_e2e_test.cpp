// The device family in the real Orvane, across a game change: a first game
// calls the family's builtins (digests, Base64, the platform code, stubs of
// missing services, the Steam and push families) and launches a second game
// with zvk_player_run, which finds the same names registered again and
// leaves a file for the first game, which then runs again and calls them
// once more.

#include <cstring>

#include "e2e_support.h"
#include "game_code.h"

namespace device_family_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

std::string OneInstanceGame(const std::string& create)
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" + Code("create", create);
}

// What every run shows: the same calls in each game.
std::string Calls(const std::string& who)
{
    return Say(who) + Show(Fn("md5_string_utf8", {Text("abc")})) + Show(Fn("sha1_string_utf8", {Text("")})) +
           Show(Fn("base64_decode", {Fn("base64_encode", {Text("round trip")})})) + Show("push.b.v self.os_type\n") +
           Show(Fn("Zorv_GetPlatform")) + Show(Fn("is_int64", {Fn("steam_get_user_steam_id")})) +
           Show(Fn("ads_move", {Number(0), Number(0), Number(5)})) +
           Do(Fn("push_local_notification", {Number(0), Number(0), Text("t"), Text("m")})) + Say(who + " done");
}

std::string Expected(const std::string& who)
{
    return who + "\n900150983cd24fb0d6963f7d28e17f72\nda39a3ee5e6b4b0d3255bfef95601890afd80709\nround trip\n18\n18\n1\n";
}

TEST_F(Orvane, TheDeviceFamilyAnswersInEveryGameOfAGameChange)
{
    // The launched game writes what the family answered it into its save
    // folder, which the host reads when it runs again.
    const std::string write = Set("f", Fn("file_text_open_write", {Text("seen.txt")})) +
                              Do(Fn("file_text_write_string",
                                    {Var("f"), Fn("md5_string_utf8", {Fn("zvk_player_launch_args")})})) +
                              Do(Fn("file_text_writeln", {Var("f")})) +
                              Do(Fn("file_text_write_string", {Var("f"), Fn("get_timer")})) +
                              Do(Fn("file_text_close", {Var("f")}));
    WriteDescription("b", OneInstanceGame(Calls("launched") + write + Call("game_end")));
    const std::string again = Calls("host again") + Set("f", Fn("file_text_open_read", {Text("slot/seen.txt")})) +
                              Show(Fn("file_text_read_string", {Var("f")})) + Do(Fn("file_text_close", {Var("f")})) +
                              Call("game_end") + "exit.i\n";
    const std::string first = Set("f", Fn("file_text_open_write", {Text("ran")})) + Do(Fn("file_text_close", {Var("f")})) +
                              Calls("host first") +
                              Do(Fn("zvk_player_run", {Text("b.win"), Text("slot"), Number(0), Number(0)}));
    const std::string host = Fn("file_exists", {Text("ran")}) + "conv.v.b\nbf first\n" + again + "first:\n" + first;
    const std::string hostPath = WriteDescription("a", OneInstanceGame(host));

    const RunResult r = Run({"-game", hostPath});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Each run, the launched game's included, answers alike: its values,
    // then the slot report and the push line before its last line.
    for (const char* who : {"host first", "launched", "host again"}) {
        const size_t from = r.console.find(Expected(who));
        ASSERT_NE(from, std::string::npos) << who << "\n" << r.console;
        const size_t to = r.console.find(std::string(who) + " done\n", from);
        ASSERT_NE(to, std::string::npos) << who << "\n" << r.console;
        const std::string run = r.console.substr(from, to - from);
        EXPECT_NE(run.find("Illegal advertising slot number"), std::string::npos) << run;
        EXPECT_EQ(Count(run, "Push notification functionality not supported on this platform\n"), 1u) << run;
    }
    // What the launched game wrote: the digest of its (empty) launch
    // arguments, read back by the host.
    EXPECT_NE(r.console.find("host again done\nd41d8cd98f00b204e9800998ecf8427e\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Unable to find function"), std::string::npos) << r.console;
}

// url_open hands web and mail links (and the game's own files) to the
// window; a link of any other scheme, which would start whatever the
// desktop has registered for it, is refused with a console line, and every
// form answers 0 as the host opens links after the frame.
TEST_F(Orvane, UrlOpenRefusesEverySchemeButTheWebsAndMails)
{
    const char* const opened[] = {"https://example.invalid/", "HTTP://example.invalid/", "mailto:a@example.invalid"};
    const char* const refused[] = {"javascript:alert(1)", "smb://host/share", "data:text/html,x", "vbscript:msgbox",
                                   "ms-settings:privacy"};
    std::string create;
    for (const char* url : opened) create += Say(url) + Show(Fn("url_open", {Text(url)}));
    for (const char* url : refused) create += Say(url) + Show(Fn("url_open_ext", {Text(url), Text("_blank")}));
    const RunResult r = Play(OneInstanceGame(create + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    for (const char* url : opened) {
        SCOPED_TRACE(url);
        EXPECT_NE(r.console.find(std::string(url) + "\n0\n"), std::string::npos) << r.console;
    }
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        const std::string scheme(url, std::strchr(url, ':') + 1);
        EXPECT_NE(r.console.find(std::string(url) + "\nurl_open: \"" + scheme +
                                 "\" links are not opened, only http:, https: and mailto: links and the game's own "
                                 "files\n0\n"),
                  std::string::npos)
            << r.console;
    }
    EXPECT_EQ(Count(r.console, " links are not opened"), std::size(refused)) << r.console;
}

// achievement_event reads its argument as a text: called without one, the
// argument getter reports the missing text as for any builtin (a fatal
// error), after the builtin's own line.
TEST_F(Orvane, AnAchievementEventWithoutItsArgumentIsTheGettersError)
{
    const RunResult r = Play(OneInstanceGame(Say("before") + Do(Fn("achievement_event")) + Say("after") +
                                             Call("game_end")));
    EXPECT_EQ(r.exitCode, 1) << r.console;
    const std::string rest = From(r.console, "before\nCalling F_Zorv_AchievementEvent\n");
    EXPECT_NE(rest.find("achievement_event argument 1 incorrect type (undefined) expecting a String (ZVKS)"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(Count(r.console, "after\n"), 0u) << r.console;
}

} // namespace

} // namespace device_family_e2e_test
