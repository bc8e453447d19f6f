/*
 * Keeps the shared lists of sessions, running tasks and queued session changes, and moves them
 * forward once per XSM_Update. An update polls the online service, applies queued changes that are
 * newer than their session's record, then steps the tasks. Tasks register sessions through
 * XSM_AddSession and results leave as async events through XSM_PostEvent. A session is identified
 * by its percent-decoded name together with its current user. Code here that holds both the
 * user-list lock and the session lock takes the user-list lock first, and queued changes have a
 * mutex of their own.
 */
#include "runner/builtins/online/session_manager.h"

#include <cinttypes>
#include <cstdlib>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live.h"
#include "platform/online/online_service.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"

// Three locks divide this state: lock for the sessions, tasks and id counters, changeRecordLock
// for changedRecords, and waitLock for stopWaits and runningWaits.
XboxLiveSessionManagerState g_XboxLiveSessions;

namespace {

constexpr int32_t kSocialEvent = 70;
// Sent as the "id" entry of each map that XSM_PostEvent builds.
constexpr double kMatchmakingSession = 3002.0;

// Gives -1 for a character that is not a hex digit, which XSM_DecodeName tests before it combines
// two digits; 'b' and 'B' both give 11.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A null template gives an empty name, so XSM_AddSession can compare two records without testing
// their pointers.
std::string TemplateName(const std::shared_ptr<SecureDeviceAssociationTemplate>& associationTemplate)
{
    return associationTemplate != nullptr ? associationTemplate->name : std::string();
}

// Same decoded name and same current user: one session of one local user.
bool SameSessionAndUser(const OnlineSession* a, const OnlineSession* b)
{
    // Two null sessions do not match, since the name test fails on null. Two sessions of the same
    // name without a current user do match, as both ids are empty.
    return XSM_SameSessionName(a, b) && XSM_CurrentUserId(a) == XSM_CurrentUserId(b);
}

} // namespace

// Raises the flag, then blocks until runningWaits is 0. The condition variable releases waitLock
// while it sleeps, so waits can still count themselves out. A call from inside a counted wait
// would block for good, because its own count stays up.
void XboxLiveSessionManagerState::StopWaits()
{
    std::unique_lock<std::mutex> guard(waitLock);
    stopWaits = true;
    waitEnded.wait(guard, [this] { return runningWaits == 0; });
}

void XboxLiveSessionManagerState::AllowWaits()
{
    std::lock_guard<std::mutex> guard(waitLock);
    stopWaits = false;
}

// Waits are stopped before the lists are emptied and allowed again afterwards. Both id counters
// restart at 0, so ids given out earlier can come up again for new sessions and requests.
void XboxLiveSessionManagerState::Reset()
{
    StopWaits();
    // Destroyed outside the lock: a task's end may look records up.
    std::vector<std::shared_ptr<XSMsession>> oldSessions;
    std::vector<std::shared_ptr<XSMtaskBase>> oldTasks;
    std::vector<std::shared_ptr<SessionChangedRecord>> oldRecords;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        oldSessions.swap(sessions);
        oldTasks.swap(tasks);
        nextSessionId = 0;
        nextRequestId = 0;
    }
    {
        // Taken after the session lock is released, so the two are not nested here.
        std::lock_guard<std::mutex> guard(changeRecordLock);
        oldRecords.swap(changedRecords);
    }
    // The old lists are still alive here. They are destroyed on return in reverse order of
    // declaration: change records, tasks, then sessions.
    AllowWaits();
}

// Turns each percent sign followed by two hex digits into one byte: "%41b" becomes "Ab", as 4 * 16
// + 1 is 65. An incomplete or non-hex sequence is copied as it stands, so "100%" is unchanged. The
// result is not decoded again: "%2541" gives "%41".
std::string XSM_DecodeName(const std::string& name)
{
    std::string decoded;
    decoded.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            const int high = HexDigit(name[i + 1]);
            const int low = HexDigit(name[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own step skips the percent sign.
                i += 2;
                continue;
            }
        }
        decoded.push_back(name[i]);
    }
    return decoded;
}

bool XSM_SameSessionName(const OnlineSession* a, const OnlineSession* b)
{
    if (a == nullptr || b == nullptr) return false;
    return XSM_DecodeName(a->reference.sessionName) == XSM_DecodeName(b->reference.sessionName);
}

