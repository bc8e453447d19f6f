// Statistics, leaderboards and achievement progress in games the host runs
// with the services on: the builtins, the statistic manager's events as
// Social events, a user's statistics read as a System event, and the
// simulated service's failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/builtins/online/statistics_builtins.h"
#include "runner/data/async_requests.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/gamefile/run_state.h"
#include "platform/online/sim/sim_files.h"
#include "tests/online/online_fixture.h"

namespace statistics_test {

namespace {

using namespace online_test;

// The first user is signed in from the start; the others have only their
// seeded statistics on the service. "Four" ties with "Two"; "Five" has a
// text only.
constexpr const char* kStatsConfig = R"({"users": [
    {"id": "2533274790395904", "gamertag": "One", "signedIn": true, "statistics": {"score": 50},
     "favorites": ["2533274790395905"], "people": ["2533274790395906"]},
    {"id": "2533274790395905", "gamertag": "Two", "statistics": {"score": 120}},
    {"id": "2533274790395906", "gamertag": "Three", "statistics": {"score": 80}},
    {"id": "2533274790395907", "gamertag": "Four", "statistics": {"score": 120}},
    {"id": "2533274790395908", "gamertag": "Five", "statistics": {"score": "none"}}]})";

// This is code for the game and not a value, so every use looks the user up again when the game
// runs it.
std::string User0() { return Call("xboxone_get_user", {Int(0)}); }
// std::to_string writes six decimals, so 2.5 becomes "push.d 2.500000". The conversion then makes
// it a variable, as an argument has to be.
std::string Real(double n) { return "push.d " + std::to_string(n) + "\nconv.d.v\n"; }
// The size reveals keys that the game doesn't show by name, so an extra or missing key changes the
// expected text.
std::string Size() { return "push.b.v self.async_load\ncall.i ds_map_size, 1\n"; }

// A game whose instance runs `create` at its creation and `keys[k]` on key
// 'A' + k, and shows each Social event (its keys, the map's size, and for a
// leaderboard its rows 0 to 3) and each System event.
std::string StatsGame(const std::string& create, const std::vector<std::string>& keys = {})
{
    std::string text = "object o\nevent 0 0 o_create\nevent 7 70 o_social\nevent 7 75 o_system\n";
    // Each key's code needs its event line here and its Code block at the end under the same o_key
    // number.
    for (size_t k = 0; k < keys.size(); ++k)
        text += "event 9 " + std::to_string(65 + k) + " o_key" + std::to_string(k) + "\n";
    text += "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    text += Code("o_create", create);
    // Rows 0 to 3 are looked up whatever the board's length, so a short board shows "undefined"
    // for the rest. Board pads its text in the same way.
    std::string board = Show(Found("display_name")) + Show(Found("numentries"));
    for (int i = 0; i < 4; ++i)
        for (const char* key : {"Player", "Playerid", "Rank", "Score"}) board += Show(Found(key + std::to_string(i)));
    // Without a display_name key the event is no leaderboard, and the branch skips all the board's
    // lines. Plain events therefore end with the map's size.
    const std::string hasBoard =
        Str("display_name") + "push.b.v self.async_load\ncall.i ds_map_exists, 2\nconv.v.b\nbf noboard\n";
    // The order of these values is the one Social and Board write. A change here needs the same
    // change there.
    text += Code("o_social", Say("social") + Show(Found("id")) + Show(Found("event")) + Show(Found("userid")) +
                                 Show(Found("error")) + Show(Found("errormessage")) + Show(Size()) + hasBoard + board +
                                 "noboard:\n");
    // The score and title keys exist only if the read returned them. The size at the end tells a
    // key that is absent from one that holds no value.
    text += Code("o_system", Say("system") + Show(Found("event_type")) + Show(Found("user")) +
                                 Show(Found("succeeded")) + Show(Found("score")) + Show(Found("title")) + Show(Size()));
    for (size_t k = 0; k < keys.size(); ++k) text += Code("o_key" + std::to_string(k), keys[k]);
    return text;
}

// A Social event as StatsGame shows it (size: the map's keys).
std::string Social(const std::string& event, uint64_t user, int error = 0, const std::string& message = "",
                   int size = 5)
{
    // The default size of 5 stands for id, event, userid, error and errormessage. Leaderboard
    // events pass a larger one.
    return "social\n1015\n" + event + "\n" + UserText(user) + "\n" + std::to_string(error) + "\n" + message + "\n" +
           std::to_string(size) + "\n";
}

