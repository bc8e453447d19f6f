#pragma once
// Files a game keeps beside its data file, which a description can give
// besides the data file itself: the audio groups' files.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gamedata {

// Each file's name and bytes.
using SideFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// BuildFromDescription (builder.h), also giving the side files. Besides the
// directives listed there, a description may give audio groups' files:
//   groupfile GROUP wav RATE CHANNELS BITS FRAMES FREQUENCY [AMPLITUDE]
//   groupfile GROUP file PATH   groupfile GROUP none
//         (the embedded files of audio group GROUP's own file,
//         "audiogroup<GROUP>.dat", in order, as for audiofile: an outer
//         frame, then one audio-data chunk whose offsets count from the
//         file's start; GROUP is 1 or more)
// BuildFromDescription without side files ignores these lines' files.
bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, SideFiles* sideFiles, std::string* error);
// The same, also giving the game's debug-information file (the ".zvdebug"
// beside the game file: the source and line table of every code,
// GameDataBuilder::BuildDebugInfo), and, when `warnings` is given, what the
// game is built with but the runner will refuse, one text a finding: each
// call of a name that is no builtin of the runner (for the header's
// version and flags) and no script of the game, "line N: warning: ...".
bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, SideFiles* sideFiles,
                          std::vector<uint8_t>* debugInfo, std::string* error,
                          std::vector<std::string>* warnings = nullptr);

} // namespace gamedata
