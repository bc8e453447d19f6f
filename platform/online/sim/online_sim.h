#pragma once
// The local simulation of the online service. Its configuration is a JSON
// text (the package's "xboxservices.config"):
//
//   {"users": [{"id": "2533274790395904", "gamertag": "Player One",
//               "signedIn": false, "silentSignIn": "success",
//               "signIn": "success"}, ...]}
//
// "id" is the user's decimal id (a text or a whole number), "gamertag" its
// name; "signedIn" whether the user starts signed in (default false); the
// outcomes of a silent sign-in and of one with user interface: "success"
// (the default), "failure" (the result says the user did not sign in),
// "noresult" (the result cannot be read), "unavailable" (the operation does
// not start).
//
// Beside the users, the configuration may set what online_sim_sessions.h
// reads (OnlineSimSettings): the session templates' maximum of members, how
// often a device looks for devices that ended, the QOS time-out.
//
// What the service remembers between runs, and shares between the runner
// processes of one game, is kept as JSON in a folder of the game's own (the
// save area): "onlinesim.json" ({"users": {"<id>": {"signedIn": b}}}) holds
// each user's signed-in state (the configuration gives the first), read and
// replaced under the file lock "onlinesim.lock". The process looks at it
// every poll: a user of its own that the file says is not signed in (a
// tester wrote "signedIn": false while the game runs) is signed out there,
// as a sign-out on the device would, and the sign-out handlers are told, on
// the thread that polls. Each process holds one user: the first configured user
// that no running process holds (a lock file per user, "onlinesim-user-<id>.lock",
// held while the process lives), so that two processes of one game play
// as two users on two devices. A process that finds every user held has
// none: its user never signs in.
//
// Completions run on work items. Tests may hold them and release them one
// at a time.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/online/online_service.h"
#include "platform/online/sim/online_sim_sessions.h"
#include "platform/online/sim/statistics_sim.h"

enum class OnlineSimOutcome { Success, Failure, NoResult, Unavailable };

struct OnlineSimUserConfig {
    std::string id;
    std::string gamertag;
    bool signedIn = false;
    OnlineSimOutcome silentSignIn = OnlineSimOutcome::Success;
    OnlineSimOutcome signIn = OnlineSimOutcome::Success;
};

// Reads a configuration text; false with a reason when it is not one (the
// users read before the fault are kept).
bool OnlineSim_ParseConfig(const std::string& text, std::vector<OnlineSimUserConfig>* users, std::string* error);

// A context of the simulation: what a test may look at.
class OnlineSimContext final : public OnlineContext {
public:
    int64_t AddSessionChangedHandler(OnlineSessionChangedHandler handler) override;
    void RemoveSessionChangedHandler(int64_t token) override;
    void SetSessionSubscriptionsEnabled(bool enabled) override;
    void ActivateRealTimeActivity() override;
    OnlineMultiplayer* MultiplayerService() override { return m_multiplayer.get(); }
    void SetMultiplayerService(std::shared_ptr<OnlineMultiplayer> service) { m_multiplayer = std::move(service); }
    // The user-statistics and achievement services of the simulation's
    // statistics (statistics_sim.h).
    explicit OnlineSimContext(OnlineSimStatistics* statistics = nullptr) : m_statistics(statistics) {}
    int32_t GetSingleUserStatisticsAsync(const std::string& xboxUserId, const std::string& scid,
                                         const std::vector<std::string>& names,
                                         OnlineUserStatisticsCompletion completion) override;
    int32_t UpdateAchievementAsync(const std::string& xboxUserId, const std::string& achievementId, uint32_t percent,
                                   OnlineUpdateCompletion completion) override;
    OnlineMatchmaking* MatchmakingService() override { return m_matchmaking.get(); }
    void SetMatchmakingService(std::shared_ptr<OnlineMatchmaking> service) { m_matchmaking = std::move(service); }

