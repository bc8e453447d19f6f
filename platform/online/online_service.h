#pragma once
// The online service: the signed-in player of this device, its sign-ins and
// sign-outs, a context per user through which the other services are
// reached, and unique ids. An installable service: the default backend has
// no user and every call fails; a host that switches the services on
// installs the local simulation (platform/online/sim/).
//
// Objects are shared: a user or a context lives as long as a reference to it
// does. Operations that finish later call their completion once, on a
// thread of the service's own (never inside the call that started them).
// A failing call answers a result code (0 success, otherwise the service's
// error code).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/online/online_multiplayer.h"

// The service's error codes (32-bit, negative as a signed number).
inline constexpr int32_t kOnlineFailed = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kOnlineNotSignedIn = static_cast<int32_t>(0x8015DC0Bu);
// A synchronized session write that another write overtook.
inline constexpr int32_t kOnlineSessionConflict = static_cast<int32_t>(0x8019019Cu);
// A join of a session that has no free place.
inline constexpr int32_t kOnlineSessionFull = static_cast<int32_t>(0x80190193u);
inline constexpr int32_t kOnlineUserCanceled = static_cast<int32_t>(0x800704C7u);
inline constexpr int32_t kOnlineInvalidArgument = static_cast<int32_t>(0x80070057u);

// How a sign-in ended: whether its result could be read, and its status
// (0: signed in; otherwise the reason it did not).
struct OnlineSignInResult {
    bool haveResult = false;
    int32_t status = kOnlineFailed;
};
using OnlineSignInCompletion = std::function<void(const OnlineSignInResult&)>;

// A player as the service knows it on this device.
class OnlineUser {
public:
    virtual ~OnlineUser() = default;
    // The user's id as decimal text, and the gamertag; both empty while the
    // user is not signed in.
    virtual std::string XboxUserId() = 0;
    virtual std::string Gamertag() = 0;
    virtual bool IsSignedIn() = 0;
    // A sign-in without (silent) or with user interface, on the UI thread
    // the dispatcher names (opaque here). 0 when the operation started, and
    // its completion then follows once; otherwise the error code, and no
    // completion follows.
    virtual int32_t SignInSilentlyAsync(void* dispatcher, OnlineSignInCompletion completion) = 0;
    virtual int32_t SignInAsync(void* dispatcher, OnlineSignInCompletion completion) = 0;
};

// What a session-changed notification says.
struct OnlineSessionChange {
    std::string sessionName;
    int64_t changeNumber = 0;
    // The rest of the changed session's reference.
    std::string serviceConfigurationId;
    std::string templateName;
};
using OnlineSessionChangedHandler = std::function<void(const OnlineSessionChange&)>;

// What a read of one user's statistics from the service answers: the
// statistics of each service configuration (name, value as text), or the
// error code when the results cannot be read.
struct OnlineUserStatistics {
    struct Entry {
        std::string serviceConfigurationId;
        std::vector<std::pair<std::string, std::string>> statistics;
    };
    int32_t error = 0;
    std::vector<Entry> entries;
};
using OnlineUserStatisticsCompletion = std::function<void(const OnlineUserStatistics&)>;
// How an update ended: 0, or the error code the service answered.
using OnlineUpdateCompletion = std::function<void(int32_t error)>;

// A signed-in user's way into the services.
class OnlineContext {
public:
    virtual ~OnlineContext() = default;
    // The multiplayer service's session-changed event: a token to remove the
    // handler with (removing an unknown token does nothing).
    virtual int64_t AddSessionChangedHandler(OnlineSessionChangedHandler handler) = 0;
    virtual void RemoveSessionChangedHandler(int64_t token) = 0;
    // The multiplayer service's switch for session subscriptions.
    virtual void SetSessionSubscriptionsEnabled(bool enabled) = 0;
    // Activates the real-time activity service (it stays active).
    virtual void ActivateRealTimeActivity() = 0;
    // The multiplayer service for this user; null when there is none.
    virtual OnlineMultiplayer* MultiplayerService() { return nullptr; }
    // The matchmaking service for this user; null when there is none.
    virtual OnlineMatchmaking* MatchmakingService() { return nullptr; }
    // The user-statistics service: reads the named statistics of one user
    // (decimal id) under a service configuration. 0 when the read started,
    // and its completion then follows once; otherwise the error code.
    virtual int32_t GetSingleUserStatisticsAsync(const std::string& xboxUserId, const std::string& scid,
                                                 const std::vector<std::string>& names,
                                                 OnlineUserStatisticsCompletion completion)
    {
        return (void)xboxUserId, (void)scid, (void)names, (void)completion, kOnlineFailed;
    }
    // The achievement service: sets an achievement's progress (percent) for
    // a user. 0 when the update started, and its completion then follows
    // once; otherwise the error code.
    virtual int32_t UpdateAchievementAsync(const std::string& xboxUserId, const std::string& achievementId,
                                           uint32_t percent, OnlineUpdateCompletion completion)
    {
        return (void)xboxUserId, (void)achievementId, (void)percent, (void)completion, kOnlineFailed;
    }
};

// ---- the statistic manager ----

// A statistic's value: data type 1 a number, 2 a text (0: none).
enum class OnlineStatType : int32_t { Unknown = 0, Number = 1, String = 2 };
struct OnlineStatValue {
    OnlineStatType type = OnlineStatType::Unknown;
    double number = 0.0;
    std::string text;
};

