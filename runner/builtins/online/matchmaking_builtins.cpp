// The matchmaking builtins. Those that take a user hold the user-list lock
// for the whole call (before the session-manager lock, which the manager's
// operations take) and find the user's record by its id, falling back to the
// last record of the list when no record has the id.

#include "runner/builtins/online/matchmaking_builtins.h"

#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "platform/online/online_service.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/arg_pointer.h"
#include "runner/foundation/console.h"
#include "runner/foundation/rvalue.h"

namespace {

// The platform's visibility values a create asks for.
constexpr int32_t kVisibilityUseTemplate = 1;
constexpr int32_t kVisibilityPrivate = 2;
constexpr int32_t kVisibilityOpen = 5;

void Say(const char* builtin, const char* what) { DebugConsole->Output("%s() - error: %s\n", builtin, what); }

// The common steps of the builtins that take a user: the record of the
// user argument (the last record when none has its id), or null after the
// builtin's line. The caller holds the user-list lock.
std::shared_ptr<XUMuser> SignedInUser(const char* builtin, RValue* args)
{
    const XUMuserList& list = *g_XboxLiveUsers.users;
    if (list.empty()) {
        Say(builtin, "no signed in users");
        return nullptr;
    }
    const uint64_t id = Arg_GetPointer(args, 0);
    std::shared_ptr<XUMuser> record = list.back();
    for (const std::shared_ptr<XUMuser>& listed : list) {
        if (listed->userId == id) {
            record = listed;
            break;
        }
    }
    if (!record->signedIn) {
        Say(builtin, "specified user not signed in");
        return nullptr;
    }
    return record;
}

// A new GUID's text without its braces; false when none could be made.
bool NewSessionName(std::string* name)
{
    std::string guid;
    if (Online_Service().NewGuid(&guid) != 0) return false;
    if (!guid.empty() && guid.front() == '{') guid.erase(0, 1);
    if (!guid.empty() && guid.back() == '}') guid.pop_back();
    *name = guid;
    return true;
}

int32_t PlatformVisibility(int32_t visibility)
{
    if (visibility == 0) return kVisibilityUseTemplate;
    if (visibility == 2) return kVisibilityPrivate;
    return kVisibilityOpen;
}

std::string Text(RValue* args, int i)
{
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

// Create and find: a new session of this user, written by the task the
// call starts; the result is the task's request id.
void SessionSetup(RValue& result, int argc, RValue* args, bool create)
{
    const char* builtin = create ? "xboxone_matchmaking_create" : "xboxone_matchmaking_find";
    result = RValue_Real(-1.0);
    XUM_UserListGuard users;
    const std::shared_ptr<XUMuser> record = SignedInUser(builtin, args);
    if (record == nullptr) return;
    const int first = create ? 2 : 1;
    const std::string templateName = Text(args, first);
    const std::string hopperName = Text(args, first + 1);
    const std::string associationName = Text(args, first + 2);
    const std::string ticketAttributes = argc > first + 3 ? Text(args, first + 3) : std::string();
    const int32_t visibility = create ? PlatformVisibility(Arg_GetInt32(args, 1)) : kVisibilityUseTemplate;

    const std::shared_ptr<SecureDeviceAssociationTemplate> associationTemplate =
        SecureDeviceAssociationTemplate::GetTemplateByName(associationName);
    std::string name;
    if (!NewSessionName(&name)) {
        Say(builtin, "secure device association template not recognised");
        return;
    }
    if (record->GetContext() == nullptr) {
        Say(builtin, "no xbox live context");
        return;
    }
    // This user joins the new session as its only member; the service
    // stamps its device's token and address when the task writes it.
    auto session = std::make_shared<OnlineSession>();
    session->reference = {XboxLive_ServiceConfigurationId, templateName, name};
    session->visibility = visibility;
    session->members.push_back({record->xboxUserId, "", "", ""});
    session->currentUser = 0;

    std::shared_ptr<XSMtaskBase> task;
    if (create) {
        auto made = std::make_shared<XSMtaskCreateSession>();
        made->hopperName = hopperName;
        made->ticketAttributes = ticketAttributes;
        made->state.store(XSMtaskCreateSession::InitialSession);
        task = made;
    } else {
        auto made = std::make_shared<XSMtaskFindSession>();
        made->hopperName = hopperName;
        made->ticketAttributes = ticketAttributes;
        made->associationTemplateName = associationName;
        made->state.store(XSMtaskFindSession::InitialSession);
        task = made;
    }
    task->session = session;
    task->user = record;
    task->requestId = XSM_NextRequestId();
    XSM_AddTask(task);
    XSM_AddSession(session, associationTemplate, hopperName, ticketAttributes);
    result = RValue_Real(task->requestId);
}

void F_MatchmakingCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SessionSetup(result, argc, args, true);
}

void F_MatchmakingFind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SessionSetup(result, argc, args, false);
}

