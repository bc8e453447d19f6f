/*
 * Groups mapping lines under a normalized GUID, so that a line and a pad meet on the same key, and
 * hands each group out once.
 */
#include "platform/gamepad/mapping_lines.h"

#include <utility>

std::string GamepadMappingLines::Key(std::string_view guid)
{
    constexpr size_t kDigits = 32;
    if (guid.size() != kDigits) return std::string();
    std::string key(guid);
    // Byte n is digits 2n and 2n+1: bytes 12 and 13 are digits 24 to 27.
    for (size_t i = 0; i < kDigits; ++i) {
        char& c = key[i];
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
        // Bytes 2 and 3 (the name's checksum), 12 and 13 (the version).
        if ((i >= 4 && i < 8) || (i >= 24 && i < 28)) c = '0';
    }
    return key;
}

std::string GamepadMappingLines::KeyOfLine(std::string_view line)
{
    // Without a comma, find gives npos and the whole line is tried as the GUID.
    return Key(line.substr(0, line.find(',')));
}

bool GamepadMappingLines::Add(std::string_view line)
{
    std::string key = KeyOfLine(line);
    if (key.empty()) return false;
    m_lines[std::move(key)].emplace_back(line);
    ++m_count;
    return true;
}

std::vector<std::string> GamepadMappingLines::Plugged(const std::string& key)
{
    // Marks the key even when it has no lines yet, so lines added later never come out here.
    if (key.empty() || !m_plugged.insert(key).second) return {};
    const auto found = m_lines.find(key);
    return found != m_lines.end() ? found->second : std::vector<std::string>();
}