// A leaderboard's rows as StatsGame shows them: name, id, rank, score text.
struct ShownRow {
    const char* name;
    uint64_t id;
    int rank;
    // Each column is followed by a space, the last one too: one column gives "50 ", two give "120
    // 7 ".
    const char* score;
};
// n is the expected numentries and may differ from the number of rows given. A board of 10 shows
// four rows, and a board whose rows cannot be read still names its count.
std::string Board(const std::string& name, int n, const std::vector<ShownRow>& rows)
{
    std::string text = name + "\n" + std::to_string(n) + "\n";
    for (size_t i = 0; i < 4; ++i) {
        // Four lines of "undefined" stand for each row the event lacks, one each for Player,
        // Playerid, Rank and Score.
        if (i < rows.size())
            text += std::string(rows[i].name) + "\n" + UserText(rows[i].id) + "\n" + std::to_string(rows[i].rank) +
                    "\n" + rows[i].score + "\n";
        else text += "undefined\nundefined\nundefined\nundefined\n";
    }
    return text;
}
std::string LeaderboardEvent(int n, const std::vector<ShownRow>& rows, const std::string& name = "score",
                             int error = 0)
{
    // The size is the five common keys, display_name and numentries, and four keys for each row.
    // Four rows give 7 + 16 = 23.
    return Social("GetLeaderboardComplete", kFirstId, error, "", 7 + 4 * n) + Board(name, n, rows);
}

// The ids in kStatsConfig are consecutive, so these are offsets from the first. A user inserted
// between the others would shift them.
constexpr uint64_t kTwo = kFirstId + 1, kThree = kFirstId + 2, kFour = kFirstId + 3;

// Tests follow one pattern. PlayStats starts the game and runs its creation code, Press runs one
// key's code and returns what it shows, and Release lets a held completion finish and returns the
// event it leads to.
class Statistics : public OnlineGameTest {
protected:
    // The game's builtins reach this same service, so a failure or result set here is what the
    // next matching call meets.
    OnlineSimStatistics& Stats() { return Sim().Statistics(); }
    // Plays the game with the statistics' configuration.
    std::string PlayStats(const std::string& create, const std::vector<std::string>& keys = {})
    {
        // The users and the switch for the services go in with the package, so it has to be made
        // before the game is played.
        Package("1", true, kStatsConfig);
        return Play(StatsGame(create, keys));
    }
    // Empties the user list, as before any user is known.
    void ForgetUsers()
    {
        // The list is swapped while its guard is held. It is replaced by an empty list and not by
        // null, which is the case the builtins are tested with.
        XUM_UserListGuard guard;
        g_XboxLiveUsers.users = std::make_shared<XUMuserList>();
    }
};

TEST_F(Statistics, SetReadDeleteAndFlushThroughTheManagersEvents)
{
    // The add and the three sets give the four zeros, and 2.5 is shown as "2.50". The missing name
    // logs a line and gives undefined. The three names are the seeded "score" with "speed" and
    // "title", the last at index 2.
    const std::string shown = PlayStats(
        Show(Call("xboxone_stats_add_user", {User0()})) +
            Show(Call("xboxone_stats_set_stat_real", {User0(), Str("speed"), Real(2.5)})) +
            Show(Call("xboxlive_stats_set_stat_int", {User0(), Str("score"), Int(200)})) +
            Show(Call("xboxone_stats_set_stat_string", {User0(), Str("title"), Str("Knight")})) +
            Show(Call("xboxone_stats_get_stat", {User0(), Str("speed")})) +
            Show(Call("xboxone_stats_get_stat", {User0(), Str("title")})) +
            Show(Call("xboxone_stats_get_stat", {User0(), Str("never")})) +
            Show(Call("array_length_1d", {Call("xboxone_stats_get_stat_names", {User0()})})) +
            Show(Call("array_get", {Call("xboxone_stats_get_stat_names", {User0()}), Int(2)})),
        {Show(Call("xboxone_stats_flush_user", {User0(), Int(1)})),
         Show(Call("xboxone_stats_delete_stat", {User0(), Str("speed")})) +
             Show(Call("xboxone_stats_get_stat", {User0(), Str("speed")})) +
             Show(Call("xboxone_stats_remove_user", {User0()})) +
             Show(Call("xboxone_stats_get_stat", {User0(), Str("score")}))});
    // The service's seed was loaded at the adding, then overwritten.
    EXPECT_NE(shown.find("0\n0\n0\n0\n2.50\nKnight\nxboxone_stats_get_stat - stat doesn't exist\nundefined\n3\ntitle\n"),
              std::string::npos)
        << shown;
    // The sets and reads above already worked although the adding's event had not been delivered;
    // it comes only with this release.
    EXPECT_EQ(Release(), Social("LocalUserAdded", kFirstId));
    EXPECT_EQ(Press(0), "0\n");
    // The flush's second argument of 1 asked for high priority.
    EXPECT_TRUE(Stats().LastFlushHighPriority());
    EXPECT_EQ(Release(), Social("StatisticUpdateComplete", kFirstId));
    // What was flushed is the service's: a later manager loads it.
    std::string stored;
    ASSERT_EQ(OnlineSim_ReadFile(Storage_AreaPath(StorageArea::Save) + "/onlinestats.json", &stored), OnlineSimRead::Read);
    // The seed was 50, so 200 in the file can only come from the flush.
    EXPECT_NE(stored.find("\"integer\": 200"), std::string::npos) << stored;
    // After the removal even "score" is reported as not existing, though the service's file still
    // has it: reads go to the manager's copy for an added user.
    EXPECT_EQ(Press(1), "0\nxboxone_stats_get_stat - stat doesn't exist\nundefined\n0\n"
                        "xboxone_stats_get_stat - stat doesn't exist\nundefined\n");
    // The delete before the removal was local and raises no event of its own.
    EXPECT_EQ(Release(), Social("LocalUserRemoved", kFirstId));
    EXPECT_FALSE(Sim().ReleaseCompletion());
}

