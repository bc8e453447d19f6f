#pragma once
// The session manager: the game's multiplayer sessions (one record for each
// service session the game takes part in) and the tasks that work on them,
// stepped once per tick. Snapshots the service delivers are matched to
// records and tasks; member changes become Social events (subtype 70,
// "id" 3002): "session_player_joined", "connection_info",
// "session_player_left". A client whose host left starts a host migration.
//
// Lock order: the request-list lock, the user-list lock, then the
// session-manager lock, then the connection lock; the session-manager guard
// takes the request-list lock first (the asynchronous pass holds it while
// the game's code runs the builtins, and the tasks post events under the
// session-manager lock). The change-record lock is never held with another.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runner/builtins/online/session_tasks.h"
#include "platform/online/online_multiplayer.h"
#include "runner/data/async_requests.h"

class OnlineUser;
class SecureDeviceAssociationTemplate;
struct OnlineSessionChange;

class XSMsession {
public:
    std::shared_ptr<XUMuser> user;
    // The latest snapshot applied.
    OnlineSessionPtr session;
    int32_t sessionId = -1;
    // The change number of the latest snapshot the session-changed path
    // applied.
    uint64_t changeNumber = 0;
    std::shared_ptr<SecureDeviceAssociationTemplate> associationTemplate;
    std::string hopperName;
    std::string ticketAttributes;
    // The members (user id and address) whose join the game has heard of,
    // from the member path or a task: each join is told once.
    std::set<std::string> reportedJoins;
};

struct SessionChangedRecord {
    std::shared_ptr<XUMuser> user;
    OnlineSessionReference reference;
    OnlineSessionPtr session;
    uint64_t changeNumber = 0;
};

struct XboxLiveSessionManagerState {
    // Guards the session list and every walk of the task list; recursive,
    // so that an operation holding it may call the lookups.
    std::recursive_mutex lock;
    std::vector<std::shared_ptr<XSMsession>> sessions;
    std::vector<std::shared_ptr<XSMtaskBase>> tasks;
    int32_t nextSessionId = 0;
    int32_t nextRequestId = 0;

    // Guards the queue of session-changed records.
    std::mutex changeRecordLock;
    std::vector<std::shared_ptr<SessionChangedRecord>> changedRecords;

    // The background waits under way; a reset stops them and waits for
    // them to end.
    std::mutex waitLock;
    std::condition_variable waitEnded;
    int runningWaits = 0;
    bool stopWaits = false;

    XboxLiveSessionManagerState() = default;
    // The process's end stops the waits first: they use the records.
    ~XboxLiveSessionManagerState() { Reset(); }
    XboxLiveSessionManagerState(const XboxLiveSessionManagerState&) = delete;
    XboxLiveSessionManagerState& operator=(const XboxLiveSessionManagerState&) = delete;
    // Stops the waits and waits for them, then forgets every record and
    // task and starts the ids again.
    void Reset();
    // Stops the waits under way and holds new ones off until AllowWaits: a
    // runner thread that ends leaves no wait running into the process's
    // exit, where the clock and the records it reads are being destroyed.
    void StopWaits();
    void AllowWaits();
};
extern XboxLiveSessionManagerState g_XboxLiveSessions;

class XSM_LockGuard {
public:
    XSM_LockGuard()
    {
        AsyncRequestList_Lock();
        g_XboxLiveSessions.lock.lock();
    }
    ~XSM_LockGuard()
    {
        g_XboxLiveSessions.lock.unlock();
        AsyncRequestList_Unlock();
    }
    XSM_LockGuard(const XSM_LockGuard&) = delete;
    XSM_LockGuard& operator=(const XSM_LockGuard&) = delete;
};

// A session name with its percent-escapes decoded: "%" and two hexadecimal
// digits become the byte they give; a "%" without two such digits stays as
// it is. Names of any length are decoded whole.
std::string XSM_DecodeName(const std::string& name);
// Whether two snapshots name one session (equal decoded names).
bool XSM_SameSessionName(const OnlineSession* a, const OnlineSession* b);
// The current-user member's user id text ("" without one).
std::string XSM_CurrentUserId(const OnlineSession* session);

