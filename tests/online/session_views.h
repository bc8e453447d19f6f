#pragma once
// Session snapshots for the session tests: a device's own view to write,
// and snapshots whose members (with their addresses) the test scripts.

#include <memory>
#include <string>
#include <vector>

#include "platform/online/online_multiplayer.h"

namespace online_test {

// A device's own view of a session to write: its member joined (or gone)
// and the host device token. Its member has the empty address this system
// writes for its own members.
inline OnlineSession View(const std::string& name, const std::string& host, bool joined = true)
{
    OnlineSession session;
    session.reference = {"scid", "template", name};
    if (joined) {
        session.members.push_back({"", "", "", ""});
        session.currentUser = 0;
    }
    session.hostDeviceToken = host;
    return session;
}

// A snapshot as read for its first member.
inline OnlineSessionPtr Scripted(const std::string& name, const std::string& host,
                                 std::vector<OnlineSessionMember> members)
{
    auto session = std::make_shared<OnlineSession>();
    session->reference = {"scid", "template", name};
    session->members = std::move(members);
    session->currentUser = 0;
    session->hostDeviceToken = host;
    return session;
}

} // namespace online_test