// An id that no record has falls back to the last record; an empty list
// has no user at all.
TEST_F(Statistics, AnUnknownIdIsTheLastUserAndAnEmptyListNone)
{
    // No user record has the id 5, so every use of this pointer takes the fallback.
    const std::string unknown = Call("ptr", {Int(5)});
    PlayStats(Show(Call("xboxone_stats_add_user", {unknown})) +
                  Show(Call("xboxone_stats_set_stat_int", {unknown, Str("score"), Int(7)})) +
                  Show(Call("xboxone_stats_get_stat", {User0(), Str("score")})),
              {Show(Call("xboxone_stats_set_stat_real", {unknown, Str("score"), Int(1)})) +
                   Show(Call("xboxone_stats_get_stat", {unknown, Str("score")})) +
                   Show(Call("array_length_1d", {Call("xboxone_stats_get_stat_names", {unknown})})) +
                   Show(Call("xboxone_stats_flush_user", {unknown, Int(0)})) +
                   Show(Call("xboxone_get_stats_for_user", {unknown, Str("scid")})) +
                   Show(Call("xboxone_stats_get_leaderboard",
                             {unknown, Str("score"), Int(10), Int(0), Int(0), Int(0)})) +
                   Show(Call("xboxone_stats_get_social_leaderboard",
                             {unknown, Str("score"), Int(10), Int(0), Int(0), Int(0), Int(1)})) +
                   Show(Call("xboxone_achievements_set_progress", {unknown, Str("a"), Int(5)}))});
    // The add and the set return 0, then 7 is read back through User0. The set made with the
    // unknown id thus landed on the signed-in user.
    EXPECT_EQ(console.Count("0\n0\n7\n"), 1u) << console.Text();

    // The list is emptied only now, as the creation code above still needs a user to fall back to.
    ForgetUsers();
    const std::string none = "_RetrieveUserByID called without any users\n";
    // The texts are uneven and matched exactly. XboxOneGetStatsForUser logs no lookup line and no
    // line break before its -1, and the social leaderboard reports under the plain leaderboard's
    // name. A value reads as undefined and the list of names has length 0.
    EXPECT_EQ(Press(0), none + "xboxone_stats_set_stat_real called without any users\n-1\n" + none +
                            "xboxone_stats_get_stat called without any users\nundefined\n" + none +
                            "xboxone_stats_get_stat_names called without any users\n0\n" + none +
                            "xboxone_stats_flush_user called without any users\n-1\n"
                            "XboxOneGetStatsForUser called without any users-1\n" +
                            none + "xboxone_stats_get_leaderboard called without any users\n-1\n" + none +
                            "xboxone_stats_get_leaderboard called without any users\n-1\n" + none +
                            "xboxone_achievements_set_progress called without any users\n-1\n");
}

