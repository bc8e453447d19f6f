#include "platform/online/online_multiplayer.h"

namespace {

const OnlineSessionMember* FindUser(const OnlineSession& session, const std::string& xboxUserId)
{
    for (const OnlineSessionMember& member : session.members)
        if (member.xboxUserId == xboxUserId) return &member;
    return nullptr;
}

} // namespace

uint32_t OnlineSession_Compare(const OnlineSession& current, const OnlineSession& previous)
{
    uint32_t flags = 0;
    if (current.hostDeviceToken != previous.hostDeviceToken) flags |= kSessionChangeHostDeviceToken;
    if (current.members.size() != previous.members.size()) flags |= kSessionChangeMemberList;
    for (const OnlineSessionMember& member : current.members) {
        const OnlineSessionMember* before = FindUser(previous, member.xboxUserId);
        if (before == nullptr) {
            flags |= kSessionChangeMemberList;
            continue;
        }
        if (before->secureDeviceAddress != member.secureDeviceAddress) flags |= kSessionChangeMemberAddress;
        if (before->deviceToken != member.deviceToken || before->gamertag != member.gamertag)
            flags |= kSessionChangeMemberProperties;
    }
    for (const OnlineSessionMember& member : previous.members)
        if (FindUser(current, member.xboxUserId) == nullptr) flags |= kSessionChangeMemberList;
    return flags;
}
