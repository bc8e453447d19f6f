// The simulated statistics service shared by two runner processes of one
// game: what one flushes, the other's leaderboards rank; and the texts of
// the values it shows.

#include "platform/online/sim/online_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/storage_sandbox.h"

namespace statistics_sim_test {

namespace {

// Both users are signed in so that two simulators on one folder can each hold a different one. The
// seeded 5 and 9 put Two ahead until One flushes something larger.
constexpr const char* kUsers = R"({"users": [
    {"id": "11", "gamertag": "One", "signedIn": true, "statistics": {"score": 5}},
    {"id": "12", "gamertag": "Two", "signedIn": true, "statistics": {"score": 9}}]})";

// The events the manager has once the held completions ran.
std::vector<OnlineStatEvent> Events(OnlineSim& sim)
{
    // The body is empty because each call releases one held completion and returns false once none
    // is left. DoWork must come after the loop, or events of completions still held would be
    // missing.
    while (sim.ReleaseCompletion()) {
    }
    std::vector<OnlineStatEvent> events;
    EXPECT_EQ(sim.StatisticManager().DoWork(&events), 0);
    return events;
}

// Asks for the "score" board and turns each row into "gamertag rank value", such as "Two 1 9".
// Events waiting from earlier calls must be drained first, because exactly one event is accepted
// here.
std::vector<std::string> Ranking(OnlineSim& sim, const std::shared_ptr<OnlineUser>& user)
{
    EXPECT_EQ(sim.StatisticManager().GetLeaderboard(user, "score", OnlineLeaderboardQuery{}), 0);
    const std::vector<OnlineStatEvent> events = Events(sim);
    std::vector<std::string> rows;
    // A fatal ASSERT needs a void function, so the failure is added by hand and the empty list
    // returned. Going on would dereference a null leaderboard.
    if (events.size() != 1 || events[0].leaderboard == nullptr) {
        ADD_FAILURE() << "one leaderboard event expected";
        return rows;
    }
    uint32_t n = 0;
    EXPECT_EQ(events[0].leaderboard->RowCount(&n), 0);
    for (uint32_t i = 0; i < n; ++i) {
        OnlineLeaderboardRow row;
        EXPECT_EQ(events[0].leaderboard->Row(i, &row), 0);
        rows.push_back(row.gamertag + " " + std::to_string(row.rank) + " " + row.values.at(0));
    }
    return rows;
}

TEST(OnlineSimStatistics, TwoProcessesShareWhatIsFlushed)
{
    // The folder is all that the two simulators share, so what one sees of the other has to pass
    // through it.
    StorageSandbox sandbox;
    const std::string folder = sandbox.Root() + "/save";
    std::filesystem::create_directories(folder);
    OnlineSim first(kUsers, folder);
    OnlineSim second(kUsers, folder);
    // The first simulator holds user 11, so the second one gets user 12. Swapping the two
    // constructions would swap who is who below.
    ASSERT_EQ(first.HeldUserId(), "11");
    ASSERT_EQ(second.HeldUserId(), "12");
    // Holding starts before the first call, so completions run just where Events releases them and
    // each step has a known set of events.
    first.HoldCompletions(true);
    second.HoldCompletions(true);
    const std::shared_ptr<OnlineUser> one = first.CreateUser(), two = second.CreateUser();
    OnlineStatisticManager& a = first.StatisticManager();
    OnlineStatisticManager& b = second.StatisticManager();

    EXPECT_EQ(a.SetStatisticIntegerData(one, "score", 1), kOnlineInvalidArgument) << "not added yet";
    ASSERT_EQ(a.AddLocalUser(one), 0);
    EXPECT_EQ(a.AddLocalUser(one), kOnlineInvalidArgument) << "added already";
    ASSERT_EQ(b.AddLocalUser(two), 0);
    // Drains the events of the two AddLocalUser calls, which Ranking would otherwise count beside
    // its own.
    Events(first);
    Events(second);
    EXPECT_EQ(Ranking(second, two), (std::vector<std::string>{"Two 1 9", "One 2 5"})) << "the seeds";

    // Set but not flushed: the service still ranks the seed.
    ASSERT_EQ(a.SetStatisticIntegerData(one, "score", 40), 0);
    EXPECT_EQ(Ranking(second, two), (std::vector<std::string>{"Two 1 9", "One 2 5"}));
    // The statistic leaves the first manager only here, when Events releases the flush. Then 40
    // beats 9 and the second simulator's ranking turns round.
    ASSERT_EQ(a.RequestFlushToService(one, false), 0);
    const std::vector<OnlineStatEvent> flushed = Events(first);
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].type, static_cast<int32_t>(OnlineStatEventType::StatisticUpdateComplete));
    EXPECT_EQ(flushed[0].xboxUserId, "11");
    EXPECT_EQ(Ranking(second, two), (std::vector<std::string>{"One 1 40", "Two 2 9"}));

    // A number that is not whole keeps its exact text.
    ASSERT_EQ(b.SetStatisticNumberData(two, "score", 40.25), 0);
    ASSERT_EQ(b.RequestFlushToService(two, true), 0);
    Events(second);
    // This time the first simulator reads what the second flushed. 40.25 against 40 also fails if
    // the fraction is lost, since the two would then tie.
    EXPECT_EQ(Ranking(first, one), (std::vector<std::string>{"Two 1 40.25", "One 2 40"}));
}