    size_t SessionChangedHandlerCount();
    bool SessionSubscriptionsEnabled();
    bool RealTimeActivityActive();
    // Calls every session-changed handler with the change (on the calling
    // thread).
    void NotifySessionChanged(const OnlineSessionChange& change);

private:
    std::mutex m_mutex;
    std::map<int64_t, OnlineSessionChangedHandler> m_handlers;
    int64_t m_nextToken = 1;
    bool m_subscriptions = false;
    bool m_realTimeActivity = false;
    std::shared_ptr<OnlineMultiplayer> m_multiplayer;
    OnlineSimStatistics* m_statistics;
    std::shared_ptr<OnlineMatchmaking> m_matchmaking;
};

class OnlineSim final : public OnlineService {
public:
    // folder: where the shared state and the locks are kept (created by the
    // caller). A configuration that cannot be read leaves the users read
    // before the fault (and the settings of their defaults), and *error says
    // why. The log hears what the simulation did with its files.
    OnlineSim(const std::string& configText, const std::string& folder, std::string* error = nullptr,
              OnlineSimLog log = {});
    // Waits for the completions under way; held ones are dropped.
    ~OnlineSim() override;
    OnlineSim(const OnlineSim&) = delete;
    OnlineSim& operator=(const OnlineSim&) = delete;

    std::shared_ptr<OnlineUser> CreateUser() override;
    int64_t AddSignOutHandler(std::function<void()> handler) override;
    void RemoveSignOutHandler(int64_t token) override;
    std::shared_ptr<OnlineContext> CreateContext(const std::shared_ptr<OnlineUser>& user, int32_t* error) override;
    int32_t NewGuid(std::string* text) override;
    void Poll() override;
    // This device ends (the process's normal end): its members leave their
    // sessions and its tickets are withdrawn at once.
    void End() override;
    const OnlineSimSettings& Settings() const { return m_settings; }

    // The multiplayer sessions this device sees (online_sim_sessions.h).
    OnlineSimSessions& Sessions() { return *m_sessions; }
    OnlineStatisticManager& StatisticManager() override { return *m_statistics; }
    // The statistics' side of the simulation, for tests that script it.
    OnlineSimStatistics& Statistics() { return *m_statistics; }

    // The configured id of the user this process holds ("" for none), and
    // this device's id.
    std::string HeldUserId() const;
    std::string DeviceId() const { return m_deviceId; }
    // Signs this process's user out and notifies the sign-out handlers (a
    // completion like any other).
    void SignOut();

    // Held completions wait until released; releasing one runs the oldest on
    // a work item and returns once it has run (false when none was held).
    void HoldCompletions(bool hold);
    // Whether simulations made from now on start holding (for tests whose
    // simulation the host makes).
    static void HoldNewCompletions(bool hold);
    bool ReleaseCompletion();
    size_t HeldCompletions();

    // Operations of the user objects.
    bool UserSignedIn();
    std::string UserText(bool gamertag);
    int32_t StartSignIn(bool silent, OnlineSignInCompletion completion);

private:
    struct Job;
    static void RunJob(void* job);
    void Post(std::function<void()> work, std::shared_ptr<bool> done = nullptr);
    void SetSignedIn(bool signedIn);
    void ReadSharedState();
    // Writes the user's state; the caller holds the file lock.
    void WriteSharedState();
    // A sign-out written to the shared state while the process runs.
    void CheckSignOut();
    void NotifySignedOut();

    std::vector<OnlineSimUserConfig> m_users;
    OnlineSimSettings m_settings;
    OnlineSimLog m_log;
    std::string m_folder;
    // What the shared state's file was when last looked at.
    struct FileSeen {
        uint64_t inode = 0;
        int64_t size = -1;
        int64_t modified = 0;
        bool operator==(const FileSeen&) const = default;
    } m_stateSeen;
    std::string m_deviceId;
    int m_held = -1;       // index of the user this process holds, or -1
    int m_heldLock = -1;   // its lock file, open while the process holds it
    bool m_signedIn = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int64_t, std::function<void()>> m_signOutHandlers;
    int64_t m_nextToken = 1;
    bool m_hold = false;
    bool m_closing = false;
    std::deque<std::function<void()>> m_heldWork;
    int m_running = 0;
    std::unique_ptr<OnlineSimSessions> m_sessions;
    std::unique_ptr<OnlineSimStatistics> m_statistics;
};
