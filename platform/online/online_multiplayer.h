#pragma once
// The multiplayer service of the online service: sessions kept by the
// service, each named by a reference, with its members and its host device
// token. A device reads a session as a snapshot (plain data that never
// changes once made; a new read or write gives a new snapshot) and changes
// it by writing its own view: its own member joined or gone, and the host
// device token. The service owns every member's device token and secure
// device address: it stamps them on the member a device writes.
//
// Reads and writes finish later: their completion runs once, on a thread of
// the service's own, never inside the call that started them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct OnlineSessionReference {
    std::string serviceConfigurationId;
    std::string templateName;
    std::string sessionName;
};

struct OnlineSessionMember {
    std::string xboxUserId;           // decimal text
    std::string secureDeviceAddress;  // the member's device's address (text)
    std::string deviceToken;          // the member's device
    std::string gamertag;
};

struct OnlineSession {
    OnlineSessionReference reference;
    uint64_t changeNumber = 0;
    std::vector<OnlineSessionMember> members;
    // The member of the user the snapshot was read for; -1 when that user
    // is not a member.
    int32_t currentUser = -1;
    // The session's properties: the device that hosts it ("" for none).
    std::string hostDeviceToken;
    // The session's constants: how many members it takes (0: no limit).
    int32_t maxMembers = 0;
    // Who may find and join the session, as the device that makes it asks
    // (1 by its template, 2 private, 5 open); the device's own view only.
    int32_t visibility = 0;
    // The service's id of the session, the same for every member.
    std::string correlationId;
    // The matchmaking server: its status (0 unknown, 1 none, 2 searching,
    // 3 expired, 4 found, 5 as 3) and the session it found.
    int32_t matchmakingStatus = 0;
    OnlineSessionReference matchmakingTarget;
    // The devices the service would have host the session (device tokens;
    // empty: any).
    std::vector<std::string> hostCandidates;
    // The initialization run of a matched session: its episode (0 when none
    // runs) and stage (0 unknown, 1 none, 2 joining, 3 measuring,
    // 4 evaluating, 5 failed).
    int32_t initializationEpisode = 0;
    int32_t initializationStage = 0;

    const OnlineSessionMember* CurrentUser() const
    {
        return currentUser >= 0 && static_cast<size_t>(currentUser) < members.size()
                   ? &members[static_cast<size_t>(currentUser)]
                   : nullptr;
    }
    // The user's first member, or null.
    const OnlineSessionMember* FindMember(const std::string& xboxUserId) const
    {
        for (const OnlineSessionMember& member : members)
            if (member.xboxUserId == xboxUserId) return &member;
        return nullptr;
    }
};
using OnlineSessionPtr = std::shared_ptr<const OnlineSession>;

// What differs between two snapshots of a session (OnlineSession_Compare).
inline constexpr uint32_t kSessionChangeHostDeviceToken = 0x4;
// A member kept its user and address but its device token or gamertag
// changed.
inline constexpr uint32_t kSessionChangeMemberProperties = 0x8;
// A user came or went.
inline constexpr uint32_t kSessionChangeMemberList = 0x10;
// A user stayed but its secure device address changed.
inline constexpr uint32_t kSessionChangeMemberAddress = 0x20;
// The matchmaking server's status changed.
inline constexpr uint32_t kSessionChangeMatchmakingStatus = 0x40;
// The initialization run's episode or stage changed.
inline constexpr uint32_t kSessionChangeInitialization = 0x80;

// The entries of a URI's query (between "?" and any "#"), in order: each
// "name=value" split at its first "=" (a value of "" without one), both
// percent-decoded ("+" stays as it is).
std::vector<std::pair<std::string, std::string>> OnlineUri_QueryEntries(const std::string& uri);

// The service's comparison of two snapshots (the newer first): the change
// flags above, 0 when they are alike.
uint32_t OnlineSession_Compare(const OnlineSession& current, const OnlineSession& previous);

// Synchronized: refused when the session changed since the snapshot written
// was read (its change number is not the stored one), so of two devices
// writing one snapshot only the first succeeds.
enum class OnlineSessionWriteMode { CreateNew, UpdateExisting, CreateOrUpdate, Synchronized };

// error 0 and the new snapshot (null when the session no longer exists), or
// the service's error code and null.
using OnlineSessionCompletion = std::function<void(int32_t error, OnlineSessionPtr session)>;

class OnlineMultiplayer {
public:
    virtual ~OnlineMultiplayer() = default;
    // Writes the context user's view of the session: its member joined
    // (when the snapshot has a current user) or gone (when it has none), and
    // the host device token. A session whose last member went ends. 0 when
    // the write started (its completion follows once), else the error code.
    virtual int32_t WriteSessionAsync(const OnlineSession& session, OnlineSessionWriteMode mode,
                                      OnlineSessionCompletion completion) = 0;
    // Reads the session as it stands, for the context's user.
    virtual int32_t GetCurrentSessionAsync(const OnlineSessionReference& reference,
                                           OnlineSessionCompletion completion) = 0;
    // Writes the context user's view of the session named by a handle (an
    // invitation's or an activity's): the reference of `session` is not
    // read. As WriteSessionAsync otherwise; an unknown handle fails.
    virtual int32_t WriteSessionByHandleAsync(const OnlineSession& session, OnlineSessionWriteMode mode,
                                              const std::string& handle, OnlineSessionCompletion completion)
    {
        return (void)session, (void)mode, (void)handle, (void)completion, static_cast<int32_t>(0x80004005u);
    }
    // The context user's multiplayer activity: the session its friends may
    // join it in, set or cleared. 0 when the call started (its completion
    // follows once with the error, 0 on success), else the error code.
    virtual int32_t SetActivityAsync(const OnlineSessionReference& reference,
                                     std::function<void(int32_t error)> completion)
    {
        return (void)reference, (void)completion, static_cast<int32_t>(0x80004005u);
    }
    virtual int32_t ClearActivityAsync(const std::string& serviceConfigurationId,
                                       std::function<void(int32_t error)> completion)
    {
        return (void)serviceConfigurationId, (void)completion, static_cast<int32_t>(0x80004005u);
    }
};

// The matchmaking service: a match ticket files a session in a hopper until
// the service matches it with others there or its time-out (units of
// 100 ns) passes; the outcome shows in the session's matchmaking status.
// preserve 1: the session itself takes those matched (an advertised
// session); 2: those matched meet in a session the service makes.
struct OnlineMatchTicketResponse {
    std::string matchTicketId;
};
using OnlineMatchTicketCompletion =
    std::function<void(int32_t error, std::shared_ptr<const OnlineMatchTicketResponse> response)>;

class OnlineMatchmaking {
public:
    virtual ~OnlineMatchmaking() = default;
    // 0 when the call started (its completion follows once), else the error
    // code.
    virtual int32_t CreateMatchTicketAsync(const OnlineSessionReference& session,
                                           const std::string& serviceConfigurationId, const std::string& hopperName,
                                           int64_t ticketTimeout, int32_t preserveSession,
                                           const std::string& ticketAttributes,
                                           OnlineMatchTicketCompletion completion) = 0;
    // Withdraws a ticket (an unknown one is ignored); never awaited.
    virtual void DeleteMatchTicketAsync(const std::string& serviceConfigurationId, const std::string& hopperName,
                                        const std::string& matchTicketId) = 0;
};
