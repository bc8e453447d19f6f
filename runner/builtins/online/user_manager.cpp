/*
 * Keeps one record for the device's player in step with the online service and turns sign-ins and
 * sign-outs into game events. XUM_Init stores the system user and dispatcher, then
 * XUM_RefreshUsers builds a new list around that user and, when it is not signed in, asks for a
 * silent sign-in. The service answers through the two completion functions, which change the first
 * record and post the event under the same lock. Records also count session subscriptions, so that
 * one handler serves several requests.
 */
#include "runner/builtins/online/user_manager.h"

#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"
#include "runner/foundation/platform_string.h"

XboxLiveUserManagerState g_XboxLiveUsers;

namespace {

// Machinery, not state: the lock outlives every record it guards.
std::recursive_mutex& UserListLock()
{
    static std::recursive_mutex lock;
    return lock;
}

constexpr int32_t kSystemEvent = 75;

} // namespace

// The request-list lock first: the asynchronous pass holds it while the
// game's code runs the builtins that take this one, and what holds this one
// posts events under it.
void XUM_LockUserList()
{
    AsyncRequestList_Lock();
    UserListLock().lock();
}

void XUM_UnlockUserList()
{
    UserListLock().unlock();
    AsyncRequestList_Unlock();
}

void XboxLiveUserManagerState::Reset()
{
    XUM_UserListGuard guard;
    // A token of 0 means no handler was registered. The handler goes before the state is replaced,
    // since the assignment sets the token back to 0.
    if (signOutToken != 0) Online_Service().RemoveSignOutHandler(signOutToken);
    *this = XboxLiveUserManagerState{};
}

uint64_t XboxLive_IdFromText(const std::string& text)
{
    PlatformString wide = UTF8_ToPlatformString(text.c_str());
    const uint64_t id = PlatformString_ToUInt64(wide, nullptr);
    PlatformString_Release(&wide);
    return id;
}

void XboxLive_PostUserEvent(const char* type, bool hasUser, uint64_t user)
{
    const DsMapPair pair = {"event_type", 0.0, type};
    const int32_t map = DsMap_CreateFromPairs(1, &pair);
    // The id goes in as a pointer because a double holds every integer exactly only up to 2^53
    // (9007199254740992); 9007199254740993 as a real would come out one lower.
    if (hasUser) DsMap_AddPointer(map, "user", reinterpret_cast<void*>(static_cast<uintptr_t>(user)));
    CreateAsyncEventWithDSMap(map, kSystemEvent);
}

void XUMuser::Refresh()
{
    gameDisplayName = user->Gamertag();
    appDisplayName = user->Gamertag();
    xboxUserId = user->XboxUserId();
    userId = XboxLive_IdFromText(xboxUserId);
}

std::shared_ptr<OnlineContext> XUMuser::GetContext()
{
    if (context == nullptr) context = Online_Service().CreateContext(user, nullptr);
    return context;
}

void XUMuser::SubscribeSessionChanges()
{
    const std::shared_ptr<OnlineContext> live = GetContext();
    if (live == nullptr) return;
    // Two calls take the count from 0 to 1 to 2, and only the first reaches this block; of the two
    // matching removals, only the one from 1 to 0 undoes it.
    if (subscriptionCount == 0) {
        // The handler keeps the record only weakly: a record that went takes
        // no more notifications.
        const std::weak_ptr<XUMuser> self = weak_from_this();
        subscriptionToken = live->AddSessionChangedHandler([self](const OnlineSessionChange& change) {
            if (const std::shared_ptr<XUMuser> record = self.lock()) XSM_OnSessionChangedEvent(record, change);
        });
        live->SetSessionSubscriptionsEnabled(true);
        live->ActivateRealTimeActivity();
        subscribed = true;
    }
    ++subscriptionCount;
}

void XUMuser::UnsubscribeSessionChanges()
{
    const std::shared_ptr<OnlineContext> live = GetContext();
    if (live == nullptr || subscriptionCount <= 0) return;
    if (--subscriptionCount == 0) {
        live->SetSessionSubscriptionsEnabled(false);
        subscribed = false;
        live->RemoveSessionChangedHandler(subscriptionToken);
    }
}