void F_MatchmakingStart(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    XUM_UserListGuard users;
    const std::shared_ptr<XUMuser> record = SignedInUser("xboxone_matchmaking_start", args);
    if (record == nullptr) return;
    record->SubscribeSessionChanges();
    result = RValue_Real(0.0);
}

// Lets go of the connections this device holds to the other members of a
// session it leaves: a host holds one to every member, a member only to the
// host; every member's chat connection goes too.
void ReleaseMemberConnections(const XSMsession& record)
{
    if (record.session == nullptr) return;
    const OnlineSessionMember* current = record.session->CurrentUser();
    if (current == nullptr) return;
    const std::shared_ptr<SecureDeviceAssociationTemplate> chat =
        SecureDeviceAssociationTemplate::GetTemplateByName("GameChatTraffic");
    const std::string& hostToken = record.session->hostDeviceToken;
    const bool isHost = !hostToken.empty() && hostToken == current->deviceToken;
    for (const OnlineSessionMember& member : record.session->members) {
        if (member.xboxUserId == current->xboxUserId) continue;
        if (isHost || member.deviceToken == hostToken) XSM_ReleaseConnection(record.associationTemplate);
        XSM_ReleaseConnection(chat);
    }
}

// This device's user leaves the record's session: its connections go, the
// service is told (not awaited) and the record ends. False when the write
// could not start (the record ends all the same: the game is done with it).
bool LeaveSession(const XSMsession& record)
{
    ReleaseMemberConnections(record);
    OnlineSession left = *record.session;
    XSM_LeaveSession(left);
    const std::shared_ptr<OnlineContext> context = record.user != nullptr ? record.user->GetContext() : nullptr;
    OnlineMultiplayer* multiplayer = context != nullptr ? context->MultiplayerService() : nullptr;
    const int32_t started =
        multiplayer != nullptr
            ? multiplayer->WriteSessionAsync(left, OnlineSessionWriteMode::CreateOrUpdate, [](int32_t, OnlineSessionPtr) {})
            : kOnlineFailed;
    XSM_EndSession(record.session);
    return started == 0;
}

void F_MatchmakingStop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    XUM_UserListGuard users;
    const std::shared_ptr<XUMuser> record = SignedInUser("xboxone_matchmaking_stop", args);
    if (record == nullptr) return;
    bool written = true;
    {
        XSM_LockGuard guard;
        // Ending a session takes it out of the list: walk a copy.
        const std::vector<std::shared_ptr<XSMsession>> sessions = g_XboxLiveSessions.sessions;
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
            const XSMsession& session = **it;
            if (session.session == nullptr || session.user == nullptr || session.user->userId != record->userId)
                continue;
            written = LeaveSession(session) && written;
        }
    }
    record->UnsubscribeSessionChanges();
    // A leave the service was never told of is the game's to know.
    result = RValue_Real(written ? 0.0 : -1.0);
}

void F_MatchmakingSessionLeave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    const int32_t id = Arg_GetInt32(args, 0);
    if (id < 0) return;
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(id);
    if (record == nullptr || record->session == nullptr) {
        DebugConsole->Output("Could not find session to leave\n");
        return;
    }
    const int32_t requestId = XSM_NextRequestId();
    XSMevent event;
    event.status = "session_left";
    event.sessionId = id;
    event.hasRequestId = true;
    event.requestId = requestId;
    XSM_PostEvent(event);
    XUM_UserListGuard users;
    if (LeaveSession(*record)) result = RValue_Real(requestId);
}

void F_MatchmakingSessionGetUsers(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    const int32_t id = Arg_GetInt32(args, 0);
    if (id < 0) return;
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(id);
    if (record == nullptr || record->session == nullptr) return;
    const OnlineSessionPtr session = record->session;
    const DsMapPair head[] = {{"id", kXSMmatchmakingSession, nullptr}, {"status", 0.0, "session_list_user_results"}};
    const int32_t map = DsMap_CreateFromPairs(2, head);
    int32_t listed = 0;
    for (const OnlineSessionMember& member : session->members) {
        if (member.xboxUserId.empty()) continue;
        char key[256];
        std::snprintf(key, sizeof key, "userId%d", listed);
        DsMap_AddPointer(map, key, reinterpret_cast<void*>(static_cast<uintptr_t>(XboxLive_IdFromText(member.xboxUserId))));
        std::snprintf(key, sizeof key, "userIsOwner%d", listed);
        DsMap_AddReal(map, key, member.deviceToken == session->hostDeviceToken ? 1.0 : 0.0);
        ++listed;
    }
    DsMap_AddReal(map, "num_results", listed);
    DsMap_AddReal(map, "error", 0.0);
    result = RValue_Real(map);
}

