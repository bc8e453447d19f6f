#pragma once
// The names of the runner's builtin functions as Orvane registers them for
// a game (its host gives the whole online family), so that the builder can
// tell a call of a name the runner will not find before the game runs. The
// builder links nothing of the runner: the list (builtin_names.inc) is made
// from the runner's own registration by a test of the runner's
// (tests/tools/builtin_names_test.cpp), which fails while the two differ
// and rewrites the list when run with RUNNER_UPDATE_BUILTIN_NAMES=1.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gamedata {

// Which games the runner registers a name for: the header's major version
// and its flag 4096 (external functions off) change the table.
enum class BuiltinCondition : uint8_t {
    Always,
    MajorBefore2,       // games of major version 1 (and before)
    Major2On,           // games of major version 2 and later
    ExternalFunctions,  // games without header flag 4096 (nor run with "-steam")
};

struct BuiltinName {
    const char* name;
    BuiltinCondition condition;
};

// Every name, in ascending byte order.
std::span<const BuiltinName> BuiltinNames();

// Whether a game whose header has this major version and these flags finds
// the name among the runner's builtins.
bool IsBuiltinName(std::string_view name, int32_t major, uint32_t infoFlags);

// For a name registered only for some games: which ("only of games before
// major version 2: header major 1"); empty for a name of every game or of
// none.
std::string BuiltinNameCondition(std::string_view name);

}  // namespace gamedata
