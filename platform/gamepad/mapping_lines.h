#pragma once
// Controller-mapping lines kept by the pad they are for, so that a backend
// that maps pads by them can be handed only the lines of the pads plugged
// in. A mapping database is many thousand lines; a backend that looks
// through every line it holds for each line it is given (SDL's game
// controllers do) would take time in the square of their number to be
// given them all.
//
// A line is a GUID, a comma and the rest; the GUID is 32 hex digits, two for
// each of its 16 bytes. Pads whose GUIDs differ only in the bytes of their
// name's checksum (bytes 2 and 3) and of their version (bytes 12 and 13)
// share a key: a backend chooses among those lines itself, by its own rules.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GamepadMappingLines {
public:
    // The key of a GUID of 32 hex digits: lower case, with the checksum and
    // version digits as zeros. Empty for any other text (a line for no
    // particular pad, such as a backend's default).
    static std::string Key(std::string_view guid);
    // The key of a line's GUID, the text before its first comma.
    static std::string KeyOfLine(std::string_view line);

    // Keeps a line of a pad's GUID, after those of its key already kept;
    // false (and nothing kept) for a line without one.
    bool Add(std::string_view line);
    // Marks the pads of the key as plugged in: their lines kept so far, in
    // the order they came; empty when the key was marked before (its lines
    // were handed over then) or has none.
    std::vector<std::string> Plugged(const std::string& key);
    // Whether the key was marked plugged in: its new lines go to the
    // backend at once.
    bool WasPlugged(const std::string& key) const { return m_plugged.count(key) != 0; }
    size_t Count() const { return m_count; }

private:
    std::unordered_map<std::string, std::vector<std::string>> m_lines;
    std::unordered_set<std::string> m_plugged;
    size_t m_count = 0;
};