void F_MatchmakingSetJoinableSession(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    XUM_UserListGuard users;
    if (g_XboxLiveUsers.users->empty()) {
        DebugConsole->Output("xboxone_matchmaking_set_joinable_session() - error: no signed in users\n");
        return;
    }
    const std::shared_ptr<XUMuser> record = XUM_FindUserById(Arg_GetPointer(args, 0));
    const std::shared_ptr<OnlineContext> context = record != nullptr ? record->GetContext() : nullptr;
    OnlineMultiplayer* multiplayer = context != nullptr ? context->MultiplayerService() : nullptr;
    if (multiplayer == nullptr) {
        DebugConsole->Output("xboxone_matchmaking_set_joinable_session - exception occurred getting live context\n");
        return;
    }
    const auto id = static_cast<int32_t>(Arg_GetReal(args, 1));
    const std::shared_ptr<XSMsession> session = XSM_FindSessionById(id);
    auto completed = [](int32_t error) {
        if (error == 0) DebugConsole->Output("xboxone_matchmaking_set_joinable_session AOK status %d\n", 1);
        else DebugConsole->Output("xboxone_matchmaking_set_joinable_session all gone wrong\n");
    };
    int32_t started = 0;
    if (session != nullptr && session->session != nullptr)
        started = multiplayer->SetActivityAsync(session->session->reference, completed);
    else if (id == -1) started = multiplayer->ClearActivityAsync(XboxLive_ServiceConfigurationId, completed);
    if (started != 0) completed(started);
}

void F_MatchmakingSetFindTimeout(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_XboxLiveFindTimeout.seconds = Arg_GetInt32(args, 0);
    result = RValue_Real(0.0);
}

// The join both join builtins share: a join task of the user (the last
// record when none has the id) for the session the handle names.
int32_t JoinByHandle(uint64_t userId, const std::string& handle, const std::string& associationName)
{
    if (handle.empty()) {
        DebugConsole->Output("PrivOnProtocolActivation - no handle to join on!");
        return -1;
    }
    XUM_UserListGuard users;
    const XUMuserList& list = *g_XboxLiveUsers.users;
    if (list.empty()) return -1;
    std::shared_ptr<XUMuser> record = list.back();
    for (const std::shared_ptr<XUMuser>& listed : list) {
        if (listed->userId == userId) {
            record = listed;
            break;
        }
    }
    if (record->GetContext() == nullptr) {
        DebugConsole->Output("join session - exception occurred getting live context\n");
        return -1;
    }
    // The session is known only by its handle until the join write names it.
    auto session = std::make_shared<OnlineSession>();
    session->members.push_back({record->xboxUserId, "", "", ""});
    session->currentUser = 0;
    auto task = std::make_shared<XSMtaskJoinSession>();
    task->session = session;
    task->user = record;
    task->associationTemplateName = associationName;
    task->handleId = handle;
    task->requestId = XSM_NextRequestId();
    task->state.store(XSMtaskJoinSession::ProcessUpdatedSession);
    XSM_AddTask(task);
    return task->requestId;
}

bool SameTextIgnoringCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

void F_MatchmakingJoinSession(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string handle = Text(args, 1);
    const uint64_t user = Arg_GetPointer(args, 0);
    result = RValue_Real(JoinByHandle(user, handle, Text(args, 2)));
}

void F_MatchmakingJoinInvite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    const std::string uri = Text(args, 1);
    const std::string kind = Text(args, 2);
    std::string handle;
    if (SameTextIgnoringCase(kind, "inviteHandleAccept") || SameTextIgnoringCase(kind, "activityHandleJoin")) {
        const auto entries = OnlineUri_QueryEntries(uri);
        if (entries.size() < 3) return;
        handle = entries[1].second;
    }
    const uint64_t user = Arg_GetPointer(args, 0);
    result = RValue_Real(JoinByHandle(user, handle, Text(args, 3)));
}

} // namespace

const XboxLiveMatchmakingFunctions kXboxLiveMatchmakingFunctions = {
    F_MatchmakingCreate,        F_MatchmakingFind,         F_MatchmakingStart,
    F_MatchmakingStop,          F_MatchmakingSessionGetUsers, F_MatchmakingSessionLeave,
    F_MatchmakingSetJoinableSession, F_MatchmakingJoinInvite, F_MatchmakingJoinSession,
    F_MatchmakingSetFindTimeout,
};
