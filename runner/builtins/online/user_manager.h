#pragma once
// The user manager: the runner's view of the device's player, one record in
// one list under one lock, filled from the online service's user object and
// kept current by a silent sign-in and by the service's sign-out
// notification. Sign-ins and sign-outs reach the game as System events
// (subtype 75) whose maps carry "event_type" and, for a user, "user": a
// pointer value whose 64 bits are the user's id.
//
// The user-list lock is recursive; every flag that a completion writes is
// read under it. Lock order: the request-list lock (taken with the
// user-list lock: the asynchronous pass holds it while the game's code runs
// the builtins), then the user-list lock, then the data-structure lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runner/builtins/online/xbox_live.h"
#include "platform/online/online_service.h"

class XUMuser : public std::enable_shared_from_this<XUMuser> {
public:
    std::shared_ptr<OnlineContext> context;
    std::shared_ptr<OnlineUser> user;
    std::string gameDisplayName = "None";
    std::string appDisplayName = "None";
    bool guest = false;
    bool signedIn = true;
    bool signingIn = false;
    uint32_t gamerscore = 0;
    int32_t reputation = 0;
    std::string xboxUserId;
    uint64_t userId = 0;
    int32_t subscriptionCount = 0;
    int64_t subscriptionToken = 0;
    bool subscribed = false;

    // The user's context, made on first use and kept; null (and nothing
    // kept, so that the next call tries again) when none can be made.
    std::shared_ptr<OnlineContext> GetContext();
    // The session-changed subscription, counted: the first registers the
    // handler, switches the session subscriptions on and activates the
    // real-time activity; the last unsubscription takes the handler and the
    // subscriptions away again.
    void SubscribeSessionChanges();
    void UnsubscribeSessionChanges();
    // Fills the names, the id text and the id from the user object.
    void Refresh();
};

using XUMuserList = std::vector<std::shared_ptr<XUMuser>>;

struct XboxLiveUserManagerState {
    std::shared_ptr<XUMuserList> users = std::make_shared<XUMuserList>();
    std::shared_ptr<OnlineUser> systemUser;
    void* dispatcher = nullptr;
    // The user whose storage the game's saves belong to (none at start).
    std::shared_ptr<OnlineUser> saveDataUser;
    int64_t signOutToken = 0;

    // Takes the sign-out notification back and forgets every record.
    void Reset();
};
extern XboxLiveUserManagerState g_XboxLiveUsers;

// The user-list lock (recursive; made with the process), taken after the
// request-list lock and let go before it.
void XUM_LockUserList();
void XUM_UnlockUserList();
class XUM_UserListGuard {
public:
    XUM_UserListGuard() { XUM_LockUserList(); }
    ~XUM_UserListGuard() { XUM_UnlockUserList(); }
    XUM_UserListGuard(const XUM_UserListGuard&) = delete;
    XUM_UserListGuard& operator=(const XUM_UserListGuard&) = delete;
};

// Starts the manager once the services are on: keeps the dispatcher, makes
// the system user, registers for sign-outs, refreshes the list and drops
// any save-data user.
void XUM_Init(void* dispatcher);
// The list (a reference added); callers that walk it hold the lock.
std::shared_ptr<XUMuserList> XUM_GetUserList();
// The system user (a reference added), under the lock.
std::shared_ptr<OnlineUser> XUM_GetSystemUser();
// The first record of the id; the caller holds the lock.
std::shared_ptr<XUMuser> XUM_FindUserById(uint64_t id);

// The service's completions.
void XUM_OnSilentSignInCompleted(const OnlineSignInResult& result);
void XUM_OnSignOutCompleted();

// A user id text as the 64-bit id (0 for an empty text).
uint64_t XboxLive_IdFromText(const std::string& text);
// Posts a System event {"event_type": type} with "user" when hasUser.
void XboxLive_PostUserEvent(const char* type, bool hasUser, uint64_t user);
