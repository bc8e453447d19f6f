// The builtins of services the platform lacks, called by a running game:
// their fixed results, the argument checks they report, and the lines they
// log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"

namespace service_stubs_test {

namespace {

using general::Call;
using general::Num;
using general::Str;
using machine_game::Show;

// Logged by the tile calls whose arguments pass their check. The newline belongs to the text, so a
// match has to reach the end of the logged line.
constexpr const char* kTilesMissing = "Windows Phone functionality not supported on this platform\n";

class ServiceStubs : public DeviceGameTest {};

// The accepted range is pinned at both ends: 0 and 4 pass, -1 and 5 are each reported once.
// ads_move takes the slot as its third argument, the other calls as their first. A refused slot
// changes only the log, since the result is 0 either way.
TEST_F(ServiceStubs, AdvertisingSlotsAboveFourAreReported)
{
    struct Case {
        std::string call;
        size_t reports;
    };
    const Case cases[] = {
        {Call("ads_move", {Num(0), Num(0), Num(5)}), 1},
        {Call("ads_move", {Num(0), Num(0), Num(4)}), 0},
        {Call("ads_move", {Num(0), Num(0), Num(-1)}), 1},
        {Call("ads_disable", {Num(0)}), 0},
        {Call("ads_get_display_width", {Num(7)}), 1},
        {Call("ads_get_display_width", {Num(2)}), 0},
        {Call("ads_get_display_height", {Num(4)}), 0},
    };
    for (const Case& c : cases) {
        // Emptying the console first lets the expected counts be absolute, with no count taken
        // before the call as in tests that keep the log.
        console.Clear();
        const std::string out = Start(CreationGame(Show(c.call)));
        EXPECT_EQ(Reports("Illegal advertising slot number"), c.reports) << c.call << out;
        // The value is shown once the call has returned, so it is the last line even when a report
        // comes before it.
        EXPECT_EQ(LastLine(out), "0") << out;
        EndGame();
    }
}

TEST_F(ServiceStubs, LiveTilesCheckTheirArgumentsAndSayTheyAreMissing)
{
    // A refused argument logs the usage line in place of the missing-functionality line. Only
    // winphone_tile_cycle_images adds an argument count report, and it does so for a single number
    // as well as for too many names. The text "3" is accepted by winphone_tile_count.
    struct Case {
        std::string call;
        std::string line;
        size_t countReports;
    };
    // f0.png to f9.png: one name more than the nine that the usage line allows.
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(Str("f" + std::to_string(i) + ".png"));
    const Case cases[] = {
        {Call("winphone_tile_title", {Num(3)}), "incorrect arguments to winphone_tile_title( title )\n", 0},
        {Call("winphone_tile_title", {Str("t")}), kTilesMissing, 0},
        {Call("winphone_tile_back_content_wide", {Num(1)}),
         "incorrect arguments to winphone_tile_back_content_wide( content )\n", 0},
        {Call("winphone_tile_small_background_image", {Str("a.png"), Str("b.png")}),
         "incorrect arguments to winphone_tile_small_background_image( filename )\n", 0},
        {Call("winphone_tile_count", {Str("3")}), kTilesMissing, 0},
        {Call("winphone_tile_cycle_images", {Str("a.png"), Str("b.png")}), kTilesMissing, 0},
        {Call("winphone_tile_cycle_images", ten),
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n", 1},
        {Call("winphone_tile_cycle_images", {Num(1)}),
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n", 1},
    };
    for (const Case& c : cases) {
        console.Clear();
        const std::string out = Start(CreationGame(Show(c.call)));
        EXPECT_EQ(Occurrences(c.line), 1u) << c.call << out;
        EXPECT_EQ(Reports("Illegal argument count"), c.countReports) << c.call << out;
        EndGame();
    }
}

// The cloud answers with the id the next asynchronous request gets, and
// makes none itself.
TEST_F(ServiceStubs, CloudSavesAnswerTheNextRequestId)
{
    // The file has to be there before the game starts: a cloud_file_save that cannot open its file
    // logs an error, which is another test's case.
    StorageSandbox::Write(sandbox.Save() + "/saved.txt", "data");
    // Four cloud calls come before the request and one after it. If the first shows 7, the six
    // lines are 7, 7, 7, 7, 7, 8: only http_get moves the counter on.
    const std::string body =
        Show(Call("cloud_synchronise")) + Show(Call("cloud_synchronise")) +
        Show(Call("cloud_file_save", {Str("saved.txt"), Str("d")})) +
        Show(Call("cloud_string_save", {Str("data"), Str("d")})) +
        Show(Call("http_get", {Str("http://127.0.0.1:9/")})) + Show(Call("cloud_synchronise"));
    const std::string out = Start(CreationGame(body));
    // Splits at each newline and keeps empty lines; text after the last newline is dropped.
    // "7\n8\n" gives "7" and "8".
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            v.push_back(out.substr(at, end - at));
        return v;
    }();
    ASSERT_GE(lines.size(), 6u) << out;
    // The other lines are compared with the first answer, so the test does not depend on where the
    // ids start.
    const std::string id = lines[0];
    EXPECT_EQ(lines[1], id);
    EXPECT_EQ(lines[2], id);
    EXPECT_EQ(lines[3], id);
    EXPECT_EQ(lines[4], id) << "the request takes the id the cloud answered";
    EXPECT_EQ(lines[5], std::to_string(std::stoi(id) + 1));
}

TEST_F(ServiceStubs, CloudSavesCheckTheirArgumentsAndTheFile)
{
    // The reports first: the failed opens' lines are logged as reports are.
    const std::string body = Show(Call("cloud_file_save", {Num(5), Num(6)})) +
                             Show(Call("cloud_string_save", {Str("only")})) +
                             Show(Call("cloud_file_save", {Num(5), Str("d")})) +
                             Show(Call("cloud_file_save", {Str("../outside.txt"), Str("d")}));
    // The open of ../outside.txt is expected to fail although a file of that name has been written
    // in the sandbox root.
    StorageSandbox::Write(sandbox.Root() + "/outside.txt", "x");
    const std::string out = Start(CreationGame(body));
    EXPECT_EQ(Occurrences("ERROR!!! :: Failed to open file: 5\n"), 1u) << out;
    EXPECT_EQ(Occurrences("ERROR!!! :: Failed to open file: ../outside.txt\n"), 1u) << out;
    // Totals over all four calls: a failed open adds no argument report.
    EXPECT_EQ(Reports("Illegal argument type"), 1u) << out;
    EXPECT_EQ(Reports("Illegal argument count"), 1u) << out;
}

// Fixed answers of the stubs, with the platform's own code.
TEST_F(ServiceStubs, FixedResults)
{
    struct Case {
        std::string call;
        const char* shown;
    };
    // Results are compared as shown text, so -1 alone would not tell an int64 from a real; the
    // is_int64 row settles that for the Steam id. The os_type row reads the variable directly and
    // must agree with Zorv_GetPlatform, both 18.
    const Case cases[] = {
        {Call("is_int64", {Call("steam_get_user_steam_id")}), "1"},
        {Call("steam_get_user_steam_id"), "-1"},
        {Call("steam_activate_overlay", {Num(2)}), "-1"},
        {Call("steam_file_read", {Str("a")}), ""},
        {Call("steam_initialised"), "0"},
        {Call("steam_stats_ready"), "-1"},
        {Call("push_get_first_local_notification", {Num(0)}), "-1"},
        {Call("psn_tick"), "-1"},
        {Call("Zorv_GetDevice"), "-1"},
        {Call("Zorv_GetPlatform"), "18"},
        {"push.b.v self.os_type\n", "18"},
        {Call("code_is_compiled"), "1"},
        {Call("window_has_focus"), "1"},
        {Call("facebook_graph_request", {Str("me"), Str("GET"), Num(-1), Num(-1)}), "1"},
        {Call("facebook_status"), ""},
        {Call("openfeint_accept_challenge"), ""},
        {Call("os_powersave_enable", {Num(1)}), "0"},
        {Call("extension_stubfunc_string"), ""},
        {Call("zvk_player_restarted"), "0"},
        {Call("ads_interstitial_available"), "0"},
    };
    std::vector<std::string> calls;
    for (const Case& c : cases) calls.push_back(c.call);
    // Appended last so that results[i] still belongs to cases[i]. Its own result is not compared,
    // only the line it logs.
    calls.push_back(Call("push_local_notification", {Num(0), Num(0), Str("t"), Str("m")}));
    const std::vector<std::string> results = Results(calls);
    // Stops the test before the loop could index past a shorter list; the extra one is the push
    // notification call.
    ASSERT_EQ(results.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i], cases[i].shown) << cases[i].call;
    EXPECT_EQ(Occurrences("Push notification functionality not supported on this platform\n"), 1u);
}

} // namespace

} // namespace service_stubs_test