int32_t XSM_NextRequestId();
std::shared_ptr<XSMsession> XSM_FindSessionById(int32_t id);
std::shared_ptr<XSMsession> XSM_FindSessionRecord(const OnlineSessionPtr& session);
std::shared_ptr<XSMsession> XSM_FindSessionForUser(const std::shared_ptr<XUMuser>& user,
                                                   const std::string& sessionName);
int32_t XSM_AddSession(const OnlineSessionPtr& session,
                       const std::shared_ptr<SecureDeviceAssociationTemplate>& associationTemplate,
                       const std::string& hopperName, const std::string& ticketAttributes);
void XSM_RemoveSession(const OnlineSessionPtr& session);
void XSM_EndSession(const OnlineSessionPtr& session);
// The caller holds the user-list lock (the builtins do, and the update
// holds it while tasks step).
bool XSM_UserIsHost(const std::shared_ptr<XUMuser>& user, const OnlineSessionPtr& session);
// The session's name for log lines; "None" without a session or a name.
std::string XSM_GetSessionName(const OnlineSession* session);
// Whether a join of the member is still to be told (and now counted as
// told): false when the game has heard of it. True without a record or a
// member (nothing to count them by).
bool XSM_ClaimJoinReport(const std::shared_ptr<XSMsession>& record, const OnlineSessionMember* member);
// A member left: a join of it later is told again.
void XSM_ForgetJoin(const std::shared_ptr<XSMsession>& record, const OnlineSessionMember& member);
// Whether a live task of the record's session will report its members'
// joins itself (XSMtaskBase::WillReportJoins).
bool XSM_TaskWillReportJoins(const std::shared_ptr<XSMsession>& record);
// Appends a task made and given its first state by its maker.
void XSM_AddTask(const std::shared_ptr<XSMtaskBase>& task);
// Runs a background wait on the thread pool, counted so that a reset stops
// and awaits it; none starts once the waits are stopped.
void XSM_StartWait(std::function<void()> run);
// Whether a reset asked the waits to stop.
bool XSM_WaitsStopped();
// Queues a session-changed record for the next update.
void XSM_QueueSessionChanged(const std::shared_ptr<SessionChangedRecord>& record);

// The member path: a new snapshot for the tasks of its session and its
// record (the member changes reported), from a task, an update or the
// session-changed event.
void XSM_OnSessionUpdated(const std::shared_ptr<OnlineUser>& user, const OnlineSessionPtr& session);
void ProcessMemberListChanged(const std::shared_ptr<XSMsession>& record, const OnlineSessionPtr& session);
void XSM_ReportMemberJoinedSession(const OnlineSessionMember* member,
                                   const std::shared_ptr<SecureDeviceAssociation>& association,
                                   const std::shared_ptr<XSMsession>& record);
void XSM_ReportMemberLeft(const OnlineSessionMember* member, const std::shared_ptr<XSMsession>& record);

// A Social event of the session manager: "id" 3002, "status",
// "sessionid", then what the event carries of "address", "port",
// "requestid", "error" and "userid" (a pointer value).
struct XSMevent {
    const char* status = "";
    int32_t sessionId = -1;
    const char* address = nullptr;
    bool hasPort = false;
    int32_t port = 0;
    bool hasRequestId = false;
    int32_t requestId = -1;
    int32_t error = 0;
    bool hasUser = false;
    uint64_t userId = 0;
};
void XSM_PostEvent(const XSMevent& event);

// What the two events of a member whose connection is up carry: the
// association's remote host name and port (the error set when either is
// empty, or without a member) and the member's user id.
struct XSMjoin {
    std::string address;
    int32_t port = 0;
    uint64_t userId = 0;
    bool error = true;
};
XSMjoin XSM_DescribeJoin(const OnlineSessionMember* member,
                         const std::shared_ptr<SecureDeviceAssociation>& association);
// Posts "session_player_joined", then "connection_info" (with "requestid"
// when one is given).
void XSM_PostJoin(int32_t sessionId, const int32_t* requestId, const XSMjoin& join);
