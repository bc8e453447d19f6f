// Feeds arbitrary bytes to the simulated statistics as the configuration
// (the users, their seeded statistics and groups) and, after a zero byte,
// as the service's store in the save area ("onlinestats.json"), then adds
// the first configured user and asks for what a game asks: leaderboards of
// every kind, a user's statistics, a flush and an achievement's progress
// (which write the store back). Nothing may crash, a leaderboard's rows
// come from its users, and a store that cannot be read is kept beside.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/online/sim/online_sim.h"
#include "platform/online/sim/statistics_sim.h"
#include "tests/fuzz/online_fuzz_folder.h"

namespace {

class FuzzUser final : public OnlineUser {
public:
    explicit FuzzUser(std::string id) : m_id(std::move(id)) {}
    std::string XboxUserId() override { return m_id; }
    std::string Gamertag() override { return "Fuzz"; }
    bool IsSignedIn() override { return true; }
    int32_t SignInSilentlyAsync(void*, OnlineSignInCompletion) override { return kOnlineFailed; }
    int32_t SignInAsync(void*, OnlineSignInCompletion) override { return kOnlineFailed; }

private:
    std::string m_id;
};

void ReadRows(const std::vector<OnlineStatEvent>& events)
{
    for (const OnlineStatEvent& event : events) {
        if (event.leaderboard == nullptr) continue;
        uint32_t total = 0;
        uint32_t rows = 0;
        std::string name;
        event.leaderboard->DisplayName(&name);
        event.leaderboard->TotalRowCount(&total);
        if (event.leaderboard->RowCount(&rows) != 0) continue;
        if (rows > total) abort();
        for (uint32_t i = 0; i < rows; ++i) {
            OnlineLeaderboardRow row;
            if (event.leaderboard->Row(i, &row) != 0 || row.values.size() != 1 || row.rank == 0) abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* store = nullptr;
    size_t storeSize = 0;
    bool hasStore = false;
    const std::string config = OnlineFuzzSplit(data, size, &store, &storeSize, &hasStore);
    OnlineFuzzWrite("onlinestats.json", store, storeSize, hasStore);
    std::vector<OnlineSimUserConfig> users;
    std::string error;
    OnlineSim_ParseConfig(config, &users, &error);
    const auto user = std::make_shared<FuzzUser>(users.empty() ? "1" : users[0].id);
    OnlineSimStatistics statistics(config, OnlineFuzzFolder(), [](std::function<void()> work) { work(); },
                                   [](const std::string&) {});
    std::vector<OnlineStatEvent> events;
    statistics.AddLocalUser(user);
    OnlineLeaderboardQuery query;
    statistics.GetLeaderboard(user, "score", query);
    query.maxItems = 3;
    query.skipToMe = true;
    statistics.GetLeaderboard(user, "score", query);
    query.skipToMe = false;
    query.skipToRank = 2;
    query.order = OnlineSortOrder::Ascending;
    statistics.GetSocialLeaderboard(user, "score", "favorite", query);
    statistics.GetSocialLeaderboard(user, "title", "people", query);
    statistics.ReadUserStatistics(user->XboxUserId(), "scid", {"score", "title"}, [](const OnlineUserStatistics&) {});
    OnlineStatValue value;
    bool found = false;
    statistics.GetStatistic(user, "score", &value, &found);
    statistics.SetStatisticIntegerData(user, "score", 7);
    statistics.RequestFlushToService(user, false);
    statistics.UpdateAchievement(user->XboxUserId(), "a", 50, [](int32_t) {});
    statistics.AchievementProgress(user->XboxUserId(), "a");
    statistics.RemoveLocalUser(user);
    statistics.DoWork(&events);
    ReadRows(events);
    return 0;
}