void XUM_Init(void* dispatcher)
{
    {
        XUM_UserListGuard guard;
        g_XboxLiveUsers.dispatcher = dispatcher;
        g_XboxLiveUsers.systemUser = Online_Service().CreateUser();
        g_XboxLiveUsers.signOutToken = Online_Service().AddSignOutHandler(&XUM_OnSignOutCompleted);
    }
    // Needs the system user and dispatcher stored above: the silent sign-in is started with both.
    XUM_RefreshUsers();
    XUM_UserListGuard guard;
    g_XboxLiveUsers.saveDataUser.reset();
}

void XUM_RefreshUsers()
{
    XUM_UserListGuard guard;
    // A new list replaces the old one instead of the old one being cleared, so a caller still
    // holding a list from XUM_GetUserList keeps its records alive.
    g_XboxLiveUsers.users = std::make_shared<XUMuserList>();
    auto record = std::make_shared<XUMuser>();
    const std::shared_ptr<OnlineUser>& system = g_XboxLiveUsers.systemUser;
    record->user = system;
    if (system != nullptr) {
        record->Refresh();
        record->signedIn = system->IsSignedIn();
    } else {
        // A record starts with signedIn true, so a missing system user has to clear it.
        record->signedIn = false;
    }
    g_XboxLiveUsers.users->push_back(record);
    if (record->signedIn) return;
    record->signingIn = true;
    const int32_t started =
        system != nullptr ? system->SignInSilentlyAsync(g_XboxLiveUsers.dispatcher, &XUM_OnSilentSignInCompleted)
                          : kOnlineFailed;
    if (started != 0) DebugConsole->Output("Could not call SignInSilentlyAsync\n");
}

std::shared_ptr<XUMuserList> XUM_GetUserList()
{
    XUM_UserListGuard guard;
    return g_XboxLiveUsers.users;
}

std::shared_ptr<OnlineUser> XUM_GetSystemUser()
{
    XUM_UserListGuard guard;
    return g_XboxLiveUsers.systemUser;
}

std::shared_ptr<XUMuser> XUM_FindUserById(uint64_t id)
{
    // Null records are skipped; id 0 matches a record that was never filled, whose userId is still
    // 0.
    for (const std::shared_ptr<XUMuser>& record : *g_XboxLiveUsers.users)
        if (record != nullptr && record->userId == id) return record;
    return nullptr;
}

void XUM_OnSilentSignInCompleted(const OnlineSignInResult& result)
{
    XUM_UserListGuard users;
    AsyncRequestList_AutoLock requests;
    const XUMuserList& list = *g_XboxLiveUsers.users;
    if (list.empty() || list[0] == nullptr) {
        DebugConsole->Output("user list corrupted\n");
        return;
    }
    if (!result.haveResult) {
        DebugConsole->Output("Could not get SignInSilentlyAsync result\n");
        return;
    }
    XUMuser& record = *list[0];
    if (result.status != 0) {
        record.signedIn = false;
        DebugConsole->Output("Silent Xbox Live sign-in failed\n");
        XboxLive_PostUserEvent("user sign in failed", false, 0);
    } else {
        record.signedIn = true;
        // The names and id are read again before the event is posted, so the map carries the id of
        // the user who has just signed in.
        record.Refresh();
        DebugConsole->Output("Silent Xbox Live sign-in succeeded\n");
        XboxLive_PostUserEvent("user signed in", true, record.userId);
    }
    record.signingIn = false;
}

void XUM_OnSignOutCompleted()
{
    XUM_UserListGuard users;
    const XUMuserList& list = *g_XboxLiveUsers.users;
    if (list.empty() || list[0] == nullptr) return;
    XboxLive_PostUserEvent("user signed out", true, XboxLive_IdFromText(list[0]->xboxUserId));
    // The record stays in the list with its names and ids; only the flag tells that the player has
    // gone.
    list[0]->signedIn = false;
}