std::string XSM_CurrentUserId(const OnlineSession* session)
{
    const OnlineSessionMember* member = session != nullptr ? session->CurrentUser() : nullptr;
    return member != nullptr ? member->xboxUserId : std::string();
}

// Returns the current value and advances the counter. After INT32_MAX it goes back to 0, which
// avoids signed overflow and keeps ids from turning negative.
int32_t XSM_NextRequestId()
{
    XSM_LockGuard guard;
    const int32_t id = g_XboxLiveSessions.nextRequestId;
    g_XboxLiveSessions.nextRequestId = id == INT32_MAX ? 0 : id + 1;
    return id;
}

// The returned pointer keeps the record alive after the lock is released, even if it is removed
// from the list meanwhile.
std::shared_ptr<XSMsession> XSM_FindSessionById(int32_t id)
{
    XSM_LockGuard guard;
    for (const std::shared_ptr<XSMsession>& record : g_XboxLiveSessions.sessions)
        if (record->sessionId == id) return record;
    return nullptr;
}

// A session without a current user is matched by name alone and gets the first such record in list
// order. With a current user, the ids must agree as well.
std::shared_ptr<XSMsession> XSM_FindSessionRecord(const OnlineSessionPtr& session)
{
    if (session == nullptr) return nullptr;
    XSM_LockGuard guard;
    const bool withUser = session->CurrentUser() != nullptr;
    for (const std::shared_ptr<XSMsession>& record : g_XboxLiveSessions.sessions) {
        if (!XSM_SameSessionName(record->session.get(), session.get())) continue;
        if (!withUser || XSM_CurrentUserId(record->session.get()) == XSM_CurrentUserId(session.get())) return record;
    }
    return nullptr;
}

std::shared_ptr<XSMsession> XSM_FindSessionForUser(const std::shared_ptr<XUMuser>& user,
                                                   const std::string& sessionName)
{
    if (user == nullptr) return nullptr;
    const std::string decoded = XSM_DecodeName(sessionName);
    std::string userId;
    {
        // The id is copied in this scope so that the user-list lock is released before the session
        // lock is taken.
        XUM_UserListGuard users;
        userId = user->xboxUserId;
    }
    XSM_LockGuard guard;
    for (const std::shared_ptr<XSMsession>& record : g_XboxLiveSessions.sessions) {
        if (record->session == nullptr) continue;
        if (XSM_DecodeName(record->session->reference.sessionName) == decoded &&
            XSM_CurrentUserId(record->session.get()) == userId)
            return record;
    }
    return nullptr;
}

// Returns the existing id when name, current user and template name all agree; that record keeps
// its old session, hopper and ticket attributes. The same session under another template name gets
// a record of its own.
int32_t XSM_AddSession(const OnlineSessionPtr& session,
                       const std::shared_ptr<SecureDeviceAssociationTemplate>& associationTemplate,
                       const std::string& hopperName, const std::string& ticketAttributes)
{
    XUM_UserListGuard users;
    XSM_LockGuard guard;
    for (const std::shared_ptr<XSMsession>& record : g_XboxLiveSessions.sessions) {
        if (SameSessionAndUser(record->session.get(), session.get()) &&
            TemplateName(record->associationTemplate) == TemplateName(associationTemplate))
            return record->sessionId;
    }
    auto record = std::make_shared<XSMsession>();
    record->user = XUM_FindUserById(XboxLive_IdFromText(XSM_CurrentUserId(session.get())));
    record->session = session;
    record->sessionId = g_XboxLiveSessions.nextSessionId++;
    record->associationTemplate = associationTemplate;
    record->hopperName = hopperName;
    record->ticketAttributes = ticketAttributes;
    g_XboxLiveSessions.sessions.push_back(record);
    return record->sessionId;
}

// Erases the first match and returns at once, since the erase invalidates the iterator.
// XSM_EndSession calls this with the session lock already held, so that lock must allow re-entry.
void XSM_RemoveSession(const OnlineSessionPtr& session)
{
    XSM_LockGuard guard;
    auto& sessions = g_XboxLiveSessions.sessions;
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (SameSessionAndUser((*it)->session.get(), session.get())) {
            sessions.erase(it);
            return;
        }
    }
}

