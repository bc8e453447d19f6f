#pragma once
// The simulated multiplayer service: sessions kept in the save area's
// "onlinesim-sessions.json", read and replaced whole under the file lock
// "onlinesim-sessions.lock" (flock: it also excludes two descriptors of one
// process, so two simulated devices in one process exclude each other as
// two processes do). The file carries a change counter that every write
// moves on; each device looks at the file every update of its session
// manager and notifies the subscribed contexts of the members of every
// session that changed since its last look, its own writes included.
//
//   {"format": 1, "counter": 3, "sessions": [{"scid": "...", "template": "...",
//    "name": "...", "changeNumber": 2, "hostDeviceToken": "...",
//    "members": [{"xuid": "...", "address": "...", "deviceToken": "...",
//                 "gamertag": "..."}]}]}
//
// Like a real service, the store stamps the member a device writes with that
// device's own token and secure device address (a text unique to the process
// and the device), whatever the device wrote. A file that is not of this
// form, or of a newer format, fails every call and is left as it is.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/online/online_multiplayer.h"

class OnlineSimContext;
struct json_object;

// The player a context writes and reads for.
struct OnlineSimPlayer {
    std::string xboxUserId;
    std::string gamertag;
};

class OnlineSimSessions {
public:
    // Runs a completion later on a work item: holdable (tests may hold it)
    // or at once.
    using Poster = std::function<void(std::function<void()> work, bool holdable)>;

    OnlineSimSessions(std::string folder, std::string deviceToken, Poster post);
    ~OnlineSimSessions();
    OnlineSimSessions(const OnlineSimSessions&) = delete;
    OnlineSimSessions& operator=(const OnlineSimSessions&) = delete;

    const std::string& DeviceToken() const { return m_deviceToken; }
    const std::string& DeviceAddress() const { return m_deviceAddress; }
    std::string Path() const { return m_folder + "/onlinesim-sessions.json"; }

    // The multiplayer service of a context of the player; the context is
    // notified of the changes of the sessions the player is a member of
    // while its subscriptions are on.
    std::shared_ptr<OnlineMultiplayer> Attach(const std::shared_ptr<OnlineSimContext>& context,
                                              const OnlineSimPlayer& player);

    // The store's operations, done at once under the file lock: 0 and the
    // snapshot as the player sees it (null for a session that does not
    // exist or ended), or the error code.
    int32_t Write(const OnlineSimPlayer& player, const OnlineSession& session, OnlineSessionWriteMode mode,
                  OnlineSessionPtr* result);
    int32_t Read(const OnlineSimPlayer& player, const OnlineSessionReference& reference, OnlineSessionPtr* result);

    // The store's tree changed under its lock: the change says whether it
    // changed anything (the counter then moves on and the file is
    // replaced); its result is returned, or the failure of the store.
    int32_t Change(const std::function<int32_t(json_object* root, bool* changed)>& change);

    // Matchmaking (online_sim_matchmaking.cpp): the service of a context's
    // player, and the tickets that ran out of time.
    std::shared_ptr<OnlineMatchmaking> AttachMatchmaking(const OnlineSimPlayer& player);
    void ExpireTickets();
    // What a test scripts: a session's matchmaking status (and the session
    // found), its initialization run, its host candidates. 0 or the error.
    int32_t ScriptMatchmaking(const OnlineSessionReference& session, int32_t status,
                              const OnlineSessionReference& target = {});
    int32_t ScriptInitialization(const OnlineSessionReference& session, int32_t episode, int32_t stage);
    int32_t ScriptHostCandidates(const OnlineSessionReference& session, const std::vector<std::string>& candidates);
    // What the last ticket this device filed asked for.
    struct TicketFiled {
        std::string hopperName;
        int64_t timeout = 0;
        int32_t preserveSession = 0;
        std::string ticketAttributes;
    };
    TicketFiled LastTicket();

    // The player's multiplayer activity, kept in the store beside the
    // sessions ("activities": {xuid: reference}); null clears it. 0 or the
    // error.
    int32_t SetActivity(const OnlineSimPlayer& player, const OnlineSessionReference* reference);
    // The session the user's activity names; false when none is set.
    bool Activity(const std::string& xboxUserId, OnlineSessionReference* reference);
    int32_t StartActivity(const OnlineSimPlayer& player, const OnlineSessionReference* reference,
                          std::function<void(int32_t error)> completion);

    // A session's handle is its correlation id: the session it names (and
    // its host device token), false for none.
    bool ReferenceOfHandle(const std::string& handle, OnlineSessionReference* reference,
                           std::string* hostDeviceToken = nullptr);
    int32_t StartWriteByHandle(const OnlineSimPlayer& player, const OnlineSession& session,
                               OnlineSessionWriteMode mode, const std::string& handle,
                               OnlineSessionCompletion completion);

    // The look at the store: cheap (a read of the file's first bytes) while
    // its change counter stays.
    void Poll();

    // The asynchronous calls of a context (their completions holdable).
    int32_t StartWrite(const OnlineSimPlayer& player, const OnlineSession& session, OnlineSessionWriteMode mode,
                       OnlineSessionCompletion completion);
    int32_t StartRead(const OnlineSimPlayer& player, const OnlineSessionReference& reference,
                      OnlineSessionCompletion completion);

private:
    // The counter in the file's first bytes; -1 when there is none to read.
    int64_t PeekCounter();

    struct Subscriber {
        std::weak_ptr<OnlineSimContext> context;
        std::string xboxUserId;
    };

    std::string m_folder;
    std::string m_deviceToken;
    std::string m_deviceAddress;
    Poster m_post;

    std::mutex m_mutex;
    std::vector<Subscriber> m_subscribers;
    // What the last look saw: the counter (a descriptor of the file kept
    // for it) and each session's change number with its members' users.
    int m_peek = -1;
    int64_t m_counter = -1;
    struct Seen {
        uint64_t changeNumber = 0;
        std::vector<std::string> users;
    };
    std::map<std::string, Seen> m_seen;
    // When the earliest ticket this device filed runs out (100 ns units of
    // the real-time clock; 0 with none), and the last ticket filed.
    int64_t m_nextExpiry = 0;
    TicketFiled m_lastTicket;
    friend class OnlineSimMatchmakingService;
};