// A call the service refuses at once: its exception line with the code,
// and -1 (undefined for a statistic's value).
TEST_F(Statistics, ACallTheServiceRefusesLogsItsExceptionLine)
{
    // Each row pairs a builtin with the service call it makes. The social leaderboard shares the
    // plain one's call, and so also its name in the log line.
    const struct {
        OnlineSimStatCall call;
        std::string code;
        const char* line;
        const char* result;
    } cases[] = {
        {OnlineSimStatCall::AddUser, Call("xboxone_stats_add_user", {User0()}),
         "xboxone_stats_add_user - exception occurred adding user - 0x80070057\n", "-1"},
        {OnlineSimStatCall::RemoveUser, Call("xboxone_stats_remove_user", {User0()}),
         "xboxone_stats_remove_user - exception occurred removing user - 0x80070057\n", "-1"},
        {OnlineSimStatCall::Flush, Call("xboxone_stats_flush_user", {User0(), Int(0)}),
         "xboxone_stats_flush_user - exception occurred flushing stats - 0x80070057\n", "-1"},
        {OnlineSimStatCall::SetStatistic, Call("xboxone_stats_set_stat_string", {User0(), Str("a"), Str("b")}),
         "xboxone_stats_set_stat_string - exception occurred setting stat - 0x80070057\n", "-1"},
        {OnlineSimStatCall::DeleteStatistic, Call("xboxone_stats_delete_stat", {User0(), Str("a")}),
         "xboxone_stats_delete_stat - exception occurred deleting stat - 0x80070057\n", "-1"},
        {OnlineSimStatCall::GetStatistic, Call("xboxone_stats_get_stat", {User0(), Str("a")}),
         "xboxone_stats_get_stat - exception occurred getting stat - 0x80070057\n", "undefined"},
        {OnlineSimStatCall::GetNames, Call("xboxone_stats_get_stat_names", {User0()}),
         "xboxone_stats_get_stat_names - exception occurred getting stat names - 0x80070057\n", "-1"},
        {OnlineSimStatCall::Leaderboard,
         Call("xboxone_stats_get_social_leaderboard", {User0(), Str("score"), Int(1), Int(0), Int(0), Int(0), Int(0)}),
         "xboxone_stats_get_leaderboard - exception occurred get stat leaderboard - 0x80070057\n", "-1"},
        {OnlineSimStatCall::ReadStatistics, Call("xboxone_get_stats_for_user", {User0(), Str("scid"), Str("score")}),
         "xboxone_get_stats_for_user - exception occurred getting stats - 0x80070057\n", "-1"},
        {OnlineSimStatCall::UpdateAchievement, Call("xboxone_achievements_set_progress", {User0(), Str("a"), Int(5)}),
         "xboxone_achievements_set_progress - exception occurred setting progress - 0x80070057\n", "-1"},
    };
    std::vector<std::string> keys;
    for (const auto& c : cases) keys.push_back(Show(c.code));
    // The user is added first because a user not yet added is refused with the same code.
    // Otherwise a line could appear without the failure set below having caused it.
    PlayStats(Do(Call("xboxone_stats_add_user", {User0()})), keys);
    // Delivers the adding's event now, so that it doesn't mix with the output of the first key.
    Release();
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].line);
        // The failure is set right before the key that uses it and counts for one call. The
        // refused removal also leaves the user added for the later rows.
        Stats().FailNext(cases[k].call, kOnlineInvalidArgument);
        EXPECT_EQ(Press(static_cast<int>(k)), std::string(cases[k].line) + cases[k].result + "\n");
    }
    // A read that never started left no request waiting for good.
    EXPECT_EQ(g_AsyncRequests.head, nullptr);
    // Nothing may be held either: a refused call has no completion to wait for and no event to
    // follow.
    EXPECT_EQ(Sim().HeldCompletions(), 0u);
}

