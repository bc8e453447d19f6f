// Orvane end to end: a game's code builds, takes apart, steps and prints
// dates through the runtime-control family's date builtins, in UTC and in a
// local zone with daylight saving; the zone choice outlives a game restart;
// a date before 1970 ends the game with its message.

#include "e2e_support.h"

namespace dates_e2e_test {

namespace {

using namespace e2e;

// Assembly that pushes integer arguments in a call's order and calls.
std::string Push(const std::vector<int>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text;
}

// Shows name(global.d).
std::string ShowOfD(const std::string& name)
{
    return "push.v global.d\ncall.i " + name + ", 1\ncall.i show_debug_message, 1\npopz.v\n";
}

const std::string kRoom = "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";

class Dates : public Orvane {
protected:
    RunResult PlayIn(const std::string& zone, const std::string& create)
    {
        const std::string path = WriteDescription("game", kRoom + Code("c", create));
        RunResult result;
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, {"-game", path},
            {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), "TZ=" + zone,
             "LC_ALL=C"},
            [&](const std::string& text) { result.console += text; });
        return result;
    }
};

TEST_F(Dates, ScriptsBuildTakeApartStepAndPrintDates)
{
    // First run: UTC; after the restart the choice is still UTC.
    const std::string first =
        Call("date_set_timezone", {1}) + Push({2016, 2, 29, 13, 5, 9}) +
        "call.i date_create_datetime, 6\npop.v.v global.d\n" + Say("built") + ShowOfD("date_get_year") +
        ShowOfD("date_get_month") + ShowOfD("date_get_day") + ShowOfD("date_get_hour") + ShowOfD("date_get_weekday") +
        ShowOfD("date_get_day_of_year") + ShowOfD("date_datetime_string") + ShowOfD("date_leap_year") +
        Say("stepped") + Push({2015, 1, 31}) + "call.i date_create_date, 3\npop.v.v global.d\n" +
        "push.i 1\nconv.i.v\npush.v global.d\ncall.i date_inc_month, 2\npop.v.v global.d\n" +
        ShowOfD("date_date_string") + Say("time of day") + Push({12, 30, 0}) +
        "call.i date_create_time, 3\npop.v.v global.d\n" + ShowOfD("date_time_of") + ShowOfD("date_time_string") +
        "push.i.e 1\npop.v.i global.restarted\n" + Call("game_restart");
    const std::string second = Say("restarted") + "call.i date_get_timezone, 0\ncall.i show_debug_message, 1\npopz.v\n" +
                               Call("game_end");
    const RunResult r = PlayIn("UTC0", "push.s \"restarted\"\nconv.s.v\ncall.i variable_global_exists, 1\n"
                                       "conv.v.b\nbt again\n" +
                                           first + "b out\nagain:\n" + second + "out:\n");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("built\n2016\n2\n29\n13\n1\n60\nMon Feb 29 13:05:09 2016\n1\n"), std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("stepped\n03/03/15\n"), std::string::npos) << r.console;
    // A time of day lies on 31 December 1899: its fraction is the time, but
    // the day is before the dates that can be taken apart.
    EXPECT_NE(r.console.find("time of day\n0.52\ninvalid time\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("restarted\n1\n"), std::string::npos) << "the zone choice outlives the restart\n"
                                                                    << r.console;
}

TEST_F(Dates, LocalTimeFollowsTheZone)
{
    // 16:00 UTC on 1 July is noon in New York with daylight saving.
    const std::string create = Call("date_set_timezone", {1}) + Push({2016, 7, 1, 16, 0, 0}) +
                               "call.i date_create_datetime, 6\npop.v.v global.d\n" + Say("utc") +
                               ShowOfD("date_get_hour") + Call("date_set_timezone", {0}) + Say("local") +
                               ShowOfD("date_get_hour") + "call.i date_get_timezone, 0\ncall.i show_debug_message, 1\n"
                               "popz.v\n" + Call("game_end");
    const RunResult r = PlayIn("EST5EDT,M3.2.0,M11.1.0", create);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("utc\n16\nlocal\n12\n0\n"), std::string::npos) << r.console;
}

TEST_F(Dates, ADateBefore1970EndsTheGame)
{
    const std::string create = Say("before") + Push({1969, 12, 31}) + "call.i date_create_date, 3\npopz.v\n" +
                               Say("after") + Call("game_end");
    const RunResult r = PlayIn("UTC0", create);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.console.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

} // namespace

} // namespace dates_e2e_test
