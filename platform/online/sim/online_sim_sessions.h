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
// and the device), whatever the device wrote. A user is played on one
// device at a time (the simulation's user locks): a member of the writer's
// user on another device is what a device that ended left behind, and goes
// with the write. A session takes at most its maximum of members: the
// template's (OnlineSimSettings) for a session a device makes, the sum of
// the matched sessions' for one matchmaking makes; a join past it is
// refused (kOnlineSessionFull).
//
// Devices that end: each device holds an exclusive lock on
// "onlinesim-device-<token>.lock" while it lives; the kernel lets it go
// when the process ends, however it ends. Every device looks at the devices
// of the sessions it saw once every deviceCheckSeconds: the members and the
// match tickets of a device whose lock is free are taken out of the store
// by whoever sees it first (the members of its sessions hear of it as of
// any change), and its lock file goes. A device that ends normally takes
// its own out at once (End). A session left without members ends; one that
// matchmaking made and nobody joined ends once the QOS time-out has passed.
//
// A file that is not of this form (its counters included: "counter", each
// "changeNumber", "nextTicket" and "nextMatch" are whole numbers from 0 to
// below 2^53), or a link in its place, is set aside as
// "onlinesim-sessions.json.damaged" (and said through the log) and a new
// store begins; a file of a newer format, or one that cannot be read, fails
// every call and is left as it is. No file here is opened through a link: a
// link in place of the lock leaves it untaken, and the calls fail.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/online/online_multiplayer.h"
#include "platform/online/sim/sim_files.h"

class OnlineSimContext;
struct json_object;

// What the simulation's configuration sets beyond its users
// ("xboxservices.config"):
//   "sessionTemplates": {"<template>": {"maxMembers": n}},
//   "deviceCheckSeconds": s, "qosTimeoutSeconds": s
struct OnlineSimSettings {
    // How many members a session of a template takes, and of a template not
    // listed.
    std::map<std::string, int32_t> templateMaxMembers;
    int32_t defaultMaxMembers = 8;
    // How often a device looks for devices that ended.
    double deviceCheckSeconds = 1.0;
    // How long the members of a matched session wait for the others to
    // join it (the find's QOS wait) before they give up.
    double qosTimeoutSeconds = 30.0;

    int32_t MaxMembers(const std::string& templateName) const;
};
// Reads the settings from a configuration text; false with a reason when a
// setting is not of its form (the others are read).
bool OnlineSim_ParseSettings(const std::string& text, OnlineSimSettings* settings, std::string* error);

// How long a change waits for the store's lock: as long as it takes (the
// service's own threads), not at all (the looks between frames, tried again
// at the next), or a bounded time (a device's end).
enum class OnlineSimLockWait { Always, Never, Bounded };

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

    OnlineSimSessions(std::string folder, std::string deviceToken, Poster post, OnlineSimSettings settings = {},
                      OnlineSimLog log = {});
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
    int32_t Change(const std::function<int32_t(json_object* root, bool* changed)>& change,
                   OnlineSimLockWait wait = OnlineSimLockWait::Always);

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
    // its change counter stays; every deviceCheckSeconds also a look at the
    // locks of the devices seen.
    void Poll();
    // This device ends: its members and tickets leave the store, and its
    // lock file goes. Its last act.
    void End();
    // Whether the device of the token holds its lock (this device does).
    bool DeviceAlive(const std::string& deviceToken);
    const OnlineSimSettings& Settings() const { return m_settings; }

    // The asynchronous calls of a context (their completions holdable).
    int32_t StartWrite(const OnlineSimPlayer& player, const OnlineSession& session, OnlineSessionWriteMode mode,
                       OnlineSessionCompletion completion);
    int32_t StartRead(const OnlineSimPlayer& player, const OnlineSessionReference& reference,
                      OnlineSessionCompletion completion);

private:
    // The counter in the file's first bytes; -1 when there is none to read.
    int64_t PeekCounter();
    // Takes what devices that ended left out of the store (its lock held);
    // whether anything went.
    bool Sweep(json_object* root, int64_t now);
    // Whether the look at the devices is due (and then the next one set).
    bool CheckDue();
    // The devices the last look saw, by their locks: what an ended one
    // left is taken out.
    void CheckDevices();
    // The look at the devices is due again at the next poll.
    void Recheck();
    // Reads the store whose counter moved (taking out what ended devices
    // left, with `sweep`) and notifies the subscribers.
    void Look(int64_t peeked, bool sweep);

    struct Subscriber {
        std::weak_ptr<OnlineSimContext> context;
        std::string xboxUserId;
    };

    std::string m_folder;
    std::string m_deviceToken;
    std::string m_deviceAddress;
    Poster m_post;
    OnlineSimSettings m_settings;
    OnlineSimLog m_log;
    // This device's lock, held while it lives.
    int m_deviceLock = -1;
    bool m_saidNewer = false;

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
    // The other devices the last look saw, and when the next look at their
    // locks is due (steady clock, ns).
    std::vector<std::string> m_devices;
    int64_t m_nextCheck = 0;
    // When the earliest ticket this device filed runs out (100 ns units of
    // the real-time clock; 0 with none), and the last ticket filed.
    int64_t m_nextExpiry = 0;
    TicketFiled m_lastTicket;
    friend class OnlineSimMatchmakingService;
};