// Arguments of the wrong kind are fatal errors; where the error returns
// (a game started by a game change), the builtin goes on with the default:
// a flush with false, an empty name.
TEST_F(Statistics, ArgumentsOfTheWrongKindAreErrorsAndTheDefaultIsUsed)
{
    // The first row flushes with 1 before it flushes with a text. Only then does a low priority at
    // the end prove that the default was used, and not just left from the start. In the other rows
    // the arguments are missing, which is reported as the kind "undefined".
    const struct {
        std::string code;
        const char* error;
    } cases[] = {
        {Do(Call("xboxone_stats_flush_user", {User0(), Int(1)})) +
             Do(Call("xboxone_stats_flush_user", {User0(), Str("yes")})),
         "xboxone_stats_flush_user argument 2 incorrect type (string) expecting a Number (ZVKB)"},
        {Do(Call("xboxone_stats_set_stat_string", {User0()})),
         "xboxone_stats_set_stat_string argument 2 incorrect type (undefined) expecting a String (ZVKS)"},
        {Do(Call("xboxone_achievements_set_progress", {User0()})),
         "xboxone_achievements_set_progress argument 2 incorrect type (undefined) expecting a String (ZVKS)"},
        {Do(Call("xboxone_stats_get_leaderboard", {User0()})),
         "xboxone_stats_get_leaderboard argument 2 incorrect type (undefined) expecting a String (ZVKS)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Each row needs a game of its own, because the error and the last flush are checked after
        // every one.
        Again();
        // A fatal error then ends only the game, so the test reads the report.
        GameChangedFlag = true;
        const std::string shown = PlayStats(Do(Call("xboxone_stats_add_user", {User0()})) + c.code + Say("went on"));
        ASSERT_NE(ErrorLast, nullptr);
        EXPECT_NE(std::string(ErrorLast->Text()).find(c.error), std::string::npos) << ErrorLast->Text();
        // This line is shown after the faulty call, so it proves that the code ran on past the
        // error.
        EXPECT_NE(shown.find("went on\n"), std::string::npos) << shown;
        EXPECT_FALSE(Stats().LastFlushHighPriority());
    }
}

// The set-up keeps the configuration id and refuses a title id given as a
// text; a call without the third argument reads none.
TEST_F(Statistics, TheSetUpKeepsTheConfigurationIdAndRefusesATextTitleId)
{
    // The first call leaves out the title id and still returns 0. The second, under the other
    // prefix, replaces the configuration id, so "scid-2" is the one kept.
    PlayStats(Show(Call("xboxone_stats_setup", {User0(), Str("scid-1")})) +
              Show(Call("xboxlive_stats_setup", {User0(), Str("scid-2"), Int(0x1234)})));
    EXPECT_NE(console.Text().find("0\n0\n"), std::string::npos) << console.Text();
    EXPECT_EQ(g_XboxLiveStats.serviceConfigurationId, "scid-2");

    // A new game is needed because the text title id is a fatal error; the flag lets the test go
    // on and read the report.
    Again();
    GameChangedFlag = true;
    PlayStats(Show(Call("xboxone_stats_setup", {User0(), Str("scid-3"), Str("1234AB66")})));
    ASSERT_NE(ErrorLast, nullptr);
    EXPECT_NE(std::string(ErrorLast->Text())
                  .find("xboxone_stats_setup - argument 3 should be a number, e.g. $1234AB66 or 0x1234AB66, not "
                        "'1234AB66'\n"),
              std::string::npos)
        << ErrorLast->Text();
    EXPECT_EQ(g_XboxLiveStats.serviceConfigurationId, "") << "nothing else was done";
}

// A user's statistics from the service: a System event with what was read
// under each name, "succeeded" 1; or 0 when the results cannot be read.
TEST_F(Statistics, AUsersStatisticsComeBackAsASystemEvent)
{
    const std::string read = Show(Call("xboxone_get_stats_for_user", {User0(), Str("scid")}));
    // Asks for three names, of which "missing" is in none of the results scripted below.
    const std::string named =
        Show(Call("xboxlive_get_stats_for_user", {User0(), Str("scid"), Str("score"), Str("title"), Str("missing")}));
    // The user is never added to the manager here, as this read goes to the service without it.
    // The same code sits on two keys, one for the good result and one for the failure.
    PlayStats("", {read, named, named});
    const std::string user = UserText(kFirstId);
    EXPECT_EQ(Press(0), "0\n");
    EXPECT_EQ(Release(), "system\nstat_result\n" + user + "\n1\nundefined\nundefined\n3\n") << "only three keys";

    // A repeated name keeps its first value; the seed has no title.
    OnlineUserStatistics scripted;
    // "score" stands in both entries, and the first one's 50 has to win over the 99 of the second.
    scripted.entries = {{"scid", {{"score", "50"}, {"title", "Knight"}}}, {"other", {{"score", "99"}}}};
    Stats().ScriptRead(scripted);
    EXPECT_EQ(Press(1), "0\n");
    // Three fixed keys plus score and title make 5. The name "missing" adds no key.
    EXPECT_EQ(Release(), "system\nstat_result\n" + user + "\n1\n50\nKnight\n5\n");

    // The call itself still returns 0, since this failure appears only when the results are read.
    // The event comes all the same, so a game waiting for it is not left hanging.
    Stats().FailReads(kOnlineFailed);
    EXPECT_EQ(Press(2), "0\n");
    EXPECT_EQ(Release(), "xboxone_get_stats_for_user - exception occurred getting results - 0x80004005\n"
                         "system\nstat_result\n" +
                             user + "\n0\nundefined\nundefined\n3\n");
}

// Leaderboards rank what the service holds of the configured users.
TEST_F(Statistics, LeaderboardsRankTheServicesStatistics)
{
    // The arguments are the most rows wanted, the first rank, whether to start at the caller's own
    // row, and the order, where 1 is ascending.
    auto board = [](const std::string& name, int max, int rank, int me, int order) {
        return Show(Call(name == "global" ? "xboxone_stats_get_leaderboard" : "xboxone_stats_get_social_leaderboard",
                         {User0(), Str("score"), Int(max), Int(rank), Int(me), Int(order)}));
    };
    // 1 asks for the caller's favourites and 0 for everyone the caller follows.
    auto social = [](int favourites) {
        return Show(Call("xboxlive_stats_get_social_leaderboard",
                         {User0(), Str("score"), Int(10), Int(0), Int(0), Int(0), Int(favourites)}));
    };
    // Scores of 120, 120, 80 and 50 rank 1, 1, 3 and 4: a tie shares its rank and the next rank is
    // skipped. "Five" has only a text and is on no board.
    const ShownRow one{"One", kFirstId, 4, "50 "}, two{"Two", kTwo, 1, "120 "}, three{"Three", kThree, 3, "80 "},
        four{"Four", kFour, 1, "120 "};
    // Ascending, the two scores of 120 come last and share rank 3. A social board holds the caller
    // as well and ranks anew within the group, so One is second among the favourites but fourth
    // overall.
    const struct {
        const char* what;
        std::string call;
        std::string event;
        OnlineSortOrder order;
        const char* group;
    } cases[] = {
        {"descending, ties share their rank", board("global", 10, 0, 0, 0),
         LeaderboardEvent(4, {two, four, three, one}), OnlineSortOrder::Descending, ""},
        {"ascending", board("global", 0, 0, 0, 1),
         LeaderboardEvent(4, {{"One", kFirstId, 1, "50 "}, {"Three", kThree, 2, "80 "}, {"Two", kTwo, 3, "120 "},
                              {"Four", kFour, 3, "120 "}}),
         OnlineSortOrder::Ascending, ""},
        {"from rank 3, two rows", board("global", 2, 3, 0, 0), LeaderboardEvent(2, {three, one}),
         OnlineSortOrder::Descending, ""},
        {"from the caller's row", board("global", 10, 0, 1, 0), LeaderboardEvent(1, {one}),
         OnlineSortOrder::Descending, ""},
        {"the favourites", social(1), LeaderboardEvent(2, {two, {"One", kFirstId, 2, "50 "}}),
         OnlineSortOrder::Descending, "favorite"},
        {"everyone followed", social(0),
         LeaderboardEvent(3, {two, {"Three", kThree, 2, "80 "}, {"One", kFirstId, 3, "50 "}}),
         OnlineSortOrder::Descending, "people"},
    };
    std::vector<std::string> keys;
    for (const auto& c : cases) keys.push_back(c.call);
    // This key changes One's score, so it comes after all the cases that expect 50.
    keys.push_back(Do(Call("xboxone_stats_set_stat_int", {User0(), Str("score"), Int(200)})) +
                   Do(Call("xboxone_stats_flush_user", {User0(), Int(0)})) + board("global", 1, 0, 0, 0));
    PlayStats(Do(Call("xboxone_stats_add_user", {User0()})), keys);
    Release();
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(Press(static_cast<int>(k)), "0\n");
        // What the builtin asked for is checked apart from the rows, so a wrong order or group is
        // noticed even where the rows would look the same.
        const OnlineSimLeaderboardRequest request = Stats().LastLeaderboardRequest();
        EXPECT_EQ(request.query.order, cases[k].order);
        EXPECT_EQ(request.socialGroup, cases[k].group);
        EXPECT_EQ(Release(), cases[k].event);
    }
    // A flushed score is the service's.
    EXPECT_EQ(Press(static_cast<int>(std::size(cases))), "0\n");
    EXPECT_EQ(Release(), Social("StatisticUpdateComplete", kFirstId));
    // The board was requested before the flush had completed, yet it ranks 200. Completions are
    // released in the order of the calls, so the flush is stored first.
    EXPECT_EQ(Release(), LeaderboardEvent(1, {{"One", kFirstId, 1, "200 "}}));
}

