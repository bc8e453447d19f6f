/*
 * Splits a URI's query into decoded name and value pairs, and reduces two session snapshots to a
 * set of change flags. The query is cut at its separators before decoding, so an escaped separator
 * stays inside its name or value. The comparison matches members by user id, not by position.
 */
#include "platform/online/online_multiplayer.h"

#include <algorithm>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is copied as it stands: "%41%4" gives "A%4".
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::vector<std::pair<std::string, std::string>> OnlineUri_QueryEntries(const std::string& uri)
{
    std::vector<std::pair<std::string, std::string>> entries;
    const size_t start = uri.find('?');
    if (start == std::string::npos) return entries;
    // Without a "#", find gives npos, which the minimum turns into the end of the text.
    const size_t end = std::min(uri.find('#', start), uri.size());
    size_t at = start + 1;
    while (at < end) {
        size_t next = std::min(uri.find('&', at), end);
        const std::string entry = uri.substr(at, next - at);
        if (!entry.empty()) {
            const size_t eq = entry.find('=');
            // Without "=", substr takes the whole entry as the name: "?a=1&&b" yields a with "1"
            // and b with an empty value.
            entries.emplace_back(PercentDecoded(entry.substr(0, eq)),
                                 eq == std::string::npos ? std::string() : PercentDecoded(entry.substr(eq + 1)));
        }
        at = next + 1;
    }
    return entries;
}

uint32_t OnlineSession_Compare(const OnlineSession& current, const OnlineSession& previous)
{
    uint32_t flags = 0;
    if (current.hostDeviceToken != previous.hostDeviceToken) flags |= kSessionChangeHostDeviceToken;
    if (current.members.size() != previous.members.size()) flags |= kSessionChangeMemberList;
    if (current.matchmakingStatus != previous.matchmakingStatus) flags |= kSessionChangeMatchmakingStatus;
    if (current.initializationEpisode != previous.initializationEpisode ||
        current.initializationStage != previous.initializationStage)
        flags |= kSessionChangeInitialization;
    for (const OnlineSessionMember& member : current.members) {
        const OnlineSessionMember* before = previous.FindMember(member.xboxUserId);
        if (before == nullptr) {
            flags |= kSessionChangeMemberList;
            continue;
        }
        if (before->secureDeviceAddress != member.secureDeviceAddress) flags |= kSessionChangeMemberAddress;
        // Tested apart from the address, so one member can raise both flags.
        if (before->deviceToken != member.deviceToken || before->gamertag != member.gamertag)
            flags |= kSessionChangeMemberProperties;
    }
    // Equal counts can hide a departure when a user is listed twice: from A, B to A, A only this
    // pass sees that B went.
    for (const OnlineSessionMember& member : previous.members)
        if (current.FindMember(member.xboxUserId) == nullptr) flags |= kSessionChangeMemberList;
    return flags;
}
