// Feeds arbitrary bytes as a controller-mapping file ("gamecontrollerdb.txt"'s
// format) to a running game: read through gamepad_add_hardware_mapping_from_file
// (the reader start-up uses), the same text as one line through
// gamepad_add_hardware_mapping_from_string, then every mapping listed back by
// gamepad_get_hardware_mappings. The lines also go through the store that
// keeps them by pad for the SDL backend, each key of them marked plugged in
// once. The mappings are dropped after each input, so that memory stays
// that of one input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gamepad/mapping_lines.h"
#include "runner/input/gamepad.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::CallText;
using fuzz_game::Do;
using fuzz_game::Text;

// The text's lines through the store of the SDL backend: every line kept
// is handed over once, when the first pad of its key is plugged in.
void StoreLines(std::string_view text)
{
    GamepadMappingLines lines;
    std::vector<std::string> keys;
    for (;;) {
        const size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        if (lines.Add(line)) keys.push_back(GamepadMappingLines::KeyOfLine(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    size_t handed = 0;
    for (const std::string& key : keys) {
        handed += lines.Plugged(key).size();
        if (!lines.WasPlugged(key)) abort();
    }
    if (handed != lines.Count() || handed != keys.size()) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path =
        fuzz_game::Start("gamepad-mapping-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n").bundle +
        "/fuzz.txt";
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)) abort();
    std::fclose(f);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const double added = CallReal("gamepad_add_hardware_mapping_from_file", {Text("fuzz.txt")});
    if (added < 0 || added > static_cast<double>(size)) abort();
    Do("gamepad_add_hardware_mapping_from_string", {Text(text)});
    CallText("gamepad_get_hardware_mappings", {});
    StoreLines(text);

    g_Gamepads.mappings.clear();
    ErrorFlag = false;
    return 0;
}