// Results as the service may send them: fewer rows than it carries, rows of
// several columns or none, and a result that cannot be read.
TEST_F(Statistics, TheLeaderboardKeysOfAResult)
{
    // Row i is player "P" + i with the rank i + 1, and all rows carry the same values.
    auto rows = [](size_t n, std::vector<std::string> values) {
        std::vector<OnlineLeaderboardRow> list;
        for (size_t i = 0; i < n; ++i)
            list.push_back({"P" + std::to_string(i), std::to_string(kFirstId + i), static_cast<uint32_t>(i + 1), values});
        return list;
    };
    auto shown = [](size_t n, const char* score) {
        std::vector<ShownRow> list;
        static const char* names[] = {"P0", "P1", "P2", "P3"};
        // The game shows four rows at most, so the expected list stops there even when the result
        // carries ten.
        for (size_t i = 0; i < std::min<size_t>(n, 4); ++i)
            list.push_back({names[i], kFirstId + i, static_cast<int>(i + 1), score});
        return list;
    };
    // The total is what the result claims and the list is what it really carries; the two may
    // differ. failAt is the first row that cannot be read, with -1 for none, and readError is the
    // code it gives. eventError belongs to the event itself.
    auto result = [](uint32_t total, std::vector<OnlineLeaderboardRow> list, int32_t failAt = -1, int32_t readError = 0,
                     int32_t eventError = 0, const char* message = "") {
        return OnlineSimLeaderboard{"board", total, std::move(list), failAt, readError, eventError, message};
    };
    // The entry count is the smaller of total and carried rows: 3 of 10 gives 3, and 50 with 10
    // gives 10 and a size of 7 + 40 = 47. When row 1 fails, row 0 stays, so the size is 11 while
    // numentries still says 3. An error the event already has is kept, and the read's code is then
    // only logged.
    const struct {
        const char* what;
        OnlineSimLeaderboard result;
        std::string event;
        const char* line;
    } cases[] = {
        {"a total of 3 carrying 10", result(3, rows(10, {"1"})),
         LeaderboardEvent(3, shown(3, "1 "), "board"), ""},
        {"a total of 50 carrying 10", result(50, rows(10, {"1"})),
         Social("GetLeaderboardComplete", kFirstId, 0, "", 47) + Board("board", 10, shown(4, "1 ")), ""},
        {"two columns", result(1, rows(1, {"120", "7"})), LeaderboardEvent(1, shown(1, "120 7 "), "board"), ""},
        {"no columns", result(1, rows(1, {})), LeaderboardEvent(1, shown(1, ""), "board"), ""},
        {"unreadable from row 1: the error is the read's", result(3, rows(3, {"1"}), 1, kOnlineFailed),
         Social("GetLeaderboardComplete", kFirstId, kOnlineFailed, "", 11) +
             Board("board", 3, shown(1, "1 ")),
         "statistics manager leaderboard result - exception: 80004005\n"},
        {"unreadable with an error of its own", result(3, rows(3, {"1"}), 0, 0x1234, 7, "refused"),
         Social("GetLeaderboardComplete", kFirstId, 7, "refused", 7) + Board("board", 3, {}),
         "statistics manager leaderboard result - exception:     1234\n"},
    };
    // One request serves all the cases, because the scripted result replaces whatever would have
    // been ranked.
    const std::string request =
        Show(Call("xboxone_stats_get_leaderboard", {User0(), Str("score"), Int(10), Int(0), Int(0), Int(1)}));
    PlayStats(Do(Call("xboxone_stats_add_user", {User0()})), {request});
    Release();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stats().ScriptLeaderboard(c.result);
        EXPECT_EQ(Press(0), "0\n");
        // The log line comes first, as the rows are read before the event is shown.
        EXPECT_EQ(Release(), c.line + c.event);
    }
}