// Completions run on work items side by side; the events still come in
// the order of the calls.
TEST(OnlineSimStatistics, EventsComeInTheOrderOfTheirCalls)
{
    StorageSandbox sandbox;
    const std::string folder = sandbox.Root() + "/save";
    std::filesystem::create_directories(folder);
    OnlineSim sim(kUsers, folder);
    const std::shared_ptr<OnlineUser> user = sim.CreateUser();
    OnlineStatisticManager& manager = sim.StatisticManager();
    std::vector<int32_t> expected;
    // Twenty rounds of four calls make 80 events. Nothing is held here, so completions may
    // overlap, and one that overtakes another shows up as a wrong type in the sequence.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(manager.AddLocalUser(user), 0);
        ASSERT_EQ(manager.RequestFlushToService(user, false), 0);
        ASSERT_EQ(manager.GetLeaderboard(user, "score", OnlineLeaderboardQuery{}), 0);
        ASSERT_EQ(manager.RemoveLocalUser(user), 0);
        // The numbers follow the calls above: adding gives 0, the flush 2, the leaderboard 3 and
        // the removal 1.
        for (int32_t type : {0, 2, 3, 1}) expected.push_back(type);
    }
    std::vector<int32_t> types;
    // The limit of 5000 waits of at least a millisecond lets a lost event end in a failed
    // comparison instead of a hang.
    for (int wait = 0; wait < 5000 && types.size() < expected.size(); ++wait) {
        std::vector<OnlineStatEvent> events;
        ASSERT_EQ(manager.DoWork(&events), 0);
        for (const OnlineStatEvent& e : events) types.push_back(e.type);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(types, expected);
}

TEST(OnlineSimStatistics, NumbersAsTheServiceShowsThem)
{
    using S = OnlineSimStatistics::Statistic;
    // With the flag set, the text comes from the integer and not from the double.
    // 9200000000000000001 is beyond what a double can hold exactly, so formatting the number would
    // lose the final 1.
    const struct {
        S statistic;
        const char* text;
    } cases[] = {
        {S{{OnlineStatType::Number, 120.0, ""}, false, 0}, "120"},
        {S{{OnlineStatType::Number, -0.5, ""}, false, 0}, "-0.5"},
        {S{{OnlineStatType::Number, 0.1, ""}, false, 0}, "0.1"},
        {S{{OnlineStatType::Number, 1e300, ""}, false, 0}, "1e+300"},
        {S{{OnlineStatType::Number, 9.2e18, ""}, true, 9200000000000000001}, "9200000000000000001"},
        {S{{OnlineStatType::String, 0.0, "Knight"}, false, 0}, "Knight"},
    };
    for (const auto& c : cases) EXPECT_EQ(OnlineSim_StatisticText(c.statistic), c.text);
}

} // namespace

} // namespace statistics_sim_test
