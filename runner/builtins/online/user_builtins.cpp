// The user builtins: the users the runner knows, their names, ids and
// flags, and the account picker, whose outcome comes back as a System event
// and then a Dialog event. Each reads the user manager's list under the
// user-list lock.

#include "runner/builtins/online/user_builtins.h"

#include <string>

#include "runner/builtins/online/user_manager.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/arg_pointer.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

constexpr int32_t kDialogEvent = 63;

// The first record (null with an empty list); the caller holds the lock.
XUMuser* FirstUser()
{
    // The pointer is borrowed from the list, so it may be used only while the caller's guard
    // lives.
    const XUMuserList& list = *g_XboxLiveUsers.users;
    return list.empty() ? nullptr : list[0].get();
}

// The record of the user argument (argument 0); the caller holds the lock.
XUMuser* UserArgument(RValue* args) { return XUM_FindUserById(Arg_GetPointer(args, 0)).get(); }

void SetText(RValue& result, const std::string& text) { ZVCreateString(&result, text.c_str()); }

// A display name with every "#" escaped (the game's text drawing reads "#"
// as a line break).
void SetDisplayName(RValue& result, std::string (*pick)(const XUMuser&), const char* notFound)
{
    // Covers the pick as well, which copies the name out of the record. The three name builtins
    // share this path, ignore their arguments and answer for the first user; without users the
    // result is an empty text.
    XUM_UserListGuard guard;
    const XUMuser* first = FirstUser();
    if (first == nullptr) {
        SetText(result, "");
        DebugConsole->Output("%s", notFound);
        return;
    }
    SetText(result, XboxLive_EscapeHashes(pick(*first)));
}

std::string GameName(const XUMuser& user) { return user.gameDisplayName; }
std::string AppName(const XUMuser& user) { return user.appDisplayName; }

void F_GetUserCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    XUM_UserListGuard guard;
    result = RValue_Real(static_cast<double>(g_XboxLiveUsers.users->size()));
}

void F_GetUser(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The null pointer is the answer of both early exits below: a wrong argument, and an index
    // outside the list.
    result = RValue_Pointer(0);
    // The count is tested first, so args[0] is not read in a call without arguments.
    if (argc != 1 || RValue_Kind(&args[0]) != VALUE_REAL) {
        Error_Show("xboxone_get_user() - argument should be a user number but it is not.", false);
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    XUM_UserListGuard guard;
    const XUMuserList& list = *g_XboxLiveUsers.users;
    // The negative test comes before the cast to an unsigned type. With two users the indexes 0
    // and 1 are valid, and 2 is logged and answers null.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        DebugConsole->Output("xboxone_get_user() - index %d out of range\n", index);
        return;
    }
    result = RValue_Pointer(list[static_cast<size_t>(index)]->userId);
}

void SetSystemUser(RValue& result)
{
    const std::shared_ptr<OnlineUser> system = XUM_GetSystemUser();
    // Asks for the system user instead of the first record in the list. Without one the result is
    // the null pointer; otherwise the id text is turned into the 64-bit value that the other
    // builtins take as their user argument.
    result = RValue_Pointer(system != nullptr ? XboxLive_IdFromText(system->XboxUserId()) : 0);
}

void F_GetActivatingUser(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_Pointer(0);
    if (argc != 0) {
        Error_Show("xboxone_get_activating_user() - doesn't take any arguments", false);
        return;
    }
    SetSystemUser(result);
}

void F_UserForPad(RValue& result, CInstance*, CInstance*, int, RValue*) { SetSystemUser(result); }

void F_GeneratePlayerSessionId(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Starts empty and goes into the result even after an error, so the caller gets a text in both
    // cases.
    std::string guid;
    const int32_t error = Online_Service().NewGuid(&guid);
    if (error != 0)
        DebugConsole->Output("xboxone_generate_player_session_id() - exception - 0x%08x\n",
                             static_cast<uint32_t>(error));
    SetText(result, guid);
}

void F_GameDisplayName(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetDisplayName(result, GameName, "xboxlive_gamedisplayname_for_user() - user not found");
}
void F_AppDisplayName(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetDisplayName(result, AppName, "xboxlive_appdisplayname_for_user() - user not found");
}
void F_GamertagForUser(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The gamertag is the game display name under another builtin; only the console line differs
    // from F_GameDisplayName.
    SetDisplayName(result, GameName, "xboxlive_gamertag_for_user() - user not found");
}

void F_UserIsSignedIn(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    XUM_UserListGuard guard;
    const XUMuser* first = FirstUser();
    // The call's arguments are not read: the answer is about the first record, and 0 when there is
    // none. F_UserIsSigningIn follows the same rule.
    result = RValue_Real(first != nullptr && first->signedIn ? 1.0 : 0.0);
}

void F_UserIsSigningIn(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    XUM_UserListGuard guard;
    const XUMuser* first = FirstUser();
    result = RValue_Real(first != nullptr && first->signingIn ? 1.0 : 0.0);
}

