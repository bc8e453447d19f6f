// The user, account-picker, save-data, debug and video builtins in games
// the host runs with the services on.

#include <gtest/gtest.h>

#include <regex>

#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/gamefile/debug_overlay_flags.h"
#include "runner/gamefile/run_state.h"
#include "tests/online/online_fixture.h"

namespace user_builtins_test {

namespace {

using namespace online_test;

// A signed-in first user whose gamertag has a "#".
constexpr const char* kSignedIn = R"({"users": [{"id": "2533274790395904", "gamertag": "Player#One", "signedIn": true}]})";

// Gives the piece of game code that asks for user 0, to be nested as an argument of other calls.
// Nothing is asked until the game is played.
std::string User0() { return Call("xboxone_get_user", {Int(0)}); }

using UserBuiltins = OnlineGameTest;

TEST_F(UserBuiltins, UsersNamesAndIds)
{
    Package("1", true, kSignedIn);
    // The order of these calls is the order of the lines in the expected text below. User 1 and
    // the pointer 5 stand for nobody in the package, so they bring out the answers for a missing
    // index and a missing id.
    const std::string shown = Play(OnlineGame(
        Show(User0()) + Show(Call("xboxone_get_user", {Int(1)})) +
        Show(Call("xboxone_gamedisplayname_for_user", {Int(0)})) + Show(Call("xboxlive_gamertag_for_user")) +
        Show(Call("xboxone_user_id_for_user", {User0()})) + Show(Call("xboxone_gamerscore_for_user", {User0()})) +
        Show(Call("xboxone_gamerscore_for_user", {Call("ptr", {Int(5)})})) +
        Show(Call("xboxone_user_is_active", {Call("ptr", {Int(5)})})) + Show(Call("xboxone_agegroup_for_user", {User0()})) +
        Show(Call("xboxone_pad_for_user", {User0(), Int(0)})) + Show(Call("xboxone_user_for_pad", {Int(3)})) +
        Show(Call("xboxone_generate_player_session_id"))));
    const std::string user = UserText(kFirstId);
    // The missing index prints its message and then the null user. The "user not found" message
    // has no line end, so the -1 answered after it stands on the same line. The "#" of the
    // gamertag comes back with a backslash before it.
    const std::string expected = user + "\nxboxone_get_user() - index 1 out of range\n" + UserText(0) +
                                 "\nPlayer\\#One\nPlayer\\#One\n2533274790395904\n0\n"
                                 "xboxone_gamerscore_for_user() - user not found-1\n0\n0\n-1\n" +
                                 user + "\n";
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    // The session id differs from run to run, so its form is matched instead: upper-case hex in
    // braces, with 4 opening the third group and 8, 9, A or B the fourth, as in a random UUID.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\n\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}\n")))
        << shown;
}

TEST_F(UserBuiltins, WrongArgumentsAreNonFatalErrorsWithTheNullUser)
{
    Package("1", true, kSignedIn);
    const std::string shown = Play(OnlineGame(Show(Call("xboxone_get_user", {Str("0")})) +
                                              Show(Call("xboxone_get_activating_user", {Int(0)})) +
                                              Show(Call("xboxone_get_savedata_user", {Int(1)})) +
                                              Show(Call("xboxone_show_profile_card_for_user", {Int(1)})) +
                                              Show(Call("xboxone_show_help", {Int(1)})) + Say("still running")));
    // A count of exactly one shows that the message was printed and that the call did not report
    // twice.
    for (const char* message : {"xboxone_get_user() - argument should be a user number but it is not.",
                                "xboxone_get_activating_user() - doesn't take any arguments",
                                "xboxone_get_savedata_user() - function does not take any arguments",
                                "xboxone_show_profile_card_for_user() - incorrect argument format",
                                "xboxone_show_help() - incorrect argument format"})
        EXPECT_EQ(console.Count(std::string("ERROR!!! :: ") + message), 1u) << message << "\n" << shown;
    // Three of the five calls ask for a user and answer the null one. The profile card and the
    // help add no such line, so a count of 5 would mean they had begun to answer a user too.
    EXPECT_EQ(console.Count(UserText(0) + "\n"), 3u) << shown;
    // The line comes from the last statement of the same code, so it shows that the script went on
    // past the five errors.
    EXPECT_EQ(console.Count("still running\n"), 1u);
}

TEST_F(UserBuiltins, AUserThatIsNotAPointerIsAFatalError)
{
    Package("1", true, kSignedIn);
    // A fatal error then ends only the game, so the test reads the report.
    GameChangedFlag = true;
    Play(OnlineGame(Show(Call("xboxone_user_id_for_user", {Int(5)}))));
    // Stops the test here if no error was recorded, because the lines below read through the
    // pointer.
    ASSERT_NE(ErrorLast, nullptr);
    EXPECT_NE(std::string(ErrorLast->Text()).find("xboxone_user_id_for_user argument 1 incorrect type (number) expecting a Pointer"),
              std::string::npos)
        << ErrorLast->Text();
    EXPECT_NE(std::string(ErrorLast->Text()).find("FATAL "), std::string::npos);
}

// The picker: -1 while the first user signs in or is signed in; otherwise
// its request id, then the sign-in's System event, then its Dialog event.
TEST_F(UserBuiltins, TheAccountPickerAnswersThroughTwoEvents)
{
    // USER, NULL and ID in the texts are placeholders, filled in by the loop once the request's id
    // is known. The two outcomes differ in the System event as well: a failure carries 0 and
    // undefined there, and the null user only in the Dialog event.
    const struct {
        const char* outcome;
        const char* events;  // after the request's id is known
    } cases[] = {
        {"success", "Xbox Live sign-in succeeded\nsystem\nuser signed in\n1\nUSER\ndialog\nxboxone_accountpicker\nID\n-1\nUSER\n"},
        {"failure", "Xbox Live sign-in failed\nsystem\nuser sign in failed\n0\nundefined\ndialog\nxboxone_accountpicker\nID\n-1\nNULL\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        Again();
        // The silent sign-in is made to fail so that the first user is still signed out when the
        // picker is asked for. Had it succeeded, the picker would answer -1 and open nothing.
        Package("1", true,
                std::string(R"({"users": [{"id": "2533274790395904", "silentSignIn": "failure", "signIn": ")") +
                    c.outcome + "\"}]}");
        const std::string picker = Show(Call("xboxone_show_account_picker", {Int(0), Int(0)}));
        Play(OnlineGame("", {picker}));
        // The silent sign-in's completion is held until Release, so the user still counts as
        // signing in.
        EXPECT_EQ(Press(0), "-1\n") << "while the silent sign-in is out";
        EXPECT_NE(Release().find("user sign in failed"), std::string::npos);
        const std::string id = Press(0);
        ASSERT_NE(id, "-1\n");
        EXPECT_EQ(Press(0), "-1\n") << "while the picker is open";
        std::string events = c.events;
        // The id was printed with a line end, which is cut off here: "7\n" would put in "7". This
        // goes before the user texts are put in, while the placeholder is the one "ID" in the
        // string.
        events.replace(events.find("ID"), 2, id.substr(0, id.size() - 1));
        // Success has two places to fill, hence the loop. It ends because the text put in does not
        // contain the word searched for.
        for (size_t at; (at = events.find("USER")) != std::string::npos;) events.replace(at, 4, UserText(kFirstId));
        for (size_t at; (at = events.find("NULL")) != std::string::npos;) events.replace(at, 4, UserText(0));
        EXPECT_EQ(Release(), events);
        // The flag must be down after either outcome, or the next press would be refused as if a
        // sign-in were still running.
        EXPECT_FALSE(First()->signingIn);
        // Signed in, the picker has nothing to do; after a failure it opens again.
        const std::string again = Press(0);
        if (std::string(c.outcome) == "success") {
            EXPECT_EQ(again, "-1\n");
        } else {
            EXPECT_NE(again, "-1\n");
        }
    }
}

// A picker that cannot start is withdrawn: its Dialog event answers with
// the null user, and the next picker may start.
TEST_F(UserBuiltins, APickerThatCannotStartIsWithdrawn)
{
    Package("1", true,
            R"({"users": [{"id": "2533274790395904", "silentSignIn": "failure", "signIn": "unavailable"}]})");
    const std::string picker = Show(Call("xboxone_show_account_picker", {Int(0), Int(0)}));
    Play(OnlineGame("", {picker}));
    // Lets the failed silent sign-in finish first. While it is out, the picker would answer -1
    // without trying to start.
    Release();
    const std::string first = Press(0);
    // The message, the -1 and the Dialog event come out of the same press, with no completion to
    // release. The comparison stops before the request id, which is not known beforehand.
    EXPECT_EQ(first.substr(0, std::string("Could not call SignInAsync\n-1\ndialog\nxboxone_accountpicker\n").size()),
              "Could not call SignInAsync\n-1\ndialog\nxboxone_accountpicker\n")
        << first;
    EXPECT_NE(first.find("\n-1\n" + UserText(0) + "\n"), std::string::npos) << first;
    EXPECT_FALSE(First()->signingIn);
    // The 27 characters are the message with its line end. Seeing it again shows that the second
    // press reached the start of the sign-in and was not turned away by a leftover signing-in
    // flag.
    EXPECT_EQ(Press(0).substr(0, 27), "Could not call SignInAsync\n") << "tried again";
}

TEST_F(UserBuiltins, TheSaveDataUserDebugSwitchAndVideo)
{
    Package("1", true, kSignedIn);
    // The first argument runs at the start of the game. The list holds four pieces of code, run
    // later by Press(0) to Press(3).
    const std::string shown = Play(OnlineGame(
        Show(Call("xboxone_get_savedata_user")) + Show(Call("xboxone_set_savedata_user", {User0()})) +
            Show(Call("xboxone_set_savedata_user", {Call("ptr", {Int(5)})})) + Show(Call("xboxone_get_savedata_user")) +
            Show(Call("xboxlive_set_savedata_user", {Call("ptr", {Int(0)})})) + Show(Call("xboxlive_get_savedata_user")) +
            Show(Call("video_open", {Str("intro.mp4")})) + Show(Call("video_close")) +
            Show(Call("array_length_1d", {Call("video_draw")})) +
            Show(Call("array_get", {Call("video_draw"), Int(2)})),
        {Do(Call("show_debug_overlay", {Int(1)})), Show(Call("xboxone_debug", {Str("other"), Int(1)})),
         Show(Call("xboxone_debug", {Str("gamechat"), Int(1)})), Show(Call("xboxone_debug", {Str("gamechat"), Int(0)}))}));
    // Setting the user answers -1 whether or not it takes effect, so the reads between tell: after
    // user 0 and then the unknown pointer 5 the first user is still set, and pointer 0 brings back
    // the null user. The two name prefixes work on the same setting.
    const std::string expected = UserText(0) + "\n-1\n-1\n" + UserText(kFirstId) + "\n-1\n" + UserText(0) +
                                 "\nvideo open intro.mp4\n-1\nvideo close\n0\n3\n-1\n";
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;

    Press(0);
    // Keeps the word that show_debug_overlay left, to tell an untouched word from a replaced one
    // in the checks below.
    const uint32_t overlay = DebugOverlay_Flags;
    EXPECT_NE(overlay, 0u);
    EXPECT_EQ(Press(1), "-1\n");
    EXPECT_EQ(DebugOverlay_Flags, overlay) << "another name changes nothing";
    EXPECT_EQ(Press(2), "-1\n");
    EXPECT_EQ(DebugOverlay_Flags, 64u) << "the whole word replaced";
    Press(3);
    EXPECT_EQ(DebugOverlay_Flags, 0u);
}

} // namespace

} // namespace user_builtins_test
