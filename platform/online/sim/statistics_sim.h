#pragma once
// The simulated statistic manager, the user-statistics read and the
// achievement update of the local online simulation (online_sim.h).
//
// The service's side: what each user flushed, and each user's achievement
// progress, kept as JSON in the game's save area ("onlinestats.json", read
// and replaced under the file lock "onlinestats.lock"), so that the runner
// processes of one game share it. A file that is not of that form is never
// written over: it is kept as "onlinestats.json.damaged" (and said through
// the log) and a new one begins; one that cannot be read fails the flush. A user that never flushed has the
// statistics its configuration seeds:
//
//   {"users": [{"id": "2533274790395904", "gamertag": "Player One",
//               "statistics": {"score": 120, "title": "Knight"},
//               "favorites": ["2533274790395905"],
//               "people": ["2533274790395906"]}, ...]}
//
// The manager's side (this process): the local users and their statistics.
// - Adding a user (signed in, not yet added) loads what the service holds
//   for it; LocalUserAdded follows. Removing it forgets them;
//   LocalUserRemoved follows.
// - Set and delete change the local statistics only. A flush sends the
//   user's whole set (deletions included) to the service, replacing what it
//   held; StatisticUpdateComplete follows, with the service's error code
//   when it rejects the update (then nothing is stored). The high-priority
//   flag changes nothing here but is kept for the tests.
// - A leaderboard ranks the number statistic of that name as the service
//   holds it (what was flushed, else the configured seed) over the
//   configured users: a global one over every user, a social one over the
//   caller and its group ("favorite": the caller's "favorites"; "people":
//   its "people" and its "favorites"). Descending puts the highest first,
//   ascending the lowest; equal values share a rank (1, 2, 2, 4) and keep
//   the configuration's order. The store is read once a board, and the
//   board sorted once: n log n in the users ranked. The rows start at the caller's own row when
//   asked to skip to it (from the top when it has none), else at the first
//   row whose rank is at least the rank to skip to; at most the maximum
//   items (0: all) are carried, and the total counts every ranked user.
//   Each row has one column: the value as text. The result's display name
//   is the statistic's name; GetLeaderboardComplete follows.
// The service serves a process's calls one at a time, in the order they
// were made, as one service queue would: a flush is stored, and a
// leaderboard or a read takes what the service holds, only once every
// earlier call was served. So answers never go back in time, even while
// another process flushes: a later leaderboard never ranks a score older
// than an earlier one ranked, and a later flush is never stored under an
// earlier one. DoWork hands the events over in that order.
// Operations on a user that is not signed in fail with kOnlineNotSignedIn,
// on one not added with kOnlineInvalidArgument; reading a statistic or the
// names of a user not added answers nothing.
//
// A user's statistics read answers the statistics it names that the
// service holds for the user, under the configuration id asked for (a name
// it does not hold is left out). An achievement update stores the
// progress.
//
// Every completion runs on a work item of the simulation (held while the
// tests hold them), which serves the oldest call not yet served. Tests
// script failures: a call that fails at once, a rejected flush or
// achievement update, a read whose results cannot be read, and results of
// their own for the next leaderboard or read.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/online/online_service.h"
#include "platform/online/sim/sim_files.h"

// What a test may make fail at once (the call answers the code).
enum class OnlineSimStatCall {
    AddUser,
    RemoveUser,
    Flush,
    SetStatistic,
    DeleteStatistic,
    GetStatistic,
    GetNames,
    Leaderboard,
    DoWork,
    ReadStatistics,
    UpdateAchievement,
};

// A leaderboard result a test scripts: reading row failAtRow or any later
// one fails with readError (-1: every row reads).
struct OnlineSimLeaderboard {
    std::string displayName;
    uint32_t totalRows = 0;
    std::vector<OnlineLeaderboardRow> rows;
    int32_t failAtRow = -1;
    int32_t readError = 0;
    int32_t eventError = 0;
    std::string eventMessage;
};

// The last leaderboard asked for.
struct OnlineSimLeaderboardRequest {
    std::string user;
    std::string statistic;
    std::string socialGroup;  // empty: a global leaderboard
    OnlineLeaderboardQuery query;
};

class OnlineSimStatistics final : public OnlineStatisticManager {
public:
    using Post = std::function<void(std::function<void()>)>;
    // config: the simulation's configuration text (its users' seeds and
    // groups); folder: the save area; post runs a completion on a work item.
    OnlineSimStatistics(const std::string& config, const std::string& folder, Post post, OnlineSimLog log = {});

