// The host-migration task: the shared election on the newest snapshot, the
// owner told to the game, then the shared connection steps from the side
// the election gave this device.

#include <memory>
#include <string>

#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"

// The states it does not enter stand at -100.
const XSMsharedSteps XSMtaskMigrateHost::kSteps = {
    "migratehost", "XSMTS_MigrateHost_", -100, -100, -100, SetHost, NotifyHostChanged, GetInitialMemberDetails,
    Completed, -100, FailureCleanup, FailureToWrite,
    /*matchReport*/ false, /*asksIsHost*/ true, /*lastHostMember*/ false, /*advertiseNeedsHopper*/ true,
    /*advertises*/ true, /*hostMustBeMember*/ true};

// Only NotifyHostChanged is handled here; every other state goes to ProcessShared with the value
// loaded at the top, so one call acts on one state. The step posts its event and moves on in the
// same call, without waiting for a service.
void XSMtaskMigrateHost::Process()
{
    const int32_t current = state.load(std::memory_order_acquire);
    m_services = XSM_TaskServices(*this);
    if (current != NotifyHostChanged) {
        ProcessShared(current);
        return;
    }
    Line("NotifyHostChanged");
    const std::shared_ptr<XSMsession> record = session != nullptr ? XSM_FindSessionRecord(session) : nullptr;
    // Stays 0 when there is no record, no host token or no member with the host's device token;
    // the event then carries a null owner.
    uint64_t owner = 0;
    std::string correlation;
    const bool known = record != nullptr && record->session != nullptr;
    if (known) {
        const OnlineSession& snapshot = *record->session;
        if (!snapshot.hostDeviceToken.empty()) {
            for (const OnlineSessionMember& member : snapshot.members)
                if (member.deviceToken == snapshot.hostDeviceToken) owner = XboxLive_IdFromText(member.xboxUserId);
        }
        correlation = snapshot.correlationId;
    }
    const int32_t sessionId = record != nullptr ? record->sessionId : -1;
    // The pairs borrow the text of correlation, which is declared outside the block above so that
    // it still exists when the map is made. Without a known session the correlation id is the
    // number 0.
    const DsMapPair pairs[] = {{"id", kXSMmatchmakingSession, nullptr},
                               {"status", 0.0, "session_owner_changed"},
                               {"sessionid", static_cast<double>(sessionId), nullptr},
                               {"correlationid", 0.0, known ? correlation.c_str() : nullptr},
                               {"error", 0.0, nullptr}};
    const int32_t map = DsMap_CreateFromPairs(5, pairs);
    DsMap_AddPointer(map, "sessionOwner", reinterpret_cast<void*>(static_cast<uintptr_t>(owner)));
    CreateAsyncEventWithDSMap(map, kXSMsocialEvent);
    DebugConsole->Output("%s succeeded: request id %d, session id %d, session name %s\n", m_steps.prefix, requestId,
                         sessionId, known ? XSM_GetSessionName(record->session.get()).c_str() : "None");
    // Stored before the new state, so that a thread which reads GetInitialMemberDetails with
    // acquire order also sees reportPosted as true.
    reportPosted.store(true, std::memory_order_release);
    state.store(GetInitialMemberDetails, std::memory_order_release);
}