// Stops the session's tasks and removes its record under one hold of the lock, so no task is
// stepped in between. The task list is not shortened here: XSM_Update erases a task once its state
// is -1.
void XSM_EndSession(const OnlineSessionPtr& session)
{
    XSM_LockGuard guard;
    for (const std::shared_ptr<XSMtaskBase>& task : g_XboxLiveSessions.tasks) {
        if (task->state.load(std::memory_order_acquire) != -1 && SameSessionAndUser(task->session.get(), session.get()))
            task->Stop();
    }
    XSM_RemoveSession(session);
}

// User id and device token must match on the same member, so the host's user on a second device is
// not the host. An empty host token gives false before it could equal a member's empty token.
bool XSM_UserIsHost(const std::shared_ptr<XUMuser>& user, const OnlineSessionPtr& session)
{
    if (user == nullptr || session == nullptr || session->hostDeviceToken.empty()) return false;
    for (const OnlineSessionMember& member : session->members)
        if (member.xboxUserId == user->xboxUserId && member.deviceToken == session->hostDeviceToken) return true;
    return false;
}

std::string XSM_GetSessionName(const OnlineSession* session)
{
    if (session == nullptr || session->reference.sessionName.empty()) return "None";
    return session->reference.sessionName;
}

namespace {

// The newline keeps the two parts apart: id "1" with address "23" differs from id "12" with
// address "3". A user who returns with another device address counts as a new join.
std::string JoinKey(const OnlineSessionMember& member) { return member.xboxUserId + "\n" + member.secureDeviceAddress; }

} // namespace

// True tells the caller to report the join. The test and the insert are one step under the lock,
// so of two threads with the same member one gets true. Without a record or member there is
// nothing to remember, and the answer is true.
bool XSM_ClaimJoinReport(const std::shared_ptr<XSMsession>& record, const OnlineSessionMember* member)
{
    if (record == nullptr || member == nullptr) return true;
    XSM_LockGuard guard;
    return record->reportedJoins.insert(JoinKey(*member)).second;
}

// Lets the next claim for this member succeed again. The address must be the one used for the
// claim, as it is part of the key, and the record must not be null.
void XSM_ForgetJoin(const std::shared_ptr<XSMsession>& record, const OnlineSessionMember& member)
{
    XSM_LockGuard guard;
    record->reportedJoins.erase(JoinKey(member));
}

bool XSM_TaskWillReportJoins(const std::shared_ptr<XSMsession>& record)
{
    XSM_LockGuard guard;
    for (const std::shared_ptr<XSMtaskBase>& task : g_XboxLiveSessions.tasks)
        if (task->WillReportJoins() && SameSessionAndUser(task->session.get(), record->session.get())) return true;
    return false;
}

void XSM_AddTask(const std::shared_ptr<XSMtaskBase>& task)
{
    XSM_LockGuard guard;
    g_XboxLiveSessions.tasks.push_back(task);
}

// Having its own mutex, the queue can be filled while XSM_Update holds the session lock to step
// tasks.
void XSM_QueueSessionChanged(const std::shared_ptr<SessionChangedRecord>& record)
{
    std::lock_guard<std::mutex> guard(g_XboxLiveSessions.changeRecordLock);
    g_XboxLiveSessions.changedRecords.push_back(record);
}

void XSM_PostEvent(const XSMevent& event)
{
    // Seven is the most that can be filled: four fixed entries plus address, port and request id.
    // Another entry needs a larger array.
    DsMapPair pairs[7];
    int32_t n = 0;
    pairs[n++] = {"id", kMatchmakingSession, nullptr};
    pairs[n++] = {"status", 0.0, event.status};
    pairs[n++] = {"sessionid", static_cast<double>(event.sessionId), nullptr};
    if (event.address != nullptr) pairs[n++] = {"address", 0.0, event.address};
    if (event.hasPort) pairs[n++] = {"port", static_cast<double>(event.port), nullptr};
    if (event.hasRequestId) pairs[n++] = {"requestid", static_cast<double>(event.requestId), nullptr};
    pairs[n++] = {"error", static_cast<double>(event.error), nullptr};
    const int32_t map = DsMap_CreateFromPairs(n, pairs);
    // Added as a pointer and not as a number pair, since a double holds whole numbers exactly only
    // up to 2^53.
    if (event.hasUser) DsMap_AddPointer(map, "userid", reinterpret_cast<void*>(static_cast<uintptr_t>(event.userId)));
    CreateAsyncEventWithDSMap(map, kSocialEvent);
}