// The pump: an event without a user, one that cannot be read, a kind the
// manager may add, a manager that fails its work; and nothing pulled while
// the services are off.
TEST_F(Statistics, ThePumpPostsEachEventItCanRead)
{
    // The game adds no user, so the events queued below are the only ones the pump can find.
    PlayStats("");
    // No user id is set, which the game sees as user 0.
    OnlineStatEvent noUser;
    noUser.type = 2;
    noUser.errorCode = 5;
    noUser.errorMessage = "five";
    OnlineStatEvent unreadable;
    unreadable.readError = 0x42;
    // A type without a known name is posted under the name of the event type itself, with its user
    // kept.
    OnlineStatEvent other;
    other.type = 9;
    other.xboxUserId = std::to_string(kTwo);
    // A leaderboard event without a leaderboard. It is still posted, with the error kOnlineFailed
    // and none of the board's keys.
    OnlineStatEvent noResult;
    noResult.type = 3;
    for (const OnlineStatEvent& e : {noUser, unreadable, other, noResult}) Stats().AddEvent(e);
    Stats().FailNext(OnlineSimStatCall::DoWork, 0x17);
    // The failed work is logged and nothing is posted, but the four queued events are not lost:
    // they come in the last full frame below.
    EXPECT_EQ(Frame(), "statistics manager do work - exception:       17\n");
    // The events have to stay queued through this frame as well, not be pulled and dropped.
    XboxLiveEnabled = false;
    EXPECT_EQ(Frame(), "");
    XboxLiveEnabled = true;
    // The pump runs before the frame's asynchronous events.
    EXPECT_EQ(Frame(), "statistics manager retrieve event - exception:       42\n"
                       "statistics manager leaderboard result - exception: 80004005\n" +
                           Social("StatisticUpdateComplete", 0, 5, "five") +
                           Social("Microsoft.Xbox.Services.Statistics.Manager.StatisticEventType", kTwo) +
                           Social("GetLeaderboardComplete", 0, kOnlineFailed));
    // A second frame shows nothing, so each event was taken from the queue once.
    EXPECT_EQ(Frame(), "");
}

