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

#include "platform/online/online_multiplayer.h"

// The service's error codes (32-bit, negative as a signed number).
inline constexpr int32_t kOnlineFailed = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kOnlineNotSignedIn = static_cast<int32_t>(0x8015DC0Bu);
// A synchronized session write that another write overtook.
inline constexpr int32_t kOnlineSessionConflict = static_cast<int32_t>(0x8019019Cu);
inline constexpr int32_t kOnlineUserCanceled = static_cast<int32_t>(0x800704C7u);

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
    // Looks for sessions that changed since the last look (another device's
    // writes too) and notifies their subscribed members' contexts.
    virtual void PollSessionChanges() {}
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
