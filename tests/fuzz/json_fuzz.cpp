// Feeds arbitrary text to json_decode, called by a running game as its code
// calls it, then writes the map it made with json_encode, decodes that text
// and encodes again: the second text must equal the first. The maps and the
// lists nested in them are destroyed with their map.
//
// Run it with a time limit and room for long texts (-timeout=10
// -max_len=300000): a text whose decoding or encoding takes time quadratic in
// its size shows as a timeout.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::CallText;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

// The text of the map that json_decode makes of the text.
std::string DecodeAndEncode(const std::string& text)
{
    const double map = CallReal("json_decode", {Text(text)});
    std::string encoded = CallText("json_encode", {Real(map)});
    Do("ds_map_destroy", {Real(map)});
    return encoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once =
        (fuzz_game::Start("json-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"), true);
    (void)once;
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = DecodeAndEncode(text);
    const std::string second = DecodeAndEncode(first);
    if (first != second) {
        std::fprintf(stderr, "json_encode's text decodes to another map\n%s\n%s\n", first.c_str(), second.c_str());
        abort();
    }
    ErrorFlag = false;
    return 0;
}
