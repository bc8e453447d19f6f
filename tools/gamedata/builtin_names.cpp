/*
 * Decides whether a game with a given header finds a builtin name, and tells which games a
 * conditional name is for. Both questions look the name up by binary search in one constant table,
 * then switch on the condition in its row. The table must stay in ascending byte order, or the
 * search misses names it holds.
 */
#include "tools/gamedata/builtin_names.h"

#include <algorithm>

namespace gamedata {

namespace {

// Bit 4096 of the header's flags; BuiltinNameCondition spells the same number out in its text, so
// change both together.
constexpr uint32_t kNoExternalFunctions = 0x1000;

using enum BuiltinCondition;
constexpr BuiltinName kNames[] = {
#include "tools/gamedata/builtin_names.inc"
};

const BuiltinName* Find(std::string_view name)
{
    const auto* it = std::lower_bound(std::begin(kNames), std::end(kNames), name,
                                      [](const BuiltinName& n, std::string_view key) { return std::string_view(n.name) < key; });
    // lower_bound gives the first row not below the name, which can be the end or another name, so
    // both are tested.
    return it != std::end(kNames) && std::string_view(it->name) == name ? it : nullptr;
}

} // namespace

std::span<const BuiltinName> BuiltinNames() { return kNames; }

bool IsBuiltinName(std::string_view name, int32_t major, uint32_t infoFlags)
{
    const BuiltinName* n = Find(name);
    if (n == nullptr) return false;
    switch (n->condition) {
    case Always: return true;
    case MajorBefore2: return major < 2;
    case Major2On: return major >= 2;
    case ExternalFunctions: return (infoFlags & kNoExternalFunctions) == 0;
    }
    return false;
}

std::string BuiltinNameCondition(std::string_view name)
{
    const BuiltinName* n = Find(name);
    if (n == nullptr) return "";
    switch (n->condition) {
    case Always: return "";
    case MajorBefore2: return "only of games before major version 2: header major 1";
    case Major2On: return "only of games of major version 2 and later: header major 2";
    case ExternalFunctions: return "only of games without header flag 4096";
    }
    return "";
}

} // namespace gamedata
