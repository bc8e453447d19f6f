#pragma once
// The tasks that make a session and keep it open to matchmaking, and the
// task that finds one: the create task writes a new session with this
// device as host and hands it to an advertise task, which files match
// tickets while places are free; the find task files a ticket for its own
// ticket session, moves over to the session matchmaking found, joins it and
// ends through the steps every joining task shares (XSMtaskSessionSteps):
// QOS, the host election, the match report, the device connections, the
// finish or the clean-up.
//
// Every completion first looks for state -1 (a stopped task) and then does
// nothing; it writes its results and the new state first and clears the
// busy flag last (XSMtaskBase::Complete).

#include <cstdint>
#include <memory>
#include <string>

#include "runner/builtins/online/session_task_services.h"
#include "runner/builtins/online/session_tasks.h"

class OnlineContext;
class OnlineUser;
class SecureDeviceAssociationTemplate;

// The find time-out in seconds (process-wide; 60 at start).
struct XboxLiveFindTimeoutState {
    int32_t seconds = 60;
    void Reset() { seconds = 60; }
};
extern XboxLiveFindTimeoutState g_XboxLiveFindTimeout;

// Ticket time-outs are in units of 100 ns.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kAdvertiseTicketTimeout = 30 * kTicksPerSecond;

class XSMtaskCreateSession : public XSMtaskBase {
public:
    enum : int32_t {
        InitialSession = 1,
        SetHost = 2,
        Completed = 3,
        FailureCleanup = 5,
        FailureToWrite = 6,
    };
    XSMtaskCreateSession() { kind = XSMTK_CreateSession; }
    const char* RuntimeClassName() const override { return "XSMtaskCreateSession"; }
    void Process() override;
    void OnSessionChanged(const OnlineSessionPtr& session) override;
    void Stop() override { state.store(-1, std::memory_order_release); }

    std::string hopperName;
    std::string ticketAttributes;
};

class XSMtaskAdvertiseSession : public XSMtaskBase {
public:
    enum : int32_t {
        CreateMatchTicket = 1,
        WaitMatchTicketResult = 2,
        SessionFull = 3,
        FailureCleanup = 4,
    };
    XSMtaskAdvertiseSession() { kind = XSMTK_AdvertiseSession; }
    const char* RuntimeClassName() const override { return "XSMtaskAdvertiseSession"; }
    void Process() override;
    void OnSessionChanged(const OnlineSessionPtr& session) override;
    void Stop() override { state.store(-1, std::memory_order_release); }

    std::string hopperName;
    std::string ticketAttributes;
    std::string matchTicketId;

private:
    // The user's services as the last step read them under the user-list
    // lock: snapshots arrive without it.
    XSMservices m_services;
};

// What the shared steps differ in, per task kind.
struct XSMsharedSteps {
    const char* prefix;  // "findsession"
    const char* stem;    // "XSMTS_FindSession_"
    int32_t processUpdatedSession;
    int32_t joinWait;
    int32_t qos;
    int32_t setHost;
    int32_t afterHost;
    int32_t getInitialMemberDetails;
    int32_t completed;
    int32_t noSessionsFound;
    int32_t failureCleanup;
    int32_t failureToWrite;
    bool matchReport;         // posts the match report (the find and join tasks)
    bool asksIsHost;          // false: always the member side
    bool lastHostMember;      // the host member is the last holding the token
    bool advertiseNeedsHopper;  // Completed advertises only with a hopper name
    bool advertises;          // Completed may start an advertise task
    bool hostMustBeMember;    // a host token no member holds is elected anew
};

// A task that ends through the shared steps.
class XSMtaskSessionSteps : public XSMtaskBase {
public:
    explicit XSMtaskSessionSteps(const XSMsharedSteps& steps) : m_steps(steps) {}
    void Stop() override { state.store(-1, std::memory_order_release); }
    // The QOS wait ends in the failure report once its time-out passed.
    void Watch() override;
    bool WillReportJoins() const override
    {
        return state.load(std::memory_order_acquire) != -1 && !reportPosted.load(std::memory_order_acquire);
    }
    // The failure report ("session_find_results", "num_results" 0,
    // "error" -1), its line, state -1.
    void ReportFailure() override;