// Progress goes to the service without the statistic manager, so no user is added, and success has
// no event the game could see.
TEST_F(Statistics, AchievementProgressIsStoredAndARejectionOnlyLogged)
{
    const std::string set = Show(Call("xboxone_achievements_set_progress", {User0(), Str("first_win"), Int(40)}));
    PlayStats("", {set, Show(Call("xboxlive_achievements_set_progress", {User0(), Str("first_win"), Int(90)}))});
    EXPECT_EQ(Press(0), "0\n");
    EXPECT_EQ(Release(), "");
    EXPECT_EQ(Stats().AchievementProgress(std::to_string(kFirstId), "first_win"), 40);
    Stats().RejectAchievements(kOnlineFailed);
    // The call still returns 0, because the rejection comes only with the completion.
    EXPECT_EQ(Press(1), "0\n");
    EXPECT_EQ(Release(), "xboxone_achievements_set_progress error: 80004005\n");
    // 90 was refused, so the earlier 40 has to remain.
    EXPECT_EQ(Stats().AchievementProgress(std::to_string(kFirstId), "first_win"), 40);
}

// A flush the service rejects: the update's event carries its code and
// nothing reaches the service.
TEST_F(Statistics, ARejectedFlushSaysSoAndStoresNothing)
{
    PlayStats(Do(Call("xboxone_stats_add_user", {User0()})) +
              Do(Call("xboxone_stats_set_stat_int", {User0(), Str("score"), Int(300)})) +
              Show(Call("xboxone_stats_flush_user", {User0(), Int(0)})));
    // Set after the flush was requested and still in time: its completion is held, and the service
    // decides only when that runs.
    Stats().RejectFlushes(kOnlineInvalidArgument);
    // This releases the adding's event, which was requested first; the flush follows with the next
    // release.
    Release();
    EXPECT_EQ(Release(), Social("StatisticUpdateComplete", kFirstId, kOnlineInvalidArgument,
                                "The service rejected the update."));
    // No flush had succeeded before, so even the file must not exist.
    EXPECT_FALSE(std::filesystem::exists(Storage_AreaPath(StorageArea::Save) + "/onlinestats.json"));
}

TEST_F(Statistics, ReadingThePlayersLeaderboardRequestsNothing)
{
    PlayStats(Do(Call("xboxone_stats_add_user", {User0()})) +
              Show(Call("xboxone_read_player_leaderboard", {Str("a"), Str("b"), Int(1), Int(2)})));
    Release();
    // The adding was released just above, so a completion still held could only come from the
    // read.
    EXPECT_EQ(Sim().HeldCompletions(), 0u);
    // A few more frames give a stray event the chance to appear before the count is taken.
    Tick(3);
    EXPECT_EQ(console.Count("social"), 1u) << "the adding's event only";
}

// With the services off every name is the "not available" stub and the
// pump pulls nothing.
TEST_F(Statistics, WithTheServicesOffTheNamesAreNotAvailable)
{
    // PlayStats is not used because it always packages the game with the services on.
    Package("1", false);
    // The calls mix both prefixes, as either name has to end at the stub.
    const std::string shown = Play(StatsGame(Show(Call("xboxone_stats_add_user", {User0()})) +
                                             Show(Call("xboxlive_stats_get_leaderboard",
                                                       {User0(), Str("score"), Int(1), Int(0), Int(0), Int(0)})) +
                                             Show(Call("xboxone_achievements_set_progress", {User0(), Str("a"), Int(1)})) +
                                             Show(Call("xboxlive_read_player_leaderboard",
                                                       {Str("a"), Str("b"), Int(1), Int(2)}))));
    // Four calls, four stubs: the message and -1 each time, with no error that ends the game.
    EXPECT_EQ(console.Count("Function not available without Xbox Live\n-1\n"), 4u) << shown;
    EXPECT_EQ(console.Count("social"), 0u);
}

} // namespace

} // namespace statistics_test