// The kinds of the manager's events; the numbers are the platform's.
enum class OnlineStatEventType : int32_t {
    LocalUserAdded = 0,
    LocalUserRemoved = 1,
    StatisticUpdateComplete = 2,
    GetLeaderboardComplete = 3,
};

// A leaderboard's order: the platform's numbers.
enum class OnlineSortOrder : int32_t { Ascending = 0, Descending = 1 };
struct OnlineLeaderboardQuery {
    uint32_t maxItems = 0;  // 0: every row
    uint32_t skipToRank = 0;
    bool skipToMe = false;
    OnlineSortOrder order = OnlineSortOrder::Descending;
};
// The social groups a social leaderboard is formed within, in the order the
// platform offers their names: the favourites, then everyone the user
// follows.
inline constexpr const char* kOnlineSocialGroups[] = {"favorite", "people"};

struct OnlineLeaderboardRow {
    std::string gamertag;
    std::string xboxUserId;
    uint32_t rank = 0;
    std::vector<std::string> values;  // the columns, as texts
};
// A leaderboard that came back. Every read may fail with the service's
// error code (0 success).
class OnlineLeaderboardResult {
public:
    virtual ~OnlineLeaderboardResult() = default;
    virtual int32_t DisplayName(std::string* name) = 0;
    // The rows the whole leaderboard has, and the rows this result carries.
    virtual int32_t TotalRowCount(uint32_t* count) = 0;
    virtual int32_t RowCount(uint32_t* count) = 0;
    virtual int32_t Row(uint32_t index, OnlineLeaderboardRow* row) = 0;
};

struct OnlineStatEvent {
    // An OnlineStatEventType, or another number the platform may add.
    int32_t type = 0;
    // The event's user (decimal id); empty when it has none.
    std::string xboxUserId;
    int32_t errorCode = 0;
    std::string errorMessage;
    // A leaderboard's result (GetLeaderboardComplete only).
    std::shared_ptr<OnlineLeaderboardResult> leaderboard;
    // Not 0: the event itself cannot be read (its reading fails with this
    // code).
    int32_t readError = 0;
};

// The process's statistic manager: statistics of the local users, kept
// here until a flush sends them, and what it did, reported as events that
// DoWork hands over. Calls answer 0 or the error code; a user the manager
// does not hold (not added, or not signed in) is an error.
class OnlineStatisticManager {
public:
    virtual ~OnlineStatisticManager() = default;
    virtual int32_t AddLocalUser(const std::shared_ptr<OnlineUser>& user) = 0;
    virtual int32_t RemoveLocalUser(const std::shared_ptr<OnlineUser>& user) = 0;
    virtual int32_t RequestFlushToService(const std::shared_ptr<OnlineUser>& user, bool highPriority) = 0;
    virtual int32_t SetStatisticNumberData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                           double value) = 0;
    virtual int32_t SetStatisticIntegerData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                            int64_t value) = 0;
    virtual int32_t SetStatisticStringData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                           const std::string& value) = 0;
    virtual int32_t DeleteStatistic(const std::shared_ptr<OnlineUser>& user, const std::string& name) = 0;
    // *found false: the manager has no such statistic for the user.
    virtual int32_t GetStatistic(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                 OnlineStatValue* value, bool* found) = 0;
    // *found false: the manager has no list for the user.
    virtual int32_t GetStatisticNames(const std::shared_ptr<OnlineUser>& user, std::vector<std::string>* names,
                                      bool* found) = 0;
    // The result follows as a GetLeaderboardComplete event.
    virtual int32_t GetLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                                   const OnlineLeaderboardQuery& query) = 0;
    virtual int32_t GetSocialLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                                         const std::string& socialGroup, const OnlineLeaderboardQuery& query) = 0;
    // The events since the last call, oldest first.
    virtual int32_t DoWork(std::vector<OnlineStatEvent>* events) = 0;
};

class OnlineService {
public:
    virtual ~OnlineService() = default;
    // The device's user object (the platform's default-constructed user);
    // null when the service has none.
    virtual std::shared_ptr<OnlineUser> CreateUser() = 0;
    // The sign-out notification, for any user of the device: a token to
    // remove it with.
    virtual int64_t AddSignOutHandler(std::function<void()> handler) = 0;
    virtual void RemoveSignOutHandler(int64_t token) = 0;
    // A context for a signed-in user; null with the error code when none can
    // be made.
    virtual std::shared_ptr<OnlineContext> CreateContext(const std::shared_ptr<OnlineUser>& user, int32_t* error) = 0;
    // A new random GUID as text with braces ("{8-4-4-4-12}" in upper-case
    // hexadecimal); the error code when none could be made.
    virtual int32_t NewGuid(std::string* text) = 0;
    // Looks at the service for what changed since the last look: sessions
    // (another device's writes too), whose subscribed members' contexts are
    // notified, and sign-outs made elsewhere, whose handlers are told (on
    // the calling thread).
    virtual void Poll() {}
    // The process ends normally: this device leaves the service at once,
    // its users' sessions and match tickets with it.
    virtual void End() {}
    // The statistic manager (the default has no users: every call fails).
    virtual OnlineStatisticManager& StatisticManager();
};

// The service in force (the default backend's unless a host installed
// another).
OnlineService& Online_Service();
// Puts a service in force; null puts the default back. It must outlive its
// use.
void Online_InstallService(OnlineService* service);
// The default service: defined by the default backend that the program
// links (platform_online_null).
OnlineService& Online_DefaultService();