void F_UserIdForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XUM_UserListGuard guard;
    // Unlike the statistics builtins, this lookup has no fallback to the last record: an unknown
    // id answers an empty text and a console line.
    const XUMuser* user = UserArgument(args);
    if (user == nullptr) {
        SetText(result, "");
        DebugConsole->Output("xboxone_user_id_for_user() - user not found\n");
        return;
    }
    SetText(result, user->xboxUserId);
}

void F_UserIsActive(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XUM_UserListGuard guard;
    // Active means here that a record with this id is in the list; the sign-in flag is not looked
    // at.
    result = RValue_Real(UserArgument(args) != nullptr ? 1.0 : 0.0);
}

void F_UserIsGuest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XUM_UserListGuard guard;
    const XUMuser* user = UserArgument(args);
    // An id without a record answers 0, the same as a known user who is no guest.
    result = RValue_Real(user != nullptr && user->guest ? 1.0 : 0.0);
}

void F_UserIsRemote(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XUM_UserListGuard guard;
    UserArgument(args);
    // The answer is 0 whether or not the argument names a known user.
    result = RValue_Real(0.0);
}

// A lookup whose found user answers `found` and whose missing one answers
// `missing` with the console line.
template <typename Found>
void Lookup(RValue& result, RValue* args, RValue missing, const char* line, Found found)
{
    XUM_UserListGuard guard;
    // Set first, so the missing user needs only the console line. A found user's function runs
    // under the guard, because it reads the record through a borrowed pointer.
    result = missing;
    const XUMuser* user = UserArgument(args);
    if (user == nullptr) {
        DebugConsole->Output("%s", line);
        return;
    }
    result = found(*user);
}

void F_AgeGroupForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A known user answers 0 and an unknown one -1, so the result still tells the two apart.
    Lookup(result, args, RValue_Real(-1.0), "xboxone_agegroup_for_user() - user not found",
           [](const XUMuser&) { return RValue_Real(0.0); });
}

void F_GamerscoreForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Lookup(result, args, RValue_Real(-1.0), "xboxone_gamerscore_for_user() - user not found",
           [](const XUMuser& user) { return RValue_Real(static_cast<double>(user.gamerscore)); });
}

void F_ReputationForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Lookup(result, args, RValue_Real(-1.0), "xboxone_reputation_for_user() - user not found",
           [](const XUMuser& user) { return RValue_Real(static_cast<double>(user.reputation)); });
}

void F_PadCountForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Lookup(result, args, RValue_Real(0.0), "xboxone_pad_count_for_user() - user not found",
           [](const XUMuser&) { return RValue_Real(0.0); });
}

void F_PadForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Both outcomes answer -1 here; only the console line shows that the user was not found.
    Lookup(result, args, RValue_Real(-1.0), "xboxone_pad_for_user() - user not found",
           [](const XUMuser&) { return RValue_Real(-1.0); });
    Arg_GetInt32(args, 1);
}

void F_SponsorForUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Lookup(result, args, RValue_Pointer(0), "xboxone_sponsor_for_user() - user not found",
           [](const XUMuser&) { return RValue_Pointer(0); });
}

void F_ShowProfileCardForUser(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count comes first, so neither argument is read unless there are two. A wrong call shows
    // the error and then answers 0 like a correct one.
    if (argc != 2 || RValue_Kind(&args[0]) != VALUE_PTR || RValue_Kind(&args[1]) != VALUE_PTR)
        Error_Show("xboxone_show_profile_card_for_user() - incorrect argument format", false);
    result = RValue_Real(0.0);
}

// ---- the account picker ----

// The request's user data: the signed-in user's id is its second word.
struct AccountPickerRecord {
    uint64_t reserved;
    uint64_t user;
    uint64_t spare;
};

int32_t AccountPicker_ProcessResult(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut)
{
    const auto* record = static_cast<const AccountPickerRecord*>(userData);
    // The map is made only when the completed request is processed, so it carries the user id that
    // the sign-in wrote into the record before completing. Its "id" is the number that
    // F_ShowAccountPicker returned, by which the game can match the event to its call.
    const DsMapPair pairs[] = {{"id", static_cast<double>(context->m_id), nullptr},
                               {"type", 0.0, "xboxone_accountpicker"},
                               {"pad_index", -1.0, nullptr}};
    const int32_t map = DsMap_CreateFromPairs(3, pairs);
    DsMap_AddPointer(map, "user", reinterpret_cast<void*>(static_cast<uintptr_t>(record->user)));
    *mapOut = map;
    return kDialogEvent;
}

void AccountPicker_FreeRequest(HTTP_REQ_CONTEXT* context)
{
    // The record holds plain numbers, so freeing its memory is enough; the pointer is cleared so
    // that it does not dangle.
    MemoryManager::Free(context->m_pUserData);
    context->m_pUserData = nullptr;
}

// Completes the picker's request (behind every event posted before it, so
// that the sign-in's System event comes first); the caller holds the
// request-list lock. A request its game let go of is still completed, so
// that the pass deletes it.
void CompleteRequest(int32_t id)
{
    HTTP_REQ_CONTEXT* request = AsyncRequest_Find(id);
    // A request that has already left the list needs no completion, so this is no error.
    if (request == nullptr) return;
    AsyncRequest_MoveToEnd(request);
    request->m_status = kRequestComplete;
}

