// The join task: the user written into a session by its handle, then the
// shared steps from the host election on, as a member only.

#include <memory>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/foundation/console.h"

namespace {

// The index is the state number minus one, so the order of the names has to follow the state
// numbers.
const char* const kJoinStates[] = {
    "XSMTS_JoinSession_InitialSession",        "XSMTS_JoinSession_WaitMatchTicketResult",
    "XSMTS_JoinSession_FoundSession",          "XSMTS_JoinSession_ProcessUpdatedSession",
    "XSMTS_JoinSession_QOS",                   "XSMTS_JoinSession_SetHost",
    "XSMTS_JoinSession_ReportMatchSetup",      "XSMTS_JoinSession_GetInitialMemberDetails",
    "XSMTS_JoinSession_Completed",             "XSMTS_JoinSession_NoSessionsFound",
    "XSMTS_JoinSession_FailureCleanup",        "XSMTS_JoinSession_FailureToWrite",
};

// Accepts 1 to 12, the length of the table: state 4 reads index 3, while 0, 13 and the -1 of an
// ended task give "None". A name added to the table needs this bound raised with it.
const char* JoinStateName(int32_t state)
{
    return state >= 1 && state <= 12 ? kJoinStates[state - 1] : "None";
}

} // namespace

// Values are matched to the fields of XSMsharedSteps by position, so reordering the flags there
// would change their meaning here.
const XSMsharedSteps XSMtaskJoinSession::kSteps = {
    "joinsession", "XSMTS_JoinSession_", ProcessUpdatedSession, WaitMatchTicketResult, QOS, SetHost, ReportMatchSetup,
    GetInitialMemberDetails, Completed, NoSessionsFound, FailureCleanup, FailureToWrite,
    /*matchReport*/ true, /*asksIsHost*/ false, /*lastHostMember*/ false, /*advertiseNeedsHopper*/ false,
    /*advertises*/ false, /*hostMustBeMember*/ false};

// Handles one state itself and passes the others to ProcessShared. XSM_Update calls it with the
// user-list and session locks held, while the task is not busy.
void XSMtaskJoinSession::Process()
{
    const int32_t current = state.load(std::memory_order_acquire);
    DebugConsole->Output("Join in state %s\n", JoinStateName(current));
    m_services = XSM_TaskServices(*this);
    if (current != ProcessUpdatedSession) {
        ProcessShared(current);
        return;
    }
    Line("ProcessUpdatedSession");
    const XSMservices services = m_services;
    // The callback holds this pointer so that the raw task pointer stays valid even after
    // XSM_Update drops the task from its list.
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    auto* task = this;
    const std::shared_ptr<OnlineUser> liveUser = services.liveUser;
    // Both stores come before the write starts: a callback that ran before the call returned would
    // otherwise have its result overwritten.
    state.store(WaitMatchTicketResult, std::memory_order_release);
    busy.store(true, std::memory_order_release);
    const int32_t started =
        services.multiplayer == nullptr || session == nullptr
            ? kOnlineFailed
            : services.multiplayer->WriteSessionByHandleAsync(
                  *session, OnlineSessionWriteMode::CreateOrUpdate, handleId,
                  [self, task, liveUser](int32_t error, OnlineSessionPtr written) {
                      // State -1 marks an ended task, so a late reply leaves the session and the
                      // list of records untouched.
                      if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                      if (error != 0 || written == nullptr) {
                          task->Line("ProcessUpdatedSession", " write session failed");
                          task->Complete(FailureToWrite);
                          return;
                      }
                      task->session = written;
                      // The record is in the list before XSM_OnSessionUpdated handles the
                      // snapshot. Joining again under the same name, user and template finds the
                      // existing record.
                      XSM_AddSession(written, SecureDeviceAssociationTemplate::GetTemplateByName(""), "", "");
                      task->Line("ProcessUpdatedSession", " write session succeeded");
                      XSM_OnSessionUpdated(liveUser, written);
                      // No QOS wait: the members are whoever the session has.
                      task->Complete(SetHost);
                  });
    if (started != 0) {
        Line("ProcessUpdatedSession", " write session failed");
        Complete(FailureToWrite);
    }
}

void XSMtaskJoinSession::OnSessionChanged(const OnlineSessionPtr& snapshot)
{
    const int32_t current = state.load(std::memory_order_acquire);
    // Compared before the assignment below replaces the old session; a null on either side counts
    // as no changes.
    const uint32_t changes = session != nullptr && snapshot != nullptr ? OnlineSession_Compare(*snapshot, *session) : 0;
    DebugConsole->Output("Join in state %s changes %d\n", JoinStateName(current), static_cast<int>(changes));
    session = snapshot;
}