    std::string associationTemplateName;
    std::string hopperName;
    std::string ticketAttributes;
    std::atomic<bool> matchReported{false};
    // The match (or the new owner) has been told: joins are reported as
    // they come from then on.
    std::atomic<bool> reportPosted{false};
    // When the QOS wait gives up (the runner's clock, microseconds).
    std::atomic<int64_t> qosDeadline{0};

protected:
    // Runs the shared step of the state; false for a state of the kind's
    // own.
    bool ProcessShared(int32_t current);
    // The QOS wait; false when the state is not the QOS state.
    bool OnSessionChangedShared(const OnlineSessionPtr& session);
    // Ends the QOS wait (to SetHost) when the snapshot shows no
    // initialization run; the caller holds the session-manager lock.
    void EndQosWhenNoRun(const OnlineSession& snapshot);
    void Line(const char* step, const char* what = "");
    void NoSessionsFoundReport();

    const XSMsharedSteps& m_steps;
    // The user's services as the last step read them under the user-list
    // lock: snapshots arrive without it.
    XSMservices m_services;

private:
    void StepJoin();
    void StepSetHost();
    void StepReportMatchSetup();
    void StepGetInitialMemberDetails();
    void StepCompleted();
    void StepLeave(bool noSessions);
    void StepFailureToWrite();
    void WaitForHost(std::shared_ptr<OnlineSessionMember> host,
                     std::shared_ptr<SecureDeviceAssociationTemplate> associationTemplate,
                     std::shared_ptr<OnlineContext> context, std::shared_ptr<OnlineUser> liveUser);
};

class XSMtaskFindSession : public XSMtaskSessionSteps {
public:
    enum : int32_t {
        InitialSession = 1,
        CreateMatchTicket = 2,
        WaitMatchTicketResult = 3,
        FoundSession = 4,
        ProcessUpdatedSession = 5,
        QOS = 6,
        SetHost = 7,
        ReportMatchSetup = 8,
        GetInitialMemberDetails = 9,
        Completed = 10,
        NoSessionsFound = 11,
        FailureCleanup = 12,
        FailureToWrite = 13,
    };
    static const XSMsharedSteps kSteps;
    XSMtaskFindSession() : XSMtaskSessionSteps(kSteps) { kind = XSMTK_FindSession; }
    const char* RuntimeClassName() const override { return "XSMtaskFindSession"; }
    void Process() override;
    void OnSessionChanged(const OnlineSessionPtr& session) override;

    std::string matchTicketId;
    OnlineSessionPtr matchedSession;
    // Moved over to the matched session: from then on the task waits for
    // no ticket.
    std::atomic<bool> joining{false};
};

// Joins a session the game names by a handle (an invitation's or a session
// it picked) rather than through matchmaking: writes its user in by the
// handle, then ends through the shared steps from the host election on,
// always as a member (it never hosts the connections nor advertises).
class XSMtaskJoinSession : public XSMtaskSessionSteps {
public:
    enum : int32_t {
        InitialSession = 1,
        WaitMatchTicketResult = 2,
        FoundSession = 3,
        ProcessUpdatedSession = 4,
        QOS = 5,
        SetHost = 6,
        ReportMatchSetup = 7,
        GetInitialMemberDetails = 8,
        Completed = 9,
        NoSessionsFound = 10,
        FailureCleanup = 11,
        FailureToWrite = 12,
    };
    static const XSMsharedSteps kSteps;
    XSMtaskJoinSession() : XSMtaskSessionSteps(kSteps) { kind = XSMTK_JoinSession; }
    const char* RuntimeClassName() const override { return "XSMtaskJoinSession"; }
    void Process() override;
    void OnSessionChanged(const OnlineSessionPtr& session) override;

    std::string handleId;
};

// Gives a session a new host once the old one left: the election on the
// newest snapshot, the game told the owner ("session_owner_changed"), the
// device connections of the new arrangement, and, on the new host with a
// hopper, the session advertised again. Made by the member path.
class XSMtaskMigrateHost : public XSMtaskSessionSteps {
public:
    enum : int32_t {
        SetHost = 0,
        NotifyHostChanged = 1,
        GetInitialMemberDetails = 2,
        Completed = 3,
        FailureCleanup = 4,
        FailureToWrite = 5,
    };
    static const XSMsharedSteps kSteps;
    XSMtaskMigrateHost() : XSMtaskSessionSteps(kSteps) { kind = XSMTK_MigrateHost; }
    const char* RuntimeClassName() const override { return "XSMtaskMigrateHost"; }
    void Process() override;
    void OnSessionChanged(const OnlineSessionPtr& snapshot) override { session = snapshot; }
};