void AccountPicker_OnSignInCompleted(int32_t id, const OnlineSignInResult& result)
{
    // The user-list lock is taken before the request-list lock, as in F_ShowAccountPicker. Taking
    // them the other way round in one place could leave two threads waiting for each other.
    XUM_UserListGuard users;
    AsyncRequestList_AutoLock requests;
    XUMuser* first = FirstUser();
    if (first == nullptr) {
        DebugConsole->Output("User list corrupted\n");
        // Without a first user there are no flags to change, but the request is still completed,
        // so that the picker does not stay open in the list.
        CompleteRequest(id);
        return;
    }
    // A missing result leaves the signedIn flag as it was and posts no System event; the game
    // hears of it only through the Dialog event.
    if (!result.haveResult) {
        DebugConsole->Output("Could not get result of SignInAsync\n");
    } else if (result.status != 0) {
        first->signedIn = false;
        DebugConsole->Output("Xbox Live sign-in failed\n");
        XboxLive_PostUserEvent("user sign in failed", false, 0);
    } else {
        const uint64_t user = XboxLive_IdFromText(first->user->XboxUserId());
        // Written before CompleteRequest, because the Dialog event takes its user from this
        // record. If the request is gone, the sign-in still counts and its System event still goes
        // out.
        if (HTTP_REQ_CONTEXT* request = AsyncRequest_Find(id))
            static_cast<AccountPickerRecord*>(request->m_pUserData)->user = user;
        first->signedIn = true;
        first->Refresh();
        DebugConsole->Output("Xbox Live sign-in succeeded\n");
        // Must stay ahead of CompleteRequest below, which moves the picker's request to the end of
        // the list and so behind this event.
        XboxLive_PostUserEvent("user signed in", true, user);
    }
    // Cleared after success and failure alike; while it is set, F_ShowAccountPicker refuses to
    // start another picker.
    first->signingIn = false;
    CompleteRequest(id);
}

void F_ShowAccountPicker(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The answer for a picker that does not start: no users, the first user already signed in, or
    // a sign-in already under way.
    result = RValue_Real(-1.0);
    // Held until the function returns, so a completion on another thread waits at its own guard
    // until the flags and the request are settled here.
    XUM_UserListGuard guard;
    XUMuser* first = FirstUser();
    if (first == nullptr || first->signedIn || first->signingIn) return;
    auto* record = static_cast<AccountPickerRecord*>(MemoryManager::Alloc(sizeof(AccountPickerRecord), true));
    auto* request = new HTTP_REQ_CONTEXT(nullptr, AccountPicker_ProcessResult, AccountPicker_FreeRequest, record, true);
    // Copied because the completion gets the id and not the pointer: the request belongs to the
    // request list and may be gone by the time the sign-in ends.
    const int32_t id = request->m_id;
    first->signingIn = true;
    // A record without an OnlineUser counts as a failed start, so it takes the same way out as a
    // SignInAsync that returns an error.
    const int32_t started =
        first->user != nullptr
            ? first->user->SignInAsync(g_XboxLiveUsers.dispatcher,
                                       [id](const OnlineSignInResult& r) { AccountPicker_OnSignInCompleted(id, r); })
            : kOnlineFailed;
    if (started != 0) {
        // Withdrawn: its Dialog event answers with the null user, and a later
        // picker may start.
        DebugConsole->Output("Could not call SignInAsync\n");
        first->signingIn = false;
        AsyncRequestList_AutoLock requests;
        // Completed rather than unlinked, unlike a statistics read that did not start: the call
        // returns -1, yet its Dialog event still follows.
        CompleteRequest(id);
        return;
    }
    result = RValue_Real(static_cast<double>(id));
}

} // namespace

std::string XboxLive_EscapeHashes(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        // Puts a backslash before each "#", so "a#b" becomes "a\#b"; the other characters pass
        // unchanged. The 8 spare bytes reserved above save a reallocation for up to eight hashes,
        // and more of them just make the string grow.
        if (c == '#') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Filled by position, so the order must follow the members of XboxLiveUserFunctions. The functions
// have the same signature, so the compiler would not notice two swapped entries.
const XboxLiveUserFunctions kXboxLiveUserFunctions = {
    F_GetUserCount,      F_GetUser,           F_GetActivatingUser,   F_UserIsActive,
    F_UserIsGuest,       F_UserIsSignedIn,    F_UserIsSigningIn,     F_UserIsRemote,
    F_GameDisplayName,   F_AppDisplayName,    F_GamertagForUser,     F_UserIdForUser,
    F_AgeGroupForUser,   F_GamerscoreForUser, F_ReputationForUser,   F_UserForPad,
    F_PadCountForUser,   F_PadForUser,        F_SponsorForUser,      F_ShowAccountPicker,
    F_ShowProfileCardForUser, F_GeneratePlayerSessionId,
};
