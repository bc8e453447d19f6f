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

    const OnlineSessionMember* CurrentUser() const
    {
        return currentUser >= 0 && static_cast<size_t>(currentUser) < members.size()
                   ? &members[static_cast<size_t>(currentUser)]
                   : nullptr;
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

// The service's comparison of two snapshots (the newer first): the change
// flags above, 0 when they are alike.
uint32_t OnlineSession_Compare(const OnlineSession& current, const OnlineSession& previous);

enum class OnlineSessionWriteMode { CreateNew, UpdateExisting, CreateOrUpdate };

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
};