// The order of the tests decides the error flag: a known host name clears it, then a missing port
// or member sets it again. An address without a port is therefore still filled in but reported as
// an error.
XSMjoin XSM_DescribeJoin(const OnlineSessionMember* member,
                         const std::shared_ptr<SecureDeviceAssociation>& association)
{
    XSMjoin join;
    if (association != nullptr && !association->remoteHostName.empty()) {
        join.address = association->remoteHostName;
        join.error = false;
    }
    if (association != nullptr && !association->remotePort.empty()) join.port = std::atoi(association->remotePort.c_str());
    else join.error = true;
    if (member != nullptr) join.userId = XboxLive_IdFromText(member->xboxUserId);
    else join.error = true;
    return join;
}

// Posts two events from one XSMevent; the second keeps the ids and error of the first and adds
// address and port. With a null requestId the "requestid" entry is left out of both. The address
// points into join, which outlives both calls.
void XSM_PostJoin(int32_t sessionId, const int32_t* requestId, const XSMjoin& join)
{
    XSMevent event;
    event.status = "session_player_joined";
    event.sessionId = sessionId;
    event.hasRequestId = requestId != nullptr;
    event.requestId = requestId != nullptr ? *requestId : -1;
    event.error = join.error ? -1 : 0;
    event.hasUser = true;
    event.userId = join.userId;
    XSM_PostEvent(event);
    event.status = "connection_info";
    event.address = join.address.c_str();
    event.hasPort = true;
    event.port = join.port;
    XSM_PostEvent(event);
}

// Empties the lists but leaves the id counters alone, unlike Reset.
void XSM_Init()
{
    {
        XSM_LockGuard guard;
        g_XboxLiveSessions.sessions.clear();
        g_XboxLiveSessions.tasks.clear();
    }
    std::lock_guard<std::mutex> guard(g_XboxLiveSessions.changeRecordLock);
    g_XboxLiveSessions.changedRecords.clear();
}

void XSM_Update()
{
    // Another device's writes (and this one's) reach the subscribed users
    // as session-changed events.
    Online_Service().Poll();

    // Swapped out so that the records are handled without holding the queue's mutex; one queued
    // meanwhile waits for the next update.
    std::vector<std::shared_ptr<SessionChangedRecord>> records;
    {
        std::lock_guard<std::mutex> guard(g_XboxLiveSessions.changeRecordLock);
        records.swap(g_XboxLiveSessions.changedRecords);
    }
    for (const std::shared_ptr<SessionChangedRecord>& changed : records) {
        const std::shared_ptr<XSMsession> record = XSM_FindSessionForUser(changed->user, changed->reference.sessionName);
        // Drops a change for a session without a record. A null user also ends here, which is why
        // changed->user can be read below.
        if (record == nullptr) continue;
        std::shared_ptr<OnlineUser> user;
        {
            XUM_UserListGuard users;
            user = changed->user->user;
        }
        XSM_LockGuard guard;
        // Applies newer changes only: with the record at 5, changes 5, 7 and 6 in that order lead
        // to 7 alone being applied.
        if (record->changeNumber >= changed->changeNumber) continue;
        XSM_OnSessionUpdated(user, changed->session);
        record->changeNumber = changed->changeNumber;
    }

    // A task's step may read its user's record: the user-list lock first.
    XUM_UserListGuard users;
    XSM_LockGuard guard;
    auto& tasks = g_XboxLiveSessions.tasks;
    // The size is read again every step: a task appended during the walk is
    // stepped in it.
    for (size_t i = 0; i < tasks.size();) {
        // This copy keeps the task alive through its step, whatever happens to the list.
        const std::shared_ptr<XSMtaskBase> task = tasks[i];
        const bool busy = task->busy.load(std::memory_order_acquire);
        if (task->state.load(std::memory_order_acquire) == -1) {
            // The next task moves into index i, so i is not advanced; stepping on would skip that
            // task for this update.
            tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A busy task still awaits a reply, so it gets Watch and its state is not processed again.
        if (!busy) task->Process();
        else task->Watch();
        ++i;
    }
}