    int32_t AddLocalUser(const std::shared_ptr<OnlineUser>& user) override;
    int32_t RemoveLocalUser(const std::shared_ptr<OnlineUser>& user) override;
    int32_t RequestFlushToService(const std::shared_ptr<OnlineUser>& user, bool highPriority) override;
    int32_t SetStatisticNumberData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                   double value) override;
    int32_t SetStatisticIntegerData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                    int64_t value) override;
    int32_t SetStatisticStringData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                   const std::string& value) override;
    int32_t DeleteStatistic(const std::shared_ptr<OnlineUser>& user, const std::string& name) override;
    int32_t GetStatistic(const std::shared_ptr<OnlineUser>& user, const std::string& name, OnlineStatValue* value,
                         bool* found) override;
    int32_t GetStatisticNames(const std::shared_ptr<OnlineUser>& user, std::vector<std::string>* names,
                              bool* found) override;
    int32_t GetLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                           const OnlineLeaderboardQuery& query) override;
    int32_t GetSocialLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                                 const std::string& socialGroup, const OnlineLeaderboardQuery& query) override;
    int32_t DoWork(std::vector<OnlineStatEvent>* events) override;

    // The contexts' services.
    int32_t ReadUserStatistics(const std::string& xboxUserId, const std::string& scid,
                               const std::vector<std::string>& names, OnlineUserStatisticsCompletion completion);
    int32_t UpdateAchievement(const std::string& xboxUserId, const std::string& achievementId, uint32_t percent,
                              OnlineUpdateCompletion completion);

    // ---- for tests ----
    // The next such call fails at once with the code.
    void FailNext(OnlineSimStatCall call, int32_t code);
    // Flushes, achievement updates and reads end with the code (0: they
    // succeed again).
    void RejectFlushes(int32_t code);
    void RejectAchievements(int32_t code);
    void FailReads(int32_t code);
    // The next leaderboard, or read, answers this instead.
    void ScriptLeaderboard(const OnlineSimLeaderboard& result);
    void ScriptRead(const OnlineUserStatistics& result);
    // An event as if the manager had made it.
    void AddEvent(const OnlineStatEvent& event);
    bool LastFlushHighPriority();
    OnlineSimLeaderboardRequest LastLeaderboardRequest();
    // The progress the service holds (-1: none).
    int32_t AchievementProgress(const std::string& xboxUserId, const std::string& achievementId);

    struct Statistic {
        OnlineStatValue value;
        bool integer = false;
        int64_t integerValue = 0;
    };
    using Statistics = std::map<std::string, Statistic>;

private:
    struct UserConfig {
        std::string id;
        std::string gamertag;
        Statistics seed;
        std::vector<std::string> favorites;
        std::vector<std::string> people;
    };

    int32_t Failing(OnlineSimStatCall call);
    // The local user of the object, or the error code.
    int32_t Local(const std::shared_ptr<OnlineUser>& user, std::string* id);
    int32_t Set(const std::shared_ptr<OnlineUser>& user, const std::string& name, const Statistic& statistic);
    int32_t RequestLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                               const std::string& socialGroup, const OnlineLeaderboardQuery& query);
    // The place of a call's event among the events; the caller holds the
    // mutex.
    uint64_t Ticket() { return m_nextTicket++; }
    // Queues the service's side of a call (its completion's work) and posts
    // the work item that serves the oldest step queued.
    void Serve(std::function<void()> step);
    void PushEvent(uint64_t ticket, OnlineStatEventType type, const std::string& user, int32_t error,
                   const std::string& message, std::shared_ptr<OnlineLeaderboardResult> leaderboard = nullptr);
    // The service's side, under its file lock: the store's document (see
    // OnlineSim_LoadDocument; the caller holds the lock).
    json_object* LoadStore();
    Statistics StoredStatistics(const std::string& id);
    bool StoreStatistics(const std::string& id, const Statistics& statistics);
    bool StoreAchievement(const std::string& id, const std::string& achievement, uint32_t percent);
    std::shared_ptr<OnlineLeaderboardResult> Rank(const OnlineSimLeaderboardRequest& request);

    std::vector<UserConfig> m_users;
    std::string m_folder;
    Post m_post;
    OnlineSimLog m_log;

    std::mutex m_mutex;
    std::map<std::string, Statistics> m_local;
    // The events made, by their call's ticket; DoWork hands over from the
    // first it has not handed over while they follow without a gap.
    std::map<uint64_t, OnlineStatEvent> m_events;
    uint64_t m_nextTicket = 0;
    uint64_t m_nextToHand = 0;
    // The calls not yet served, oldest first; served one at a time under
    // m_serving.
    std::deque<std::function<void()>> m_steps;
    std::mutex m_serving;
    std::map<OnlineSimStatCall, int32_t> m_failNext;
    int32_t m_rejectFlushes = 0;
    int32_t m_rejectAchievements = 0;
    int32_t m_failReads = 0;
    std::deque<OnlineSimLeaderboard> m_scriptedLeaderboards;
    std::deque<OnlineUserStatistics> m_scriptedReads;
    bool m_lastFlushHighPriority = false;
    OnlineSimLeaderboardRequest m_lastRequest;
};

// A statistic's value as the service shows it in text: whole numbers
// without a fraction, others in their shortest exact form.
std::string OnlineSim_StatisticText(const OnlineSimStatistics::Statistic& statistic);
